// The Duplicates screen over real searches of a private folder: header button, progress texts,
// content states, summary, group paging, and the keep controls of the rows driving the state.
#include "core/scan/ByteFormatter.h"
#include "screens/cleanup/DuplicateGroupHeader.h"
#include "screens/cleanup/DuplicateGroupRow.h"
#include "screens/cleanup/DuplicateMemberRow.h"
#include "screens/cleanup/DuplicatesView.h"
#include "shell/AppActions.h"
#include "shell/ContentView.h"
#include "support/StateWaits.h"
#include "widgets/TextLabel.h"
#include "state/AppState.h"
#include "support/TempDir.h"

#include <QAbstractButton>
#include <QApplication>
#include <QSignalSpy>
#include <QTest>
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <map>
#include <set>
#include <sys/stat.h>

using namespace kestrova;
namespace fs = std::filesystem;

namespace {

// Content of one group's copies: `bytes` bytes that differ from every other group's.
std::string groupContent(int group, size_t bytes) {
    // The string is first filled with dots, then every byte is overwritten by repeating the tag.
    // For example, group 1 uses the 8-character tag "group-1-", and byte i is tag[i % 8]. Copies
    // of one group are therefore byte-identical. Different groups already differ inside the tag
    // prefix, so a search can never merge two groups.
    std::string text(bytes, '.');
    const std::string tag = "group-" + std::to_string(group) + "-";
    for (size_t i = 0; i < bytes; ++i) text[i] = tag[i % tag.size()];
    return text;
}

// What a copy frees on disk, as the screen writes it: the blocks the file takes.
QString allocatedText(const std::string& path, int copies = 1) {
    // The stat buffer is zero-initialised and EXPECT is used rather than ASSERT, because gtest's
    // ASSERT macros only compile in functions returning void. If stat fails, the failure is
    // reported with the path and the text is built from zero blocks.
    struct stat st {};
    EXPECT_EQ(::stat(path.c_str(), &st), 0) << path;
    // st_blocks counts 512-byte units, so the result is the allocated size rather than the logical
    // one. For example, a 1024-byte file stored in one 4 KiB block reports 8 blocks, which gives
    // 4096 bytes per copy before multiplying by `copies`.
    return QString::fromStdString(ByteFormatter::string(int64_t(st.st_blocks) * 512 * copies));
}

// The name of the folder that holds the node.
std::string folderOf(const FileNode& node) {
    // Copies share file names across folders, so the tests tell them apart by folder. For example,
    // ".../a/one.bin" gives "a".
    return fs::path(node.path()).parent_path().filename().string();
}

// Each test gets a fresh home, temp folder, AppState and parent window. Members are destroyed in
// reverse order, so `window`, which owns `view`, goes before `app`, and the widgets never outlive
// the state they read.
class DuplicatesViewTest : public ::testing::Test {
protected:
    DuplicatesViewTest() {
        AppState::Options options;
        // Options are passed at construction. The flash duration is set to 60 000 ms, twice the 30
        // s waits used throughout these tests.
        options.flashMilliseconds = 60'000;
        app = std::make_unique<AppState>(options);
    }

    // Three groups: two copies of 1 KB, two of 2 KB, three of 10 KB, the last modified newest in c/.
    void writeThreeGroups() {
        data.writeFile("a/one.bin", groupContent(1, 1024));
        data.writeFile("b/one.bin", groupContent(1, 1024));
        data.writeFile("a/two.bin", groupContent(2, 2048));
        data.writeFile("c/two.bin", groupContent(2, 2048));
        // One instant is taken for all ages, so the three modification times are ordered exactly,
        // whatever the time spent writing.
        const auto now = fs::file_time_type::clock::now();
        int age = 3;
        for (const char* dir : {"a", "b", "c"}) {
            const std::string path = data.writeFile(std::string(dir) + "/ten.bin", groupContent(3, 10240));
            // Post-decrement gives a/ 3 hours, b/ 2 hours and c/ 1 hour before `now`. The copy in
            // c/ is therefore the newest of the 10 KB group.
            fs::last_write_time(path, now - std::chrono::hours(age--));
        }
    }

    void waitForScan() { test::waitForScan(*app, 30000); }

    void waitForSearch() {
        // This watches the running flag through its change signal, for up to 30 s. Callers use it
        // before reading the finished result.
        test::waitUntil(app->duplicates(), &DuplicatesState::duplicateSearchIsRunning,
                        &DuplicatesState::duplicateSearchIsRunningChanged, 30000);
    }

    // Scans the folder; the automatic duplicate search is running when this returns.
    void scan() {
        app->startScan(data.path());
        waitForScan();
        // This stops the test at once if the scan produced nothing, since every later step reads
        // the scan's result.
        ASSERT_TRUE(app->hasScan());
    }

    DuplicatesView* makeView() {
        // The view is parented to `window`, which deletes it. The fixed 900×700 size gives the
        // layout the same room in every run.
        view = new DuplicatesView(*app, &window);
        window.resize(900, 700);
        return view;
    }

    // The view of the three groups, once the search that follows their scan has found them.
    void showThreeGroups() {
        // Files are written before the scan, and the view is built only after the search ends, so
        // its first build already holds the three groups.
        writeThreeGroups();
        scan();
        waitForSearch();
        makeView();
    }

    // The first group's row, expanded to its copies.
    DuplicateGroupRow* firstGroupExpanded() {
        // With largest-first ordering, index 0 is the 10 KB group with three copies, when built by
        // writeThreeGroups.
        DuplicateGroupRow* row = view->groupRows()[0];
        row->toggleExpanded();
        return row;
    }

    // isVisibleTo(view) is used because most tests never show the window. It judges visibility
    // relative to the view, so hidden-because-unshown widgets still count as shown when the view
    // would display them.
    bool shows(const char* name) const { return view->findChild<QWidget*>(name)->isVisibleTo(view); }
    QString text(const char* name) const { return view->findChild<TextLabel*>(name)->text(); }
    // The one header button on show.
    QString headerButton() const {
        QStringList shown;
        for (const char* name : {"cancelButton", "findButton", "rescanButton"})
            if (shows(name)) shown << name;
        // All visible names are joined rather than returning the first, so two buttons shown at
        // once give "cancelButton,findButton" and fail any single-name expectation.
        return shown.join(',');
    }
    QString content() const {
        // The first visible state in this fixed order wins. If none is visible, the result is an
        // empty string.
        for (const char* name : {"searchingState", "nothingFoundState", "noScanState", "results"})
            if (shows(name)) return name;
        return {};
    }
    QAbstractButton* button(const char* name) const { return view->findChild<QAbstractButton*>(name); }

    test::ScopedHome home;
    test::TempDir data;
    std::unique_ptr<AppState> app;
    QWidget window;
    DuplicatesView* view = nullptr;
};

TEST_F(DuplicatesViewTest, PhaseTextAndPercentageAtTheirBoundaries) {
    struct Case {
        double progress;
        const char* phase;
        long long percent;
    };
    // The cases sit on each side of a phase boundary: 0.06 still reads the tree, 0.0601 is already
    // sampling. The percentages show truncation rather than rounding: 0.999 gives 99, not 100, and
    // 0.0601 gives 6.
    const Case cases[] = {
        {0.0, "Reading your scan's folder tree…", 0},
        {0.06, "Reading your scan's folder tree…", 6},
        {0.0601, "Sampling same-size files…", 6},
        {0.29, "Sampling same-size files…", 28},  // 0.29 × 100 falls just below 29
        {0.4, "Verifying identical contents…", 40},
        {0.999, "Verifying identical contents…", 99},
        {1.0, "Done.", 100},
    };
    for (const Case& c : cases) {
        // The progress value is named in any failure message, so a failing case is identifiable
        // inside the loop.
        SCOPED_TRACE(c.progress);
        EXPECT_EQ(DuplicatesView::phaseText(c.progress), QString::fromUtf8(c.phase));
        EXPECT_EQ(DuplicatesView::wholePercent(c.progress), c.percent);
    }
}

TEST_F(DuplicatesViewTest, HeaderAndContentFollowTheSearchFromNoScanToResults) {
    writeThreeGroups();
    // The view is built before any scan, so its first state must be the no-scan one.
    makeView();
    EXPECT_EQ(content(), "noScanState");
    EXPECT_EQ(headerButton(), "findButton");
    EXPECT_FALSE(shows("progressBlock"));

    // The automatic search after the scan shows like one the user started.
    scan();
    // The following checks read the view while the automatic search is still running. An ASSERT is
    // used so that they are skipped if the search already ended.
    ASSERT_TRUE(app->duplicates().duplicateSearchIsRunning());
    EXPECT_EQ(headerButton(), "cancelButton");
    EXPECT_EQ(content(), "searchingState");
    ASSERT_TRUE(shows("progressBlock"));
    // The labels are compared with the static formatters applied to the current progress, so the
    // check holds at whatever point the search has reached.
    EXPECT_EQ(text("phaseText"), DuplicatesView::phaseText(app->duplicates().duplicateProgress()));
    EXPECT_EQ(text("percentText"), QString::number(DuplicatesView::wholePercent(app->duplicates().duplicateProgress())) + "%");

    button("cancelButton")->click();
    // Cancelling takes effect synchronously inside the click, before any event processing.
    EXPECT_FALSE(app->duplicates().duplicateSearchIsRunning());
    EXPECT_EQ(headerButton(), "findButton");
    // A scan exists but the search was cancelled, so the content is the nothing-found state rather
    // than the no-scan one.
    EXPECT_EQ(content(), "nothingFoundState");
    EXPECT_FALSE(shows("progressBlock"));

    button("findButton")->click();
    EXPECT_TRUE(app->duplicates().duplicateSearchIsRunning());
    EXPECT_EQ(headerButton(), "cancelButton");
    waitForSearch();
    EXPECT_EQ(headerButton(), "rescanButton");
    EXPECT_EQ(content(), "results");
    EXPECT_FALSE(shows("progressBlock"));
    // The extra copies are 1 + 1 + 2 = 4: each group keeps one copy, and the 10 KB group has
    // three.
    EXPECT_EQ(text("summaryText"), "4 extra copies across 3 groups");
    // What the copies take on disk: a 1 KB copy frees a whole block.
    struct stat one {}, two {}, ten {};
    ASSERT_EQ(::stat((data / "b/one.bin").c_str(), &one), 0);
    ASSERT_EQ(::stat((data / "c/two.bin").c_str(), &two), 0);
    ASSERT_EQ(::stat((data / "c/ten.bin").c_str(), &ten), 0);
    // Reclaimable space is the allocated size of every copy beyond one per group: one 1 KB copy,
    // one 2 KB copy and two 10 KB copies. Any copy of a group serves as the sample because their
    // contents are identical.
    EXPECT_EQ(text("reclaimableText"),
              "Reclaimable " + QString::fromStdString(ByteFormatter::string(
                                   (int64_t(one.st_blocks) + int64_t(two.st_blocks) + 2 * int64_t(ten.st_blocks)) * 512)));
    EXPECT_EQ(view->groupRows().size(), 3u);
    // Three groups fit in the first page, so no more-groups button is created.
    EXPECT_EQ(view->moreGroupsButton(), nullptr);

    // A rescan empties the result at once and searches again.
    button("rescanButton")->click();
    EXPECT_EQ(headerButton(), "cancelButton");
    EXPECT_EQ(content(), "searchingState");
    // A rescan drops the old rows immediately, before the new search reports anything.
    EXPECT_TRUE(view->groupRows().empty());
    waitForSearch();
    EXPECT_EQ(content(), "results");
}

TEST_F(DuplicatesViewTest, GroupHeadersSumUpTheirCopiesLargestGroupFirst) {
    showThreeGroups();
    ASSERT_EQ(view->groupRows().size(), 3u);
    struct Expected {
        const char* size;
        const char* copies;
        QString reclaimable;
        const char* moreFolders;
        const char* headerHelp;
        const char* keepLatestHelp;
    };
    // The size of each copy, and what the other copies take on disk; of equal room on disk (a
    // block each), the larger copies first.
    const Expected expected[] = {
        {"10.0 KB", "× 3", allocatedText(data / "c/ten.bin", 2) + " reclaimable", "+1 folders", "Click anywhere to see the 3 duplicate copies.",
         "Keeps the most recently modified copy (marked “Keep”), stages the other 2 copies for Trash review. Override on "
         "any copy with “Keep this”."},
        {"2.0 KB", "× 2", allocatedText(data / "c/two.bin") + " reclaimable", "", "Click anywhere to see the 2 duplicate copies.",
         "Keeps the most recently modified copy (marked “Keep”), stages the other 1 copy for Trash review. Override on "
         "any copy with “Keep this”."},
        {"1.0 KB", "× 2", allocatedText(data / "b/one.bin") + " reclaimable", "", "Click anywhere to see the 2 duplicate copies.",
         "Keeps the most recently modified copy (marked “Keep”), stages the other 1 copy for Trash review. Override on "
         "any copy with “Keep this”."},
    };
    for (size_t i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        DuplicateGroupRow* row = view->groupRows()[i];
        const DuplicateGroupHeader* header = row->header();
        EXPECT_EQ(header->sizeText(), QString::fromUtf8(expected[i].size));
        EXPECT_EQ(header->copiesText(), QString::fromUtf8(expected[i].copies));
        EXPECT_EQ(header->reclaimableText(), expected[i].reclaimable);
        // Exactly one separator means two folder names on the line. Every group here spans at
        // least two folders.
        EXPECT_EQ(header->foldersText().count(QStringLiteral(" · ")), 1);
        EXPECT_EQ(header->moreFoldersText(), QString::fromUtf8(expected[i].moreFolders));
        EXPECT_EQ(header->toolTip(), QString::fromUtf8(expected[i].headerHelp));
        EXPECT_EQ(row->keepLatestButton()->toolTip(), QString::fromUtf8(expected[i].keepLatestHelp));
        // Every scanned copy carries a modification date, so keep-latest is available in all three
        // groups.
        EXPECT_TRUE(row->keepLatestButton()->isEnabled());
    }

    // Expanded: the chevron turns down, the copies show, and the help offers collapsing.
    DuplicateGroupRow* ten = view->groupRows()[0];
    EXPECT_EQ(ten->header()->chevronAngle(), 0);
    // Member rows exist only while a group is expanded. A collapsed group holds none.
    EXPECT_TRUE(ten->memberRows().empty());
    ten->header()->click();
    // The chevron turns from 0 to 90 degrees on expansion.
    EXPECT_EQ(ten->header()->chevronAngle(), 90);
    ASSERT_EQ(ten->memberRows().size(), 3u);
    EXPECT_EQ(ten->header()->toolTip(), "Click to collapse this group.");
    int badges = 0;
    for (DuplicateMemberRow* member : ten->memberRows()) {
        const bool badge = member->findChild<QWidget*>("keeperBadge") != nullptr;
        badges += badge;
        // The newest copy, the one in c/, carries the badge; every scanned copy has a date.
        EXPECT_EQ(badge, folderOf(member->file()) == "c");
        EXPECT_NE(member->dateLabel(), nullptr);
        // The "other 2 copies" count is the group size minus the copy being kept: 3 − 1.
        EXPECT_EQ(member->keepButton()->toolTip(),
                  "Keeps this copy on your computer and stages the other 2 copies for Trash review — nothing is deleted "
                  "until you confirm Trash.");
        EXPECT_EQ(member->revealButton()->toolTip(), "Shows this copy in File Manager.");
    }
    EXPECT_EQ(badges, 1);
    view->groupRows()[1]->header()->click();
    // The 2 KB group has two copies, so the text uses the singular "1 copy".
    EXPECT_EQ(view->groupRows()[1]->memberRows()[0]->keepButton()->toolTip(),
              "Keeps this copy on your computer and stages the other 1 copy for Trash review — nothing is deleted until "
              "you confirm Trash.");

    // An expanded id that comes back in a new result stays expanded; collapsed ones stay collapsed.
    app->duplicates().runDuplicateSearch(false);
    waitForSearch();
    ASSERT_EQ(view->groupRows().size(), 3u);
    EXPECT_TRUE(view->groupRows()[0]->isExpanded());
    EXPECT_EQ(view->groupRows()[0]->memberRows().size(), 3u);
    EXPECT_FALSE(view->groupRows()[2]->isExpanded());
}

TEST_F(DuplicatesViewTest, KeepControlsWalkTheKeeperStatesThroughTheState) {
    showThreeGroups();
    DuplicateGroupRow* row = firstGroupExpanded();
    ASSERT_EQ(row->memberRows().size(), 3u);

    // The copies by the folder that holds them; c/ holds the newest.
    auto member = [&](const std::string& dir) -> DuplicateMemberRow* {
        for (DuplicateMemberRow* m : row->memberRows())
            if (folderOf(m->file()) == dir) return m;
        return nullptr;
    };
    // `dir` is captured by value because the returned closure is stored in a Step and run later,
    // after this outer call's parameter is gone. `member` is captured by reference and outlives
    // every step.
    auto press = [&](const std::string& dir) { return [&, dir] { member(dir)->keepButton()->click(); }; };
    auto pressHeader = [&] { row->keepLatestButton()->click(); };

    struct Step {
        const char* what;
        std::function<void()> action;
        const char* header;
        std::map<std::string, const char*> copies;
        std::set<std::string> staged;
    };
    // The steps trace the keeper states. Keep latest makes c/ the keeper and stages a/ and b/.
    // Pressing a/ while staged only unstages it, and the header falls back to "Keep latest".
    // Pressing a/ again makes it the keeper and stages b/ and c/. Pressing the keeper again
    // unstages everything. Pressing the header while it reads "Kept" also undoes the keeper.
    const Step steps[] = {
        {"at first", [] {}, "Keep latest", {{"a", "Keep this"}, {"b", "Keep this"}, {"c", "Keep this"}}, {}},
        {"keep latest", pressHeader, "Kept", {{"a", "Unstage"}, {"b", "Unstage"}, {"c", "Kept ✓"}}, {"a", "b"}},
        {"unstage a", press("a"), "Keep latest", {{"a", "Keep this"}, {"b", "Unstage"}, {"c", "Keep this"}}, {"b"}},
        {"keep a", press("a"), "Keep latest", {{"a", "Kept ✓"}, {"b", "Unstage"}, {"c", "Unstage"}}, {"b", "c"}},
        {"undo the keeper", press("a"), "Keep latest", {{"a", "Keep this"}, {"b", "Keep this"}, {"c", "Keep this"}}, {}},
        {"keep latest again", pressHeader, "Kept", {{"a", "Unstage"}, {"b", "Unstage"}, {"c", "Kept ✓"}}, {"a", "b"}},
        {"undo from the header",
         pressHeader,
         "Keep latest",
         {{"a", "Keep this"}, {"b", "Keep this"}, {"c", "Keep this"}},
         {}},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.what);
        // Each action runs before its checks, and steps build on one another, so their order
        // matters.
        step.action();
        EXPECT_EQ(row->keepLatestButton()->text(), QString::fromUtf8(step.header));
        for (const auto& [dir, title] : step.copies) {
            SCOPED_TRACE(dir);
            EXPECT_EQ(member(dir)->keepButton()->text(), QString::fromUtf8(title));
            // The badge stays on the newest copy whatever is staged.
            EXPECT_EQ(member(dir)->findChild<QWidget*>("keeperBadge") != nullptr, dir == "c");
        }
        std::set<std::string> staged;
        // Staged nodes are reduced to folder names. Comparing sets ignores the order in which the
        // state lists them.
        for (const NodeRef& ref : app->stagedNodes()) staged.insert(folderOf(*ref));
        EXPECT_EQ(staged, step.staged);
        // The per-file staged flag must agree with the state's staged list for every copy.
        for (DuplicateMemberRow* m : row->memberRows())
            EXPECT_EQ(m->file().isStagedForTrash(), staged.count(folderOf(m->file())) == 1);
    }

    // The help of the kept forms counts the other copies.
    pressHeader();
    EXPECT_EQ(row->keepLatestButton()->toolTip(),
              "This copy is the keeper — click to undo and send the other 2 copies back from Trash.");
    EXPECT_EQ(
        member("c")->keepButton()->toolTip(),
        "This copy is the keeper — the other 2 are staged for Trash. Click to undo, which sends them back from Trash.");
    EXPECT_EQ(member("a")->keepButton()->toolTip(),
              "Removes this copy from the Trash queue — it stays on disk. (The others remain staged.)");
}

TEST_F(DuplicatesViewTest, KeepControlsRestWhileTheStagedCopiesAreMoved) {
    showThreeGroups();
    DuplicateGroupRow* row = firstGroupExpanded();
    // Keep latest stages the two older copies, a/ and b/.
    row->keepLatestButton()->click();
    ASSERT_EQ(app->stagedNodes().size(), 2u);

    // The move works from the list it took: unstaging now would not keep a copy out of the Trash.
    app->sendStagedToTrash();
    ASSERT_TRUE(app->isTrashingStaged());
    EXPECT_FALSE(row->keepLatestButton()->isEnabled());
    for (DuplicateMemberRow* m : row->memberRows()) EXPECT_FALSE(m->keepButton()->isEnabled());

    // The move ends with a new scan, which empties the result.
    while (app->isTrashingStaged()) {
        QSignalSpy spy(app.get(), &AppState::isTrashingStagedChanged);
        ASSERT_TRUE(spy.wait(30000));
    }
    // The move ends with a new scan. Only after it completes can the emptied result be checked.
    waitForScan();
    EXPECT_TRUE(view->groupRows().empty());
}

TEST_F(DuplicatesViewTest, RevealShowsTheCopyOfItsRow) {
    showThreeGroups();
    std::vector<std::string> revealed;
    // The reveal action is replaced with a recorder, so clicks record paths instead of opening the
    // file manager.
    view->setReveal([&](const FileNode& node) { revealed.push_back(node.path()); });
    DuplicateGroupRow* row = firstGroupExpanded();
    std::vector<std::string> expected;
    for (DuplicateMemberRow* m : row->memberRows()) {
        m->revealButton()->click();
        expected.push_back(m->file().path());
    }
    // Paths must match in click order, one per member row.
    EXPECT_EQ(revealed, expected);
    // The size check keeps the comparison from passing on two empty lists.
    EXPECT_EQ(expected.size(), 3u);
    // Revealing stages nothing.
    EXPECT_TRUE(app->stagedNodes().empty());
}

TEST_F(DuplicatesViewTest, GroupsArePagedAndARaisedLimitOutlivesANewSearch) {
    // There are 500 groups of two 1 KB copies, named "<g>x" and "<g>y", spread over 20 folders by
    // g % 20. Each group's content comes from its own number, so all 500 stay distinct.
    for (int g = 0; g < 500; ++g)
        for (const char* copy : {"x", "y"})
            data.writeFile("g" + std::to_string(g % 20) + "/" + std::to_string(g) + copy, groupContent(g, 1024));
    scan();
    waitForSearch();
    makeView();
    // The window is shown so that the layout checks below read real geometry.
    window.show();
    ASSERT_EQ(app->duplicates().duplicateGroups().size(), 500u);
    EXPECT_EQ(view->groupRows().size(), 500u);
    // All 500 groups show at once with no more-groups button, so the first page holds at least
    // 500.
    EXPECT_EQ(view->moreGroupsButton(), nullptr);

    for (int g = 500; g < 1000; ++g)
        for (const char* copy : {"x", "y"})
            data.writeFile("g" + std::to_string(g % 20) + "/" + std::to_string(g) + copy, groupContent(g, 1024));
    app->rescan();
    waitForScan();
    app->duplicates().runDuplicateSearch(false);
    waitForSearch();
    // After 500 more groups are added, the rescan and new search give 1000 groups.
    ASSERT_EQ(app->duplicates().duplicateGroups().size(), 1000u);

    struct Step {
        size_t rows;
        const char* more;  // the more-groups button, or null for none
    };
    auto check = [&](const Step& step) {
        EXPECT_EQ(view->groupRows().size(), step.rows);
        QAbstractButton* more = view->moreGroupsButton();
        if (!step.more) {
            EXPECT_EQ(more, nullptr);
            return;
        }
        ASSERT_NE(more, nullptr);
        // The expected labels trace the paging. 1000 − 500 leaves 500, offered 400 at a time. The
        // first click reaches 900, and the remaining 100 are offered next.
        EXPECT_EQ(more->text(), QString::fromUtf8(step.more));
        // The rows follow the state's order, one under the other without gaps or overlaps, at
        // full width, each with its keep-latest control over the trailing end of its header;
        // the button comes after the last row.
        QApplication::processEvents();
        const auto& rows = view->groupRows();
        // Each widget's rectangle is mapped into the view's coordinates, so rows and their
        // children can be compared in one frame.
        auto inList = [&](const QWidget* w) { return QRect(w->mapTo(view, QPoint(0, 0)), w->size()); };
        for (size_t i = 0; i < rows.size(); ++i) {
            SCOPED_TRACE(i);
            // Row i must show the very group object at index i of the state, compared by address.
            ASSERT_EQ(&rows[i]->group(), &app->duplicates().duplicateGroups()[i]);
            const QRect r = inList(rows[i]);
            // A collapsed row is exactly as tall as its header's size hint.
            ASSERT_EQ(r.height(), rows[i]->header()->sizeHint().height());
            ASSERT_EQ(r.width(), inList(rows[0]).width());
            // QRect::bottom() is top + height − 1, so a row starting at the previous bottom + 1
            // leaves neither a gap nor an overlap.
            if (i > 0) { ASSERT_EQ(r.top(), inList(rows[i - 1]).bottom() + 1); }
            const QRect header = inList(rows[i]->header()), keep = inList(rows[i]->keepLatestButton());
            ASSERT_TRUE(header.contains(keep));
            // The keep-latest control ends kLeadingInset pixels short of the header's right edge.
            ASSERT_EQ(keep.right(), header.right() - DuplicateGroupHeader::kLeadingInset);
        }
        EXPECT_GT(inList(more).top(), inList(rows.back()).bottom());
    };
    check({500, "Show 400 more groups…"});
    view->moreGroupsButton()->click();
    check({900, "Show 100 more groups…"});

    // A new search keeps the raised limit.
    app->duplicates().runDuplicateSearch(false);
    waitForSearch();
    check({900, "Show 100 more groups…"});
    view->moreGroupsButton()->click();
    // With all 1000 groups listed, the more-groups button disappears.
    check({1000, nullptr});
}

TEST_F(DuplicatesViewTest, LeavingTheScreenForgetsExpandedGroups) {
    writeThreeGroups();
    scan();
    waitForSearch();
    AppActions actions(*app);
    // The real shell is used here, so switching sections creates and drops screens the way the app
    // does.
    ContentView content(*app, actions);
    app->setSection(AppSection::duplicates);
    auto* screen = qobject_cast<DuplicatesView*>(content.currentScreen());
    ASSERT_NE(screen, nullptr);
    // Expanding one group records one id in the screen's expanded set.
    screen->groupRows()[1]->toggleExpanded();
    EXPECT_EQ(screen->expandedGroups().size(), 1u);

    app->setSection(AppSection::cleanup);
    app->setSection(AppSection::duplicates);
    // The current screen is fetched again after switching back, rather than reusing the earlier
    // pointer.
    screen = qobject_cast<DuplicatesView*>(content.currentScreen());
    ASSERT_NE(screen, nullptr);
    // Returning to the screen starts with no expanded ids, and every row collapsed with no member
    // rows.
    EXPECT_TRUE(screen->expandedGroups().empty());
    for (DuplicateGroupRow* row : screen->groupRows()) {
        EXPECT_FALSE(row->isExpanded());
        EXPECT_TRUE(row->memberRows().empty());
    }
}

// ---- Group rows over groups built by hand: copy paging, folder line, missing dates -------------

// A tree under /fake with `folders` folders and `copies` copies spread over them in turn.
class HandMadeGroup {
public:
    // A tree is built in memory under "/fake", with no files on disk. Copies are dealt to folders
    // in turn by c % folders: with 5 copies in 2 folders, copies 0, 2 and 4 go to folder0, and 1
    // and 3 to folder1. When dated, each later copy is one second newer, so the last copy is the
    // newest.
    HandMadeGroup(int copies, int folders, bool dated) {
        FileNode::Init rootInit;
        rootInit.name = "fake";
        rootInit.isDirectory = true;
        FileNode* root = tree_->newRoot(rootInit, "/fake");
        int64_t id = 1;
        std::vector<FileNode*> dirs;
        for (int f = 0; f < folders; ++f) {
            FileNode::Init init;
            init.id = id++;
            const std::string name = "folder" + std::to_string(f);
            init.name = name;
            init.isDirectory = true;
            dirs.push_back(attach(root, init));
        }
        std::vector<const FileNode*> files;
        for (int c = 0; c < copies; ++c) {
            FileNode::Init init;
            init.id = id++;
            const std::string name = "copy" + std::to_string(c) + ".bin";
            init.name = name;
            init.isRegularFile = true;
            init.logicalSize = 4096;
            if (dated) init.dateModified = 1'700'000'000 + c;
            files.push_back(attach(dirs[size_t(c % folders)], init));
        }
        // Every copy has a logical size of 4096, matching the group's size.
        group_ = std::make_unique<DuplicateFinder::Group>(4096, std::move(files));
    }

    const DuplicateFinder::Group& group() const { return *group_; }

private:
    // The child is added while holding the parent's lock. std::lock_guard releases it when attach
    // returns.
    FileNode* attach(FileNode* parent, const FileNode::Init& init) {
        FileNode* node = tree_->newNode(init);
        std::lock_guard lock(parent->lock());
        parent->addChild(node);
        return node;
    }

    // `group_` points at nodes owned by the tree. It is declared after `tree_`, so it is destroyed
    // first and never outlives those nodes.
    std::shared_ptr<ScanTree> tree_ = ScanTree::create();
    std::unique_ptr<DuplicateFinder::Group> group_;
};

class DuplicatesGroupRowTest : public ::testing::Test {
protected:
    test::ScopedHome home;
    AppState app;
    // This set is shared by every row built in a test. The rows record their expanded state in it.
    std::set<std::string> expanded;
};

TEST_F(DuplicatesGroupRowTest, CopiesArePagedAndCollapsingStartsAgain) {
    struct Case {
        int copies;
        std::vector<std::pair<size_t, const char*>> pages;  // rows listed, more-copies label or null
    };
    // Rows start at 50 copies. While more than 200 remain hidden, the button offers 200 and counts
    // what is left. Once 200 or fewer remain, it offers them all. For 300 copies that gives 50,
    // then 250, then 300.
    const Case cases[] = {
        {50, {{50, nullptr}}},
        {51, {{50, "Show remaining 1"}, {51, nullptr}}},
        {300, {{50, "Show 200 more — 250 left in this group"}, {250, "Show remaining 50"}, {300, nullptr}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.copies);
        HandMadeGroup made(c.copies, 3, true);
        DuplicateGroupRow row(app, made.group(), expanded, {});
        row.toggleExpanded();
        for (const auto& [rows, label] : c.pages) {
            ASSERT_EQ(row.memberRows().size(), rows);
            // Member rows follow the group's file order exactly, compared by address.
            for (size_t i = 0; i < rows; ++i) ASSERT_EQ(&row.memberRows()[i]->file(), made.group().files()[i]);
            if (!label) {
                EXPECT_EQ(row.moreCopiesButton(), nullptr);
                // A missing button ends the pages: every copy is listed.
                break;
            }
            ASSERT_NE(row.moreCopiesButton(), nullptr);
            EXPECT_EQ(row.moreCopiesButton()->text(), QString::fromUtf8(label));
            row.moreCopiesButton()->click();
        }
        // Collapsing through the header goes back to the first page.
        row.header()->click();
        EXPECT_FALSE(row.isExpanded());
        EXPECT_TRUE(row.memberRows().empty());
        EXPECT_EQ(row.moreCopiesButton(), nullptr);
        row.header()->click();
        // Expanding again starts over at the first 50 copies, not the last count reached.
        EXPECT_EQ(row.visibleCount(), 50);
        EXPECT_EQ(row.memberRows().size(), 50u);
        row.header()->click();
        // The row is collapsed once more so the shared set is empty, both here and for the next
        // case.
        EXPECT_TRUE(expanded.empty());
    }
}

TEST_F(DuplicatesGroupRowTest, FolderLineNamesTwoFoldersAndCountsTheRest) {
    struct Case {
        int folders;
        const char* names;
        const char* more;
    };
    const Case cases[] = {
        {1, "folder0", ""},
        {2, "folder0 · folder1", ""},
        {5, "folder0 · folder1", "+3 folders"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.folders);
        HandMadeGroup made(5, c.folders, true);
        DuplicateGroupRow row(app, made.group(), expanded, {});
        // Only the first two folders are named. With 5 folders the rest are counted as 5 − 2 = 3.
        EXPECT_EQ(row.header()->foldersText(), QString::fromUtf8(c.names));
        EXPECT_EQ(row.header()->moreFoldersText(), QString::fromUtf8(c.more));
    }
}

TEST_F(DuplicatesGroupRowTest, MissingDatesAndAGroupWithoutFiles) {
    // Undated copies: no date text; the first copy still counts as the newest.
    HandMadeGroup undated(2, 1, false);
    // With no dates on any copy, the first one is treated as the newest.
    DuplicateGroupRow row(app, undated.group(), expanded, {});
    row.toggleExpanded();
    ASSERT_EQ(row.memberRows().size(), 2u);
    for (DuplicateMemberRow* m : row.memberRows()) EXPECT_EQ(m->dateLabel(), nullptr);
    EXPECT_TRUE(row.memberRows()[0]->isRecommendedKeep());
    EXPECT_FALSE(row.memberRows()[1]->isRecommendedKeep());

    HandMadeGroup dated(2, 1, true);
    DuplicateGroupRow datedRow(app, dated.group(), expanded, {});
    datedRow.toggleExpanded();
    ASSERT_NE(datedRow.memberRows()[1]->dateLabel(), nullptr);
    // The expected text comes from the row's own formatter, so the check does not depend on the
    // date format. The base timestamp is unexplained; the copy's value is that base plus 1.
    EXPECT_EQ(datedRow.memberRows()[1]->dateLabel()->text(), DuplicateMemberRow::formatDate(1'700'000'001));
    // Copy 1 is one second newer than copy 0, so it becomes the recommended keep.
    EXPECT_TRUE(datedRow.memberRows()[1]->isRecommendedKeep());

    // No newest file: the keep-latest control is there but does nothing, and says why.
    const DuplicateFinder::Group empty(4096, {});
    DuplicateGroupRow emptyRow(app, empty, expanded, {});
    // A group with no files has no newest copy. The control still shows its usual text but is
    // disabled, and its help points to "Keep this".
    EXPECT_EQ(emptyRow.keepLatestState(), DuplicateGroupRow::KeepLatestState::unavailable);
    EXPECT_EQ(emptyRow.keepLatestButton()->text(), "Keep latest");
    EXPECT_FALSE(emptyRow.keepLatestButton()->isEnabled());
    EXPECT_EQ(emptyRow.keepLatestButton()->toolTip(),
              "No modification date on these copies — pick one with “Keep this” instead.");
    emptyRow.toggleExpanded();
    // Expanding an empty group yields no member rows.
    EXPECT_TRUE(emptyRow.memberRows().empty());
}

}  // namespace
