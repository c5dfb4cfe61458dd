// Staging items and moving them to the Trash.

#include "state/AppState.h"
#include "state/AppStateFixture.h"
#include "state/NodeColors.h"
#include "platform/Trash.h"
#include "support/AccessGate.h"
#include "support/Files.h"
#include "support/MountNamespace.h"
#include "support/Nodes.h"
#include "support/ScopedEnvironment.h"
#include "support/SilentFuseMount.h"
#include "support/StateWaits.h"
#include "support/TempDir.h"

#include <QCoreApplication>
#include <QFile>
#include <QSignalSpy>
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <optional>
#include <unistd.h>

using namespace kestrova;
using namespace kestrova::test;

TEST_F(AppStateTest, StagingRules) {
    data.writeFile("big", std::string(100, 'x'));
    data.writeFile("dir/inner", std::string(50, 'x'));
    AppState state;
    scan(state, data.path());
    FileNode* root = state.rootNode();
    FileNode* big = child(root, "big");
    FileNode* dir = child(root, "dir");

    state.stageSelection();  // the root is selected: nothing
    EXPECT_TRUE(state.stagedNodes().empty());
    state.select(nullptr);
    state.stageSelection();
    EXPECT_TRUE(state.stagedNodes().empty());

    state.toggleStaged(big);
    state.toggleStaged(dir);
    EXPECT_TRUE(big->isStagedForTrash());
    // What the move frees: the blocks of the file, and of the folder with all it holds.
    EXPECT_EQ(state.stagedSpace(), allocated(data / "big") + allocated(data / "dir") + allocated(data / "dir/inner"));
    state.toggleStaged(big);
    EXPECT_FALSE(big->isStagedForTrash());
    ASSERT_EQ(state.stagedNodes().size(), 1u);

    state.unstage(big);  // not staged: the list stays
    EXPECT_EQ(state.stagedNodes().size(), 1u);

    // A synthetic item with the same id as a tree node is removed together with it. Being the
    // same folder, it adds nothing to the total.
    auto synthetic = ScanTree::makeStagedItem("cache", data / "dir", 7);
    state.toggleStaged(NodeRef{synthetic, synthetic->root()});
    EXPECT_EQ(state.stagedNodes().size(), 2u);
    EXPECT_EQ(state.stagedSpace(), allocated(data / "dir") + allocated(data / "dir/inner"));
    state.unstage(dir);
    EXPECT_EQ(state.stagedNodes().size(), synthetic->root()->id() == dir->id() ? 0u : 1u);

    state.toggleStaged(root);  // callers that may stage the root can
    EXPECT_TRUE(root->isStagedForTrash());

    state.startScan(data.path());
    EXPECT_TRUE(state.stagedNodes().empty());
    waitForScan(state);
}

TEST_F(AppStateTest, AHardLinkCountedElsewhereFreesNothingWhenStaged) {
    const std::string original = data.writeFile("a/first", std::string(1000, 'x'));
    data.makeDir("b");
    ASSERT_EQ(::link(original.c_str(), (data / "b/second").c_str()), 0);
    AppState state;
    scan(state, data.path());
    FileNode* root = state.rootNode();
    ASSERT_TRUE(root);
    ASSERT_TRUE(state.progress());
    EXPECT_EQ(state.progress()->bytesSeen, 1000);
    EXPECT_EQ(state.progress()->filesScanned, 2);

    struct Case {
        const char* folder;
        const char* file;
        int64_t freed;  // by the file; its folder frees its own blocks as well
    } cases[] = {{"a", "first", allocated(original)}, {"b", "second", 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        FileNode* folder = child(root, c.folder);
        FileNode* file = child(folder, c.file);
        ASSERT_TRUE(folder && file);
        for (auto [node, freed] : {std::pair{folder, c.freed + allocated(data / c.folder)}, std::pair{file, c.freed}}) {
            state.toggleStaged(node);
            EXPECT_EQ(state.stagedSpace(), freed) << node->name();
            state.toggleStaged(node);
        }
    }
}

TEST_F(AppStateTest, HomeAndItsAncestorsAreNeverStaged) {
    home.root().writeFile("home/file", "x");
    AppState state;
    state.scanHome();
    waitForScan(state);
    ASSERT_TRUE(state.hasScan());
    state.toggleStaged(state.rootNode());
    EXPECT_TRUE(state.stagedNodes().empty());
    EXPECT_TRUE(state.flashMessage());
    auto above = ScanTree::makeStagedItem("above", home.root().path(), 1);
    state.toggleStaged(NodeRef{above, above->root()});
    auto slash = ScanTree::makeStagedItem("root", "/", 1);
    state.toggleStaged(NodeRef{slash, slash->root()});
    EXPECT_TRUE(state.stagedNodes().empty());
}

// An item of the scan is judged from what the scan read, as the disk would judge it: under the
// path as written, through a link to the scanned folder, and as a bind mount of the home folder.
TEST_F(AppStateTest, ItemsOfTheScanAreProtectedAsOnTheDisk) {
    ScopedHome linkedHome(true);  // HOME is a link to disk/home
    const TempDir& top = linkedHome.root();
    top.writeFile("disk/home/file", "x");
    top.writeFile("disk/other/file", "x");
    const std::string alias = data / "alias";
    ASSERT_EQ(::symlink(top.path().c_str(), alias.c_str()), 0);
    data.makeDir("scanned/plain");
    const std::string bound = data.makeDir("scanned/bound");
    std::optional<ScopedBindMount> bind;
    if (privateMountsUnavailable().empty()) bind.emplace(linkedHome.realHome(), bound);

    struct Case {
        std::string root;
        std::vector<std::string_view> item;
        bool isProtected;
    } cases[] = {
        {top.path(), {"home"}, true},  // the link HOME names
        {top.path(), {"disk", "home"}, true},
        {top.path(), {"disk"}, true},
        {top.path(), {"disk", "home", "file"}, false},
        {top.path(), {"disk", "other"}, false},
        {alias, {"disk", "home"}, true},  // only its resolved path is the home folder
        {alias, {"disk", "other"}, false},
        {data / "scanned", {"plain"}, false},
        {data / "scanned", {"bound"}, bind && bind->mounted()},
    };
    for (const Case& c : cases) {
        AppState state;
        scan(state, c.root);
        FileNode* item = state.rootNode();
        for (std::string_view name : c.item) item = child(item, name);
        ASSERT_NE(item, nullptr) << c.root;
        const std::string path = item->path();
        SCOPED_TRACE(path);
        EXPECT_EQ(state.isProtectedAsScanned(*item), std::optional<bool>(c.isProtected));
        EXPECT_EQ(Trash::isProtectedPath(path), c.isProtected);
        state.toggleStaged(item);
        EXPECT_EQ(item->isStagedForTrash(), !c.isProtected);
    }
}

TEST_F(AppStateTest, MoveToTrashCountsOnlyWhatMovedAndRescans) {
    data.writeFile("one", "1");
    data.writeFile("two", "22");
    data.writeFile("three", "333");
    AppState state;
    scan(state, data.path());
    FileNode* root = state.rootNode();
    for (auto name : {"one", "two", "three"}) state.toggleStaged(child(root, name));
    std::filesystem::remove(data / "two");  // vanished before the move

    std::vector<double> fractions;
    std::vector<QString> texts;
    QObject::connect(&state, &AppState::trashProgressChanged, [&] { fractions.push_back(state.trashProgress()); });
    QObject::connect(&state, &AppState::trashStatusChanged, [&] { texts.push_back(state.trashStatus().value_or("")); });
    state.sendStagedToTrash();
    EXPECT_TRUE(state.stagedNodes().empty());
    state.sendStagedToTrash();  // ignored while the first run moves
    waitForTrash(state);

    EXPECT_EQ(fractions, (std::vector<double>{0, 1.0 / 3, 2.0 / 3, 1}));
    const QString outcome = "Moved 2 items to Trash. 1 item could not be moved. Cannot move " +
                            QString::fromStdString(data / "two") + " to the Trash: No such file or directory.";
    EXPECT_EQ(texts, (std::vector<QString>{"Moving 3 items to Trash…", "Moving 1 of 3 to Trash…", "Moving 2 of 3 to Trash…",
                                           "Moving 3 of 3 to Trash…", outcome}));
    // The rescan takes the Cleanup screen away at once: the banner carries the outcome.
    EXPECT_EQ(state.flashMessage(), outcome);
    EXPECT_TRUE(state.trashStatusIsFailure());
    EXPECT_TRUE(state.isScanning());  // the rescan of the root
    waitForScan(state);
    EXPECT_EQ(state.rootNode()->children().size(), 0u);
    const std::string trash = home.home() + "/.local/share/Trash";
    EXPECT_TRUE(std::filesystem::exists(trash + "/files/one"));
    EXPECT_TRUE(std::filesystem::exists(trash + "/info/three.trashinfo"));

    state.sendStagedToTrash();  // an empty list
    EXPECT_EQ(state.trashStatus(), "Moving 0 items to Trash…");
    waitForTrash(state);
    EXPECT_EQ(state.trashStatus(), "Moved 0 items to Trash.");
    EXPECT_EQ(state.trashProgress(), 0);
    waitForScan(state);
}

// Every item a move leaves where it is stays staged: also when the scan that follows is cancelled,
// or passes over the folder that holds it (a mount made meanwhile). It is staged on its own then,
// as the earlier scan found it.
TEST_F(AppStateTest, EveryItemAMoveLeavesStaysStaged) {
    KESTROVA_SKIP_UNLESS_PRIVATE_MOUNTS();
    const std::vector<std::string> names {"a", "dir", "sub/b", "sub/deep/c"};
    struct Case {
        const char* what;
        bool cancel;  // the rescan, at once; otherwise a mount the rescan passes over covers "sub"
    } cases[] = {{"the rescan cancelled", true}, {"the rescan passing over their folder", false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TempDir folder;
        for (const std::string& name : names) folder.writeFile(name + (name == "dir" ? "/x" : ""), name);
        // No Trash can be made: nothing moves.
        std::filesystem::create_directories(home.home() + "/.local/share");
        std::ofstream(home.home() + "/.local/share/Trash") << "not a folder";
        AppState state;
        scan(state, folder.path());
        std::vector<std::string> paths;
        for (const std::string& name : names) {
            FileNode* node = state.rootNode();
            for (const auto& part : std::filesystem::path(name)) node = child(node, part.string());
            ASSERT_NE(node, nullptr) << name;
            state.toggleStaged(node);
            paths.push_back(node->path());
        }
        std::optional<SilentFuseMount> mount;
        QObject::connect(&state, &AppState::isTrashingStagedChanged, [&] {
            if (!c.cancel && !state.isTrashingStaged()) mount.emplace(folder / "sub");
        });
        state.sendStagedToTrash();
        waitForTrash(state);
        EXPECT_TRUE(state.trashStatus()->startsWith("Moved 0 items to Trash. 4 items could not be moved:"));
        std::optional<MountDeadline> deadline;
        if (c.cancel) {
            state.cancelScan();
        } else {
            if (!mount->available()) GTEST_SKIP() << mount->reason();
            deadline.emplace(std::chrono::seconds(60), std::initializer_list<FuseMount*> {&*mount});
        }
        waitForScan(state);
        std::vector<std::string> staged;
        for (const NodeRef& r : state.stagedNodes()) staged.push_back(r->path());
        std::sort(staged.begin(), staged.end());
        EXPECT_EQ(staged, paths);
    }
}

// A folder staged together with items inside it takes them along: each of them left the disk
// and counts as moved, whether it was staged before or after the folder.
TEST_F(AppStateTest, ItemsInsideAStagedFolderMoveWithItAndCountAsMoved) {
    data.writeFile("cache/pip/wheel", "1");
    data.writeFile("cache/thumbnails/large/a.png", "22");
    data.writeFile("cache/mesa/index", "333");
    data.writeFile("other.log", "4444");
    AppState state;
    scan(state, data.path());
    FileNode* root = state.rootNode();
    FileNode* cache = child(root, "cache");
    state.toggleStaged(child(cache, "pip"));  // staged before the folder that holds it
    state.toggleStaged(cache);
    state.toggleStaged(child(child(cache, "thumbnails"), "large"));
    state.toggleStaged(child(cache, "mesa"));
    state.toggleStaged(child(root, "other.log"));

    state.sendStagedToTrash();
    waitForTrash(state);
    EXPECT_EQ(state.trashStatus(), "Moved 5 items to Trash.");
    EXPECT_FALSE(state.trashStatusIsFailure());
    EXPECT_EQ(state.flashMessage(), "Moved 5 items to Trash.");
    EXPECT_FALSE(state.flashIsFailure());
    EXPECT_FALSE(std::filesystem::exists(data / "cache"));
    EXPECT_FALSE(std::filesystem::exists(data / "other.log"));
    const std::string trash = home.home() + "/.local/share/Trash/files";
    EXPECT_TRUE(std::filesystem::exists(trash + "/pip/wheel"));
    EXPECT_TRUE(std::filesystem::exists(trash + "/cache/thumbnails/large/a.png"));
    EXPECT_TRUE(std::filesystem::exists(trash + "/cache/mesa/index"));
    waitForScan(state);
}

TEST_F(AppStateTest, AStagedItemBehindAFolderSwappedForALinkIsNotMoved) {
    data.writeFile("sub/staged.txt", "scanned");
    data.writeFile("plain.txt", "plain");
    TempDir outside;
    outside.writeFile("staged.txt", "unrelated");
    AppState state;
    scan(state, data.path());
    state.toggleStaged(child(child(state.rootNode(), "sub"), "staged.txt"));
    state.toggleStaged(child(state.rootNode(), "plain.txt"));
    std::filesystem::rename(data / "sub", data / "sub-before");
    std::filesystem::create_directory_symlink(outside.path(), data / "sub");

    state.sendStagedToTrash();
    waitForTrash(state);
    const QString expected = "Moved 1 item to Trash. 1 item could not be moved. Cannot move " +
                             QString::fromStdString(data.path()) +
                             "/sub/staged.txt to the Trash: it is no longer the item that was scanned.";
    EXPECT_EQ(state.trashStatus(), expected);
    EXPECT_EQ(state.flashMessage(), expected);
    EXPECT_EQ(readAll(outside / "staged.txt"), "unrelated");
    EXPECT_EQ(readAll(data / "sub-before/staged.txt"), "scanned");
    EXPECT_FALSE(std::filesystem::exists(data / "plain.txt"));
    waitForScan(state);
    // Its path now leads to another file: named, but that file is not staged in its place.
    EXPECT_TRUE(state.stagedNodes().empty());
}

TEST_F(AppStateTest, ANameThatIsNotUtf8MovesToTheTrash) {
    const std::string name = "odd\xFF\xFEname";
    data.writeFile(name, "x");
    AppState state;
    scan(state, data.path());
    state.toggleStaged(child(state.rootNode(), name));
    state.sendStagedToTrash();
    waitForTrash(state);
    EXPECT_EQ(state.trashStatus(), "Moved 1 item to Trash.");
    EXPECT_EQ(state.flashMessage(), "Moved 1 item to Trash.");
    const std::string info = readAll(home.home() + "/.local/share/Trash/info/" + name + ".trashinfo");
    EXPECT_NE(info.find("Path=" + Trash::encodeInfoPath(data / name) + "\n"), std::string::npos);
    waitForScan(state);
}

// HOME a link to the real home folder: Scan Home scans the folder it names under HOME's own
// name, and a staged item moves to the Trash through it.
TEST(AppStateLinkedHomeTest, ScanHomeAndAMoveWorkThroughTheLink) {
    ScopedHome home(/*linked=*/true);
    home.root().writeFile("disk/home/notes.txt", std::string(100, 'x'));
    home.root().writeFile("disk/home/old/big.bin", std::string(4000, 'x'));
    AppState state;
    state.scanHome();
    waitForScan(state);
    ASSERT_TRUE(state.hasScan()) << (state.errorMessage() ? state.errorMessage()->toStdString() : std::string());
    FileNode* root = state.rootNode();
    EXPECT_EQ(root->path(), home.home());
    FileNode* old = child(root, "old");
    ASSERT_TRUE(old);
    EXPECT_EQ(old->path(), home.home() + "/old");
    ASSERT_TRUE(child(root, "notes.txt"));

    state.toggleStaged(old);
    state.sendStagedToTrash();
    waitForTrash(state);
    EXPECT_FALSE(state.trashStatusIsFailure()) << state.trashStatus().value_or("").toStdString();
    EXPECT_FALSE(std::filesystem::exists(home.realHome() + "/old"));
    EXPECT_TRUE(std::filesystem::exists(home.realHome() + "/.local/share/Trash/files/old"));
    waitForScan(state);
}
