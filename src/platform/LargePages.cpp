#include "platform/LargePages.h"

#include "platform/SystemPaths.h"

#include <sys/mman.h>
#include <unistd.h>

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
    if (adviceHere() != Advice::AtTouch) return;
    const auto [from, to] = wholePages(data, bytes);
    if (to > from) madvise(reinterpret_cast<void*>(from), to - from, MADV_HUGEPAGE);
}

void LargePages::adviseTouched(const void* data, size_t bytes) {
    if (adviceHere() == Advice::Needless) return;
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
