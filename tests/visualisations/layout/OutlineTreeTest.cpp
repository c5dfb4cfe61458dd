#include "state/VisibleScanTree.h"
#include "visualisations/layout/OutlineTree.h"
#include "visualisations/layout/TestTree.h"

#include <gtest/gtest.h>

using namespace kestrova;
using kestrova::test::TestTree;

TEST(OutlineTree, TopRowsAndParentsFindEachOther) {
    TestTree t;
    FileNode* a = t.dir(t.root(), "a");
    FileNode* b = t.dir(a, "b");
    t.file(b, "deep", 5);
    t.file(a, "f1", 3);
    t.file(t.root(), "loose", 1);
    FileNode* hidden = t.dir(t.root(), "node_modules");
    t.file(hidden, "x.js", 50);
    t.finish();

    const OutlineTree children(t.root(), {"Node.js"}, OutlineTree::Top::children);
    ASSERT_EQ(children.topRows().size(), 2u);  // a, loose
    EXPECT_EQ(children.rowCount(), 2u);        // the rest only once asked for
    const OutlineTree node(t.root(), {}, OutlineTree::Top::node);
    ASSERT_EQ(node.topRows().size(), 1u);
    EXPECT_EQ(node.topRows()[0].node, t.root());
    EXPECT_EQ(node.rowCount(), 1u);
    // Every row's parent and position lead back to the row, and the rows are those of the
    // VisibleScanTree of the same node, in the same order.
    auto same = [](const OutlineTree& o, std::span<const OutlineTree::Row> rows, const std::vector<VisibleScanTree>& expected) {
        struct Pair {
            const OutlineTree::Row* row;
            const VisibleScanTree* expected;
        };
        std::vector<Pair> stack;
        EXPECT_EQ(rows.size(), expected.size());
        for (std::size_t i = 0; i < std::min(rows.size(), expected.size()); ++i) stack.push_back({&rows[i], &expected[i]});
        while (!stack.empty()) {
            const Pair p = stack.back();
            stack.pop_back();
            EXPECT_EQ(p.row->node, p.expected->node);
            ASSERT_EQ(p.row->hasChildren(), p.expected->children.has_value()) << p.row->node->name();
            if (!p.row->hasChildren()) continue;
            const auto kids = o.childrenOf(*p.row);
            ASSERT_EQ(kids.size(), p.expected->children->size());
            for (std::size_t i = 0; i < kids.size(); ++i) {
                EXPECT_EQ(o.parentOf(&kids[i]), p.row);
                EXPECT_EQ(o.rowOf(&kids[i]), int(i));
                stack.push_back({&kids[i], &(*p.expected->children)[i]});
            }
        }
    };
    for (const auto& r : children.topRows()) EXPECT_EQ(children.parentOf(&r), nullptr);
    EXPECT_EQ(children.rowOf(&children.topRows()[1]), 1);
    same(children, children.topRows(), *VisibleScanTree(t.root(), {"Node.js"}).children);
    same(node, node.topRows(), {VisibleScanTree(t.root(), {})});
    EXPECT_EQ(children.rowCount(), 5u);
    EXPECT_EQ(node.rowCount(), 8u);
    EXPECT_TRUE(OutlineTree(nullptr, {}, OutlineTree::Top::node).topRows().empty());
}

TEST(OutlineTree, MoreLinksThanTheCountsForeseeStillGiveEveryRow) {
    // Links are not in a folder's file count; every one still gets its row, and rows made
    // earlier stay where they are.
    TestTree t;
    FileNode* d = t.dir(t.root(), "d");
    for (int i = 0; i < 100; ++i) t.link(d, "l" + std::to_string(i));
    t.finish();
    const OutlineTree o(t.root(), {}, OutlineTree::Top::node);
    const OutlineTree::Row* top = &o.topRows()[0];
    const auto links = o.childrenOf(o.childrenOf(*top)[0]);
    ASSERT_EQ(links.size(), 100u);
    for (const auto& l : links) EXPECT_EQ(o.parentOf(&l)->node, d);
    EXPECT_EQ(&o.topRows()[0], top);
    EXPECT_EQ(o.rowCount(), 102u);
}

// Ranked by a basis, siblings at every level follow their bytes on it, equal ones keep the tree's
// order, and every row still finds its parent.
TEST(OutlineTree, RanksSiblingsByTheChosenBasis) {
    TestTree t;
    FileNode* sparse = t.dir(t.root(), "sparse");
    t.file(sparse, "holes", 9000, 100);     // large logically, nearly nothing on disk
    t.file(sparse, "dense", 3000, 4096);
    t.file(sparse, "tie-b", 2000, 4096);    // ties with "dense" on disk: the tree's order stays
    FileNode* packed = t.dir(t.root(), "packed");
    t.file(packed, "block", 5000, 12288);
    t.finish();
    auto names = [](std::span<const OutlineTree::Row> rows) {
        std::vector<std::string> out;
        for (const auto& r : rows) out.emplace_back(r.node->name());
        return out;
    };
    struct Case {
        std::optional<SizeMode> order;
        std::vector<std::string> top, inSparse;
    } cases[] = {
        {std::nullopt, {"sparse", "packed"}, {"holes", "dense", "tie-b"}},
        {SizeMode::logical, {"sparse", "packed"}, {"holes", "dense", "tie-b"}},
        {SizeMode::disk, {"packed", "sparse"}, {"dense", "tie-b", "holes"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.order ? c.order->rawValue().toStdString() : "tree order");
        const OutlineTree outline(t.root(), {}, OutlineTree::Top::children, c.order);
        EXPECT_EQ(names(outline.topRows()), c.top);
        const OutlineTree::Row* sparseRow = nullptr;
        for (const auto& r : outline.topRows())
            if (r.node == sparse) sparseRow = &r;
        ASSERT_TRUE(sparseRow && sparseRow->hasChildren());
        const auto kids = outline.childrenOf(*sparseRow);
        EXPECT_EQ(names(kids), c.inSparse);
        for (const auto& kid : kids) {
            EXPECT_EQ(outline.parentOf(&kid), sparseRow);
            EXPECT_EQ(&kids[std::size_t(outline.rowOf(&kid))], &kid);
        }
    }
}
