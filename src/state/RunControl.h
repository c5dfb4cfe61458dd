#pragma once

#include "state/LockedFlag.h"
#include "state/PostTarget.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <utility>

namespace kestrova {

// What one background run hands its work: its identity, its cancel flag and a way to post
// updates to the GUI thread that are dropped once the run is no longer the current one.
class RunControl {
public:
    RunControl(std::shared_ptr<PostTarget> target, std::shared_ptr<const std::atomic<uint64_t>> current, uint64_t id,
               std::shared_ptr<LockedFlag> cancel, int threads = 0)
        : target_(std::move(target)), current_(std::move(current)), id_(id), cancel_(std::move(cancel)), threads_(threads) {}

    // This run's identity.
    uint64_t id() const { return id_; }
    // True once the state asked the run to stop.
    bool isCancelled() const { return cancel_ && cancel_->get(); }
    // The run's cancel flag, for engines that poll it.
    const std::shared_ptr<LockedFlag>& cancelFlag() const { return cancel_; }
    // The threads the work may spread over (a parallelFor thread count): 0 for every processor;
    // a background run's share of them otherwise.
    int threads() const { return threads_; }

    // Runs `fn` on the GUI thread, later, if the context still exists and this run is still the
    // current one of its slot by then. Safe from any thread.
    void post(std::function<void()> fn) const {
        target_->post([current = current_, id = id_, fn = std::move(fn)] {
            if (*current == id) fn();
        });
    }

private:
    std::shared_ptr<PostTarget> target_;
    std::shared_ptr<const std::atomic<uint64_t>> current_;
    uint64_t id_;
    std::shared_ptr<LockedFlag> cancel_;
    int threads_;
};

}  // namespace kestrova
