// Work that reads the user's files on a mount whose reads never answer.

#include "AppStateFixture.h"

#include "state/AppState.h"
#include "state/StagedMove.h"
#include "support/Nodes.h"
#include "support/SilentFuseMount.h"
#include "support/StateWaits.h"

#include <QElapsedTimer>
#include <QSignalSpy>
#include <QTest>
#include <QThread>
#include <gtest/gtest.h>

#include <algorithm>
#include <fcntl.h>
#include <unistd.h>
#include <chrono>
#include <filesystem>
#include <iostream>
#include <iterator>
#include <optional>

using namespace kestrova;
using namespace kestrova::test;

namespace {

constexpr int kLimitMs = 30000;

// Two files of one size: the duplicate search reads both.
std::vector<ReadlessFuseMount::File> twoLikeFiles() {
    return {{"a", 64 * 1024}, {"b", 64 * 1024}};
}

// The threads of the process.
int threadCount() {
    return int(std::distance(std::filesystem::directory_iterator("/proc/self/task"), std::filesystem::directory_iterator()));
}

}  // namespace

// Searches stopped while they wait on reads that never answer hold up none of the app's own
// work: after many Find/Stop on such a mount, a move to the Trash and the disk gauge still answer.
TEST_F(AppStateTest, StoppedSearchesWaitingOnReadsHoldUpNeitherTheTrashNorTheGauge) {
    const std::string share = data.makeDir("share");
    data.writeFile("local/old", "1");
    ReadlessFuseMount mount(share, twoLikeFiles());
    if (!mount.available()) GTEST_SKIP() << mount.reason();
    MountDeadline deadline(std::chrono::seconds(150), {&mount});
    {
        AppState state;
        scan(state, share);
        ASSERT_TRUE(state.hasScan());
        DuplicatesState& duplicates = state.duplicates();
        const QString busy = QStringLiteral("The stopped duplicate scan still waits on files that do not answer; "
                                            "this one starts when it ends.");
        const int rounds = std::max(10, QThread::idealThreadCount() + 2);
        for (int round = 0; round < rounds; ++round) {
            duplicates.stopDuplicateSearch();
            const int reads = mount.reads();
            duplicates.runDuplicateSearch(false);
            // Each search either waits on a read of its own or says it waits for the one before.
            EXPECT_TRUE(QTest::qWaitFor([&] { return mount.reads() > reads || state.flashMessage() == busy; }, kLimitMs))
                << "round " << round;
            EXPECT_TRUE(duplicates.duplicateSearchIsRunning());
        }
        duplicates.stopDuplicateSearch();

        scan(state, data / "local");
        ASSERT_TRUE(state.hasScan());
        state.toggleStaged(child(state.rootNode(), "old"));
        state.sendStagedToTrash();
        EXPECT_TRUE(QTest::qWaitFor([&] { return !state.isTrashingStaged(); }, kLimitMs)) << "the Trash move never ran";
        EXPECT_FALSE(exists(data / "local/old"));

        QSignalSpy gauge(&state, &AppState::driveStatChanged);
        state.refreshDriveUsage();
        EXPECT_TRUE(gauge.wait(kLimitMs)) << "the disk gauge never answered";
    }
    EXPECT_FALSE(deadline.passed()) << "something waited on the mount";
}

// A scan cancelled inside a mount that does not answer leaves its thread waiting there; scanning
// that folder again and cancelling, over and over, leaves no further thread beside it: a new scan
// of it waits for the one left behind and says which folder it waits on. A folder elsewhere scans
// at once.
TEST_F(AppStateTest, ScansCancelledInsideAMountThatDoesNotAnswerLeaveOneThreadThere) {
    const std::string share = data.makeDir("share");
    data.writeFile("local/file", "12345");
    SilentFuseMount dead(share);
    if (!dead.available()) GTEST_SKIP() << dead.reason();
    MountDeadline deadline(std::chrono::seconds(60), {&dead});
    {
        AppState state;
        const int before = threadCount();
        constexpr int kRounds = 60;
        for (int round = 0; round < kRounds; ++round) {
            state.startScan(share);
            ASSERT_TRUE(state.isScanning());
            if (round == 1) {
                EXPECT_TRUE(QTest::qWaitFor([&] { return state.progress() && state.progress()->currentPath == share; }, kLimitMs));
            }
            state.cancelScan();
            EXPECT_FALSE(state.isScanning());
        }
        // The app's own threads may come and go; one per cancelled scan would be 60 more.
        EXPECT_TRUE(QTest::qWaitFor([&] { return threadCount() < before + 10; }, kLimitMs));

        scan(state, data / "local");
        ASSERT_TRUE(state.hasScan());
        EXPECT_EQ(state.rootNode()->fileCount(), 1);
    }
    EXPECT_FALSE(deadline.passed()) << "something waited on the mount";
}

// Scans of twenty folders of one mount that does not answer, each cancelled, leave one thread
// waiting there, not twenty: each waits for the one left behind on that mount.
TEST_F(AppStateTest, ScansOfManyFoldersOfADeadMountLeaveOneThreadThere) {
    const std::string share = data.makeDir("share");
    SilentFuseMount dead(share);
    if (!dead.available()) GTEST_SKIP() << dead.reason();
    MountDeadline deadline(std::chrono::seconds(60), {&dead});
    {
        AppState state;
        // Counted once the runs earlier tests left behind (a cancelled scan) have ended.
        waitForBackgroundWork(state);
        const int going = ReadingRun::threadsGoing(), waiting = threadsWaitingOnFuse();
        for (int folder = 0; folder < 20; ++folder) {
            const int waitingNow = threadsWaitingOnFuse();
            state.startScan(share + "/folder" + std::to_string(folder));
            // Until the scan either waits on the mount or waits for the one left behind there.
            ASSERT_TRUE(QTest::qWaitFor([&] {
                return threadsWaitingOnFuse() > waitingNow || (folder > 0 && ReadingRun::threadsGoing() == going + 1);
            }, kLimitMs)) << "folder " << folder;
            state.cancelScan();
        }
        EXPECT_EQ(threadsWaitingOnFuse() - waiting, 1);
        EXPECT_EQ(ReadingRun::threadsGoing() - going, 1);
    }
    EXPECT_FALSE(deadline.passed()) << "something waited on the mount";
}

// A tag run that reads content from files that never answer can be cancelled: the screen is
// ready at once, and running again while the cancelled run still waits on that mount says so
// once it has given no sign of life for a few seconds, never showing an empty result.
TEST_F(AppStateTest, ATagRunWaitingOnReadsCanBeCancelledAndARunAfterItSaysItWaits) {
    const std::string share = data.makeDir("share");
    // Of two sizes, so that the duplicate search a scan starts reads neither: every read the
    // mount is asked for is then the tag run's, which is cancelled only once it waits on one.
    ReadlessFuseMount mount(share, {{"a", 64 * 1024}, {"b", 32 * 1024}});
    if (!mount.available()) GTEST_SKIP() << mount.reason();
    MountDeadline deadline(std::chrono::seconds(60), {&mount});
    {
        AppState state;
        scan(state, share);
        ASSERT_TRUE(state.hasScan());
        ASSERT_TRUE(QTest::qWaitFor([&] { return !state.duplicates().duplicateSearchIsRunning(); }, kLimitMs));
        ASSERT_EQ(mount.reads(), 0);
        TagsState& tags = state.tags();
        tags.addTagRule(TagRule{.name = "Secrets", .tagName = "secret", .conditions = {TagCondition::make(TagConditionType::contentContains, "password")}});
        tags.runTagScan();
        ASSERT_TRUE(QTest::qWaitFor([&] { return mount.reads() > 0; }, kLimitMs));
        tags.stopTagScan();
        EXPECT_FALSE(tags.isTagScanRunning());
        EXPECT_EQ(tags.tagScanProgress(), 0);
        EXPECT_FALSE(tags.tagScanSummary());

        tags.runTagScan();
        EXPECT_TRUE(tags.isTagScanRunning());
        EXPECT_TRUE(QTest::qWaitFor([&] {
            return state.flashMessage() == "The stopped tag scan still waits on files that do not answer; this one starts when it ends.";
        }, kLimitMs));
        EXPECT_TRUE(tags.tagResults().empty());
        EXPECT_FALSE(tags.tagScanSummary());
        tags.stopTagScan();
        EXPECT_FALSE(tags.isTagScanRunning());
    }
    EXPECT_FALSE(deadline.passed()) << "something waited on the mount";
}

// The screenshot scan of a folder whose files never answer can be stopped; scanning that folder
// again while the stopped scan still waits says so, once that one has given no sign of life for
// a few seconds, and never shows an empty list. The state's end then waits for neither.
TEST_F(AppStateTest, AScreenshotScanWaitingOnReadsCanBeStoppedAndAScanAfterItSaysItWaits) {
    const std::string share = data.makeDir("share");
    ReadlessFuseMount mount(share, {{"Screenshot 1.png", 4096}});
    if (!mount.available()) GTEST_SKIP() << mount.reason();
    MountDeadline deadline(std::chrono::seconds(60), {&mount});
    {
        AppState state;
        ScreenshotsState& shots = state.screenshots();
        // Reads the picture as recognition would, whatever the cancel says.
        shots.setEngine({[](const std::string& folder, const std::function<bool()>&, std::string*) {
                             const int fd = ::open((folder + "/Screenshot 1.png").c_str(), O_RDONLY | O_CLOEXEC);
                             char byte = 0;
                             if (fd >= 0) {
                                 [[maybe_unused]] const ssize_t got = ::read(fd, &byte, 1);
                                 ::close(fd);
                             }
                             return std::vector<ScreenshotCandidate>{};
                         },
                         nullptr});
        shots.scanScreenshots(share);
        ASSERT_TRUE(QTest::qWaitFor([&] { return mount.reads() > 0; }, kLimitMs));
        shots.stopScreenshotScan();
        EXPECT_FALSE(shots.isScreenshotScanning());
        EXPECT_FALSE(shots.screenshotStatus());

        shots.scanScreenshots(share);
        EXPECT_TRUE(shots.isScreenshotScanning());
        EXPECT_TRUE(QTest::qWaitFor([&] {
            return shots.screenshotStatus() == "The stopped scan of this folder still waits on files that do not answer; "
                                               "this one starts when it ends.";
        }, kLimitMs));
        shots.stopScreenshotScan();
        EXPECT_FALSE(shots.isScreenshotScanning());
        // The state's end waits for no scan left behind: the read still waits as it goes.
    }
    EXPECT_FALSE(deadline.passed()) << "something waited on the mount";
}

// Refresh stops a read of the snapshot list that does not answer: the screen is ready at once,
// and refreshing again while that read still waits says so rather than reading again.
TEST_F(AppStateTest, RefreshStopsASnapshotListThatDoesNotAnswer) {
    const std::string folder = SnapshotStore::snapshotsDirectory();
    std::filesystem::create_directories(folder);
    SilentFuseMount dead(folder);
    if (!dead.available()) GTEST_SKIP() << dead.reason();
    MountDeadline deadline(std::chrono::seconds(60), {&dead});
    {
        AppState state;
        SnapshotsState& snapshots = state.snapshots();
        snapshots.loadSnapshots();
        EXPECT_TRUE(snapshots.isSnapshotLoading());
        EXPECT_EQ(snapshots.snapshotStatus(), "Loading snapshots\u2026");

        snapshots.loadSnapshots();  // ignored while it reads
        EXPECT_TRUE(snapshots.isSnapshotLoading());
        snapshots.refreshSnapshots();
        EXPECT_FALSE(snapshots.isSnapshotBusy());
        EXPECT_FALSE(snapshots.snapshotStatus());
        const QString busy = "The snapshot list is still being read from a folder that does not answer; refresh again once it does.";
        EXPECT_EQ(state.flashMessage(), busy);
        snapshots.refreshSnapshots();  // and again: no second read beside the one that waits
        EXPECT_FALSE(snapshots.isSnapshotBusy());
        EXPECT_EQ(state.flashMessage(), busy);
    }
    EXPECT_FALSE(deadline.passed()) << "something waited on the mount";
}

// A move of an item on a mount that stopped answering is left behind as a stuck scan is: the item
// stays staged, named with its reason, and the move ends; a later move of other items runs at
// once, and the item on that mount stays at once beside it, with no second thread there.
TEST_F(AppStateTest, AMoveStuckOnAMountHoldsUpNeitherItsEndNorTheMovesAfterIt) {
    data.writeFile("live.txt", "live");
    data.writeFile("nas/inside.txt", "inside");
    const std::string inside = data / "nas/inside.txt";
    const QString unanswered = "Cannot move " + QString::fromStdString(inside) + " to the Trash: the mount at " +
                               QString::fromStdString(data / "nas") + " did not answer.";
    auto staged = [](const AppState& state) {
        std::vector<std::string> paths;
        for (const NodeRef& r : state.stagedNodes()) paths.push_back(r->path());
        return paths;
    };
    std::optional<SilentFuseMount> dead;
    {
        AppState state;
        scan(state, data.path());
        ASSERT_TRUE(state.hasScan());
        dead.emplace(data / "nas");
        if (!dead->available()) GTEST_SKIP() << dead->reason();
        MountDeadline deadline(std::chrono::seconds(90), {&*dead});

        state.toggleStaged(child(child(state.rootNode(), "nas"), "inside.txt"));
        state.sendStagedToTrash();
        ASSERT_TRUE(QTest::qWaitFor([&] { return !state.isTrashingStaged(); }, kLimitMs)) << "the move never ended";
        EXPECT_EQ(state.trashStatus(), "Moved 0 items to Trash. 1 item could not be moved. " + unanswered);
        EXPECT_TRUE(state.trashStatusIsFailure());
        EXPECT_EQ(staged(state), std::vector<std::string> {inside});  // at once, before the rescan ends
        waitForScan(state);
        EXPECT_EQ(staged(state), std::vector<std::string> {inside});
        EXPECT_TRUE(QTest::qWaitFor([] { return StagedMove::threadsGoing() == 1; }, kLimitMs)) << StagedMove::threadsGoing();

        state.toggleStaged(child(state.rootNode(), "live.txt"));
        QElapsedTimer clock;
        clock.start();
        state.sendStagedToTrash();
        waitForTrash(state);
        std::cout << "[ time     ] a local move beside one stuck on a mount: " << clock.elapsed() << " ms" << std::endl;
        EXPECT_EQ(state.trashStatus(), "Moved 1 item to Trash. 1 item could not be moved. " + unanswered);
        EXPECT_FALSE(exists(data / "live.txt"));
        // The local move's thread ends; the one left behind on the mount stays alone there.
        EXPECT_TRUE(QTest::qWaitFor([] { return StagedMove::threadsGoing() == 1; }, kLimitMs)) << StagedMove::threadsGoing();
        waitForScan(state);
        EXPECT_EQ(staged(state), std::vector<std::string> {inside});
        EXPECT_FALSE(deadline.passed()) << "something waited on the mount";
    }
    // Its server gone for good, the move left behind ends.
    dead.reset();
    EXPECT_TRUE(QTest::qWaitFor([] { return StagedMove::threadsGoing() == 0; }, kLimitMs));
}
