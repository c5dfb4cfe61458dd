/*
 * Checks the byte-size and relative-date texts of SearchResultsFormatter, and the identity,
 * equality and labels of SearchResult.
 */
#include "search/SearchResult.h"
#include "search/SearchResultsFormatter.h"
#include "search/QStringPrinter.h"

#include <gtest/gtest.h>

#include <QLocale>

using namespace kestrova;

// Zero and negative sizes read "0 B". Any other size gets one decimal, with the unit stepping
// every 1024. 1048575 shows "1024.0 KB", and TB is the largest unit.
TEST(SearchResultsFormatter, SizeTexts) {
    const std::pair<int64_t, const char*> cases[] = {
        {0, "0 B"},
        {-5, "0 B"},
        {INT64_MIN, "0 B"},
        {1, "1.0 B"},
        {500, "500.0 B"},
        {1023, "1023.0 B"},
        {1024, "1.0 KB"},
        {1536, "1.5 KB"},
        {1048575, "1024.0 KB"},
        {1073741824, "1.0 GB"},
        {5LL * 1024 * 1024 * 1024 * 1024 * 1024, "5120.0 TB"},
    };
    for (const auto& [bytes, text] : cases) EXPECT_EQ(SearchResultsFormatter::size(bytes), text) << bytes;
}

// The default locale is put back afterwards so that later tests are not affected.
TEST(SearchResultsFormatter, SizeIgnoresTheLocale) {
    const QLocale saved;
    QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
    EXPECT_EQ(SearchResultsFormatter::size(1536), "1.5 KB");
    QLocale::setDefault(saved);
}

// A time at or below zero gives an empty text, and a time ahead of now reads "Today". Weeks start
// at 7 days, so 45 days is "1 month" and 400 days is "1 year".
TEST(SearchResultsFormatter, RelativeDates) {
    const double now = 1.7e12, day = 86400000.0;
    const std::pair<double, const char*> cases[] = {
        {0, ""},
        {-1, ""},
        {now, "Today"},
        {now - day + 1, "Today"},
        {now + 3 * 3600 * 1000.0, "Today"},
        {now + 3 * day, "Today"},  // a clock ahead of ours: never a negative age
        {now - day, "Yesterday"},
        {now - 3 * day, "3 days ago"},
        {now - 6 * day, "6 days ago"},
        {now - 7 * day, "1 week ago"},
        {now - 10 * day, "1 week ago"},
        {now - 29 * day, "4 weeks ago"},
        {now - 45 * day, "1 month ago"},
        {now - 364 * day, "12 months ago"},
        {now - 800 * day, "2 years ago"},
        {now - 400 * day, "1 year ago"},
    };
    for (const auto& [ms, text] : cases) EXPECT_EQ(SearchResultsFormatter::relativeDate(ms, now), text) << (now - ms) / day;
}

// id() depends on the path alone, while equality also compares the size.
TEST(SearchResult, IdentityIsThePathEqualityComparesEveryField) {
    const SearchResult a{"/a/b.txt", "b.txt", ResultKind::document, 10, 5};
    SearchResult b = a;
    b.size = 11;
    EXPECT_EQ(a.id(), b.id());
    EXPECT_NE(a, b);
    EXPECT_EQ(a.sizeLabel(), "10.0 B");
    EXPECT_EQ(SearchResult{}.dateLabel(), "");
}
