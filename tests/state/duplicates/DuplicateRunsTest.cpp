/*
 * Exercises DuplicatesState inside AppState over a folder holding three copies of a 4096-byte
 * file, two of a 2048-byte file and one lone 3000-byte file. The first test follows the search
 * that a scan's success starts, the rule of one automatic search per root, refusal of a second
 * manual run and stopping, including that a stopped run's late result changes nothing. The second
 * follows keeper choices, which only stage or unstage copies in AppState and move no file.
 * waitUntil and scan block on running flags and their change signals.
 */
#include "state/AppState.h"
#include "support/TempDir.h"

#include <QCoreApplication>
#include <QSignalSpy>
#include <filesystem>
#include <gtest/gtest.h>

using namespace kestrova;
using kestrova::test::ScopedHome;
using kestrova::test::TempDir;

namespace {

template <typename Object>
void waitUntil(Object& object, bool (Object::*running)() const, void (Object::*changed)()) {
    while ((object.*running)()) {
        QSignalSpy spy(&object, changed);
        ASSERT_TRUE(spy.wait(20000));
    }
}

void waitForSearch(AppState& state) {
    waitUntil(state.duplicates(), &DuplicatesState::duplicateSearchIsRunning, &DuplicatesState::duplicateSearchIsRunningChanged);
}

void scan(AppState& state, const std::string& path) {
    state.startScan(path);
    waitUntil(state, &AppState::isScanning, &AppState::isScanningChanged);
}

// Three copies of one file, two of another, and a single file.
class DuplicateRuns : public ::testing::Test {
protected:
    void SetUp() override {
        const std::string a(4096, 'a'), b(2048, 'b');
        data.writeFile("one/a", a);
        data.writeFile("two/a", a);
        data.writeFile("three/a", a);
        data.writeFile("one/b", b);
        data.writeFile("two/b", b);
        data.writeFile("single", std::string(3000, 's'));
    }

    // Throws rather than asserting, since it must return a reference.
    const DuplicateFinder::Group& groupOfSize(AppState& state, int64_t bytes) {
        for (const auto& g : state.duplicates().duplicateGroups())
            if (g.bytes() == bytes) return g;
        throw std::runtime_error("no group");
    }

    ScopedHome home;
    TempDir data;
};

}  // namespace

TEST_F(DuplicateRuns, AutomaticSearchRunsOncePerRootAndFindsTheGroups) {
    AppState state;
    state.duplicates().runDuplicateSearch(false);  // no scan: nothing, no banner
    EXPECT_FALSE(state.duplicates().duplicateSearchIsRunning());
    EXPECT_FALSE(state.flashMessage());

    scan(state, data.path());
    EXPECT_TRUE(state.duplicates().duplicateSearchIsRunning());  // started by the scan's success
    waitForSearch(state);
    ASSERT_EQ(state.duplicates().duplicateGroups().size(), 2u);
    // The count is of extra copies, two of a and one of b; reclaimable is 2 × 4096 + 2048 = 10240
    // bytes.
    EXPECT_EQ(state.duplicates().duplicateCount(), 3);
    EXPECT_EQ(state.duplicates().duplicateReclaimable(), 2 * 4096 + 2048);
    // Progress reads 1 once the search has finished.
    EXPECT_EQ(state.duplicates().duplicateProgress(), 1);

    scan(state, data.path());  // the same folder again: no automatic search
    EXPECT_FALSE(state.duplicates().duplicateSearchIsRunning());
    // The earlier groups are cleared too, not kept from the last search.
    EXPECT_TRUE(state.duplicates().duplicateGroups().empty());
    EXPECT_EQ(state.duplicates().duplicateCount(), 0);

    state.duplicates().runDuplicateSearch(false);
    // The second request, made while the first runs, is refused with a banner.
    state.duplicates().runDuplicateSearch(false);
    EXPECT_EQ(state.flashMessage(), "A duplicate scan is already running.");
    state.duplicates().stopDuplicateSearch();
    // Stopping clears the running flag and the groups at once, before the work has ended.
    EXPECT_FALSE(state.duplicates().duplicateSearchIsRunning());
    EXPECT_TRUE(state.duplicates().duplicateGroups().empty());
    // A stopped search writes nothing when its work ends: let the work end and its result
    // arrive, then look.
    QSignalSpy groups(&state.duplicates(), &DuplicatesState::duplicateGroupsChanged);
    QSignalSpy progress(&state.duplicates(), &DuplicatesState::duplicateProgressChanged);
    QSignalSpy running(&state.duplicates(), &DuplicatesState::duplicateSearchIsRunningChanged);
    // Waits for the pool's work to end, then delivers its posted events, so any result the stopped
    // search sent would reach the spies now; zero counts show it was dropped.
    ASSERT_TRUE(static_cast<ToolHost&>(state).pool().waitForDone(20000));
    QCoreApplication::sendPostedEvents(&state.duplicates());
    EXPECT_EQ(groups.count(), 0);
    EXPECT_EQ(progress.count(), 0);
    EXPECT_EQ(running.count(), 0);
    EXPECT_FALSE(state.duplicates().duplicateSearchIsRunning());
    EXPECT_TRUE(state.duplicates().duplicateGroups().empty());
}

TEST_F(DuplicateRuns, KeeperChoicesOnlyStage) {
    AppState state;
    scan(state, data.path());
    waitForSearch(state);
    const auto& three = groupOfSize(state, 4096);
    ASSERT_EQ(three.files().size(), 3u);
    // The middle of the three copies is chosen as keeper.
    const FileNode* keeper = three.files()[1];

    state.duplicates().trashOthers(keeper);
    // Both other copies are staged and the keeper is not.
    EXPECT_EQ(state.stagedNodes().size(), 2u);
    EXPECT_EQ(state.flashMessage(), QStringLiteral("Kept \"a\" — staged 2 duplicate copies for Trash."));
    EXPECT_TRUE(state.duplicates().isKeeper(keeper));
    EXPECT_FALSE(state.duplicates().isKeeper(three.files()[0]));
    for (const FileNode* f : three.files()) EXPECT_TRUE(std::filesystem::exists(f->path()));  // nothing moved

    state.unstage(const_cast<FileNode*>(three.files()[0]));
    // The keeper holds only while every other copy is staged: unstaging one ends it.
    EXPECT_FALSE(state.duplicates().isKeeper(keeper));
    state.duplicates().trashOthers(keeper);
    // Only the copy just unstaged needs staging again, so the message is singular.
    EXPECT_EQ(state.flashMessage(), QStringLiteral("Kept \"a\" — staged 1 duplicate copy for Trash."));

    state.duplicates().unkeep(keeper);
    EXPECT_TRUE(state.stagedNodes().empty());
    // Un-keeping unstages both copies staged for this keeper.
    EXPECT_EQ(state.flashMessage(), QStringLiteral("Un-kept \"a\" — 2 copies removed from Trash."));
    state.dismissFlash();
    state.duplicates().unkeep(keeper);  // nothing staged: no banner
    EXPECT_FALSE(state.flashMessage());

    // All others staged and the keeper staged too: the keeper is unstaged.
    for (const FileNode* f : three.files()) state.toggleStaged(const_cast<FileNode*>(f));
    state.duplicates().trashOthers(keeper);
    // trashOthers unstages the keeper itself, and the banner says the others were already staged.
    EXPECT_FALSE(keeper->isStagedForTrash());
    EXPECT_EQ(state.flashMessage(), QStringLiteral("Kept \"a\" — the duplicate copies are already staged for Trash."));

    const FileNode* single = nullptr;
    for (auto* c : state.rootNode()->children())
        if (c->name() == "single") single = c;
    state.dismissFlash();
    state.duplicates().trashOthers(single);  // in no group
    // A file in no group stages nothing, shows no banner and is not a keeper.
    EXPECT_FALSE(state.flashMessage());
    EXPECT_FALSE(state.duplicates().isKeeper(single));
}
