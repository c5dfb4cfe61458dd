#pragma once

#include "core/scan/DiskScanError.h"
#include "core/scan/ScanProgress.h"
#include "core/scan/ScanTree.h"

#include <functional>
#include <memory>
#include <string>
#include <thread>

namespace kestrova {

// Walks one folder with several worker threads into a finished ScanTree. Links are never
// followed, pseudo file systems are not descended into, and a folder that cannot be listed
// stays as an empty folder.
class DiskScanner {
public:
    // Receives the running totals; returns false to cancel. Called from the calling thread (first
    // naming the root, before the walk) and from worker threads (never more often than every
    // 0.08 s in between), and, when nothing was reported for 0.5 s, from the scan's watch thread,
    // naming what the scan waits on: the root until the walk starts (a root on a slow mount), then
    // a folder being listed; calls may overlap.
    using ProgressCallback = std::function<bool(const ScanProgress&)>;
    // Answers true once the scan is to stop. Asked from worker threads every few hundred entries
    // (folders included) each of them reads, so that a cancel ends the scan at once even inside a
    // folder of millions of entries, and by idle workers while the walk waits on folders being
    // listed; calls may overlap.
    using CancelCheck = std::function<bool()>;

    // Seconds on a clock that never steps back; the throttle of the progress reports reads it.
    using Clock = std::function<double()>;
    // Starts one worker thread running `work`; throws std::system_error when it cannot.
    using ThreadStarter = std::function<std::thread(std::function<void()> work)>;

    // A count of 0 or less means the count of processors this process may use (its affinity and
    // its control group's quota, Processors::usable()), kept between 2 and 8.
    explicit DiskScanner(int workerCount = 0);

    // Replaces the clock (the monotonic clock by default), so that tests can step it.
    void setClock(Clock clock) { clock_ = std::move(clock); }
    // Replaces how worker threads are started, so that tests can refuse some.
    void setThreadStarter(ThreadStarter starter) { startThread_ = std::move(starter); }
    // Called by a worker as it starts reading a part of a long listing (the parts of one listing
    // count from 0), so that tests can hold it there; nothing is called when it is unset.
    void setPartHook(std::function<void(size_t part)> hook) { partHook_ = std::move(hook); }
    // Called by a worker as it starts a step of a long folder's sort (the steps of one round
    // count from 0), so that tests can hold it there; nothing is called when it is unset.
    void setStepHook(std::function<void(size_t step)> hook) { stepHook_ = std::move(hook); }

    // The number of worker threads each scan uses.
    int workerCount() const { return workerCount_; }

    // The worker count for a requested count on a machine with `activeProcessors` processors.
    static int resolveWorkerCount(int requested, int activeProcessors);

    // Scans the folder at `rootPath` and returns its finished tree. Throws DiskScanError with
    // "Cannot access <path>", "Not a directory: <path>" or "Scan cancelled" (the progress
    // callback answered false or `isCancelled` true).
    std::shared_ptr<ScanTree> scan(const std::string& rootPath, const ProgressCallback& onProgress = {},
                                   const CancelCheck& isCancelled = {}) const;

    // The niceness the walk's threads run at: below the window's thread and every other
    // thread of ordinary priority.
    static constexpr int kWorkerNiceness = 10;

    // Seconds between two progress reports.
    static constexpr double kReportInterval = 0.08;

private:
    int workerCount_;
    Clock clock_;
    ThreadStarter startThread_;
    std::function<void(size_t part)> partHook_;
    std::function<void(size_t step)> stepHook_;
};

}  // namespace kestrova
