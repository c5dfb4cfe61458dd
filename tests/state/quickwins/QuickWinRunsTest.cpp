/*
 * Checks, through AppState alone, how the quick-wins list is filled, cut off, filtered and staged.
 * Each test writes a project into a data folder and one folder under the home's Library/WebKit,
 * scans the data folder, then waits on the loading flag until it drops. The refresh that a
 * successful scan starts is what fills the list, so the tests wait for the scan first and for the
 * quick wins second. Staging goes through stageQuickWin and is read back from the app's staged
 * nodes, staged space and banner.
 */
#include "state/AppState.h"
#include "support/TempDir.h"

#include <QSignalSpy>
#include <gtest/gtest.h>

using namespace kestrova;
using kestrova::test::ScopedHome;
using kestrova::test::TempDir;

namespace {

// Loops rather than waiting once: a change signal can arrive while the getter still reads true, so
// it waits again until the getter reads false. If the getter is already false it returns at once.
// Each wait gets 20 seconds; a timeout fails through ASSERT, which returns only from this helper.
template <typename Object>
void waitUntil(Object& object, bool (Object::*running)() const, void (Object::*changed)()) {
    while ((object.*running)()) {
        QSignalSpy spy(&object, changed);
        ASSERT_TRUE(spy.wait(20000));
    }
}

void waitForQuickWins(AppState& state) {
    waitUntil(state.quickWins(), &QuickWinsState::isQuickWinsLoading, &QuickWinsState::isQuickWinsLoadingChanged);
}

// Returns once isScanning reads false; the quick-wins refresh the scan's success starts may still
// be running then, so callers wait for it on its own.
void scan(AppState& state, const std::string& path) {
    state.startScan(path);
    waitUntil(state, &AppState::isScanning, &AppState::isScanningChanged);
}

// Keeps the list's order, so whole lists compare in one EXPECT_EQ, order included.
std::vector<std::string> names(const std::vector<QuickWin>& wins) {
    std::vector<std::string> out;
    for (const auto& w : wins) out.push_back(w.name);
    return out;
}

// A project with dependencies and a build folder, and one well-known folder in the home.
class QuickWinRuns : public ::testing::Test {
protected:
    // The WebKit folder goes under the home root's "home" folder, which the first test expects at
    // home.home() + "/Library/WebKit".
    void SetUp() override {
        data.writeFile("app/node_modules/lib/index.js", std::string(30000, 'n'));
        data.writeFile("app/build/out.o", std::string(20000, 'b'));
        data.writeFile("app/src/main.c", std::string(100, 's'));
        home.root().writeFile("home/Library/WebKit/site/db", std::string(4096, 'w'));
    }

    ScopedHome home;
    TempDir data;
};

}  // namespace

TEST_F(QuickWinRuns, ScanSuccessRefreshesAndMergesBothDetections) {
    AppState state;
    scan(state, data.path());
    EXPECT_TRUE(state.quickWins().isQuickWinsLoading());  // started by the scan's success
    waitForQuickWins(state);
    EXPECT_EQ(names(state.quickWins().quickWins()),
              (std::vector<std::string>{"node_modules", "build", "WebKit website data"}));
    EXPECT_EQ(state.quickWins().quickWins()[2].path, home.home() + "/Library/WebKit");

    // A second request while one runs starts nothing (it would empty the list again).
    QSignalSpy changes(&state.quickWins(), &QuickWinsState::quickWinsChanged);
    state.quickWins().refreshQuickWins();
    state.quickWins().refreshQuickWins();
    // One change only: the first call empties the list and signals; the second, made while
    // loading, adds nothing.
    EXPECT_EQ(changes.count(), 1);
    waitForQuickWins(state);
    EXPECT_EQ(state.quickWins().quickWins().size(), 3u);
}

TEST_F(QuickWinRuns, ScanStartCutsOffARefreshAndWithoutAScanTheHomeIsListed) {
    AppState state;
    // Without a scan, only the home's row can be listed.
    state.quickWins().refreshQuickWins();
    waitForQuickWins(state);
    EXPECT_EQ(names(state.quickWins().quickWins()), (std::vector<std::string>{"WebKit website data"}));

    state.quickWins().refreshQuickWins();
    state.startScan(data.path());
    // Both hold right after startScan returns, before any event is processed: the cut-off is
    // immediate.
    EXPECT_FALSE(state.quickWins().isQuickWinsLoading());
    EXPECT_TRUE(state.quickWins().quickWins().empty());
    // The cut-off refresh writes nothing; the scan's own refresh brings the full list.
    waitUntil(state, &AppState::isScanning, &AppState::isScanningChanged);
    waitForQuickWins(state);
    EXPECT_EQ(state.quickWins().quickWins().size(), 3u);
}

TEST_F(QuickWinRuns, BloatFiltersHideFromTheFilteredList) {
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
    // The filtered list narrows, while quickWins still holds all three rows.
    EXPECT_EQ(names(state.quickWins().filteredQuickWins()), (std::vector<std::string>{"build"}));
    EXPECT_EQ(state.quickWins().quickWins().size(), 3u);
    state.setBloatFilters(AppState::defaultBloatFilters());
    EXPECT_FALSE(state.quickWins().isQuickWinsFiltered());
    EXPECT_EQ(names(state.quickWins().filteredQuickWins()), names(state.quickWins().quickWins()));
}

TEST_F(QuickWinRuns, StagingTwiceStagesAndRemovesWithBothBanners) {
    AppState state;
    scan(state, data.path());
    waitForQuickWins(state);
    // Index 2 is the WebKit row, by the order checked in the first test.
    const QuickWin webkit = state.quickWins().quickWins()[2];
    state.quickWins().stageQuickWin(webkit);
    EXPECT_TRUE(state.quickWins().isStagedQuickWin(webkit));
    ASSERT_EQ(state.stagedNodes().size(), 1u);
    EXPECT_TRUE(state.stagedNodes()[0]->isDirectory());
    EXPECT_EQ(state.stagedSpace(), webkit.bytes);
    EXPECT_EQ(state.flashMessage(), QStringLiteral("Staged \"WebKit website data\" for Trash — review it under Cleanup."));
    // Staging the same row again toggles it off and swaps the banner.
    state.quickWins().stageQuickWin(webkit);
    EXPECT_FALSE(state.quickWins().isStagedQuickWin(webkit));
    EXPECT_TRUE(state.stagedNodes().empty());
    EXPECT_EQ(state.flashMessage(), QStringLiteral("Removed \"WebKit website data\" from the Trash queue."));
}

TEST_F(QuickWinRuns, AFolderStagedFromTheTreeCountsAndIsUnstaged) {
    AppState state;
    scan(state, data.path());
    waitForQuickWins(state);
    const QuickWin modules = state.quickWins().quickWins()[0];
    FileNode* node = nullptr;
    for (FileNode* n : state.nodesByID())
        if (n && n->path() == modules.path) node = n;
    ASSERT_TRUE(node);
    state.toggleStaged(node);
    EXPECT_TRUE(state.quickWins().isStagedQuickWin(modules));
    // The folder was staged from the tree, so this call unstages it rather than staging it twice.
    state.quickWins().stageQuickWin(modules);
    EXPECT_FALSE(node->isStagedForTrash());
    EXPECT_TRUE(state.stagedNodes().empty());
}

TEST_F(QuickWinRuns, TheHomeFolderIsNeverStaged) {
    AppState state;
    // A row naming the home folder, built by hand with no scan, is refused: nothing is staged and
    // the banner is not the staging one.
    state.quickWins().stageQuickWin(QuickWin{"h", "Home", home.home(), 10, ""});
    EXPECT_TRUE(state.stagedNodes().empty());
    EXPECT_FALSE(state.flashMessage()->startsWith(QStringLiteral("Staged")));
}
