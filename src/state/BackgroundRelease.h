#pragma once

#include <QThreadPool>

#include <memory>
#include <utility>

namespace kestrova {

// Lets go of a shared object on a pool thread: when this was the last hold on it (a whole scanned
// tree, with millions of nodes), its destruction takes hundreds of milliseconds that must not
// freeze the window. A hold elsewhere (a background run still reading the tree) keeps it alive
// as before, and the last of those lets it go wherever it ends.
template <typename T>
void releaseInBackground(std::shared_ptr<T> held) {
    if (!held) return;
    QThreadPool::globalInstance()->start([held = std::move(held)]() mutable { held.reset(); });
}

}  // namespace kestrova
