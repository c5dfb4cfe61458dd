// Paths of the index's entries, asked for in any order, are those a walk up to the top gives.

#include "finder/IndexFiles.h"
#include "finder/IndexPaths.h"
#include "finder/IndexRefresh.h"
#include "finder/SearchIndex.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>

using namespace kestrova;
using kestrova::test::TempDir;

namespace {

std::string walkedPath(const SearchIndex& index, uint32_t i) {
    std::vector<std::string_view> names;
    for (uint32_t at = i; at != 0; at = index.parent(at)) names.push_back(index.name(at));
    std::string path;
    for (auto n = names.rbegin(); n != names.rend(); ++n) {
        if (!path.empty()) path.push_back('/');
        path.append(*n);
    }
    return path;
}

uint32_t depthOf(const SearchIndex& index, uint32_t i) {
    uint32_t depth = 0;
    for (uint32_t at = i; at != 0; at = index.parent(at)) ++depth;
    return depth;
}

}  // namespace

// Chains of folders whose entries come in turns, more chains than the paths kept, with names long
// enough that a shared folder's path is copied rather than cut back: every order gives every path.
TEST(IndexPaths, EveryOrderGivesThePathsOfAWalk) {
    TempDir d;
    const std::string root = d.makeDir("root");
    for (int c = 0; c < 40; ++c) {
        std::string folder = "root/shared-folder/chain-" + std::to_string(c);
        for (int level = 0; level < 30; ++level) folder += "/level-" + std::to_string(level) + "-of-a-chain";
        d.makeDir(folder);
        d.writeFile(folder + "/leaf.txt");
    }
    IndexFiles files{d.path() + "/cache"};
    ASSERT_EQ(IndexRefresh(files, root, {}).run(), IndexRefresh::Outcome::kept);
    const auto index = SearchIndex::open(files.index());
    ASSERT_TRUE(index);

    std::vector<uint32_t> indexOrder;
    for (uint32_t i = 1; i < index->size(); ++i) indexOrder.push_back(i);
    std::vector<uint32_t> shallowest = indexOrder;
    std::stable_sort(shallowest.begin(), shallowest.end(),
                     [&](uint32_t a, uint32_t b) { return depthOf(*index, a) < depthOf(*index, b); });
    std::vector<uint32_t> reversed(indexOrder.rbegin(), indexOrder.rend());
    std::vector<uint32_t> shuffled = indexOrder;
    std::shuffle(shuffled.begin(), shuffled.end(), std::mt19937(7));
    const std::pair<const char*, std::vector<uint32_t>*> orders[] = {
        {"index order", &indexOrder}, {"shallowest first", &shallowest}, {"reversed", &reversed}, {"shuffled", &shuffled}};
    for (const auto& [what, order] : orders) {
        SCOPED_TRACE(what);
        IndexPaths paths(*index, 0);
        for (uint32_t i : *order) {
            std::string out = "prefix/";
            ASSERT_TRUE(paths.append(i, out));
            ASSERT_EQ(out, "prefix/" + walkedPath(*index, i));
        }
    }
}
