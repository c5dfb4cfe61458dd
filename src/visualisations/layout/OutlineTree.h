#pragma once

#include "state/SizeMode.h"
#include "state/VisibleScanTree.h"

#include <cstddef>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace kestrova {

class FileNode;

// The rows of an outline view built in one go off the GUI thread: the visible subtree of the
// shown node, plus what an item model needs to go from a row back up to its parent. Rows are
// never moved after building, so their addresses serve as model indexes. Per row this costs a
// VisibleScanTree, and 16 bytes more for each row that has children.
class OutlineTree {
public:
    using BloatKeys = std::set<std::string, std::less<>>;
    // Which rows make the top level.
    enum class Top { children, node };

    // An empty outline.
    OutlineTree() = default;
    // The outline of `shown` (null gives an empty one): its visible children at the top level,
    // or the shown node itself as the one top row. Siblings keep the tree's child order, or with
    // `order` are ranked by their bytes on that basis, larger first (equal ones keep the tree's
    // order).
    OutlineTree(const FileNode* shown, const BloatKeys& hiding, Top top, std::optional<SizeMode> order = std::nullopt);

    // The top-level rows.
    const std::vector<VisibleScanTree>& topRows() const { return top_; }
    // The row whose children hold `row`; null for a top-level row.
    const VisibleScanTree* parentOf(const VisibleScanTree* row) const;
    // The position of `row` among its siblings.
    int rowOf(const VisibleScanTree* row) const;
    // Every row at every depth.
    std::size_t rowCount() const { return rowCount_; }

private:
    // One parent's child rows, which lie next to each other from `first` on.
    struct Block {
        const VisibleScanTree* first;
        const VisibleScanTree* parent;
    };
    const Block* blockOf(const VisibleScanTree* row) const;

    std::vector<VisibleScanTree> top_;
    std::vector<Block> blocks_;  // sorted by `first`
    std::size_t rowCount_ = 0;
};

}  // namespace kestrova
