#pragma once

#include <algorithm>
#include <cstddef>
#include <iterator>
#include <vector>

namespace kestrova {

// Buffers of tens of megabytes backed by huge pages where the kernel offers them on request.
// Filling a fresh buffer otherwise takes a page fault for every 4 KiB, which on some machines
// (virtual ones above all) costs several times the work that fills it.
class LargePages {
public:
    // Asks the kernel to back the whole pages within [data, data + bytes) with huge pages when
    // they are first touched. Only a hint: nothing changes where huge pages are switched off, and
    // memory already touched stays as it is.
    static void advise(const void* data, size_t bytes);

    // Faults in the whole pages within [data, data + bytes) for writing with one system call,
    // instead of one fault per page on first touch. Only a hint too: does nothing on kernels
    // without it.
    static void populate(void* data, size_t bytes);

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
