#pragma once

#include <cstddef>

namespace kestrova {

// Memory for the many small nodes of the index builder's walk, taken a slab at a time. A walk of
// `/` makes hundreds of thousands of nodes on several threads, and malloc grows a thread's heap a
// page at a time, a system call for every few nodes (ten thousand in a refresh of an unchanged
// `/`). Each thread fills a slab of its own (no lock); a slab goes back once its thread has moved
// on from it and every block taken from it was given back, on any thread.
class NodeSlabs {
public:
    // The largest block a slab hands out.
    static constexpr size_t kLargest = 4096;

    // A block of `bytes` (at most kLargest), aligned for any object of that size.
    static void* take(size_t bytes);
    // Gives back a block of `bytes` taken on any thread.
    static void give(void* block, size_t bytes) noexcept;
    // How many slabs are out now, for tests.
    static size_t slabsOut();
};

}  // namespace kestrova
