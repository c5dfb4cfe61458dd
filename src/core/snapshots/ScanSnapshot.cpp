#include "core/snapshots/ScanSnapshot.h"

#include <QLocale>
#include <algorithm>
#include <cmath>

namespace kestrova {

QDateTime ScanSnapshot::dateTime() const {
    // Dates outside what QDateTime holds are clamped to its range of well over a million years.
    const double ms = std::clamp((date + double(kReferenceEpoch)) * 1000.0, -1e17, 1e17);
    return QDateTime::fromMSecsSinceEpoch(int64_t(std::llround(ms)), Qt::UTC);
}

std::string ScanSnapshot::formattedDate() const {
    const QLocale locale;
    const QDateTime local = dateTime().toLocalTime();
    const QString text = locale.toString(local.date(), QStringLiteral("MMM d, yyyy")) + QStringLiteral(", ") +
                         locale.toString(local.time(), QLocale::ShortFormat);
    return text.toStdString();
}

std::string ScanSnapshot::idText() const { return id.toString(QUuid::WithoutBraces).toUpper().toStdString(); }

}  // namespace kestrova
