#include "visualisations/layout/TopSizesRanking.h"

#include "core/scan/FileNode.h"
#include "visualisations/layout/WeightBasis.h"

#include <algorithm>
#include <cstdint>

namespace kestrova {

namespace {

struct Ranked {
    FileNode* node;
    int64_t weight;
    std::size_t walkIndex;
};

// True when `a` ranks above `b`; never true both ways, so the walk index settles every tie.
bool ranksBefore(const Ranked& a, const Ranked& b) {
    if (a.weight != b.weight) return a.weight > b.weight;
    if (const int names = FileNode::compareNames(a.node->name(), b.node->name()); names != 0) return names < 0;
    return a.walkIndex < b.walkIndex;
}

// Walks the visible subtree, last child first, and hands every item of positive weight to
// `take` with its walk index.
template <typename Take>
void walk(const FileNode& root, SizeMode sizeMode, const TopSizesRanking::BloatKeys& hidden, Take&& take) {
    std::vector<FileNode*> stack{const_cast<FileNode*>(&root)};
    std::size_t index = 0;
    while (!stack.empty()) {
        FileNode* node = stack.back();
        stack.pop_back();
        const int64_t weight = weightBasis(*node, sizeMode);
        if (weight > 0) take(Ranked{node, weight, index++});
        for (FileNode* child : node->children())
            if (!child->isBloatHidden(hidden)) stack.push_back(child);
    }
}

}  // namespace

std::vector<FileNode*> TopSizesRanking::flattenAndRank(const FileNode& root, SizeMode sizeMode,
                                                       const BloatKeys& excludedBloat) {
    std::vector<Ranked> all;
    walk(root, sizeMode, excludedBloat, [&](const Ranked& r) { all.push_back(r); });
    std::sort(all.begin(), all.end(), ranksBefore);
    std::vector<FileNode*> out;
    out.reserve(all.size());
    for (const Ranked& r : all) out.push_back(r.node);
    return out;
}

std::vector<FileNode*> TopSizesRanking::top(const FileNode& root, SizeMode sizeMode, const BloatKeys& excludedBloat,
                                            std::size_t limit) {
    if (limit == 0) return {};
    // A heap of the best `limit` items so far with the weakest on top: most items lose against
    // it on weight alone, so names are compared only among near ties.
    std::vector<Ranked> kept;
    kept.reserve(limit + 1);
    walk(root, sizeMode, excludedBloat, [&](const Ranked& r) {
        if (kept.size() < limit) {
            kept.push_back(r);
            std::push_heap(kept.begin(), kept.end(), ranksBefore);
        } else if (ranksBefore(r, kept.front())) {
            std::pop_heap(kept.begin(), kept.end(), ranksBefore);
            kept.back() = r;
            std::push_heap(kept.begin(), kept.end(), ranksBefore);
        }
    });
    std::sort(kept.begin(), kept.end(), ranksBefore);
    std::vector<FileNode*> out;
    out.reserve(kept.size());
    for (const Ranked& r : kept) out.push_back(r.node);
    return out;
}

}  // namespace kestrova
