#pragma once

#include <QtGlobal>

namespace kestrova {

// A span of a query text in UTF-16 code units of the QString, so that QString::mid and remove
// with it cut out exactly the characters of one word.
struct SearchTextRange {
    qsizetype start = 0;
    qsizetype length = 0;

    // One past the last code unit.
    qsizetype end() const { return start + length; }
    bool operator==(const SearchTextRange&) const = default;
};

}  // namespace kestrova
