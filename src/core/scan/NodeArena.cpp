#include "core/scan/NodeArena.h"

#include "platform/LargePages.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <sys/mman.h>
#include <type_traits>

namespace kestrova {

static_assert(std::is_trivially_destructible_v<FileNode>, "arenas free nodes without destroying them");

NodeStore::~NodeStore() {
    for (const Region& r : regions_) ::munmap(r.data, r.size);
}

std::byte* NodeStore::takeBlock(size_t minimum, size_t& size) {
    std::byte* block;
    Region* region;
    {
        std::lock_guard lock(mutex_);
        const size_t want = std::max(kBlockSize, (minimum + 7) & ~size_t(7));
        if (left_ < want) {
            const size_t last = regions_.empty() ? kFirstRegion / 2 : regions_.back().size;
            const size_t regionSize = std::max(std::min(2 * last, kLargestRegion), want);
            void* data = LargePages::map(regionSize);
            if (!data) throw std::bad_alloc();
            regions_.emplace_back(static_cast<std::byte*>(data), regionSize);
            cursor_ = static_cast<std::byte*>(data);
            left_ = regionSize;
        }
        // The last block of a region takes whatever is left of it.
        size = left_ - want < kBlockSize ? left_ : want;
        block = cursor_;
        cursor_ += size;
        left_ -= size;
        region = &regions_.back();
    }
    // Only blocks of the large regions are faulted in ahead (outside the lock, so that workers
    // fault in parallel): a small tree touches only what it uses. A region whose blocks are all
    // faulted in may be merged into huge pages: no touch of it can wait for that any more.
    if (region->size >= LargePages::kMinimumBytes && LargePages::populate(block, size) &&
        region->populated.fetch_add(size, std::memory_order_acq_rel) + size == region->size)
        LargePages::adviseTouched(region->data, region->size);
    return block;
}

NodeArena::~NodeArena() {
    for (FolderData* f : folders_) f->~FolderData();
}

std::byte* NodeArena::allocate(size_t bytes, size_t alignment) {
    const size_t pad = size_t(-reinterpret_cast<uintptr_t>(cursor_)) & (alignment - 1);
    if (!cursor_ || pad + bytes > left_) {
        cursor_ = store_.takeBlock(bytes, left_);
        return allocate(bytes, alignment);
    }
    std::byte* out = cursor_ + pad;
    cursor_ += pad + bytes;
    left_ -= pad + bytes;
    // A worker makes one node per status call, whose kernel work pushes the arena out of the
    // cache: fetching the next node's line now, for writing, hides that miss behind the call.
    if (left_ >= 128) __builtin_prefetch(cursor_ + 64, 1, 3);
    return out;
}

std::string_view NodeArena::storeString(std::string_view s) {
    // Every string is followed by a NUL so that names can be handed to system calls directly.
    char* out = reinterpret_cast<char*>(allocate(s.size() + 1, 1));
    std::memcpy(out, s.data(), s.size());
    out[s.size()] = '\0';
    return {out, s.size()};
}

FileNode** NodeArena::storeChildren(std::span<FileNode* const> children) {
    if (children.empty()) return nullptr;
    auto* list = reinterpret_cast<FileNode**>(allocate(children.size_bytes(), alignof(FileNode*)));
    std::memcpy(list, children.data(), children.size_bytes());
    return list;
}

FileNode* NodeArena::newNode(const FileNode::Init& init) {
    // A folder record and the wide values hold 8-byte fields; a plain node needs only 4.
    const size_t alignment = init.isDirectory || FileNode::needsWide(init) ? 8 : alignof(FileNode);
    FileNode* node = FileNode::create(allocate(FileNode::sizeFor(init), alignment), init);
    if (init.isDirectory) folders_.push_back(node->folder());
    ++nodeCount_;
    return node;
}

}  // namespace kestrova
