#include "platform/FreedMemory.h"

#include <gtest/gtest.h>

#include <cstring>
#include <malloc.h>
#include <thread>
#include <vector>

using namespace kestrova;

namespace {

#if defined(__has_feature)
#if __has_feature(address_sanitizer)
#define KESTROVA_OWN_ALLOCATOR 1
#endif
#endif
#if defined(__SANITIZE_ADDRESS__)
#define KESTROVA_OWN_ALLOCATOR 1
#endif

// Touches every page of a block, so it is resident and the allocation cannot be left out.
[[maybe_unused]] void* touched(size_t bytes) {
    void* p = std::malloc(bytes);
    std::memset(p, 1, bytes);
    asm volatile("" : : "r"(p) : "memory");
    return p;
}

}  // namespace

// The buffers of a big layout are made and freed on a worker thread after the process has freed
// big blocks of its own (an index, an earlier layout); what the worker freed must not stay with
// its arena.
TEST(FreedMemory, WhatAWorkerFreesGoesBackAfterBigBlocksWereFreed) {
#if !defined(__GLIBC__) || defined(KESTROVA_OWN_ALLOCATOR)
    GTEST_SKIP() << "the arena figures are glibc's";
#else
    FreedMemory::returnAsFreed();
    // Left to itself the allocator would keep up to twice this block's size at an arena's end.
    std::free(touched(size_t(30) << 20));
    // Bytes the arenas hold from the system. The figure counts every thread's arenas, and other
    // threads of the process may hold a few megabytes more meanwhile: what the worker frees is
    // large beside that, and the bound a fraction of it.
    const size_t before = mallinfo2().arena;
    std::thread([] {
        std::vector<void*> blocks;
        for (int i = 0; i < 160; ++i) blocks.push_back(touched(size_t(256) << 10));  // 40 MiB
        for (void* b : blocks) std::free(b);
    }).join();
    EXPECT_LT(mallinfo2().arena, before + (size_t(12) << 20));
#endif
}
