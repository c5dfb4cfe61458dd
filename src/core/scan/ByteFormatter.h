#pragma once

#include <cstdint>
#include <string>

namespace kestrova {

// The one formatter of byte counts for the scan, the tools and their screens.
class ByteFormatter {
public:
    // "512 B" below 1024 (negative counts included); otherwise the value in the largest unit
    // of 1024 that keeps it at or above 1 (at most PB), with fractionDigits decimals, e.g.
    // "1.5 KB". Independent of the process locale; a negative fractionDigits counts as 0.
    static std::string string(int64_t bytes, int fractionDigits = 1);
};

}  // namespace kestrova
