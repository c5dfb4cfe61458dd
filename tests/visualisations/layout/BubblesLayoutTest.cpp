#include "visualisations/layout/BubblesLayout.h"
#include "visualisations/layout/BubblesMetrics.h"

#include "visualisations/layout/TestTree.h"

#include <gtest/gtest.h>

#include <cmath>
#include <set>

using namespace kestrova;
using kestrova::test::TestTree;
using Bubble = BubblesLayout::Bubble;

TEST(BubblesLayout, TwoEqualChildrenSitSideBySide) {
    TestTree t;
    FileNode* a = t.file(t.root(), "a", 500);
    FileNode* b = t.file(t.root(), "b", 500);
    t.finish();
    const auto out = BubblesLayout::layout(*t.root(), 100, 1);
    ASSERT_EQ(out.size(), 2u);
    const double r = std::sqrt(0.5) * 0.9 * 100;
    // Ordered by id; the first placed (either) at the origin, the other touching it on the right.
    EXPECT_EQ(out[0].node, a);
    EXPECT_EQ(out[1].node, b);
    EXPECT_NEAR(out[0].bubble.radius, r, 1e-9);
    EXPECT_EQ(out[0].bubble.center, QPointF(0, 0));
    EXPECT_NEAR(out[1].bubble.center.x(), 2 * r, 1e-9);
    EXPECT_DOUBLE_EQ(out[1].bubble.center.y(), 0);
    EXPECT_TRUE(out[0].children.empty());
}

TEST(BubblesLayout, ThirdCircleTouchesBothAndTakesTheFirstCandidateOnATie) {
    std::vector<Bubble> c{{1, 10, {}}, {2, 10, {}}, {3, 5, {}}};
    BubblesLayout::pack(c);
    EXPECT_EQ(c[1].center, QPointF(20, 0));
    // Both places are equally near the origin: (p.x − u.y·h, p.y + u.x·h) is the first, below.
    EXPECT_NEAR(c[2].center.x(), 10, 1e-9);
    EXPECT_NEAR(c[2].center.y(), std::sqrt(15.0 * 15.0 - 10.0 * 10.0), 1e-9);
    for (int j : {0, 1}) EXPECT_NEAR(std::hypot(c[2].center.x() - c[j].center.x(), c[2].center.y() - c[j].center.y()), 15, 1e-9);
    // A fourth circle of the same size goes to the other place, nearer than anything further out.
    std::vector<Bubble> d{{1, 10, {}}, {2, 10, {}}, {3, 5, {}}, {4, 5, {}}};
    BubblesLayout::pack(d);
    EXPECT_NEAR(d[3].center.y(), -std::sqrt(125.0), 1e-9);
}

TEST(BubblesLayout, OneChildIsNestedAndTheRestStaysFlat) {
    TestTree t;
    FileNode* only = t.dir(t.root(), "only");
    FileNode* x = t.file(only, "x", 300);
    FileNode* sub = t.dir(only, "sub");
    t.file(sub, "deep", 100);
    t.file(only, "zero", 0);
    t.finish();
    const auto out = BubblesLayout::layout(*t.root(), 100, 1);
    ASSERT_EQ(out.size(), 1u);
    EXPECT_EQ(out[0].bubble.radius, 90);
    EXPECT_EQ(out[0].bubble.center, QPointF(0, 0));
    ASSERT_EQ(out[0].children.size(), 2u);
    EXPECT_EQ(out[0].children[0].node, x);  // by id
    EXPECT_NEAR(out[0].children[0].bubble.radius, std::sqrt(0.75) * 0.9 * 63, 1e-9);
    EXPECT_TRUE(out[0].children[1].children.empty());  // two children: no further nesting
    EXPECT_TRUE(BubblesLayout::layout(*t.root(), 100, 0)[0].children.empty());
    EXPECT_TRUE(BubblesLayout::layout(*sub, 100, 1)[0].children.empty());  // a file: nothing nested
}

TEST(BubblesLayout, OrderedByIdRadiiByDiskAndEmptyFolders) {
    TestTree t;
    FileNode* small = t.file(t.root(), "small", 100, 16384);
    FileNode* big = t.file(t.root(), "big", 900, 4096);
    FileNode* zeros = t.dir(t.root(), "zeros");
    t.file(zeros, "z", 0);
    t.finish();
    const auto disk = BubblesLayout::layout(*t.root(), 100, 1, SizeMode::disk);
    ASSERT_EQ(disk.size(), 2u);  // zeros weighs 0 logically but not on disk? it holds nothing allocated
    EXPECT_EQ(disk[0].node, small);
    EXPECT_EQ(disk[1].node, big);
    EXPECT_EQ(disk[0].bubble.center, QPointF(0, 0));  // the larger on disk is placed first
    EXPECT_NEAR(disk[0].bubble.radius, std::sqrt(0.8) * 90, 1e-9);
    EXPECT_TRUE(BubblesLayout::layout(*zeros, 100, 1).empty());
}

TEST(BubblesLayout, OnlyTheLargestChildrenArePackedWithRadiiFromTheWholeTotal) {
    TestTree t;
    for (int i = 0; i < 400; ++i) t.file(t.root(), "f" + std::to_string(i), 1000 + i);
    t.finish();
    const auto out = BubblesLayout::layout(*t.root(), 100, 1);
    ASSERT_EQ(out.size(), BubblesLayout::maxPacked);
    double total = 0;
    for (int i = 0; i < 400; ++i) total += 1000 + i;
    for (size_t i = 1; i < out.size(); ++i) EXPECT_LT(out[i - 1].bubble.id, out[i].bubble.id);
    for (const auto& c : out) {
        EXPECT_GE(c.node->scannedBytes(), 1250);  // the 150 largest
        EXPECT_NEAR(c.bubble.radius, std::sqrt(double(c.node->scannedBytes()) / total) * 90, 1e-9);
    }
    // No two packed circles overlap by more than the tolerance.
    for (size_t i = 0; i < out.size(); ++i)
        for (size_t j = i + 1; j < out.size(); ++j) {
            const auto& a = out[i].bubble;
            const auto& b = out[j].bubble;
            EXPECT_GE(std::hypot(a.center.x() - b.center.x(), a.center.y() - b.center.y()), a.radius + b.radius - 0.5 - 1e-9);
        }
}

TEST(BubblesLayout, EqualWeightsAtTheCapKeepStoredOrder) {
    // 200 children of one size, a few larger ones among them: the larger come first, then the
    // equal ones in the order the folder stores them, up to the cap.
    TestTree t;
    for (int i = 0; i < 200; ++i) t.file(t.root(), "f" + std::to_string(1000 + i), i % 50 == 7 ? 2000 : 1000);
    t.finish();
    std::set<const FileNode*> expected;
    for (const FileNode* c : t.root()->children())
        if (expected.size() < BubblesLayout::maxPacked) expected.insert(c);
    std::set<const FileNode*> kept;
    for (const auto& c : BubblesLayout::layout(*t.root(), 100, 1)) kept.insert(c.node);
    EXPECT_EQ(kept, expected);
    EXPECT_EQ(t.root()->children()[0]->scannedBytes(), 2000);
}

TEST(BubblesMetrics, BoundsOfCircles) {
    EXPECT_EQ(BubblesMetrics::bounds({}), QRectF());
    std::vector<BubblesLayout::BubbleNode> circles{{nullptr, {1, 10, {0, 0}}, {}}, {nullptr, {2, 5, {20, -3}}, {}}};
    EXPECT_EQ(BubblesMetrics::bounds(circles), QRectF(QPointF(-10, -10), QPointF(25, 10)));
}
