#include "finder/NodeSlabs.h"

#include "platform/LargePages.h"

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <new>
#include <sys/mman.h>

#if defined(__SANITIZE_ADDRESS__)
#define KESTROVA_SLABS_CHECKED 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define KESTROVA_SLABS_CHECKED 1
#endif
#endif
#ifdef KESTROVA_SLABS_CHECKED
#include <sanitizer/asan_interface.h>
#endif

namespace kestrova {

namespace {

// A huge page, and aligned to its size, so that a block finds its slab by its address alone.
constexpr size_t kSlabBytes = LargePages::kMinimumBytes;
// Faulted in this much at a time, with one system call, as the blocks reach it: a small tree
// touches little of its slab.
constexpr size_t kTouchStep = size_t(256) << 10;
constexpr size_t kAlignment = alignof(std::max_align_t);

// At the start of each slab: one hold for each block out, and one while its thread fills it.
struct SlabHead {
    std::atomic<uint32_t> holds{1};
};
constexpr size_t kHeadBytes = (sizeof(SlabHead) + kAlignment - 1) / kAlignment * kAlignment;
static_assert(NodeSlabs::kLargest + kHeadBytes <= kTouchStep && kSlabBytes % kTouchStep == 0);

std::atomic<size_t> slabsOutNow{0};

// Under the address sanitizer, a slab's memory is readable only inside the blocks out, as the
// heap's is, so that the sanitizer build still catches a read past a node or after its end.
void shut([[maybe_unused]] void* at, [[maybe_unused]] size_t bytes) {
#ifdef KESTROVA_SLABS_CHECKED
    ASAN_POISON_MEMORY_REGION(at, bytes);
#endif
}
void open([[maybe_unused]] void* at, [[maybe_unused]] size_t bytes) {
#ifdef KESTROVA_SLABS_CHECKED
    ASAN_UNPOISON_MEMORY_REGION(at, bytes);
#endif
}

void letGoOf(SlabHead* slab) {
    if (slab->holds.fetch_sub(1, std::memory_order_acq_rel) != 1) return;
    slab->~SlabHead();
    // The next mapping at this place starts open.
    open(slab, kSlabBytes);
    ::munmap(slab, kSlabBytes);
    slabsOutNow.fetch_sub(1, std::memory_order_relaxed);
}

// The slab this thread fills; its hold goes when the thread ends.
struct Filling {
    SlabHead* slab = nullptr;
    size_t used = 0;
    size_t touched = 0;  // faulted in up to here
    ~Filling() {
        if (slab) letGoOf(slab);
    }
};
thread_local Filling filling;

}  // namespace

void* NodeSlabs::take(size_t bytes) {
    if (bytes == 0 || bytes > kLargest) throw std::bad_alloc();
    bytes = (bytes + kAlignment - 1) / kAlignment * kAlignment;
    Filling& f = filling;
    if (!f.slab || f.used + bytes > kSlabBytes) {
        void* memory = LargePages::map(kSlabBytes);
        if (!memory) throw std::bad_alloc();
        slabsOutNow.fetch_add(1, std::memory_order_relaxed);
        if (f.slab) letGoOf(f.slab);
        f.slab = new (memory) SlabHead;
        f.used = kHeadBytes;
        shut(static_cast<char*>(memory) + kHeadBytes, kSlabBytes - kHeadBytes);
        f.touched = 0;
    }
    char* const slab = reinterpret_cast<char*>(f.slab);
    if (f.used + bytes > f.touched) {
        LargePages::populate(slab + f.touched, kTouchStep);
        f.touched += kTouchStep;
    }
    f.slab->holds.fetch_add(1, std::memory_order_relaxed);
    void* block = slab + f.used;
    f.used += bytes;
    open(block, bytes);
    return block;
}

void NodeSlabs::give(void* block, size_t bytes) noexcept {
    if (!block) return;
    shut(block, bytes);
    letGoOf(reinterpret_cast<SlabHead*>(uintptr_t(block) & ~uintptr_t(kSlabBytes - 1)));
}

size_t NodeSlabs::slabsOut() { return slabsOutNow.load(std::memory_order_relaxed); }

}  // namespace kestrova
