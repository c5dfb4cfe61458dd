/*
 * Tests the list views (folders outline, list, top sizes, age map), their row menus and the pure
 * helpers behind their rows, bars and dates. The fixture writes a small tree under a scoped home,
 * scans it by logical size, waits for the scan to finish and keeps pointers to the root, Movies
 * and Code nodes. A test then shows a view through `shown`, which waits for the view's applied
 * signal, drives it with clicks and keys, and checks the selection and focus held by AppState.
 * Tests that change files on disk rescan, wait the same way and fetch the node pointers again.
 */
#include "shell/Appearance.h"
#include "state/AppState.h"
#include "state/NodeColors.h"
#include "support/TempDir.h"
#include "visualisations/AgeBarChart.h"
#include "visualisations/AgeMapView.h"
#include "visualisations/ComputingLayoutCard.h"
#include "visualisations/FolderRow.h"
#include "visualisations/FoldersView.h"
#include "visualisations/ListView.h"
#include "visualisations/MediumDateFormat.h"
#include "visualisations/OutlineModel.h"
#include "visualisations/OutlineRowMenu.h"
#include "visualisations/TopSizesView.h"
#include "visualisations/VisualizationCanvas.h"
#include "visualisations/VisualizerHostView.h"
#include "visualisations/layout/TestTree.h"
#include "widgets/WidgetTestSupport.h"

#include <QAction>
#include <QApplication>
#include <QDateTime>
#include <QListView>
#include <QMenu>
#include <QSignalSpy>
#include <QTest>
#include <QTreeView>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>

#include <sys/stat.h>
#include <unistd.h>
#include <utime.h>

using namespace kestrova;
using kestrova::test::ScopedHome;
using kestrova::test::TestTree;
using kestrova::test::lumaDistance;

namespace {

// Linear search of the direct children for the first one with that exact name; returns nullptr
// when none matches, so callers assert on the result before using it.
FileNode* child(FileNode* n, std::string_view name) {
    for (auto* c : n->children())
        if (c->name() == name) return c;
    return nullptr;
}

// Matches on objectName, not on the visible text, so it is unaffected by how the action is
// labelled; the callers dereference the result directly, so the name must exist in the menu.
QAction* action(QMenu& menu, const char* name) {
    for (QAction* a : menu.actions())
        if (a->objectName() == QLatin1String(name)) return a;
    return nullptr;
}

// Separators appear as an em dash, so an expected list can state where each separator falls as
// well as the item texts.
QStringList texts(QMenu& menu) {
    QStringList out;
    for (QAction* a : menu.actions()) out << (a->isSeparator() ? QStringLiteral("—") : a->text());
    return out;
}

// A scan of the folder that holds the private home folder: home itself (protected, and so is the
// scanned folder), a folder of movies, a code folder and a loose file.
class ListViewsFixture : public ::testing::Test {
protected:
    // The sizes make Movies the heaviest top folder (400000 + 200000 = 600000 bytes), then Code
    // (120000), readme.md (90000) and home (1000); later tests rely on that ranking.
    void SetUp() override {
        const auto& top = home.root();
        top.writeFile("home/notes.txt", std::string(1000, 'n'));
        top.writeFile("Movies/clip.mp4", std::string(400000, 'v'));
        top.writeFile("Movies/old/trailer.mov", std::string(200000, 'v'));
        top.writeFile("Code/main.cpp", std::string(120000, 'c'));
        top.writeFile("readme.md", std::string(90000, 't'));
        state = std::make_unique<AppState>();
        // Logical mode, so each file weighs exactly the number of bytes written, whatever the file
        // system allocates.
        state->setSizeMode(SizeMode::logical);
        state->startScan(top.path());
        // The loop re-reads isScanning after each change signal, so it ends only once the scan is
        // really over; a 20 s wait without the signal fails fatally, and Google Test then skips
        // the test body.
        while (state->isScanning()) {
            QSignalSpy spy(state.get(), &AppState::isScanningChanged);
            ASSERT_TRUE(spy.wait(20000));
        }
        ASSERT_TRUE(state->hasScan());
        root = state->rootNode();
        // Looked up by name, since the tests must not assume where a folder sits among the root's
        // children.
        movies = child(root, "Movies");
        code = child(root, "Code");
        ASSERT_TRUE(movies && code && child(root, "home"));
    }

    // Shows a view and waits for `applied`.
    template <typename View, typename Signal>
    std::unique_ptr<View> shown(Signal applied) {
        // The spy is attached before show() so an emission caused by showing is caught; the count
        // check covers one that already happened before the wait. The 900×600 size gives rows real
        // on-screen rectangles for the clicks. On timeout the view is still returned and only a
        // non-fatal failure is recorded.
        auto view = std::make_unique<View>(*state);
        QSignalSpy spy(view.get(), applied);
        view->resize(900, 600);
        view->show();
        EXPECT_TRUE(spy.count() > 0 || spy.wait(10000));
        return view;
    }

    // The spy only counts emissions after this call, so it must be made before the event loop gets
    // the chance to deliver the awaited signal.
    template <typename View, typename Signal>
    static void waitFor(View* view, Signal applied) {
        QSignalSpy spy(view, applied);
        EXPECT_TRUE(spy.wait(10000));
    }

    // Declared first, so it is destroyed last: the temporary home outlives the AppState that
    // scanned it.
    ScopedHome home;
    std::unique_ptr<AppState> state;
    // These point into the state's current tree; after a rescan they must be fetched again, as the
    // rescanning tests do.
    FileNode* root = nullptr;
    FileNode* movies = nullptr;
    FileNode* code = nullptr;
};

}  // namespace

// A count appears only for a folder holding a subfolder, and it counts every file below it:
// withSub has a and b in sub plus c, so 3. A folder of files only, a file and a link get no count
// and empty text; big gives 1234, shown with a group separator.
TEST(FolderRow, CountRule) {
    TestTree t;
    FileNode* leafFolder = t.dir(t.root(), "leaf");
    t.file(leafFolder, "x", 1);
    FileNode* withSub = t.dir(t.root(), "withSub");
    FileNode* sub = t.dir(withSub, "sub");
    t.file(sub, "a", 1);
    t.file(sub, "b", 1);
    t.file(withSub, "c", 1);
    FileNode* file = t.file(t.root(), "f", 5);
    FileNode* link = t.link(t.root(), "l");
    FileNode* big = t.dir(t.root(), "big");
    FileNode* inner = t.dir(big, "inner");
    for (int i = 0; i < 1234; ++i) t.file(inner, "f" + std::to_string(i), 1);
    t.finish();
    struct { const FileNode* node; std::optional<int64_t> count; const char* text; } cases[] = {
        {leafFolder, std::nullopt, ""}, {withSub, 3, "3"}, {file, std::nullopt, ""}, {link, std::nullopt, ""},
        {big, 1234, "1,234"}};
    for (const auto& c : cases) {
        EXPECT_EQ(FolderRow::count(*c.node), c.count) << c.node->name();
        EXPECT_EQ(FolderRow::countText(*c.node), QString::fromLatin1(c.text)) << c.node->name();
    }
}

// The icon follows the last extension, case-insensitively ("photo.png.pdf" is a rich-text doc,
// "song.FLAC" music); a link always gets the link icon; "..png" and "trailing.png." still read as
// pictures, and so does the bare name "PNG"; a name with no known extension, or an empty one, is a
// plain doc.
TEST(ListRow, IconNames) {
    TestTree t;
    struct { const char* name; bool link; const char* icon; } cases[] = {
        {"Archive.TAR.GZ", false, "archivebox"}, {"Makefile", false, "doc"}, {"photo.png.pdf", false, "doc.richtext"},
        {"x.png", true, "link"}, {"..png", false, "photo"}, {"...", false, "doc"}, {"PNG", false, "photo"},
        {"main.cpp", false, "chevron.left.forwardslash.chevron.right"}, {"song.FLAC", false, "music.note"},
        {"clip.m4v", false, "film"}, {"trailing.png.", false, "photo"}, {"", false, "doc"},
    };
    std::vector<std::pair<FileNode*, const char*>> nodes;
    for (const auto& c : cases) nodes.push_back({c.link ? t.link(t.root(), c.name) : t.file(t.root(), c.name, 1), c.icon});
    // A folder named like a picture still gets the folder icon, and its date text is a dash.
    FileNode* folder = t.dir(t.root(), "pictures.png");
    t.finish();
    for (const auto& [node, icon] : nodes) EXPECT_EQ(ListView::ListRow::iconName(*node), icon) << node->name();
    EXPECT_EQ(ListView::ListRow::iconName(*folder), "folder");
    EXPECT_EQ(ListView::ListRow::dateText(*folder), "—");
}

// The bar is 80 points times weight over total, with a 2-point floor: 1/3 gives 26.67 and 1/1000
// gives 0.08, raised to 2. The share is a percentage with one decimal.
TEST(TopSizesRows, ShareTextAndBar) {
    struct { int64_t weight, total; const char* share; double bar; } cases[] = {
        {5, 0, "—", 2},          // no total: a dash; the bar is not drawn
        {100, 100, "100.0%", 80},
        {1, 1000, "0.1%", 2},    // 0.08 pt would vanish: the 2-pt floor
        {1, 3, "33.3%", 80.0 / 3},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(TopSizesView::shareText(c.weight, c.total), c.share) << c.weight << "/" << c.total;
        // barWidth is only checked where the total is at least 1; for a zero total only the dash
        // text is asserted.
        if (c.total >= 1) { EXPECT_DOUBLE_EQ(TopSizesView::barWidth(c.weight, c.total), c.bar) << c.weight << "/" << c.total; }
    }
}

TEST(AgeBarChart, BarsBrightnessAndLabels) {
    const QSizeF canvas(300, 200);
    // One bucket: the whole width but 3 points, 90 % high, full brightness.
    EXPECT_EQ(AgeBarChart::barRect(0, 1, canvas, 10, 10), QRectF(0, 20, 297, 180));
    EXPECT_EQ(AgeBarChart::barColor(1.0).valueF(), 1.0f);
    // An empty month still stands 1 point high, in the darkest colour.
    EXPECT_EQ(AgeBarChart::barRect(2, 3, canvas, 0, 500).height(), 1.0);
    // Bucket 2 of 3 starts at 2 × 300 / 3 = 200.
    EXPECT_EQ(AgeBarChart::barRect(2, 3, canvas, 0, 500).left(), 200.0);
    EXPECT_EQ(AgeBarChart::barColor(0.0).valueF(), 0.0f);
    // Too many months for the width: the bars vanish, the labels stay.
    EXPECT_EQ(AgeBarChart::barRect(0, 200, canvas, 1, 1).width(), 0.0);
    std::vector<std::size_t> labelled;
    for (std::size_t i = 0; i < 13; ++i)
        if (AgeBarChart::isLabelled(i)) labelled.push_back(i);
    // Every sixth bucket is labelled: of indices 0 to 12, just 0, 6 and 12.
    EXPECT_EQ(labelled, (std::vector<std::size_t>{0, 6, 12}));
}

TEST_F(ListViewsFixture, FoldersOutlineShowsChildrenAndAClickOnlySelects) {
    auto view = shown<FoldersView>(&OutlineView::outlineApplied);
    OutlineModel* model = view->model();
    ASSERT_EQ(model->rowCount(), int(root->children().size()));
    // The folders outline lists the focus node's children in the tree's stored order, and Movies
    // is the first of them.
    EXPECT_EQ(model->node(model->topIndex(0)), root->children()[0]);  // stored order
    const QModelIndex moviesRow = model->topIndex(0);
    ASSERT_EQ(model->node(moviesRow), movies);
    EXPECT_TRUE(model->hasChildren(moviesRow));
    // Row 0 under Movies is clip.mp4, a file, so it cannot be expanded.
    EXPECT_FALSE(model->hasChildren(model->index(0, 0, moviesRow)));  // clip.mp4

    QTreeView* tree = view->treeView();
    // A click on a folder row only selects it: the focus stays on the root and no new outline is
    // started.
    QTest::mouseClick(tree->viewport(), Qt::LeftButton, {}, tree->visualRect(moviesRow).center());
    EXPECT_EQ(state->selectedNode(), movies);
    EXPECT_EQ(state->focusNode(), root);  // no drill-down
    EXPECT_FALSE(view->isComputingLayout());

    // Focusing elsewhere rebuilds the outline with that folder's children on top.
    state->focus(movies);
    waitFor(view.get(), &OutlineView::outlineApplied);
    EXPECT_EQ(model->rowCount(), int(movies->children().size()));
}

TEST_F(ListViewsFixture, FoldersOutlineHasColumnHeadersAndArrowKeysMoveTheSelection) {
    auto view = shown<FoldersView>(&OutlineView::outlineApplied);
    OutlineModel* model = view->model();
    QTreeView* tree = view->treeView();
    EXPECT_FALSE(tree->isHeaderHidden());
    EXPECT_EQ(model->headerData(1, Qt::Horizontal, Qt::DisplayRole).toString(), "Files");
    EXPECT_EQ(model->headerData(2, Qt::Horizontal, Qt::DisplayRole).toString(), "Size");

    const QModelIndex moviesRow = model->topIndex(0);
    ASSERT_EQ(model->node(moviesRow), movies);
    // The window must be active for the tree to take keyboard focus after the click; without it
    // the key clicks would not reach the tree.
    QApplication::setActiveWindow(view.get());
    ASSERT_TRUE(QTest::qWaitForWindowActive(view.get()));
    QTest::mouseClick(tree->viewport(), Qt::LeftButton, {}, tree->visualRect(moviesRow).center());
    ASSERT_EQ(state->selectedNode(), movies);
    ASSERT_TRUE(tree->hasFocus());
    QTest::keyClick(tree, Qt::Key_Down);
    // Down moves the selection to the next top row, Up back to Movies.
    EXPECT_EQ(state->selectedNode(), root->children()[1]);
    QTest::keyClick(tree, Qt::Key_Up);
    EXPECT_EQ(state->selectedNode(), movies);
    // Right opens the folder, and Down then goes into it.
    QTest::keyClick(tree, Qt::Key_Right);
    EXPECT_TRUE(tree->isExpanded(moviesRow));
    QTest::keyClick(tree, Qt::Key_Down);
    EXPECT_EQ(state->selectedNode(), movies->children()[0]);
    EXPECT_EQ(state->focusNode(), root);  // keys select, like a click; they never drill in
}

TEST_F(ListViewsFixture, ListShowsTheNodeOnTopAndAClickDrillsIn) {
    auto view = shown<ListView>(&OutlineView::outlineApplied);
    OutlineModel* model = view->model();
    // The list has one top row, the focus node, with its children below it.
    ASSERT_EQ(model->rowCount(), 1);
    EXPECT_EQ(model->node(model->topIndex(0)), root);
    // Column 2 reads "Size on disk" here even though the fixture scanned in logical mode.
    EXPECT_EQ(model->headerData(2, Qt::Horizontal, Qt::DisplayRole).toString(), "Size on disk");
    QTreeView* tree = view->treeView();
    tree->expand(model->topIndex(0));
    QModelIndex moviesRow;
    // The row is searched for, because the list ranks children by size instead of keeping stored
    // order.
    for (int r = 0; r < model->rowCount(model->topIndex(0)); ++r)
        if (model->node(model->index(r, 0, model->topIndex(0))) == movies) moviesRow = model->index(r, 0, model->topIndex(0));
    ASSERT_TRUE(moviesRow.isValid());
    QTest::mouseClick(tree->viewport(), Qt::LeftButton, {}, tree->visualRect(moviesRow).center());
    EXPECT_EQ(state->selectedNode(), movies);
    // A click on a folder row in the list both selects it and makes it the focus, so a new outline
    // follows with Movies as its only top row, collapsed.
    EXPECT_EQ(state->focusNode(), movies);
    waitFor(view.get(), &OutlineView::outlineApplied);
    ASSERT_EQ(model->rowCount(), 1);
    EXPECT_EQ(model->node(model->topIndex(0)), movies);
    EXPECT_FALSE(tree->isExpanded(model->topIndex(0)));

    // A file row only selects.
    FileNode* clip = child(movies, "clip.mp4");
    tree->expand(model->topIndex(0));
    QModelIndex clipRow;
    for (int r = 0; r < model->rowCount(model->topIndex(0)); ++r)
        if (model->node(model->index(r, 0, model->topIndex(0))) == clip) clipRow = model->index(r, 0, model->topIndex(0));
    QTest::mouseClick(tree->viewport(), Qt::LeftButton, {}, tree->visualRect(clipRow).center());
    EXPECT_EQ(state->selectedNode(), clip);
    EXPECT_EQ(state->focusNode(), movies);
}

// The list orders rows by the chosen size basis, as every view that weighs items does: a sparse
// file, large logically and nearly nothing on disk, leads under "Logical size" and trails under
// "Size on disk". The folders outline keeps the tree's own order.
TEST_F(ListViewsFixture, ListRanksRowsByTheChosenSizeBasis) {
    // Truncating to 50 MiB makes a sparse file: 52428800 bytes logically but hardly any blocks on
    // disk, so it ranks first by logical size and last by size on disk.
    const std::string sparse = home.root().writeFile("Movies/sparse.img");
    ASSERT_EQ(::truncate(sparse.c_str(), 50LL * 1024 * 1024), 0);
    // The scan must be rerun to see the new file, and the node pointers fetched again afterwards.
    state->rescan();
    while (state->isScanning()) {
        QSignalSpy spy(state.get(), &AppState::isScanningChanged);
        ASSERT_TRUE(spy.wait(20000));
    }
    movies = child(state->rootNode(), "Movies");
    state->focus(movies);
    auto view = shown<ListView>(&OutlineView::outlineApplied);
    OutlineModel* model = view->model();
    auto firstChild = [&] { return std::string(model->node(model->index(0, 0, model->topIndex(0)))->name()); };
    ASSERT_EQ(model->node(model->topIndex(0)), movies);
    EXPECT_EQ(firstChild(), "sparse.img");
    state->setSizeMode(SizeMode::disk);
    waitFor(view.get(), &OutlineView::outlineApplied);
    // The size basis is part of the layout key, so switching it starts a new outline.
    EXPECT_TRUE(view->layoutKey().endsWith("-disk"));
    EXPECT_EQ(firstChild(), "clip.mp4");
    EXPECT_EQ(std::string(model->node(model->index(model->rowCount(model->topIndex(0)) - 1, 0, model->topIndex(0)))->name()),
              "sparse.img");

    // Made after the switch to disk mode, the folders view still puts sparse.img first, so its
    // order does not follow the size basis.
    auto folders = shown<FoldersView>(&OutlineView::outlineApplied);
    EXPECT_EQ(std::string(folders->model()->node(folders->model()->topIndex(0))->name()), "sparse.img");
}

TEST_F(ListViewsFixture, RowMenusDisableStagingOnTheRootAndProtectedItems) {
    FileNode* homeNode = child(root, "home");
    FileNode* clip = child(movies, "clip.mp4");
    const QString reveal = QStringLiteral("Reveal in File Manager");
    // One row of the table: the node, what to do to the state beforehand, the list menu's expected
    // texts, the folder menu's first item and whether staging is enabled.
    struct Case {
        const char* what;
        FileNode* node;
        std::function<void()> prepare;
        QStringList listItems;
        QString folderFirst;
        bool enabled;
    };
    // The cases run in order and share the state: the staged case stages clip, and the next case
    // clears only its mark, leaving it on the staging list.
    const Case cases[] = {
        {"scan root", root, [] {}, {"Stage for Cleanup", "—", reveal, "Open"}, "Stage for Cleanup", false},
        {"home folder", homeNode, [] {}, {"Stage for Cleanup", "—", reveal, "Open"}, "Stage for Cleanup", false},
        {"plain file", clip, [] {}, {"Stage for Cleanup", "—", reveal, "Open"}, "Stage for Cleanup", true},
        {"staged file", clip, [&] { state->toggleStaged(clip); }, {"Unstage from Cleanup", "—", reveal, "Open"},
         "Unstage from Cleanup", true},
        // On the staging list by id, but without the mark: both items in the list's menu.
        {"listed, unmarked", clip, [&] { clip->setStagedForTrash(false); },
         {"Stage for Cleanup", "Unstage", "—", reveal, "Open"}, "Stage for Cleanup", true},
    };
    for (const Case& c : cases) {
        c.prepare();
        // The list row's menu starts with the stage item and has a separator before the reveal
        // item; the folder row's menu has no separator and one stage item, whose text flips to
        // Unstage when the node is marked.
        auto list = OutlineRowMenu::buildListRow(*state, c.node, nullptr);
        EXPECT_EQ(texts(*list), c.listItems) << c.what;
        EXPECT_EQ(list->actions().first()->isEnabled(), c.enabled) << c.what;
        auto folder = OutlineRowMenu::buildFolderRow(*state, c.node, nullptr);
        EXPECT_EQ(texts(*folder), (QStringList{c.folderFirst, reveal, "Open"})) << c.what;
        EXPECT_EQ(action(*folder, "stageAction")->isEnabled(), c.enabled) << c.what;
    }
    // The list menu's Unstage empties the staging list, and the folder menu's stage item then
    // stages clip again.
    action(*OutlineRowMenu::buildListRow(*state, clip, nullptr), "unstageAction")->trigger();
    EXPECT_TRUE(state->stagedNodes().empty());
    action(*OutlineRowMenu::buildFolderRow(*state, clip, nullptr), "stageAction")->trigger();
    EXPECT_TRUE(clip->isStagedForTrash());

    // The views give their rows these menus: the list's one top row is the scan root.
    auto view = shown<ListView>(&OutlineView::outlineApplied);
    // The list's one top row is the scan root, so the menu at its centre has staging disabled.
    auto menu = view->menuAt(view->treeView()->visualRect(view->model()->topIndex(0)).center());
    ASSERT_TRUE(menu);
    EXPECT_FALSE(action(*menu, "stageAction")->isEnabled());
}

TEST_F(ListViewsFixture, ASupersededOutlineNeverReplacesTheCurrentOne) {
    auto view = shown<FoldersView>(&OutlineView::outlineApplied);
    // Twenty rounds give the two back-to-back focus changes many chances to land while the first
    // outline is still running.
    for (int round = 0; round < 20; ++round) {
        QSignalSpy applied(view.get(), &OutlineView::outlineApplied);
        state->focus(movies);
        state->focus(code);
        ASSERT_TRUE(view->isComputingLayout());
        // The first outline applied after both focus calls must be the one for Code; the Movies
        // outline, started first, is dropped.
        ASSERT_TRUE(applied.wait(10000));
        // The first outline to arrive is the current key's: the focus on Code.
        EXPECT_EQ(view->model()->rowCount(), int(code->children().size()));
        EXPECT_EQ(view->model()->node(view->model()->topIndex(0)), code->children()[0]);
        EXPECT_FALSE(view->isComputingLayout());
        // Going back to the root and waiting lets each round start from a settled view.
        state->focus(root);
        ASSERT_TRUE(applied.wait(10000));
    }
}

TEST_F(ListViewsFixture, TopSizesRanksTheWholeScanAndKeepsItsRowsOnDrillDown) {
    auto view = shown<TopSizesView>(&TopSizesView::rankingApplied);
    const auto& items = view->topItems();
    ASSERT_GE(items.size(), 5u);
    // The scan root is the whole of the shares, not a row of its own.
    EXPECT_EQ(std::count(items.begin(), items.end(), root), 0);
    EXPECT_EQ(items[0], movies);
    EXPECT_EQ(view->totalBytes(), root->scannedBytes());
    EXPECT_EQ(TopSizesView::shareText(view->totalBytes(), view->totalBytes()), "100.0%");
    // The key holds no focus node, which is why drilling in below reuses the ranking.
    EXPECT_EQ(view->layoutKey(), "0-logical-" + state->disabledBloatKey());
    EXPECT_FALSE(view->findChild<QWidget*>(QStringLiteral("emptyText"))->isVisible());

    QListView* list = view->listView();
    // A click on a ranked row selects and focuses that item, but the ranking stays as it was.
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, list->visualRect(list->model()->index(0, 0)).center());
    EXPECT_EQ(state->selectedNode(), movies);
    EXPECT_EQ(state->focusNode(), movies);
    // The ranking never depends on the focus: nothing runs again.
    EXPECT_FALSE(view->isComputingLayout());
    EXPECT_EQ(view->topItems()[0], movies);

    // Changing the size basis does rerun the ranking, now against the root's bytes on disk.
    state->setSizeMode(SizeMode::disk);
    waitFor(view.get(), &TopSizesView::rankingApplied);
    EXPECT_EQ(view->totalBytes(), root->scannedBytesOnDisk());
}

// The first ranking shows the progress card alone: the empty text is not drawn through it, and
// it does not come back once the rows are in.
TEST_F(ListViewsFixture, TopSizesFirstRankingShowsOnlyTheProgressCard) {
    // Built on the stack, with the spy attached before show(), so the state before the first
    // ranking arrives can be inspected.
    TopSizesView view(*state);
    QSignalSpy applied(&view, &TopSizesView::rankingApplied);
    view.resize(900, 600);
    view.show();
    auto* emptyText = view.findChild<QWidget*>(QStringLiteral("emptyText"));
    auto* card = view.findChild<ComputingLayoutCard*>();
    ASSERT_TRUE(emptyText && card);
    ASSERT_TRUE(view.isComputingLayout());
    EXPECT_TRUE(card->isVisible());
    EXPECT_FALSE(emptyText->isVisible());
    // Once the rows are in, the empty text stays hidden.
    ASSERT_TRUE(applied.count() > 0 || applied.wait(10000));
    EXPECT_FALSE(emptyText->isVisible());
    EXPECT_FALSE(view.topItems().empty());
}

TEST(TopSizesEmpty, WithoutAScanShowsItsTextAndRanksNothing) {
    // Declared before the state, so the home is destroyed after it.
    ScopedHome home;
    AppState state;
    TopSizesView view(state);
    view.resize(600, 400);
    view.show();
    EXPECT_TRUE(view.findChild<QWidget*>(QStringLiteral("emptyText"))->isVisible());
    EXPECT_FALSE(view.isComputingLayout());
    EXPECT_TRUE(view.topItems().empty());
}

TEST_F(ListViewsFixture, AgeMapListsBigOldFilesAndItsToggleStages) {
    // A sparse file: 60 MiB logically, modified two years ago.
    const std::string big = home.root().writeFile("Movies/old/archive.mkv");
    ASSERT_EQ(::truncate(big.c_str(), 60LL * 1024 * 1024), 0);
    // 2 × 366 days puts the modification time at least two full years back, whatever leap days
    // fall between; utime sets both access and modification times.
    const time_t old = time(nullptr) - 2 * 366 * 24 * 3600;
    struct utimbuf times {old, old};
    ASSERT_EQ(::utime(big.c_str(), &times), 0);
    state->rescan();
    while (state->isScanning()) {
        QSignalSpy spy(state.get(), &AppState::isScanningChanged);
        ASSERT_TRUE(spy.wait(20000));
    }
    root = state->rootNode();
    movies = child(root, "Movies");
    code = child(root, "Code");

    auto view = shown<AgeMapView>(&AgeMapView::mapApplied);
    // Only the old sparse file counts as untouched; every other file was written moments ago.
    ASSERT_EQ(view->untouched().size(), 1u);
    FileNode* archive = view->untouched()[0];
    EXPECT_EQ(archive->name(), "archive.mkv");
    EXPECT_GE(view->buckets().size(), 2u);
    // 60 MiB is 62914560 bytes; the text reads 60.0, so the total is divided by 1024 × 1024.
    EXPECT_EQ(view->listTotalText(), "60.0 MB");
    // Here the size basis comes last in the key, after the bloat key, unlike the top sizes view's
    // key.
    EXPECT_EQ(view->layoutKey(), "0-" + state->disabledBloatKey() + "-logical");

    QListView* list = view->untouchedList();
    FileNode* selectedBefore = state->selectedNode();
    // A click on the row's trash button toggles staging and leaves the selection alone; a second
    // click unstages.
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, view->trashButtonRect(0).center());
    EXPECT_TRUE(archive->isStagedForTrash());
    EXPECT_EQ(state->selectedNode(), selectedBefore);  // the toggle does not select
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, view->trashButtonRect(0).center());
    EXPECT_FALSE(archive->isStagedForTrash());
    // A click 20 points in from the row's left edge misses the button: it selects the file but
    // does not change the focus.
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, list->visualRect(list->model()->index(0, 0)).topLeft() + QPoint(20, 10));
    EXPECT_EQ(state->selectedNode(), archive);
    EXPECT_EQ(state->focusNode(), root);

    // A focus that moves on while the map runs: only the newest focus's map is shown.
    for (int round = 0; round < 10; ++round) {
        QSignalSpy applied(view.get(), &AgeMapView::mapApplied);
        state->focus(movies);
        state->focus(code);
        ASSERT_TRUE(applied.wait(10000));
        EXPECT_TRUE(view->untouched().empty());
        EXPECT_EQ(view->buckets().size(), 1u);
        EXPECT_FALSE(view->isComputing());
        state->focus(root);
        ASSERT_TRUE(applied.wait(10000));
    }
}

TEST(AgeMapEmpty, WithoutAScan) {
    ScopedHome home;
    AppState state;
    AgeMapView view(state);
    view.resize(700, 600);
    view.show();
    // With no scan the chart shows its empty text and the list total is zero bytes.
    EXPECT_EQ(view.chartEmptyText(), "No scan yet");
    EXPECT_EQ(view.listTotalText(), "0 B");
    EXPECT_FALSE(view.isComputing());
}

TEST_F(ListViewsFixture, HostShowsTheFourViews) {
    VisualizerHostView host(*state);
    host.resize(1000, 700);
    host.show();
    const std::pair<VisualizerType, const char*> views[] = {{VisualizerType::folders, "kestrova::FoldersView"},
                                                          {VisualizerType::list, "kestrova::ListView"},
                                                          {VisualizerType::topSizes, "kestrova::TopSizesView"},
                                                          {VisualizerType::ageMap, "kestrova::AgeMapView"}};
    // Each visualiser change swaps the shown view at once; the check compares the full class name,
    // namespace included.
    for (const auto& [type, name] : views) {
        state->setVisualizer(type);
        EXPECT_STREQ(host.currentVisualisation()->metaObject()->className(), name);
    }
}

TEST(MediumDateFormat, AbbreviatedMonthWithoutWeekdayInTheLocalesOrder) {
    struct { QLocale locale; const char* format; } cases[] = {
        {QLocale(QLocale::English, QLocale::UnitedStates), "MMM d, yyyy"},
        {QLocale(QLocale::German, QLocale::Germany), "d. MMM yyyy"},
        {QLocale(QLocale::French, QLocale::France), "d MMM yyyy"},
        {QLocale(QLocale::Japanese, QLocale::Japan), "yyyy年M月d日"},
    };
    // Each locale keeps its own order of day, month and year, with an abbreviated month and no
    // weekday.
    for (const auto& c : cases) EXPECT_EQ(MediumDateFormat::dateFormat(c.locale), c.format) << qPrintable(c.locale.name());
    const QLocale c = QLocale::c();
    // The time is built in local time, so the formatted wall-clock time matches it; with the time
    // shown it is 24-hour and the seconds are dropped.
    const int64_t when = QDateTime(QDate(2024, 3, 5), QTime(21, 7, 42)).toSecsSinceEpoch();
    EXPECT_EQ(MediumDateFormat::format(when, false, c), "5 Mar 2024");
    EXPECT_EQ(MediumDateFormat::format(when, true, c), "5 Mar 2024 21:07");
}


TEST_F(ListViewsFixture, TextOnTheWashReadsInEveryThemeAndPalette) {
    // The list and the age map's chart box lie on the canvas wash, which under most palettes
    // keeps its lightness whatever the theme: their text must follow the wash. Each view is made
    // under one theme and then taken through a change to the other, as a user switching would.
    const QPalette saved = QApplication::palette();
    // Light, dark, light: each view made under the light theme is taken through a change to dark
    // and back.
    const AppTheme themes[] = {AppTheme::light, AppTheme::dark, AppTheme::light};
    for (AppPalette palette : AppPalette::allCases()) {
        state->setPalette(palette);
        QApplication::setPalette(Appearance::palette(themes[0], AccentChoice::blue));
        // New views are made for each palette, replacing the previous palette's views.
        auto list = shown<ListView>(&OutlineView::outlineApplied);
        auto ageMap = shown<AgeMapView>(&AgeMapView::mapApplied);
        for (AppTheme theme : themes) {
            SCOPED_TRACE(palette.rawValue().toStdString() + " " + theme.rawValue().toStdString());
            QApplication::setPalette(Appearance::palette(theme, AccentChoice::blue));
            QCoreApplication::processEvents();  // the windows hear of the new palette through posted events
            const QColor wash = NodeColors::canvasWash();
            const QPalette rows = list->treeView()->palette();
            EXPECT_EQ(rows.color(QPalette::Base), wash);
            // A luma distance of at least 0.4 from the wash is the readability bar for every ink
            // checked here.
            EXPECT_GE(lumaDistance(rows.color(QPalette::Text), wash), 0.4);
            EXPECT_GE(lumaDistance(rows.color(QPalette::WindowText), wash), 0.4);
            auto* box = ageMap->findChild<QWidget*>(QStringLiteral("ageChartBox"));
            ASSERT_NE(box, nullptr);
            EXPECT_GE(lumaDistance(box->palette().color(QPalette::WindowText), wash), 0.4);
            // What the chart box holds (its empty text, the month labels) takes the box's ink.
            auto* chart = ageMap->findChild<AgeBarChart*>();
            ASSERT_NE(chart, nullptr);
            EXPECT_EQ(chart->palette().color(QPalette::WindowText), box->palette().color(QPalette::WindowText));
            // The canvas views' own ink, for their texts drawn straight on the wash.
            EXPECT_GE(lumaDistance(VisualizationCanvas::inkOn(wash, QApplication::palette().color(QPalette::WindowText)), wash),
                      0.4);
        }
    }
    // The application palette is process-wide, so it is restored for the tests that run after this
    // one.
    QApplication::setPalette(saved);
    state->setPalette(AppPalette::slate);
}
