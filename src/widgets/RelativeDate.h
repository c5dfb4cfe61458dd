#pragma once

#include <QString>
#include <cstdint>

namespace kestrova {

// Short relative dates ("5 min. ago", "in 2 hr.", "3 days ago") in the largest whole unit that
// fits, independent of the process locale.
class RelativeDate {
public:
    // The text for `date` as seen at `now`, both in whole seconds since 1970.
    static QString abbreviated(int64_t date, int64_t now);
    // The same, as seen at the current time.
    static QString abbreviated(int64_t date);
};

}  // namespace kestrova
