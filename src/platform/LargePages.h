#pragma once

#include <algorithm>
#include <cstddef>
#include <iterator>
#include <string_view>
#include <vector>

namespace kestrova {

// Buffers of tens of megabytes backed by huge pages where the kernel offers them on request.
// Filling a fresh buffer otherwise takes a page fault for every 4 KiB, which on some machines
// (virtual ones above all) costs several times the work that fills it, and on some virtual
// machines the first read or write of each fresh 4 KiB page costs as much again. A huge page
// asked for at the first touch may make that touch wait while the kernel compacts memory (on a
// fragmented machine, longer than the work itself), so it is asked for only where the kernel
// would not wait: where it never compacts for it, or where free huge pages are at hand.
class LargePages {
public:
    // What the kernel does with a buffer asked to be backed by huge pages.
    enum class Advice {
        Needless,   // nothing to ask: huge pages come unasked (or never)
        AtTouch,    // given at the first touch when free ones are there, without waiting
        Stalls,     // given at the first touch, compacting memory first when none is free
    };
    // The advice's effect under the kernel's settings, from the text of its "enabled" and
    // "defrag" files ("always [madvise] never": the bracketed word is the one in force).
    static Advice adviceUnder(std::string_view enabled, std::string_view defrag);

    // Asks the kernel to back the whole pages within [data, data + bytes) with huge pages when
    // they are first touched, where that never makes the touch wait: under Advice::AtTouch, and
    // under Advice::Stalls while the kernel holds free huge pages for twice the range (so that
    // the touches take them rather than compact). Only a hint: nothing changes where huge pages
    // are switched off, and memory already touched stays as it is. A range shorter than a huge
    // page is left as it is, without reading the kernel's settings.
    static void advise(const void* data, size_t bytes);

    // Maps `bytes` of fresh zeroed memory, advised as above; a mapping of a huge page or more
    // starts on a huge-page boundary, so that all of it can be backed by them. Null when the
    // system refuses. Freed with munmap(data, bytes).
    static void* map(size_t bytes);

    // The free blocks of 2^order pages in the kernel's free lists (/proc/buddyinfo), a larger free
    // block counting as the blocks it splits into. The DMA zone, which ordinary memory is not
    // taken from, is left out.
    static size_t freeBlocksIn(std::string_view buddyinfo, unsigned order);

    // For memory already touched: lets the kernel merge the whole huge pages within
    // [data, data + bytes) later, in the background, where it offers them only on request. Nothing
    // waits for it; memory of the range touched afterwards may wait as under advise() without it.
    static void adviseTouched(const void* data, size_t bytes);

    // Faults in the whole pages within [data, data + bytes) for writing with one system call,
    // instead of one fault per page on first touch. Only a hint too: does nothing on kernels
    // without it, and then answers false.
    static bool populate(void* data, size_t bytes);

    // The smallest buffer that advise() acts on: one huge page.
    static constexpr size_t kMinimumBytes = size_t(2) << 20;

    // Makes room in `v` for at least `count` elements without touching it: a growing vector at
    // least doubles, and its new buffer is advised before the elements move in.
    template <typename T>
    static void reserve(std::vector<T>& v, size_t count) {
        if (v.capacity() >= count) return;
        std::vector<T> bigger;
        bigger.reserve(std::max(count, 2 * v.capacity()));
        advise(bigger.data(), bigger.capacity() * sizeof(T));
        bigger.insert(bigger.end(), std::make_move_iterator(v.begin()), std::make_move_iterator(v.end()));
        v.swap(bigger);
    }
};

}  // namespace kestrova
