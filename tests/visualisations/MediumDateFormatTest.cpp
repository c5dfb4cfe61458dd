/*
 * Checks that the medium date pattern uses an abbreviated month, no weekday and each locale's own
 * order, and that formatting a timestamp adds the hour and minute only when asked.
 */
#include "visualisations/ListViewsFixture.h"

using namespace kestrova;
using kestrova::test::ListViewsFixture;

TEST(MediumDateFormat, AbbreviatedMonthWithoutWeekdayInTheLocalesOrder) {
    struct { QLocale locale; const char* format; } cases[] = {
        {QLocale(QLocale::English, QLocale::UnitedStates), "MMM d, yyyy"},
        {QLocale(QLocale::German, QLocale::Germany), "d. MMM yyyy"},
        {QLocale(QLocale::French, QLocale::France), "d MMM yyyy"},
        {QLocale(QLocale::Japanese, QLocale::Japan), "yyyy年M月d日"},
    };
    for (const auto& c : cases) EXPECT_EQ(MediumDateFormat::dateFormat(c.locale), c.format) << qPrintable(c.locale.name());
    const QLocale c = QLocale::c();
    // The QDateTime is built in local time. The expected texts assume that format reads the
    // seconds back in that same zone: the seconds are dropped, so 21:07:42 shows as 21:07.
    const int64_t when = QDateTime(QDate(2024, 3, 5), QTime(21, 7, 42)).toSecsSinceEpoch();
    EXPECT_EQ(MediumDateFormat::format(when, false, c), "5 Mar 2024");
    EXPECT_EQ(MediumDateFormat::format(when, true, c), "5 Mar 2024 21:07");
}
