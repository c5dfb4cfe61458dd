#include "state/ReadingRun.h"

#include "core/parallel/ParallelFor.h"
#include "platform/BackgroundPriority.h"
#include "platform/FreedMemory.h"
#include "platform/MountTable.h"
#include "state/BackgroundRelease.h"
#include "state/PostTarget.h"

#include <QRunnable>
#include <QThreadPool>
#include <algorithm>
#include <mutex>
#include <optional>
#include <system_error>
#include <thread>
#include <vector>

namespace kestrova {

// One run as its thread sees it.
struct ReadingRun::Job {
    uint64_t id = 0;
    std::string path;
    std::string key;  // told on the run's thread
    bool background = false;
    std::shared_ptr<StopToken> stop;
    Body body;
};

// What the object shares with the threads of its runs, which may outlive it.
struct ReadingRun::Shared {
    explicit Shared(ReadingRun* owner) : target(std::make_shared<PostTarget>(owner)), owner(owner) {}

    std::shared_ptr<PostTarget> target;
    // Only dereferenced in what is posted to the target, which runs only while the object lives.
    ReadingRun* owner;
    // The newest run's identity: changed on the GUI thread, under `lock`.
    std::shared_ptr<std::atomic<uint64_t>> current = std::make_shared<std::atomic<uint64_t>>(0);

    std::mutex lock;
    // The runs whose work has begun and not ended, the running one and those left behind.
    struct Going {
        uint64_t id;
        std::string key;
        std::shared_ptr<StopToken> stop;
    };
    std::vector<Going> going;
    // The run that waits for one left behind on its mount.
    std::shared_ptr<Job> parked;

    // Whether a run left behind on `key` may still read (the caller holds the lock).
    bool blocked(const std::string& key) const {
        return std::any_of(going.begin(), going.end(), [&](const Going& g) { return g.key == key && g.stop->reading(); });
    }
    // The last sign of life of those runs; now when there is none (the caller holds the lock).
    StopToken::Clock::time_point lastProgress(const std::string& key) const {
        std::optional<StopToken::Clock::time_point> last;
        for (const Going& g : going)
            if (g.key == key && g.stop->reading()) last = std::max(last.value_or(g.stop->lastProgress()), g.stop->lastProgress());
        return last.value_or(StopToken::Clock::now());
    }
};

ReadingRun::ReadingRun(QString waitingText, QObject* parent)
    : QObject(parent), waitingText_(std::move(waitingText)), shared_(std::make_shared<Shared>(this)) {
    quietCheck_.setSingleShot(true);
    connect(&quietCheck_, &QTimer::timeout, this, &ReadingRun::checkQuiet);
}

ReadingRun::~ReadingRun() {
    if (stop_) stop_->stop();
    std::shared_ptr<Job> dropped;  // goes, with what its work holds, outside the lock
    {
        std::lock_guard lock(shared_->lock);
        ++*shared_->current;
        dropped = std::move(shared_->parked);
    }
    shared_->target->clear();
}

void ReadingRun::stop() {
    if (stop_) stop_->stop();
    stop_.reset();
    std::shared_ptr<Job> dropped;
    {
        std::lock_guard lock(shared_->lock);
        ++*shared_->current;
        dropped = std::move(shared_->parked);
    }
    running_ = 0;
    quietCheck_.stop();
    setWaiting(false);
}

void ReadingRun::startBody(std::string path, Body body, bool background) {
    stop();
    auto job = std::make_shared<Job>();
    {
        std::lock_guard lock(shared_->lock);
        job->id = ++*shared_->current;
    }
    job->path = std::move(path);
    job->background = background;
    job->stop = std::make_shared<StopToken>();
    job->body = std::move(body);
    stop_ = job->stop;
    running_ = job->id;
    launch(shared_, std::move(job));
}

void ReadingRun::launch(const std::shared_ptr<Shared>& shared, std::shared_ptr<Job> job) {
    ++threadsGoing_;
    auto run = [shared, job = std::move(job)] {
        runJob(shared, job);
        --threadsGoing_;
    };
    try {
        std::thread(run).detach();
    } catch (const std::system_error&) {
        // Out of threads: the run still goes, on a pool thread that it may keep.
        QThreadPool::globalInstance()->start(QRunnable::create(std::move(run)));
    }
}

std::string ReadingRun::keyOf(const std::string& path) {
    // The table is read here, on the run's thread: it never touches a mount.
    const MountTable table;
    const MountTable::Mount* mount = table.holding(path);
    return mount ? "mount " + std::to_string(mount->id) : "path " + path;
}

void ReadingRun::runJob(const std::shared_ptr<Shared>& shared, const std::shared_ptr<Job>& job) {
    if (job->key.empty()) job->key = keyOf(job->path);
    {
        std::lock_guard lock(shared->lock);
        // Stopped or replaced before it began: it never does.
        if (*shared->current != job->id) return;
        if (shared->blocked(job->key)) {
            shared->parked = job;
            shared->target->post([shared, id = job->id] { shared->owner->parked(id); });
            return;
        }
        shared->going.push_back({job->id, job->key, job->stop});
    }
    job->stop->onReadingDone([weak = std::weak_ptr<Shared>(shared)] {
        if (const auto shared = weak.lock()) startParked(shared);
    });
    std::function<void()> deliver;
    {
        std::optional<BackgroundPriority> lowered;
        if (job->background) lowered.emplace();
        const ReadingControl control(
            RunControl(shared->target, shared->current, job->id, nullptr, job->background ? utilityThreadCount() : 0), job->stop);
        deliver = job->body(control);
        job->body = nullptr;
    }
    if (job->background) FreedMemory::returnSoon();
    // Ended before its result is posted, so that a run asked for once the result is in never
    // waits for it.
    {
        std::lock_guard lock(shared->lock);
        std::erase_if(shared->going, [&](const Shared::Going& g) { return g.id == job->id; });
    }
    // A result nobody takes any more is let go here, off the window's thread: freeing a large one
    // (a scan's tree of millions of nodes) takes long.
    if (*shared->current == job->id)
        shared->target->post([shared, id = job->id, deliver = std::move(deliver)]() mutable {
            if (*shared->current == id) {
                shared->owner->delivered(id);
                deliver();
            } else {
                backgroundReleasePool().start([deliver = std::move(deliver)]() mutable { deliver = nullptr; });
            }
        });
    deliver = nullptr;
    startParked(shared);
}

void ReadingRun::startParked(const std::shared_ptr<Shared>& shared) {
    std::shared_ptr<Job> next;
    {
        std::lock_guard lock(shared->lock);
        if (!shared->parked || shared->blocked(shared->parked->key)) return;
        next = std::move(shared->parked);
    }
    shared->target->post([shared, id = next->id] { shared->owner->unparked(id); });
    launch(shared, std::move(next));
}

void ReadingRun::parked(uint64_t id) {
    if (id == running_) checkQuiet();
}

void ReadingRun::unparked(uint64_t id) {
    if (id != running_) return;
    quietCheck_.stop();
    setWaiting(false);
}

void ReadingRun::delivered(uint64_t id) {
    if (id != running_) return;
    running_ = 0;
    stop_.reset();
    quietCheck_.stop();
    setWaiting(false);
}

void ReadingRun::checkQuiet() {
    StopToken::Clock::time_point last;
    {
        std::lock_guard lock(shared_->lock);
        if (!shared_->parked || shared_->parked->id != running_) return;
        last = shared_->lastProgress(shared_->parked->key);
    }
    const auto quiet = StopToken::Clock::now() - last;
    if (quiet >= kQuietBeforeWaiting) {
        setWaiting(true);
        return;
    }
    // Looked at again once the one it waits for would have been quiet long enough.
    quietCheck_.start(std::chrono::ceil<std::chrono::milliseconds>(kQuietBeforeWaiting - quiet) + std::chrono::milliseconds(1));
}

void ReadingRun::setWaiting(bool waiting) {
    if (waiting_ == waiting) return;
    waiting_ = waiting;
    emit waitingChanged();
}

}  // namespace kestrova
