#include "visualisations/ListViewsFixture.h"

using namespace kestrova;
using kestrova::test::ListViewsFixture;
using kestrova::test::ScopedHome;

TEST(TopSizesRows, ShareTextAndBar) {
    struct { int64_t weight, total; const char* share; double bar; } cases[] = {
        {5, 0, "—", 2},          // no total: a dash; the bar is not drawn
        {100, 100, "100.0%", 80},
        {1, 1000, "0.1%", 2},    // 0.08 pt would vanish: the 2-pt floor
        {1, 3, "33.3%", 80.0 / 3},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(TopSizesView::shareText(c.weight, c.total), c.share) << c.weight << "/" << c.total;
        if (c.total >= 1) { EXPECT_DOUBLE_EQ(TopSizesView::barWidth(c.weight, c.total), c.bar) << c.weight << "/" << c.total; }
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
    EXPECT_EQ(view->layoutKey(), "0-logical-" + state->disabledBloatKey());
    EXPECT_FALSE(view->findChild<QWidget*>(QStringLiteral("emptyText"))->isVisible());

    QListView* list = view->listView();
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, list->visualRect(list->model()->index(0, 0)).center());
    EXPECT_EQ(state->selectedNode(), movies);
    EXPECT_EQ(state->focusNode(), movies);
    // The ranking never depends on the focus: nothing runs again.
    EXPECT_FALSE(view->isComputingLayout());
    EXPECT_EQ(view->topItems()[0], movies);

    state->setSizeMode(SizeMode::disk);
    waitFor(view.get(), &TopSizesView::rankingApplied);
    EXPECT_EQ(view->totalBytes(), root->scannedBytesOnDisk());
}

// The first ranking shows the progress card alone: the empty text is not drawn through it, and
// it does not come back once the rows are in.
TEST_F(ListViewsFixture, TopSizesFirstRankingShowsOnlyTheProgressCard) {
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
    ASSERT_TRUE(applied.count() > 0 || applied.wait(30000));
    EXPECT_FALSE(emptyText->isVisible());
    EXPECT_FALSE(view.topItems().empty());
}

TEST(TopSizesEmpty, WithoutAScanShowsItsTextAndRanksNothing) {
    ScopedHome home;
    AppState state;
    TopSizesView view(state);
    view.resize(600, 400);
    view.show();
    EXPECT_TRUE(view.findChild<QWidget*>(QStringLiteral("emptyText"))->isVisible());
    EXPECT_FALSE(view.isComputingLayout());
    EXPECT_TRUE(view.topItems().empty());
}
