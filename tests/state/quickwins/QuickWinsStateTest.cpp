/*
 * Tests the quick-wins state against real folders: a project in a data folder and a Firefox cache
 * in a scoped home, listed by a scan or by a refresh on its own. Past listing, filtering and
 * toggling, it checks what the move to Trash does with staged rows: rows inside another staged row
 * count once and move with it, rows holding a mount or reached through a swapped-in link stay put
 * with a failure status, the home folder is refused, and a scanned folder is staged as the scan
 * tree's own node. The order of calls is scan, waitForQuickWins, stage, sendStagedToTrash,
 * waitForTrash.
 */
#include "platform/FoundItem.h"
#include "state/AppState.h"
#include "support/Files.h"
#include "support/MountNamespace.h"
#include "support/StateWaits.h"
#include "support/TempDir.h"

#include <QSignalSpy>
#include <filesystem>
#include <gtest/gtest.h>
#include <stdexcept>
#include <unistd.h>

using namespace kestrova;
using kestrova::test::ScopedBindMount;
using kestrova::test::ScopedHome;
using kestrova::test::readAll;
using kestrova::test::TempDir;
using kestrova::test::scan;
using kestrova::test::waitForTrash;
using kestrova::test::waitUntil;
namespace fs = std::filesystem;

namespace {

// Waits on the loading flag through the shared waitUntil, so a refresh has either finished or
// never started when it returns.
void waitForQuickWins(AppState& state) {
    waitUntil(state.quickWins(), &QuickWinsState::isQuickWinsLoading, &QuickWinsState::isQuickWinsLoadingChanged);
}

// Throws so a missing row fails with its name rather than reading past the list. The reference
// points into the vector passed in, so callers that keep a row copy it.
const QuickWin& named(const std::vector<QuickWin>& wins, const std::string& name) {
    for (const auto& w : wins)
        if (w.name == name) return w;
    throw std::runtime_error("not listed: " + name);
}

std::vector<std::string> names(const std::vector<QuickWin>& wins) {
    std::vector<std::string> out;
    for (const auto& w : wins) out.push_back(w.name);
    return out;
}

// A project with dependencies and a build folder, and one well-known folder in the home.
class QuickWinsStateTest : public ::testing::Test {
protected:
    // The Firefox row is listed at home.home() + "/.cache/mozilla", the folder above the cache2
    // file written here.
    void SetUp() override {
        data.writeFile("app/node_modules/lib/index.js", std::string(30000, 'n'));
        data.writeFile("app/build/out.o", std::string(20000, 'b'));
        data.writeFile("app/package.json", "{}");
        data.writeFile("app/src/main.c", std::string(100, 's'));
        home.root().writeFile("home/.cache/mozilla/firefox/cache2/entry", std::string(4096, 'w'));
    }

    // Lists the home's rows and stages "Firefox cache"; its row.
    QuickWin stageFirefoxCache(AppState& state) {
        // A refresh with no scan lists only the home's rows. The row is returned by value, so it
        // stays valid across later refreshes; staging it a second time would unstage it.
        state.quickWins().refreshQuickWins();
        waitForQuickWins(state);
        const QuickWin firefox = named(state.quickWins().quickWins(), "Firefox cache");
        state.quickWins().stageQuickWin(firefox);
        return firefox;
    }

    ScopedHome home;
    TempDir data;
};

}  // namespace

TEST_F(QuickWinsStateTest, ScanSuccessRefreshesAndMergesBothDetections) {
    AppState state;
    scan(state, data.path());
    EXPECT_TRUE(state.quickWins().isQuickWinsLoading());  // started by the scan's success
    waitForQuickWins(state);
    EXPECT_EQ(names(state.quickWins().quickWins()),
              (std::vector<std::string>{"node_modules", "build", "Firefox cache"}));
    // The home row's path is the mozilla folder, not the cache2 folder holding the file.
    EXPECT_EQ(state.quickWins().quickWins()[2].path, home.home() + "/.cache/mozilla");

    // A second request while one runs starts nothing (it would empty the list again).
    QSignalSpy changes(&state.quickWins(), &QuickWinsState::quickWinsChanged);
    state.quickWins().refreshQuickWins();
    state.quickWins().refreshQuickWins();
    // Exactly one change: the first refresh empties the list, the second starts nothing.
    EXPECT_EQ(changes.count(), 1);
    waitForQuickWins(state);
    EXPECT_EQ(state.quickWins().quickWins().size(), 3u);
}

TEST_F(QuickWinsStateTest, ScanStartCutsOffARefreshAndWithoutAScanTheHomeIsListed) {
    AppState state;
    state.quickWins().refreshQuickWins();
    waitForQuickWins(state);
    EXPECT_EQ(names(state.quickWins().quickWins()), (std::vector<std::string>{"Firefox cache"}));

    state.quickWins().refreshQuickWins();
    state.startScan(data.path());
    // The cut-off shows at once: not loading and an empty list, before any event runs.
    EXPECT_FALSE(state.quickWins().isQuickWinsLoading());
    EXPECT_TRUE(state.quickWins().quickWins().empty());
    // The cut-off refresh writes nothing; the scan's own refresh brings the full list.
    waitUntil(state, &AppState::isScanning, &AppState::isScanningChanged);
    waitForQuickWins(state);
    EXPECT_EQ(state.quickWins().quickWins().size(), 3u);
}

TEST_F(QuickWinsStateTest, BloatFiltersHideFromTheFilteredList) {
    AppState state;
    scan(state, data.path());
    waitForQuickWins(state);
    auto filters = AppState::defaultBloatFilters();
    filters["Docker"] = false;  // hides nothing here, yet the list counts as filtered
    state.setBloatFilters(filters);
    EXPECT_TRUE(state.quickWins().isQuickWinsFiltered());
    EXPECT_EQ(state.quickWins().filteredQuickWins().size(), 3u);
    filters["Node.js"] = false;
    filters["Caches"] = false;
    state.setBloatFilters(filters);
    // Only "build" is left once the Node.js and Caches filters are off, while the full list keeps
    // all three rows.
    EXPECT_EQ(names(state.quickWins().filteredQuickWins()), (std::vector<std::string>{"build"}));
    EXPECT_EQ(state.quickWins().quickWins().size(), 3u);
    state.setBloatFilters(AppState::defaultBloatFilters());
    EXPECT_FALSE(state.quickWins().isQuickWinsFiltered());
    EXPECT_EQ(names(state.quickWins().filteredQuickWins()), names(state.quickWins().quickWins()));
}

TEST_F(QuickWinsStateTest, StagingTwiceStagesAndRemovesWithBothBanners) {
    AppState state;
    scan(state, data.path());
    waitForQuickWins(state);
    const QuickWin firefox = state.quickWins().quickWins()[2];
    state.quickWins().stageQuickWin(firefox);
    EXPECT_TRUE(state.quickWins().isStagedQuickWin(firefox));
    ASSERT_EQ(state.stagedNodes().size(), 1u);
    EXPECT_TRUE(state.stagedNodes()[0]->isDirectory());
    EXPECT_EQ(state.stagedSpace(), firefox.bytes);
    EXPECT_EQ(state.flashMessage(), QStringLiteral("Staged \"Firefox cache\" for Trash — review it under Cleanup."));
    // A second stage of the same row unstages it, with the removal banner.
    state.quickWins().stageQuickWin(firefox);
    EXPECT_FALSE(state.quickWins().isStagedQuickWin(firefox));
    EXPECT_TRUE(state.stagedNodes().empty());
    EXPECT_EQ(state.flashMessage(), QStringLiteral("Removed \"Firefox cache\" from the Trash queue."));
}

TEST_F(QuickWinsStateTest, AFolderStagedFromTheTreeCountsAndIsUnstaged) {
    AppState state;
    scan(state, data.path());
    waitForQuickWins(state);
    const QuickWin modules = state.quickWins().quickWins()[0];
    FileNode* node = nullptr;
    for (FileNode* n : state.nodesByID())
        if (n && n->path() == modules.path) node = n;
    ASSERT_TRUE(node);
    // Staging from the tree is enough for the row to read as staged; stageQuickWin then toggles it
    // off.
    state.toggleStaged(node);
    EXPECT_TRUE(state.quickWins().isStagedQuickWin(modules));
    state.quickWins().stageQuickWin(modules);
    EXPECT_FALSE(node->isStagedForTrash());
    EXPECT_TRUE(state.stagedNodes().empty());
}

// The cache folder found by the scan and rows inside it, staged together in either order, on a
// home of its own and on one that HOME names through a link: what lies inside another staged
// item leaves with it and counts once, and the move moves all of them.
TEST(QuickWinsStateNestingTest, AnItemInsideAnotherStagedItemCountsOnceAndMovesWithIt) {
    // Four runs, each with its own home, data and AppState, so nothing staged in one run carries
    // into the next. With linked, the files live under disk/home and HOME names them through a
    // link.
    for (bool linked : {false, true}) {
        for (bool outerFirst : {true, false}) {
            SCOPED_TRACE(std::string(linked ? "linked home, " : "plain home, ") + (outerFirst ? "outer first" : "inner first"));
            ScopedHome home(linked);
            const std::string real = linked ? "disk/home" : "home";
            home.root().writeFile(real + "/.cache/mozilla/firefox/cache2/entry", std::string(4096, 'w'));
            home.root().writeFile(real + "/.cache/thumbnails/large/0123.png", std::string(20000, 't'));
            home.root().writeFile(real + "/.cache/fontconfig/cache-1", std::string(3000, 'f'));
            AppState state;
            // Scanning the home itself lists ".cache" as a row alongside the rows inside it.
            scan(state, home.home());
            waitForQuickWins(state);
            const auto& wins = state.quickWins().quickWins();
            const QuickWin cache = named(wins, ".cache");
            if (outerFirst) state.quickWins().stageQuickWin(cache);
            state.quickWins().stageQuickWin(named(wins, "Firefox cache"));
            state.quickWins().stageQuickWin(named(wins, "Thumbnails"));
            if (!outerFirst) state.quickWins().stageQuickWin(cache);
            // Three staged items although two lie inside the third: the staged list keeps each.
            ASSERT_EQ(state.stagedNodes().size(), 3u);
            // Equal to the outer row alone: the inner rows add nothing to the total.
            EXPECT_EQ(state.stagedSpace(), cache.bytes);  // the figure the row showed
            state.sendStagedToTrash();
            waitForTrash(state);
            EXPECT_EQ(state.trashStatus(), QStringLiteral("Moved 3 items to Trash."));
            EXPECT_FALSE(state.trashStatusIsFailure());
            // Checked at the real home, where the files are, so the linked case looks past the
            // link.
            EXPECT_FALSE(fs::exists(home.realHome() + "/.cache"));
        }
    }
}

// A row that holds a mount is not listed; one staged before a mount was made inside it stays
// where it is at the move, named with the mount point and still staged, the mounted files intact.
TEST_F(QuickWinsStateTest, ARowHoldingAMountIsNotListedAndNeverMoved) {
    KESTROVA_SKIP_UNLESS_PRIVATE_MOUNTS();
    TempDir volume;
    volume.writeFile("kept.txt", "the volume's own");
    home.root().writeFile("home/.cache/thumbnails/large/0123.png", std::string(20000, 't'));
    // The mount point is an empty folder inside the Firefox cache, made before the row is staged.
    const std::string at = home.root().makeDir("home/.cache/mozilla/firefox/mounted");
    AppState state;
    // Staged before the mount exists, so the listing had no mount to leave out.
    const QuickWin firefox = stageFirefoxCache(state);
    ASSERT_EQ(state.stagedNodes().size(), 1u);

    ScopedBindMount bind(volume.path(), at);
    ASSERT_TRUE(bind.mounted()) << bind.why();
    // Built from the canonical mount point, the form the expected reason names.
    const QString why = QStringLiteral("it holds a mounted volume at ") + QString::fromStdString(fs::canonical(at).string());
    state.sendStagedToTrash();
    waitForTrash(state);
    ASSERT_TRUE(state.trashStatus());
    EXPECT_TRUE(state.trashStatus()->startsWith(QStringLiteral("Moved 0 items to Trash. 1 item could not be moved.")))
        << state.trashStatus()->toStdString();
    EXPECT_TRUE(state.trashStatus()->contains(why)) << state.trashStatus()->toStdString();
    // The failed row stays staged, the mounted file is intact, and nothing named mozilla reached
    // the home's Trash files folder.
    ASSERT_EQ(state.stagedNodes().size(), 1u);
    EXPECT_EQ(state.stagedNodes()[0]->path(), firefox.path);
    EXPECT_EQ(readAll(at + "/kept.txt"), "the volume's own");
    EXPECT_FALSE(fs::exists(home.home() + "/.local/share/Trash/files/mozilla"));

    // With the mount still there, a fresh listing leaves out the Firefox row and keeps Thumbnails.
    state.quickWins().refreshQuickWins();
    waitForQuickWins(state);
    EXPECT_EQ(names(state.quickWins().quickWins()), std::vector<std::string> {"Thumbnails"});
}

TEST_F(QuickWinsStateTest, TheHomeFolderIsNeverStaged) {
    AppState state;
    const fs::path homeFolder(home.home());
    // Unlike a hand-built row, this one carries the home folder located on disk, and the refusal
    // comes with its own banner.
    const std::optional<FoundItem> found = FoundItem::locate(homeFolder.parent_path(), homeFolder.filename());
    ASSERT_TRUE(found);
    state.quickWins().stageQuickWin(QuickWin{"h", "Home", home.home(), 10, "", found});
    EXPECT_TRUE(state.stagedNodes().empty());
    EXPECT_EQ(state.flashMessage(), QStringLiteral("The home folder and the folders that contain it can't be moved to the Trash."));
}

TEST_F(QuickWinsStateTest, AFolderOfTheScanIsStagedAsTheScannedNode) {
    AppState state;
    scan(state, data.path());
    waitForQuickWins(state);
    const QuickWin modules = named(state.quickWins().quickWins(), "node_modules");
    state.quickWins().stageQuickWin(modules);
    ASSERT_EQ(state.stagedNodes().size(), 1u);
    const NodeRef& staged = state.stagedNodes()[0];
    // Same node and same tree as the scan, so the staged item is the scanned folder and not a copy
    // of it.
    EXPECT_EQ(staged.node, modules.node);
    EXPECT_EQ(staged.tree, state.scanTree());
    EXPECT_TRUE(staged->hasCounts());
    // One file: the index.js under node_modules.
    EXPECT_EQ(staged->fileCount(), 1);  // its real count
    EXPECT_EQ(modules.bytes, staged->scannedBytesOnDisk());  // the row: what the move frees
    EXPECT_EQ(state.stagedSpace(), modules.bytes);  // the Cleanup total counts it the same way
}

TEST_F(QuickWinsStateTest, AHomeTargetIsStagedWithoutAFileCountAndMoves) {
    AppState state;
    const QuickWin firefox = stageFirefoxCache(state);
    ASSERT_EQ(state.stagedNodes().size(), 1u);
    // A row found in the home without a scan has no counts.
    EXPECT_FALSE(state.stagedNodes()[0]->hasCounts());  // measured, not listed: no "0 files"
    EXPECT_EQ(state.stagedNodes()[0]->path(), firefox.path);
    state.sendStagedToTrash();
    waitForTrash(state);
    EXPECT_EQ(state.trashStatus(), QStringLiteral("Moved 1 item to Trash."));
    EXPECT_FALSE(fs::exists(firefox.path));
}

// The folders that held a staged quick win are swapped for links to look-alike folders between
// listing and moving: nothing outside moves, and the outcome says so.
TEST_F(QuickWinsStateTest, ASwapBetweenListingAndMovingMovesNothingOutside) {
    struct Case {
        const char* row;
        const char* swapped;  // the folder swapped for a link, relative to its base
        bool inHome;          // the base is the home folder (else the data folder)
    };
    // Each case swaps a different folder above the staged row: ".cache" under the home for the
    // Firefox row, "app" under the data folder for node_modules.
    const Case cases[] = {{"Firefox cache", ".cache", true}, {"node_modules", "app", false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.row);
        ScopedHome home;
        TempDir data, outside;
        data.writeFile("app/node_modules/lib/index.js", std::string(30000, 'n'));
        home.root().writeFile("home/.cache/mozilla/firefox/cache2/entry", std::string(4096, 'w'));
        // Look-alike contents: after the swap the staged path reaches these folders through the
        // link.
        outside.writeFile("mozilla/keep", "outside");
        outside.writeFile("node_modules/keep", "outside");
        AppState state;
        scan(state, data.path());
        waitForQuickWins(state);
        state.quickWins().stageQuickWin(named(state.quickWins().quickWins(), c.row));
        ASSERT_EQ(state.stagedNodes().size(), 1u);

        const std::string base = c.inHome ? home.home() : data.path();
        // The real folder is renamed aside and a link to outside takes its name, so the staged
        // path now leads outside. fs::rename throws if it fails.
        fs::rename(base + "/" + c.swapped, base + "/" + c.swapped + "-old");
        ASSERT_EQ(::symlink(outside.path().c_str(), (base + "/" + c.swapped).c_str()), 0);
        state.sendStagedToTrash();
        waitForTrash(state);
        // Both outside folders are checked in each case, so neither case moved anything outside.
        EXPECT_TRUE(fs::exists(outside / "mozilla/keep"));
        EXPECT_TRUE(fs::exists(outside / "node_modules/keep"));
        ASSERT_TRUE(state.trashStatus());
        // Zero moved and one refused: the swap is caught as a failure, not as a partial move.
        EXPECT_TRUE(state.trashStatus()->startsWith(QStringLiteral("Moved 0 items to Trash. 1 item could not be moved.")))
            << state.trashStatus()->toStdString();
    }
}
