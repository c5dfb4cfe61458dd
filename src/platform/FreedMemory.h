#pragma once

namespace kestrova {

// Gives the system back the heap pages that big transient work (a scan, a layout of millions of
// nodes, a folded name table) freed. The allocator keeps freed memory of its per-thread arenas
// for reuse, so after a scan of millions of items tens or hundreds of megabytes would stay
// resident that nothing uses.
class FreedMemory {
public:
    // Makes the allocator hand back freed heap as it goes, for the rest of the process. Left to
    // itself it raises its thresholds after the first big block is freed, after which the free
    // space at the end of a worker thread's arena is never returned (trimming, asked or not,
    // returns that space only from the main arena), so the buffers of a big layout stay resident
    // once freed. Fixed thresholds keep blocks from a few megabytes up in mappings of their own,
    // unmapped when freed, and return an arena's free end once it passes a few megabytes.
    static void returnAsFreed();
    // Starts returning freed pages on a thread of its own and returns at once; requests that
    // come while one runs make it run once more after it. The walk locks each arena in turn, so
    // it never runs on the GUI thread.
    static void returnSoon();
    // The same, done before returning (for tests and benchmarks).
    static void returnNow();
};

}  // namespace kestrova
