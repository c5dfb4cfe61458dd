#pragma once

#include <charconv>
#include <cmath>
#include <string>

namespace kestrova {

// A number with a fixed count of fraction digits and a point, whatever the process locale
// ("%.1f" without the locale). Not-a-number and infinities read as 0.
inline std::string fixedText(double value, int fractionDigits) {
    if (!std::isfinite(value)) value = 0;
    char buf[400];  // the longest double in fixed notation, with a few fraction digits
    const auto [end, ec] = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::fixed, fractionDigits);
    return ec == std::errc() ? std::string(buf, end) : std::string("0");
}

}  // namespace kestrova
