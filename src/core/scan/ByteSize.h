#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

namespace kestrova {

// Reads the sizes people type, such as "100 MB", "1.5 KiB" or "12 bytes".
class ByteSize {
public:
    // The byte count a size text denotes, or nothing when the text is not a size. A decimal
    // number (blanks before it, an optional sign, "." as the separator whatever the locale)
    // is followed by an optional unit of powers of 1,024 (B, K/KB/KiB, M, G, T, their "byte"
    // words; any case; blanks around it). The product is truncated toward zero; one that is
    // not finite or not a signed 64-bit count gives nothing.
    static std::optional<int64_t> parse(std::string_view text);
};

}  // namespace kestrova
