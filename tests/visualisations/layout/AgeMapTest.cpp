/*
 * Tests computeAgeMap on small built trees: which files count as untouched, how files fall into
 * month buckets for a given zone and locale, how many months and untouched files are kept, and how
 * the size mode and hidden categories change the sums. Each test builds a TestTree and calls
 * finish() before computing. It passes a fixed now and zone, so results depend on neither the
 * clock nor the machine's zone.
 */
#include "visualisations/layout/AgeMap.h"
#include "visualisations/layout/TestTree.h"

#include <QDateTime>
#include <QTimeZone>

#include <gtest/gtest.h>

using namespace kestrova;
using kestrova::test::TestTree;

namespace {

// UTC unless a test passes its own zone.
const QTimeZone kUtc = QTimeZone::utc();

// A wall-clock time in the given zone, in seconds since the epoch. Plain dates default to noon,
// away from midnight.
int64_t at(int y, int m, int d, int hh = 12, int mm = 0, int ss = 0, const QTimeZone& zone = kUtc) {
    return QDateTime(QDate(y, m, d), QTime(hh, mm, ss), zone).toSecsSinceEpoch();
}

// 50 MiB, 52428800 bytes: the smallest size listed as untouched.
constexpr int64_t kBig = 50LL * 1024 * 1024;

}  // namespace

// A file is listed when its size in the chosen mode is at least 50 MiB and its date lies more than
// a year before now. Exactly one year is not enough.
TEST(AgeMap, UntouchedThresholdAndCutOff) {
    const int64_t now = at(2026, 6, 15, 12, 0, 0);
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
        // The last argument is the on-disk size, which only disk mode reads.
        t.datedFile(t.root(), "f", c.bytes, c.date, c.onDisk);
        t.finish();
        const AgeMap map = computeAgeMap(*t.root(), c.mode, {}, now, kUtc);
        EXPECT_EQ(map.untouched.size(), c.listed ? 1u : 0u) << c.what;
        // Every dated file lands in a bucket whether listed or not, and the bucket's bytes follow
        // the size mode.
        ASSERT_EQ(map.buckets.size(), 1u) << c.what;
        EXPECT_EQ(map.buckets[0].bytes, c.mode == SizeMode::disk ? c.onDisk : c.bytes) << c.what;
    }
}

TEST(AgeMap, KeepsTheNewest36MonthsThatHoldFiles) {
    TestTree t;
    // File i is dated in month i from January 2020, so i = 39 falls in April 2023, and its size is
    // 100 + i.
    for (int i = 0; i < 40; ++i) t.datedFile(t.root(), "m" + std::to_string(i), 100 + i, at(2020 + i / 12, i % 12 + 1, 10));
    t.finish();
    const AgeMap map = computeAgeMap(*t.root(), SizeMode::logical, {}, at(2026, 1, 1), kUtc);
    ASSERT_EQ(map.buckets.size(), 36u);
    // Of 40 months the newest 36 stay, from i = 4 (May 2020, 104 bytes) to i = 39. A bucket's
    // month is midnight on the 1st in the zone.
    EXPECT_EQ(map.buckets.front().month, at(2020, 5, 1, 0, 0, 0));
    EXPECT_EQ(map.buckets.front().bytes, 104);  // not merged with the four dropped months
    EXPECT_EQ(map.buckets.back().month, at(2023, 4, 1, 0, 0, 0));
}

TEST(AgeMap, MonthsWithoutFilesHaveNoBucketAndFutureFilesCount) {
    TestTree t;
    // The last second of January still belongs to January.
    t.datedFile(t.root(), "jan", 10, at(2025, 1, 31, 23, 59, 59));
    t.datedFile(t.root(), "mar", 20, at(2025, 3, 1, 0, 0, 0));
    // A zero-byte file in a month that already has a bucket.
    t.datedFile(t.root(), "empty", 0, at(2025, 3, 9));
    t.datedFile(t.root(), "future", 5, at(2031, 7, 4));
    // A file with no date appears in no bucket.
    t.file(t.root(), "undated", 999);
    t.finish();
    const AgeMap map = computeAgeMap(*t.root(), SizeMode::logical, {}, at(2026, 1, 1), kUtc, QLocale(QLocale::English));
    ASSERT_EQ(map.buckets.size(), 3u);
    EXPECT_EQ(map.buckets[0].key, "Jan 2025");
    EXPECT_EQ(map.buckets[0].bytes, 10);
    EXPECT_EQ(map.buckets[1].key, "Mar 2025");
    EXPECT_EQ(map.buckets[1].bytes, 20);
    // A future date gets its own bucket, last in time order.
    EXPECT_EQ(map.buckets[2].key, "Jul 2031");
}

TEST(AgeMap, Keeps200HeaviestUnderTheBasis) {
    TestTree d;
    // 250 files of kBig + i bytes; the 200 heaviest are i = 50 to 249, heaviest first.
    for (int i = 0; i < 250; ++i) d.datedFile(d.root(), "v" + std::to_string(i), kBig + i, at(2020, 1, 1));
    FileNode* hidden = d.dir(d.root(), "node_modules");
    d.datedFile(hidden, "huge", kBig * 10, at(2020, 1, 1));
    d.finish();
    // The "Node.js" basis hides the node_modules folder, so its file is neither listed nor summed.
    const AgeMap map = computeAgeMap(*d.root(), SizeMode::logical, {"Node.js"}, at(2026, 1, 1), kUtc);
    ASSERT_EQ(map.untouched.size(), 200u);
    EXPECT_EQ(map.untouched.front()->name(), "v249");
    EXPECT_EQ(map.untouched.back()->name(), "v50");
    int64_t total = 0;
    for (FileNode* n : map.untouched) total += n->scannedBytes();
    // 200 times kBig plus 50 + ... + 249, which is (50 + 249) x 200 / 2 = 29900.
    EXPECT_EQ(total, 200 * kBig + (50 + 249) * 200 / 2);
    ASSERT_EQ(map.buckets.size(), 1u);
    EXPECT_EQ(map.buckets[0].bytes, 250 * kBig + 249 * 250 / 2);  // the hidden file counts nowhere
}

TEST(AgeMap, MonthsFollowTheInjectedZoneAcrossDaylightSaving) {
    const QTimeZone berlin("Europe/Berlin");
    ASSERT_TRUE(berlin.isValid());
    TestTree t;
    // The last local minutes of a month fall into the next month in UTC, and the other way round.
    t.datedFile(t.root(), "mar-end", 1, at(2024, 3, 31, 23, 30, 0, berlin));   // summer time
    // Midnight on 1 April in Berlin summer time is 22:00 on 31 March in UTC, so reading it in UTC
    // would put it in March.
    t.datedFile(t.root(), "apr-start", 2, at(2024, 4, 1, 0, 0, 0, berlin));
    t.datedFile(t.root(), "oct-end", 4, at(2024, 10, 31, 23, 59, 59, berlin));  // winter time again
    // 00:30 on 1 November in Berlin winter time is 23:30 on 31 October in UTC.
    t.datedFile(t.root(), "nov-start", 8, at(2024, 11, 1, 0, 30, 0, berlin));
    t.finish();
    const AgeMap map = computeAgeMap(*t.root(), SizeMode::logical, {}, at(2025, 1, 1), berlin, QLocale(QLocale::English));
    ASSERT_EQ(map.buckets.size(), 4u);
    const std::pair<const char*, int64_t> expected[] = {{"Mar 2024", 1}, {"Apr 2024", 2}, {"Oct 2024", 4}, {"Nov 2024", 8}};
    for (std::size_t i = 0; i < 4; ++i) {
        EXPECT_EQ(map.buckets[i].key, expected[i].first);
        EXPECT_EQ(map.buckets[i].bytes, expected[i].second) << expected[i].first;
    }
    // The bucket's month start is midnight on the 1st in the zone passed in, not in UTC.
    EXPECT_EQ(map.buckets[1].month, at(2024, 4, 1, 0, 0, 0, berlin));
}
