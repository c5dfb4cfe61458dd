#include "widgets/RelativeDate.h"

#include <QDateTime>

namespace kestrova {

namespace {

struct Unit {
    int64_t seconds;
    const char* singular;
    const char* plural;
};

// Largest first. A month counts 30 days and a year 365, which is as precise as the largest
// whole unit needs to be.
constexpr Unit kUnits[] = {
    {365 * 86400, "yr.", "yr."},
    {30 * 86400, "mo.", "mo."},
    {7 * 86400, "wk.", "wk."},
    {86400, "day", "days"},
    {3600, "hr.", "hr."},
    {60, "min.", "min."},
    {1, "sec.", "sec."},
};

}  // namespace

QString RelativeDate::abbreviated(int64_t date, int64_t now) {
    const bool future = date > now;
    // Computed on unsigned magnitudes so that dates at the ends of the range cannot overflow.
    const uint64_t distance = future ? uint64_t(date) - uint64_t(now) : uint64_t(now) - uint64_t(date);
    if (distance == 0) return QStringLiteral("now");
    for (const Unit& unit : kUnits) {
        const uint64_t count = distance / uint64_t(unit.seconds);
        if (count == 0) continue;
        const QString amount = QString::number(count) + QLatin1Char(' ') +
                               QLatin1String(count == 1 ? unit.singular : unit.plural);
        return future ? QStringLiteral("in ") + amount : amount + QStringLiteral(" ago");
    }
    return QStringLiteral("now");
}

QString RelativeDate::abbreviated(int64_t date) {
    return abbreviated(date, QDateTime::currentSecsSinceEpoch());
}

}  // namespace kestrova
