/*
 * Checks the row outline that VisibleScanTree builds from a finished ScanTree under a set of
 * hidden names: which folders drop out, when a row's children are absent rather than empty, and
 * how copies, moves and assigning a row its own descendant behave. The fixture adds nodes with
 * rising ids through add, and outline flattens rows to pre-order text, so whole outlines compare
 * as one string. A second test runs the same operations over a chain of 100000 nested folders.
 */
#include "core/scan/ScanTree.h"
#include "state/VisibleScanTree.h"

#include <gtest/gtest.h>

using namespace kestrova;

namespace {

class VisibleScanTreeTest : public ::testing::Test {
protected:
    FileNode* add(FileNode* parent, std::string_view name, bool isFolder)
    {
        FileNode::Init init;
        // Ids start at 1 and rise by one per added node; the root, made by newRoot, gets none
        // here.
        init.id = ++lastId;
        init.name = name;
        init.isDirectory = isFolder;
        init.isRegularFile = !isFolder;
        // Files get falling sizes, 99 for id 1 and one less per later node; below, readme.md (id
        // 7, 93 bytes) lists before the folder "empty", which was added earlier but holds nothing.
        init.logicalSize = isFolder ? 0 : 100 - lastId;  // keeps the listing order after finishing
        FileNode* node = tree->newNode(init);
        parent->addChild(node);
        return node;
    }

    // Pre-order text of the rows: a name per row, "[" … "]" around present children.
    static std::string outline(const VisibleScanTree& row)
    {
        // Each child is followed by a space, so two children print as "[a b ]"; absent children
        // print nothing, while a present but empty list would print "[]".
        std::string out(row.node->name());
        if (row.children) {
            out += "[";
            for (const auto& c : *row.children) out += outline(c) + " ";
            out += "]";
        }
        return out;
    }

    // The tree owns every node; add hands back raw pointers into it that stay valid for the
    // fixture's life.
    std::shared_ptr<ScanTree> tree = ScanTree::create();
    int64_t lastId = 0;
};

}  // namespace

TEST_F(VisibleScanTreeTest, HidesBloatFoldersAndLeavesChildrenAbsentRatherThanEmpty)
{
    FileNode::Init r;
    r.name = "proj";
    r.isDirectory = true;
    FileNode* root = tree->newRoot(r, "/proj");
    FileNode* app = add(root, "app", true);
    add(app, "node_modules", true);  // the folder's only child, hidden below
    // app's only child so far is node_modules, so index 0 reaches it.
    add(app->children()[0], "left-pad.js", false);
    FileNode* src = add(root, "src", true);
    add(src, "main.c", false);
    add(root, "empty", true);
    add(root, "readme.md", false);
    // Rows are built only after finalizeTree, in both tests.
    root->finalizeTree();

    // An empty set hides nothing: node_modules and its file appear.
    const std::set<std::string, std::less<>> nothingHidden;
    EXPECT_EQ(outline(VisibleScanTree(root, nothingHidden)),
              "proj[app[node_modules[left-pad.js ] ] src[main.c ] readme.md empty ]");

    // The set names "Node.js" rather than any folder, yet node_modules and everything under it
    // vanish from the rows.
    const std::set<std::string, std::less<>> hideNode {"Node.js"};
    VisibleScanTree rows(root, hideNode);
    EXPECT_EQ(outline(rows), "proj[app src[main.c ] readme.md empty ]");
    ASSERT_TRUE(rows.children);
    const VisibleScanTree& appRow = (*rows.children)[0];
    EXPECT_EQ(appRow.id(), app->id());
    EXPECT_FALSE(appRow.children.has_value()) << "a folder whose children are all hidden is a leaf";
    // Index 3 is "empty", the last row after readme.md.
    EXPECT_FALSE((*rows.children)[3].children.has_value()) << "an empty folder is a leaf";

    // Copies are deep and independent; moves leave the source childless.
    VisibleScanTree copy = rows;
    EXPECT_EQ(outline(copy), outline(rows));
    // Distinct element addresses show the copy holds rows of its own.
    EXPECT_NE(&(*copy.children)[1], &(*rows.children)[1]);
    VisibleScanTree moved = std::move(copy);
    EXPECT_EQ(outline(moved), outline(rows));
    EXPECT_FALSE(copy.children.has_value());

    // Assigning a row's own descendant to it keeps the descendant's rows.
    moved = std::move((*moved.children)[1]);
    EXPECT_EQ(outline(moved), "src[main.c ]");
    // Assigning from rows restores the full outline after the cut-down one.
    moved = rows;
    EXPECT_EQ(outline(moved), outline(rows));
}

TEST_F(VisibleScanTreeTest, VeryDeepChainsBuildCopyAndDestroyWithoutRecursion)
{
    constexpr int depth = 100000;
    FileNode::Init r;
    r.name = "deep";
    r.isDirectory = true;
    FileNode* root = tree->newRoot(r, "/deep");
    FileNode* at = root;
    for (int i = 0; i < depth; ++i) at = add(at, "d", true);
    add(at, "bottom.txt", false);
    root->finalizeTree();

    auto rows = std::make_unique<VisibleScanTree>(root, std::set<std::string, std::less<>> {});
    auto copy = std::make_unique<VisibleScanTree>(*rows);
    // The original is freed while the copy stays, so the copy must depend on nothing it held.
    rows.reset();

    int levels = 0;
    const VisibleScanTree* row = copy.get();
    while (row->children) {
        ASSERT_EQ(row->children->size(), 1u);
        row = &row->children->front();
        ++levels;
    }
    // One level per "d" folder plus one for bottom.txt, which ends the walk as a row with no
    // children.
    EXPECT_EQ(levels, depth + 1);
    EXPECT_EQ(row->node->name(), "bottom.txt");

    *copy = VisibleScanTree(root, {});  // replacing a deep outline frees the old one iteratively
    copy.reset();
}
