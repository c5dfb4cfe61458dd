#pragma once

#include <QString>
#include <cstdint>
#include <optional>

namespace kestrova {

// A size filter: exactly one bound is set; results must be larger than minBytes or smaller
// than maxBytes.
struct SearchSize {
    std::optional<int64_t> minBytes;
    std::optional<int64_t> maxBytes;
    // The chip text (">100MB").
    QString label;

    bool operator==(const SearchSize&) const = default;
};

}  // namespace kestrova
