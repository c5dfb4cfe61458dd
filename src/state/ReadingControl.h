#pragma once

#include "platform/StopToken.h"
#include "state/RunControl.h"

#include <functional>
#include <memory>
#include <utility>

namespace kestrova {

// What the work of a run that reads the user's files is handed (see ReadingRun): its stop, to
// ask between steps and to hand down to the engines that read, and a way to post updates to the
// GUI thread that are dropped once the run is stopped or replaced.
class ReadingControl {
public:
    ReadingControl(RunControl control, std::shared_ptr<StopToken> stop) : control_(std::move(control)), stop_(std::move(stop)) {}

    // This run's identity.
    uint64_t id() const { return control_.id(); }
    // Whether the run was stopped; the asking counts as a sign of life (StopToken::stopped()).
    bool isStopped() const { return stop_->stopped(); }
    // The run's stop, for engines that take one.
    StopToken* stop() const { return stop_.get(); }
    // The question as a function, for engines that take one.
    std::function<bool()> stopTest() const { return StopToken::test(stop_.get()); }
    // The threads the work may spread over (a parallelFor thread count): 0 for every processor;
    // a background run's share of them otherwise.
    int threads() const { return control_.threads(); }
    // Runs `fn` on the GUI thread, later, if the run is still the current one of its owner by
    // then. Safe from any thread.
    void post(std::function<void()> fn) const { control_.post(std::move(fn)); }

private:
    RunControl control_;
    std::shared_ptr<StopToken> stop_;
};

}  // namespace kestrova
