#include "finder/FileStatusPacing.h"

namespace kestrova {

FileStatusPacing::FileStatusPacing(std::optional<Reading> last, int64_t nowNs)
    : last_(last), startNs_(nowNs),
      readFiles_(!last || last->forNs < quickNs || nowNs < last->atNs || nowNs - last->atNs >= share * last->forNs) {}

FileStatusPacing::Reading FileStatusPacing::kept(int64_t tookNs) const {
    if (readFiles_) return {startNs_, tookNs};
    return *last_;
}

}  // namespace kestrova
