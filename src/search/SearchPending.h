#pragma once

#include "search/SearchTextRange.h"

#include <QString>

namespace kestrova {

// The unfinished last word of a query line and the filter word offered to complete it.
struct SearchPending {
    SearchTextRange range;
    QString completion;

    bool operator==(const SearchPending&) const = default;
};

}  // namespace kestrova
