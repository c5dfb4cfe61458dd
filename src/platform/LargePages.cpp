#include "platform/LargePages.h"

#include "platform/SystemPaths.h"

#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <charconv>
#include <cstdint>
#include <fstream>
#include <iterator>
#include <string>
#include <utility>

namespace kestrova {

namespace {

// The bracketed word of a kernel setting's text, the one in force.
std::string_view selected(std::string_view text) {
    const size_t open = text.find('[');
    const size_t close = text.find(']', open);
    if (open == std::string_view::npos || close == std::string_view::npos) return {};
    return text.substr(open + 1, close - open - 1);
}

std::string readSetting(const char* name) {
    std::ifstream in(SystemPaths::sysRoot() + "/kernel/mm/transparent_hugepage/" + name);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

LargePages::Advice adviceHere() {
    static const LargePages::Advice advice = LargePages::adviceUnder(readSetting("enabled"), readSetting("defrag"));
    return advice;
}

// Free huge pages the kernel holds now; 0 when that cannot be read.
size_t freeHugePages() {
    static const unsigned order = [] {
        unsigned o = 0;
        while ((size_t(sysconf(_SC_PAGESIZE)) << o) < LargePages::kMinimumBytes) ++o;
        return o;
    }();
    std::ifstream in(SystemPaths::procRoot() + "/buddyinfo");
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    return LargePages::freeBlocksIn(text, order);
}

// The whole pages within [data, data + bytes), as the kernel takes them for huge pages: a buffer
// under a couple of megabytes gains nothing, and is left alone (empty range).
std::pair<uintptr_t, uintptr_t> wholePages(const void* data, size_t bytes) {
    static const uintptr_t page = uintptr_t(sysconf(_SC_PAGESIZE));
    const uintptr_t begin = reinterpret_cast<uintptr_t>(data);
    const uintptr_t from = (begin + page - 1) & ~(page - 1);
    const uintptr_t to = (begin + bytes) & ~(page - 1);
    if (to <= from || to - from < LargePages::kMinimumBytes) return {0, 0};
    return {from, to};
}

}  // namespace

LargePages::Advice LargePages::adviceUnder(std::string_view enabled, std::string_view defrag) {
    // Only "madvise" makes the advice matter: "always" backs every buffer unasked, "never" none.
    if (selected(enabled) != "madvise") return Advice::Needless;
    // "defer" and "never" leave compaction to the kernel's own threads; "always", "madvise" and
    // "defer+madvise" compact on the spot for an advised buffer. Unknown text is taken to stall.
    const std::string_view d = selected(defrag);
    return d == "defer" || d == "never" ? Advice::AtTouch : Advice::Stalls;
}

void LargePages::advise(const void* data, size_t bytes) {
    // A range shorter than a huge page can hold none: nothing to ask, and the kernel's settings
    // are not read (a small tree is made on the window's thread, which reads no file).
    if (bytes < kMinimumBytes) return;
    const Advice advice = adviceHere();
    if (advice == Advice::Needless) return;
    const auto [from, to] = wholePages(data, bytes);
    if (to <= from) return;
    // Each huge page the range may take, with as many again left for everybody else.
    const size_t wanted = 2 * ((to - from + kMinimumBytes - 1) / kMinimumBytes);
    if (advice == Advice::AtTouch || freeHugePages() >= wanted)
        madvise(reinterpret_cast<void*>(from), to - from, MADV_HUGEPAGE);
}

void* LargePages::map(size_t bytes) {
    // A huge page more than asked, of which the part from the first huge-page boundary is kept.
    const size_t slack = bytes >= kMinimumBytes ? kMinimumBytes : 0;
    void* raw = ::mmap(nullptr, bytes + slack, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (raw == MAP_FAILED) return nullptr;
    const uintptr_t begin = reinterpret_cast<uintptr_t>(raw);
    const uintptr_t aligned = slack ? (begin + slack - 1) & ~uintptr_t(slack - 1) : begin;
    if (aligned > begin) ::munmap(raw, aligned - begin);
    // The kernel maps whole pages, so what is kept ends at the page boundary after `bytes`; the
    // slack past it is the same length as the slack cut off before `aligned`.
    static const size_t page = size_t(sysconf(_SC_PAGESIZE));
    const size_t kept = (bytes + page - 1) & ~(page - 1);
    if (begin + slack > aligned) ::munmap(reinterpret_cast<void*>(aligned + kept), begin + slack - aligned);
    void* data = reinterpret_cast<void*>(aligned);
    advise(data, bytes);
    return data;
}

size_t LargePages::freeBlocksIn(std::string_view buddyinfo, unsigned order) {
    // Lines like "Node 0, zone   Normal   4 3 0 ...": the free blocks of order 0, 1, 2 ...
    size_t blocks = 0;
    while (!buddyinfo.empty()) {
        const size_t end = std::min(buddyinfo.find('\n'), buddyinfo.size());
        std::string_view line = buddyinfo.substr(0, end);
        buddyinfo.remove_prefix(std::min(end + 1, buddyinfo.size()));
        const size_t zone = line.find("zone");
        if (zone == std::string_view::npos) continue;
        line.remove_prefix(zone + 4);
        auto word = [&line] {
            const size_t from = std::min(line.find_first_not_of(' '), line.size());
            line.remove_prefix(from);
            const size_t to = std::min(line.find(' '), line.size());
            const std::string_view w = line.substr(0, to);
            line.remove_prefix(to);
            return w;
        };
        if (word() == "DMA") continue;
        for (unsigned o = 0;; ++o) {
            const std::string_view count = word();
            if (count.empty()) break;
            size_t n = 0;
            if (std::from_chars(count.data(), count.data() + count.size(), n).ec != std::errc()) break;
            if (o >= order && o - order < 32) blocks += n << (o - order);
        }
    }
    return blocks;
}

void LargePages::adviseTouched(const void* data, size_t bytes) {
    if (bytes < kMinimumBytes || adviceHere() == Advice::Needless) return;
    const auto [from, to] = wholePages(data, bytes);
    if (to > from) madvise(reinterpret_cast<void*>(from), to - from, MADV_HUGEPAGE);
}

bool LargePages::populate(void* data, size_t bytes) {
#ifdef MADV_POPULATE_WRITE
    static const uintptr_t page = uintptr_t(sysconf(_SC_PAGESIZE));
    const uintptr_t begin = reinterpret_cast<uintptr_t>(data);
    const uintptr_t from = (begin + page - 1) & ~(page - 1);
    const uintptr_t to = (begin + bytes) & ~(page - 1);
    return to <= from || madvise(reinterpret_cast<void*>(from), to - from, MADV_POPULATE_WRITE) == 0;
#else
    (void)data;
    (void)bytes;
    return false;
#endif
}

}  // namespace kestrova
