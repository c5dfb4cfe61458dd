/*
 * Tests the age map view on the fixture's scanned home: one large, old file must be listed and its
 * trash button must stage it without selecting it. A map computed for an outdated focus must never
 * be shown. With no scan, the view must show its empty texts.
 */
#include "visualisations/ListViewsFixture.h"

using namespace kestrova;
using kestrova::test::ListViewsFixture;
using kestrova::test::ScopedHome;
using kestrova::test::child;

TEST_F(ListViewsFixture, AgeMapListsBigOldFilesAndItsToggleStages) {
    // A sparse file: 60 MiB logically, modified two years ago.
    const std::string big = home.root().writeFile("Movies/old/archive.mkv");
    // Truncating makes the file sparse, so its logical size is 60 × 1024 × 1024 = 62,914,560
    // bytes; this shows as "60.0 MB", so the total text counts in units of 1024.
    ASSERT_EQ(::truncate(big.c_str(), 60LL * 1024 * 1024), 0);
    // Twice 366 days is more than two years, whatever leap days fall between.
    const time_t old = time(nullptr) - 2 * 366 * 24 * 3600;
    struct utimbuf times {old, old};
    ASSERT_EQ(::utime(big.c_str(), &times), 0);
    // The new size and times only reach the tree through a rescan, so the fixture's node pointers
    // are taken again afterwards.
    state->rescan();
    ASSERT_NO_FATAL_FAILURE(waitForScanEnd());
    root = state->rootNode();
    movies = child(root, "Movies");
    code = child(root, "Code");

    auto view = shown<AgeMapView>(&AgeMapView::mapApplied);
    ASSERT_EQ(view->untouched().size(), 1u);
    FileNode* archive = view->untouched()[0];
    EXPECT_EQ(archive->name(), "archive.mkv");
    EXPECT_GE(view->buckets().size(), 2u);
    EXPECT_EQ(view->listTotalText(), "60.0 MB");
    EXPECT_EQ(view->layoutKey(), "0-" + state->disabledBloatKey() + "-logical");

    QListView* list = view->untouchedList();
    FileNode* selectedBefore = state->selectedNode();
    // A click at the centre of the row's trash button toggles staging; the second click unstages
    // it again.
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, view->trashButtonRect(0).center());
    EXPECT_TRUE(archive->isStagedForTrash());
    EXPECT_EQ(state->selectedNode(), selectedBefore);  // the toggle does not select
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, view->trashButtonRect(0).center());
    EXPECT_FALSE(archive->isStagedForTrash());
    // A click 20 × 10 px inside the row's top-left corner misses the button, so it selects the
    // file while the focus stays on the root.
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, list->visualRect(list->model()->index(0, 0)).topLeft() + QPoint(20, 10));
    EXPECT_EQ(state->selectedNode(), archive);
    EXPECT_EQ(state->focusNode(), root);

    // A focus that moves on while the map runs: only the newest focus's map is shown.
    for (int round = 0; round < 10; ++round) {
        QSignalSpy applied(view.get(), &AgeMapView::mapApplied);
        // Two focus changes in a row make the map for Movies outdated; only the map for Code may
        // arrive, with no old files and one bucket.
        state->focus(movies);
        state->focus(code);
        ASSERT_TRUE(applied.wait(30000));
        EXPECT_TRUE(view->untouched().empty());
        EXPECT_EQ(view->buckets().size(), 1u);
        EXPECT_FALSE(view->isComputing());
        // Going back to the root and waiting for its map makes each round start from the same
        // settled view.
        state->focus(root);
        ASSERT_TRUE(applied.wait(30000));
    }
}

TEST(AgeMapEmpty, WithoutAScan) {
    ScopedHome home;
    AppState state;
    AgeMapView view(state);
    view.resize(700, 600);
    view.show();
    EXPECT_EQ(view.chartEmptyText(), "No scan yet");
    EXPECT_EQ(view.listTotalText(), "0 B");
    EXPECT_FALSE(view.isComputing());
}
