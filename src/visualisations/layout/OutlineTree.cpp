#include "visualisations/layout/OutlineTree.h"

#include "core/scan/FileNode.h"
#include "platform/LargePages.h"
#include "visualisations/layout/WeightBasis.h"

#include <algorithm>

namespace kestrova {

namespace {

// Ranks one parent's run of sibling rows by their bytes on the basis. The tree stores children
// by logical bytes, which is that order already; on disk most folders are still in order, so a
// check comes first. The rows of the run have no children recorded yet, so they may move.
void rankRows(OutlineTree::Row* first, OutlineTree::Row* last, SizeMode order) {
    if (order == SizeMode::logical || last - first < 2) return;
    auto larger = [order](const OutlineTree::Row& a, const OutlineTree::Row& b) {
        return weightBasis(*a.node, order) > weightBasis(*b.node, order);
    };
    if (!std::is_sorted(first, last, larger)) std::stable_sort(first, last, larger);
}

}  // namespace

OutlineTree::OutlineTree(const FileNode* shown, const BloatKeys& hiding, Top top, std::optional<SizeMode> order) {
    if (!shown) return;
    // Room for every item below the shown one, made once: the buffer is tens of megabytes on a
    // large tree, and growing it step by step or filling it a small page at a time costs more
    // than the walk. Links and special files are not in the counts; a tree of many of them
    // grows the buffer by doubling.
    LargePages::reserve(rows_, std::size_t(shown->fileCount() + shown->directoryCount()) + 1);

    // The buffer is its own work queue, level by level: each row's visible children are added
    // at the end in one run when the row's turn comes.
    auto addChildren = [&](const FileNode* node, uint32_t parent) {
        for (const FileNode* kid : node->children())
            if (!kid->isBloatHidden(hiding)) {
                if (rows_.size() == rows_.capacity()) LargePages::reserve(rows_, rows_.size() + 1);
                rows_.push_back({kid, parent, 0, 0});
            }
    };
    if (top == Top::node)
        rows_.push_back({shown, kNoParent, 0, 0});
    else
        addChildren(shown, kNoParent);
    topCount_ = rows_.size();
    if (order) rankRows(rows_.data(), rows_.data() + rows_.size(), *order);
    for (std::size_t i = 0; i < rows_.size(); ++i) {
        const std::size_t first = rows_.size();
        addChildren(rows_[i].node, uint32_t(i));
        if (order) rankRows(rows_.data() + first, rows_.data() + rows_.size(), *order);
        rows_[i].first = uint32_t(first);
        rows_[i].count = uint32_t(rows_.size() - first);
    }
}

const OutlineTree::Row* OutlineTree::parentOf(const Row* row) const {
    return row->parent == kNoParent ? nullptr : &rows_[row->parent];
}

int OutlineTree::rowOf(const Row* row) const {
    const std::size_t at = std::size_t(row - rows_.data());
    return row->parent == kNoParent ? int(at) : int(at - rows_[row->parent].first);
}

}  // namespace kestrova
