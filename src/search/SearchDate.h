#pragma once

#include <QString>

namespace kestrova {

// A date filter: results must have been modified at or after fromMs (ms since 1970).
struct SearchDate {
    double fromMs = 0;
    // The chip text ("This week").
    QString label;

    bool operator==(const SearchDate&) const = default;
};

}  // namespace kestrova
