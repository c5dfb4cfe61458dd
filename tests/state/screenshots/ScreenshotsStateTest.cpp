#include "state/AppState.h"
#include "support/StateWaits.h"
#include "support/TempDir.h"

#include <QSignalSpy>
#include <atomic>
#include <future>
#include <gtest/gtest.h>
#include <map>
#include <mutex>
#include <set>

using namespace kestrova;
using kestrova::test::ScopedHome;
using kestrova::test::waitUntilIdle;

namespace {

ScreenshotCandidate candidate(const std::string& folder, const std::string& name, const std::string& proposal) {
    return {folder + "/" + name, proposal, 10, {}, {}};
}

// A scripted engine: each folder's scan gives a fixed list; renames fail for chosen files.
struct ScriptedEngine {
    std::map<std::string, std::vector<ScreenshotCandidate>> lists;
    // What a folder's scans give once a file was renamed, when it differs from the first list.
    std::map<std::string, std::vector<ScreenshotCandidate>> later;
    std::set<std::string> failing;
    std::atomic<int> scans {0};
    std::mutex lock;
    std::vector<std::string> renamed;

    ScreenshotsState::Engine engine() {
        return {[this](const std::string& folder, const std::function<bool()>&, std::string*) {
                    ++scans;
                    std::lock_guard guard(lock);
                    if (!renamed.empty() && later.count(folder)) return later[folder];
                    return lists[folder];
                },
                [this](const ScreenshotCandidate& c) {
                    std::lock_guard guard(lock);
                    if (failing.count(c.path)) return ScreenshotTool::RenameOutcome {false, "Permission denied"};
                    renamed.push_back(c.path);
                    return ScreenshotTool::RenameOutcome {true, {}};
                }};
    }
};

// Every status text in order.
struct StatusLog {
    explicit StatusLog(ScreenshotsState& s) {
        QObject::connect(&s, &ScreenshotsState::screenshotStatusChanged, [this, &s] { texts << s.screenshotStatus().value_or("-"); });
    }
    QStringList texts;
};

class ScreenshotsStateTest : public ::testing::Test {
protected:
    ScopedHome home;
    // Outlives the state and the engine's runs still going (a superseded scan).
    ScriptedEngine script;
    AppState state;
    ScreenshotsState& s = state.screenshots();
    void SetUp() override { s.setEngine(script.engine()); }
    // A superseded scan may still call the engine.
    void TearDown() override { kestrova::test::waitForBackgroundWork(state); }
};

}  // namespace

TEST_F(ScreenshotsStateTest, OneScanPerFolderAndTheNewestFolderWins) {
    script.lists["/a"] = {candidate("/a", "Screenshot a.png", "2024-01-01_A.png")};
    script.lists["/b"] = {candidate("/b", "Screenshot a.png", "2024-01-01_X.png"),
                          candidate("/b", "Screenshot none.png", "Screenshot none.png"),
                          candidate("/b", "Screenshot B.png", "2024-01-01_Y.png")};
    StatusLog log(s);
    QSignalSpy scanning(&s, &ScreenshotsState::isScreenshotScanningChanged);
    s.scanScreenshots("/a");
    s.scanScreenshots("/a");  // the same folder while it is scanned: ignored
    EXPECT_EQ(scanning.count(), 1);
    EXPECT_TRUE(s.isScreenshotScanning());
    waitUntilIdle(s);
    EXPECT_EQ(script.scans.load(), 1);
    ASSERT_EQ(s.screenshotCandidates().size(), 1u);
    EXPECT_EQ(log.texts, QStringList({"Running OCR\u2026", "1 screenshot ready to rename."}));

    // Another folder while the first runs: only the second folder's list ever shows.
    log.texts.clear();
    QSignalSpy lists(&s, &ScreenshotsState::screenshotCandidatesChanged);
    s.scanScreenshots("/a");
    s.scanScreenshots("/b");
    waitUntilIdle(s);
    kestrova::test::waitForBackgroundWork(state);
    QCoreApplication::sendPostedEvents();
    EXPECT_EQ(lists.count(), 3);  // emptied twice, filled once
    ASSERT_EQ(s.screenshotCandidates().size(), 2u);
    EXPECT_EQ(s.screenshotCandidates()[0].fileName(), "Screenshot B.png");  // byte order: "B" before "a"
    EXPECT_EQ(s.screenshotCandidates()[1].fileName(), "Screenshot a.png");
    EXPECT_EQ(s.screenshotCandidates()[1].path, "/b/Screenshot a.png");
    EXPECT_EQ(log.texts, QStringList({"Running OCR\u2026", "Running OCR\u2026", "2 screenshots ready to rename."}));
    EXPECT_EQ(s.screenshotScanFolder(), std::optional<std::string>("/b"));

    s.scanScreenshots("/empty");
    waitUntilIdle(s);
    EXPECT_EQ(s.screenshotStatus(), QStringLiteral("No screenshots found to rename in this folder."));
}

TEST_F(ScreenshotsStateTest, RenameRunCountsOnlyTheMovedFilesThenScansAgain) {
    const std::vector<ScreenshotCandidate> three {candidate("/f", "Screenshot 1.png", "A.png"),
                                                  candidate("/f", "Screenshot 2.png", "B.png"),
                                                  candidate("/f", "Screenshot 3.png", "C.png")};
    script.failing.insert("/f/Screenshot 2.png");
    StatusLog log(s);
    std::vector<double> progress;
    QObject::connect(&s, &ScreenshotsState::screenshotRenameProgressChanged,
                     [&] { progress.push_back(s.screenshotRenameProgress()); });

    s.renameScreenshots({}, "/f");  // nothing to do: nothing changes
    EXPECT_TRUE(log.texts.isEmpty());
    EXPECT_FALSE(s.isRenamingScreenshots());

    s.renameScreenshots(three, "/f");
    EXPECT_TRUE(s.isRenamingScreenshots());
    s.renameScreenshots(three, "/f");  // one run at a time
    waitUntilIdle(s);
    EXPECT_EQ(script.renamed, (std::vector<std::string> {"/f/Screenshot 1.png", "/f/Screenshot 3.png"}));
    EXPECT_EQ(progress, (std::vector<double> {0, 1.0 / 3, 1, 1}));
    // The run's summary, with the failure and its reason, outlasts the scan that follows it, in
    // place of "nothing found", and keeps the failure look while it shows.
    const QString summary = "Renamed 2 screenshots. Could not rename \u201CScreenshot 2.png\u201D: Permission denied.";
    EXPECT_EQ(log.texts, QStringList({"Renaming\u2026", "Renamed 1 of 3\u2026", "Renamed 3 of 3\u2026", summary,
                                      "Running OCR\u2026", summary}));
    EXPECT_TRUE(s.screenshotStatusIsFailure());
    EXPECT_EQ(script.scans.load(), 1);
    EXPECT_EQ(s.screenshotScanFolder(), std::optional<std::string>("/f"));

    // Several failures are counted; what is left to rename is said too.
    log.texts.clear();
    script.failing = {"/f/Screenshot 1.png", "/f/Screenshot 2.png"};
    script.lists["/f"] = {three[0], three[1]};
    s.renameScreenshots(three, "/f");
    waitUntilIdle(s);
    const QString several = "Renamed 1 screenshot. 2 could not be renamed: \u201CScreenshot 1.png\u201D (Permission denied); "
                            "\u201CScreenshot 2.png\u201D (Permission denied).";
    EXPECT_EQ(log.texts.value(2), several);
    EXPECT_EQ(log.texts.value(4), several + " 2 screenshots ready to rename.");
    EXPECT_TRUE(s.screenshotStatusIsFailure());

    // A scan the user asks for afterwards reports as ever.
    script.lists["/f"] = {};
    s.scanScreenshots("/f");
    waitUntilIdle(s);
    EXPECT_EQ(s.screenshotStatus(), QStringLiteral("No screenshots found to rename in this folder."));
    EXPECT_FALSE(s.screenshotStatusIsFailure());

    // A run where everything went has no failure look.
    script.failing.clear();
    script.lists["/f"] = {};
    s.renameScreenshots({three[0]}, "/f");
    waitUntilIdle(s);
    EXPECT_EQ(s.screenshotStatus(), QStringLiteral("Renamed 1 screenshot."));
    EXPECT_FALSE(s.screenshotStatusIsFailure());
}

// A scan still running when a rename run starts listed the files as they were: its list (of
// names the run is changing) and its cleared busy flag must never land.
TEST_F(ScreenshotsStateTest, ARenameRunMakesTheRunningScanStale) {
    static_cast<ToolHost&>(state).pool().setMaxThreadCount(1);  // the stale scan ends before any rename
    const ScreenshotCandidate shot = candidate("/f", "Screenshot 1.png", "A.png");
    script.lists["/f"] = {shot};
    script.later["/f"] = {};  // renamed: the scan after the run finds nothing left
    StatusLog log(s);
    std::vector<bool> scanningWhileRenaming;
    QObject::connect(&s, &ScreenshotsState::screenshotCandidatesChanged, [&] {
        if (s.isRenamingScreenshots()) { EXPECT_TRUE(s.screenshotCandidates().empty()); }
    });
    QObject::connect(&s, &ScreenshotsState::isScreenshotScanningChanged, [&] {
        if (s.isRenamingScreenshots()) scanningWhileRenaming.push_back(s.isScreenshotScanning());
    });

    s.scanScreenshots("/f");
    s.renameScreenshots({shot}, "/f");
    waitUntilIdle(s);
    EXPECT_EQ(log.texts, QStringList({"Running OCR\u2026", "Renaming\u2026", "Renamed 1 of 1\u2026", "Renamed 1 screenshot.",
                                      "Running OCR\u2026", "Renamed 1 screenshot."}));
    EXPECT_TRUE(scanningWhileRenaming.empty());
    EXPECT_TRUE(s.screenshotCandidates().empty());
}

// The disk scan and the screenshot runs share nothing: a scan of the file tree leaves the list,
// the status and the folder alone.
TEST_F(ScreenshotsStateTest, ADiskScanLeavesTheScreenshotListAlone) {
    script.lists["/a"] = {candidate("/a", "Screenshot a.png", "2024-01-01_A.png")};
    s.scanScreenshots("/a");
    waitUntilIdle(s);
    QSignalSpy lists(&s, &ScreenshotsState::screenshotCandidatesChanged);
    QSignalSpy status(&s, &ScreenshotsState::screenshotStatusChanged);
    kestrova::test::TempDir tree;
    tree.writeFile("file", "x");
    state.startScan(tree.path());
    while (state.isScanning()) {
        QSignalSpy scanning(&state, &AppState::isScanningChanged);
        ASSERT_TRUE(scanning.wait(20000));
    }
    ASSERT_NE(state.rootNode(), nullptr);
    EXPECT_EQ(lists.count(), 0);
    EXPECT_EQ(status.count(), 0);
    EXPECT_EQ(s.screenshotCandidates().size(), 1u);
    EXPECT_EQ(s.screenshotScanFolder(), std::optional<std::string>("/a"));
}

// A scan asked for while a rename run lasts would read the folder half renamed, and while it
// ran the run's own scan at its end was refused as a repeat: the stale list stayed and the
// run's summary was lost. The request now waits for the run, and the run's end serves it,
// reading the folder last asked for.
TEST_F(ScreenshotsStateTest, AScanAskedForDuringARenameRunFollowsTheRun) {
    const std::vector<ScreenshotCandidate> shots {candidate("/f", "Screenshot 1.png", "A.png"),
                                                  candidate("/f", "Screenshot 2.png", "B.png")};
    std::promise<void> renamesMayGo;
    std::promise<void> staleScanMayEnd;
    std::shared_future<void> renameGate;
    std::shared_future<void> scanGate;
    struct OpenGates {  // never leave a pool thread waiting, whatever fails
        std::promise<void>& a;
        std::promise<void>& b;
        ~OpenGates() {
            try { a.set_value(); } catch (const std::future_error&) {}
            try { b.set_value(); } catch (const std::future_error&) {}
        }
    } open {renamesMayGo, staleScanMayEnd};
    std::mutex lock;
    std::set<std::string> moved;
    std::vector<std::string> scanned;
    std::atomic<bool> runOver {false};
    s.setEngine({[&](const std::string& folder, const std::function<bool()>&, std::string*) {
                     std::vector<ScreenshotCandidate> left;
                     {
                         std::lock_guard guard(lock);
                         scanned.push_back(folder);
                         if (folder == "/f")
                             for (const auto& c : shots)
                                 if (!moved.count(c.path)) left.push_back(c);
                     }
                     // A scan that read the folder during the run reports only after the run.
                     if (!runOver) scanGate.wait();
                     return left;
                 },
                 [&](const ScreenshotCandidate& c) {
                     renameGate.wait();
                     std::lock_guard guard(lock);
                     moved.insert(c.path);
                     return ScreenshotTool::RenameOutcome {true, {}};
                 }});
    StatusLog log(s);

    for (const std::string folder : {"/f", "/g"}) {
        SCOPED_TRACE(folder);
        log.texts.clear();
        {
            std::lock_guard guard(lock);
            moved.clear();
            scanned.clear();
        }
        renamesMayGo = {};
        staleScanMayEnd = {};
        renameGate = renamesMayGo.get_future().share();
        scanGate = staleScanMayEnd.get_future().share();
        runOver = false;

        s.renameScreenshots(shots, "/f");
        s.scanScreenshots(folder);  // the press during the run
        EXPECT_FALSE(s.isScreenshotScanning());
        renamesMayGo.set_value();
        QSignalSpy renaming(&s, &ScreenshotsState::isRenamingScreenshotsChanged);
        while (s.isRenamingScreenshots()) ASSERT_TRUE(renaming.wait(20000));
        runOver = true;
        staleScanMayEnd.set_value();
        waitUntilIdle(s);

        std::lock_guard guard(lock);
        EXPECT_EQ(scanned, std::vector<std::string> {folder});  // one scan, after the run
        EXPECT_TRUE(s.screenshotCandidates().empty());
        EXPECT_EQ(s.screenshotScanFolder(), std::optional<std::string>(folder));
        EXPECT_EQ(s.screenshotStatus(), QStringLiteral("Renamed 2 screenshots."));
    }

    // Once the run is over a press scans at once again.
    s.scanScreenshots("/f");
    EXPECT_TRUE(s.isScreenshotScanning());
    waitUntilIdle(s);
}
