/*
 * Checks that RelativeDate::abbreviated writes the gap between a date and now in its largest whole
 * unit, for past and future dates, and that the extremes of the 64-bit range still give text.
 */
#include "widgets/RelativeDate.h"

#include <gtest/gtest.h>

#include <limits>

using namespace kestrova;

namespace {

TEST(RelativeDateTest, LargestWholeUnitWithAbbreviations) {
    constexpr int64_t now = 1'700'000'000;
    constexpr int64_t day = 86400;
    const std::pair<int64_t, const char*> cases[] = {
        {0, "now"},
        {1, "1 sec. ago"},
        {59, "59 sec. ago"},
        {60, "1 min. ago"},
        {3599, "59 min. ago"},
        {3600, "1 hr. ago"},
        {day - 1, "23 hr. ago"},
        {day, "1 day ago"},
        {6 * day, "6 days ago"},
        {7 * day, "1 wk. ago"},
        {30 * day, "1 mo. ago"},
        {364 * day, "12 mo. ago"},
        {365 * day, "1 yr. ago"},
        {-300, "in 5 min."},
        {-2 * day, "in 2 days"},
    };
    // Each date is now minus the offset, so a negative offset lies in the future: -300 gives now +
    // 300, read as "in 5 min.".
    for (const auto& [ago, text] : cases) EXPECT_EQ(RelativeDate::abbreviated(now - ago, now), text) << ago;
}

TEST(RelativeDateTest, ExtremeDatesDoNotOverflow) {
    const int64_t lo = std::numeric_limits<int64_t>::min();
    const int64_t hi = std::numeric_limits<int64_t>::max();
    // The gap between the two ends exceeds int64_t, so only the unit and the direction are
    // checked.
    EXPECT_TRUE(RelativeDate::abbreviated(lo, hi).endsWith(" yr. ago"));
    EXPECT_TRUE(RelativeDate::abbreviated(hi, lo).startsWith("in "));
}

}  // namespace
