// The Folder Search screen over a real scan of a small private folder: what it shows, the pause
// before ranking, the keys of its field, opening a result and the row texts.
#include "search/FolderSearchResultsModel.h"
#include "search/FolderSearchView.h"
#include "state/AppState.h"
#include "support/TempDir.h"
#include "visualisations/layout/TestTree.h"

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QScrollBar>
#include <QMenu>
#include <QSemaphore>
#include <QThreadPool>
#include <QSignalSpy>
#include <QTest>
#include <QToolButton>
#include <QVBoxLayout>
#include <gtest/gtest.h>

using namespace kestrova;

namespace {

// The fixture scans a temporary folder and waits until the scan is done and the names are folded.
// It then puts the view in a shown, active window, so focus and key handling behave as they do in
// the app.
class FolderSearchViewTest : public ::testing::Test {
protected:
    FolderSearchViewTest() {
        AppState::Options options;
        options.flashMilliseconds = 60'000;
        app = std::make_unique<AppState>(options);
        // There are five files, and four of their names contain "rep" in some case: report.txt,
        // reply.md, rep-plan.txt and the folder Reports. notes and other.txt do not.
        data.writeFile("report.txt", "r");
        data.writeFile("reply.md", "rr");
        data.writeFile("notes/rep-plan.txt", "rrr");
        data.writeFile("notes/other.txt", "o");
        data.writeFile("Reports/a.pdf", "aaaa");
        app->startScan(data.path());
        // The loop checks isScanning again after each signal, so a change that does not end the
        // scan does not end the wait.
        while (app->isScanning()) {
            QSignalSpy spy(app.get(), &AppState::isScanningChanged);
            EXPECT_TRUE(spy.wait(30000)) << "scan did not finish";
        }
        // Names are folded only on request. Ranking needs them, so the fixture waits for
        // namesChanged until they exist.
        app->folderSearch().requestNames();
        while (!app->folderSearch().names()) {
            QSignalSpy spy(&app->folderSearch(), &FolderSearchState::namesChanged);
            EXPECT_TRUE(spy.wait(30000)) << "names were not folded";
        }
        window.resize(900, 640);
        // The layout is parented to the window, and the view is added to it. The window then owns
        // the view and deletes it.
        new QVBoxLayout(&window);
        view = new FolderSearchView(*app, &window);
        window.layout()->addWidget(view);
        // Reveal and preview are replaced by recorders, so tests can check which node each action
        // reached without any effect outside the app.
        view->setReveal([this](const FileNode& n) { revealed.emplace_back(n.name()); });
        view->setPreview([this](const FileNode& n) { previewed.emplace_back(n.name()); });
        window.show();
        // Focus assertions need an active window; without this, focusWidget would not be the
        // field.
        QApplication::setActiveWindow(&window);
        EXPECT_TRUE(QTest::qWaitForWindowActive(&window));
    }

    // Types the text into the field and waits for the one ranking it leads to.
    void typeAndWait(const QString& text) {
        // The spy is made before typing so that no finished ranking is missed. The count of
        // exactly one shows that the quick keystrokes were merged into a single ranking.
        QSignalSpy spy(view, &FolderSearchView::rankingFinished);
        QTest::keyClicks(view->field(), text);
        ASSERT_TRUE(spy.wait(30000));
        EXPECT_EQ(spy.count(), 1);
    }

    void key(int k, Qt::KeyboardModifiers mods = Qt::NoModifier) { QTest::keyClick(view->field(), Qt::Key(k), mods); }

    // Requires a selection: with a selectedIndex of -1 the index would be out of range.
    std::string selectedName() const { return std::string(view->results()[size_t(view->selectedIndex())]->name()); }

    // The label is looked up by object name. A missing name gives a null pointer here.
    QString label(const char* name) const { return view->findChild<QLabel*>(name)->text(); }

    // Members are destroyed in reverse order. The window, and with it the view, goes before the
    // AppState the view refers to, and the temporary folder outlives the app.
    test::ScopedHome home;
    test::TempDir data;
    std::unique_ptr<AppState> app;
    QWidget window;
    FolderSearchView* view = nullptr;
    std::vector<std::string> revealed;
    std::vector<std::string> previewed;
};

}  // namespace

TEST_F(FolderSearchViewTest, OpensOnTheHintWithTheFieldFocusedAndTheKeyOfItsState) {
    EXPECT_EQ(view->content(), FolderSearchView::Content::hint);
    EXPECT_EQ(QApplication::focusWidget(), view->field());
    // The key reads query|kind|category|size|age. The query is empty here, so the key starts with
    // a bar.
    EXPECT_EQ(view->searchKey(), "|everything|any|any|any");
    const std::string_view rootName = app->rootNode()->name();
    EXPECT_EQ(label("hintTitle"), "Folder Search — inside " + QString::fromUtf8(rootName.data(), qsizetype(rootName.size())));
    EXPECT_EQ(view->selectedIndex(), -1);

    view->setQuery(QStringLiteral("tax"));
    view->setKind(FolderSearchView::KindFilter::files);
    view->setMinBytes(FolderSearchView::ByteFilter::mb10);
    EXPECT_EQ(view->searchKey(), "tax|files|any|mb10|any");
    view->setCategory(FileTypeCategory::doc);
    view->setAge(FolderSearchView::AgeFilter::overYear);
    EXPECT_EQ(view->searchKey(), "tax|files|doc|mb10|overYear");
    EXPECT_TRUE(view->hasActiveFilter());
    // clearFilters resets the four filters but leaves the query as it was.
    view->clearFilters();
    EXPECT_FALSE(view->hasActiveFilter());
    EXPECT_EQ(view->query(), "tax");
}

TEST_F(FolderSearchViewTest, QuickKeystrokesRankOnceAndHighlightTheFirstRow) {
    typeAndWait(QStringLiteral("rep"));
    EXPECT_EQ(view->content(), FolderSearchView::Content::results);
    // The four names that contain "rep" in some case, so matching ignores case.
    ASSERT_EQ(view->results().size(), 4u);  // report.txt, reply.md, rep-plan.txt, Reports
    for (const FileNode* n : view->results()) EXPECT_NE(std::string(n->name()).find("ep"), std::string::npos);
    EXPECT_EQ(view->selectedIndex(), 0);
    EXPECT_EQ(QApplication::focusWidget(), view->field());
    EXPECT_EQ(label("resultCount"), "4 results");
}

TEST_F(FolderSearchViewTest, ArrowsWrapAroundAndReturnOpensTheHighlightedRow) {
    // Without results the arrows and Return change nothing.
    app->setSection(AppSection::search);
    key(Qt::Key_Down);
    key(Qt::Key_Return);
    EXPECT_EQ(view->selectedIndex(), -1);
    EXPECT_EQ(app->section(), AppSection::search);

    typeAndWait(QStringLiteral("rep"));
    const int last = int(view->results().size()) - 1;
    // Up from the first row wraps to the last one, and Down from the last wraps back to 0.
    key(Qt::Key_Up);
    EXPECT_EQ(view->selectedIndex(), last);
    key(Qt::Key_Down);
    EXPECT_EQ(view->selectedIndex(), 0);
    key(Qt::Key_Down);
    EXPECT_EQ(view->selectedIndex(), 1);

    FileNode* focusBefore = app->focusNode();
    FileNode* chosen = view->results()[1];
    // The second result must be a file, because opening a folder would also change the focus node
    // (see the next test).
    ASSERT_FALSE(chosen->isDirectory());
    key(Qt::Key_Return);
    EXPECT_EQ(app->selectedNode(), chosen);
    // Opening a file selects it, keeps the focus node and switches to the analysis section.
    EXPECT_EQ(app->focusNode(), focusBefore);
    EXPECT_EQ(app->section(), AppSection::analysis);
}

TEST_F(FolderSearchViewTest, OpeningAFolderFocusesIt) {
    typeAndWait(QStringLiteral("Reports"));
    ASSERT_EQ(view->results().size(), 1u);
    FileNode* folder = view->results()[0];
    // Opening a folder makes it both the focus and the selection.
    view->open(folder);
    EXPECT_EQ(app->focusNode(), folder);
    EXPECT_EQ(app->selectedNode(), folder);
    EXPECT_EQ(app->section(), AppSection::analysis);
}

TEST_F(FolderSearchViewTest, CtrlReturnAndCtrlYActOnTheHighlightedRow) {
    app->setSection(AppSection::search);
    typeAndWait(QStringLiteral("rep"));
    key(Qt::Key_Down);
    const std::string highlighted = selectedName();
    // Ctrl+Return reveals and Ctrl+Y previews the highlighted row. Both go through the recorders
    // set in the fixture.
    key(Qt::Key_Return, Qt::ControlModifier);
    key(Qt::Key_Y, Qt::ControlModifier);
    EXPECT_EQ(revealed, std::vector<std::string>{highlighted});
    EXPECT_EQ(previewed, std::vector<std::string>{highlighted});
    // Neither leaves the screen nor changes the query.
    EXPECT_EQ(app->section(), AppSection::search);
    EXPECT_EQ(view->query(), "rep");
}

TEST_F(FolderSearchViewTest, RowMenuOffersItsActionsAndCopiesTheFullPath) {
    app->setSection(AppSection::search);
    typeAndWait(QStringLiteral("rep-plan"));
    ASSERT_EQ(view->results().size(), 1u);
    FileNode* node = view->results()[0];
    // The test owns the menu; with a null parent nothing else would delete it.
    std::unique_ptr<QMenu> menu(view->rowMenu(node, nullptr));
    QStringList titles;
    for (QAction* a : menu->actions()) titles << a->text();
    EXPECT_EQ(titles, (QStringList{"Open", "Reveal in File Manager", "Quick Look", "Copy Path"}));
    // Actions are reached by position, following the order checked just above: 1 reveals, 2
    // previews, 3 copies the path.
    menu->actions()[1]->trigger();
    menu->actions()[2]->trigger();
    EXPECT_EQ(revealed, std::vector<std::string>{"rep-plan.txt"});
    EXPECT_EQ(previewed, std::vector<std::string>{"rep-plan.txt"});
    menu->actions()[3]->trigger();
    // The copied path is the full path on disk, not the relative one shown in the row.
    EXPECT_EQ(QApplication::clipboard()->text(), QString::fromStdString(data / "notes/rep-plan.txt"));
    EXPECT_EQ(app->section(), AppSection::search);
}

TEST_F(FolderSearchViewTest, EscClearsTheQueryThenGivesUpTheFocus) {
    typeAndWait(QStringLiteral("rep"));
    key(Qt::Key_Escape);
    EXPECT_EQ(view->query(), "");
    // An empty query with default filters shows the hint at once.
    EXPECT_EQ(view->content(), FolderSearchView::Content::hint);
    EXPECT_TRUE(view->results().empty());
    EXPECT_EQ(view->selectedIndex(), -1);
    EXPECT_TRUE(view->field()->hasFocus());
    key(Qt::Key_Escape);
    EXPECT_FALSE(view->field()->hasFocus());
}

TEST_F(FolderSearchViewTest, AFilterPickedFromItsMenuRanksAndRefocusesTheField) {
    // Focus is taken away first, so the later check shows that picking a filter returns focus to
    // the field.
    view->field()->clearFocus();
    auto* sizeMenu = view->findChild<QToolButton*>("sizeMenu");
    ASSERT_NE(sizeMenu, nullptr);
    QSignalSpy spy(view, &FolderSearchView::rankingFinished);
    // Index 1 of the size menu is "> 1 MB". No file in the data is bigger than four bytes, so
    // nothing can match.
    sizeMenu->menu()->actions().at(1)->trigger();  // > 1 MB
    // The results section replaces the hint at once, before the ranking.
    EXPECT_EQ(view->content(), FolderSearchView::Content::noMatches);
    ASSERT_TRUE(spy.wait(30000));
    EXPECT_TRUE(view->results().empty());
    EXPECT_EQ(QApplication::focusWidget(), view->field());
    EXPECT_EQ(label("noMatchesText"), "No matches for “”");

    // With a filter set, clearing the query keeps the results and ranks by the filters alone.
    view->setMinBytes(FolderSearchView::ByteFilter::any);
    // Only folders, so "notes" is the one match, and an empty query then matches every folder.
    view->setKind(FolderSearchView::KindFilter::folders);
    typeAndWait(QStringLiteral("notes"));
    EXPECT_EQ(view->results().size(), 1u);
    QSignalSpy again(view, &FolderSearchView::rankingFinished);
    // The spy is made before the query is cleared, because with a filter set an empty query still
    // starts a ranking.
    view->setQuery(QString());
    ASSERT_TRUE(again.wait(30000));
    EXPECT_EQ(view->content(), FolderSearchView::Content::results);
    // Three folders: the scan root, notes and Reports.
    EXPECT_EQ(view->results().size(), 3u);  // the root, notes, Reports
}

TEST(FolderSearchWaitTest, ARankingAskedForBeforeTheNamesAreFoldedRunsWhenTheyAre) {
    test::ScopedHome home;
    test::TempDir data;
    data.writeFile("report.txt", "r");
    AppState app;
    // One pool thread, taken by a blocker the moment the scan is applied, so the folding of the
    // names waits until the test lets it run.
    QThreadPool& pool = static_cast<ToolHost&>(app).pool();
    // With a single pool thread, the blocker started when the scan ends takes the only thread.
    // Folding the names then waits in the queue until the semaphore is released.
    pool.setMaxThreadCount(1);
    QSemaphore release;
    // The lambda runs on every scanning change but starts the blocker only once the scan has
    // ended.
    QObject::connect(&app, &AppState::isScanningChanged, &app, [&] {
        if (!app.isScanning()) pool.start([&release] { release.acquire(); });
    });
    app.startScan(data.path());
    while (app.isScanning()) {
        QSignalSpy spy(&app, &AppState::isScanningChanged);
        ASSERT_TRUE(spy.wait(30000));
    }
    // The names are still missing, which shows that the blocker is holding the pool.
    ASSERT_EQ(app.folderSearch().names(), nullptr);

    FolderSearchView view(app);
    QSignalSpy ranked(&view, &FolderSearchView::rankingFinished);
    view.setQuery(QStringLiteral("report"));
    // The view must report that it is waiting, and no ranking may have finished, before the names
    // are released.
    ASSERT_TRUE(QTest::qWaitFor([&] { return view.isWaitingForNames(); }, 30000));
    EXPECT_TRUE(view.results().empty());
    EXPECT_EQ(ranked.count(), 0);
    // Freeing the blocker lets the names fold; the ranking that was asked for earlier must then
    // run by itself.
    release.release();
    ASSERT_TRUE(ranked.wait(30000));
    ASSERT_EQ(view.results().size(), 1u);
    EXPECT_EQ(view.results()[0]->name(), "report.txt");
}

TEST(FolderSearchRowsTest, RelativePathsStandUnderTheScanRootsName) {
    test::TestTree whole("/");
    FileNode* users = whole.dir(whole.root(), "Users");
    FileNode* file = whole.file(users, "a.txt", 1);
    whole.finish();
    // With a root named "/" the children need no prefix, so the path starts with "Users". The root
    // itself is shown as "/".
    EXPECT_EQ(FolderSearchResultsModel::relativePath(*file, QStringLiteral("/")), "Users/a.txt");
    EXPECT_EQ(FolderSearchResultsModel::relativePath(*whole.root(), QStringLiteral("/")), "/");

    // Under any other root, the path starts with the last part of the root's path, "Projects". The
    // root row shows the whole base path.
    test::TestTree projects("/Volumes/Data/Projects");
    FileNode* app = projects.dir(projects.root(), "app");
    FileNode* main = projects.file(app, "main.c", 1);
    projects.finish();
    const QString base = QStringLiteral("/Volumes/Data/Projects");
    EXPECT_EQ(FolderSearchResultsModel::relativePath(*main, base), "Projects/app/main.c");
    EXPECT_EQ(FolderSearchResultsModel::relativePath(*projects.root(), base), base);
}

TEST(FolderSearchRowsTest, ShortDatesShowTodaysTimeOtherwiseMonthAndDayAndAnotherYear) {
    FolderSearchView::Clock clock;
    const QTimeZone utc = QTimeZone::utc();
    clock.zone = utc;
    clock.locale = QLocale(QLocale::English, QLocale::UnitedStates);
    // The clock is fixed to UTC, a US English locale and a set time of day, so the expected texts
    // hold on any machine.
    const QDateTime now(QDate(2026, 6, 15), QTime(18, 0), utc);
    clock.now = [now] { return now; };
    struct Case {
        std::optional<int64_t> seconds;
        const char* text;
    };
    const Case cases[] = {
        {QDateTime(QDate(2026, 6, 15), QTime(9, 5), utc).toSecsSinceEpoch(), "09:05"},
        {QDateTime(QDate(2021, 3, 3), QTime(9, 5), utc).toSecsSinceEpoch(), "Mar 3, 2021"},
        {QDateTime(QDate(2025, 12, 31), QTime(23, 59), utc).toSecsSinceEpoch(), "Dec 31, 2025"},
        {QDateTime(QDate(2026, 1, 3), QTime(9, 5), utc).toSecsSinceEpoch(), "Jan 3"},
        {QDateTime(QDate(2026, 6, 16), QTime(0, 0), utc).toSecsSinceEpoch(), "Jun 16"},
        {QDateTime(QDate(2027, 1, 1), QTime(0, 0), utc).toSecsSinceEpoch(), "Jan 1, 2027"},
        {std::nullopt, ""},
    };
    // The expected texts follow these rules. A time on the same day shows hours and minutes.
    // Another day in the same year, even a later one, shows month and day. A past or future year
    // adds the year. No time gives empty text.
    for (const Case& c : cases) EXPECT_EQ(FolderSearchView::shortDate(c.seconds, clock), c.text) << c.text;
}

TEST(FolderSearchRowsTest, RowsCountItemsAndTheCapShowsItsBanner) {
    test::TestTree tree;
    FileNode* one = tree.dir(tree.root(), "one");
    tree.file(one, "f", 1);
    FileNode* empty = tree.dir(tree.root(), "empty");
    std::vector<FileNode*> files;
    for (int i = 0; i < 300; ++i) files.push_back(tree.file(tree.root(), "file" + std::to_string(i), 1));
    tree.finish();

    FolderSearchResultsModel model;
    // A folder's items text counts its children: "one" holds a single file and "empty" none. A
    // file has no items text.
    model.setResults({one, empty, files[0]}, QString(), QStringLiteral("/scan"), {});
    EXPECT_EQ(model.rowCount(), 3);
    EXPECT_EQ(model.index(0).data(FolderSearchResultsModel::ItemsRole).toString(), "1 item");
    EXPECT_EQ(model.index(1).data(FolderSearchResultsModel::ItemsRole).toString(), "0 items");
    EXPECT_EQ(model.index(2).data(FolderSearchResultsModel::ItemsRole).toString(), "");
    EXPECT_EQ(model.index(2).data(FolderSearchResultsModel::RelativePathRole).toString(), "scan/file0");

    // The banner appears only at 300 results, the size of the ranking's cap. It takes row 0, so
    // the row count grows by one.
    for (size_t count : {299u, 300u}) {
        model.setResults({files.begin(), files.begin() + long(count)}, QString(), QStringLiteral("/scan"), {});
        const bool banner = count == 300;
        EXPECT_EQ(model.hasBanner(), banner);
        EXPECT_EQ(model.rowCount(), int(count) + (banner ? 1 : 0));
        EXPECT_EQ(model.index(0).data(FolderSearchResultsModel::BannerRole).toBool(), banner);
        if (banner) {
            EXPECT_EQ(model.index(0).data().toString(), "Showing the top 300 matches by relevance");
        }
    }
}

TEST_F(FolderSearchViewTest, RowsFitTheListWidthAndNeverScrollSideways) {
    // A result deep down a long path, in a narrow window: its path is cut, and the rows stay as
    // wide as the list, so the size and date columns stay in sight.
    std::string deep = "Deeply";
    // Twelve long folder levels make a path much wider than either window width.
    for (int i = 0; i < 12; ++i) deep += "/a-rather-long-folder-name-" + std::to_string(i);
    data.writeFile(deep + "/reportage.txt", "x");
    app->startScan(data.path());
    while (app->isScanning()) {
        QSignalSpy spy(app.get(), &AppState::isScanningChanged);
        ASSERT_TRUE(spy.wait(30000));
    }
    // After the rescan the old names may still be in place. Waiting until the names belong to the
    // new scan tree makes the ranking see reportage.txt.
    while (!app->folderSearch().names() || app->folderSearch().namesTree() != app->scanTree()) {
        QSignalSpy spy(&app->folderSearch(), &FolderSearchState::namesChanged);
        ASSERT_TRUE(spy.wait(30000));
    }
    for (int width : {900, 520}) {
        window.resize(width, 640);
        // The query is cleared first so that typing "rep" changes it again. With default filters
        // an empty query shows the hint without ranking, so typeAndWait counts only the one
        // ranking from the typing.
        view->setQuery(QString());
        typeAndWait(QStringLiteral("rep"));
        // Lets the resize and the new rows be laid out before the sizes are read.
        QCoreApplication::processEvents();
        QListView* list = view->list();
        // A maximum of 0 means the list can't scroll sideways at either width.
        EXPECT_EQ(list->horizontalScrollBar()->maximum(), 0) << width;
        for (int row = 0; row < list->model()->rowCount(); ++row)
            EXPECT_LE(list->visualRect(list->model()->index(row, 0)).right(), list->viewport()->width()) << width;
    }
}
