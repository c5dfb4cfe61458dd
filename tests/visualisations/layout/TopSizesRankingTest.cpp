/*
 * These tests check TopSizesRanking's two entry points on trees built with TestTree.
 * flattenAndRank returns every node under a root, ranked by size on the chosen basis. top must
 * return the first `limit` entries of that same ranking. The expectations also show what the
 * ranking drops: the root itself, nodes of zero bytes, and anything under a hidden bloat category.
 */
#include "state/VisibleScanTree.h"
#include "visualisations/layout/TopSizesRanking.h"
#include "visualisations/layout/TestTree.h"

#include <random>

#include <gtest/gtest.h>

using namespace kestrova;
using kestrova::test::TestTree;

namespace {

// Names make the expected orders readable; duplicate names, such as the two "same" files, stay as
// separate entries.
std::vector<std::string> names(const std::vector<FileNode*>& nodes) {
    std::vector<std::string> out;
    for (const FileNode* n : nodes) out.emplace_back(n->name());
    return out;
}

}  // namespace

TEST(TopSizesRanking, TiesGoByNameThenWalkOrder) {
    TestTree t;
    FileNode* x = t.dir(t.root(), "x");
    FileNode* y = t.dir(t.root(), "y");
    t.file(x, "alpha", 10);
    t.file(x, "Beta", 10);
    FileNode* twinX = t.file(x, "same", 7);
    FileNode* twinY = t.file(y, "same", 7);
    t.file(y, "empty", 0);
    t.file(y, "extra", 1);
    // Totals here: x holds 10+10+7 = 27 and y holds 7+0+1 = 8, giving x, Beta, alpha, y, same,
    // same, extra; the zero-byte "empty" is missing from the ranking.
    t.finish();
    // Beta sorts before alpha (upper case first); of the two "same" files the walk reaches y's
    // first (the last child is taken first), so it keeps that place.
    const auto ranked = TopSizesRanking::flattenAndRank(*t.root(), SizeMode::logical, {});
    // The root holds all of it and is left out of its own ranking.
    EXPECT_EQ(names(ranked), (std::vector<std::string>{"x", "Beta", "alpha", "y", "same", "same", "extra"}));
    // Of the seven ranked entries, the two before the last are the two "same" files.
    const std::vector<FileNode*> twins(ranked.end() - 3, ranked.end() - 1);
    const bool yFirst = twins[0] == twinY && twins[1] == twinX;
    EXPECT_TRUE(yFirst);
    // A limit of 100 is above the seven entries, so top gives the whole ranking; a limit of 3
    // stops right after alpha.
    EXPECT_EQ(TopSizesRanking::top(*t.root(), SizeMode::logical, {}, 100), ranked);
    EXPECT_EQ(names(TopSizesRanking::top(*t.root(), SizeMode::logical, {}, 3)),
              (std::vector<std::string>{"x", "Beta", "alpha"}));
}

TEST(TopSizesRanking, HiddenBloatAndEmptyRoot) {
    TestTree t;
    FileNode* modules = t.dir(t.root(), "node_modules");
    t.file(modules, "big.js", 900);
    t.file(t.root(), "small", 10);
    t.finish();
    // With the "Node.js" key hidden, node_modules and its 900-byte file are skipped, leaving only
    // "small".
    const auto ranked = TopSizesRanking::top(*t.root(), SizeMode::logical, {"Node.js"}, 100);
    EXPECT_EQ(names(ranked), (std::vector<std::string>{"small"}));
    // A folder ranked on its own leaves itself out too.
    EXPECT_EQ(names(TopSizesRanking::flattenAndRank(*modules, SizeMode::logical, {})), (std::vector<std::string>{"big.js"}));

    TestTree none;
    none.file(none.root(), "zero", 0);
    // The only file weighs zero, so nothing is ranked.
    none.finish();
    EXPECT_TRUE(TopSizesRanking::top(*none.root(), SizeMode::logical, {}, 100).empty());
}

TEST(TopSizesRanking, TopEqualsFullStableSortOnRandomTrees) {
    // Fixed seeds keep each random tree the same on every run.
    for (unsigned seed = 1; seed <= 20; ++seed) {
        std::mt19937 rng(seed);
        TestTree t;
        std::vector<FileNode*> folders{t.root()};
        // Few distinct sizes and names, so ties on both are common.
        const char* pool[] = {"a", "B", "b", "c", "A"};
        for (int i = 0; i < 400; ++i) {
            FileNode* parent = folders[rng() % folders.size()];
            // About one step in five adds a folder; sizes are 0, 100, 200 or 300, so ties are
            // frequent.
            if (rng() % 5 == 0) folders.push_back(t.dir(parent, pool[rng() % 5]));
            else t.file(parent, pool[rng() % 5], int64_t(rng() % 4) * 100);
        }
        t.finish();
        for (SizeMode mode : SizeMode::allCases()) {
            const auto full = TopSizesRanking::flattenAndRank(*t.root(), mode, {});
            for (std::size_t limit : {std::size_t(1), std::size_t(100), full.size() + 5}) {
                const auto top = TopSizesRanking::top(*t.root(), mode, {}, limit);
                // std::min keeps the prefix inside the full ranking when the limit is full.size()
                // + 5.
                const std::vector<FileNode*> expected(full.begin(), full.begin() + std::ptrdiff_t(std::min(limit, full.size())));
                ASSERT_EQ(top, expected) << "seed " << seed << " limit " << limit;
            }
        }
    }
}

TEST(TopSizesRanking, CapsAtTheLimit) {
    TestTree t;
    // Sizes run from 1000 to 1149, so the top 100 go from f149 (1149) down to f50 (1050).
    for (int i = 0; i < 150; ++i) t.file(t.root(), "f" + std::to_string(i), 1000 + i);
    t.finish();
    const auto top = TopSizesRanking::top(*t.root(), SizeMode::logical, {}, 100);
    ASSERT_EQ(top.size(), 100u);
    EXPECT_EQ(top[0]->name(), "f149");
    EXPECT_EQ(top[99]->name(), "f50");
}
