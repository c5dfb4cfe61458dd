/*
 * Exercises the list outline built on ListViewsFixture. It covers row icons chosen from a node's
 * name and kind, and a click that drills into a folder but only selects a file. It also checks
 * rows ranked by the chosen size basis, while the folders outline keeps the tree's order. Each
 * view is read only after its outlineApplied signal, since the model is rebuilt after state
 * changes.
 */
#include "visualisations/ListViewsFixture.h"

using namespace kestrova;
using kestrova::test::ListViewsFixture;
using kestrova::test::TestTree;
using kestrova::test::child;

TEST(ListRow, IconNames) {
    TestTree t;
    // The expected icons show several rules. The last extension decides, in any case. A link shows
    // "link" whatever its name. A trailing dot is passed over, and the dotless "PNG" still maps to
    // a photo. "Makefile", "..." and the empty name fall back to "doc".
    struct { const char* name; bool link; const char* icon; } cases[] = {
        {"Archive.TAR.GZ", false, "archivebox"}, {"Makefile", false, "doc"}, {"photo.png.pdf", false, "doc.richtext"},
        {"x.png", true, "link"}, {"..png", false, "photo"}, {"...", false, "doc"}, {"PNG", false, "photo"},
        {"main.cpp", false, "chevron.left.forwardslash.chevron.right"}, {"song.FLAC", false, "music.note"},
        {"clip.m4v", false, "film"}, {"trailing.png.", false, "photo"}, {"", false, "doc"},
    };
    std::vector<std::pair<FileNode*, const char*>> nodes;
    for (const auto& c : cases) nodes.push_back({c.link ? t.link(t.root(), c.name) : t.file(t.root(), c.name, 1), c.icon});
    // The folder's name ends in ".png" to show that a directory's icon ignores its extension.
    FileNode* folder = t.dir(t.root(), "pictures.png");
    t.finish();
    for (const auto& [node, icon] : nodes) EXPECT_EQ(ListView::ListRow::iconName(*node), icon) << node->name();
    EXPECT_EQ(ListView::ListRow::iconName(*folder), "folder");
    EXPECT_EQ(ListView::ListRow::dateText(*folder), "—");
}

TEST_F(ListViewsFixture, ListShowsTheNodeOnTopAndAClickDrillsIn) {
    auto view = shown<ListView>(&OutlineView::outlineApplied);
    OutlineModel* model = view->model();
    ASSERT_EQ(model->rowCount(), 1);
    EXPECT_EQ(model->node(model->topIndex(0)), root);
    EXPECT_EQ(model->headerData(2, Qt::Horizontal, Qt::DisplayRole).toString(), "Size on disk");
    QTreeView* tree = view->treeView();
    tree->expand(model->topIndex(0));
    QModelIndex moviesRow;
    for (int r = 0; r < model->rowCount(model->topIndex(0)); ++r)
        if (model->node(model->index(r, 0, model->topIndex(0))) == movies) moviesRow = model->index(r, 0, model->topIndex(0));
    ASSERT_TRUE(moviesRow.isValid());
    QTest::mouseClick(tree->viewport(), Qt::LeftButton, {}, tree->visualRect(moviesRow).center());
    EXPECT_EQ(state->selectedNode(), movies);
    EXPECT_EQ(state->focusNode(), movies);
    // Drilling in rebuilds the model, so the model is read only after outlineApplied. The new top
    // row is the clicked folder, left collapsed.
    waitFor(view.get(), &OutlineView::outlineApplied);
    ASSERT_EQ(model->rowCount(), 1);
    EXPECT_EQ(model->node(model->topIndex(0)), movies);
    EXPECT_FALSE(tree->isExpanded(model->topIndex(0)));

    // A file row only selects.
    FileNode* clip = child(movies, "clip.mp4");
    // The rebuilt top row is collapsed, so it is expanded again to give the file's row a visual
    // rect to click.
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
    const std::string sparse = home.root().writeFile("Movies/sparse.img");
    // Truncating the empty file up to 50 MiB gives a sparse file, large logically but nearly
    // nothing on disk.
    ASSERT_EQ(::truncate(sparse.c_str(), 50LL * 1024 * 1024), 0);
    state->rescan();
    ASSERT_NO_FATAL_FAILURE(waitForScanEnd());
    // The Movies node is fetched again from the rescanned tree instead of reusing the fixture's
    // pointer.
    movies = child(state->rootNode(), "Movies");
    state->focus(movies);
    auto view = shown<ListView>(&OutlineView::outlineApplied);
    OutlineModel* model = view->model();
    auto firstChild = [&] { return std::string(model->node(model->index(0, 0, model->topIndex(0)))->name()); };
    ASSERT_EQ(model->node(model->topIndex(0)), movies);
    EXPECT_EQ(firstChild(), "sparse.img");
    state->setSizeMode(SizeMode::disk);
    waitFor(view.get(), &OutlineView::outlineApplied);
    // The size basis is part of the layout key, so a basis change forces a new outline.
    EXPECT_TRUE(view->layoutKey().endsWith("-disk"));
    EXPECT_EQ(firstChild(), "clip.mp4");
    EXPECT_EQ(std::string(model->node(model->index(model->rowCount(model->topIndex(0)) - 1, 0, model->topIndex(0)))->name()),
              "sparse.img");

    // The folders outline shown after the switch to disk still puts "sparse.img" on top.
    auto folders = shown<FoldersView>(&OutlineView::outlineApplied);
    EXPECT_EQ(std::string(folders->model()->node(folders->model()->topIndex(0))->name()), "sparse.img");
}
