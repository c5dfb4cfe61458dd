#pragma once

#include "core/scan/DiskScanError.h"
#include "core/scan/ScanProgress.h"
#include "core/scan/ScanTree.h"

#include <functional>
#include <memory>
#include <string>

namespace kestrova {

// Walks one folder with several worker threads into a finished ScanTree. Links are never
// followed, pseudo file systems are not descended into, and a folder that cannot be listed
// stays as an empty folder.
class DiskScanner {
public:
    // Receives the running totals; returns false to cancel. Called from the calling thread and
    // from worker threads (never more often than every 0.08 s in between); calls may overlap.
    using ProgressCallback = std::function<bool(const ScanProgress&)>;

    // A count of 0 or less means the active processor count, kept between 2 and 8.
    explicit DiskScanner(int workerCount = 0);

    // The number of worker threads each scan uses.
    int workerCount() const { return workerCount_; }

    // The worker count for a requested count on a machine with `activeProcessors` processors.
    static int resolveWorkerCount(int requested, int activeProcessors);

    // Scans the folder at `rootPath` and returns its finished tree. Throws DiskScanError with
    // "Cannot access <path>", "Not a directory: <path>" or "Scan cancelled".
    std::shared_ptr<ScanTree> scan(const std::string& rootPath, const ProgressCallback& onProgress = {}) const;

    // Seconds between two progress reports.
    static constexpr double kReportInterval = 0.08;

private:
    int workerCount_;
};

}  // namespace kestrova
