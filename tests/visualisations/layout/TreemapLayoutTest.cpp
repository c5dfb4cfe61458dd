/*
 * Tests the treemap layout. layoutSlate lays out a whole tree on a canvas, subdivideSquarify fills
 * one folder tile, partition chooses and places a folder's children, and squarify, enforceMinimum
 * and microThreshold are checked on their own. Each test builds a TestTree and calls finish before
 * any layout call. It then checks the rectangles, depths, ids, labels and aggregate fields of the
 * slices that come back. Table-driven tests loop under SCOPED_TRACE so that a failure names its
 * case.
 */
#include "visualisations/layout/TreemapFolderCategories.h"
#include "visualisations/layout/TreemapLayout.h"

#include "visualisations/layout/TestTree.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <map>
#include <numeric>
#include <random>
#include <set>

using namespace kestrova;
using kestrova::test::TestTree;
using TreemapSlice = TreemapLayout::Slice;

namespace {

// Slack for the containment check, so rounding at tile edges cannot fail a test; expectRect uses
// its own looser 1e-4 tolerance.
constexpr double kEps = 1e-6;

// Returns the first slice for node that is not an aggregate tile, or nullptr. Aggregate tiles
// carry their folder as node, so skipping them keeps a folder lookup from landing on its
// aggregate.
const TreemapSlice* sliceOf(const std::vector<TreemapSlice>& slices, const FileNode* node) {
    for (const TreemapSlice& s : slices)
        if (s.node == node && !s.isAggregateTile) return &s;
    return nullptr;
}

// Builds a squarify input that pairs a node with an explicit weight, independent of the node's
// byte size.
TreemapLayout::Item item(FileNode* node, double weight) {
    TreemapLayout::Item i;
    i.node = node;
    i.weight = weight;
    return i;
}

double area(const QRectF& r) { return r.width() * r.height(); }

// True when inner lies within outer, with each edge allowed to overshoot by up to kEps.
bool inside(const QRectF& inner, const QRectF& outer) {
    return inner.left() >= outer.left() - kEps && inner.top() >= outer.top() - kEps &&
           inner.right() <= outer.right() + kEps && inner.bottom() <= outer.bottom() + kEps;
}

// Checks position and size separately, so a failure shows which coordinate is off.
void expectRect(const QRectF& actual, double x, double y, double w, double h) {
    EXPECT_NEAR(actual.x(), x, 1e-4);
    EXPECT_NEAR(actual.y(), y, 1e-4);
    EXPECT_NEAR(actual.width(), w, 1e-4);
    EXPECT_NEAR(actual.height(), h, 1e-4);
}

// One case of the slate: a tree, a canvas, and what the slices must show.
struct SlateCase {
    const char* name;
    QRectF canvas;
    // Fills the tree under its root; the loop below calls finish once this returns.
    std::function<void(TestTree&)> build;
    std::function<void(const std::vector<TreemapSlice>&, TestTree&)> check;
    // Bloat categories passed to layoutSlate as hidden; empty unless a case sets it, as the last
    // case does with Node.js.
    TreemapLayout::BloatKeys hidden = {};
};

}  // namespace

TEST(TreemapLayout, SlateBandsAndTopLevelTiles) {
    const std::vector<SlateCase> cases = {
        {"an empty folder yields nothing", QRectF(0, 0, 400, 300), [](TestTree&) {},
         [](const auto& slices, TestTree&) { EXPECT_TRUE(slices.empty()); }},
        {"a 4 x 4 canvas yields nothing", QRectF(0, 0, 4, 4),
         [](TestTree& t) { t.file(t.root(), "a", 10); },
         [](const auto& slices, TestTree&) { EXPECT_TRUE(slices.empty()); }},
        {"a canvas 4 points tall yields nothing however wide", QRectF(0, 0, 1000, 4),
         [](TestTree& t) { t.file(t.root(), "a", 10); },
         [](const auto& slices, TestTree&) { EXPECT_TRUE(slices.empty()); }},
        {"one child fills the single band, 2 points short of the bottom", QRectF(10, 20, 200, 100),
         [](TestTree& t) { t.file(t.root(), "a", 10); },
         [](const auto& slices, TestTree& t) {
             // A 200 x 100 canvas with one file gives one tile, filling the band but 2 points
             // short of the bottom: 100 - 2 = 98.
             ASSERT_EQ(slices.size(), 1u);
             const TreemapSlice& s = slices[0];
             expectRect(s.rect, 10, 20, 200, 98);
             EXPECT_EQ(s.depth, 0);
             EXPECT_EQ(s.rootIndex, 0);
             EXPECT_EQ(s.id, t.root()->children()[0]->id());
             // For an ordinary node, nodeID equals id; aggregate tiles are where they differ.
             EXPECT_EQ(s.nodeID, s.id);
             EXPECT_FALSE(s.isFolder);
             EXPECT_FALSE(s.folderBodyCategory.has_value());
             EXPECT_FALSE(s.isAggregateTile);
         }},
        {"zero-byte children count one byte each and are ordered by name", QRectF(0, 0, 200, 102),
         [](TestTree& t) {
             t.file(t.root(), "b", 0);
             t.file(t.root(), "a", 0);
             t.file(t.root(), "c", 1);  // 1 byte weighs the same as 0
         },
         [](const auto& slices, TestTree&) {
             ASSERT_EQ(slices.size(), 3u);
             EXPECT_EQ(slices[0].node->name(), "a");
             EXPECT_EQ(slices[1].node->name(), "b");
             EXPECT_EQ(slices[2].node->name(), "c");
             // The 200 x 102 canvas less the 2-point gap leaves a 200 x 100 band, so each of the
             // three equal tiles gets 20000 / 3 square points.
             for (const TreemapSlice& s : slices) EXPECT_NEAR(area(s.rect), 200.0 * 100 / 3, 1e-6);
         }},
        {"only Library and Documents: one bottom band, Documents keeps 18 %", QRectF(0, 0, 300, 200),
         [](TestTree& t) {
             t.file(t.dir(t.root(), "Library"), "l", 950);
             t.file(t.dir(t.root(), "Documents"), "d", 50);
         },
         [](const auto& slices, TestTree& t) {
             const TreemapSlice* library = sliceOf(slices, t.root()->children()[0]);
             const TreemapSlice* documents = sliceOf(slices, t.root()->children()[1]);
             ASSERT_TRUE(library && documents);
             const QRectF band = library->rect.united(documents->rect);
             // With no top children, the single band starts 2 points down and runs to the bottom:
             // 200 - 2 = 198 tall.
             expectRect(band, 0, 2, 300, 198);
             // Documents holds 5 % of the bytes but is raised to an 18 % share, matching the first
             // enforceMinimum case below.
             EXPECT_NEAR(area(documents->rect) / area(band), 0.18, 1e-9);
             EXPECT_EQ(library->rootIndex, 0);
             EXPECT_EQ(documents->rootIndex, 1);
         }},
        {"top children with 90 % of the bytes get the share 0.67", QRectF(0, 0, 100, 1000),
         [](TestTree& t) {
             t.file(t.root(), "top", 900);
             t.file(t.dir(t.root(), "Documents"), "d", 100);
         },
         [](const auto& slices, TestTree& t) {
             // At share 0.67 the top band would reach 670. It loses 2 points to the 4-point gap,
             // ending at 668. The bottom band starts at 672 with 328 left.
             expectRect(sliceOf(slices, t.root()->children()[0])->rect, 0, 0, 100, 668);
             expectRect(sliceOf(slices, t.root()->children()[1])->rect, 0, 672, 100, 328);
         }},
        {"top children with 10 % of the bytes get the share 0.33", QRectF(0, 0, 100, 1000),
         [](TestTree& t) {
             t.file(t.root(), "top", 100);
             t.file(t.dir(t.root(), "Library"), "l", 900);
         },
         [](const auto& slices, TestTree& t) {
             const TreemapSlice* top = sliceOf(slices, t.root()->children()[1]);
             const TreemapSlice* library = sliceOf(slices, t.root()->children()[0]);
             // At share 0.33 the top band reaches 330 less 2, ending at 328, and Library starts 2
             // points after 330, at 332.
             expectRect(top->rect, 0, 0, 100, 328);
             expectRect(library->rect, 0, 332, 100, 668);
             EXPECT_EQ(top->rootIndex, 0);  // the top band is counted first whatever the sizes
             EXPECT_EQ(library->rootIndex, 1);
         }},
        {"bottom names match exactly: library in lower case stays on top", QRectF(0, 0, 100, 100),
         [](TestTree& t) {
             t.file(t.root(), "library", 50);
             t.file(t.root(), "x", 50);
         },
         [](const auto& slices, TestTree&) {
             ASSERT_EQ(slices.size(), 2u);
             // The two tiles together are 98 tall, the height of a single band, so "library" in
             // lower case is not moved to the bottom band.
             EXPECT_NEAR(slices[0].rect.united(slices[1].rect).height(), 98, kEps);
         }},
        {"hidden bloat categories are left out", QRectF(0, 0, 100, 100),
         [](TestTree& t) {
             t.file(t.dir(t.root(), "node_modules"), "big.js", 900);
             t.file(t.root(), "notes.txt", 100);
         },
         [](const auto& slices, TestTree&) {
             ASSERT_EQ(slices.size(), 1u);
             EXPECT_EQ(slices[0].node->name(), "notes.txt");
             // Only notes.txt is laid out, so it alone fills the band; the hidden folder's 900
             // bytes take no space.
             expectRect(slices[0].rect, 0, 0, 100, 98);
         },
         {"Node.js"}},
    };
    for (const SlateCase& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case gets a fresh tree, so no nodes carry over between cases.
        TestTree t;
        c.build(t);
        t.finish();
        // The third argument is the disk basis and the fourth the size fold, in the positions the
        // later tests pass them.
        c.check(TreemapLayout::layoutSlate(*t.root(), c.canvas, false, true, c.hidden), t);
    }
}

// A folder with a single folder child is not nested: the chain down to the folder that holds files
// becomes one header slice, labelled with the joined names.
TEST(TreemapLayout, OneChildChainsCollapseIntoOneLabelledHeader) {
    struct Case {
        std::vector<std::string> chain;  // folders below the top-level tile A, the last holds the files
        std::string label;
    };
    for (const Case& c : std::vector<Case>{{{"B"}, "A / B"}, {{"B", "C"}, "A / B / C"}}) {
        SCOPED_TRACE(c.label);
        TestTree t;
        FileNode* a = t.dir(t.root(), "A");
        FileNode* last = a;
        for (const std::string& name : c.chain) last = t.dir(last, name);
        t.file(last, "x.txt", 600);
        t.file(last, "y.txt", 400);
        t.finish();
        const auto slices = TreemapLayout::layoutSlate(*t.root(), QRectF(0, 0, 400, 300), false, false, {});
        // Four slices: A's top tile, the header for the last folder in the chain, and the two
        // files.
        ASSERT_EQ(slices.size(), 4u);
        EXPECT_EQ(slices[0].node, a);
        const TreemapSlice& header = slices[1];
        EXPECT_EQ(header.node, last);
        EXPECT_EQ(header.id, last->id());
        // The header has depth 1, the same as the files beneath it, rather than one level per
        // folder in the chain.
        EXPECT_EQ(header.depth, 1);
        EXPECT_TRUE(header.isFolder);
        EXPECT_EQ(header.labelOverride, c.label);
        EXPECT_TRUE(header.folderBodyCategory.has_value());
        EXPECT_EQ(header.rect, slices[0].rect);  // overlays A's own tile
        EXPECT_EQ(slices[2].node->name(), "x.txt");
        EXPECT_EQ(slices[2].depth, 1);
        EXPECT_FALSE(slices[0].labelOverride.has_value());
    }
}

// A single chain of 200001 folders must lay out without running out of stack and still give the
// same four slices and the full joined label.
TEST(TreemapLayout, ChainsThousandsOfFoldersDeepDoNotExhaustTheStack) {
    TestTree t;
    FileNode* top = t.dir(t.root(), "c0");
    FileNode* last = top;
    constexpr int depth = 200000;
    for (int i = 1; i <= depth; ++i) last = t.dir(last, "c" + std::to_string(i));
    t.file(last, "a.txt", 60);
    t.file(last, "b.txt", 40);
    t.finish();
    const auto slices = TreemapLayout::layoutSlate(*t.root(), QRectF(0, 0, 400, 300), false, false, {});
    ASSERT_EQ(slices.size(), 4u);
    ASSERT_TRUE(slices[1].labelOverride.has_value());
    EXPECT_TRUE(slices[1].labelOverride->starts_with("c0 / c1 / c2 / "));
    EXPECT_TRUE(slices[1].labelOverride->ends_with(" / c200000"));
}

// A folder tile keeps a header strip only when it is at least 26 tall and 40 wide. The strip is
// 0.3 of the height, capped at 16. Content is inset 1 point on every side below the strip.
TEST(TreemapLayout, HeaderStripNeedsTwentySixPointsOfHeightAndFortyOfWidth) {
    struct Case {
        double width, height, contentTop;
    };
    // For 200 x 200, 0.3 x 200 = 60 exceeds the cap, so content starts at 16 + 1 = 17.
    const Case cases[] = {
        {40, 25.9, 1},        // too short for a header: content starts below the 1-point inset
        {40, 26, 7.8 + 1},    // 0.3 x 26
        {39.9, 26, 1},        // too narrow
        {200, 200, 16 + 1},   // capped at the header height
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.width << " x " << c.height);
        TestTree t;
        FileNode* folder = t.dir(t.root(), "f");
        t.file(folder, "a", 50);
        t.file(folder, "b", 50);
        t.finish();
        std::vector<TreemapSlice> out;
        int budget = 100;
        const QRectF tile(0, 0, c.width, c.height);
        // The third argument is the depth the children's slices get. The budget is passed by
        // reference and counts down as slices are emitted.
        TreemapLayout::subdivideSquarify(*folder, tile, 1, false, budget, {}, false, {}, out);
        ASSERT_EQ(out.size(), 2u);
        // Two slices were emitted, so 100 - 2 = 98 is left.
        EXPECT_EQ(budget, 98);
        EXPECT_NEAR(std::min(out[0].rect.top(), out[1].rect.top()), c.contentTop, 1e-9);
        for (const TreemapSlice& s : out) {
            // The content box has a 1-point inset on the left, right and bottom, with its top at
            // contentTop.
            EXPECT_TRUE(inside(s.rect, QRectF(1, c.contentTop, c.width - 2, c.height - c.contentTop - 1)));
            EXPECT_EQ(s.depth, 1);
        }
    }
}

// Beside a 100000-byte file in a 100 x 100 tile, the 300 ten-byte files and the empty one are all
// micro. They merge into one aggregate slice emitted after big.bin.
TEST(TreemapLayout, MicroItemsMergeIntoOneAggregateTilePlacedLast) {
    TestTree t;
    FileNode* folder = t.dir(t.root(), "Logs");
    t.file(folder, "big.bin", 100000);
    for (int i = 0; i < 300; ++i) t.file(folder, "s" + std::to_string(i) + ".mp3", 10);
    t.file(folder, "empty.txt", 0);
    t.finish();
    std::vector<TreemapSlice> out;
    int budget = 100;
    TreemapLayout::subdivideSquarify(*folder, QRectF(0, 0, 100, 100), 2, false, budget, {}, false, {}, out);
    ASSERT_EQ(out.size(), 2u);
    EXPECT_EQ(out[0].node->name(), "big.bin");
    const TreemapSlice& aggregate = out[1];
    EXPECT_TRUE(aggregate.isAggregateTile);
    // The aggregate's id is negative and derived from the folder id, and it must equal
    // syntheticAggregateID.
    EXPECT_EQ(aggregate.id, -(folder->id() + 1000003));
    EXPECT_EQ(aggregate.id, TreemapLayout::syntheticAggregateID(folder->id()));
    // id is synthetic, but nodeID and node point at the folder itself.
    EXPECT_EQ(aggregate.nodeID, folder->id());
    EXPECT_EQ(aggregate.node, folder);
    EXPECT_EQ(aggregate.aggregateCount, 301);
    EXPECT_EQ(aggregate.aggregateBytes, 300 * 10 + 1);  // the empty file weighs one byte
    // 300 of the 301 merged files are .mp3, and the aggregate's category is audio.
    EXPECT_EQ(aggregate.aggregateCategory, FileTypeCategory::audio);
    EXPECT_FALSE(aggregate.folderBodyCategory.has_value());
    EXPECT_EQ(aggregate.depth, 2);
}

// When every child is micro, the single aggregate takes the whole content area.
TEST(TreemapLayout, AllMicroChildrenBecomeOneTileFillingTheContent) {
    TestTree t;
    FileNode* folder = t.dir(t.root(), "f");
    for (int i = 0; i < 100; ++i) t.file(folder, "f" + std::to_string(i), 10);
    t.finish();
    std::vector<TreemapSlice> out;
    int budget = 100;
    TreemapLayout::subdivideSquarify(*folder, QRectF(0, 0, 30, 30), 1, false, budget, {}, false, {}, out);
    ASSERT_EQ(out.size(), 1u);
    EXPECT_TRUE(out[0].isAggregateTile);
    EXPECT_EQ(out[0].aggregateCount, 100);
    // The files have no extension, and the aggregate's category is other.
    EXPECT_EQ(out[0].aggregateCategory, FileTypeCategory::other);
    expectRect(out[0].rect, 1, 1, 28, 28);  // 30 wide is too narrow for a header
}

TEST(TreemapLayout, SizeFoldClosesFoldersOfCrumbsOnlyWhenAsked) {
    // Ten equal children in a 38 x 26 content area: about 99 square points each, above the
    // 64 of a micro item but below the 192 of the size fold.
    TestTree t;
    FileNode* folder = t.dir(t.root(), "f");
    for (int i = 0; i < 10; ++i) t.file(folder, "f" + std::to_string(i), 100);
    t.finish();
    for (bool fold : {true, false}) {
        SCOPED_TRACE(fold);
        std::vector<TreemapSlice> out;
        int budget = 100;
        // The seventh argument is the size-fold flag; with it on, the folder emits no slices at
        // all.
        TreemapLayout::subdivideSquarify(*folder, QRectF(0, 0, 40, 40), 1, false, budget, {}, fold, {}, out);
        EXPECT_EQ(out.size(), fold ? 0u : 10u);
        // The content box is 38 x 26: 40 x 40 less a 12-point header (0.3 x 40) and the 1-point
        // insets. This result does not depend on the fold flag.
        EXPECT_EQ(TreemapLayout::allChildrenMicro(*folder, QRectF(1, 13, 38, 26), false, 600, {}), true);
    }
}

// Checks the global slice cap. Every slice must stay within the depth limit and the canvas, exceed
// the minimum size on both sides and have a unique id. The cap must also be divided fairly among
// top tiles.
TEST(TreemapLayout, SliceBudgetIsSharedAmongTopTilesAndCapped) {
    // `tops` folders of 20 folders of 20 folders of 30 files: more tiles than the cap allows.
    auto build = [](TestTree& t, int tops) {
        for (int a = 0; a < tops; ++a) {
            FileNode* fa = t.dir(t.root(), "a" + std::to_string(a));
            for (int b = 0; b < 20; ++b) {
                FileNode* fb = t.dir(fa, "b" + std::to_string(b));
                for (int c = 0; c < 20; ++c) {
                    FileNode* fc = t.dir(fb, "c" + std::to_string(c));
                    for (int f = 0; f < 30; ++f) t.file(fc, "f" + std::to_string(f) + ".txt", 1000 + f);
                }
            }
        }
        t.finish();
    };
    // Walks up from n to the child of root that contains it.
    auto topAncestor = [](const FileNode* n, const FileNode* root) {
        while (n->parent() != root) n = n->parent();
        return n;
    };
    const QRectF canvas(0, 0, 4000, 3000);
    for (int tops : {1, 20}) {
        for (bool disk : {false, true}) {
            SCOPED_TRACE(testing::Message() << tops << " top folders, disk " << disk);
            TestTree t;
            build(t, tops);
            const auto slices = TreemapLayout::layoutSlate(*t.root(), canvas, disk, false, {});
            std::set<int64_t> ids;
            for (const TreemapSlice& s : slices) {
                EXPECT_LE(s.depth, TreemapLayout::maxContainerDepth);
                EXPECT_TRUE(inside(s.rect, canvas));
                EXPECT_GT(s.rect.width(), TreemapLayout::minSliceDimension);
                EXPECT_GT(s.rect.height(), TreemapLayout::minSliceDimension);
                ids.insert(s.id);
            }
            // All ids are distinct, so no node is emitted twice.
            EXPECT_EQ(ids.size(), slices.size());
            // Levels go in whole, so the budget is used up to less than one level of 30 files.
            if (tops == 1) {
                // maxSlices - 30 is the lower bound because a 30-file level that would overflow
                // the cap is left out whole.
                EXPECT_GT(slices.size(), static_cast<size_t>(TreemapLayout::maxSlices - 30));
                continue;
            }
            // Top-level tiles first, then each one's descendants in turn, each within its share
            // of what was left when it came (the tiles are the same size): (12000 - 20) / 20 for
            // the first, and what it left unused goes to the others.
            ASSERT_EQ(slices[19].depth, 0);
            ASSERT_EQ(slices[20].depth, 1);
            std::map<const FileNode*, int> perTop;
            for (size_t i = 20; i < slices.size(); ++i) ++perTop[topAncestor(slices[i].node, t.root())];
            // Replays the sharing. After the 20 top tiles, each top may use what is left divided
            // by the tops still to come. The first gets 11980 / 20 = 599; if it uses 580, the next
            // gets 11400 / 19 = 600.
            int left = TreemapLayout::maxSlices - 20;
            for (int i = 0; i < 20; ++i) {
                const int share = left / (20 - i);
                EXPECT_LE(perTop[slices[i].node], share);
                // Each top uses all of its share except for less than one 30-file level.
                EXPECT_GT(perTop[slices[i].node], share - 30);
                left -= perTop[slices[i].node];
            }
            // Descendants come grouped by top tile, so the slice right after the first top's block
            // belongs to the second top.
            EXPECT_EQ(topAncestor(slices[20 + perTop[slices[0].node]].node, t.root()), slices[1].node);
        }
    }
}

namespace {

// Folder shapes for the blank-area rule, filled from a seed.
struct ShapeCase {
    const char* name;
    // Passed as the size-fold flag to both layoutSlate and the replayed partition.
    bool sizeFold;
    std::function<void(TestTree&, std::mt19937&)> build;
};

// Draws a lognormal byte count whose median is median; a larger sigma spreads sizes wider. The
// cast truncates, so 0 is possible.
int64_t randomBytes(std::mt19937& rng, double median, double sigma) {
    return static_cast<int64_t>(std::lognormal_distribution<double>(std::log(median), sigma)(rng));
}

// A folder of `folders` sub-folders of `files` files each (give or take), sizes spread widely.
void wideFolder(TestTree& t, FileNode* parent, int folders, int files, std::mt19937& rng) {
    for (int i = 0; i < folders; ++i) {
        FileNode* sub = t.dir(parent, "sub" + std::to_string(i));
        // Each sub-folder gets between files / 2 and files / 2 + files - 1 files, e.g. 30 to 89
        // for files = 60.
        const int n = files / 2 + static_cast<int>(rng() % static_cast<unsigned>(files));
        for (int f = 0; f < n; ++f) t.file(sub, "f" + std::to_string(f) + ".mo", randomBytes(rng, 20000, 1.5));
    }
}

// Random folders down to `levels` deep, `width` children each at most, two in five of them folders.
void randomTree(TestTree& t, FileNode* parent, int levels, int width, std::mt19937& rng) {
    // Each level gets 1 to width children. Once levels reaches 0, every child is a file.
    const int n = 1 + static_cast<int>(rng() % static_cast<unsigned>(width));
    for (int i = 0; i < n; ++i) {
        if (levels > 0 && rng() % 5 < 2)
            randomTree(t, t.dir(parent, "d" + std::to_string(i)), levels - 1, width, rng);
        else
            t.file(parent, "f" + std::to_string(i), randomBytes(rng, 50000, 2.5));
    }
}

}  // namespace

TEST(TreemapLayout, EveryChildOfAnOpenedFolderIsDrawn) {
    // A folder whose children are drawn shows all of them: each tile its partition places has a
    // slice (the micro ones inside the aggregate), so no part of its body is left empty.
    const ShapeCase cases[] = {
        {"a wide folder beside big ones", true,
         [](TestTree& t, std::mt19937& rng) {
             FileNode* share = t.dir(t.root(), "share");
             wideFolder(t, t.dir(share, "locale"), 211, 60, rng);
             wideFolder(t, t.dir(share, "doc"), 150, 8, rng);
             randomTree(t, t.dir(t.root(), "lib"), 4, 40, rng);
             for (int i = 0; i < 300; ++i) t.file(t.dir(t.root(), "bin"), "tool" + std::to_string(i), 80000);
         }},
        {"many wide folders, no size fold", false,
         [](TestTree& t, std::mt19937& rng) {
             for (int i = 0; i < 6; ++i) wideFolder(t, t.dir(t.root(), "w" + std::to_string(i)), 120, 30, rng);
         }},
        {"random bushy tree", true, [](TestTree& t, std::mt19937& rng) { randomTree(t, t.root(), 5, 30, rng); }},
        {"random narrow deep trees", false,
         [](TestTree& t, std::mt19937& rng) {
             for (int i = 0; i < 4; ++i) randomTree(t, t.dir(t.root(), "top" + std::to_string(i)), 8, 8, rng);
         }},
    };
    for (const ShapeCase& c : cases) {
        // Three seeds per shape, so the rule is checked on several random trees.
        for (unsigned seed : {1u, 2u, 3u}) {
            SCOPED_TRACE(testing::Message() << c.name << ", seed " << seed);
            TestTree t;
            std::mt19937 rng(seed);
            c.build(t, rng);
            t.finish();
            const auto slices = TreemapLayout::layoutSlate(*t.root(), QRectF(0, 0, 1600, 1000), false, c.sizeFold, {});
            ASSERT_LE(slices.size(), static_cast<size_t>(TreemapLayout::maxSlices));
            std::map<int64_t, const TreemapSlice*> byID;
            std::map<const FileNode*, int> drawnChildren;
            for (const TreemapSlice& s : slices) {
                byID[s.id] = &s;
                // Counts drawn children per folder: an aggregate counts toward its own node, every
                // other slice toward its parent. Collapsed-chain headers are skipped because they
                // overlay a tile rather than sit inside it.
                if (s.depth > 0 && !s.labelOverride) ++drawnChildren[s.isAggregateTile ? s.node : s.node->parent()];
            }
            int opened = 0;
            for (const TreemapSlice& folder : slices) {
                // Only folders with at least one drawn child are checked; folders left closed have
                // none.
                if (!folder.isFolder || folder.isAggregateTile || !drawnChildren.count(folder.node)) continue;
                ++opened;
                const QRectF& r = folder.rect;
                // Recomputes the header strip: 0.3 of the height capped at 16, present only when
                // the tile is at least 26 tall and 40 wide.
                const double header = (r.height() >= 26 && r.width() >= 40) ? std::min(0.3 * r.height(), 16.0) : 0;
                const QRectF content = r.adjusted(1, header + 1, -1, -1);
                const auto kids = folder.node->visibleChildren({});
                // Repeats the partition for this content box; every tile it places must have a
                // slice with the same rect.
                const auto placed = TreemapLayout::partition(kids, *folder.node, content, false, 0, true, c.sizeFold);
                for (const TreemapLayout::Placed& p : placed) {
                    // Tiles of 0.75 points or less on either side are not required to have a
                    // slice.
                    if (!(p.rect.width() > 0.75 && p.rect.height() > 0.75)) continue;
                    // Aggregate placements carry a nonzero syntheticID that matches the aggregate
                    // slice's id; other placements are matched by node id.
                    const int64_t id = p.syntheticID != 0 ? p.syntheticID : p.node->id();
                    const auto found = byID.find(id);
                    ASSERT_NE(found, byID.end()) << "no slice for " << p.node->name() << " in " << folder.node->name();
                    EXPECT_EQ(found->second->rect, p.rect);
                    // A collapsed chain's header shares its depth with the children it heads.
                    EXPECT_EQ(found->second->depth, folder.depth + (folder.labelOverride ? 0 : 1));
                }
            }
            EXPECT_GE(opened, 5);  // the rule was put to the test
        }
    }
}

TEST(TreemapLayout, FolderSlicesCarryTheirFolderCategory) {
    // Enough folder tiles for the categories to be worked out on several threads.
    const char* names[] = {"node_modules", "Movies", "src", "Library", "misc", "Photos", "empty"};
    TestTree t;
    for (int i = 0; i < 12; ++i) {
        // The first seven tops use the names as given; later ones get their index appended so the
        // names stay unique.
        FileNode* top = t.dir(t.root(), std::string(names[i % 7]) + (i < 7 ? "" : std::to_string(i)));
        for (int j = 0; j < 12; ++j) {
            FileNode* sub = t.dir(top, std::string(names[(i + j) % 7]));
            // Sub-folders named "empty" ((i + j) % 7 == 6) get no files.
            if ((i + j) % 7 == 6) continue;
            // The fourth argument is the disk size, so the logical and disk bases weigh these
            // files differently.
            t.file(sub, "clip.mp4", 5000 + j, 8192);
            t.file(sub, "photo.jpg", 3000 + i, 16384);
            t.file(sub, "main.swift", 2000);
        }
    }
    t.finish();
    for (bool disk : {false, true}) {
        SCOPED_TRACE(disk);
        const auto slices = TreemapLayout::layoutSlate(*t.root(), QRectF(0, 0, 1600, 1000), disk, false, {});
        int folders = 0;
        for (const TreemapSlice& s : slices) {
            if (s.isFolder && !s.isAggregateTile) {
                ++folders;
                ASSERT_TRUE(s.folderBodyCategory.has_value());
                // A folder slice's category must equal folderCategory under the same basis; file
                // slices and aggregates carry none.
                EXPECT_EQ(*s.folderBodyCategory, TreemapFolderCategories::folderCategory(*s.node, disk));
            } else {
                EXPECT_FALSE(s.folderBodyCategory.has_value());
            }
        }
        // Ensures the category check ran on many folder tiles.
        EXPECT_GE(folders, 100);
    }
}

// Of 702 children, only childrenPerNode are placed, and the largest under the chosen basis comes
// first.
TEST(TreemapLayout, PartitionKeepsTheLargestChildrenInWeightOrder) {
    TestTree t;
    for (int i = 0; i < 700; ++i) t.file(t.root(), "f" + std::to_string(i), 1000 + i);
    // logical-big is 10000000 bytes logically but 1 byte on disk; disk-big is the reverse.
    FileNode* logicalBig = t.file(t.root(), "logical-big", 10000000, 1);
    FileNode* diskBig = t.file(t.root(), "disk-big", 1, 10000000);
    t.finish();
    const QRectF rect(0, 0, 10000, 10000);
    const auto kids = t.root()->children();
    for (bool disk : {false, true}) {
        SCOPED_TRACE(disk);
        const auto placed = TreemapLayout::partition(kids, *t.root(), rect, disk, 0, false, false);
        ASSERT_EQ(placed.size(), static_cast<size_t>(TreemapLayout::childrenPerNode));
        EXPECT_EQ(placed[0].node, disk ? diskBig : logicalBig);
        // The big item of this basis and the largest 599 files are kept; the other item weighs
        // one byte under this basis and goes with the smallest files.
        for (const auto& p : placed) {
            EXPECT_NE(p.node, disk ? logicalBig : diskBig);
            if (p.node->name().starts_with("f")) {
                // Files f0 to f699 weigh 1000 to 1699 bytes, so the 599 largest are f101 to f699.
                EXPECT_GE(std::stoi(std::string(p.node->name().substr(1))), 101);
            }
        }
    }
}

TEST(TreemapLayout, PartitionBreaksTiesAtTheCutByName) {
    // 700 items of one weight (0 and 1 byte alike), added in reverse: the first 600 names win.
    TestTree t;
    char name[8];
    for (int i = 699; i >= 0; --i) {
        // Zero-padded names make name order match index order, e.g. n009 before n010.
        std::snprintf(name, sizeof name, "n%03d", i);
        // Alternates 0 and 1 byte, which weigh the same.
        t.file(t.root(), name, i % 2);
    }
    t.finish();
    const auto placed =
        TreemapLayout::partition(t.root()->children(), *t.root(), QRectF(0, 0, 5000, 5000), false, 0, false, false);
    ASSERT_EQ(placed.size(), 600u);
    for (int i = 0; i < 600; ++i) {
        std::snprintf(name, sizeof name, "n%03d", i);
        // Ties are broken by ascending name, so placement runs n000 to n599 despite the reverse
        // insertion.
        ASSERT_EQ(placed[i].node->name(), name) << i;
    }
}

TEST(TreemapLayout, SquarifyPlacesRowsOfTheBestAspectRatio) {
    // The classic example: weights 6 6 4 3 2 2 1 in a 6 x 4 area (scaled by ten).
    TestTree t;
    std::vector<TreemapLayout::Item> items;
    for (double w : {6, 6, 4, 3, 2, 2, 1}) items.push_back(item(t.file(t.root(), "x", 1), w));
    std::vector<TreemapLayout::Placed> placed;
    // The weights sum to 24 over 2400 square points, so each unit is 100 square points. The two 6s
    // form a 30-wide column of two 30 x 20 tiles.
    TreemapLayout::squarify(items, QRectF(0, 0, 60, 40), placed);
    ASSERT_EQ(placed.size(), 7u);
    expectRect(placed[0].rect, 0, 0, 30, 20);
    expectRect(placed[1].rect, 0, 20, 30, 20);
    // The row 4, 3 (700 square points) runs along the top of the 30 x 40 remainder, 700 / 30 =
    // 70/3 tall. Its widths are 400 and 300 divided by that height.
    expectRect(placed[2].rect, 30, 0, 120.0 / 7, 70.0 / 3);
    expectRect(placed[3].rect, 30 + 120.0 / 7, 0, 90.0 / 7, 70.0 / 3);
    // The last row, 2, 2, 1, fills the remaining 30 x 50/3. Its widths are 200, 200 and 100
    // divided by 50/3: 12, 12 and 6.
    expectRect(placed[4].rect, 30, 70.0 / 3, 12, 50.0 / 3);
    expectRect(placed[5].rect, 42, 70.0 / 3, 12, 50.0 / 3);
    expectRect(placed[6].rect, 54, 70.0 / 3, 6, 50.0 / 3);

    // Tiles of half a point or less are dropped; degenerate input places nothing.
    placed.clear();
    // The weight-1 item gets under a thousandth of the 100 square points, so its tile is dropped.
    TreemapLayout::squarify({item(items[0].node, 1000), item(items[1].node, 1)}, QRectF(0, 0, 10, 10), placed);
    EXPECT_EQ(placed.size(), 1u);
    // Zero width, negative height and infinite width each place nothing.
    for (const QRectF& rect : {QRectF(0, 0, 0, 10), QRectF(0, 0, 10, -1), QRectF(0, 0, qInf(), 10)}) {
        placed.clear();
        TreemapLayout::squarify(items, rect, placed);
        EXPECT_TRUE(placed.empty());
    }
    placed.clear();
    TreemapLayout::squarify({item(items[0].node, 0), item(items[1].node, 0)}, QRectF(0, 0, 10, 10), placed);
    EXPECT_TRUE(placed.empty());
}

TEST(TreemapLayout, EnforceMinimumRaisesSmallSharesFromLargeOnes) {
    struct Case {
        std::vector<double> in;
        double minimum, total;
        std::vector<double> out;
    };
    // In the first case, 0.05 rises to 0.18 and the 0.13 comes from 0.95, leaving 0.82. In the
    // fourth, the 0.08 added to 0.1 is taken from 0.6 and 0.3 in proportion to their share of 0.9.
    const Case cases[] = {
        {{0.95, 0.05}, 0.18, 1, {0.82, 0.18}},
        {{0.5, 0.3, 0.2}, 0.18, 1, {0.5, 0.3, 0.2}},           // nothing below the minimum
        {{0.1, 0.1}, 0.18, 1, {0.5, 0.5}},                      // none above it: scaled to the total
        {{0.6, 0.3, 0.1}, 0.18, 1, {0.6 - 0.08 * 0.6 / 0.9, 0.3 - 0.08 * 0.3 / 0.9, 0.18}},
        {{0.99, 0.005, 0.005}, 0.4, 1, {0.4, 0.4, 0.4}},       // a large share never drops below the minimum
    };
    for (const Case& c : cases) {
        // Returns one share per input, in input order.
        const auto out = TreemapLayout::enforceMinimum(c.in, c.minimum, c.total);
        ASSERT_EQ(out.size(), c.out.size());
        for (size_t i = 0; i < out.size(); ++i) EXPECT_NEAR(out[i], c.out[i], 1e-12) << i;
    }
}

TEST(TreemapLayout, MicroThresholdIsTheBytesWorth192SquarePoints) {
    // 1000 bytes over 100 square points makes 192 square points worth 1000 x 192 / 100 = 1920
    // bytes.
    EXPECT_EQ(TreemapLayout::microThreshold(1000, QRectF(0, 0, 10, 10)), 1920);
    EXPECT_EQ(TreemapLayout::microThreshold(0, QRectF(0, 0, 192, 1)), 1);  // zero bytes count as one
    // 10 x 192 / 1000000 is far below one byte, yet the result is 1.
    EXPECT_EQ(TreemapLayout::microThreshold(10, QRectF(0, 0, 1000, 1000)), 1);
    // A zero-area rect gives 0.
    EXPECT_EQ(TreemapLayout::microThreshold(1000, QRectF(0, 0, 0, 10)), 0);
    // A huge total over a sliver cannot overflow the count.
    EXPECT_EQ(TreemapLayout::microThreshold(INT64_MAX / 2, QRectF(0, 0, 1e-3, 1e-3)), INT64_MAX);
}
