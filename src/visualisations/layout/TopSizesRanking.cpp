#include "visualisations/layout/TopSizesRanking.h"

#include "core/scan/FileNode.h"
#include "platform/LargePages.h"
#include "visualisations/layout/WeightBasis.h"

#include <algorithm>
#include <cstdint>

namespace kestrova {

namespace {

constexpr std::size_t kPrefetchDistance = 16;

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

// Walks the visible subtree, last child first, and hands every item below the root of positive
// weight to `take` with its walk index. The root is left out: it holds everything ranked and
// would only ever rank itself first, at 100 %.
template <typename Take>
void walk(const FileNode& root, SizeMode sizeMode, const TopSizesRanking::BloatKeys& hidden, Take&& take) {
    std::vector<FileNode*> stack{const_cast<FileNode*>(&root)};
    std::size_t index = 0;
    while (!stack.empty()) {
        FileNode* node = stack.back();
        stack.pop_back();
        // The children of a large folder lie all over memory (they are stored by size, not by
        // address); asking for the ones a few steps ahead hides most of each one's cache miss.
        if (stack.size() > kPrefetchDistance) __builtin_prefetch(stack[stack.size() - kPrefetchDistance]);
        const int64_t weight = weightBasis(*node, sizeMode);
        if (weight > 0 && node != &root) take(Ranked{node, weight, index++});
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
    std::vector<Ranked> all;
    // Every item of the subtree at most: growing a vector of a million entries step by step
    // costs more than the walk itself, and so does faulting its tens of megabytes in small pages.
    LargePages::reserve(all, std::size_t(root.fileCount() + root.directoryCount()) + 1);
    walk(root, sizeMode, excludedBloat, [&](const Ranked& r) { all.push_back(r); });
    auto candidatesEnd = all.end();
    if (all.size() > limit) {
        // The weight of the last item that makes the cut, found on weights alone; every item of
        // that weight or more is a candidate, so ties at the cut are settled by the full order
        // below. Names are compared only among those few candidates.
        std::nth_element(all.begin(), all.begin() + std::ptrdiff_t(limit - 1), all.end(),
                         [](const Ranked& a, const Ranked& b) { return a.weight > b.weight; });
        const int64_t cut = all[limit - 1].weight;
        candidatesEnd = std::partition(all.begin(), all.end(), [cut](const Ranked& r) { return r.weight >= cut; });
    }
    std::sort(all.begin(), candidatesEnd, ranksBefore);
    std::vector<FileNode*> out;
    const std::size_t count = std::min<std::size_t>(limit, std::size_t(candidatesEnd - all.begin()));
    out.reserve(count);
    for (std::size_t i = 0; i < count; ++i) out.push_back(all[i].node);
    return out;
}

}  // namespace kestrova
