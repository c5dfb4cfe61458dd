#include "finder/IndexPaths.h"

#include "finder/SearchIndex.h"

#include <algorithm>

namespace kestrova {

bool IndexPaths::printableName(std::string_view name) {
    return !name.empty() && name != "." && name != ".." && name.find_first_of(std::string_view("/\n\0", 3)) == std::string_view::npos;
}

bool IndexPaths::append(uint32_t i, std::string& out) {
    if (i == top_ || !printableName(index_.name(i))) return false;
    // Up from its folder to the deepest kept folder that holds it (or to the top).
    chain_.clear();
    size_t keep = 0;
    for (uint32_t at = index_.parent(i); at != top_; at = index_.parent(at)) {
        if (at == SearchIndex::kNone) return false;
        // Parents come before their children: the kept folders' entries rise.
        const auto it = std::lower_bound(levels_.begin(), levels_.end(), at, [](const auto& l, uint32_t e) { return l.first < e; });
        if (it != levels_.end() && it->first == at) {
            keep = size_t(it - levels_.begin()) + 1;
            break;
        }
        if (!printableName(index_.name(at))) return false;
        chain_.push_back(at);
    }
    levels_.resize(keep);
    folderPath_.resize(keep == 0 ? 0 : levels_.back().second);
    for (auto c = chain_.rbegin(); c != chain_.rend(); ++c) {
        if (!levels_.empty()) folderPath_.push_back('/');
        folderPath_.append(index_.name(*c));
        levels_.emplace_back(*c, folderPath_.size());
    }
    out.append(folderPath_);
    if (!levels_.empty()) out.push_back('/');
    out.append(index_.name(i));
    return true;
}

}  // namespace kestrova
