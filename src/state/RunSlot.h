#pragma once

#include "core/parallel/ParallelFor.h"
#include "platform/BackgroundPriority.h"
#include "platform/FreedMemory.h"
#include "state/LockedFlag.h"

#include <QMetaObject>
#include <QObject>
#include <QRunnable>
#include <QThreadPool>
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <system_error>
#include <thread>

namespace kestrova {

// The object a run posts to, as long as it exists: its owner clears it, under the lock, before
// the object goes, so that a run nobody waits for never posts to an object that is gone.
struct PostTarget {
    explicit PostTarget(QObject* o) : object(o) {}
    std::mutex lock;
    QObject* object;
};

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
        std::lock_guard lock(target_->lock);
        if (!target_->object) return;
        QMetaObject::invokeMethod(
            target_->object, [current = current_, id = id_, fn = std::move(fn)] {
                if (*current == id) fn();
            },
            Qt::QueuedConnection);
    }

private:
    std::shared_ptr<PostTarget> target_;
    std::shared_ptr<const std::atomic<uint64_t>> current_;
    uint64_t id_;
    std::shared_ptr<LockedFlag> cancel_;
    int threads_;
};

// Posts `fn` to the target's object, if it still exists, whatever run is current by then.
inline void postToTarget(const std::shared_ptr<PostTarget>& target, std::function<void()> fn) {
    std::lock_guard lock(target->lock);
    if (target->object) QMetaObject::invokeMethod(target->object, std::move(fn), Qt::QueuedConnection);
}

// One kind of background run of the state: starts work on a thread pool and applies its result
// on the GUI thread, unless a newer start or invalidate() has made the run stale, or the context
// object is gone by then. Every tool run of the state is built on it.
class RunSlot {
public:
    RunSlot(QObject* context, QThreadPool* pool)
        : target_(std::make_shared<PostTarget>(context)), pool_(pool), current_(std::make_shared<std::atomic<uint64_t>>(0)) {}
    // Runs still going post nothing from now on, and a run waiting for a stopped one never
    // starts (the waiting run holds the record that holds it: kept, the two would never go).
    ~RunSlot() {
        reading_->clearWaiting();
        std::lock_guard lock(target_->lock);
        target_->object = nullptr;
    }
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

    // Starts `work` as start() does, for work that reads the user's files, which may wait in the
    // kernel for ever (a mount whose server stopped serving data): on a thread of its own, never
    // on the pool, so that no number of such runs holds up the pool's work. `key` names what the
    // run reads (its folder). A stopped or stale run that still waits is left behind and its
    // result dropped; while one reading the same key is left behind, a new run does not start a
    // further thread beside it: it waits (waitsOnStoppedRun()) and starts once that one ends,
    // unless it is stopped first. A background run (negative priority) runs lowered.
    template <typename Result>
    uint64_t startReading(std::string key, std::function<Result(const RunControl&)> work, std::function<void(Result)> finish,
                          std::shared_ptr<LockedFlag> cancel = nullptr, int priority = 0) {
        const uint64_t id = ++*current_;
        const bool background = priority < 0;
        RunControl control(target_, current_, id, std::move(cancel), background ? utilityThreadCount() : 0);
        auto launch = [reading = reading_, threads = threads_, target = target_, pool = pool_, current = current_, control, id, key,
                       background, work = std::move(work), finish = std::move(finish)]() mutable {
            if (*current != id) return;
            reading->going.emplace(id, key);
            ++readingThreads_;
            {
                std::lock_guard lock(threads->lock);
                ++threads->going;
            }
            auto run = [reading, threads, target, current, control, id, background, work, finish]() mutable {
                std::shared_ptr<Result> result;
                {
                    std::optional<BackgroundPriority> lowered;
                    if (background) lowered.emplace();
                    result = std::make_shared<Result>(work(control));
                }
                if (background) FreedMemory::returnSoon();
                // The run counts as ended when its result is taken, so that a run asked for then
                // never waits for it.
                postToTarget(target, [reading, current, id, finish = std::move(finish), result] {
                    if (*current == id) finish(std::move(*result));
                    ReadingRuns::ended(reading, id);
                });
                --readingThreads_;
                std::lock_guard lock(threads->lock);
                if (--threads->going == 0) threads->ended.notify_all();
            };
            try {
                std::thread(run).detach();
            } catch (const std::system_error&) {
                pool->start(QRunnable::create(std::move(run)));
            }
        };
        if (reading_->leftBehind(key, id)) {
            reading_->waiting = std::move(launch);
            reading_->waitingKey = std::move(key);
            reading_->waitingId = id;
        } else {
            reading_->clearWaiting();
            launch();
        }
        return id;
    }

    // Blocks until the work of every startReading() run of this slot has ended, stale ones too:
    // for the end of an owner whose runs' work may use what goes with it. Work that waits on a
    // file that does not answer holds this up; the owner stops its runs first.
    void waitForReadingRuns() {
        std::unique_lock lock(threads_->lock);
        threads_->ended.wait(lock, [this] { return threads_->going == 0; });
    }
    // The threads of startReading() runs, of every slot, whose work has not ended yet.
    static int readingThreadsGoing() { return readingThreads_; }
    // Whether the newest run waits for a stopped one reading the same thing to end.
    bool waitsOnStoppedRun() const { return reading_->waiting && reading_->waitingId == *current_; }
    // Whether a stopped or stale run of startReading() reading `key` still waits.
    bool isLeftBehind(const std::string& key) const { return reading_->leftBehind(key, *current_); }

    // Makes the running run stale: its posts and its result are dropped.
    void invalidate() {
        ++*current_;
        reading_->clearWaiting();
    }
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

    // The threads of startReading() still going, and the run waiting for one of them; on the GUI
    // thread only, shared with the closures posted by those threads.
    struct ReadingRuns {
        std::map<uint64_t, std::string> going;
        std::function<void()> waiting;
        std::string waitingKey;
        uint64_t waitingId = 0;

        bool leftBehind(const std::string& key, uint64_t current) const {
            for (const auto& [id, what] : going)
                if (id != current && what == key) return true;
            return false;
        }
        void clearWaiting() {
            waiting = nullptr;
            waitingKey.clear();
            waitingId = 0;
        }
        // A thread ended: the run waiting for it starts, unless another one reading the same
        // thing still waits.
        static void ended(const std::shared_ptr<ReadingRuns>& self, uint64_t id) {
            self->going.erase(id);
            if (!self->waiting || self->leftBehind(self->waitingKey, self->waitingId)) return;
            auto launch = std::move(self->waiting);
            self->clearWaiting();
            launch();
        }
    };

    std::shared_ptr<PostTarget> target_;
    QThreadPool* pool_;
    // Changed on the GUI thread only; shared so that posted closures can outlive the slot safely.
    std::shared_ptr<std::atomic<uint64_t>> current_;
    std::shared_ptr<ReadingRuns> reading_ = std::make_shared<ReadingRuns>();
    // How many of this slot's startReading() threads are still going; shared with them.
    struct Threads {
        std::mutex lock;
        std::condition_variable ended;
        int going = 0;
    };
    std::shared_ptr<Threads> threads_ = std::make_shared<Threads>();
    static inline std::atomic<int> readingThreads_ {0};
};

}  // namespace kestrova
