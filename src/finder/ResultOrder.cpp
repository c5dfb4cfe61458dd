#include "finder/ResultOrder.h"

#include "core/search/SearchOrder.h"
#include "finder/IndexPaths.h"
#include "finder/SearchIndex.h"

#include <algorithm>

namespace kestrova {

ResultOrder::ResultOrder(const SearchIndex& index, uint32_t top, std::string_view prefix)
    : index_(index), top_(top), scopeInNodeModules_(prefix.find("/node_modules/") != std::string_view::npos) {}

int64_t ResultOrder::keyOf(uint32_t i) {
    if (i == top_) return -1;
    // Up from its folder to the deepest kept folder that holds it (or to the top).
    chain_.clear();
    size_t keep = 0;
    for (uint32_t at = index_.parent(i); at != top_; at = index_.parent(at)) {
        if (at == SearchIndex::kNone) return -1;
        // Parents come before their children: the kept folders' entries rise.
        const auto it = std::lower_bound(levels_.begin(), levels_.end(), at, [](const auto& l, uint32_t e) { return l.first < e; });
        if (it != levels_.end() && it->first == at) {
            keep = size_t(it - levels_.begin()) + 1;
            break;
        }
        if (!IndexPaths::printableName(index_.name(at))) return -1;
        chain_.push_back(at);
    }
    levels_.resize(keep);
    for (auto c = chain_.rbegin(); c != chain_.rend(); ++c) {
        const bool inside = (!levels_.empty() && levels_.back().second) || index_.name(*c) == SearchOrder::kNodeModules;
        levels_.emplace_back(*c, inside);
    }
    const bool inNodeModules = !scopeInNodeModules_ && !levels_.empty() && levels_.back().second;
    return int64_t(levels_.size()) + 1 + (inNodeModules ? SearchOrder::kNodeModulesExtra : 0);
}

void ResultOrder::byDepth(std::vector<uint32_t>& entries, std::vector<uint32_t>* sortedKeys) {
    // A counting sort: the keys are small (at most the depth of the index plus a constant), and
    // it keeps equal keys in the order given.
    std::vector<uint32_t> keys(entries.size());
    int64_t most = -1;
    size_t kept = 0;
    for (size_t e = 0; e < entries.size(); ++e) {
        const int64_t key = keyOf(entries[e]);
        if (key < 0) continue;
        entries[kept] = entries[e];
        keys[kept++] = uint32_t(key);
        most = std::max(most, key);
    }
    entries.resize(kept);
    keys.resize(kept);
    std::vector<size_t> starts(size_t(most + 2), 0);
    for (const uint32_t key : keys) ++starts[key + 1];
    for (size_t k = 1; k < starts.size(); ++k) starts[k] += starts[k - 1];
    std::vector<uint32_t> sorted(kept);
    if (sortedKeys) sortedKeys->assign(kept, 0);
    for (size_t e = 0; e < kept; ++e) {
        const size_t at = starts[keys[e]]++;
        sorted[at] = entries[e];
        if (sortedKeys) (*sortedKeys)[at] = keys[e];
    }
    entries = std::move(sorted);
}

}  // namespace kestrova
