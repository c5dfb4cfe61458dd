#pragma once

#include <cstdint>
#include <string_view>
#include <utility>
#include <vector>

namespace kestrova {

class SearchIndex;

// Puts entries of the search index below one of its folders (the scope) in the order in which
// the searcher shows its results (core/search/SearchOrder.h), so that the helper prints them in
// that order and the searcher stops reading once nothing later can be among its results:
// shallowest first, by the count of names between the scope and the entry and the node_modules
// folders on the way (largest first is done by QueryAnswer, in rounds). Equal keys keep the
// index's order, so the results are those the searcher would make of the entries in the index's
// order.
class ResultOrder {
public:
    // `top`: the scope's entry; `prefix`: the scope's path as printed before each entry's path.
    ResultOrder(const SearchIndex& index, uint32_t top, std::string_view prefix);

    // Sorts `entries`, given in the index's order, shallowest first; entries that are not below
    // the top, or below a folder whose name cannot be printed, are left out. With `keys`, the
    // key of each (the count of names below the top, more inside node_modules) comes out there.
    void byDepth(std::vector<uint32_t>& entries, std::vector<uint32_t>* keys = nullptr);

private:
    // The shallowest-first key of entry `i` below the top, or -1 when it has none. Cheapest for
    // entries asked for in the index's order: a chain thousands of folders deep costs its depth
    // once, not once per entry.
    int64_t keyOf(uint32_t i);

    const SearchIndex& index_;
    const uint32_t top_;
    // Whether every printed path lies inside node_modules already (the scope's own path does).
    const bool scopeInNodeModules_;
    // The folders from below the top down to the last one looked at, their entries rising, and
    // whether one of them down to each is named node_modules.
    std::vector<std::pair<uint32_t, bool>> levels_;
    std::vector<uint32_t> chain_;
};

}  // namespace kestrova
