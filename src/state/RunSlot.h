#pragma once

#include "core/parallel/ParallelFor.h"
#include "platform/BackgroundPriority.h"
#include "platform/FreedMemory.h"
#include "state/LockedFlag.h"

#include <QMetaObject>
#include <QObject>
#include <QRunnable>
#include <QThreadPool>
#include <cstdint>
#include <functional>
#include <memory>
#include <system_error>
#include <thread>

namespace kestrova {

// What one background run hands its work: its identity, its cancel flag and a way to post
// updates to the GUI thread that are dropped once the run is no longer the current one.
class RunControl {
public:
    RunControl(QObject* context, std::shared_ptr<const uint64_t> current, uint64_t id, std::shared_ptr<LockedFlag> cancel,
               int threads = 0)
        : context_(context), current_(std::move(current)), id_(id), cancel_(std::move(cancel)), threads_(threads) {}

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
        QMetaObject::invokeMethod(
            context_, [current = current_, id = id_, fn = std::move(fn)] {
                if (*current == id) fn();
            },
            Qt::QueuedConnection);
    }

private:
    QObject* context_;
    std::shared_ptr<const uint64_t> current_;
    uint64_t id_;
    std::shared_ptr<LockedFlag> cancel_;
    int threads_;
};

// One kind of background run of the state: starts work on a thread pool and applies its result
// on the GUI thread, unless a newer start or invalidate() has made the run stale, or the context
// object is gone by then. Every tool run of the state is built on it.
class RunSlot {
public:
    RunSlot(QObject* context, QThreadPool* pool) : context_(context), pool_(pool), current_(std::make_shared<uint64_t>(0)) {}

    // Starts `work` on the pool with a fresh identity; `finish` gets its result on the GUI thread
    // if the run is still current then. `cancel` is the flag handed to the work (may be null);
    // a lower `priority` lets the user's own runs go first. A background run (negative priority)
    // also yields to the rest of the machine: it runs at a lower CPU and I/O priority, on at most
    // half the processors (RunControl::threads()), and hands its freed heap back to the system.
    template <typename Result>
    uint64_t start(std::function<Result(const RunControl&)> work, std::function<void(Result)> finish,
                   std::shared_ptr<LockedFlag> cancel = nullptr, int priority = 0) {
        const uint64_t id = ++*current_;
        const bool background = priority < 0;
        RunControl control(context_, current_, id, std::move(cancel), background ? utilityThreadCount() : 0);
        pool_->start(QRunnable::create([control, background, work = std::move(work), finish = std::move(finish)]() mutable {
                         auto result = background ? runInBackground(work, control) : std::make_shared<Result>(work(control));
                         control.post([finish = std::move(finish), result] { finish(std::move(*result)); });
                     }),
                     priority);
        return id;
    }

    // Makes the running run stale: its posts and its result are dropped.
    void invalidate() { ++*current_; }
    // Whether `id` is the newest run of this slot.
    bool isCurrent(uint64_t id) const { return *current_ == id; }
    // The newest run's identity (0 before the first).
    uint64_t currentId() const { return *current_; }

private:
    // Runs a background run's work lowered, on a thread of its own that ends with it: the
    // threads it starts inherit the lower priority, and no shared pool thread keeps it (raising
    // a thread's priority again needs a privilege the user rarely has).
    template <typename Result>
    static std::shared_ptr<Result> runInBackground(std::function<Result(const RunControl&)>& work, const RunControl& control) {
        std::shared_ptr<Result> result;
        try {
            std::thread worker([&] {
                BackgroundPriority lowered;
                result = std::make_shared<Result>(work(control));
            });
            worker.join();
        } catch (const std::system_error&) {
            // Out of threads: the work still runs, here and at the pool's priority.
            if (!result) result = std::make_shared<Result>(work(control));
        }
        FreedMemory::returnSoon();
        return result;
    }

    QObject* context_;
    QThreadPool* pool_;
    // Read by posted closures on the GUI thread only; shared so they can outlive the slot safely.
    std::shared_ptr<uint64_t> current_;
};

}  // namespace kestrova
