#include "finder/FileStatusPacing.h"

#include <algorithm>

namespace kestrova {

namespace {

// How long to wait after a reading that took `forNs` (at least quickNs).
uint64_t waitAfter(int64_t forNs) {
    using P = FileStatusPacing;
    return forNs >= P::longestWaitNs / P::share ? uint64_t(P::longestWaitNs) : uint64_t(P::share * forNs);
}

bool due(const std::optional<FileStatusPacing::Reading>& last, int64_t nowNs) {
    if (!last || last->forNs < FileStatusPacing::quickNs) return true;
    // A reading in the future: the clock was set back.
    if (nowNs < last->atNs) return true;
    // Told apart without overflow, however far apart the two are.
    return uint64_t(nowNs) - uint64_t(last->atNs) >= waitAfter(last->forNs);
}

}  // namespace

FileStatusPacing::FileStatusPacing(std::optional<Reading> last, int64_t nowNs) : last_(last), startNs_(nowNs), readFiles_(due(last, nowNs)) {}

FileStatusPacing::Reading FileStatusPacing::kept(int64_t tookNs) const {
    if (readFiles_) return {startNs_, std::clamp<int64_t>(tookNs, 0, longestWaitNs)};
    return {last_->atNs, std::clamp<int64_t>(last_->forNs, 0, longestWaitNs)};
}

}  // namespace kestrova
