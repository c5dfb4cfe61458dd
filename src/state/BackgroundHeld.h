#pragma once

#include "state/BackgroundRelease.h"

#include <memory>
#include <utility>

namespace kestrova {

// A hold on a shared object (the scanned tree whose nodes a view shows) that is let go of on a
// release thread, as releaseInBackground does, whenever it is replaced, reset or goes with its
// owner: a view deleted or given a new tree on the window's thread, after a new scan started,
// may hold the old tree last, and freeing millions of nodes there would freeze the window.
template <typename T>
class BackgroundHeld {
public:
    BackgroundHeld() = default;
    ~BackgroundHeld() { releaseInBackground(std::move(held_)); }
    BackgroundHeld(const BackgroundHeld&) = delete;
    BackgroundHeld& operator=(const BackgroundHeld&) = delete;

    // Holds `held` from now on; the object held before is let go of in the background.
    BackgroundHeld& operator=(std::shared_ptr<T> held) {
        if (held != held_) releaseInBackground(std::exchange(held_, std::move(held)));
        return *this;
    }
    // Lets go of the object held, in the background.
    void reset() { releaseInBackground(std::move(held_)); }
    // The object held; null when none.
    const std::shared_ptr<T>& get() const { return held_; }

private:
    std::shared_ptr<T> held_;
};

}  // namespace kestrova
