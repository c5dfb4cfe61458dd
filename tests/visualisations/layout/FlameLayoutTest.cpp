/*
 * Exercises FlameLayout: how many bands a height allows, where rectangles land under one
 * bytes-to-width scale shared by every band, how ties, tiny and zero-byte items are handled, and
 * when a canvas is too narrow to draw. The last test builds rows for every item and rows capped by
 * `visibleLimit`, places both and requires identical output. Across the asserted cases, band 0
 * starts at x 4 and y 8, rectangles are 31 high with 3 between bands and 3 between neighbours, and
 * anything past the right edge is cut or dropped.
 */
#include "visualisations/layout/FlameLayout.h"

#include "visualisations/layout/TestTree.h"

#include <gtest/gtest.h>

#include <random>
#include <vector>

using namespace kestrova;
using kestrova::test::TestTree;

namespace {

// Logical sizes by default, with an empty final argument as every call in this file passes.
std::vector<FlameLayout::RectSlice> layFlame(const FileNode& root, double w, double h, SizeMode mode = SizeMode::logical) {
    return FlameLayout::layout(root, w, h, mode, {});
}

}  // namespace

TEST(FlameLayout, BandCountFollowsTheHeight) {
    const struct {
        double height;
        // Boundary pairs: 91 gives one band and 92 two, 125.9 two and 126 three; zero and negative
        // heights still give one band.
        int bands;
    } cases[] = {{91, 1}, {92, 2}, {126, 3}, {125.9, 2}, {23, 1}, {0, 1}, {-50, 1}};
    for (const auto& c : cases) EXPECT_EQ(FlameLayout::bandCount(c.height), c.bands) << c.height;
}

TEST(FlameLayout, OneScaleCutAtTheEdge) {
    // 600 (folder: 400, 200), 300 (folder: 300), 100 on a canvas 500 wide.
    TestTree t;
    FileNode* big = t.dir(t.root(), "big");
    FileNode* f400 = t.file(big, "f400", 400);
    t.file(big, "f200", 200);
    FileNode* mid = t.dir(t.root(), "mid");
    FileNode* f300 = t.file(mid, "f300", 300);
    t.file(t.root(), "small", 100);
    t.finish();
    // The largest child, 600 bytes, sets the scale: 500 px per 600 bytes.
    const auto rects = layFlame(*t.root(), 500, 200);
    ASSERT_EQ(rects.size(), 3u);
    EXPECT_EQ(rects[0].node, big);
    // At that scale the folder would be 500 wide from x 4, so it is cut to 496 at the right edge,
    // leaving no room in band 0 for mid or small.
    EXPECT_EQ(rects[0].rect, QRectF(4, 8, 496, 31));
    EXPECT_EQ(rects[1].node, f400);
    EXPECT_DOUBLE_EQ(rects[1].rect.x(), 4);
    // Band 1 sits at 8 + 31 + 3 = 42.
    EXPECT_DOUBLE_EQ(rects[1].rect.y(), 42);
    EXPECT_NEAR(rects[1].rect.width(), 500.0 * 400 / 600, 1e-9);
    EXPECT_EQ(rects[2].node, f300);
    // f300 follows f400 in the same band although it belongs to another folder; f200 would start
    // beyond the edge and is not drawn.
    EXPECT_NEAR(rects[2].rect.x(), 4 + 500.0 * 400 / 600 + 3, 1e-9);
    EXPECT_DOUBLE_EQ(rects[2].rect.right(), 500);
}

TEST(FlameLayout, BandsThatFitTinyItemsTiesAndZeroBytes) {
    TestTree t;
    t.file(t.root(), "huge", 200000);  // the scale: band 0 shows it alone
    FileNode* top = t.dir(t.root(), "top");
    FileNode* beta = t.file(top, "Beta", 50000);
    FileNode* alpha = t.file(top, "alpha", 50000);
    FileNode* tiny = t.file(top, "tiny", 1);
    t.file(top, "empty", 0);
    FileNode* emptyDir = t.dir(top, "emptyDir");
    t.file(emptyDir, "zero", 0);
    t.finish();
    // Scale 1000 / 200000 = 0.005 px per byte: huge fills band 0, and each 50000-byte file is 250
    // wide in band 1.
    const auto rects = layFlame(*t.root(), 1000, 200);
    std::vector<const FileNode*> band1;
    for (const auto& r : rects)
        if (r.rect.y() == 42) band1.push_back(r.node);
    // Equal bytes by name, upper case first; the 1-byte file still 2 wide; zero bytes not drawn.
    ASSERT_EQ(band1, (std::vector<const FileNode*>{beta, alpha, tiny}));
    ASSERT_EQ(rects.size(), 4u);
    EXPECT_DOUBLE_EQ(rects[1].rect.width(), 250);
    EXPECT_DOUBLE_EQ(rects[2].rect.x(), 4 + 250 + 3);  // 3 after the previous right edge
    EXPECT_DOUBLE_EQ(rects[3].rect.x(), 4 + 2 * 250 + 6);
    // 1 byte × 0.005 would be 0.005 px; the narrowest drawn width is 2.
    EXPECT_DOUBLE_EQ(rects[3].rect.width(), 2);
    // Beta before alpha at band 0 too, when they are the shown folder's two largest children.
    const auto top0 = layFlame(*top, 1000, 60);
    ASSERT_FALSE(top0.empty());
    EXPECT_EQ(top0[0].node, beta);
}

TEST(FlameLayout, NarrowCanvasShowsNothing) {
    TestTree t;
    t.file(t.root(), "a", 10);
    t.finish();
    // Width 5 draws nothing, while width 6 already shows the single file.
    EXPECT_TRUE(layFlame(*t.root(), 5, 200).empty());
    EXPECT_EQ(layFlame(*t.root(), 6, 200).size(), 1u);
}

TEST(FlameLayout, SelectingTheVisibleItemsMatchesSortingWholeBands) {
    // Many items with repeated sizes and names: only the first items of a band can show, and
    // picking them must give what sorting every band would.
    TestTree t;
    // A fixed seed keeps the random tree the same on every run.
    std::mt19937 random(7);
    std::vector<FileNode*> folders{t.root()};
    for (int i = 0; i < 3000; ++i) {
        FileNode* parent = folders[random() % folders.size()];
        const std::string name = "n" + std::to_string(random() % 50);
        // About one node in five becomes a folder under a random existing folder; 50 names and
        // sizes 1 to 40 make ties on both common.
        if (random() % 5 == 0) folders.push_back(t.dir(parent, name));
        else t.file(parent, name, int64_t(1 + random() % 40));
    }
    t.finish();
    for (double width : {40.0, 300.0, 2000.0}) {
        SCOPED_TRACE(width);
        // Six bands are built twice, once in full and once capped at what the given width can
        // show, and the two placements must match rectangle for rectangle.
        const auto all = FlameLayout::rows(*t.root(), 6, SizeMode::logical, {});
        const auto picked = FlameLayout::rows(*t.root(), 6, SizeMode::logical, {}, FlameLayout::visibleLimit(width));
        const auto a = FlameLayout::place(all, width), b = FlameLayout::place(picked, width);
        ASSERT_EQ(a.size(), b.size());
        for (size_t i = 0; i < a.size(); ++i) {
            EXPECT_EQ(a[i].node, b[i].node);
            EXPECT_EQ(a[i].rect, b[i].rect);
        }
    }
}
