#pragma once

#include <string>
#include <string_view>

namespace kestrova {

// Folds a name for matching that ignores case and diacritics: "Éte" and "ete" fold alike.
// Names are raw bytes; bytes that are not UTF-8 fold to U+FFFD and never match a word's letters.
// Folds with a table made at build time, without Qt: the helper starts and answers a query
// beyond ASCII as fast as one in ASCII.
class NameFolder {
public:
    // The folded form as UTF-8: compatibility decomposition, combining marks dropped, case folded.
    static std::string fold(std::string_view name);
};

}  // namespace kestrova
