/*
 * Checks weightBasis and basisLabel under the logical and disk bases. A folder sums its files:
 * 1500 + 100 = 1600 logical, 2 x 4096 = 8192 on disk. Labels use 1024-byte kilobytes with one
 * decimal, so 8192 is 8.0 KB.
 */
#include "visualisations/layout/WeightBasis.h"
#include "visualisations/layout/TestTree.h"

#include <gtest/gtest.h>

using namespace kestrova;
using kestrova::test::TestTree;

TEST(WeightBasis, FolderAndFileUnderBothBases) {
    TestTree t;
    FileNode* dir = t.dir(t.root(), "d");
    // The third and fourth arguments are the logical and disk sizes.
    FileNode* a = t.file(dir, "a", 1500, 4096);
    t.file(dir, "b", 100, 4096);
    t.finish();
    struct { const FileNode* node; SizeMode mode; int64_t bytes; const char* label; } cases[] = {
        {dir, SizeMode::logical, 1600, "1.6 KB"},
        {dir, SizeMode::disk, 8192, "8.0 KB"},
        {a, SizeMode::logical, 1500, "1.5 KB"},
        {a, SizeMode::disk, 4096, "4.0 KB"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(weightBasis(*c.node, c.mode), c.bytes) << c.node->name();
        EXPECT_EQ(basisLabel(*c.node, c.mode), c.label) << c.node->name();
    }
}
