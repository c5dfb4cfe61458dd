// The Quick wins screen: its appear rule, empty states, count line, rows and staging.
#include "screens/cleanup/QuickWinsView.h"
#include "state/AppState.h"
#include "support/TempDir.h"
#include "support/guard/WindowThreadGuard.h"
#include "widgets/ActionButton.h"
#include "widgets/SymbolView.h"
#include "widgets/TextLabel.h"

#include <QSignalSpy>
#include <QVBoxLayout>
#include <gtest/gtest.h>

using namespace kestrova;

namespace {

// Fixture for each test: members are built in declaration order, so the scoped home and the data
// folder exist before the AppState and are destroyed after it, and the view is owned by the window
// through its layout.
class QuickWinsViewTest : public ::testing::Test {
protected:
    // Starts a scan of the given path and keeps waiting on isScanningChanged until scanning has
    // stopped, up to 20 seconds per wait. It then waits for the quick wins list too, which is
    // loading once the scan ends. A failed ASSERT here returns only from this helper, not from the
    // test.
    void scan(const std::string& path) {
        app.startScan(path);
        while (app.isScanning()) {
            QSignalSpy spy(&app, &AppState::isScanningChanged);
            ASSERT_TRUE(spy.wait(20000));
        }
        waitForQuickWins();
    }

    // Loops rather than waiting once, because a single change signal may leave loading still true;
    // each wait gets up to 20 seconds.
    void waitForQuickWins() {
        while (app.quickWins().isQuickWinsLoading()) {
            QSignalSpy spy(&app.quickWins(), &QuickWinsState::isQuickWinsLoadingChanged);
            ASSERT_TRUE(spy.wait(20000));
        }
    }

    // The view is built only here, after any scan, so whether showing it starts a refresh depends
    // on what the state already holds. The reveal callback just records each path, which the
    // staging test compares against the expected folder.
    void build() {
        window.resize(820, 560);
        auto* layout = new QVBoxLayout(&window);
        view = new QuickWinsView(app);
        layout->addWidget(view);
        view->setReveal([this](const std::string& path) { revealed.push_back(path); });
        window.show();
    }

    // isVisibleTo(view) judges visibility relative to the view, so the answer does not depend on
    // the window's own show state.
    bool shows(const char* name) const { return view->findChild<QWidget*>(name)->isVisibleTo(view); }
    QString text(const char* name) const { return view->findChild<TextLabel*>(name)->text(); }

    test::ScopedHome home;
    test::TempDir data;
    AppState app;
    QWidget window;
    QuickWinsView* view = nullptr;
    std::vector<std::string> revealed;
};

}  // namespace

// With no list yet, showing the view starts loading: the loading row is up and the refresh button
// hidden until it ends. The empty title is already set while loading.
TEST_F(QuickWinsViewTest, ShowingWithNothingListedStartsARefreshThatFindsNothing) {
    build();
    EXPECT_TRUE(app.quickWins().isQuickWinsLoading());
    EXPECT_TRUE(shows("loadingRow"));
    EXPECT_FALSE(shows("refreshButton"));
    EXPECT_EQ(text("emptyTitle"), QStringLiteral("Nothing found — clean machine!"));
    waitForQuickWins();
    EXPECT_FALSE(shows("loadingRow"));
    EXPECT_TRUE(shows("refreshButton"));
    EXPECT_TRUE(shows("emptyState"));
}

// Of the three files, node_modules and build become candidates; package.json marks the folder as a
// Node.js project.
TEST_F(QuickWinsViewTest, RowsCountLineFiltersAndStaging) {
    data.writeFile("proj/node_modules/x.js", std::string(30000, 'x'));
    data.writeFile("proj/build/y", std::string(100, 'y'));
    data.writeFile("proj/package.json", "{}");
    scan(data.path());
    build();
    EXPECT_FALSE(app.quickWins().isQuickWinsLoading());  // a list exists: showing starts nothing
    ASSERT_EQ(view->rows().size(), 2u);
    EXPECT_EQ(text("countLine"), QStringLiteral("2 candidates — all removable, all regenerable"));
    EXPECT_FALSE(shows("subsetNotice"));
    EXPECT_EQ(view->rows()[0]->findChild<SymbolView*>("quickWinIcon")->symbol(), QStringLiteral("folder.fill"));
    EXPECT_EQ(view->rows()[0]->revealButton()->toolTip(), QStringLiteral("Reveal in File Manager"));

    // Stage, then unstage, through the row's button.
    QuickWinRow* row = view->rows()[0];
    // The same button toggles: each click flips the text between Stage and Staged and posts a
    // matching flash message.
    EXPECT_EQ(row->stageButton()->text(), QStringLiteral("Stage"));
    row->stageButton()->click();
    EXPECT_EQ(row->stageButton()->text(), QStringLiteral("Staged"));
    EXPECT_EQ(row->stageButton()->symbol(), QStringLiteral("checkmark.circle.fill"));
    EXPECT_EQ(app.flashMessage(), QStringLiteral("Staged \"node_modules\" for Trash — review it under Cleanup."));
    row->stageButton()->click();
    EXPECT_EQ(row->stageButton()->text(), QStringLiteral("Stage"));
    EXPECT_EQ(app.flashMessage(), QStringLiteral("Removed \"node_modules\" from the Trash queue."));
    row->revealButton()->click();
    EXPECT_EQ(revealed, (std::vector<std::string>{data.path() + "/proj/node_modules"}));

    // Turning off Docker, which lists nothing here, keeps both rows but shows the subset notice.
    // Turning off Node.js drops one row, and the count line keeps "candidates" even for one. With
    // Build Artifacts off as well, nothing is left, and the empty text counts the 2 hidden
    // candidates.
    auto filters = AppState::defaultBloatFilters();
    filters["Docker"] = false;
    app.setBloatFilters(filters);
    EXPECT_EQ(view->rows().size(), 2u);
    EXPECT_TRUE(shows("subsetNotice"));
    filters["Node.js"] = false;
    app.setBloatFilters(filters);
    ASSERT_EQ(view->rows().size(), 1u);
    EXPECT_EQ(text("countLine"), QStringLiteral("1 candidates — all removable, all regenerable"));
    filters["Build Artifacts"] = false;
    app.setBloatFilters(filters);
    EXPECT_TRUE(shows("emptyState"));
    EXPECT_EQ(text("emptyTitle"), QStringLiteral("All results hidden"));
    EXPECT_EQ(text("emptyText"), QStringLiteral("2 candidates are hidden because of the Dev Bloat Filters. Adjust them "
                                                "in the Dev Cache Cleaner tool."));
}

// With one hidden candidate the noun becomes singular, while the verb stays "are".
TEST_F(QuickWinsViewTest, OneHiddenCandidate) {
    data.writeFile("proj/node_modules/x.js", std::string(30000, 'x'));
    scan(data.path());
    build();
    auto filters = AppState::defaultBloatFilters();
    filters["Node.js"] = false;
    app.setBloatFilters(filters);
    EXPECT_EQ(text("emptyText"), QStringLiteral("1 candidate are hidden because of the Dev Bloat Filters. Adjust them "
                                                "in the Dev Cache Cleaner tool."));
}

// The app icon is chosen only for an exact, case-sensitive ".app" ending; "Tool.App" and a plain
// folder both get the folder symbol.
TEST_F(QuickWinsViewTest, IconByExactExtension) {
    const std::pair<const char*, const char*> cases[] = {
        {"/x/Tool.app", "app.fill"}, {"/x/Tool.App", "folder.fill"}, {"/x/build", "folder.fill"}};
    for (const auto& [path, symbol] : cases) {
        QuickWinRow row(app, QuickWin{"id", "Tool", path, 1, "", {}}, {});
        EXPECT_EQ(row.findChild<SymbolView*>("quickWinIcon")->symbol(), symbol) << path;
    }
}

// The click that stages a home target decides from what the detection read: not one status call
// of the home folder or its parents on the window's thread.
TEST_F(QuickWinsViewTest, StagingAHomeTargetMakesNoFileSystemCall) {
    // No scan is run here: showing the view starts detection, which finds the browser cache under
    // the scoped home. Staging then queues the mozilla folder, not the cache2 file.
    home.root().writeFile("home/.cache/mozilla/firefox/cache2/entry", std::string(4096, 'w'));
    build();
    waitForQuickWins();
    ASSERT_EQ(view->rows().size(), 1u);
    QuickWinRow* row = view->rows()[0];
    {
        // Only the click inside this block is watched; the guard checks when it goes out of scope.
        test::WindowThreadGuard guard;  // fails the test, naming each call, when it goes
        row->stageButton()->click();
    }
    EXPECT_EQ(row->stageButton()->text(), QStringLiteral("Staged"));
    ASSERT_EQ(app.stagedNodes().size(), 1u);
    EXPECT_EQ(app.stagedNodes()[0]->path(), home.home() + "/.cache/mozilla");
}
