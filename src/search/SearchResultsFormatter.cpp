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
    return QString::number(value, 'f', 1) + QLatin1Char(' ') + QLatin1String(units[exponent]);
}

QString SearchResultsFormatter::relativeDate(double ms, double nowMs) {
    if (!(ms > 0)) return QString();
    const double days = std::trunc((nowMs - ms) / 86400000.0);
    if (days <= 0) return QStringLiteral("Today");
    if (days == 1) return QStringLiteral("Yesterday");
    const auto n = int64_t(days);
    if (n < 7) return QString::number(n) + QStringLiteral(" days ago");
    if (n < 30) return QString::number(n / 7) + QStringLiteral(" weeks ago");
    if (n < 365) return QString::number(n / 30) + QStringLiteral(" months ago");
    return QString::number(n / 365) + QStringLiteral(" years ago");
}

QString SearchResultsFormatter::relativeDate(double ms) {
    return relativeDate(ms, double(QDateTime::currentMSecsSinceEpoch()));
}

}  // namespace kestrova
