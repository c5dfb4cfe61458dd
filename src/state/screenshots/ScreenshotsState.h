#pragma once

#include "core/screenshots/ScreenshotCandidate.h"
#include "core/screenshots/ScreenshotTool.h"
#include "state/ReadingRun.h"
#include "state/RunSlot.h"
#include "state/ToolHost.h"

#include <QObject>
#include <QString>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace kestrova {

// The screenshot scan of one folder and the rename run that gives chosen screenshots their
// proposed names. Independent of the disk scan. A newer scan replaces an older one's result,
// never the reverse; a rename run makes a running scan stale, since its list names files the
// run may have renamed.
class ScreenshotsState : public QObject {
    Q_OBJECT

public:
    // The engine behind the runs: ScreenshotTool unless a test scripts its own.
    struct Engine {
        // Sets `failure` when the folder cannot be read.
        std::function<std::vector<ScreenshotCandidate>(const std::string& folder, const std::function<bool()>& isCancelled,
                                                       std::string* failure)>
            scan;
        std::function<ScreenshotTool::RenameOutcome(const ScreenshotCandidate&)> rename;
    };

    explicit ScreenshotsState(ToolHost& host, QObject* parent = nullptr);

    // The screenshots of the last scan that have a proposal, by file name (byte order).
    const std::vector<ScreenshotCandidate>& screenshotCandidates() const { return screenshotCandidates_; }
    // True while a folder scan runs.
    bool isScreenshotScanning() const { return isScreenshotScanning_; }
    // The text of the last scan or rename run; nothing before the first.
    const std::optional<QString>& screenshotStatus() const { return screenshotStatus_; }
    // True when the last scan could not read its folder (the status says why) until the next
    // scan starts.
    bool screenshotFolderUnreadable() const { return screenshotFolderUnreadable_; }
    // True while the status tells of files that could not be renamed.
    bool screenshotStatusIsFailure() const { return screenshotStatusIsFailure_; }
    // The folder of the current or last scan request.
    const std::optional<std::string>& screenshotScanFolder() const { return screenshotScanFolder_; }
    // True while a rename run lasts.
    bool isRenamingScreenshots() const { return isRenamingScreenshots_; }
    // The fraction 0…1 of the current or last rename run.
    double screenshotRenameProgress() const { return screenshotRenameProgress_; }

    // Scans the folder in the background; ignored while that same folder is being scanned, and
    // replaces a running scan of another folder. During a rename run the newest request waits
    // for the run's end, whose scan reads that folder.
    void scanScreenshots(const std::string& folder);
    // Stops the running scan: its result is dropped and the screen is ready for the next scan at
    // once; work waiting on a file that does not answer is left behind. A later scan on the same
    // mount while that work still waits waits for it, and the status says so once it has given
    // no sign of life for a few seconds.
    void stopScreenshotScan();
    // Renames the given candidates that lie directly in `folder` one after another in the
    // background, then scans `folder`; the status then says how many were renamed, which could
    // not be and why, and how many are left. Ignored when none lies there or while a rename run
    // lasts.
    void renameScreenshots(std::vector<ScreenshotCandidate> candidates, const std::string& folder);

    // Replaces the engine (tests script one).
    void setEngine(Engine engine) { engine_ = std::move(engine); }

signals:
    void screenshotCandidatesChanged();
    void isScreenshotScanningChanged();
    void screenshotStatusChanged();
    void isRenamingScreenshotsChanged();
    void screenshotRenameProgressChanged();

private:
    void cancelScan();
    // A rename run's final text, and whether it tells of a failure.
    struct RenameSummary {
        QString text;
        bool failed = false;
    };
    // Scans the folder; a scan that follows a rename run ends with that run's summary.
    void startScan(const std::string& folder, std::optional<RenameSummary> renameSummary);
    void setScreenshotCandidates(std::vector<ScreenshotCandidate> value);
    void setIsScreenshotScanning(bool value);
    void setScreenshotStatus(std::optional<QString> value, bool failure = false);
    void setIsRenamingScreenshots(bool value);
    void setScreenshotRenameProgress(double value);

    Engine engine_;
    std::vector<ScreenshotCandidate> screenshotCandidates_;
    bool isScreenshotScanning_ = false;
    std::optional<QString> screenshotStatus_;
    bool screenshotStatusIsFailure_ = false;
    bool screenshotFolderUnreadable_ = false;
    std::optional<std::string> screenshotScanFolder_;
    // The folder a scan was asked for during the rename run, served by the run's end.
    std::optional<std::string> scanAfterRename_;
    bool isRenamingScreenshots_ = false;
    double screenshotRenameProgress_ = 0;
    ReadingRun scanRun_;
    RunSlot renameRun_;
};

}  // namespace kestrova
