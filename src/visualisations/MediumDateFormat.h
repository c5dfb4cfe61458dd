#pragma once

#include <QLocale>
#include <QString>

#include <cstdint>

namespace kestrova {

// The "medium" date of the user's locale, which Qt does not offer: the abbreviated month, the day
// and the year in the locale's own order ("Mar 5, 2024", "5. März 2024"), built from the locale's
// long date format without its weekday.
class MediumDateFormat {
public:
    // The date format of the locale.
    static QString dateFormat(const QLocale& locale = QLocale());
    // The date at `secs` (seconds since 1970, local time), optionally followed by the short time.
    static QString format(int64_t secs, bool withTime, const QLocale& locale = QLocale());
};

}  // namespace kestrova
