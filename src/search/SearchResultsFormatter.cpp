/*
 * Turns byte counts and modification times into the search panel's short texts. Sizes pick a
 * binary unit from the count's logarithm. Ages count whole elapsed days and group them into days,
 * weeks, months and years.
 */
#include "search/SearchResultsFormatter.h"

#include <QDateTime>
#include <cmath>

namespace kestrova {

QString SearchResultsFormatter::size(int64_t bytes) {
    if (bytes <= 0) return QStringLiteral("0 B");
    static const char* const units[] = {"B", "KB", "MB", "GB", "TB"};
    int exponent = int(std::log(double(bytes)) / 6.931471805599453);
    if (exponent > 4) exponent = 4;
    const double value = double(bytes) / std::pow(1024.0, exponent);
    // 1536 bytes at exponent 1 gives 1536 / 1024 = 1.5, read as "1.5 KB".
    return QString::number(value, 'f', 1) + QLatin1Char(' ') + QLatin1String(units[exponent]);
}

QString SearchResultsFormatter::relativeDate(double ms, double nowMs) {
    if (!(ms > 0)) return QString();
    // Truncated toward zero: 36 hours ago gives 1, "Yesterday"; a future time gives 0 or less,
    // "Today".
    const double days = std::trunc((nowMs - ms) / 86400000.0);
    if (days <= 0) return QStringLiteral("Today");
    if (days == 1) return QStringLiteral("Yesterday");
    const auto n = int64_t(days);
    // "1 year ago", never "1 years ago".
    auto ago = [](int64_t count, const char* unit) {
        return QString::number(count) + QLatin1Char(' ') + QLatin1String(unit) + (count == 1 ? "" : "s") + QStringLiteral(" ago");
    };
    if (n < 7) return ago(n, "day");
    // Integer division: 20 days reads "2 weeks ago".
    if (n < 30) return ago(n / 7, "week");
    if (n < 365) return ago(n / 30, "month");
    return ago(n / 365, "year");
}

QString SearchResultsFormatter::relativeDate(double ms) {
    return relativeDate(ms, double(QDateTime::currentMSecsSinceEpoch()));
}

}  // namespace kestrova
