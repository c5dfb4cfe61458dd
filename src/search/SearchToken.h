#pragma once

#include "search/SearchTextRange.h"
#include "search/SearchTokenType.h"

namespace kestrova {

// One word of a query line: where it stands (quotes included) and what it was taken for.
struct SearchToken {
    SearchTextRange range;
    SearchTokenType type = SearchTokenType::term;

    bool operator==(const SearchToken&) const = default;
};

}  // namespace kestrova
