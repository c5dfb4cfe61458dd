/*
 * Tests the list-style views over a scanned tree. `weightBasis` and `basisLabel` give a node's
 * bytes under a size mode and its text. TopSizesRanking flattens a tree and ranks it by size, and
 * `top` must equal a prefix of that ranking. AgeMap lists big, long-untouched files and sums bytes
 * per calendar month in a given zone. OutlineTree builds rows that find their parent and index and
 * match VisibleScanTree. Helpers turn nodes into names and calendar times into epoch seconds;
 * `kBig` is the size threshold the AgeMap cases probe.
 */
#include "state/VisibleScanTree.h"
#include "visualisations/layout/AgeMap.h"
#include "visualisations/layout/OutlineTree.h"
#include "visualisations/layout/TopSizesRanking.h"
#include "visualisations/layout/WeightBasis.h"
#include "visualisations/layout/TestTree.h"

#include <QDateTime>
#include <QTimeZone>
#include <gtest/gtest.h>

#include <random>

using namespace kestrova;
using kestrova::test::TestTree;

namespace {

// Node names, so that ranking checks compare readable strings.
std::vector<std::string> names(const std::vector<FileNode*>& nodes) {
    std::vector<std::string> out;
    for (const FileNode* n : nodes) out.emplace_back(n->name());
    return out;
}

// A fixed UTC default keeps dates independent of the machine's own zone.
const QTimeZone kUtc = QTimeZone::utc();

// Converts a calendar time in `zone` to seconds since the epoch, at noon unless a time is given.
int64_t at(int y, int m, int d, int hh = 12, int mm = 0, int ss = 0, const QTimeZone& zone = kUtc) {
    return QDateTime(QDate(y, m, d), QTime(hh, mm, ss), zone).toSecsSinceEpoch();
}

// 50 × 1024 × 1024 = 52,428,800 bytes; the AgeMap cases list a file at exactly this size and not
// at one byte less.
constexpr int64_t kBig = 50LL * 1024 * 1024;

}  // namespace

TEST(WeightBasis, FolderAndFileUnderBothBases) {
    TestTree t;
    FileNode* dir = t.dir(t.root(), "d");
    FileNode* a = t.file(dir, "a", 1500, 4096);
    t.file(dir, "b", 100, 4096);
    t.finish();
    // A folder sums its files: 1500 + 100 = 1600 logically, 2 × 4096 = 8192 on disk. Labels divide
    // by 1024 to one decimal: 1600 → 1.5625 → "1.6 KB", 8192 → "8.0 KB".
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
    // Totals: x = 10 + 10 + 7 = 27 and y = 7 + 0 + 1 = 8, so x ranks first and y after both
    // 10-byte files; the 0-byte file is left out.
    t.finish();
    // Beta sorts before alpha (upper case first); of the two "same" files the walk reaches y's
    // first (the last child is taken first), so it keeps that place.
    const auto ranked = TopSizesRanking::flattenAndRank(*t.root(), SizeMode::logical, {});
    // The root holds all of it and is left out of its own ranking.
    EXPECT_EQ(names(ranked), (std::vector<std::string>{"x", "Beta", "alpha", "y", "same", "same", "extra"}));
    // The two "same" files sit just before "extra", the last entry.
    const std::vector<FileNode*> twins(ranked.end() - 3, ranked.end() - 1);
    const bool yFirst = twins[0] == twinY && twins[1] == twinX;
    EXPECT_TRUE(yFirst);
    // A limit above the number of entries returns the whole ranking, and a smaller one returns its
    // prefix.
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
    // Hiding "Node.js" drops node_modules and everything under it from the ranking.
    const auto ranked = TopSizesRanking::top(*t.root(), SizeMode::logical, {"Node.js"}, 100);
    EXPECT_EQ(names(ranked), (std::vector<std::string>{"small"}));
    // A folder ranked on its own leaves itself out too.
    EXPECT_EQ(names(TopSizesRanking::flattenAndRank(*modules, SizeMode::logical, {})), (std::vector<std::string>{"big.js"}));

    TestTree none;
    none.file(none.root(), "zero", 0);
    none.finish();
    // A tree whose only file has zero bytes ranks nothing.
    EXPECT_TRUE(TopSizesRanking::top(*none.root(), SizeMode::logical, {}, 100).empty());
}

TEST(TopSizesRanking, TopEqualsFullStableSortOnRandomTrees) {
    for (unsigned seed = 1; seed <= 20; ++seed) {
        std::mt19937 rng(seed);
        TestTree t;
        std::vector<FileNode*> folders{t.root()};
        // Few distinct sizes and names, so ties on both are common.
        const char* pool[] = {"a", "B", "b", "c", "A"};
        for (int i = 0; i < 400; ++i) {
            FileNode* parent = folders[rng() % folders.size()];
            if (rng() % 5 == 0) folders.push_back(t.dir(parent, pool[rng() % 5]));
            else t.file(parent, pool[rng() % 5], int64_t(rng() % 4) * 100);
        }
        t.finish();
        for (SizeMode mode : SizeMode::allCases()) {
            const auto full = TopSizesRanking::flattenAndRank(*t.root(), mode, {});
            // Limits of 1, 100 and more than the full count; the expected prefix is clamped to the
            // full size.
            for (std::size_t limit : {std::size_t(1), std::size_t(100), full.size() + 5}) {
                const auto top = TopSizesRanking::top(*t.root(), mode, {}, limit);
                const std::vector<FileNode*> expected(full.begin(), full.begin() + std::ptrdiff_t(std::min(limit, full.size())));
                ASSERT_EQ(top, expected) << "seed " << seed << " limit " << limit;
            }
        }
    }
}

TEST(TopSizesRanking, CapsAtTheLimit) {
    TestTree t;
    for (int i = 0; i < 150; ++i) t.file(t.root(), "f" + std::to_string(i), 1000 + i);
    t.finish();
    // Sizes run 1000 to 1149, so the hundred largest are f149 down to f50.
    const auto top = TopSizesRanking::top(*t.root(), SizeMode::logical, {}, 100);
    ASSERT_EQ(top.size(), 100u);
    EXPECT_EQ(top[0]->name(), "f149");
    EXPECT_EQ(top[99]->name(), "f50");
}

TEST(AgeMap, UntouchedThresholdAndCutOff) {
    // "Now" is noon UTC on 15 June 2026; "older than a year" is measured back from it.
    const int64_t now = at(2026, 6, 15, 12, 0, 0);
    // A file is listed only when its bytes under the mode reach kBig and its date lies strictly
    // more than one year before now; its bytes still count in the month bucket either way, under
    // the same mode.
    struct { const char* what; SizeMode mode; int64_t bytes; int64_t onDisk; int64_t date; bool listed; } cases[] = {
        {"exactly 50 MiB, two years old", SizeMode::logical, kBig, 0, at(2024, 6, 1), true},
        {"one byte less", SizeMode::logical, kBig - 1, kBig * 2, at(2024, 6, 1), false},
        {"one byte less, big on disk", SizeMode::disk, kBig - 1, kBig, at(2024, 6, 1), true},
        {"big, small on disk", SizeMode::disk, kBig * 2, kBig - 1, at(2024, 6, 1), false},
        {"a year to the second", SizeMode::logical, kBig, 0, at(2025, 6, 15, 12, 0, 0), false},
        {"a second more than a year", SizeMode::logical, kBig, 0, at(2025, 6, 15, 11, 59, 59), true},
        {"recent", SizeMode::logical, kBig * 4, 0, at(2026, 6, 1), false},
    };
    for (const auto& c : cases) {
        TestTree t;
        // Arguments are name, logical bytes, date, then bytes on disk.
        t.datedFile(t.root(), "f", c.bytes, c.date, c.onDisk);
        t.finish();
        // Arguments: root, size mode, hidden list, now, and the zone that decides month
        // boundaries.
        const AgeMap map = computeAgeMap(*t.root(), c.mode, {}, now, kUtc);
        EXPECT_EQ(map.untouched.size(), c.listed ? 1u : 0u) << c.what;
        ASSERT_EQ(map.buckets.size(), 1u) << c.what;
        EXPECT_EQ(map.buckets[0].bytes, c.mode == SizeMode::disk ? c.onDisk : c.bytes) << c.what;
    }
}

TEST(AgeMap, KeepsTheNewest36MonthsThatHoldFiles) {
    TestTree t;
    // One file per month from January 2020 (i = 0) to April 2023 (i = 39), sized 100 + i.
    for (int i = 0; i < 40; ++i) t.datedFile(t.root(), "m" + std::to_string(i), 100 + i, at(2020 + i / 12, i % 12 + 1, 10));
    t.finish();
    const AgeMap map = computeAgeMap(*t.root(), SizeMode::logical, {}, at(2026, 1, 1), kUtc);
    ASSERT_EQ(map.buckets.size(), 36u);
    // Only the newest 36 of the 40 months remain: May 2020, i = 4, holding 104 bytes, is the
    // oldest kept.
    EXPECT_EQ(map.buckets.front().month, at(2020, 5, 1, 0, 0, 0));
    EXPECT_EQ(map.buckets.front().bytes, 104);  // not merged with the four dropped months
    EXPECT_EQ(map.buckets.back().month, at(2023, 4, 1, 0, 0, 0));
}

TEST(AgeMap, MonthsWithoutFilesHaveNoBucketAndFutureFilesCount) {
    TestTree t;
    // The last second of January and the first second of March land in their own months; February
    // holds nothing and gets no bucket.
    t.datedFile(t.root(), "jan", 10, at(2025, 1, 31, 23, 59, 59));
    t.datedFile(t.root(), "mar", 20, at(2025, 3, 1, 0, 0, 0));
    // A zero-byte file in March adds nothing to March's 20 bytes.
    t.datedFile(t.root(), "empty", 0, at(2025, 3, 9));
    // A date after "now" still gets a bucket.
    t.datedFile(t.root(), "future", 5, at(2031, 7, 4));
    // A file without a date appears in no bucket.
    t.file(t.root(), "undated", 999);
    t.finish();
    // The English locale fixes the month names in bucket keys.
    const AgeMap map = computeAgeMap(*t.root(), SizeMode::logical, {}, at(2026, 1, 1), kUtc, QLocale(QLocale::English));
    ASSERT_EQ(map.buckets.size(), 3u);
    EXPECT_EQ(map.buckets[0].key, "Jan 2025");
    EXPECT_EQ(map.buckets[0].bytes, 10);
    EXPECT_EQ(map.buckets[1].key, "Mar 2025");
    EXPECT_EQ(map.buckets[1].bytes, 20);
    EXPECT_EQ(map.buckets[2].key, "Jul 2031");
}

TEST(AgeMap, Keeps200HeaviestUnderTheBasis) {
    TestTree d;
    // 250 files of kBig + i bytes; the 200 heaviest are v249 down to v50, totalling 200 × kBig +
    // (50 + 249) × 200 / 2.
    for (int i = 0; i < 250; ++i) d.datedFile(d.root(), "v" + std::to_string(i), kBig + i, at(2020, 1, 1));
    FileNode* hidden = d.dir(d.root(), "node_modules");
    d.datedFile(hidden, "huge", kBig * 10, at(2020, 1, 1));
    d.finish();
    // The hidden folder's file is the largest of all, yet hiding keeps it out of both the list and
    // the buckets.
    const AgeMap map = computeAgeMap(*d.root(), SizeMode::logical, {"Node.js"}, at(2026, 1, 1), kUtc);
    ASSERT_EQ(map.untouched.size(), 200u);
    EXPECT_EQ(map.untouched.front()->name(), "v249");
    EXPECT_EQ(map.untouched.back()->name(), "v50");
    int64_t total = 0;
    for (FileNode* n : map.untouched) total += n->scannedBytes();
    EXPECT_EQ(total, 200 * kBig + (50 + 249) * 200 / 2);
    ASSERT_EQ(map.buckets.size(), 1u);
    EXPECT_EQ(map.buckets[0].bytes, 250 * kBig + 249 * 250 / 2);  // the hidden file counts nowhere
}

TEST(AgeMap, MonthsFollowTheInjectedZoneAcrossDaylightSaving) {
    // Berlin shifts between summer and winter time, so month edges move relative to UTC.
    const QTimeZone berlin("Europe/Berlin");
    ASSERT_TRUE(berlin.isValid());
    TestTree t;
    // The last local minutes of a month fall into the next month in UTC, and the other way round.
    t.datedFile(t.root(), "mar-end", 1, at(2024, 3, 31, 23, 30, 0, berlin));   // summer time
    t.datedFile(t.root(), "apr-start", 2, at(2024, 4, 1, 0, 0, 0, berlin));
    t.datedFile(t.root(), "oct-end", 4, at(2024, 10, 31, 23, 59, 59, berlin));  // winter time again
    t.datedFile(t.root(), "nov-start", 8, at(2024, 11, 1, 0, 30, 0, berlin));
    t.finish();
    const AgeMap map = computeAgeMap(*t.root(), SizeMode::logical, {}, at(2025, 1, 1), berlin, QLocale(QLocale::English));
    ASSERT_EQ(map.buckets.size(), 4u);
    const std::pair<const char*, int64_t> expected[] = {{"Mar 2024", 1}, {"Apr 2024", 2}, {"Oct 2024", 4}, {"Nov 2024", 8}};
    for (std::size_t i = 0; i < 4; ++i) {
        EXPECT_EQ(map.buckets[i].key, expected[i].first);
        EXPECT_EQ(map.buckets[i].bytes, expected[i].second) << expected[i].first;
    }
    // A bucket's month is its local midnight on the first day, here 1 April 00:00 in Berlin, given
    // as epoch seconds.
    EXPECT_EQ(map.buckets[1].month, at(2024, 4, 1, 0, 0, 0, berlin));
}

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

    // Top::children starts at the root's visible children, a and loose, and counts 5 rows: a, b,
    // deep, f1 and loose.
    const OutlineTree children(t.root(), {"Node.js"}, OutlineTree::Top::children);
    ASSERT_EQ(children.topRows().size(), 2u);  // a, loose
    EXPECT_EQ(children.rowCount(), 5u);
    // Top::node starts at the root itself; with nothing hidden its 8 rows are root, a, b, deep,
    // f1, loose, node_modules and x.js.
    const OutlineTree node(t.root(), {}, OutlineTree::Top::node);
    ASSERT_EQ(node.topRows().size(), 1u);
    EXPECT_EQ(node.topRows()[0].node, t.root());
    EXPECT_EQ(node.rowCount(), 8u);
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
            // A failed ASSERT here only leaves the lambda; the outer test keeps going.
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
    // Top rows have no parent row.
    for (const auto& r : children.topRows()) EXPECT_EQ(children.parentOf(&r), nullptr);
    EXPECT_EQ(children.rowOf(&children.topRows()[1]), 1);
    same(children, children.topRows(), *VisibleScanTree(t.root(), {"Node.js"}).children);
    same(node, node.topRows(), {VisibleScanTree(t.root(), {})});
    // A null root yields no rows.
    EXPECT_TRUE(OutlineTree(nullptr, {}, OutlineTree::Top::node).topRows().empty());
}

TEST(OutlineTree, MoreLinksThanTheCountsForeseeStillGiveEveryRow) {
    // Links are not in a folder's file count, so the rows made room for at first run out.
    TestTree t;
    FileNode* d = t.dir(t.root(), "d");
    // 100 links under d: rowCount 102 = root + d + 100 links.
    for (int i = 0; i < 100; ++i) t.link(d, "l" + std::to_string(i));
    t.finish();
    const OutlineTree o(t.root(), {}, OutlineTree::Top::node);
    EXPECT_EQ(o.rowCount(), 102u);
    // topRows()[0] is the root, and its first child is d.
    const auto links = o.childrenOf(o.childrenOf(o.topRows()[0])[0]);
    ASSERT_EQ(links.size(), 100u);
    for (const auto& l : links) EXPECT_EQ(o.parentOf(&l)->node, d);
}

// Ranked by a basis, siblings at every level follow their bytes on it, equal ones keep the tree's
// order, and every row still finds its parent.
TEST(OutlineTree, RanksSiblingsByTheChosenBasis) {
    TestTree t;
    FileNode* sparse = t.dir(t.root(), "sparse");
    // Arguments are name, logical bytes, then bytes on disk.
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
    // Without an order the tree's own order stays. Logically sparse (14000) beats packed (5000);
    // on disk packed (12288) beats sparse (100 + 4096 + 4096 = 8292), and within sparse dense and
    // tie-b (4096 each) come before holes (100).
    struct Case {
        std::optional<SizeMode> order;
        std::vector<std::string> top, inSparse;
    } cases[] = {
        {std::nullopt, {"sparse", "packed"}, {"holes", "dense", "tie-b"}},
        {SizeMode::logical, {"sparse", "packed"}, {"holes", "dense", "tie-b"}},
        {SizeMode::disk, {"packed", "sparse"}, {"dense", "tie-b", "holes"}},
    };
    for (const Case& c : cases) {
        // Labels each case by the mode's raw value, or by "tree order" when none is given.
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
            // rowOf gives the row's index within its parent's children span.
            EXPECT_EQ(&kids[std::size_t(outline.rowOf(&kid))], &kid);
        }
    }
}
