#include "state/screenshots/ScreenshotsState.h"

#include "core/screenshots/ScreenshotTool.h"
#include "platform/FileSystem.h"
#include "state/DisplayName.h"

#include <QFile>
#include <QStringList>
#include <algorithm>

namespace kestrova {

namespace {

// Counts are plain decimal numbers, never in the locale's digits.
QString number(int64_t n) { return QString::number(n); }

// What did not get its new name and why: one file in a sentence of its own; of several, a few
// named and the rest counted, since the status line has room for a sentence, not a list.
QString failureText(const std::vector<std::pair<std::string, std::string>>& failed) {
    auto quoted = [](const std::string& name) {
        return QStringLiteral("\u201C") + DisplayName::of(name) + QStringLiteral("\u201D");
    };
    auto reason = [](const std::string& why) { return QFile::decodeName(QByteArray::fromStdString(why)); };
    if (failed.empty()) return {};
    if (failed.size() == 1)
        return QStringLiteral(" Could not rename ") + quoted(failed.front().first) + QStringLiteral(": ") +
               reason(failed.front().second) + QLatin1Char('.');
    constexpr size_t kNamed = 3;
    QStringList named;
    for (size_t i = 0; i < std::min(failed.size(), kNamed); ++i)
        named << quoted(failed[i].first) + QStringLiteral(" (") + reason(failed[i].second) + QLatin1Char(')');
    QString text = QLatin1Char(' ') + number(int64_t(failed.size())) + QStringLiteral(" could not be renamed: ") +
                   named.join(QStringLiteral("; "));
    if (failed.size() > kNamed) text += QStringLiteral(" and ") + number(int64_t(failed.size() - kNamed)) + QStringLiteral(" more");
    return text + QLatin1Char('.');
}

}  // namespace

ScreenshotsState::ScreenshotsState(ToolHost& host, QObject* parent)
    : QObject(parent),
      engine_ {[](const std::string& folder, const std::function<bool()>& isCancelled, std::string* failure) {
                   return ScreenshotTool::scan(folder, isCancelled, failure);
               },
               [](const ScreenshotCandidate& candidate) { return ScreenshotTool::rename(candidate); }},
      scanRun_(QStringLiteral("The stopped scan of this folder still waits on files that do not answer; "
                              "this one starts when it ends.")),
      renameRun_(this, &host.pool()) {
    // Recognition can take seconds per image: stop between images when the state goes.
    connect(&host, &ToolHost::shuttingDown, this, &ScreenshotsState::cancelScan);
    connect(&scanRun_, &ReadingRun::waitingChanged, this, [this] {
        if (!isScreenshotScanning_) return;
        setScreenshotStatus(scanRun_.isWaiting() ? scanRun_.waitingText() : QStringLiteral("Running OCR\u2026"));
    });
}

void ScreenshotsState::cancelScan() {
    scanRun_.stop();
}

void ScreenshotsState::scanScreenshots(const std::string& folder) {
    // A scan during a rename run would list names the run is still changing, and while it ran
    // the run's own scan at its end would be refused as a repeat: the request is kept instead,
    // and the run ends by serving it.
    if (isRenamingScreenshots_) {
        scanAfterRename_ = folder;
        return;
    }
    startScan(folder, std::nullopt);
}

void ScreenshotsState::startScan(const std::string& folder, std::optional<RenameSummary> renameSummary) {
    if (screenshotScanFolder_ == folder && isScreenshotScanning_) return;
    // Whatever ran before (another folder, or a scan a rename run made stale) is replaced.
    cancelScan();
    screenshotScanFolder_ = folder;
    screenshotFolderUnreadable_ = false;
    setIsScreenshotScanning(true);
    setScreenshotStatus(QStringLiteral("Running OCR\u2026"));
    setScreenshotCandidates({});

    auto scan = engine_.scan;
    struct Found {
        std::vector<ScreenshotCandidate> candidates;
        std::string failure;  // the folder could not be read
    };
    std::function<Found(const ReadingControl&)> work = [scan, folder](const ReadingControl& run) {
        Found found;
        found.candidates = scan(folder, run.stopTest(), &found.failure);
        return found;
    };
    scanRun_.start<Found>(
        folder, std::move(work),
        [this, folder, renameSummary = std::move(renameSummary)](Found found) {
            if (screenshotScanFolder_ != folder) return;
            if (!found.failure.empty()) {
                // A folder that could not be read is said to be so, never taken for one without
                // screenshots; a rename run's own outcome comes first.
                setScreenshotCandidates({});
                setIsScreenshotScanning(false);
                const QString why = QFile::decodeName(QByteArray::fromStdString(found.failure));
                screenshotFolderUnreadable_ = true;
                setScreenshotStatus(renameSummary ? renameSummary->text + QLatin1Char(' ') + why : why, true);
                return;
            }
            std::vector<ScreenshotCandidate> kept;
            for (ScreenshotCandidate& c : found.candidates)
                if (c.hasProposal()) kept.push_back(std::move(c));
            std::stable_sort(kept.begin(), kept.end(),
                             [](const ScreenshotCandidate& a, const ScreenshotCandidate& b) { return a.fileName() < b.fileName(); });
            const int64_t n = int64_t(kept.size());
            setScreenshotCandidates(std::move(kept));
            setIsScreenshotScanning(false);
            const QString ready = number(n) + QStringLiteral(" screenshot") + (n == 1 ? QString() : QStringLiteral("s")) +
                                  QStringLiteral(" ready to rename.");
            // After a rename run the user wants to know what it did, not that nothing is left.
            if (renameSummary)
                setScreenshotStatus(n == 0 ? renameSummary->text : renameSummary->text + QLatin1Char(' ') + ready,
                                    renameSummary->failed);
            else
                setScreenshotStatus(n == 0 ? QStringLiteral("No screenshots found to rename in this folder.") : ready);
        });
}

void ScreenshotsState::stopScreenshotScan() {
    if (!isScreenshotScanning_) return;
    cancelScan();
    setIsScreenshotScanning(false);
    setScreenshotStatus(std::nullopt);
}

void ScreenshotsState::renameScreenshots(std::vector<ScreenshotCandidate> candidates, const std::string& folder) {
    // Only files that lie in the folder shown are renamed, never those of a list kept from another.
    std::erase_if(candidates, [&](const ScreenshotCandidate& c) { return c.path != FileSystem::join(folder, c.fileName()); });
    if (candidates.empty() || isRenamingScreenshots_) return;
    // A running scan listed the files as they were before this run: its list must not land,
    // nor its end clear the flags of what follows. The run's own scan replaces it.
    cancelScan();
    setIsScreenshotScanning(false);
    setIsRenamingScreenshots(true);
    setScreenshotStatus(QStringLiteral("Renaming\u2026"));
    setScreenshotRenameProgress(0);
    setScreenshotCandidates({});

    const int64_t n = int64_t(candidates.size());
    auto rename = engine_.rename;
    struct Outcome {
        int64_t renamed = 0;
        std::vector<std::pair<std::string, std::string>> failed;  // file name, why
    };
    std::function<Outcome(const RunControl&)> work = [this, rename, candidates = std::move(candidates), n](const RunControl& run) {
        Outcome outcome;
        for (int64_t i = 0; i < n; ++i) {
            ScreenshotTool::RenameOutcome result = rename(candidates[size_t(i)]);
            if (!result.renamed) {
                outcome.failed.emplace_back(candidates[size_t(i)].fileName(), std::move(result.reason));
                continue;
            }
            ++outcome.renamed;
            run.post([this, i, n] {
                setScreenshotRenameProgress(double(i + 1) / double(n));
                setScreenshotStatus(QStringLiteral("Renamed ") + number(i + 1) + QStringLiteral(" of ") + number(n) +
                                    QStringLiteral("\u2026"));
            });
        }
        return outcome;
    };
    renameRun_.start<Outcome>(std::move(work), [this, folder](Outcome outcome) {
        const int64_t k = outcome.renamed;
        QString summary = QStringLiteral("Renamed ") + number(k) + QStringLiteral(" screenshot") +
                          (k == 1 ? QString() : QStringLiteral("s")) + QStringLiteral(".");
        summary += failureText(outcome.failed);
        const bool failed = !outcome.failed.empty();
        setIsRenamingScreenshots(false);
        setScreenshotRenameProgress(1);
        setScreenshotStatus(summary, failed);
        // The scan that follows lists what is left (in the folder last asked for, should the
        // user have asked during the run); its end keeps this summary in view.
        const std::string next = scanAfterRename_.value_or(folder);
        scanAfterRename_.reset();
        startScan(next, RenameSummary {summary, failed});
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

void ScreenshotsState::setScreenshotStatus(std::optional<QString> value, bool failure) {
    screenshotStatusIsFailure_ = failure;  // set before the text, whose signal tells of both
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
