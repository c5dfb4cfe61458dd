#pragma once

#include "core/search/ResultKind.h"
#include "search/SearchFilterKind.h"

#include <QColor>
#include <QPalette>
#include <QString>

namespace kestrova {

// The desktop's named colours the search panel paints with, a little brighter on dark
// backgrounds, and the symbol and colour of each kind of result.
class SearchColors {
public:
    enum class Name { blue, green, purple, pink, orange, red, cyan, yellow, mint, indigo, gray };

    // The named colour for the palette's background.
    static QColor named(Name name, const QPalette& palette);
    // The badge symbol of a result kind ("film").
    static QString badgeSymbol(ResultKind kind);
    // The badge colour of a result kind.
    static Name badgeColor(ResultKind kind);
    // The word of a kind filter's chip ("doc").
    static QString kindChipText(SearchFilterKind kind);
};

}  // namespace kestrova
