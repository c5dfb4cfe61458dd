#pragma once

#include <cstdint>
#include <string_view>

namespace kestrova::SearchOrder {

// The whole-computer search shows its results by size, largest first, when the query bounds the
// size, and otherwise shallowest first: by the count of a path's non-empty components, with
// kNodeModulesExtra more for a path inside a node_modules folder. Equal keys keep the order in
// which the search helper printed them.
constexpr int64_t kNodeModulesExtra = 100;
constexpr std::string_view kNodeModules = "node_modules";

// The shallowest-first key of an absolute path.
inline int64_t depthKey(std::string_view path) {
    int64_t key = 0;
    for (size_t j = 0; j < path.size(); ++j)
        if (path[j] != '/' && (j == 0 || path[j - 1] == '/')) ++key;
    if (path.find("/node_modules/") != std::string_view::npos) key += kNodeModulesExtra;
    return key;
}

// The first line the helper prints when the paths after it come in the order above (ties in an
// order of its own), so that a reader may stop once nothing after can be among its results. A
// line that is no absolute path, so a reader that does not know it skips it.
constexpr std::string_view kByDepthLine = "#ordered shallowest first";
constexpr std::string_view kBySizeLine = "#ordered largest first";

}  // namespace kestrova::SearchOrder
