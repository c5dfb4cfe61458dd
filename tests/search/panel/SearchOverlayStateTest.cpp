// The search panel's state driven without a window, over a fake searcher: the dropping of stale
// answers and of a hidden panel's search, the page the results area shows, what every key does
// and asks of the panel, the selection's scrolling, the scope before home is known, and which
// help chips the query applies.
#include "search/SearchQueryParser.h"
#include "search/SpotlightSearcher.h"
#include "search/panel/SearchOverlayState.h"
#include "state/AppState.h"
#include "support/TempDir.h"

#include "../QStringPrinter.h"
#include "FakeSearcher.h"

#include <QSignalSpy>
#include <QTest>
#include <gtest/gtest.h>

#include <csignal>
#include <sys/stat.h>
#include <sys/types.h>

using namespace kestrova;
using test::FakeSearcher;
using test::result;
using test::results;
using Page = SearchOverlayState::Page;
using Outcome = SearchOverlayState::KeyOutcome;
using Act = SearchOverlayState::KeyOutcome::Act;

namespace {

class SearchOverlayStateTest : public ::testing::Test {
protected:
    SearchOverlayStateTest() {
        AppState::Options options;
        options.flashMilliseconds = 60'000;
        app = std::make_unique<AppState>(options);
    }

    // A state as a panel on screen with its home known makes it, unless told not to start.
    void open(const QString& query = QString(), bool start = true) {
        state = std::make_unique<SearchOverlayState>(*app, query);
        state->setSearcher(searcher.function());
        if (!start) return;
        state->setShown(true);
        state->start(home.home());
    }

    // Sets the query and answers its one search with the results.
    void search(const QString& query, std::vector<SearchResult> found) { test::searchAndAnswer(searcher, *state, query, std::move(found)); }

    Outcome key(int k, Qt::KeyboardModifiers mods = Qt::NoModifier) { return state->handleKey(k, mods); }

    test::ScopedHome home;
    std::unique_ptr<AppState> app;
    FakeSearcher searcher;
    std::unique_ptr<SearchOverlayState> state;
};

TEST_F(SearchOverlayStateTest, AnOlderSearchsAnswerIsDropped) {
    open();
    QSignalSpy called(&searcher, &FakeSearcher::called);
    state->setQuery("alpha");
    ASSERT_TRUE(called.wait(30000));
    state->setQuery("beta");
    ASSERT_TRUE(called.wait(30000));
    ASSERT_EQ(searcher.calls.size(), 2u);
    searcher.calls[0].answer(results(5));
    EXPECT_TRUE(state->results().empty());
    EXPECT_TRUE(state->isSearching());
    searcher.calls[1].answer(results(2));
    EXPECT_EQ(state->results().size(), 2u);
    EXPECT_FALSE(state->isSearching());
    // A query with nothing to search for ends the search at once, with no call.
    state->setQuery("  ");
    EXPECT_FALSE(state->isSearching());
    EXPECT_TRUE(state->results().empty());
    EXPECT_EQ(searcher.calls.size(), 2u);
}

TEST_F(SearchOverlayStateTest, AHiddenPanelDropsItsSearchAndStartsItOverWhenShown) {
    open(QString(), false);
    QSignalSpy called(&searcher, &FakeSearcher::called);
    state->setQuery("report");
    EXPECT_FALSE(state->isSearching()) << "no search before the panel shows";

    state->setShown(true);
    ASSERT_TRUE(called.wait(30000));
    ASSERT_EQ(searcher.calls.size(), 1u);
    state->dropSearch();
    state->setShown(false);
    searcher.calls[0].answer(results(3));
    EXPECT_TRUE(state->results().empty()) << "the hidden panel's answer is dropped";
    state->setQuery("report2");
    EXPECT_FALSE(called.wait(3 * SearchOverlayState::kDebounceMs)) << "no search while hidden";

    state->setShown(true);
    ASSERT_TRUE(called.wait(30000));
    ASSERT_EQ(searcher.calls.size(), 2u);
    EXPECT_EQ(searcher.calls[1].query, "report2");
    searcher.calls[1].answer(results(2));
    EXPECT_EQ(state->results().size(), 2u);
}

TEST_F(SearchOverlayStateTest, ThePageFollowsTheSearch) {
    open();
    EXPECT_EQ(state->page(), Page::hint);
    state->setQuery("report");
    EXPECT_EQ(state->page(), Page::searching);
    ASSERT_TRUE(QSignalSpy(&searcher, &FakeSearcher::called).wait(30000));
    searcher.calls.back().answer({});
    EXPECT_EQ(state->page(), Page::noResults);
    search("report2", results(2));
    EXPECT_EQ(state->page(), Page::results);
    // The next key keeps the last results on show, with the status saying a search runs, until
    // the new ones arrive.
    state->setQuery("report23");
    EXPECT_TRUE(state->isSearching());
    EXPECT_EQ(state->page(), Page::results);
    EXPECT_EQ(state->results().size(), 2u);
    EXPECT_EQ(state->statusText(), "Searching…");
    ASSERT_TRUE(QSignalSpy(&searcher, &FakeSearcher::called).wait(30000));
    searcher.calls.back().answer(results(1));
    EXPECT_EQ(state->page(), Page::results);
    EXPECT_EQ(state->results().size(), 1u);

    // An empty query lists the scope's folder; an empty folder shows the start page, as the
    // whole computer always does.
    state->setQuery("");
    EXPECT_EQ(state->page(), Page::hint);
    state->cycleScope(true);
    ASSERT_TRUE(QSignalSpy(&searcher, &FakeSearcher::called).wait(30000));
    searcher.calls.back().answer({});
    EXPECT_EQ(state->page(), Page::hint);
    state->cycleScope(true);
    ASSERT_TRUE(QSignalSpy(&searcher, &FakeSearcher::called).wait(30000));
    searcher.calls.back().answer(results(2, home.home() + "/Documents"));
    EXPECT_EQ(state->page(), Page::results);
}

TEST_F(SearchOverlayStateTest, StatusTexts) {
    open();
    search("one", results(1));
    EXPECT_EQ(state->statusText(), "1 result");
    search("two", results(2));
    EXPECT_EQ(state->statusText(), "2 results");
    search("none", {});
    EXPECT_EQ(state->statusText(), "No results");
}

TEST_F(SearchOverlayStateTest, EachKeyTellsThePanelWhatToDo) {
    struct Case {
        int key;
        Qt::KeyboardModifiers mods;
        Outcome selected;  // with the second of three results selected
        Outcome none;      // with no result
    };
    const std::string second = "/elsewhere/file1.txt";
    const Outcome taken{true, Act::none, "", false, false};
    const Case cases[] = {
        {Qt::Key_Return, Qt::NoModifier, {true, Act::open, second, true, false}, taken},
        {Qt::Key_Enter, Qt::KeypadModifier, {true, Act::open, second, true, false}, taken},
        {Qt::Key_Return, Qt::ControlModifier, {true, Act::reveal, second, true, false}, taken},
        {Qt::Key_Return, Qt::ControlModifier | Qt::AltModifier, {true, Act::reveal, second, true, false}, taken},
        {Qt::Key_Y, Qt::ControlModifier, {true, Act::preview, second, false, false}, taken},
        {Qt::Key_C, Qt::ControlModifier | Qt::ShiftModifier, {true, Act::copy, second, true, false}, taken},
        {Qt::Key_I, Qt::ControlModifier, {true, Act::none, "", false, true}, {true, Act::none, "", false, true}},
        // Keys the field needs pass on, with or without a modifier the panel does not bind.
        {Qt::Key_Y, Qt::NoModifier, {}, {}},
        {Qt::Key_C, Qt::ControlModifier, {}, {}},
        {Qt::Key_Y, Qt::ControlModifier | Qt::ShiftModifier, {}, {}},
        {Qt::Key_Left, Qt::NoModifier, {}, {}},
        {Qt::Key_Backspace, Qt::NoModifier, {}, {}},
        {Qt::Key_A, Qt::ControlModifier, {}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << std::hex << c.key << " " << c.mods.toInt());
        open();
        search("file", results(3));
        state->setSelectedIndex(1);
        EXPECT_EQ(key(c.key, c.mods), c.selected);
        EXPECT_EQ(state->query(), "file");
        search("none", {});
        EXPECT_EQ(key(c.key, c.mods), c.none);
    }
}

TEST_F(SearchOverlayStateTest, CtrlITogglesTheHelpWhichShowsBelowOnlyWithAQuery) {
    open();
    key(Qt::Key_I, Qt::ControlModifier);
    EXPECT_TRUE(state->showFilterHelp());
    EXPECT_FALSE(state->helpBelowShown()) << "the start page holds the help already";
    state->setQuery("pdf");
    EXPECT_TRUE(state->helpBelowShown());
    key(Qt::Key_I, Qt::ControlModifier);
    EXPECT_FALSE(state->helpBelowShown());
}

TEST_F(SearchOverlayStateTest, EscClearsTheQueryThenAsksToClose) {
    open();
    search("report", results(2));
    EXPECT_EQ(key(Qt::Key_Escape), (Outcome{true, Act::none, "", false, false}));
    EXPECT_EQ(state->query(), "");
    EXPECT_TRUE(state->results().empty());
    EXPECT_EQ(state->selectedIndex(), -1);
    EXPECT_EQ(key(Qt::Key_Escape), (Outcome{true, Act::none, "", true, false}));
}

TEST_F(SearchOverlayStateTest, OnlyAKeyThatMovesTheSelectionAsksToScroll) {
    open();
    search("file", results(3));
    ASSERT_EQ(state->selectedIndex(), 0);
    EXPECT_FALSE(state->scrollToSelected()) << "a new result set does not scroll";
    const std::pair<int, bool> steps[] = {{Qt::Key_Down, true}, {Qt::Key_Down, true}, {Qt::Key_Down, false},
                                          {Qt::Key_Up, true},   {Qt::Key_Up, true},   {Qt::Key_Up, false}};
    for (const auto& [k, scrolls] : steps) {
        key(k);
        EXPECT_EQ(state->takeScrollToSelected(), scrolls);
        EXPECT_FALSE(state->scrollToSelected()) << "taking it clears it";
    }
    state->setSelectedIndex(2);
    EXPECT_FALSE(state->scrollToSelected()) << "the pointer never scrolls";
}

TEST_F(SearchOverlayStateTest, TabCompletesAPendingWordThenCyclesTheScope) {
    open();
    const ParsedSearch parsed = SearchQueryParser::parse("pictu", home.home());
    ASSERT_TRUE(parsed.pending);
    search("pictu", results(2));
    key(Qt::Key_Tab);
    EXPECT_EQ(state->query(), parsed.pending->completion + " ");
    EXPECT_TRUE(state->results().empty());
    EXPECT_EQ(state->selectedIndex(), -1);
    EXPECT_EQ(state->scope(), "/");
    key(Qt::Key_Tab);
    EXPECT_EQ(state->scope(), home.home());
    EXPECT_EQ(state->scopeLabel(), "Home");
}

TEST_F(SearchOverlayStateTest, ScopeCyclesBeforeHomeIsKnown) {
    open(QString(), false);  // not started: no home yet
    ASSERT_TRUE(state->homePath().empty());
    const std::vector<std::string> forward = {"/Documents", "/Downloads", "/"};
    for (const std::string& expected : forward) {
        state->cycleScope(true);
        EXPECT_EQ(state->scope(), expected);
    }
    state->cycleScope(false);
    EXPECT_EQ(state->scope(), "/Downloads");
    EXPECT_EQ(state->scopeLabel(), "Downloads");
}

TEST_F(SearchOverlayStateTest, HelpChipsFollowTheQuery) {
    const std::string h = "/home/u";
    struct Case {
        QString query;
        QStringList applied;
    };
    const Case cases[] = {
        {"", {}},
        {"music", {"music"}},
        {"songs", {"music"}},
        {"application", {"app"}},
        {"pdf desktop", {"pdf", "desktop"}},
        {"x >100MB", {">100mb"}},
        {"x >100.0mb", {}},
        {"recent", {"week"}},
    };
    const QStringList all = {"folder", "image", "video", "pdf", "app", "code", "archive", "music", "desktop", "downloads",
                             "documents", "home", "pictures", ">100mb", "<1gb", ">500mb", ">5gb", "today", "yesterday", "week", "month"};
    for (const Case& c : cases) {
        const ParsedSearch parsed = SearchQueryParser::parse(c.query, h);
        QStringList applied;
        for (const QString& chip : all)
            if (SearchOverlayState::chipApplied(chip, parsed)) applied << chip;
        EXPECT_EQ(applied, c.applied) << c.query.toStdString();
    }
}



// When the searcher's index changes (a refresh ended), the search on show is asked again: a
// file made just before the panel opened is found without typing anything.
TEST_F(SearchOverlayStateTest, TheSearchOnShowIsAskedAgainWhenTheIndexChanges) {
    open();
    search("report", {});
    ASSERT_EQ(state->page(), Page::noResults);
    QSignalSpy called(&searcher, &FakeSearcher::called);
    emit SpotlightSearcher::shared().indexChanged();
    ASSERT_TRUE(called.wait(30000));
    ASSERT_EQ(searcher.calls.size(), 2u);
    EXPECT_EQ(searcher.calls.back().query, "report");
    searcher.calls.back().answer(results(1));
    EXPECT_EQ(state->results().size(), 1u);
    // A hidden panel asks nothing.
    state->setShown(false);
    emit SpotlightSearcher::shared().indexChanged();
    EXPECT_FALSE(called.wait(3 * SearchOverlayState::kDebounceMs));
}

// A notice the searcher learns of by itself (its reading of the index's folder comes after the
// panel opened) shows without typing, and asks for no search.
TEST_F(SearchOverlayStateTest, ANoticeLearntLaterShowsWithoutAskingAgain) {
    open();
    search("report", {});
    QSignalSpy changed(state.get(), &SearchOverlayState::changed);
    QSignalSpy called(&searcher, &FakeSearcher::called);
    emit SpotlightSearcher::shared().noticeChanged();
    EXPECT_EQ(changed.count(), 1);
    EXPECT_FALSE(called.wait(3 * SearchOverlayState::kDebounceMs));
}

// A refresh that ends while results are on show asks again and keeps them on show, the status
// saying a search runs, until the new answer is in: the panel never passes through the searching
// page or "No results" on its way to the refreshed answer, and says there are none only once an
// answer of none is in.
TEST_F(SearchOverlayStateTest, AnAnswerAskedAgainReplacesTheResultsOnShowOnlyOnceItIsIn) {
    open();
    search("report", results(3));
    std::vector<std::pair<Page, QString>> seen;
    QObject::connect(state.get(), &SearchOverlayState::changed, [&] { seen.emplace_back(state->page(), state->statusText()); });
    QSignalSpy called(&searcher, &FakeSearcher::called);
    for (const int answered : {4, 0}) {
        seen.clear();
        emit SpotlightSearcher::shared().indexChanged();
        ASSERT_TRUE(called.wait(30000));
        EXPECT_TRUE(state->isSearching());
        EXPECT_FALSE(state->results().empty());
        searcher.calls.back().answer(results(answered));
        ASSERT_FALSE(seen.empty());
        const std::pair<Page, QString> last = seen.back();
        seen.pop_back();
        for (const auto& [page, status] : seen) {
            EXPECT_EQ(page, Page::results) << answered;
            EXPECT_NE(status, "No results") << answered;
        }
        EXPECT_EQ(last.first, answered ? Page::results : Page::noResults);
        EXPECT_EQ(last.second, answered ? "4 results" : "No results");
    }
}

// While the panel stays on screen the index is brought up to date now and then, so that a file
// made meanwhile is found (the end of each refresh asks the search on show again); a hidden
// panel asks for none.
TEST_F(SearchOverlayStateTest, TheIndexIsRefreshedWhileThePanelStaysOnScreen) {
    open(QString(), false);
    int refreshes = 0;
    state->setIndexRefresher([&refreshes] { ++refreshes; }, 20);
    EXPECT_FALSE(QTest::qWaitFor([&] { return refreshes > 0; }, 100)) << "none before the panel shows";
    state->setShown(true);
    EXPECT_TRUE(QTest::qWaitFor([&] { return refreshes >= 2; }, 30000));
    state->setShown(false);
    const int seen = refreshes;
    QTest::qWait(100);
    EXPECT_EQ(refreshes, seen);
}

// A result found gone when acted on leaves the results and is said; the next query clears it.
TEST_F(SearchOverlayStateTest, AResultFoundGoneLeavesTheResultsAndIsSaid) {
    open();
    search("file", results(3));
    state->setSelectedIndex(2);
    state->resultGone("/elsewhere/file1.txt");
    EXPECT_EQ(state->results().size(), 2u);
    EXPECT_EQ(state->selectedResult()->path, "/elsewhere/file2.txt");
    EXPECT_EQ(state->notice().text, QString::fromUtf8("“file1.txt” was moved or deleted"));
    state->resultGone("/elsewhere/file2.txt");
    EXPECT_EQ(state->selectedResult()->path, "/elsewhere/file0.txt");
    state->setQuery("files");
    EXPECT_EQ(state->notice().text, QString());
}

// A search whose helper prints a line and then never ends its answer: after a while without an
// answer the panel says so and keeps listening; Esc, a new query or the panel's hiding end the
// helper.
TEST(SearchOverlayStateSlowHelper, ASearchWithoutAnAnswerSaysSoAndEndsWithEscOrANewQuery) {
    test::ScopedHome home;
    test::TempDir dir;
    const std::string script = dir.writeFile(
        "helper.sh", "#!/bin/sh\nprintf '%s\\n' /nowhere/first\ncase \"$*\" in *slow*) exec sleep 1000;; esac\n");
    ASSERT_EQ(::chmod(script.c_str(), 0755), 0);
    AppState app;
    enum class End { escape, newQuery, hidden };
    for (const End end : {End::escape, End::newQuery, End::hidden}) {
        SCOPED_TRACE(int(end));
        SpotlightSearcher searcher(QString::fromStdString(script));
        SearchOverlayState state(app, QString());
        state.setSearcher([&](const QString& q, const std::string& scope, std::optional<SearchFilterKind> kind,
                              const SearchFilters& filters, std::function<void(std::vector<SearchResult>)> answer) {
            searcher.search(q, scope, kind, filters, std::move(answer));
        });
        state.setSearchStopper([&] { searcher.stopSearch(); }, 300);
        state.setNoticeSource([] { return SearchOverlayState::Notice{}; });
        state.setShown(true);
        state.start(home.home());
        state.setQuery("slow");
        ASSERT_TRUE(QTest::qWaitFor([&] { return searcher.activeProcess() != 0; }, 30000));
        const pid_t helper = pid_t(searcher.activeProcess());
        ASSERT_TRUE(QTest::qWaitFor([&] { return !state.notice().text.isEmpty(); }, 30000));
        EXPECT_EQ(state.notice().text, "The search is taking long; still waiting for its answer");
        EXPECT_TRUE(state.isSearching());
        EXPECT_EQ(::kill(helper, 0), 0) << "the helper was ended while the panel still listened";

        if (end == End::escape) state.handleKey(Qt::Key_Escape, Qt::NoModifier);
        else if (end == End::newQuery) state.setQuery("quick");
        else state.dropSearch();
        EXPECT_TRUE(state.notice().text.isEmpty());
        EXPECT_TRUE(QTest::qWaitFor([&] { return ::kill(helper, 0) != 0; }, 30000)) << "the helper still runs";
        if (end == End::newQuery) {
            EXPECT_TRUE(QTest::qWaitFor([&] { return !state.isSearching(); }, 30000));
            EXPECT_TRUE(state.notice().text.isEmpty());
        }
    }
}

}  // namespace
