#pragma once

#include "core/scan/FileNode.h"

#include <deque>
#include <memory>
#include <vector>

namespace kestrova {

// Where a hard-linked regular file lives on disk, so that two paths to one file can be told apart.
struct HardLinkIdentity {
    const FileNode* node;
    uint64_t device;
    uint64_t inode;
};

// Bump allocation of nodes, names and folder records for one thread. Nothing is freed before
// the arena goes away, which frees everything at once without walking the tree.
class NodeArena {
public:
    NodeArena() = default;
    NodeArena(const NodeArena&) = delete;
    NodeArena& operator=(const NodeArena&) = delete;

    // A new node; its name is copied in, and a folder gets its FolderData.
    FileNode* newNode(const FileNode::Init& init);
    // Copies bytes into the arena, followed by a NUL, and returns the copy.
    std::string_view storeString(std::string_view s);
    // Remembers the device and inode of a file that has more than one link.
    void addHardLink(const FileNode* node, uint64_t device, uint64_t inode) { hardLinks_.push_back({node, device, inode}); }

    // Hard-linked files recorded here.
    const std::vector<HardLinkIdentity>& hardLinks() const { return hardLinks_; }
    // Nodes made here.
    size_t nodeCount() const { return nodeCount_; }

private:
    static constexpr size_t kNodesPerChunk = 4096;
    static constexpr size_t kCharsPerChunk = 64 * 1024;

    std::vector<std::unique_ptr<std::byte[]>> nodeChunks_;
    size_t nodesInChunk_ = kNodesPerChunk;
    std::vector<std::unique_ptr<char[]>> charChunks_;
    size_t charsLeft_ = 0;
    char* charCursor_ = nullptr;
    std::deque<FolderData> folders_;
    std::vector<HardLinkIdentity> hardLinks_;
    size_t nodeCount_ = 0;
};

}  // namespace kestrova
