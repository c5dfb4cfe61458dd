// The bands of a size-bounded answer: read from the columns or from gathered hits, they are the
// hits of one sort (largest first, equal sizes in the index's order) cut into pieces.

#include "finder/AddedHits.h"
#include "finder/FindQuery.h"
#include "finder/IndexFiles.h"
#include "finder/IndexRefresh.h"
#include "finder/KeptSizeBands.h"
#include "finder/SearchIndex.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <fcntl.h>
#include <memory>
#include <unistd.h>

using namespace kestrova;
using kestrova::test::TempDir;

namespace {

using Band = KeptSizeBands::Band;

// A tree of more entries than one stretch of the index is counted in: thousands of files of a
// few sizes (ties across every band's edge), thousands of one size, a chain of folders, an empty
// folder and a few large files; one of each ten old.
class KeptSizeBandsTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        dir_ = new TempDir;
        const time_t now = ::time(nullptr);
        auto file = [&](const std::string& path, off_t size, bool old) {
            const int fd = ::open((dir_->path() + "/" + path).c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
            ASSERT_GE(fd, 0) << path;
            ASSERT_EQ(::ftruncate(fd, size), 0);
            if (old) {
                const timespec times[2] = {{now - 40 * 86400, 0}, {now - 40 * 86400, 0}};
                ASSERT_EQ(::futimens(fd, times), 0);
            }
            ::close(fd);
        };
        dir_->makeDir("root/spread");
        for (int i = 0; i < 46000; ++i) file("root/spread/f" + std::to_string(i), i * 7919 % 6000, i % 10 == 0);
        dir_->makeDir("root/equal");
        for (int i = 0; i < 24000; ++i) file("root/equal/e" + std::to_string(i), 4096, i % 10 == 0);
        std::string chain = "root";
        for (int level = 0; level < 300; ++level) dir_->makeDir(chain += "/c");
        dir_->makeDir("root/empty");
        for (int i = 0; i < 5; ++i) file("root/big" + std::to_string(i), off_t(1) << (30 + i), false);
        files_ = new IndexFiles(dir_->path() + "/cache");
        ASSERT_EQ(IndexRefresh(*files_, dir_->path() + "/root", {}).run(), IndexRefresh::Outcome::kept);
        index_ = SearchIndex::open(files_->index()).release();
    }
    static void TearDownTestSuite() {
        delete index_;
        delete files_;
        delete dir_;
    }

    // Every band of `predicate` below `scope` (relative to the root), read from the columns or
    // from gathered hits, counted on `threads` threads, each in the answer's order.
    static std::vector<Band> bands(const std::string& scope, const std::string& predicate, bool fromColumns, int threads) {
        const auto q = FindQuery::fromArguments({"-onlyin", dir_->path() + "/root/" + scope, predicate}, ::time(nullptr));
        EXPECT_TRUE(q) << predicate;
        const SearchIndex::Folder* folder = index_->folder(scopeEntry(scope));
        EXPECT_NE(folder, nullptr) << scope;
        const AddedHits added(*index_);
        auto runHits = [&](uint32_t from, uint32_t to, std::vector<uint32_t>& hits) {
            for (uint32_t i = from; i < to; ++i)
                if (q->matchesStatus(index_->fileSize(i), index_->modifiedNs(i))) hits.push_back(i);
        };
        KeptSizeBands kept(*index_, *q, nullptr, added, folder->firstChild, folder->contentsEnd, runHits,
                           [&](uint32_t, uint32_t) { return fromColumns; }, threads);
        std::vector<Band> all;
        for (Band band = kept.next(); !band.empty(); band = kept.next()) {
            std::sort(band.begin(), band.end(), inOrder);
            all.push_back(std::move(band));
        }
        return all;
    }
    // Every hit of `predicate` below `scope` in one sort.
    static Band sorted(const std::string& scope, const std::string& predicate) {
        const auto q = FindQuery::fromArguments({"-onlyin", dir_->path() + "/root/" + scope, predicate}, ::time(nullptr));
        const SearchIndex::Folder* folder = index_->folder(scopeEntry(scope));
        Band hits;
        for (uint32_t i = folder->firstChild; i < folder->contentsEnd; ++i)
            if (q->matchesStatus(index_->fileSize(i), index_->modifiedNs(i))) hits.emplace_back(i, index_->fileSize(i));
        std::sort(hits.begin(), hits.end(), inOrder);
        return hits;
    }
    static uint32_t scopeEntry(const std::string& scope) {
        uint32_t entry = 0;
        for (size_t from = 0; from < scope.size();) {
            const size_t slash = std::min(scope.find('/', from), scope.size());
            entry = index_->child(entry, scope.substr(from, slash - from)).value_or(SearchIndex::kNone);
            from = slash + 1;
        }
        return entry;
    }
    static bool inOrder(const std::pair<uint32_t, int64_t>& a, const std::pair<uint32_t, int64_t>& b) {
        return a.second != b.second ? a.second > b.second : a.first < b.first;
    }

    static TempDir* dir_;
    static IndexFiles* files_;
    static SearchIndex* index_;
};

TempDir* KeptSizeBandsTest::dir_ = nullptr;
IndexFiles* KeptSizeBandsTest::files_ = nullptr;
SearchIndex* KeptSizeBandsTest::index_ = nullptr;

}  // namespace

// Read from the columns or from gathered hits, on one thread or several, the bands are the same,
// and one after another they are every hit in the order of one sort: the first holds the first
// 4,096 (ties with its last in the next), whatever the direction of the bound, the ties or the
// scope.
TEST_F(KeptSizeBandsTest, BandsAreTheHitsOfOneSortInPiecesFromTheColumnsAsFromGatheredHits) {
    ASSERT_NE(index_, nullptr);
    ASSERT_GT(index_->size(), 65536u + 4096) << "the tree spans more than one stretch";
    const std::string today = "kMDItemFSContentChangeDate >= $time.today(-1)";
    struct Case {
        std::string scope, predicate;
        size_t hits;  // 0: many
    };
    const Case cases[] = {
        {"", "kMDItemFSSize > 1024", 0},
        {"", "kMDItemFSSize < 5120", 0},
        {"", "kMDItemFSSize > 4000 && kMDItemFSSize < 4097", 0},  // the band's edge among 24,000 equal sizes
        {"", "kMDItemFSSize > 100 && " + today, 0},
        {"", "kMDItemFSSize > 4096", 0},
        {"", "kMDItemFSSize > 1073741824", 4},
        {"", "kMDItemFSSize < 0", 1},  // nothing: the bound below every size
        {"empty", "kMDItemFSSize < 5120", 1},
        {"c", "kMDItemFSSize > 0", 299},  // a chain: every folder of one size
    };
    for (const Case& c : cases) {
        const Band expected = sorted(c.scope, c.predicate);
        if (c.hits == 1) EXPECT_TRUE(expected.empty()) << c.predicate;
        else if (c.hits > 0) EXPECT_EQ(expected.size(), c.hits) << c.predicate;
        else EXPECT_GT(expected.size(), 4096u) << c.predicate;
        // On one thread the stretches are counted in turn, each after the one before it.
        const std::vector<Band> fromColumns = bands(c.scope, c.predicate, true, 1);
        EXPECT_TRUE(fromColumns == bands(c.scope, c.predicate, false, 2)) << c.scope << " " << c.predicate;
        Band joined;
        for (const Band& band : fromColumns) joined.insert(joined.end(), band.begin(), band.end());
        EXPECT_TRUE(joined == expected) << c.scope << " " << c.predicate;
        if (expected.size() > 4096) {
            ASSERT_GE(fromColumns.size(), 2u) << c.predicate;
            EXPECT_EQ(fromColumns.front().size(), 4096u) << c.predicate;
        }
    }
}
