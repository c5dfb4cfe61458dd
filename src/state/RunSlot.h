#pragma once

#include "core/parallel/ParallelFor.h"
#include "platform/BackgroundPriority.h"
#include "platform/FreedMemory.h"
#include "state/LockedFlag.h"
#include "state/PostTarget.h"
#include "state/RunControl.h"

#include <QObject>
#include <QRunnable>
#include <QThreadPool>
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <system_error>
#include <thread>

namespace kestrova {

// One kind of background run of the state: starts work on a thread pool and applies its result
// on the GUI thread, unless a newer start or invalidate() has made the run stale, or the context
// object is gone by then. Every tool run of the state is built on it.
class RunSlot {
public:
    RunSlot(QObject* context, QThreadPool* pool)
        : target_(std::make_shared<PostTarget>(context)), pool_(pool), current_(std::make_shared<std::atomic<uint64_t>>(0)) {}
    // Runs still going post nothing from now on.
    ~RunSlot() { target_->clear(); }
    RunSlot(const RunSlot&) = delete;
    RunSlot& operator=(const RunSlot&) = delete;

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
        RunControl control(target_, current_, id, std::move(cancel), background ? utilityThreadCount() : 0);
        pool_->start(QRunnable::create([control, background, work = std::move(work), finish = std::move(finish)]() mutable {
                         auto result = background ? runInBackground(work, control) : std::make_shared<Result>(work(control));
                         control.post([finish = std::move(finish), result] { finish(std::move(*result)); });
                     }),
                     priority);
        return id;
    }

    // Starts `work` as start() does, but on a thread of its own that nobody waits for: work that
    // may wait in the kernel for ever (a status call on a mount whose server went away) keeps no
    // pool thread, and holds up neither the next run nor the end of the context. Once the run is
    // stale (invalidate()) or the slot is gone, its posts and its result are dropped. On the pool
    // when no thread can be started.
    template <typename Result>
    uint64_t startDetached(std::function<Result(const RunControl&)> work, std::function<void(Result)> finish,
                           std::shared_ptr<LockedFlag> cancel = nullptr) {
        const uint64_t id = ++*current_;
        RunControl control(target_, current_, id, std::move(cancel));
        auto run = [control, work = std::move(work), finish = std::move(finish)]() mutable {
            auto result = std::make_shared<Result>(work(control));
            control.post([finish = std::move(finish), result] { finish(std::move(*result)); });
        };
        try {
            std::thread(run).detach();
        } catch (const std::system_error&) {
            pool_->start(QRunnable::create(std::move(run)));
        }
        return id;
    }

    // Starts `work` on the pool as start() does, without making the slot's other runs stale and
    // without being made stale by them: each such run hands `finish` its result, unless the slot
    // is gone by then.
    template <typename Result>
    void startAlongside(std::function<Result(const RunControl&)> work, std::function<void(Result)> finish) {
        RunControl control(target_, std::make_shared<const std::atomic<uint64_t>>(0), 0, nullptr);
        pool_->start(QRunnable::create([control, work = std::move(work), finish = std::move(finish)]() mutable {
            auto result = std::make_shared<Result>(work(control));
            control.post([finish = std::move(finish), result] { finish(std::move(*result)); });
        }));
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

    std::shared_ptr<PostTarget> target_;
    QThreadPool* pool_;
    // Changed on the GUI thread only; shared so that posted closures can outlive the slot safely.
    std::shared_ptr<std::atomic<uint64_t>> current_;
};

}  // namespace kestrova
