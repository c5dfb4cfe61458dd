#pragma once

namespace kestrova {

// The role of one word of a query line.
enum class SearchTokenType { kind, location, size, date, term, pendingKind, pendingLocation };

}  // namespace kestrova
