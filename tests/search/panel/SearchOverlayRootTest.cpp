// The search panel's content over a fake searcher and a real scan of a small private folder: the
// start page, the pause before a search, every key as typed into the window, the scope, the chips
// of the filter bar and the filter help, and showing a result in the scan. The state on its own
// is SearchOverlayStateTest's.
#include "core/scan/FileNode.h"
#include "search/SearchQueryParser.h"
#include "search/panel/ScanPathLookup.h"
#include "search/panel/SearchChip.h"
#include "search/panel/SearchOverlayRoot.h"
#include "search/panel/SearchResultList.h"
#include "search/panel/SearchResultsModel.h"
#include "state/AppState.h"
#include "support/SilentFuseMount.h"
#include "support/TempDir.h"

#include "../QStringPrinter.h"
#include "FakeSearcher.h"

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QLineEdit>
#include <QMenu>
#include <QMimeData>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTest>
#include <QToolButton>
#include <chrono>
#include <functional>
#include <gtest/gtest.h>
#include <set>

using namespace kestrova;

namespace {

using test::FakeSearcher;
using test::result;
using test::results;

// Before each test the fixture writes four files into a private folder and scans it to the end.
// open() then builds a fresh panel whose services only record what they are asked to do, so every
// test can check opens, reveals, previews, activations and closes.
class SearchOverlayRootTest : public ::testing::Test {
protected:
    SearchOverlayRootTest() {
        AppState::Options options;
        options.flashMilliseconds = 60'000;
        app = std::make_unique<AppState>(options);
        // "dat" sits beside "data", so the path lookups below must tell a name apart from a longer
        // name that starts with it.
        data.writeFile("Projects/app/main.cpp", "int main() {}");
        data.writeFile("Projects/readme.md", "r");
        data.writeFile("data/x.bin", "x");
        data.writeFile("dat", "d");
        app->startScan(data.path());
        // The loop re-checks after each change signal. A scan that has already finished skips the
        // wait, and a signal that leaves scanning on waits again.
        while (app->isScanning()) {
            QSignalSpy spy(app.get(), &AppState::isScanningChanged);
            EXPECT_TRUE(spy.wait(30000)) << "scan did not finish";
        }
    }

    // A panel with the query, shown and started (home known), unless told not to start.
    void open(const QString& query = QString(), bool start = true) {
        // The close callback only counts, so a test can see whether an action closed the panel
        // without anything being destroyed.
        root = std::make_unique<SearchOverlayRoot>(*app, [this] { ++closes; }, query, QColor(Qt::blue));
        root->setSearcher(searcher.function());
        SearchOverlayRoot::Services services;
        services.open = [this](const std::string& p) { opened.push_back(p); };
        services.reveal = [this](const std::string& p) { revealed.push_back(p); };
        services.preview = [this](const std::string& p) { previewed.push_back(p); };
        services.activateApp = [this] { ++activations; };
        services.home = [this] { return home.home(); };
        // Answers at once that a path exists unless the test has put it in gone.
        services.exists = [this](const std::string& p, std::function<void(bool)> answer) { answer(!gone.contains(p)); };
        root->setServices(services);
        // An unstarted panel is neither shown nor waited on, so a test can act before the home
        // folder is known.
        if (!start) return;
        root->show();
        QApplication::setActiveWindow(root.get());
        ASSERT_TRUE(QTest::qWaitForWindowActive(root.get()));
        // The home folder arrives through services.home after showing. The wait is skipped when it
        // is already there.
        if (root->homePath().empty()) {
            QSignalSpy spy(root.get(), &SearchOverlayRoot::stateChanged);
            ASSERT_TRUE(spy.wait(30000));
        }
        ASSERT_EQ(root->homePath(), home.home());
    }

    // Types a query and answers its one search with the results.
    void search(const QString& query, std::vector<SearchResult> found) { test::searchAndAnswer(searcher, *root, query, std::move(found)); }

    void key(int k, Qt::KeyboardModifiers mods = Qt::NoModifier) { QTest::keyClick(root->field(), Qt::Key(k), mods); }

    test::ScopedHome home;
    test::TempDir data;
    std::unique_ptr<AppState> app;
    FakeSearcher searcher;
    std::unique_ptr<SearchOverlayRoot> root;
    int closes = 0;
    int activations = 0;
    std::vector<std::string> opened, revealed, previewed;
    // Paths whose files are no longer on the disk.
    std::set<std::string> gone;
};

// A fresh panel searches nothing. It shows the hint page with the whole computer as its scope, no
// selection and the field focused.
TEST_F(SearchOverlayRootTest, ANewPanelShowsTheStartPageWithoutSearching) {
    open();
    EXPECT_EQ(root->visiblePage(), "hint");
    EXPECT_TRUE(searcher.calls.empty());
    EXPECT_FALSE(root->isSearching());
    EXPECT_EQ(root->scope(), "/");
    EXPECT_EQ(root->selectedIndex(), -1);
    EXPECT_EQ(root->selectedResult(), nullptr);
    EXPECT_EQ(root->scopeLabel(), "This Computer");
    EXPECT_TRUE(root->hasKeyMonitor());
    EXPECT_TRUE(root->field()->hasFocus());
}

TEST_F(SearchOverlayRootTest, QuickTypingRunsOneSearchAfterThePause) {
    open();
    QSignalSpy called(&searcher, &FakeSearcher::called);
    // Three quick keys within the pause must yield a single searcher call. Until it is answered,
    // the panel reports the searching page.
    QTest::keyClicks(root->field(), "rep");
    EXPECT_EQ(root->query(), "rep");
    EXPECT_TRUE(root->isSearching());
    EXPECT_EQ(root->visiblePage(), "searching");
    EXPECT_EQ(root->statusText(), "Searching…");
    ASSERT_TRUE(called.wait(30000));
    ASSERT_EQ(searcher.calls.size(), 1u);
    EXPECT_EQ(searcher.calls[0].query, "rep");
    EXPECT_EQ(searcher.calls[0].scope, "/");
    QSignalSpy finished(root.get(), &SearchOverlayRoot::searchFinished);
    // Answering with three results selects the first row, so the index goes from -1 to 0.
    searcher.calls[0].answer(results(3));
    EXPECT_EQ(finished.count(), 1);
    EXPECT_EQ(root->visiblePage(), "results");
    EXPECT_EQ(root->selectedIndex(), 0);
    EXPECT_EQ(root->statusText(), "3 results");
}

// Tab makes Home the scope, but the place word "desktop" sends the search to Home/Desktop. The
// scope label still reads Home, because it follows the Tab cycle and not the word.
TEST_F(SearchOverlayRootTest, APlaceWordSearchesItsFolderWhateverTheScope) {
    open();
    key(Qt::Key_Tab);  // scope: home
    search("pdf desktop", {});
    EXPECT_EQ(searcher.calls.back().scope, home.home() + "/Desktop");
    EXPECT_EQ(searcher.calls.back().kind, SearchFilterKind::pdf);
    EXPECT_EQ(root->scopeLabel(), "Home");
    EXPECT_EQ(root->statusText(), "No results");
    EXPECT_EQ(root->visiblePage(), "noResults");
}

TEST_F(SearchOverlayRootTest, ReturnOpensCtrlReturnRevealsAndBothClose) {
    struct Case {
        int key;
        Qt::KeyboardModifiers mods;
        bool opens, reveals, previews, copies, closes;
    };
    // Ctrl+Y previews and leaves the panel open, while Ctrl+Shift+C copies the path and closes.
    // Plain and keypad Enter behave alike, with or without Ctrl.
    const Case cases[] = {
        {Qt::Key_Return, Qt::NoModifier, true, false, false, false, true},
        {Qt::Key_Enter, Qt::KeypadModifier, true, false, false, false, true},
        {Qt::Key_Return, Qt::ControlModifier, false, true, false, false, true},
        {Qt::Key_Enter, Qt::ControlModifier | Qt::KeypadModifier, false, true, false, false, true},
        {Qt::Key_Y, Qt::ControlModifier, false, false, true, false, false},
        {Qt::Key_C, Qt::ControlModifier | Qt::ShiftModifier, false, false, false, true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.key);
        open();
        search("file", results(3));
        // One Down moves the selection from row 0 to row 1, so every action must target file1.txt.
        key(Qt::Key_Down);
        opened.clear(), revealed.clear(), previewed.clear(), closes = 0;
        // Seeding the clipboard lets a key that does not copy be told apart: the text stays
        // "before".
        QGuiApplication::clipboard()->setText("before");
        key(c.key, c.mods);
        const std::string selected = "/elsewhere/file1.txt";
        EXPECT_EQ(opened, c.opens ? std::vector<std::string>{selected} : std::vector<std::string>{});
        EXPECT_EQ(revealed, c.reveals ? std::vector<std::string>{selected} : std::vector<std::string>{});
        EXPECT_EQ(previewed, c.previews ? std::vector<std::string>{selected} : std::vector<std::string>{});
        EXPECT_EQ(QGuiApplication::clipboard()->text(), c.copies ? QString::fromStdString(selected) : QString("before"));
        EXPECT_EQ(closes, c.closes ? 1 : 0);
        // The query still reads "file", so the key was consumed by the panel and not typed.
        EXPECT_EQ(root->query(), "file") << "the key must not reach the field";

        // With nothing selected the key does nothing, and is still taken.
        search("none", {});
        // After "none" returns no rows the selection is empty. The same key must then act on
        // nothing and close nothing, yet still stay out of the field.
        opened.clear(), revealed.clear(), previewed.clear(), closes = 0;
        key(c.key, c.mods);
        EXPECT_TRUE(opened.empty() && revealed.empty() && previewed.empty());
        EXPECT_EQ(closes, 0);
        EXPECT_EQ(root->query(), "none");
    }
}

TEST_F(SearchOverlayRootTest, UpAndDownStopAtTheEnds) {
    open();
    // With no results Down does nothing. Up with no selection still moves to index 0, and
    // selectedResult() stays null because there is no row 0.
    key(Qt::Key_Down);
    EXPECT_EQ(root->selectedIndex(), -1) << "Down with no results does nothing";
    key(Qt::Key_Up);
    EXPECT_EQ(root->selectedIndex(), 0) << "Up with no selection selects the first row";
    EXPECT_EQ(root->selectedResult(), nullptr);

    search("file", results(3));
    // With three rows, Up clamps at 0 and Down at 2. Each pair is a key and the index expected
    // after it.
    const std::pair<int, int> steps[] = {{Qt::Key_Up, 0}, {Qt::Key_Down, 1}, {Qt::Key_Down, 2}, {Qt::Key_Down, 2},
                                         {Qt::Key_Up, 1}, {Qt::Key_Up, 0}, {Qt::Key_Up, 0}};
    for (const auto& [k, expected] : steps) {
        key(k);
        EXPECT_EQ(root->selectedIndex(), expected);
        EXPECT_FALSE(root->scrollToSelected());
    }
}

TEST_F(SearchOverlayRootTest, KeysScrollTheSelectionToTheMiddleAndThePointerNever) {
    open();
    search("file", results(100));
    QScrollBar* bar = root->resultList()->verticalScrollBar();
    // Forty Down presses from row 0 reach row 40, which lies below the visible rows, so the list
    // must have scrolled.
    for (int i = 0; i < 40; ++i) key(Qt::Key_Down);
    EXPECT_EQ(root->selectedIndex(), 40);
    const int scrolled = bar->value();
    EXPECT_GT(scrolled, 0);
    // A selection set as the pointer sets it leaves the scroll position alone.
    root->setSelectedIndex(3);  // as the pointer does
    EXPECT_EQ(bar->value(), scrolled);
    // Down on the last row moves nothing, and the pointer afterwards still does not scroll.
    for (int i = 0; i < 100; ++i) key(Qt::Key_Down);
    EXPECT_EQ(root->selectedIndex(), 99);
    const int atEnd = bar->value();
    key(Qt::Key_Down);
    root->setSelectedIndex(60);
    EXPECT_EQ(bar->value(), atEnd);
}

TEST_F(SearchOverlayRootTest, ScopeCyclesBothWaysOnTabAndTheFooterFollows) {
    // Before home is known: SearchOverlayStateTest.ScopeCyclesBeforeHomeIsKnown.
    open();
    const std::string h = home.home();
    struct Step {
        int key;
        std::string scope;
        QString label;
    };
    // Tab cycles through "/", Home, Documents, Downloads and back to "/". Backtab walks the same
    // ring backwards. The footer repeats the label after "Scope: ".
    const Step steps[] = {{Qt::Key_Tab, h, "Home"},
                          {Qt::Key_Tab, h + "/Documents", "Documents"},
                          {Qt::Key_Tab, h + "/Downloads", "Downloads"},
                          {Qt::Key_Tab, "/", "This Computer"},
                          {Qt::Key_Backtab, h + "/Downloads", "Downloads"},
                          {Qt::Key_Backtab, h + "/Documents", "Documents"}};
    for (const Step& step : steps) {
        // Backtab is sent with Shift, as a keyboard delivers it.
        key(step.key, step.key == Qt::Key_Backtab ? Qt::ShiftModifier : Qt::NoModifier);
        EXPECT_EQ(root->scope(), step.scope);
        EXPECT_EQ(root->scopeLabel(), step.label);
        EXPECT_EQ(root->footerScopeText(), "Scope: " + step.label);
    }
}

TEST_F(SearchOverlayRootTest, EmptyQueryWithAScopeListsTheFolder) {
    open();
    QSignalSpy called(&searcher, &FakeSearcher::called);
    // A scope with an empty query still searches, with query "" in the home folder, and lists its
    // contents.
    key(Qt::Key_Tab);
    ASSERT_TRUE(called.wait(30000));
    EXPECT_EQ(searcher.calls.back().query, "");
    EXPECT_EQ(searcher.calls.back().scope, home.home());
    searcher.calls.back().answer(results(2, home.home()));
    EXPECT_EQ(root->visiblePage(), "results");
    // With the query already empty, Esc closes at once.
    key(Qt::Key_Escape);
    EXPECT_EQ(closes, 1) << "Esc with an empty query closes";
}

TEST_F(SearchOverlayRootTest, EscClearsTheQueryThenCloses) {
    open();
    search("report", results(2));
    // The first Esc empties the query, the results and the selection but keeps the panel open.
    // Only the second closes it.
    key(Qt::Key_Escape);
    EXPECT_EQ(root->query(), "");
    EXPECT_EQ(root->field()->text(), "");
    EXPECT_TRUE(root->results().empty());
    EXPECT_EQ(root->selectedIndex(), -1);
    EXPECT_EQ(closes, 0);
    key(Qt::Key_Escape);
    EXPECT_EQ(closes, 1);
}

TEST_F(SearchOverlayRootTest, KeysTypedIntoAnotherWindowPassThrough) {
    open();
    search("file", results(3));
    QWidget mainWindow;
    auto* other = new QLineEdit(&mainWindow);
    mainWindow.show();
    QApplication::setActiveWindow(&mainWindow);
    ASSERT_TRUE(QTest::qWaitForWindowActive(&mainWindow));
    other->setFocus();
    // Every key the panel handles is sent to a field in another window. None of them may change
    // the panel's selection, scope, query, help or services.
    const std::pair<int, Qt::KeyboardModifiers> keys[] = {
        {Qt::Key_Down, Qt::NoModifier},      {Qt::Key_Up, Qt::NoModifier},          {Qt::Key_Tab, Qt::NoModifier},
        {Qt::Key_Backtab, Qt::ShiftModifier}, {Qt::Key_Escape, Qt::NoModifier},     {Qt::Key_Return, Qt::NoModifier},
        {Qt::Key_Enter, Qt::KeypadModifier}, {Qt::Key_Return, Qt::ControlModifier}, {Qt::Key_C, Qt::ControlModifier | Qt::ShiftModifier},
        {Qt::Key_Y, Qt::ControlModifier},    {Qt::Key_I, Qt::ControlModifier}};
    // The one Down sent to the panel itself moves the selection to row 1. That is the value the
    // checks below expect to survive the other keys.
    key(Qt::Key_Down);
    for (const auto& [k, mods] : keys) QTest::keyClick(other, Qt::Key(k), mods);
    EXPECT_EQ(root->selectedIndex(), 1);
    EXPECT_EQ(root->scope(), "/");
    EXPECT_EQ(root->query(), "file");
    EXPECT_FALSE(root->showFilterHelp());
    EXPECT_EQ(closes, 0);
    EXPECT_TRUE(opened.empty() && revealed.empty() && previewed.empty());
    // Plain typing in the other window reaches its own field untouched.
    QTest::keyClicks(other, "abc");
    EXPECT_EQ(other->text(), "abc");
}

TEST_F(SearchOverlayRootTest, CtrlITogglesTheFilterHelpLikeItsButton) {
    open();
    search("pdf", {});
    EXPECT_TRUE(root->filterButton()->toolTip().contains("Ctrl+I"));
    EXPECT_TRUE(root->helpChips().isEmpty());
    key(Qt::Key_I, Qt::ControlModifier);
    EXPECT_TRUE(root->showFilterHelp());
    EXPECT_FALSE(root->helpChips().isEmpty());
    EXPECT_EQ(root->query(), "pdf");
    key(Qt::Key_I, Qt::ControlModifier);
    EXPECT_FALSE(root->showFilterHelp());
}

TEST_F(SearchOverlayRootTest, FindNodeWalksThePathFromTheScanRoot) {
    open();
    FileNode* scanRoot = app->rootNode();
    ASSERT_NE(scanRoot, nullptr);
    const std::string r = data.path();
    struct Case {
        std::string path;
        const char* name;  // nullptr: not found
    };
    // A lookup is found only through exact path components below the scan root. It misses for a
    // trailing slash, a doubled slash, a root-name prefix ("r2"), a name under a file, a path
    // outside the scan, and the empty path.
    const Case cases[] = {
        {r, "root"},
        {r + "/Projects", "Projects"},
        {r + "/Projects/app/main.cpp", "main.cpp"},
        {r + "/dat", "dat"},
        {r + "/data/x.bin", "x.bin"},
        {r + "/Projects/missing", nullptr},
        {r + "/Projects/", nullptr},
        {r + "//Projects", nullptr},
        {r + "2/Projects", nullptr},
        {r + "/dat/x.bin", nullptr},
        {"/elsewhere/file", nullptr},
        {"", nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        FileNode* node = root->findNode(c.path);
        if (!c.name) {
            EXPECT_EQ(node, nullptr);
        } else if (std::string(c.name) == "root") {
            EXPECT_EQ(node, scanRoot);
        } else {
            ASSERT_NE(node, nullptr);
            EXPECT_EQ(node->name(), c.name);
            EXPECT_EQ(node->path(), c.path);
        }
    }

    // Many paths at once (the filter bar's question) agree with the walk: singly, and in batches
    // where four or more meet in one folder, which is then read once for all of them.
    const std::vector<std::string> near = {r + "/Projects/app/a",      r + "/Projects/app/b", r + "/Projects/app/c",
                                           r + "/Projects/app/main.cpp/x", r + "/Projects/x/y",  r + "/Projects/readme",
                                           r + "/data/y.bin",          r + "/datum"};
    // The misses grow by every path above that is not found. The combined batch must still find
    // nothing.
    std::vector<std::string_view> misses(near.begin(), near.end());
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        const std::string_view one[] = {c.path};
        EXPECT_EQ(ScanPathLookup::containsAny(scanRoot, one), c.name != nullptr);
        if (!c.name) misses.push_back(c.path);
    }
    EXPECT_FALSE(ScanPathLookup::containsAny(scanRoot, misses));
    // With no scan root, nothing is ever contained.
    EXPECT_FALSE(ScanPathLookup::containsAny(nullptr, misses));
    for (const Case& c : cases) {
        if (!c.name) continue;
        SCOPED_TRACE(c.path);
        std::vector<std::string_view> batch = misses;
        // Inserting each found path at position 3 puts it among the misses below Projects/app. The
        // answer must be true however the batch is grouped.
        batch.insert(batch.begin() + 3, c.path);
        EXPECT_TRUE(ScanPathLookup::containsAny(scanRoot, batch));
    }
}

TEST_F(SearchOverlayRootTest, OpenInAppSelectsAScannedFolderAndOpensAnOutsideFile) {
    open();
    // Starting in the search section makes the switch to analysis visible when a scanned folder is
    // opened in the app.
    app->setSection(AppSection::search);
    const std::string folder = data.path() + "/Projects/app";
    search("app", {result("/elsewhere/app.txt"), result(folder, ResultKind::folder)});
    EXPECT_TRUE(root->canOpenInApp());
    EXPECT_FALSE(root->jumpButton()->isHidden());
    root->setSelectedIndex(1);
    // The selected folder lies in the scan. The panel selects and focuses its node in the app,
    // switches to analysis, activates the app and closes, and the open service is not called.
    root->jumpButton()->click();
    EXPECT_EQ(closes, 1);
    EXPECT_EQ(activations, 1);
    ASSERT_NE(app->selectedNode(), nullptr);
    EXPECT_EQ(app->selectedNode()->path(), folder);
    ASSERT_NE(app->focusNode(), nullptr);
    EXPECT_EQ(app->focusNode()->path(), folder);
    EXPECT_EQ(app->section(), AppSection::analysis);
    EXPECT_TRUE(opened.empty());

    root->setSelectedIndex(0);
    // A file outside the scan is handed to the open service instead, and the panel closes again.
    root->openSelectedInApp();
    EXPECT_EQ(opened, std::vector<std::string>{"/elsewhere/app.txt"});
    EXPECT_EQ(closes, 2);
}

TEST_F(SearchOverlayRootTest, TheJumpButtonShowsOnlyForFinishedResultsInTheScan) {
    // The panel is shown without waiting for the home folder. setQuery may start the search at
    // once or after the pause, so the wait only runs if no call has come yet.
    open(QString(), false);
    root->show();  // home not known yet
    QSignalSpy called(&searcher, &FakeSearcher::called);
    root->setQuery("main");
    if (searcher.calls.empty()) {
        ASSERT_TRUE(called.wait(30000));
    }
    EXPECT_FALSE(root->canOpenInApp()) << "hidden while searching";
    searcher.calls.back().answer({result(data.path() + "/Projects/app/main.cpp")});
    EXPECT_TRUE(root->canOpenInApp());
    search("other", {result("/elsewhere/main.cpp")});
    EXPECT_FALSE(root->canOpenInApp()) << "no result in the scan";
    EXPECT_TRUE(root->jumpButton()->isHidden());

    // A second unstarted panel never learns its home folder. Even a query there must keep the jump
    // unavailable.
    open(QString(), false);
    root->setQuery("x");
    EXPECT_TRUE(root->homePath().empty());
    EXPECT_FALSE(root->canOpenInApp()) << "hidden before the home folder is known";
}

TEST_F(SearchOverlayRootTest, TheFilterBarNamesEachFilterAndWhereItLooks) {
    open();
    struct Case {
        QString query;
        QStringList chips;
    };
    // Chips name the kind, then where the search looks, then size and date. Without a place word
    // the scope gives "in This Computer", and "songs" shows as the kind audio.
    const Case cases[] = {
        {"pdf ", {"pdf", "in This Computer"}},
        {"pdf desktop", {"pdf", "in Desktop"}},
        {"report >100MB week", {"in This Computer", ">100MB", "This week"}},
        {"songs downloads", {"audio", "in Downloads"}},
    };
    for (const Case& c : cases) {
        root->setQuery(c.query);
        QStringList texts;
        for (SearchChip* chip : root->filterBarChips()) texts << chip->text();
        EXPECT_EQ(texts, c.chips) << c.query.toStdString();
    }
    // Once Tab has made Home the scope, a query with no filter word shows one plain chip, "in
    // Home".
    key(Qt::Key_Tab);
    root->setQuery("report");
    ASSERT_EQ(root->filterBarChips().size(), 1);
    EXPECT_EQ(root->filterBarChips()[0]->text(), "in Home");
    EXPECT_EQ(root->filterBarChips()[0]->style(), SearchChip::Style::plain);
}

TEST_F(SearchOverlayRootTest, RemovingAChipDropsItsWordAndTheResults) {
    open();
    search("pdf report", results(2));
    ASSERT_EQ(root->filterBarChips()[0]->text(), "pdf");
    // Focus is cleared first, so hasFocus() afterwards shows that the click gave the focus back to
    // the field.
    root->field()->clearFocus();
    root->filterBarChips()[0]->click();
    // The expected query comes from the parser's own removing(). The test therefore follows its
    // rule for dropping a kind word, and the results and selection are cleared with it.
    EXPECT_EQ(root->query(), SearchQueryParser::removing(SearchTokenType::kind, "pdf report", home.home()));
    EXPECT_FALSE(root->query().contains("pdf"));
    EXPECT_TRUE(root->results().empty());
    EXPECT_EQ(root->selectedIndex(), -1);
    EXPECT_TRUE(root->field()->hasFocus());
}

TEST_F(SearchOverlayRootTest, HelpChipAndExampleClicks) {
    open();
    auto chipNamed = [this](const QString& text) -> SearchChip* {
        for (SearchChip* chip : root->helpChips())
            if (chip->text() == text) return chip;
        return nullptr;
    };
    // On the start page the help is there with nothing applied.
    ASSERT_NE(chipNamed("downloads"), nullptr);
    EXPECT_FALSE(chipNamed("downloads")->isApplied());
    // Unapplied chips are filled at about 12% alpha and at about 22% while hovered. An applied
    // chip is filled fully.
    const QColor faint = chipNamed("video")->fillColor();
    EXPECT_NEAR(faint.alphaF(), 0.12, 0.01);
    QEnterEvent enter(QPointF(2, 2), QPointF(2, 2), QPointF(2, 2));
    QApplication::sendEvent(chipNamed("video"), &enter);
    EXPECT_EQ(root->hoveredChip(), QString("video"));
    EXPECT_NEAR(chipNamed("video")->fillColor().alphaF(), 0.22, 0.01);
    QEvent leave(QEvent::Leave);
    QApplication::sendEvent(chipNamed("video"), &leave);
    EXPECT_FALSE(root->hoveredChip());

    root->setQuery("pdf desktop");
    key(Qt::Key_I, Qt::ControlModifier);
    ASSERT_NE(chipNamed("downloads"), nullptr);
    EXPECT_TRUE(chipNamed("desktop")->isApplied());
    EXPECT_EQ(chipNamed("desktop")->fillColor().alphaF(), 1.0) << "an applied chip keeps its full fill";
    root->field()->clearFocus();
    chipNamed("downloads")->click();
    // A place chip replaces the place word already in the query and adds a trailing space, so "pdf
    // desktop" becomes "pdf downloads ".
    EXPECT_EQ(root->query(), "pdf downloads ");
    EXPECT_TRUE(chipNamed("downloads")->isApplied());
    EXPECT_FALSE(chipNamed("desktop")->isApplied());
    EXPECT_TRUE(root->field()->hasFocus());

    search("x >100MB >5gb", results(2));
    // Clicking a size chip drops size words as removing(size) does, and clears the results and the
    // selection.
    chipNamed(">100mb")->click();
    EXPECT_EQ(root->query(), SearchQueryParser::removing(SearchTokenType::size, "x >100MB >5gb", home.home()));
    EXPECT_TRUE(root->results().empty());
    EXPECT_EQ(root->selectedIndex(), -1);

    // The examples replace the whole line.
    root->setQuery("");
    SearchChip* example = nullptr;
    // Only an example chip with this text that is visible in the panel qualifies, so a chip of
    // another style or on a hidden page is not picked.
    for (SearchChip* chip : root->findChildren<SearchChip*>())
        if (chip->style() == SearchChip::Style::example && chip->text() == "pdf desktop" && chip->isVisibleTo(root.get())) example = chip;
    ASSERT_NE(example, nullptr);
    root->field()->clearFocus();
    // An example replaces the whole line, with a trailing space, and returns the focus to the
    // field.
    example->click();
    EXPECT_EQ(root->query(), "pdf desktop ");
    EXPECT_TRUE(root->field()->hasFocus());
}

TEST_F(SearchOverlayRootTest, RowsShowPathsBelowHomeWithoutTheHomeFolder) {
    // The home prefix is cut only at a folder boundary: "/home/ann2/x" and "/home/annex" stay
    // whole, and home itself shows as "". A home with a trailing slash behaves alike, an empty
    // home leaves every path as given, and a home of "/" does not strip "/etc/hosts".
    const std::pair<std::string, QString> cases[] = {
        {"/home/ann/Documents/report.pdf", "/Documents/report.pdf"},
        {"/home/ann/Downloads/x.zip", "/Downloads/x.zip"},
        {"/home/ann2/x", "/home/ann2/x"},
        {"/home/annex", "/home/annex"},
        {"/home/ann", ""},
        {"/etc/hosts", "/etc/hosts"},
    };
    for (const auto& [path, shown] : cases) {
        EXPECT_EQ(SearchResultsModel::displayPath(path, "/home/ann"), shown) << path;
        EXPECT_EQ(SearchResultsModel::displayPath(path, "/home/ann/"), shown) << path;
        EXPECT_EQ(SearchResultsModel::displayPath(path, ""), QString::fromStdString(path)) << path;
    }
    EXPECT_EQ(SearchResultsModel::displayPath("/etc/hosts", "/"), "/etc/hosts");
}

TEST_F(SearchOverlayRootTest, RowMenuAndClickActOnTheRowThenClose) {
    open();
    search("file", results(3));
    std::unique_ptr<QMenu> menu(root->rowMenu(2, nullptr));
    QStringList items;
    for (QAction* a : menu->actions()) items << a->text();
    EXPECT_EQ(items, (QStringList{"Open", "Reveal in File Manager", "Preview (Ctrl+Y)", "Copy Path"}));
    // Copy, Reveal and Preview each act on row 2, file2.txt, and each closes the panel, so closes
    // reaches 3. Preview from the menu closes, unlike Ctrl+Y.
    menu->actions()[3]->trigger();
    EXPECT_EQ(QGuiApplication::clipboard()->text(), "/elsewhere/file2.txt");
    menu->actions()[1]->trigger();
    EXPECT_EQ(revealed, std::vector<std::string>{"/elsewhere/file2.txt"});
    menu->actions()[2]->trigger();
    EXPECT_EQ(previewed, std::vector<std::string>{"/elsewhere/file2.txt"});
    EXPECT_EQ(closes, 3);

    // A click opens its row; the pointer's hover selects without a key.
    SearchResultList* list = root->resultList();
    const QRect second = list->visualRect(list->model()->index(1, 0));
    QTest::mouseMove(list->viewport(), second.center());
    // The same move is also sent straight to the viewport, so the list receives a move event
    // either way.
    QMouseEvent move(QEvent::MouseMove, QPointF(second.center()), QPointF(list->viewport()->mapToGlobal(second.center())),
                     Qt::NoButton, Qt::NoButton, Qt::NoModifier);
    QApplication::sendEvent(list->viewport(), &move);
    EXPECT_EQ(root->selectedIndex(), 1);
    // A click on row 1 opens file1.txt and closes the panel, the fourth close.
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, second.center());
    EXPECT_EQ(opened, std::vector<std::string>{"/elsewhere/file1.txt"});
    EXPECT_EQ(closes, 4);

    // Dragging a row out carries its file.
    std::unique_ptr<QMimeData> mime(list->model()->mimeData({list->model()->index(0, 0)}));
    ASSERT_TRUE(mime);
    ASSERT_EQ(mime->urls().size(), 1);
    EXPECT_EQ(mime->urls()[0].toLocalFile(), "/elsewhere/file0.txt");
}

}  // namespace

// What is wrong with the search itself shows: why the index is not kept in the footer, and why
// no search can run on the no-results page instead of "No matches".
TEST_F(SearchOverlayRootTest, TheSearchersNoticeShowsInTheFooterOrOnTheNoResultsPage) {
    SearchOverlayState::Notice notice;
    open();
    // The source reads the local notice on every call, so changing it and searching again changes
    // what shows.
    root->state().setNoticeSource([&notice] { return notice; });
    search("report", {});
    EXPECT_EQ(root->footerNoticeText(), QString());
    EXPECT_EQ(root->noResultsText(), QString::fromUtf8("No matches for “report”"));

    // A notice whose flag is false goes to the footer and leaves the no-results text alone.
    notice = {"Search index not kept: the disk is full", false};
    root->state().searchAgain();
    EXPECT_EQ(root->footerNoticeText(), "Search index not kept: the disk is full");

    // A notice whose flag is true replaces the no-results text and leaves the footer empty.
    notice = {"Search is unavailable: kestrova-find is missing", true};
    search("reports", {});
    EXPECT_EQ(root->noResultsText(), "Search is unavailable: kestrova-find is missing");
    EXPECT_EQ(root->footerNoticeText(), QString());
}

// A result whose file went since the answer (an answer may be up to a refresh old) is not
// opened: the panel stays, drops its row and says what became of it, on Return, on a click and
// from the row's menu alike.
TEST_F(SearchOverlayRootTest, AResultGoneFromTheDiskKeepsThePanelAndSaysSo) {
    open();
    search("file", results(4));
    // Only file3.txt remains on the disk.
    gone = {"/elsewhere/file0.txt", "/elsewhere/file1.txt", "/elsewhere/file2.txt"};
    // Return on the gone file0 drops its row and moves the selection to file1, which leaves three
    // rows.
    key(Qt::Key_Return);
    EXPECT_TRUE(opened.empty());
    EXPECT_EQ(closes, 0);
    EXPECT_EQ(root->footerNoticeText(), QString::fromUtf8("“file0.txt” was moved or deleted"));
    ASSERT_EQ(root->results().size(), 3u);
    EXPECT_EQ(root->selectedResult()->path, "/elsewhere/file1.txt");

    // Ctrl+Return on the gone file1 drops it as well, leaving file2 and file3.
    key(Qt::Key_Return, Qt::ControlModifier);
    EXPECT_TRUE(revealed.empty());
    EXPECT_EQ(root->footerNoticeText(), QString::fromUtf8("“file1.txt” was moved or deleted"));

    SearchResultList* list = root->resultList();
    // Row 0 is now file2, also gone, so the click drops it and leaves only file3.
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, list->visualRect(list->model()->index(0, 0)).center());
    EXPECT_TRUE(opened.empty());
    EXPECT_EQ(closes, 0);
    ASSERT_EQ(root->results().size(), 1u);

    // The one left is there: it opens, and the panel closes.
    key(Qt::Key_Return);
    EXPECT_EQ(opened, std::vector<std::string>{"/elsewhere/file3.txt"});
    EXPECT_EQ(closes, 1);
}

// A result whose folder stopped answering (a network or FUSE mount whose server went away), or
// such a mount point itself: Return, a click and the row's menu do not do nothing and say nothing.
// The panel says that the folder (or the mount) does not answer, keeps the row and stays open;
// the check that the file is there runs off the window's thread.
TEST_F(SearchOverlayRootTest, AResultWhoseFolderDoesNotAnswerIsSaidSo) {
    test::TempDir elsewhere;
    // The mount never answers. Without FUSE the test is skipped, and the deadline limits how long
    // the mount can hold the test.
    test::SilentFuseMount share(elsewhere.makeDir("share"));
    if (!share.available()) GTEST_SKIP() << share.reason();
    test::MountDeadline deadline(std::chrono::seconds(60), {&share});
    open();
    // The panel's own checks, not the fixture's.
    SearchOverlayRoot::Services services;
    // Only open and home are set here, so the panel uses its own check of whether a file is there.
    services.open = [this](const std::string& p) { opened.push_back(p); };
    services.home = [this] { return home.home(); };
    root->setServices(services);
    // Row 0 is a file inside the silent mount. Row 1 is the mount point itself, read as
    // unreadable.
    search("share", {result(share.path() + "/notes.txt"), SearchResult::unreadMountPoint(share.path(), "share")});
    const QString inside = QString::fromUtf8("The folder of “notes.txt” does not answer");
    const QString mount = QString::fromUtf8("“share” does not answer");
    SearchResultList* list = root->resultList();
    struct Case {
        const char* what;
        std::function<void()> act;
        QString said;
    };
    // Return and a click on row 0 report the file's folder. Return on row 1, and the menu's first
    // action on row 1, report the mount by name.
    const Case cases[] = {
        {"Return", [&] { key(Qt::Key_Return); }, inside},
        {"Return on the mount", [&] {
             root->setSelectedIndex(1);
             key(Qt::Key_Return);
         }, mount},
        {"click", [&] { QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, list->visualRect(list->model()->index(0, 0)).center()); },
         inside},
        {"menu", [&] { std::unique_ptr<QMenu>(root->rowMenu(1, nullptr))->actions()[0]->trigger(); }, mount},
    };
    for (const Case& c : cases) {
        c.act();
        // The answer comes from a check off the window's thread, so the footer is awaited. Unlike
        // a gone file, both rows stay.
        EXPECT_TRUE(QTest::qWaitFor([&] { return root->footerNoticeText() == c.said; }, 20000))
            << c.what << ": " << root->footerNoticeText().toStdString();
        EXPECT_TRUE(opened.empty()) << c.what;
        EXPECT_EQ(closes, 0) << c.what;
        EXPECT_EQ(root->results().size(), 2u) << c.what;
    }
    // The deadline not having passed shows that no action waited on the mount itself.
    EXPECT_FALSE(deadline.passed()) << "the panel waited on the mount";
}
