#pragma once

#include "core/scan/FileNode.h"
#include "platform/FileIdentity.h"

#include <atomic>
#include <cstddef>
#include <deque>
#include <mutex>
#include <vector>

namespace kestrova {

// Where a hard-linked regular file lives on disk, so that two paths to one file can be told apart.
struct HardLinkIdentity {
    const FileNode* node;
    FileIdentity identity;
};

// The memory of one tree's nodes, shared by the arenas of its scanner's workers. It is mapped
// in regions that double in size, so a small tree stays small; the arenas take it in blocks,
// each faulted in with one call rather than a page fault per 4 KiB page. A large region is
// backed by huge pages where the kernel gives them without compacting memory first, else it is
// offered to the kernel for merging in the background once all of it is faulted in. Freed all
// at once with the tree.
class NodeStore {
public:
    NodeStore() = default;
    NodeStore(const NodeStore&) = delete;
    NodeStore& operator=(const NodeStore&) = delete;
    ~NodeStore();

    // A block of at least `minimum` bytes, 8-byte aligned; its size is written to `size`.
    std::byte* takeBlock(size_t minimum, size_t& size);

private:
    struct Region {
        Region(std::byte* d, size_t s) : data(d), size(s) {}
        std::byte* data;
        size_t size;
        std::atomic<size_t> populated {0};  // bytes of its blocks faulted in
    };
    static constexpr size_t kBlockSize = 64 * 1024;
    static constexpr size_t kFirstRegion = 64 * 1024;
    static constexpr size_t kLargestRegion = 64 * 1024 * 1024;

    std::mutex mutex_;
    std::deque<Region> regions_;  // a deque keeps each in place while workers fault theirs in
    std::byte* cursor_ = nullptr;
    size_t left_ = 0;
};

// Bump allocation of nodes, strings and child lists for one thread, from blocks of the tree's
// NodeStore. Nothing is freed before the tree goes away; then only the child lists that grew
// on the heap (addChild) are.
class NodeArena {
public:
    explicit NodeArena(NodeStore& store) : store_(store) {}
    NodeArena(const NodeArena&) = delete;
    NodeArena& operator=(const NodeArena&) = delete;
    ~NodeArena();

    // A new node with its own copy of the name; a folder gets its FolderData.
    FileNode* newNode(const FileNode::Init& init);
    // Copies bytes into the arena, followed by a NUL, and returns the copy.
    std::string_view storeString(std::string_view s);
    // Copies a folder's child list into the arena, for FolderData::Children::adopt(); null when empty.
    FileNode** storeChildren(std::span<FileNode* const> children);
    // Remembers the device and inode of a file that has more than one link.
    void addHardLink(const HardLinkIdentity& link) { hardLinks_.push_back(link); }

    // Hard-linked files recorded here.
    const std::vector<HardLinkIdentity>& hardLinks() const { return hardLinks_; }
    // Nodes made here that belong to the tree.
    size_t nodeCount() const { return nodeCount_; }
    // Takes the last `count` nodes made here out of the count: a listing that is dropped.
    void dropNodes(size_t count) { nodeCount_ -= count; }

private:
    std::byte* allocate(size_t bytes, size_t alignment);

    NodeStore& store_;
    std::byte* cursor_ = nullptr;
    size_t left_ = 0;
    std::vector<FolderData*> folders_;  // destroyed with the arena, which frees their child lists
    std::vector<HardLinkIdentity> hardLinks_;
    size_t nodeCount_ = 0;
};

}  // namespace kestrova
