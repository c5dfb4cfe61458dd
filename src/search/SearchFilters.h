#pragma once

#include <cstdint>
#include <optional>

namespace kestrova {

// The bounds a whole-computer search applies to what it finds.
struct SearchFilters {
    // Results must be larger than this many bytes.
    std::optional<int64_t> minBytes;
    // Results must be smaller than this many bytes.
    std::optional<int64_t> maxBytes;
    // Results must have been modified at or after this time (ms since 1970).
    std::optional<double> fromMs;

    // Whether any bound is set.
    bool any() const { return minBytes || maxBytes || fromMs; }
    bool operator==(const SearchFilters&) const = default;
};

}  // namespace kestrova
