#include "visualisations/MediumDateFormat.h"

#include <QDateTime>
#include <QRegularExpression>

namespace kestrova {

QString MediumDateFormat::dateFormat(const QLocale& locale) {
    QString format = locale.dateFormat(QLocale::LongFormat);
    // Drop the weekday together with the punctuation and blanks that tie it to the rest.
    static const QRegularExpression weekday(QStringLiteral("d{4}[,.]?\\s*|\\s*[,.]?\\s*d{4}"));
    format.remove(weekday);
    static const QRegularExpression longMonth(QStringLiteral("M{4}"));
    format.replace(longMonth, QStringLiteral("MMM"));
    return format.trimmed();
}

QString MediumDateFormat::format(int64_t secs, bool withTime, const QLocale& locale) {
    const QDateTime when = QDateTime::fromSecsSinceEpoch(secs);
    QString text = locale.toString(when.date(), dateFormat(locale));
    if (withTime) {
        // The short time without seconds, which some locales' short format keeps.
        static const QRegularExpression seconds(QStringLiteral("[:.]ss"));
        text += QLatin1Char(' ') + locale.toString(when.time(), locale.timeFormat(QLocale::ShortFormat).remove(seconds));
    }
    return text;
}

}  // namespace kestrova
