// Scans run by the application state, their failures and cancelling, and the navigation of the tree.

#include "state/AppState.h"
#include "state/AppStateFixture.h"
#include "state/NodeColors.h"
#include "platform/Trash.h"
#include "support/AccessGate.h"
#include "support/Files.h"
#include "support/Nodes.h"
#include "support/RunPosts.h"
#include "support/ScopedEnvironment.h"
#include "support/SilentFuseMount.h"
#include "support/StateWaits.h"
#include "support/TempDir.h"

#include <QCoreApplication>
#include <QFile>
#include <QSignalSpy>
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <unistd.h>

using namespace kestrova;
using namespace kestrova::test;

TEST_F(AppStateTest, ScanSucceedsWithTotalsSelectionFocusAndIndex) {
    data.writeFile("a/one", "12345");
    data.writeFile("a/b/two", "123");
    data.writeFile("three", "1");
    AppState state;
    QSignalSpy progress(&state, &AppState::progressChanged);
    state.startScan(data.path());
    EXPECT_TRUE(state.isScanning());
    EXPECT_FALSE(state.hasScan());
    state.startScan("/");  // ignored while a scan runs
    waitForScan(state);

    ASSERT_TRUE(state.hasScan());
    FileNode* root = state.rootNode();
    EXPECT_EQ(root->path(), data.path());
    EXPECT_EQ(state.selectedNode(), root);
    EXPECT_EQ(state.focusNode(), root);
    ASSERT_TRUE(state.progress());
    EXPECT_EQ(state.progress()->filesScanned, 3);
    EXPECT_EQ(state.progress()->directoriesScanned, 3);  // the root counts now
    EXPECT_EQ(state.progress()->bytesSeen, 9);
    EXPECT_EQ(state.progress()->currentPath, "");
    EXPECT_FALSE(state.errorMessage());
    EXPECT_GE(progress.count(), 2);

    EXPECT_EQ(state.nodesByID().size(), 6u);
    for (size_t id = 0; id < state.nodesByID().size(); ++id) EXPECT_EQ(state.node(int64_t(id))->id(), int64_t(id));
    EXPECT_EQ(state.node(99), nullptr);

    // Late events change nothing: the totals stay.
    QCoreApplication::processEvents();
    EXPECT_EQ(state.progress()->directoriesScanned, 3);

    state.rescan();
    EXPECT_TRUE(state.isScanning());
    EXPECT_FALSE(state.hasScan());
    EXPECT_TRUE(state.nodesByID().empty());
    waitForScan(state);
    EXPECT_TRUE(state.hasScan());
}

TEST_F(AppStateTest, ScanFailuresAndCancellation) {
    std::string file = data.writeFile("plain", "x");
    AppState state;
    state.startScan(file);
    waitForScan(state);
    EXPECT_FALSE(state.hasScan());
    ASSERT_TRUE(state.errorMessage());
    EXPECT_EQ(state.errorMessage()->toStdString(), "Not a directory: " + file);

    state.startScan(data.path());
    EXPECT_FALSE(state.errorMessage());  // cleared by the start
    state.cancelScan();
    waitForScan(state);
    EXPECT_FALSE(state.hasScan());
    EXPECT_FALSE(state.errorMessage());  // a cancelled scan is silent

    // A cancel given while the scan still shows wins over a result already on its way: the
    // walk has ended and its result waits for the event loop when the cancel comes.
    state.startScan(data.path());
    static_cast<ToolHost&>(state).pool().waitForDone();
    state.cancelScan();
    waitForScan(state);
    EXPECT_FALSE(state.hasScan());
    EXPECT_FALSE(state.errorMessage());

    state.rescan();  // no root: nothing
    EXPECT_FALSE(state.isScanning());
    state.startScan(data.path());  // the flag is cleared again
    waitForScan(state);
    EXPECT_TRUE(state.hasScan());
}

TEST_F(AppStateTest, CancelledScanKeepsTheLastCountersReceived) {
    data.writeFile("one", "12345");
    data.writeFile("two", "123");
    data.writeFile("b/three", "1234567");
    data.writeFile("b/c/four", "12");
    // The walk is held on its way into b/, after the root's own files were counted and reported.
    test::AccessGate gate(data / "b", test::AccessGate::Access::open);
    if (!gate.available()) GTEST_SKIP() << gate.reason();

    AppState state;
    state.startScan(data.path());
    while (!state.progress() || state.progress()->filesScanned == 0) {
        QSignalSpy spy(&state, &AppState::progressChanged);
        ASSERT_TRUE(spy.wait(20000)) << "no counters came before the walk reached b/";
    }
    const ScanProgress reported = *state.progress();
    EXPECT_EQ(reported.filesScanned, 2);
    EXPECT_EQ(reported.bytesSeen, 8);

    state.cancelScan();
    gate.release();
    waitForScan(state);
    EXPECT_FALSE(state.hasScan());
    EXPECT_FALSE(state.errorMessage());
    ASSERT_TRUE(state.progress());
    EXPECT_EQ(*state.progress(), reported);  // neither cleared nor the whole tree's totals
    waitForBackgroundWork(state);  // the cancelled walk ends within this test, not in the next
}

// A scan's threads run at background priority. One preempted while it posted a report into the
// window's event queue would hold the queue's lock, and the window's thread would wait on it as
// long as the machine keeps that thread from running: a scan's progress reaches the window with
// nothing posted to it until the walk ends.
TEST_F(AppStateTest, AWalksProgressReachesTheWindowWithNothingPostedToIt) {
    data.writeFile("one", "12345");
    data.writeFile("two", "123");
    data.writeFile("b/three", "1234567");
    // The walk is held on its way into b/, after the root's own files were counted and reported.
    test::AccessGate gate(data / "b", test::AccessGate::Access::open);
    if (!gate.available()) GTEST_SKIP() << gate.reason();

    AppState state;
    test::RunPosts posted;
    state.startScan(data.path());
    // Reports while the walk lists the root, then while it waits on b/ (the folder it waits on).
    int reports = 0;
    while (!state.progress() || state.progress()->filesScanned != 2 || state.progress()->currentPath != data / "b") {
        QSignalSpy spy(&state, &AppState::progressChanged);
        ASSERT_TRUE(spy.wait(20000)) << "the progress never named the folder the walk waits on";
        ++reports;
    }
    EXPECT_EQ(posted.count(), 0) << "over " << reports << " reports";
    EXPECT_EQ(state.progress()->bytesSeen, 8);

    gate.release();
    waitForScan(state);
    ASSERT_TRUE(state.hasScan());
    EXPECT_EQ(state.progress()->filesScanned, 3);
}

// A scan inside a mount whose server went away waits on it, maybe for ever: the progress names
// the folder it waits on, Cancel gives the window back at once, and neither the next scan nor
// the end of the state waits for the one left behind.
TEST_F(AppStateTest, ACancelledScanWaitingOnAMountThatDoesNotAnswerHoldsUpNothing) {
    const std::string share = data.makeDir("share");
    data.writeFile("local/file", "12345");
    test::SilentFuseMount dead(share);
    if (!dead.available()) GTEST_SKIP() << dead.reason();
    test::MountDeadline deadline(std::chrono::seconds(60), {&dead});
    {
        AppState state;
        state.startScan(share);
        while (!state.progress() || state.progress()->currentPath != share) {
            QSignalSpy spy(&state, &AppState::progressChanged);
            ASSERT_TRUE(spy.wait(20000)) << "the progress never named the folder the scan waits on";
        }
        state.cancelScan();
        EXPECT_FALSE(state.isScanning());
        EXPECT_FALSE(state.errorMessage());

        state.startScan(data / "local");
        waitForScan(state);
        ASSERT_TRUE(state.hasScan());
        EXPECT_EQ(state.rootNode()->path(), data / "local");
        EXPECT_EQ(state.rootNode()->fileCount(), 1);
    }
    EXPECT_FALSE(deadline.passed()) << "something waited on the mount";
}

TEST_F(AppStateTest, PickFolderScansTheChoiceAndCancelChangesNothing) {
    data.writeFile("f", "1");
    AppState state;
    state.setSection(AppSection::monitor);
    std::optional<std::string> choice;
    state.setFolderChooser([&] { return choice; });
    state.pickFolder();
    EXPECT_EQ(state.section(), AppSection::monitor);
    EXPECT_FALSE(state.isScanning());
    choice = data.path();
    state.pickFolder();
    EXPECT_EQ(state.section(), AppSection::analysis);
    EXPECT_TRUE(state.isScanning());
    waitForScan(state);
}

TEST_F(AppStateTest, NavigationRules) {
    data.writeFile("dir/file", "1");
    AppState state;
    state.focusUp();
    EXPECT_EQ(state.focusNode(), nullptr);

    scan(state, data.path());
    FileNode* root = state.rootNode();
    FileNode* dir = child(root, "dir");
    FileNode* file = child(dir, "file");
    state.focus(file);
    EXPECT_EQ(state.focusNode(), file);
    EXPECT_EQ(state.selectedNode(), file);
    state.focusUp();
    EXPECT_EQ(state.focusNode(), dir);
    EXPECT_EQ(state.selectedNode(), nullptr);
    state.focusUp();
    state.focusUp();
    EXPECT_EQ(state.focusNode(), root);
    state.select(dir);
    state.select(nullptr);
    EXPECT_EQ(state.selectedNode(), nullptr);
    EXPECT_EQ(state.disabledBloatKey(), "-0-0");

    state.setSection(AppSection::duplicates);
    state.openSettings();
    state.openSettings();
    EXPECT_EQ(state.sectionBeforeSettings(), AppSection::duplicates);
    state.closeSettings();
    EXPECT_EQ(state.section(), AppSection::duplicates);
    state.closeSettings();
    EXPECT_EQ(state.section(), AppSection::analysis);
}
