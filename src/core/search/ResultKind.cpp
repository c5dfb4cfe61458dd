/*
 * Maps each ResultKind to its display name and back through one table indexed by the enum's
 * position.
 */
#include "core/search/ResultKind.h"

#include <array>

namespace kestrova {

namespace {
// Same order as the enum's eleven cases, since both functions convert by index.
constexpr std::array<std::string_view, 11> kNames = {"Folder",      "Image",   "Video",     "Audio",      "Document", "PDF",
                                                     "Application", "Archive", "Developer", "Disk Image", "Other"};
}

std::string_view resultKindName(ResultKind kind) { return kNames[size_t(kind)]; }

std::optional<ResultKind> resultKindFromName(std::string_view name) {
    // Exact, case-sensitive match: "PDF" gives index 5, pdf, but "pdf" gives nothing.
    for (size_t i = 0; i < kNames.size(); ++i)
        if (kNames[i] == name) return ResultKind(i);
    return std::nullopt;
}

}  // namespace kestrova
