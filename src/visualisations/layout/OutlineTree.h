#pragma once

#include "state/SizeMode.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <vector>

namespace kestrova {

class FileNode;

// The rows of an outline view: the visible subtree of the shown node (the rows a VisibleScanTree
// of it holds, in the same order), plus what an item model needs to go from a row back up to its
// parent. Only the top rows are made up front (off the GUI thread); a row's children are made the
// first time they are asked for, when the row is opened, so a tree of millions of items costs
// only the rows that have been shown. Each parent's children lie in one block of their own, so
// rows never move and their addresses serve as model indexes. Not thread-safe: after building,
// one thread (the GUI thread) asks for children.
class OutlineTree {
public:
    using BloatKeys = std::set<std::string, std::less<>>;
    // Which rows make the top level.
    enum class Top { children, node };

    // One row: its item and where its visible children lie.
    struct Row {
        // The item of the row; it must outlive the outline (the caller keeps its tree).
        const FileNode* node = nullptr;
        // The parent row; null for a top-level row.
        const Row* parent = nullptr;
        // The first child row and how many follow, once made.
        mutable const Row* first = nullptr;
        mutable uint32_t count = 0;
        // True when the node has visible children (false for a file, an empty folder, or a
        // folder whose items are all hidden).
        bool visibleChildren = false;
        mutable bool childrenMade = false;

        bool hasChildren() const { return visibleChildren; }
    };

    // An empty outline.
    OutlineTree() = default;
    // The outline of `shown` (null gives an empty one): its visible children at the top level,
    // or the shown node itself as the one top row. Siblings keep the tree's child order, or with
    // `order` are ranked by their bytes on that basis, larger first (equal ones keep the tree's
    // order).
    OutlineTree(const FileNode* shown, const BloatKeys& hiding, Top top, std::optional<SizeMode> order = std::nullopt);

    // The top-level rows.
    std::span<const Row> topRows() const { return {top_.get(), topCount_}; }
    // The visible child rows of `row`, in stored child order; made on first ask.
    std::span<const Row> childrenOf(const Row& row) const;
    // The row whose children hold `row`; null for a top-level row.
    const Row* parentOf(const Row* row) const { return row->parent; }
    // The position of `row` among its siblings.
    int rowOf(const Row* row) const;
    // The rows made so far, at every depth.
    std::size_t rowCount() const { return rowCount_; }

private:
    // The visible children of `node` as rows under `parent`, ranked when asked to.
    std::unique_ptr<Row[]> makeRows(const FileNode& node, const Row* parent, std::size_t& count) const;

    BloatKeys hiding_;
    std::optional<SizeMode> order_;
    std::unique_ptr<Row[]> top_;
    std::size_t topCount_ = 0;
    mutable std::vector<std::unique_ptr<Row[]>> blocks_;  // children made on demand
    mutable std::size_t rowCount_ = 0;
};

}  // namespace kestrova
