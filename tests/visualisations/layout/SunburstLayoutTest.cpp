#include "visualisations/layout/SunburstLayout.h"

#include "visualisations/layout/TestTree.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <numbers>
#include <optional>
#include <string>
#include <vector>

using namespace kestrova;
using kestrova::test::TestTree;
using SunburstSlice = SunburstLayout::Slice;

namespace {

std::vector<SunburstSlice> laySunburst(const FileNode& root, int maxDepth = 6, SizeMode mode = SizeMode::logical) {
    return SunburstLayout::layout(root, {}, 10, 10, maxDepth, -std::numbers::pi / 2, mode);
}

// The id hit at radius r and angle theta (radians, y down), or -1.
int64_t hitAt(const std::vector<SunburstSlice>& slices, double r, double theta) {
    const auto rings = SunburstLayout::rings(slices);
    const auto index = SunburstLayout::hit(slices, rings, r * std::cos(theta), r * std::sin(theta));
    return index ? slices[*index].id : -1;
}

}  // namespace

TEST(SunburstLayout, OnlyChildSpansTheWholeRingAndIsHitAllAround) {
    TestTree t;
    FileNode* only = t.dir(t.root(), "only");
    FileNode* inner = t.file(only, "inner.bin", 500);
    t.finish();
    const auto slices = laySunburst(*t.root());
    ASSERT_EQ(slices.size(), 2u);
    EXPECT_DOUBLE_EQ(slices[0].startAngle, -std::numbers::pi / 2);
    EXPECT_DOUBLE_EQ(slices[0].endAngle, 3 * std::numbers::pi / 2);
    for (double theta : {-std::numbers::pi / 2, -std::numbers::pi / 2 + 1e-9, 0.0, 1.0, std::numbers::pi, 3 * std::numbers::pi / 2 - 1e-9, -3.0, 2.5}) {
        SCOPED_TRACE(theta);
        EXPECT_TRUE(SunburstLayout::contains(slices[0], 15, theta));
        EXPECT_EQ(hitAt(slices, 15, theta), only->id());
        EXPECT_EQ(hitAt(slices, 25, theta), inner->id());  // the descendant filling it too
    }
}

TEST(SunburstLayout, PreOrderLargestFirstWithEqualWeightsInStoredOrder) {
    TestTree t;
    FileNode* a = t.dir(t.root(), "a");
    FileNode* a1 = t.file(a, "a1", 300);
    FileNode* a2 = t.file(a, "a2", 100);
    FileNode* b = t.file(t.root(), "b", 200);
    FileNode* c = t.file(t.root(), "c", 200);
    t.file(t.root(), "zero", 0);
    t.finish();
    const auto slices = laySunburst(*t.root());
    std::vector<int64_t> ids;
    for (const auto& s : slices) ids.push_back(s.id);
    // Equal weights keep the order the folder stores them in (by name there).
    EXPECT_EQ(ids, (std::vector<int64_t>{a->id(), a1->id(), a2->id(), b->id(), c->id()}));
    EXPECT_DOUBLE_EQ(slices[0].endAngle - slices[0].startAngle, 2 * std::numbers::pi * 400 / 800);
    EXPECT_DOUBLE_EQ(slices[1].startAngle, slices[0].startAngle);
    EXPECT_DOUBLE_EQ(slices[2].endAngle, slices[0].endAngle);
    EXPECT_DOUBLE_EQ(slices[1].innerRadius, 20);
    EXPECT_DOUBLE_EQ(slices[1].outerRadius, 30);
}

TEST(SunburstLayout, DiskBasisAndDepthLimit) {
    TestTree t;
    FileNode* big = t.file(t.root(), "big", 100, 8192);
    FileNode* small = t.file(t.root(), "small", 900, 4096);
    FileNode* d1 = t.dir(t.root(), "d1");
    FileNode* d2 = t.dir(d1, "d2");
    t.file(d2, "deep", 5000, 4096);
    t.finish();
    const auto disk = laySunburst(*t.root(), 6, SizeMode::disk);
    ASSERT_FALSE(disk.empty());
    EXPECT_EQ(disk[0].id, big->id());
    EXPECT_DOUBLE_EQ(disk[0].endAngle - disk[0].startAngle, 2 * std::numbers::pi * 8192 / 16384);
    // maxDepth 1: d1's children are laid out, d2's are not.
    const auto shallow = laySunburst(*t.root(), 1);
    for (const auto& s : shallow) EXPECT_LE(s.depth, 1);
    EXPECT_EQ(shallow.size(), 4u);
    (void)small;
}

TEST(SunburstLayout, EachSubtreeFollowsItsSliceWhateverTheOrder) {
    // Folders among files, some of them with rings of their own: by disk size the order differs
    // from the stored one (by logical size), so the slices are sorted after they are gathered.
    TestTree t;
    FileNode* a = t.dir(t.root(), "a");
    FileNode* a1 = t.file(a, "a1", 400, 4096);
    FileNode* a2 = t.dir(a, "a2");
    FileNode* a21 = t.file(a2, "a21", 200, 4096);
    FileNode* f = t.file(t.root(), "f", 500, 16384);
    FileNode* b = t.dir(t.root(), "b");
    FileNode* b1 = t.file(b, "b1", 300, 4096);
    FileNode* g = t.file(t.root(), "g", 100, 4096);
    t.finish();
    using Ids = std::vector<const FileNode*>;
    const struct {
        SizeMode mode;
        int maxDepth;
        Ids expected;
    } cases[] = {
        {SizeMode::logical, 6, {a, a1, a2, a21, f, b, b1, g}},
        {SizeMode::disk, 6, {f, a, a1, a2, a21, b, b1, g}},  // b and g tie: stored order
        {SizeMode::disk, 1, {f, a, a1, a2, b, b1, g}},
        {SizeMode::logical, 0, {a, f, b, g}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "disk " << (c.mode == SizeMode::disk) << ", depth " << c.maxDepth);
        std::vector<const FileNode*> nodes;
        const auto slices = SunburstLayout::layout(*t.root(), {}, 10, 10, c.maxDepth, -std::numbers::pi / 2, c.mode, {}, nullptr, &nodes);
        ASSERT_EQ(nodes, c.expected);
        ASSERT_EQ(slices.size(), nodes.size());
        // Every slice lies within its parent's angles, one ring further out, and siblings follow
        // one another without gaps.
        for (size_t i = 0; i < slices.size(); ++i) {
            EXPECT_EQ(slices[i].id, nodes[i]->id());
            const FileNode* parent = nodes[i]->parent();
            if (parent == t.root()) {
                EXPECT_EQ(slices[i].depth, 0);
                continue;
            }
            const size_t p = size_t(std::find(nodes.begin(), nodes.end(), parent) - nodes.begin());
            ASSERT_LT(p, i);
            EXPECT_EQ(slices[i].depth, slices[p].depth + 1);
            EXPECT_DOUBLE_EQ(slices[i].innerRadius, slices[p].outerRadius);
            EXPECT_GE(slices[i].startAngle, slices[p].startAngle);
            EXPECT_LE(slices[i].endAngle, slices[p].endAngle + 1e-12);
        }
    }
    const auto disk = laySunburst(*t.root(), 6, SizeMode::disk);
    EXPECT_DOUBLE_EQ(disk[0].endAngle - disk[0].startAngle, 2 * std::numbers::pi * 16384 / (16384 + 4 * 4096));
    EXPECT_DOUBLE_EQ(disk[1].startAngle, disk[0].endAngle);
}

TEST(SunburstLayout, HitTestEdges) {
    TestTree t;
    FileNode* a = t.dir(t.root(), "a");
    FileNode* a1 = t.file(a, "a1", 300);
    FileNode* b = t.file(t.root(), "b", 300);
    t.finish();
    const auto slices = laySunburst(*t.root());  // a: −π/2…π/2, b: π/2…3π/2; a1 over a in ring 1
    struct Case {
        const char* what;
        double r, theta;
        int64_t expected;
    };
    const Case cases[] = {
        {"central hole", 9.99, 0, -1},
        {"beyond the rim of ring 0 where nothing is outside", 20.01, std::numbers::pi, -1},
        {"beyond the outermost ring", 30.01, 0, -1},
        {"inner edge", 10, 0, a->id()},
        {"radius shared by a slice and its child", 20, 0, a->id()},
        {"ring 1", 25, 0, a1->id()},
        {"shared angle: the earlier slice", 15, std::numbers::pi / 2, a->id()},
        {"b", 15, std::numbers::pi, b->id()},
        {"start of the circle", 15, -std::numbers::pi / 2, a->id()},
        {"just before the start", 15, -std::numbers::pi / 2 - 1e-6, b->id()},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(hitAt(slices, c.r, c.theta), c.expected);
        // The linear rule answers the same.
        int64_t linear = -1;
        for (const auto& s : slices)
            if (SunburstLayout::contains(s, c.r, c.theta)) {
                linear = s.id;
                break;
            }
        EXPECT_EQ(linear, c.expected);
    }
}

TEST(SunburstLayout, KeyTruncatesTheSize) {
    TestTree t;
    FileNode* n = nullptr;
    for (int i = 0; i < 42; ++i) n = t.dir(t.root(), "d" + std::to_string(i));
    t.finish();
    ASSERT_EQ(n->id(), 42);
    EXPECT_EQ(SunburstLayout::key(n, QSizeF(812.6, 590.2), QPointF(1, 2)), QStringLiteral("42-812x590"));
    EXPECT_EQ(SunburstLayout::key(nullptr, QSizeF(10.9, 3), QPointF()), QStringLiteral("0-10x3"));
}

TEST(SunburstLayout, EmptyAndStopped) {
    TestTree t;
    FileNode* d = t.dir(t.root(), "d");
    t.file(d, "zero", 0);
    t.file(t.root(), "f", 10);
    t.finish();
    EXPECT_TRUE(laySunburst(*d).empty());
    std::atomic<bool> stop{true};
    EXPECT_TRUE(SunburstLayout::layout(*t.root(), {}, 10, 10, 6, -std::numbers::pi / 2, SizeMode::logical, {}, &stop).empty());
}

TEST(SunburstLayout, NarrowSlicesAreLeftOutWithTheirSubtrees) {
    // Beside two big items and files of a few bytes in and beside the wide one, folders of a few
    // bytes: one with rings down to the sixth, one whose rings go deeper only inside a bloat
    // folder, one whose deep subfolders weigh nothing, one with files alone but for a folder
    // holding bytes on disk only; and a folder of more files than are left out, all but one of
    // a byte.
    TestTree t;
    t.file(t.root(), "big", 1'000'000);
    FileNode* crowd = t.dir(t.root(), "crowd");
    t.file(crowd, "c", 200'000);
    for (size_t i = 0; i < SunburstLayout::mostChildrenCut; ++i) t.file(crowd, "c" + std::to_string(i), 1);
    t.file(t.root(), "tiny", 4);
    FileNode* wide = t.dir(t.root(), "wide");
    t.file(wide, "w1", 300'000);
    t.file(wide, "w0", 3);
    t.file(t.dir(t.dir(wide, "w2"), "w3"), "w4", 200'000);
    FileNode* deep = t.dir(t.root(), "deep");
    t.file(deep, "d0", 7);
    t.file(t.dir(t.dir(t.dir(t.dir(deep, "d1"), "d2"), "d3"), "d4"), "d5", 30);
    FileNode* bloat = t.dir(t.root(), "bloat");
    t.file(bloat, "b0", 9);
    FileNode* modules = t.dir(bloat, "node_modules");
    FileNode* m = modules;
    for (const char* name : {"m1", "m2", "m3", "m4", "m5"}) m = t.dir(m, name);
    t.file(m, "m6", 50);
    FileNode* weightless = t.dir(t.root(), "weightless");
    t.file(weightless, "x", 5);
    FileNode* z = weightless;
    for (const char* name : {"z1", "z2", "z3", "z4", "z5", "z6"}) z = t.dir(z, name);
    t.file(z, "zero", 0);
    FileNode* flat = t.dir(t.root(), "flat");
    for (int i = 0; i < 5; ++i) t.file(flat, "f" + std::to_string(i), 2 + i, 0);
    t.file(t.dir(flat, "onDisk"), "hole", 0, 4096);
    t.finish();
    const std::optional<std::string_view> bloatKey = modules->bloatCategory();
    ASSERT_TRUE(bloatKey);
    const SunburstLayout::BloatKeys none, hidden{std::string(*bloatKey)};
    // The narrow folders span about 5e-4 radians at most, the tiny files under 2e-5, the wide one 3.
    const double finests[] = {1e-7, 1e-4, 1e-2, 10};
    for (const SizeMode mode : {SizeMode::logical, SizeMode::disk})
        for (const auto* excluded : {&none, &hidden})
            for (const int maxDepth : {6, 3, 1, 0})
                for (const double finest : finests) {
                    SCOPED_TRACE(testing::Message() << "disk " << (mode == SizeMode::disk) << ", hidden "
                                                    << !excluded->empty() << ", depth " << maxDepth << ", finest "
                                                    << finest);
                    std::vector<const FileNode*> allNodes, nodes;
                    const auto all = SunburstLayout::layout(*t.root(), {}, 10, 10, maxDepth, -std::numbers::pi / 2, mode, *excluded,
                                                            nullptr, &allNodes);
                    int64_t deepest = -2;
                    const auto cut = SunburstLayout::layout(*t.root(), {}, 10, 10, maxDepth, -std::numbers::pi / 2, mode, *excluded,
                                                            nullptr, &nodes, finest, &deepest);
                    // The full layout less what lies beneath a folder narrower than `finest`
                    // and every narrow slice but those among the crowd, every other slice
                    // exactly as it was.
                    std::map<const FileNode*, size_t> indexOf;
                    for (size_t i = 0; i < all.size(); ++i) indexOf[allNodes[i]] = i;
                    std::vector<const FileNode*> expectedNodes;
                    std::vector<SunburstSlice> expected;
                    for (size_t i = 0; i < all.size(); ++i) {
                        bool shown = all[i].endAngle - all[i].startAngle >= finest || allNodes[i]->parent() == crowd;
                        for (const FileNode* p = allNodes[i]->parent(); p != t.root(); p = p->parent()) {
                            const size_t at = indexOf.at(p);
                            if (at >= i) ADD_FAILURE() << "a folder after its own slice";
                            if (all[at].endAngle - all[at].startAngle < finest) shown = false;
                        }
                        if (!shown) continue;
                        expected.push_back(all[i]);
                        expectedNodes.push_back(allNodes[i]);
                    }
                    ASSERT_EQ(nodes, expectedNodes);
                    for (size_t i = 0; i < cut.size(); ++i) {
                        const auto& a = cut[i];
                        const auto& b = expected[i];
                        if (a.id != b.id || a.innerRadius != b.innerRadius || a.outerRadius != b.outerRadius ||
                            a.startAngle != b.startAngle || a.endAngle != b.endAngle || a.depth != b.depth)
                            ADD_FAILURE() << "slice " << i << " of " << nodes[i]->name() << " differs";
                    }
                    // The deepest ring is the full layout's, whether or not any of it is kept.
                    int64_t allDeepest = -1;
                    for (const auto& s : all) allDeepest = std::max(allDeepest, s.depth);
                    EXPECT_EQ(deepest, allDeepest);
                    if (finest > 1e-6 && maxDepth > 0) {
                        EXPECT_LT(cut.size(), all.size());
                    }
                }
}
