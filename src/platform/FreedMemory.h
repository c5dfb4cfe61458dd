#pragma once

namespace kestrova {

// Gives the system back the heap pages that big transient work (a scan, a layout of millions of
// nodes, a folded name table) freed. The allocator keeps freed memory of its per-thread arenas
// for reuse, so after a scan of millions of items tens or hundreds of megabytes would stay
// resident that nothing uses.
class FreedMemory {
public:
    // Starts returning freed pages on a thread of its own and returns at once; requests that
    // come while one runs make it run once more after it. The walk locks each arena in turn, so
    // it never runs on the GUI thread.
    static void returnSoon();
    // The same, done before returning (for tests and benchmarks).
    static void returnNow();
};

}  // namespace kestrova
