#include "core/scan/ByteFormatter.h"

#include <array>
#include <charconv>
#include <string_view>

namespace kestrova {

namespace {

constexpr std::array<std::string_view, 6> kUnitSymbols = {"B", "KB", "MB", "GB", "TB", "PB"};

// The value being formatted is at least 1 and carries at most 53 significant bits, so its exact
// decimal expansion has no more than 52 fraction digits; any digit asked for beyond this is a
// zero and is appended rather than produced by to_chars, which keeps the buffer small.
constexpr int kExactDigits = 60;

}  // namespace

std::string ByteFormatter::string(int64_t bytes, int fractionDigits)
{
    if (bytes < 1024) {
        // 20 characters hold every int64, INT64_MIN's sign included.
        char buf[24];
        auto [end, ec] = std::to_chars(buf, buf + sizeof buf, bytes);
        std::string out(buf, end);
        out += " B";
        return out;
    }

    double value = static_cast<double>(bytes) / 1024.0;
    std::size_t unit = 1;
    while (value >= 1024.0 && unit < kUnitSymbols.size() - 1) {
        value /= 1024.0;
        ++unit;
    }

    const int digits = fractionDigits < 0 ? 0 : fractionDigits;
    const int produced = digits < kExactDigits ? digits : kExactDigits;
    // Integer part: at most 4 digits below PB, and at most 4 (8192) in PB for an int64.
    char buf[32 + kExactDigits];
    auto [end, ec] = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::fixed, produced);

    std::string out;
    out.reserve(static_cast<std::size_t>(end - buf) + static_cast<std::size_t>(digits - produced) + 4);
    out.append(buf, end);
    out.append(static_cast<std::size_t>(digits - produced), '0');
    out += ' ';
    out += kUnitSymbols[unit];
    return out;
}

std::string ByteFormatter::grouped(int64_t count)
{
    char buf[24];
    auto [end, ec] = std::to_chars(buf, buf + sizeof buf, count);
    const std::string_view text(buf, static_cast<std::size_t>(end - buf));
    const std::size_t sign = count < 0 ? 1 : 0;
    const std::size_t digits = text.size() - sign;

    std::string out(text.substr(0, sign));
    for (std::size_t i = 0; i < digits; ++i) {
        if (i > 0 && (digits - i) % 3 == 0) out += ',';
        out += text[sign + i];
    }
    return out;
}

}  // namespace kestrova
