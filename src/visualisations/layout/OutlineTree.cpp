#include "visualisations/layout/OutlineTree.h"

#include "visualisations/layout/WeightBasis.h"

#include <algorithm>
#include <functional>

namespace kestrova {

namespace {

// Ranks sibling rows by their bytes on the basis. The tree stores children by logical bytes,
// which is that order already; on disk most folders are still in order, so a check comes first.
void rankRows(std::vector<VisibleScanTree>& rows, SizeMode order) {
    if (order == SizeMode::logical || rows.size() < 2) return;
    auto larger = [order](const VisibleScanTree& a, const VisibleScanTree& b) {
        return weightBasis(*a.node, order) > weightBasis(*b.node, order);
    };
    if (!std::is_sorted(rows.begin(), rows.end(), larger)) std::stable_sort(rows.begin(), rows.end(), larger);
}

}  // namespace

OutlineTree::OutlineTree(const FileNode* shown, const BloatKeys& hiding, Top top, std::optional<SizeMode> order) {
    if (!shown) return;
    VisibleScanTree tree(shown, hiding);
    if (top == Top::node) top_.push_back(std::move(tree));
    else if (tree.children) top_ = std::move(*tree.children);
    if (order) rankRows(top_, *order);

    // Moving a vector keeps its elements where they are, so the rows below are final once each
    // level is ranked, before its rows are recorded.
    std::vector<VisibleScanTree*> stack;
    for (VisibleScanTree& row : top_) stack.push_back(&row);
    rowCount_ = top_.size();
    while (!stack.empty()) {
        VisibleScanTree* row = stack.back();
        stack.pop_back();
        if (!row->children) continue;
        auto& kids = *row->children;
        if (order) rankRows(kids, *order);
        blocks_.push_back({kids.data(), row});
        rowCount_ += kids.size();
        for (VisibleScanTree& kid : kids)
            if (kid.children) stack.push_back(&kid);
    }
    std::sort(blocks_.begin(), blocks_.end(),
              [](const Block& a, const Block& b) { return std::less<>()(a.first, b.first); });
}

const OutlineTree::Block* OutlineTree::blockOf(const VisibleScanTree* row) const {
    auto it = std::upper_bound(blocks_.begin(), blocks_.end(), row,
                               [](const VisibleScanTree* r, const Block& b) { return std::less<>()(r, b.first); });
    if (it == blocks_.begin()) return nullptr;
    return &*(it - 1);
}

const VisibleScanTree* OutlineTree::parentOf(const VisibleScanTree* row) const {
    if (!top_.empty() && row >= top_.data() && row < top_.data() + top_.size()) return nullptr;
    const Block* block = blockOf(row);
    return block ? block->parent : nullptr;
}

int OutlineTree::rowOf(const VisibleScanTree* row) const {
    if (!top_.empty() && row >= top_.data() && row < top_.data() + top_.size()) return int(row - top_.data());
    const Block* block = blockOf(row);
    return block ? int(row - block->first) : 0;
}

}  // namespace kestrova
