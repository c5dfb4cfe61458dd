#pragma once

#include <string>
#include <string_view>

namespace kestrova {

// The folding of names for matching, written with Qt's Unicode functions: compatibility
// decomposition, combining marks dropped, case folded. The helper does not run it (loading QtCore
// and ICU takes longer than a whole query from the index): the table it folds with is made from
// this function at build time, and the tests hold the two equal.
std::string foldWithQt(std::string_view name);

}  // namespace kestrova
