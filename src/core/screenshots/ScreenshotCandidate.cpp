/*
 * Derives a candidate's current name from its path, and whether the proposed name differs from it.
 */
#include "core/screenshots/ScreenshotCandidate.h"

namespace kestrova {

std::string_view ScreenshotCandidate::fileName() const {
    std::string_view p(path);
    const size_t slash = p.rfind('/');
    // "a/b.png" gives "b.png"; a path without a slash is its own name.
    return slash == std::string_view::npos ? p : p.substr(slash + 1);
}

bool ScreenshotCandidate::hasProposal() const {
    return proposedName != fileName();
}

}  // namespace kestrova
