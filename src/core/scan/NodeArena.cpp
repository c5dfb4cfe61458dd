#include "core/scan/NodeArena.h"

#include <cstring>
#include <new>
#include <type_traits>

namespace kestrova {

static_assert(std::is_trivially_destructible_v<FileNode>, "arenas free nodes without destroying them");
static_assert(sizeof(FileNode) <= 64, "nodes are the bulk of a scan's memory");

std::string_view NodeArena::storeString(std::string_view s) {
    // Every string is followed by a NUL so that names can be handed to system calls directly.
    if (s.size() + 1 > charsLeft_) {
        const size_t size = std::max(kCharsPerChunk, s.size() + 1);
        charChunks_.push_back(std::make_unique_for_overwrite<char[]>(size));
        charCursor_ = charChunks_.back().get();
        charsLeft_ = size;
    }
    char* out = charCursor_;
    std::memcpy(out, s.data(), s.size());
    out[s.size()] = '\0';
    charCursor_ += s.size() + 1;
    charsLeft_ -= s.size() + 1;
    return {out, s.size()};
}

FileNode* NodeArena::newNode(const FileNode::Init& init) {
    if (nodesInChunk_ == kNodesPerChunk) {
        nodeChunks_.push_back(std::make_unique_for_overwrite<std::byte[]>(kNodesPerChunk * sizeof(FileNode)));
        nodesInChunk_ = 0;
    }
    void* slot = nodeChunks_.back().get() + nodesInChunk_ * sizeof(FileNode);
    ++nodesInChunk_;
    ++nodeCount_;
    FileNode::Init copy = init;
    copy.name = storeString(init.name);
    FolderData* folder = init.isDirectory ? &folders_.emplace_back() : nullptr;
    return new (slot) FileNode(copy, folder);
}

}  // namespace kestrova
