#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace kestrova {

class FileNode;

// One row of the outline visualisations (Folders and List) with the rows below it, leaving out
// the children whose developer-bloat category is hidden. The whole visible subtree is built at
// once. Scanned trees can be many thousands of levels deep, so building, copying and destroying
// never recurse.
struct VisibleScanTree {
    // The item of the row; it must outlive the row (the caller keeps its tree).
    const FileNode* node = nullptr;
    // The rows of the visible children in stored child order; absent, not empty, when the node
    // has none (a file, an empty folder, or a folder whose children are all hidden).
    std::optional<std::vector<VisibleScanTree>> children;

    // Builds the row of `node` and of its whole visible subtree; `hiding` holds the bloat
    // category keys the user switched off. A hidden folder's subtree is not visited. A null node
    // gives a childless row.
    VisibleScanTree(const FileNode* node, const std::set<std::string, std::less<>>& hiding);

    // A deep copy of the whole outline (the nodes are shared, not copied).
    VisibleScanTree(const VisibleScanTree& other);
    // Takes the rows over and leaves `other` without children.
    VisibleScanTree(VisibleScanTree&& other) noexcept;
    // Replaces this outline with a deep copy of `other`.
    VisibleScanTree& operator=(const VisibleScanTree& other);
    // Replaces this outline with `other`'s rows, which may lie below this one; `other` is left
    // without children.
    VisibleScanTree& operator=(VisibleScanTree&& other) noexcept;
    // Frees the rows below without recursing.
    ~VisibleScanTree();

    // The identity of the row: its node's id.
    int64_t id() const;

private:
    // A row without children, which the iterative passes fill in place.
    struct RowOnly {};
    VisibleScanTree(RowOnly, const FileNode* node) : node(node) {}

    // Takes every row below this one apart level by level, so no destructor nests.
    void dismantle() noexcept;
};

}  // namespace kestrova
