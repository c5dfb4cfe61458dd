/*
 * Tests how SnapshotsState loads, saves, deletes and compares snapshots, each test on a fresh
 * AppState under a ScopedHome so the store writes into a temporary home. The fixture's tree holds
 * one 70000-byte file, "big", so a saved scan has exactly one item. Snapshots that a test needs
 * already on disk go in through SnapshotStore::save directly, and BusyEdges watches the busy flag
 * so that overlapping save and delete runs can be checked for a single fall.
 */
#include "state/AppState.h"
#include "support/OwnCalls.h"
#include "support/StateWaits.h"
#include "support/TempDir.h"

#include <QSignalSpy>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>

using namespace kestrova;
using kestrova::test::ScopedHome;
using kestrova::test::TempDir;
using kestrova::test::scan;
using kestrova::test::waitUntilIdle;

namespace {

// Puts a file in the store without going through the state, so a load or delete has something to
// find; EXPECT_TRUE records a failed save but lets the test go on.
ScanSnapshot stored(double date) {
    ScanSnapshot s;
    s.id = QUuid::createUuid();
    s.date = date;
    s.rootPath = "/elsewhere";
    EXPECT_TRUE(SnapshotStore::save(s));
    return s;
}

// Counts how often the busy flag went from up to down.
struct BusyEdges {
    explicit BusyEdges(SnapshotsState& s) : state(s) {
        QObject::connect(&s, &SnapshotsState::isSnapshotBusyChanged, [this] {
            // Counts only a change from up to down: a rise or a repeat of the same value leaves
            // falls alone, so true, true, false counts 1.
            if (last && !state.isSnapshotBusy()) ++falls;
            last = state.isSnapshotBusy();
        });
    }
    SnapshotsState& state;
    // Starts down, matching a state that is idle when the watcher is made.
    bool last = false;
    int falls = 0;
};

class SnapshotsStateTest : public ::testing::Test {
protected:
    void SetUp() override { data.writeFile("big", std::string(70000, 'x')); }
    ScopedHome home;
    TempDir data;
};

}  // namespace

TEST_F(SnapshotsStateTest, LoadOnceAndSaveComesFirst) {
    AppState state;
    SnapshotsState& s = state.snapshots();
    stored(-1000);

    QSignalSpy status(&s, &SnapshotsState::snapshotStatusChanged);
    // With no scan there is nothing to capture, so no status and no busy flag appear.
    s.saveCurrentSnapshot();  // no scan: nothing at all
    EXPECT_EQ(status.count(), 0);
    EXPECT_FALSE(s.isSnapshotBusy());

    QSignalSpy loads(&s, &SnapshotsState::snapshotsChanged);
    s.loadSnapshots();
    EXPECT_EQ(s.snapshotStatus(), QStringLiteral("Loading snapshots\u2026"));
    // The second load comes while the first is still running, so only one snapshotsChanged
    // arrives.
    s.loadSnapshots();
    waitUntilIdle(s);
    EXPECT_EQ(loads.count(), 1);
    ASSERT_EQ(s.snapshots().size(), 1u);

    scan(state, data.path());
    s.saveCurrentSnapshot();
    EXPECT_EQ(s.snapshotStatus(), QStringLiteral("Saving snapshot\u2026"));
    waitUntilIdle(s);
    // The stored snapshot dated -1000 sorts after the fresh save, which takes index 0.
    ASSERT_EQ(s.snapshots().size(), 2u);
    EXPECT_EQ(s.snapshots()[0].rootPath, data.path());
    // Read on the caller's thread, as the comparison's worker reads it.
    const std::optional<ScanSnapshot> saved = test::asOwn([&] { return s.withItems(s.snapshots()[0]); });
    ASSERT_TRUE(saved);
    ASSERT_EQ(saved->items.size(), 1u);
    // The item's path is relative to the scanned root.
    EXPECT_EQ(saved->items[0].path, "/big");
    // Once the save ends the status clears, and a good save raises no banner.
    EXPECT_FALSE(s.snapshotStatus());
    EXPECT_FALSE(state.flashMessage());
}

TEST_F(SnapshotsStateTest, FailedSaveShowsABanner) {
    AppState state;
    scan(state, data.path());
    // A file where the snapshot folder's parent belongs.
    std::filesystem::create_directories(home.home() + "/.local/share");
    // A plain file named like the app's data folder, so the store cannot make its folder beneath
    // it and the save fails.
    std::ofstream(home.home() + "/.local/share/Kestrova") << "x";
    state.snapshots().saveCurrentSnapshot();
    waitUntilIdle(state.snapshots());
    ASSERT_TRUE(state.flashMessage());
    EXPECT_TRUE(state.flashMessage()->startsWith(QStringLiteral("Couldn't save the snapshot: "))) << state.flashMessage()->toStdString();
    EXPECT_TRUE(state.snapshots().snapshots().empty());
}

TEST_F(SnapshotsStateTest, DeleteDuringASaveKeepsTheBusyFlagUntilBothEnd) {
    AppState state;
    SnapshotsState& s = state.snapshots();
    scan(state, data.path());
    // Which run ends first is up to the pool: repeated, so both orders come up.
    for (int round = 0; round < 20; ++round) {
        // A new older snapshot each round, so each round deletes a file that really exists.
        const ScanSnapshot old = stored(-1);
        BusyEdges edges(s);
        s.saveCurrentSnapshot();
        s.deleteSnapshot(old);
        // The status shows the delete, the later of the two runs.
        EXPECT_EQ(s.snapshotStatus(), QStringLiteral("Deleting snapshot\u2026"));
        waitUntilIdle(s);
        // However the two runs end, the flag stays up until both are done and falls exactly once.
        EXPECT_EQ(edges.falls, 1) << "round " << round;
        EXPECT_FALSE(s.snapshotStatus());
        for (const auto& snapshot : s.snapshots()) EXPECT_NE(snapshot.id, old.id);
    }
}

TEST_F(SnapshotsStateTest, DeletedEntryNeverComesBack) {
    AppState state;
    SnapshotsState& s = state.snapshots();
    for (int round = 0; round < 20; ++round) {
        // Dates 5 and 1 put doomed ahead of kept in the list the load returns.
        const ScanSnapshot doomed = stored(5), kept = stored(1);
        s.loadSnapshots();
        s.deleteSnapshot(doomed);  // while the load may already have read its file
        waitUntilIdle(s);
        for (const auto& snapshot : s.snapshots()) EXPECT_NE(snapshot.id, doomed.id) << "round " << round;
        EXPECT_FALSE(std::filesystem::exists(SnapshotStore::snapshotsDirectory() + "/" + doomed.idText() + ".json"));
        // Clears kept too, so each round starts from an empty store.
        s.deleteSnapshot(kept);
        waitUntilIdle(s);
    }
    // A file already removed by hand: the row goes, nothing is reported; a later load is clean.
    const ScanSnapshot gone = stored(2);
    s.loadSnapshots();
    waitUntilIdle(s);
    ASSERT_EQ(s.snapshots().size(), 1u);
    std::filesystem::remove(SnapshotStore::snapshotsDirectory() + "/" + gone.idText() + ".json");
    s.deleteSnapshot(gone);
    // The row goes at once, before the background delete has run.
    EXPECT_TRUE(s.snapshots().empty());
    waitUntilIdle(s);
    // A file that is already gone counts as deleted, not as a failure.
    EXPECT_FALSE(state.flashMessage());
}

TEST_F(SnapshotsStateTest, AFileReplacedSinceTheListWasReadIsLeftAndReported) {
    AppState state;
    SnapshotsState& s = state.snapshots();
    const ScanSnapshot saved = stored(1);
    s.loadSnapshots();
    waitUntilIdle(s);
    ASSERT_EQ(s.snapshots().size(), 1u);
    const ScanSnapshot listed = s.snapshots()[0];
    const std::string path = SnapshotStore::snapshotsDirectory() + "/" + saved.idText() + ".json";
    // A copy renamed over it: made while the original exists, so it cannot reuse its inode.
    std::filesystem::copy_file(path, path + ".new");
    std::filesystem::rename(path + ".new", path);
    // The file now at the path is not the one that was listed, so the delete leaves it in place
    // and reports it, even though the row is dropped at once.
    s.deleteSnapshot(listed);
    EXPECT_TRUE(s.snapshots().empty());
    waitUntilIdle(s);
    EXPECT_TRUE(std::filesystem::exists(path));
    ASSERT_TRUE(state.flashMessage());
    EXPECT_TRUE(state.flashMessage()->startsWith(QStringLiteral("Couldn't move the snapshot to the Trash: ")))
        << state.flashMessage()->toStdString();
    // A reload lists the file again because it was never moved.
    s.loadSnapshots();
    waitUntilIdle(s);
    EXPECT_EQ(s.snapshots().size(), 1u);
}

TEST_F(SnapshotsStateTest, DiffOfAnUnchangedTreeListsNothing) {
    AppState state;
    scan(state, data.path());
    SnapshotsState& s = state.snapshots();
    // Two captures of the same unchanged root must give an empty diff.
    const ScanSnapshot before = s.captureToday(state.rootNode());
    ASSERT_FALSE(before.items.empty());
    EXPECT_TRUE(s.snapshotDiff(before, s.captureToday(state.rootNode())).empty());
}
