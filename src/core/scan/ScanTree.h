#pragma once

#include "core/scan/FileNode.h"
#include "core/scan/NodeArena.h"
#include "platform/FoundItem.h"

#include <memory>
#include <utility>
#include <vector>

namespace kestrova {

// The owner of one scanned tree. Everything that points into a tree (a view, a background
// run, a stored result) keeps its std::shared_ptr, so a new scan never frees nodes in use.
class ScanTree {
public:
    // An empty tree (no root yet).
    static std::shared_ptr<ScanTree> create();

    // A one-node tree holding the synthetic folder with which a quick win is staged:
    // id from its URL, the given name, path and size, no date, no children.
    static std::shared_ptr<ScanTree> makeStagedItem(std::string_view name, std::string_view path, int64_t bytes);
    // The same for an item a tool found below a folder, with the item's node: the tree runs
    // from that folder down to the item under their own names, both carrying where they were
    // when found, so that the move to the Trash goes below that folder and moves only that item
    // (as a scanned item's does). The item counts `bytes`; it has no file count (its files were
    // not listed).
    static std::pair<std::shared_ptr<ScanTree>, FileNode*> makeStagedItem(const FoundItem& found, int64_t bytes);

    // The root of the tree; null until setRoot().
    FileNode* root() const { return root_; }

    // Makes a node in the tree's own arena (one thread at a time).
    FileNode* newNode(const FileNode::Init& init) { return arenas_.front()->newNode(init); }
    // Makes the root folder, which keeps its full path; children are attached with addChild().
    FileNode* newRoot(const FileNode::Init& init, std::string_view fullPath);

    // Arenas for the scanner's workers: at least `count` of them exist afterwards.
    void reserveArenas(size_t count);
    NodeArena& arena(size_t index) { return *arenas_[index]; }

    // Every hard-linked regular file of the tree with its device and inode.
    std::vector<HardLinkIdentity> hardLinks() const;
    // Makes every file on disk count once in the totals of a finished tree: of the links to one
    // file, the first in path order keeps its sizes, the others count 0, and the totals and
    // child order of their folders follow. Does nothing on a tree without hard links.
    void countEachFileOnce();
    // How many nodes the tree holds.
    size_t nodeCount() const;

private:
    ScanTree();

    std::unique_ptr<NodeStore> store_;  // outlives the arenas that take memory from it
    std::vector<std::unique_ptr<NodeArena>> arenas_;
    FileNode* root_ = nullptr;
};

}  // namespace kestrova
