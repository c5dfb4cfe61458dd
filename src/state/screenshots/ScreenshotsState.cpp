#include "state/screenshots/ScreenshotsState.h"

#include "core/screenshots/ScreenshotTool.h"

#include <algorithm>

namespace kestrova {

namespace {

// Counts are plain decimal numbers, never in the locale's digits.
QString number(int64_t n) { return QString::number(n); }

}  // namespace

ScreenshotsState::ScreenshotsState(ToolHost& host, QObject* parent)
    : QObject(parent),
      engine_ {[](const std::string& folder, const std::function<bool()>& isCancelled) {
                   return ScreenshotTool::scan(folder, isCancelled);
               },
               [](const ScreenshotCandidate& candidate) { return ScreenshotTool::rename(candidate); }},
      scanRun_(this, &host.pool()),
      renameRun_(this, &host.pool()) {
    // Recognition can take seconds per image: stop between images when the state goes.
    connect(&host, &ToolHost::shuttingDown, this, &ScreenshotsState::cancelScan);
}

ScreenshotsState::~ScreenshotsState() {
    cancelScan();
}

void ScreenshotsState::cancelScan() {
    if (scanCancelFlag_) scanCancelFlag_->set(true);
    scanCancelFlag_.reset();
}

void ScreenshotsState::scanScreenshots(const std::string& folder) {
    if (screenshotScanFolder_ == folder && isScreenshotScanning_) return;
    // Whatever ran before (another folder, or a scan a rename run made stale) is replaced.
    cancelScan();
    screenshotScanFolder_ = folder;
    setIsScreenshotScanning(true);
    setScreenshotStatus(QStringLiteral("Running OCR\u2026"));
    setScreenshotCandidates({});

    auto flag = std::make_shared<LockedFlag>();
    scanCancelFlag_ = flag;
    auto scan = engine_.scan;
    std::function<std::vector<ScreenshotCandidate>(const RunControl&)> work = [scan, folder, flag](const RunControl&) {
        return scan(folder, [flag] { return flag->get(); });
    };
    scanRun_.start<std::vector<ScreenshotCandidate>>(
        std::move(work),
        [this, folder, flag](std::vector<ScreenshotCandidate> found) {
            if (flag->get() || screenshotScanFolder_ != folder) return;
            if (scanCancelFlag_ == flag) scanCancelFlag_.reset();
            std::vector<ScreenshotCandidate> kept;
            for (ScreenshotCandidate& c : found)
                if (c.hasProposal()) kept.push_back(std::move(c));
            std::stable_sort(kept.begin(), kept.end(),
                             [](const ScreenshotCandidate& a, const ScreenshotCandidate& b) { return a.fileName() < b.fileName(); });
            const int64_t n = int64_t(kept.size());
            setScreenshotCandidates(std::move(kept));
            setIsScreenshotScanning(false);
            if (n == 0)
                setScreenshotStatus(QStringLiteral("No screenshots found to rename in this folder."));
            else
                setScreenshotStatus(number(n) + QStringLiteral(" screenshot") + (n == 1 ? QString() : QStringLiteral("s")) +
                                    QStringLiteral(" ready to rename."));
        },
        flag);
}

void ScreenshotsState::renameScreenshots(std::vector<ScreenshotCandidate> candidates, const std::string& folder) {
    if (candidates.empty() || isRenamingScreenshots_) return;
    // A running scan listed the files as they were before this run: its list must not land,
    // nor its end clear the flags of what follows. The run's own scan replaces it.
    cancelScan();
    scanRun_.invalidate();
    setIsScreenshotScanning(false);
    setIsRenamingScreenshots(true);
    setScreenshotStatus(QStringLiteral("Renaming\u2026"));
    setScreenshotRenameProgress(0);
    setScreenshotCandidates({});

    const int64_t n = int64_t(candidates.size());
    auto rename = engine_.rename;
    std::function<int64_t(const RunControl&)> work = [this, rename, candidates = std::move(candidates), n](const RunControl& run) {
        int64_t renamed = 0;
        for (int64_t i = 0; i < n; ++i) {
            if (!rename(candidates[size_t(i)])) continue;
            ++renamed;
            run.post([this, i, n] {
                setScreenshotRenameProgress(double(i + 1) / double(n));
                setScreenshotStatus(QStringLiteral("Renamed ") + number(i + 1) + QStringLiteral(" of ") + number(n) +
                                    QStringLiteral("\u2026"));
            });
        }
        return renamed;
    };
    renameRun_.start<int64_t>(std::move(work), [this, folder](int64_t renamed) {
        setIsRenamingScreenshots(false);
        setScreenshotRenameProgress(1);
        setScreenshotStatus(QStringLiteral("Renamed ") + number(renamed) + QStringLiteral(" file") +
                            (renamed == 1 ? QString() : QStringLiteral("s")) + QStringLiteral("."));
        scanScreenshots(folder);
    });
}

void ScreenshotsState::setScreenshotCandidates(std::vector<ScreenshotCandidate> value) {
    screenshotCandidates_ = std::move(value);
    emit screenshotCandidatesChanged();
}

void ScreenshotsState::setIsScreenshotScanning(bool value) {
    isScreenshotScanning_ = value;
    emit isScreenshotScanningChanged();
}

void ScreenshotsState::setScreenshotStatus(std::optional<QString> value) {
    screenshotStatus_ = std::move(value);
    emit screenshotStatusChanged();
}

void ScreenshotsState::setIsRenamingScreenshots(bool value) {
    isRenamingScreenshots_ = value;
    emit isRenamingScreenshotsChanged();
}

void ScreenshotsState::setScreenshotRenameProgress(double value) {
    screenshotRenameProgress_ = value;
    emit screenshotRenameProgressChanged();
}

}  // namespace kestrova
