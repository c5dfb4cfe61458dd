// What the application state tells the user: banners, failures of reveal and open.

#include "state/AppState.h"
#include "state/AppStateFixture.h"
#include "state/NodeColors.h"
#include "platform/Trash.h"
#include "support/AccessGate.h"
#include "support/Files.h"
#include "support/Nodes.h"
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

// With a 300 ms lifetime, the spy sees three changes: "first", "second" replacing it, then one
// automatic clear.
TEST_F(AppStateTest, FlashBannerIsReplacedAndClearsItself) {
    AppState::Options options;
    options.flashMilliseconds = 300;
    AppState state(options);
    QSignalSpy spy(&state, &AppState::flashMessageChanged);
    state.flash("first");
    state.flash("second");
    EXPECT_EQ(state.flashMessage(), "second");
    ASSERT_TRUE(spy.wait(30000));
    EXPECT_FALSE(state.flashMessage());
    EXPECT_EQ(spy.count(), 3);  // first, second, cleared once

    state.flash("third");
    state.dismissFlash();
    EXPECT_FALSE(state.flashMessage());
    // Dismissing when no banner shows changes nothing.
    state.dismissFlash();
    EXPECT_FALSE(state.flashMessage());
}

// An empty PATH and a bus address pointing at a socket that does not exist leave nothing that
// could show or open a file.
TEST_F(AppStateTest, RevealAndOpenSayWhenNothingAnswers) {
    // No session bus and no launcher on the PATH: no file manager or application can answer.
    ScopedEnvironment path("PATH", data.makeDir("empty"));
    ScopedEnvironment bus("DBUS_SESSION_BUS_ADDRESS", "unix:path=" + (data / "no-bus"));
    // The byte 0xFF is not valid UTF-8, so the banner must use the name as displayPath renders it.
    const std::string name = "odd\xFF name";
    data.writeFile(name, "x");
    AppState state;
    scan(state, data.path());
    FileNode* item = child(state.rootNode(), name);
    ASSERT_TRUE(item);
    const QString shown = AppState::displayPath(name);

    state.revealInFinder(*item);
    EXPECT_EQ(state.flashMessage(), "No file manager could show " + shown + ".");
    EXPECT_TRUE(state.flashIsFailure());  // never with the success check
    state.openInApp(*item);
    EXPECT_EQ(state.flashMessage(), "No application could open " + shown + ".");
    EXPECT_TRUE(state.flashIsFailure());
    state.flash(QStringLiteral("Done."));
    // A success message clears the failure flag set by the previous two.
    EXPECT_FALSE(state.flashIsFailure());
}

// Each case first shows "Ready." with the normal duration, then fails one way; the banner must be
// marked a failure, contain every reason part, and last at least three times the normal duration.
TEST_F(AppStateTest, EveryFailureShowsTheFailureLookItsReasonAndStaysToBeRead) {
    home.root().writeFile("home/file", "x");
    data.writeFile("kept", "1");
    data.writeFile("gone", "22");
    AppState::Options options;
    options.settingsPath = QString::fromStdString(data / "settings.json");
    AppState state(options);
    SnapshotsState& snapshots = state.snapshots();
    // Rechecks busy after each change signal, waiting up to 20 s for each, until the snapshot work
    // is idle.
    auto waitForSnapshots = [&] {
        while (snapshots.isSnapshotBusy()) {
            QSignalSpy spy(&snapshots, &SnapshotsState::isSnapshotBusyChanged);
            ASSERT_TRUE(spy.wait(20000));
        }
    };
    const std::string snapshotFolder = home.home() + "/.local/share/Kestrova";

    struct Case {
        const char* what;
        std::function<void()> fail;
        QStringList reason;  // every part the banner's text must hold
    };
    const std::vector<Case> cases = {
        {"the home folder staged",
         [&] {
             state.scanHome();
             waitForScan(state);
             // Staging the scan's root, which is the private HOME itself.
             state.toggleStaged(state.rootNode());
         },
         {"home folder", "can't be moved to the Trash"}},
        {"nothing of the staged items moved",
         [&] {
             scan(state, data.path());
             state.toggleStaged(child(state.rootNode(), "gone"));
             // The file is removed after staging, so moving it to the Trash fails with "No such
             // file or directory".
             std::filesystem::remove(data / "gone");
             state.sendStagedToTrash();
             waitForTrash(state);
             waitForScan(state);
         },
         {"1 item could not be moved", "No such file or directory"}},
        {"part of the staged items moved",
         [&] {
             // The previous case deleted "gone", so it is written again before scanning.
             data.writeFile("gone", "22");
             scan(state, data.path());
             state.toggleStaged(child(state.rootNode(), "kept"));
             state.toggleStaged(child(state.rootNode(), "gone"));
             std::filesystem::remove(data / "gone");
             state.sendStagedToTrash();
             waitForTrash(state);
             waitForScan(state);
         },
         {"Moved 1 item to Trash.", "1 item could not be moved", "No such file or directory"}},
        {"a quick win that went away",
         [&] {
             QuickWin win;
             win.name = "Old caches";
             win.path = data / "no-such-folder";
             // The quick win points at a folder that never existed.
             state.quickWins().stageQuickWin(win);
         },
         {"Old caches", "is no longer there"}},
        {"a snapshot that could not be saved",
         [&] {
             // A file where the snapshot folder's parent belongs.
             std::filesystem::create_directories(home.home() + "/.local/share");
             // A regular file at the snapshot folder's path makes the save fail with "Not a
             // directory"; it is removed afterwards so the next case can save.
             std::ofstream(snapshotFolder) << "x";
             snapshots.saveCurrentSnapshot();
             waitForSnapshots();
             std::filesystem::remove(snapshotFolder);
         },
         {"Couldn't save the snapshot: ", "Not a directory"}},
        {"a snapshot that could not be deleted",
         [&] {
             snapshots.saveCurrentSnapshot();
             waitForSnapshots();
             ASSERT_EQ(snapshots.snapshots().size(), 1u);
             const ScanSnapshot listed = snapshots.snapshots()[0];
             const std::string path = SnapshotStore::snapshotsDirectory() + "/" + listed.idText() + ".json";
             std::filesystem::copy_file(path, path + ".new");
             // Copying then renaming puts a different file at the same path, which the delete
             // detects as another file having taken the snapshot's place.
             std::filesystem::rename(path + ".new", path);
             snapshots.deleteSnapshot(listed);
             waitForSnapshots();
             // The snapshot is still there, so it stays listed.
             ASSERT_EQ(snapshots.snapshots().size(), 1u);
             EXPECT_EQ(snapshots.snapshots()[0].id, listed.id);
         },
         {"Couldn't move the snapshot to the Trash: ", "another file has taken its place"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        state.flash(QStringLiteral("Ready."));
        // A success banner lasts the configured normal duration.
        EXPECT_EQ(state.flashDuration(), options.flashMilliseconds);
        c.fail();
        ASSERT_TRUE(state.flashMessage());
        const QString text = *state.flashMessage();
        EXPECT_TRUE(state.flashIsFailure()) << text.toStdString();
        for (const QString& part : c.reason) EXPECT_TRUE(text.contains(part)) << text.toStdString();
        // Failure banners last at least three times the normal duration.
        EXPECT_GE(state.flashDuration(), 3 * options.flashMilliseconds) << text.toStdString();
    }
}
