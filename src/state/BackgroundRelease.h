#pragma once

#include <QThreadPool>

#include <memory>
#include <utility>

namespace kestrova {

// The threads that let go of large objects: a pool of their own. Never Qt's global pool, over
// whose threads the raster painter splits a large fill or image conversion and then waits for
// them on the window's thread: a release of millions of nodes there held the paint up for as
// long as it ran.
inline QThreadPool& backgroundReleasePool() {
    static QThreadPool pool;
    return pool;
}

// Lets go of a shared object on a thread of backgroundReleasePool(): when this was the last hold
// on it (a whole scanned tree, with millions of nodes), its destruction takes hundreds of
// milliseconds that must not freeze the window. A hold elsewhere (a background run still reading
// the tree) keeps it alive as before, and the last of those lets it go wherever it ends.
template <typename T>
void releaseInBackground(std::shared_ptr<T> held) {
    if (!held) return;
    backgroundReleasePool().start([held = std::move(held)]() mutable { held.reset(); });
}

}  // namespace kestrova
