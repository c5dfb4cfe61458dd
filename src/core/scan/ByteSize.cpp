#include "core/scan/ByteSize.h"

#include <QString>

#include <array>
#include <charconv>
#include <cmath>
#include <string>

namespace kestrova {

namespace {

bool isBlank(char c) { return c == ' ' || c == '\t'; }
bool isDigit(char c) { return c >= '0' && c <= '9'; }

struct Unit {
    std::string_view name;
    double multiplier;
};

constexpr double kKiB = 1024.0, kMiB = kKiB * kKiB, kGiB = kMiB * kKiB, kTiB = kGiB * kKiB;
constexpr std::array<Unit, 24> kUnits = {{
    {"", 1},          {"B", 1},           {"BYTE", 1},         {"BYTES", 1},
    {"K", kKiB},      {"KB", kKiB},       {"KIB", kKiB},       {"KILOBYTE", kKiB}, {"KILOBYTES", kKiB},
    {"M", kMiB},      {"MB", kMiB},       {"MIB", kMiB},       {"MEGABYTE", kMiB}, {"MEGABYTES", kMiB},
    {"G", kGiB},      {"GB", kGiB},       {"GIB", kGiB},       {"GIGABYTE", kGiB}, {"GIGABYTES", kGiB},
    {"T", kTiB},      {"TB", kTiB},       {"TIB", kTiB},       {"TERABYTE", kTiB}, {"TERABYTES", kTiB},
}};

std::optional<double> multiplierOf(std::string_view unit) {
    for (const Unit& u : kUnits)
        if (unit == u.name) return u.multiplier;
    return std::nullopt;
}

}  // namespace

std::optional<int64_t> ByteSize::parse(std::string_view text) {
    size_t i = 0;
    while (i < text.size() && isBlank(text[i])) ++i;

    // The number: an optional sign, digits, an optional "." fraction; at least one digit.
    bool negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
    const size_t start = i;
    size_t digits = 0;
    while (i < text.size() && isDigit(text[i])) ++i, ++digits;
    if (i < text.size() && text[i] == '.') {
        ++i;
        while (i < text.size() && isDigit(text[i])) ++i, ++digits;
    }
    if (digits == 0) return std::nullopt;
    double number = 0;
    // from_chars reads the same grammar as above and never looks at the locale.
    const auto [end, error] = std::from_chars(text.data() + start, text.data() + i, number, std::chars_format::fixed);
    if (error == std::errc::result_out_of_range) {
        // Too large when a digit before the point is not zero, else too small to be anything but 0.
        const std::string_view written = text.substr(start, i - start);
        const std::string_view whole = written.substr(0, written.find('.'));
        number = whole.find_first_not_of('0') == std::string_view::npos ? 0.0 : HUGE_VAL;
    } else if (error != std::errc() || end != text.data() + i) return std::nullopt;
    if (negative) number = -number;

    std::string_view rest = text.substr(i);
    while (!rest.empty() && isBlank(rest.front())) rest.remove_prefix(1);
    while (!rest.empty() && isBlank(rest.back())) rest.remove_suffix(1);
    // Full upper-casing, so that the unit reads as the user's own letters would.
    const std::string unit = QString::fromUtf8(rest.data(), qsizetype(rest.size())).toUpper().toStdString();
    const std::optional<double> multiplier = multiplierOf(unit);
    if (!multiplier) return std::nullopt;

    const double product = number * *multiplier;
    // Checked before converting: a double outside the int64 range has no defined conversion.
    constexpr double kLimit = 9223372036854775808.0;  // 2^63
    if (!std::isfinite(product) || product >= kLimit || product < -kLimit) return std::nullopt;
    return static_cast<int64_t>(product);
}

}  // namespace kestrova
