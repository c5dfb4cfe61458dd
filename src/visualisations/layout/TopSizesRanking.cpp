#include "visualisations/layout/TopSizesRanking.h"

#include "core/scan/FileNode.h"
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
    // The best `limit` items so far, kept as a heap whose front is the one ranked last: most
    // items lose to it on weight alone, and nothing the size of the subtree is ever allocated
    // (on a large disk that buffer's page faults cost more than the walk).
    std::vector<Ranked> best;
    best.reserve(limit);
    walk(root, sizeMode, excludedBloat, [&](const Ranked& r) {
        if (best.size() < limit) {
            best.push_back(r);
            std::push_heap(best.begin(), best.end(), ranksBefore);
        } else if (ranksBefore(r, best.front())) {
            std::pop_heap(best.begin(), best.end(), ranksBefore);
            best.back() = r;
            std::push_heap(best.begin(), best.end(), ranksBefore);
        }
    });
    std::sort(best.begin(), best.end(), ranksBefore);
    std::vector<FileNode*> out;
    out.reserve(best.size());
    for (const Ranked& r : best) out.push_back(r.node);
    return out;
}

}  // namespace kestrova
