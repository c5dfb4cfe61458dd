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

using namespace kestrova;
using namespace kestrova::test;

namespace {

constexpr int kLimitMs = 30000;

// Two files of one size: the duplicate search reads both.
std::vector<ReadlessFuseMount::File> twoLikeFiles() {
    return {{"a", 64 * 1024}, {"b", 64 * 1024}};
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
