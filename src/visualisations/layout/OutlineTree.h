#pragma once

#include "state/SizeMode.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <vector>

namespace kestrova {

class FileNode;

// The rows of an outline view built in one go off the GUI thread: the visible subtree of the
// shown node (the rows a VisibleScanTree of it holds, in the same order), plus what an item
// model needs to go from a row back up to its parent. All rows lie in one buffer, each parent's
// children next to each other, so a million-row outline is one allocation of 24 bytes a row
// rather than one per folder; rows never move after building, so their addresses serve as model
// indexes.
class OutlineTree {
public:
    using BloatKeys = std::set<std::string, std::less<>>;
    // Which rows make the top level.
    enum class Top { children, node };

    // One row: its item and where its visible children lie.
    struct Row {
        // The item of the row; it must outlive the outline (the caller keeps its tree).
        const FileNode* node = nullptr;
        // The position of the parent row in the buffer; kNoParent for a top-level row.
        uint32_t parent = 0;
        // The first child row's position in the buffer, and how many follow; no children when
        // the node has none visible (a file, an empty folder, or all of them hidden).
        uint32_t first = 0;
        uint32_t count = 0;

        bool hasChildren() const { return count != 0; }
    };
    static constexpr uint32_t kNoParent = UINT32_MAX;

    // An empty outline.
    OutlineTree() = default;
    // The outline of `shown` (null gives an empty one): its visible children at the top level,
    // or the shown node itself as the one top row. Siblings keep the tree's child order, or with
    // `order` are ranked by their bytes on that basis, larger first (equal ones keep the tree's
    // order).
    OutlineTree(const FileNode* shown, const BloatKeys& hiding, Top top, std::optional<SizeMode> order = std::nullopt);

    // The top-level rows.
    std::span<const Row> topRows() const { return {rows_.data(), topCount_}; }
    // The visible child rows of `row`, in stored child order.
    std::span<const Row> childrenOf(const Row& row) const { return {rows_.data() + row.first, row.count}; }
    // The row whose children hold `row`; null for a top-level row.
    const Row* parentOf(const Row* row) const;
    // The position of `row` among its siblings.
    int rowOf(const Row* row) const;
    // Every row at every depth.
    std::size_t rowCount() const { return rows_.size(); }

private:
    std::vector<Row> rows_;
    std::size_t topCount_ = 0;
};

}  // namespace kestrova
