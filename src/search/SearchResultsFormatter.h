#pragma once

#include <QString>
#include <cstdint>

namespace kestrova {

// The size and age texts of a whole-computer search result, the search panel's own formats
// (never the locale's).
class SearchResultsFormatter {
public:
    // "1.5 KB": one decimal, binary units up to TB; zero and negative counts read "0 B".
    static QString size(int64_t bytes);
    // The age of a modification time (ms since 1970) against `nowMs`: "Today", "Yesterday",
    // "3 days ago", "1 week ago", … (singular for one); empty for a time not reported (0 or less). A time ahead of now reads "Today".
    static QString relativeDate(double ms, double nowMs);
    // The same against the current time.
    static QString relativeDate(double ms);
};

}  // namespace kestrova
