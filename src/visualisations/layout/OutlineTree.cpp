#include "visualisations/layout/OutlineTree.h"

#include <algorithm>
#include <functional>

namespace kestrova {

OutlineTree::OutlineTree(const FileNode* shown, const BloatKeys& hiding, Top top) {
    if (!shown) return;
    VisibleScanTree tree(shown, hiding);
    if (top == Top::node) top_.push_back(std::move(tree));
    else if (tree.children) top_ = std::move(*tree.children);

    // Moving a vector keeps its elements where they are, so the rows below are final now.
    std::vector<const VisibleScanTree*> stack;
    for (const VisibleScanTree& row : top_) stack.push_back(&row);
    rowCount_ = top_.size();
    while (!stack.empty()) {
        const VisibleScanTree* row = stack.back();
        stack.pop_back();
        if (!row->children) continue;
        const auto& kids = *row->children;
        blocks_.push_back({kids.data(), row});
        rowCount_ += kids.size();
        for (const VisibleScanTree& kid : kids)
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
