#pragma once

#include <cstdint>
#include <string>

namespace kestrova {

// The one formatter of byte counts and item counts for the scan, the tools and their screens.
class ByteFormatter {
public:
    // "512 B" below 1024 (negative counts included); otherwise the value in the largest unit
    // of 1024 that keeps it at or above 1 (at most PB), with fractionDigits decimals, e.g.
    // "1.5 KB". Independent of the process locale; a negative fractionDigits counts as 0.
    static std::string string(int64_t bytes, int fractionDigits = 1);

    // A count with its digits in groups of three split by commas, e.g. "150,271" or "-1,024";
    // the one form of every count shown, independent of the process locale.
    static std::string grouped(int64_t count);
};

}  // namespace kestrova
