/*
 * Tests MindMapLayout, which splits a half disc from −π/2 to π/2 into angular bands sized by each
 * child's share of its parent's weight. Levels are rings 70 wide starting 8 from the centre: 8–78,
 * 78–148 and 148–218. A folder whose visible children weigh nothing, or whose subtree is too
 * narrow for the given finest span, keeps its own band without its descendants. `levels` and `hit`
 * map a point back to a band index.
 */
#include "visualisations/layout/MindMapLayout.h"

#include "visualisations/layout/TestTree.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

using namespace kestrova;
using kestrova::test::TestTree;
using Band = MindMapLayout::Band;

namespace {

// Returns the first band for `node`, or null when the node has no band.
const Band* bandOf(const std::vector<Band>& bands, const FileNode* node) {
    for (const auto& b : bands)
        if (b.node == node) return &b;
    return nullptr;
}

}  // namespace

TEST(MindMapLayout, OneChildSpansTheHalfDisc) {
    TestTree t;
    FileNode* only = t.file(t.root(), "only", 10);
    t.finish();
    // A lone child takes the full half disc with weight 1; its mid angle is 0, and its arcLength
    // equals the angular span, π.
    const auto bands = MindMapLayout::bands(*t.root(), SizeMode::logical, {});
    ASSERT_EQ(bands.size(), 1u);
    EXPECT_EQ(bands[0].node, only);
    EXPECT_DOUBLE_EQ(bands[0].start, -std::numbers::pi / 2);
    EXPECT_DOUBLE_EQ(bands[0].end, std::numbers::pi / 2);
    EXPECT_DOUBLE_EQ(bands[0].inner, 8);
    EXPECT_DOUBLE_EQ(bands[0].outer, 78);
    EXPECT_DOUBLE_EQ(bands[0].weight, 1);
    EXPECT_DOUBLE_EQ(bands[0].mid(), 0);
    EXPECT_DOUBLE_EQ(bands[0].arcLength(), std::numbers::pi);
    EXPECT_FALSE(bands[0].hasChildren);
}

TEST(MindMapLayout, StoredOrderDepthFirstAndThreeLevels) {
    TestTree t;
    FileNode* small = t.file(t.root(), "a-small", 100);
    FileNode* l1 = t.dir(t.root(), "b-folder");
    FileNode* l2 = t.dir(l1, "l2");
    FileNode* l3 = t.dir(l2, "l3");
    t.file(l3, "l4", 300);
    FileNode* zeros = t.dir(t.root(), "c-zeros");
    t.file(zeros, "z", 0);
    t.finish();
    // b-folder weighs 300 of 400 bytes, so its band ends 0.75 π after −π/2.
    const auto bands = MindMapLayout::bands(*t.root(), SizeMode::logical, {});
    // Stored order is by size: the folder (300) before the small file (100); the zero-byte folder
    // weighs nothing and is left out.
    ASSERT_EQ(bands.size(), 4u);
    // Both level-1 bands come before l2 and l3 in the result.
    EXPECT_EQ(bands[0].node, l1);
    EXPECT_EQ(bands[1].node, small);
    EXPECT_DOUBLE_EQ(bands[0].start, -std::numbers::pi / 2);
    EXPECT_DOUBLE_EQ(bands[0].end, -std::numbers::pi / 2 + std::numbers::pi * 0.75);
    EXPECT_EQ(bands[2].node, l2);
    EXPECT_DOUBLE_EQ(bands[2].inner, 78);
    // Level 3 is an arc, but its children are not laid out.
    EXPECT_EQ(bands[3].node, l3);
    // l3 sits in the third ring, 148–218; it is still marked as having children even though l4
    // gets no band.
    EXPECT_DOUBLE_EQ(bands[3].inner, 148);
    EXPECT_DOUBLE_EQ(bands[3].outer, 218);
    EXPECT_TRUE(bands[3].hasChildren);
    EXPECT_FALSE(bandOf(bands, small)->hasChildren);
}

TEST(MindMapLayout, AFolderWithoutVisibleWeightIsASpokeAndDiskWeighsByDisk) {
    TestTree t;
    FileNode* project = t.dir(t.root(), "project");
    t.file(t.dir(project, "node_modules"), "big.js", 900);  // hidden: project keeps its weight
    FileNode* zeros = t.dir(project, "zeros");
    t.file(zeros, "z", 0);
    FileNode* f = t.file(t.root(), "f", 100, 8192);
    t.finish();
    // With node_modules hidden, project's only other child weighs zero, so project has no children
    // flag and zeros no band.
    const auto hidden = MindMapLayout::bands(*t.root(), SizeMode::logical, {"Node.js"});
    ASSERT_TRUE(bandOf(hidden, project));
    EXPECT_FALSE(bandOf(hidden, project)->hasChildren);  // drawn as a spoke, like a file
    EXPECT_EQ(bandOf(hidden, zeros), nullptr);
    EXPECT_TRUE(bandOf(MindMapLayout::bands(*t.root(), SizeMode::logical, {}), project)->hasChildren);
    const auto disk = MindMapLayout::bands(*t.root(), SizeMode::disk, {});
    // In disk mode f's weight is its 8192 bytes over the sum of both level-1 nodes on disk.
    EXPECT_DOUBLE_EQ(bandOf(disk, f)->weight, 8192.0 / double(8192 + project->scannedBytesOnDisk()));
}

TEST(MindMapLayout, HitTest) {
    TestTree t;
    FileNode* big = t.dir(t.root(), "big");
    FileNode* inner = t.file(big, "inner", 300);
    FileNode* small = t.file(t.root(), "small", 300);
    t.finish();
    // Both children weigh 300 bytes, so the half disc splits at angle 0.
    const auto bands = MindMapLayout::bands(*t.root(), SizeMode::logical, {});  // big −π/2…0, small 0…π/2
    const auto levels = MindMapLayout::levels(bands);
    // Turns polar (r, θ) into x and y; `hit` returns an optional index into `bands`.
    auto at = [&](double r, double theta) -> const FileNode* {
        const auto i = MindMapLayout::hit(bands, levels, r * std::cos(theta), r * std::sin(theta));
        return i ? bands[*i].node : nullptr;
    };
    // Radii under 8 and angles left of the vertical axis hit nothing. Where two bands share an
    // angle or a radius the later band wins, and level 2 ends at 148.
    const struct {
        const char* what;
        double r, theta;
        const FileNode* expected;
    } cases[] = {
        {"within 8 of the centre", 7.9, -0.5, nullptr},
        {"left of the centre", 50, std::numbers::pi * 0.75, nullptr},
        {"level 1 upper half", 50, -0.5, big},
        {"level 1 lower half", 50, 0.5, small},
        {"shared angle: the later band", 50, 0, small},
        {"straight up, edge included", 78 - 1e-9, -std::numbers::pi / 2, big},
        {"shared radius: the later band", 78, -0.5, inner},
        {"level 2", 100, -0.5, inner},
        {"level 2 below the file", 100, 0.5, nullptr},
        {"beyond level 2", 149, -0.5, nullptr},
    };
    for (const auto& c : cases) EXPECT_EQ(at(c.r, c.theta), c.expected) << c.what;
}

// A folder too narrow for any band of its subtree to show, even at the outermost level, keeps its
// band but not its subtree's; a folder just wide enough keeps all of them. Without a finest span
// every band is there.
TEST(MindMapLayout, ANarrowFolderKeepsItsBandButNotItsSubtrees) {
    TestTree t;
    FileNode* wide = t.dir(t.root(), "wide");
    for (int i = 0; i < 3; ++i) t.file(wide, "w" + std::to_string(i), 1000);
    FileNode* narrow = t.dir(t.root(), "narrow");
    FileNode* sub = t.dir(narrow, "sub");
    for (int i = 0; i < 3; ++i) t.file(sub, "n" + std::to_string(i), 1);
    t.finish();
    // The narrow folder spans π × 3 / 3003 radians: some 0.68 points at the outermost edge (218).
    const double narrowSpan = std::numbers::pi * 3 / 3003 * 218;
    struct Case {
        double finestSpan;
        size_t bands;
        bool narrowSubtree;
    } cases[] = {{0, 2 + 3 + 1 + 3, true}, {narrowSpan * 0.99, 2 + 3 + 1 + 3, true}, {narrowSpan * 1.01, 2 + 3, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.finestSpan);
        const auto bands = MindMapLayout::bands(*t.root(), SizeMode::logical, {}, nullptr, c.finestSpan);
        EXPECT_EQ(bands.size(), c.bands);
        const Band* folder = bandOf(bands, narrow);
        ASSERT_NE(folder, nullptr);
        EXPECT_TRUE(folder->hasChildren);
        EXPECT_EQ(bandOf(bands, sub) != nullptr, c.narrowSubtree);
    }
}
