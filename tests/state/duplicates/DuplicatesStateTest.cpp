#include "state/AppState.h"
#include "support/Files.h"
#include "support/RunPosts.h"
#include "support/StateWaits.h"
#include "support/TempDir.h"

#include <QCoreApplication>
#include <QSignalSpy>
#include <algorithm>
#include <fcntl.h>
#include <filesystem>
#include <functional>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace kestrova;
using kestrova::test::ScopedHome;
using kestrova::test::TempDir;
using kestrova::test::allocated;
using kestrova::test::exists;
using kestrova::test::readAll;
using kestrova::test::waitForScan;
using kestrova::test::waitForTrash;
using kestrova::test::scan;
using kestrova::test::waitUntil;

namespace {

void waitForSearch(AppState& state) {
    waitUntil(state.duplicates(), &DuplicatesState::duplicateSearchIsRunning, &DuplicatesState::duplicateSearchIsRunningChanged);
}

// Three copies of one file, two of another, and a single file.
class DuplicatesStateTest : public ::testing::Test {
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

    const DuplicateFinder::Group& groupOfSize(AppState& state, int64_t bytes) {
        for (const auto& g : state.duplicates().duplicateGroups())
            if (g.bytes() == bytes) return g;
        throw std::runtime_error("no group");
    }

    ScopedHome home;
    TempDir data;
};

}  // namespace

TEST_F(DuplicatesStateTest, AutomaticSearchRunsOncePerRootAndFindsTheGroups) {
    AppState state;
    state.duplicates().runDuplicateSearch(false);  // no scan: nothing, no banner
    EXPECT_FALSE(state.duplicates().duplicateSearchIsRunning());
    EXPECT_FALSE(state.flashMessage());

    scan(state, data.path());
    EXPECT_TRUE(state.duplicates().duplicateSearchIsRunning());  // started by the scan's success
    waitForSearch(state);
    ASSERT_EQ(state.duplicates().duplicateGroups().size(), 2u);
    EXPECT_EQ(state.duplicates().duplicateCount(), 3);
    EXPECT_EQ(state.duplicates().duplicateReclaimable(), 2 * allocated(data / "two/a") + allocated(data / "two/b"));
    EXPECT_EQ(state.duplicates().duplicateProgress(), 1);

    scan(state, data.path());  // the same folder again: no automatic search
    EXPECT_FALSE(state.duplicates().duplicateSearchIsRunning());
    EXPECT_TRUE(state.duplicates().duplicateGroups().empty());
    EXPECT_EQ(state.duplicates().duplicateCount(), 0);

    state.duplicates().runDuplicateSearch(false);
    state.duplicates().runDuplicateSearch(false);
    EXPECT_EQ(state.flashMessage(), "A duplicate scan is already running.");
    state.duplicates().stopDuplicateSearch();
    EXPECT_FALSE(state.duplicates().duplicateSearchIsRunning());
    EXPECT_TRUE(state.duplicates().duplicateGroups().empty());
    // A stopped search writes nothing when its work ends: let the work end and its result
    // arrive, then look.
    QSignalSpy groups(&state.duplicates(), &DuplicatesState::duplicateGroupsChanged);
    QSignalSpy progress(&state.duplicates(), &DuplicatesState::duplicateProgressChanged);
    QSignalSpy running(&state.duplicates(), &DuplicatesState::duplicateSearchIsRunningChanged);
    kestrova::test::waitForBackgroundWork(state);
    QCoreApplication::sendPostedEvents(&state.duplicates());
    EXPECT_EQ(groups.count(), 0);
    EXPECT_EQ(progress.count(), 0);
    EXPECT_EQ(running.count(), 0);
    EXPECT_FALSE(state.duplicates().duplicateSearchIsRunning());
    EXPECT_TRUE(state.duplicates().duplicateGroups().empty());
}

// The search's threads run at background priority: one preempted while it posted a report
// into the window's event queue would hold the queue's lock, and the window's thread would wait
// on it. Only the result is posted; the progress is taken by the window.
TEST_F(DuplicatesStateTest, ASearchPostsOnlyItsResultToTheWindow) {
    AppState state;
    scan(state, data.path());
    waitForSearch(state);  // the automatic one
    // What the runs the scan started post goes first.
    kestrova::test::waitForBackgroundWork(state);
    QCoreApplication::sendPostedEvents();
    kestrova::test::RunPosts posted;
    state.duplicates().runDuplicateSearch(false);
    waitForSearch(state);
    EXPECT_EQ(posted.count(), 1);
    EXPECT_EQ(state.duplicates().duplicateProgress(), 1);
    EXPECT_EQ(state.duplicates().duplicateGroups().size(), 2u);
}

TEST_F(DuplicatesStateTest, KeeperChoicesOnlyStage) {
    AppState state;
    scan(state, data.path());
    waitForSearch(state);
    const auto& three = groupOfSize(state, 4096);
    ASSERT_EQ(three.files().size(), 3u);
    const FileNode* keeper = three.files()[1];

    state.duplicates().trashOthers(keeper);
    EXPECT_EQ(state.stagedNodes().size(), 2u);
    EXPECT_EQ(state.flashMessage(), QStringLiteral("Kept \"a\" — staged 2 duplicate copies for Trash."));
    EXPECT_TRUE(state.duplicates().isKeeper(keeper));
    EXPECT_FALSE(state.duplicates().isKeeper(three.files()[0]));
    for (const FileNode* f : three.files()) EXPECT_TRUE(std::filesystem::exists(f->path()));  // nothing moved

    state.unstage(const_cast<FileNode*>(three.files()[0]));
    EXPECT_FALSE(state.duplicates().isKeeper(keeper));
    state.duplicates().trashOthers(keeper);
    EXPECT_EQ(state.flashMessage(), QStringLiteral("Kept \"a\" — staged 1 duplicate copy for Trash."));

    state.duplicates().unkeep(keeper);
    EXPECT_TRUE(state.stagedNodes().empty());
    EXPECT_EQ(state.flashMessage(), QStringLiteral("Un-kept \"a\" — 2 copies removed from Trash."));
    state.dismissFlash();
    state.duplicates().unkeep(keeper);  // nothing staged: no banner
    EXPECT_FALSE(state.flashMessage());

    // All others staged and the keeper staged too: the keeper is unstaged.
    for (const FileNode* f : three.files()) state.toggleStaged(const_cast<FileNode*>(f));
    state.duplicates().trashOthers(keeper);
    EXPECT_FALSE(keeper->isStagedForTrash());
    EXPECT_EQ(state.flashMessage(), QStringLiteral("Kept \"a\" — the duplicate copies are already staged for Trash."));

    const FileNode* single = nullptr;
    for (auto* c : state.rootNode()->children())
        if (c->name() == "single") single = c;
    state.dismissFlash();
    state.duplicates().trashOthers(single);  // in no group
    EXPECT_FALSE(state.flashMessage());
    EXPECT_FALSE(state.duplicates().isKeeper(single));
}

namespace {

void setModified(const std::string& path, time_t when) {
    const struct timespec times[2] = {{when, 0}, {when, 0}};
    ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, AT_SYMLINK_NOFOLLOW), 0);
}

}  // namespace

// Three copies of one file, the middle one with a second hard link: the group shows the linked
// copy once with both its paths, counts what keeping one copy frees by files on disk, and keeping
// any copy stages (and unstages) every path of the others, so that the move frees them all.
TEST(DuplicatesStateWithLinks, EveryPathOfACopyIsStagedKeptAndMovedTogether) {
    ScopedHome home;
    TempDir data;
    const std::string content(8192, 'k');
    const std::string oldest = data.writeFile("a/old.bin", content);
    const std::string linked = data.writeFile("b/linked.bin", content);
    const std::string second = data / "c/second.bin";
    data.makeDir("c");
    ASSERT_EQ(::link(linked.c_str(), second.c_str()), 0);
    const std::string newest = data.writeFile("d/new.bin", content);
    setModified(oldest, 1'600'000'000);
    setModified(linked, 1'650'000'000);
    setModified(newest, 1'700'000'000);

    AppState state;
    scan(state, data.path());
    waitForSearch(state);
    ASSERT_EQ(state.duplicates().duplicateGroups().size(), 1u);
    const DuplicateFinder::Group& group = state.duplicates().duplicateGroups()[0];
    ASSERT_EQ(group.files().size(), 3u);  // each file on disk once
    EXPECT_EQ(group.reclaimableBytes(), allocated(oldest) + allocated(newest));
    EXPECT_EQ(state.duplicates().duplicateReclaimable(), group.reclaimableBytes());
    EXPECT_EQ(state.duplicates().duplicateCount(), 2);
    auto nodeAt = [&](const std::string& path) -> const FileNode* {
        for (size_t copy = 0; copy < group.files().size(); ++copy)
            for (const FileNode* f : group.links(copy))
                if (f->path() == path) return f;
        return nullptr;
    };
    const FileNode* linkedNode = nodeAt(linked);
    const FileNode* secondNode = nodeAt(second);
    ASSERT_TRUE(linkedNode && secondNode && nodeAt(oldest) && nodeAt(newest));
    ASSERT_EQ(group.copyOf(linkedNode), group.copyOf(secondNode));
    EXPECT_EQ(state.duplicates().linksOf(secondNode).size(), 2u);
    ASSERT_EQ(group.newestFile(), nodeAt(newest));

    struct Step {
        const char* what;
        std::function<void()> act;
        std::vector<std::string> staged;  // paths, in any order
        const FileNode* keeper;
    };
    const Step steps[] = {
        {"keep latest", [&] { state.duplicates().trashOthers(group.newestFile()); }, {oldest, linked, second}, nodeAt(newest)},
        {"unstage the linked copy through one path",
         [&] { state.duplicates().unstageCopy(secondNode); }, {oldest}, nullptr},
        {"keep the linked copy through its second path",
         [&] { state.duplicates().trashOthers(secondNode); }, {oldest, newest}, linkedNode},
        {"undo", [&] { state.duplicates().unkeep(linkedNode); }, {}, nullptr},
        {"keep latest again", [&] { state.duplicates().trashOthers(group.newestFile()); }, {oldest, linked, second}, nodeAt(newest)},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.what);
        step.act();
        std::vector<std::string> staged;
        for (const NodeRef& r : state.stagedNodes()) staged.push_back(r->path());
        std::sort(staged.begin(), staged.end());
        std::vector<std::string> expected = step.staged;
        std::sort(expected.begin(), expected.end());
        EXPECT_EQ(staged, expected);
        for (const FileNode* f : {nodeAt(oldest), linkedNode, secondNode, nodeAt(newest)})
            EXPECT_EQ(state.duplicates().isKeeper(f), step.keeper && group.copyOf(f) == group.copyOf(step.keeper)) << f->path();
    }
    EXPECT_EQ(state.flashMessage(), QStringLiteral("Kept \"new.bin\" — staged 2 duplicate copies for Trash."));
    EXPECT_EQ(state.stagedSpace(), group.reclaimableBytes());  // what was promised is what is staged

    state.sendStagedToTrash();
    waitUntil(state, &AppState::isTrashingStaged, &AppState::isTrashingStagedChanged);
    for (const std::string& gone : {oldest, linked, second}) EXPECT_FALSE(exists(gone)) << gone;
    struct stat kept {};
    ASSERT_EQ(::lstat(newest.c_str(), &kept), 0);
    EXPECT_EQ(kept.st_nlink, 1u);  // no other path of its content is left
}

namespace {

// Writes over the start of a file where it is: same inode, same size, new content, and a
// modification time of its own.
void editInPlace(const std::string& path, const std::string& text, time_t when) {
    const int fd = ::open(path.c_str(), O_WRONLY | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::pwrite(fd, text.data(), text.size(), 0), ssize_t(text.size()));
    ASSERT_EQ(::close(fd), 0);
    setModified(path, when);
}

}  // namespace

// Copies edited after the search are no longer the duplicates it compared: the move leaves them
// where they are and says why, each one named; they stay staged through the rescan that follows,
// still as the copies that were compared, so a second move refuses them too.
TEST_F(DuplicatesStateTest, ACopyEditedInPlaceAfterTheSearchIsNotMovedAndStaysStaged) {
    AppState state;
    scan(state, data.path());
    waitForSearch(state);
    state.duplicates().trashOthers(groupOfSize(state, 4096).files()[0]);  // stages the two other "a"
    state.duplicates().trashOthers(groupOfSize(state, 2048).files()[0]);  // stages one "b"
    ASSERT_EQ(state.stagedNodes().size(), 3u);
    std::vector<std::string> editedA, movedB;
    for (const NodeRef& r : state.stagedNodes()) (r->name() == "a" ? editedA : movedB).push_back(r->path());
    ASSERT_EQ(editedA.size(), 2u);
    editInPlace(editedA[0], "my newer version", 1'800'000'000);
    editInPlace(editedA[1], "and another one", 1'800'000'100);

    state.sendStagedToTrash();
    waitForTrash(state);
    for (const std::string& path : editedA) EXPECT_TRUE(exists(path)) << path;
    EXPECT_EQ(readAll(editedA[0]).substr(0, 16), "my newer version");
    EXPECT_FALSE(exists(movedB[0]));
    const QString why = " to the Trash: it changed since the duplicate search.";
    const QString expected = "Moved 1 item to Trash. 2 items could not be moved:\nCannot move " +
                             QString::fromStdString(editedA[0]) + why + "\nCannot move " +
                             QString::fromStdString(editedA[1]) + why;
    EXPECT_EQ(state.trashStatus(), expected);
    EXPECT_TRUE(state.trashStatusIsFailure());
    // The banner has room for the first; it sends the reader to the list for the other.
    EXPECT_EQ(state.flashMessage(), "Moved 1 item to Trash. 2 items could not be moved. Cannot move " +
                                        QString::fromStdString(editedA[0]) + why +
                                        " The other one is named under Cleanup.");

    waitForScan(state);  // the rescan after the move
    ASSERT_TRUE(state.hasScan());
    std::vector<std::string> staged;
    for (const NodeRef& r : state.stagedNodes()) {
        EXPECT_EQ(r.tree, state.scanTree());
        EXPECT_TRUE(r->isStagedForTrash());
        staged.push_back(r->path());
    }
    EXPECT_EQ(staged, editedA);

    state.sendStagedToTrash();
    waitForTrash(state);
    for (const std::string& path : editedA) EXPECT_TRUE(exists(path)) << path;
    EXPECT_TRUE(state.trashStatus()->startsWith("Moved 0 items to Trash. 2 items could not be moved:\n"));
    waitForScan(state);
    EXPECT_EQ(state.stagedNodes().size(), 2u);
}

// Keeping one copy stages the others only as long as the kept one holds their content: edited in
// place (even back to its old modification time), deleted or replaced, it no longer does, and
// every staged copy of its group stays where it is, named with the reason and still staged.
TEST_F(DuplicatesStateTest, CopiesMoveOnlyWhileTheKeptCopyIsTheOneCompared) {
    const std::string a(4096, 'a');
    struct Case {
        const char* what;
        std::function<void(const std::string& kept)> change;
        bool moves;
    } cases[] = {
        {"unchanged", [](const std::string&) {}, true},
        {"edited in place",
         [](const std::string& kept) {
             struct stat before {};
             ASSERT_EQ(::lstat(kept.c_str(), &before), 0);
             editInPlace(kept, "another text", before.st_mtim.tv_sec);  // only the change time tells
         },
         false},
        {"deleted", [](const std::string& kept) { ASSERT_TRUE(std::filesystem::remove(kept)); }, false},
        {"replaced by the same content",
         [&](const std::string& kept) {
             ASSERT_TRUE(std::filesystem::remove(kept));
             data.writeFile(std::filesystem::relative(kept, data.path()), a);
         },
         false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        for (auto folder : {"one", "two", "three"}) data.writeFile(std::string(folder) + "/a", a);
        AppState state;
        scan(state, data.path());
        waitForSearch(state);
        const DuplicateFinder::Group& group = groupOfSize(state, 4096);
        const std::string kept = group.files()[0]->path();
        state.duplicates().trashOthers(group.files()[0]);
        std::vector<std::string> others;
        for (const NodeRef& r : state.stagedNodes()) others.push_back(r->path());
        ASSERT_EQ(others.size(), 2u);
        c.change(kept);

        state.sendStagedToTrash();
        waitForTrash(state);
        for (const std::string& other : others) EXPECT_EQ(exists(other), !c.moves) << other;
        if (c.moves) {
            EXPECT_EQ(state.trashStatus(), "Moved 2 items to Trash.");
        } else {
            const QString why = " to the Trash: the kept copy changed since the duplicate search.";
            EXPECT_EQ(state.trashStatus(), "Moved 0 items to Trash. 2 items could not be moved:\nCannot move " +
                                               QString::fromStdString(others[0]) + why + "\nCannot move " +
                                               QString::fromStdString(others[1]) + why);
        }
        waitForScan(state);
        std::vector<std::string> staged;
        for (const NodeRef& r : state.stagedNodes()) staged.push_back(r->path());
        EXPECT_EQ(staged, c.moves ? std::vector<std::string>() : others);
    }
}

// Staging what the screen offers stages the figure it showed: the copies' blocks on disk, also
// for copies smaller than the blocks they take (2048 bytes in a 4096-byte block).
TEST_F(DuplicatesStateTest, StagingTheCopiesStagesWhatTheScreenSaidIsReclaimable) {
    AppState state;
    scan(state, data.path());
    waitForSearch(state);
    struct Case {
        const char* what;
        std::vector<int64_t> groups;  // the sizes of the groups whose newest copy is kept
    } cases[] = {{"three copies of 4096 bytes", {4096}}, {"two copies of 2048 bytes", {2048}}, {"both", {4096, 2048}}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        int64_t shown = 0;
        for (int64_t bytes : c.groups) {
            const DuplicateFinder::Group& group = groupOfSize(state, bytes);
            state.duplicates().trashOthers(group.newestFile());
            shown += group.reclaimableBytes();
        }
        EXPECT_EQ(state.stagedSpace(), shown);
        for (int64_t bytes : c.groups) state.duplicates().unkeep(groupOfSize(state, bytes).newestFile());
        EXPECT_TRUE(state.stagedNodes().empty());
    }
    EXPECT_EQ(state.stagedSpace(), 0);
    for (const auto& g : state.duplicates().duplicateGroups()) state.duplicates().trashOthers(g.newestFile());
    EXPECT_EQ(state.stagedSpace(), state.duplicates().duplicateReclaimable());  // the screen's total
}
