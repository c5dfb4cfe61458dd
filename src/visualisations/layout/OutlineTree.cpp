/*
 * Builds outline rows lazily. The constructor makes only the top level, and childrenOf() makes a
 * row's child block on first request. Each block is kept in blocks_ and noted in the row's mutable
 * fields, so row addresses stay fixed. rowOf() uses each row's parent link to find its index.
 */
#include "visualisations/layout/OutlineTree.h"

#include "core/scan/FileNode.h"
#include "visualisations/layout/WeightBasis.h"

#include <algorithm>

namespace kestrova {

namespace {

// Any child that is not hidden counts, whatever its weight.
bool hasVisibleChild(const FileNode& node, const OutlineTree::BloatKeys& hiding) {
    for (const FileNode* kid : node.children())
        if (!kid->isBloatHidden(hiding)) return true;
    return false;
}

// Ranks one parent's run of sibling rows by their bytes on the basis. The tree stores children
// by logical bytes, which is that order already; on disk most folders are still in order, so a
// check comes first.
void rankRows(OutlineTree::Row* first, OutlineTree::Row* last, SizeMode order) {
    if (order == SizeMode::logical || last - first < 2) return;
    auto larger = [order](const OutlineTree::Row& a, const OutlineTree::Row& b) {
        return weightBasis(*a.node, order) > weightBasis(*b.node, order);
    };
    if (!std::is_sorted(first, last, larger)) std::stable_sort(first, last, larger);
}

}  // namespace

OutlineTree::OutlineTree(const FileNode* shown, const BloatKeys& hiding, Top top, std::optional<SizeMode> order)
    : hiding_(hiding), order_(order) {
    if (!shown) return;
    if (top == Top::node) {
        top_ = std::make_unique<Row[]>(1);
        top_[0] = Row{shown, nullptr, nullptr, 0, hasVisibleChild(*shown, hiding_), false};
        topCount_ = 1;
    } else {
        top_ = makeRows(*shown, nullptr, topCount_);
    }
    rowCount_ = topCount_;
}

std::unique_ptr<OutlineTree::Row[]> OutlineTree::makeRows(const FileNode& node, const Row* parent, std::size_t& count) const {
    // The first pass counts the visible children so the block can be allocated once at its exact
    // size.
    count = 0;
    for (const FileNode* kid : node.children())
        if (!kid->isBloatHidden(hiding_)) ++count;
    auto rows = std::make_unique<Row[]>(count);
    std::size_t i = 0;
    for (const FileNode* kid : node.children())
        if (!kid->isBloatHidden(hiding_)) rows[i++] = Row{kid, parent, nullptr, 0, hasVisibleChild(*kid, hiding_), false};
    if (order_) rankRows(rows.get(), rows.get() + count, *order_);
    return rows;
}

std::span<const OutlineTree::Row> OutlineTree::childrenOf(const Row& row) const {
    if (!row.visibleChildren) return {};
    if (!row.childrenMade) {
        std::size_t count = 0;
        // blocks_, not the row, owns each block, so the pointer stored in the row stays valid for
        // the outline's life.
        blocks_.push_back(makeRows(*row.node, &row, count));
        row.first = blocks_.back().get();
        row.count = uint32_t(count);
        row.childrenMade = true;
        rowCount_ += count;
    }
    return {row.first, row.count};
}

int OutlineTree::rowOf(const Row* row) const {
    // Top rows have no parent, so their sibling block is top_. Subtracting the block's start
    // pointer gives the row's index.
    const Row* first = row->parent ? row->parent->first : top_.get();
    return int(row - first);
}

}  // namespace kestrova
