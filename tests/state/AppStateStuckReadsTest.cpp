// Work that reads the user's files on a mount whose reads never answer.

#include "AppStateFixture.h"

#include "state/AppState.h"
#include "support/Nodes.h"
#include "support/SilentFuseMount.h"
#include "support/StateWaits.h"

#include <QSignalSpy>
#include <QTest>
#include <QThread>
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <iterator>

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
// of it waits for the one left behind and says which folder it waits on. Another folder scans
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
                ASSERT_TRUE(state.progress());
                EXPECT_EQ(state.progress()->currentPath, share);
            }
            state.cancelScan();
            EXPECT_FALSE(state.isScanning());
        }
        // The app's own threads may come and go; one per cancelled scan would be 60 more.
        EXPECT_LT(threadCount(), before + 10);

        scan(state, data / "local");
        ASSERT_TRUE(state.hasScan());
        EXPECT_EQ(state.rootNode()->fileCount(), 1);
    }
    EXPECT_FALSE(deadline.passed()) << "something waited on the mount";
}
