/*
 * Tests that byte counts print as a value scaled by 1024 up to at most PB, with a chosen count of
 * fraction digits rounded as printf rounds, and that counts are grouped with commas every three
 * digits. A case table fixes edge values, a randomised check compares each result with snprintf in
 * the C locale, and two tests install a decimal-comma locale, C++ global then C, to show neither
 * leaks into the output, restoring the previous one afterwards.
 */
#include "core/scan/ByteFormatter.h"

#include <gtest/gtest.h>

#include <clocale>
#include <cstdint>
#include <cstdio>
#include <limits>
#include <locale>
#include <random>
#include <string>
#include <utility>
#include <vector>

namespace kestrova {
namespace {

struct BytesCase {
    int64_t bytes;
    int digits;
    const char* expected;
};

// Binary units; PB is 2 to the 50th, so 1024 * PB, 2 to the 60th, still fits in int64_t.
constexpr int64_t KB = 1024;
constexpr int64_t MB = KB * 1024;
constexpr int64_t GB = MB * 1024;
constexpr int64_t TB = GB * 1024;
constexpr int64_t PB = TB * 1024;

// Negative counts are never scaled: even -1024 * PB stays in bytes, and the minimum int64_t prints
// every digit.
const BytesCase kBytesCases[] = {
    {0, 1, "0 B"},
    {-5, 1, "-5 B"},
    {1, 1, "1 B"},
    {1023, 1, "1023 B"},
    {1024, 1, "1.0 KB"},
    {1024, 0, "1 KB"},
    {1536, 2, "1.50 KB"},
    {1536, 1, "1.5 KB"},
    {1536, 0, "2 KB"},  // a tie rounds to even, as printf does
    {1280, 1, "1.2 KB"},  // 1.25 exactly: to even
    {1792, 1, "1.8 KB"},  // 1.75 exactly: to even
    {1126, 1, "1.1 KB"},
    {1048575, 1, "1024.0 KB"},  // just below a boundary keeps the smaller unit
    {MB, 1, "1.0 MB"},
    {GB, 1, "1.0 GB"},
    {5 * GB / 2, 3, "2.500 GB"},
    {TB, 1, "1.0 TB"},
    {PB, 1, "1.0 PB"},
    {1024 * PB, 1, "1024.0 PB"},  // never beyond PB
    {std::numeric_limits<int64_t>::max(), 1, "8192.0 PB"},
    {std::numeric_limits<int64_t>::min(), 1, "-9223372036854775808 B"},
    {std::numeric_limits<int64_t>::min(), 0, "-9223372036854775808 B"},
    {-1024 * PB, 1, "-1152921504606846976 B"},
    {1023, 0, "1023 B"},  // fraction digits do not apply to bytes
    {1536, -1, "2 KB"},   // a negative count of digits is none
    {1024, 4, "1.0000 KB"},
};

class ByteFormatterCases : public ::testing::TestWithParam<BytesCase> {};

TEST_P(ByteFormatterCases, Formats)
{
    const BytesCase& c = GetParam();
    EXPECT_EQ(ByteFormatter::string(c.bytes, c.digits), c.expected) << c.bytes << " bytes, " << c.digits << " digits";
}

INSTANTIATE_TEST_SUITE_P(Table, ByteFormatterCases, ::testing::ValuesIn(kBytesCases));

TEST(ByteFormatter, DefaultsToOneFractionDigit)
{
    EXPECT_EQ(ByteFormatter::string(1536), "1.5 KB");
    EXPECT_EQ(ByteFormatter::string(0), "0 B");
}

// The same numbers as printf's "%.Nf %s" in the C locale, for many values and digit counts,
// including more digits than a double carries.
TEST(ByteFormatter, MatchesCPrintf)
{
    static const char* const units[] = {"B", "KB", "MB", "GB", "TB", "PB"};
    std::mt19937_64 random(20240611);
    std::vector<int64_t> values = {1024, 1025, 4095, 1048575, 1048577, 123456789, std::numeric_limits<int64_t>::max(),
                                   std::numeric_limits<int64_t>::max() - 1, PB - 1, PB + 1};
    for (int i = 0; i < 300; ++i) {
        const int shift = static_cast<int>(random() % 54);
        // shift runs 0 to 53, so the 64-bit draw keeps between 54 and 1 significant bits; adding
        // 1024 keeps each value at least 1 KB, which is why the unit search below starts at KB.
        values.push_back(static_cast<int64_t>(1024 + (random() >> (10 + shift))));
    }
    for (int64_t bytes : values) {
        double value = static_cast<double>(bytes) / 1024.0;
        int unit = 1;
        // Keeps dividing while the value is 1024 or more, stopping at PB. For 1048575 the value is
        // 1023.999..., so it stays in KB and prints as 1024.0 KB with one digit.
        while (value >= 1024.0 && unit < 5) {
            value /= 1024.0;
            ++unit;
        }
        // Counts above 17 ask for more digits than a double holds, so the expected text is
        // printf's exact decimal expansion of the binary value.
        for (int digits : {0, 1, 2, 3, 7, 17, 52, 59, 60, 61, 80}) {
            char expected[256];
            std::snprintf(expected, sizeof expected, "%.*f %s", digits, value, units[unit]);
            ASSERT_EQ(ByteFormatter::string(bytes, digits), expected) << bytes << " bytes, " << digits << " digits";
        }
    }
}

TEST(ByteFormatter, CountsAreGroupedInThrees)
{
    const std::pair<int64_t, const char*> cases[] = {
        {0, "0"},
        {7, "7"},
        {999, "999"},
        {1000, "1,000"},
        {150271, "150,271"},
        {1234567, "1,234,567"},
        {-1024, "-1,024"},
        {-999, "-999"},
        {std::numeric_limits<int64_t>::max(), "9,223,372,036,854,775,807"},
        {std::numeric_limits<int64_t>::min(), "-9,223,372,036,854,775,808"},
    };
    // The int64_t extremes check that the sign and all nineteen digits survive grouping.
    for (const auto& [count, expected] : cases) EXPECT_EQ(ByteFormatter::grouped(count), expected) << count;
}

// Qt sets the process locale from the environment; a decimal comma must not leak in, whether
// the C++ global locale or the C locale carries it.
TEST(ByteFormatter, IgnoresTheGlobalCppLocale)
{
    struct CommaPoint : std::numpunct<char> {
        char do_decimal_point() const override { return ','; }
        char do_thousands_sep() const override { return '.'; }
        std::string do_grouping() const override { return "\3"; }
    };
    // global() returns the locale it replaces; failed EXPECTs do not leave the test, so the
    // restore below still runs.
    const std::locale previous = std::locale::global(std::locale(std::locale::classic(), new CommaPoint));
    EXPECT_EQ(ByteFormatter::string(1536, 2), "1.50 KB");
    EXPECT_EQ(ByteFormatter::string(1234567890123), "1.1 TB");
    EXPECT_EQ(ByteFormatter::string(1000000), "976.6 KB");
    EXPECT_EQ(ByteFormatter::string(1000), "1000 B");
    EXPECT_EQ(ByteFormatter::grouped(1234567), "1,234,567");
    std::locale::global(previous);
}

TEST(ByteFormatter, IgnoresTheCLocale)
{
    // Copied into a string because the pointer setlocale returns may be overwritten by the later
    // calls.
    const std::string previous = std::setlocale(LC_ALL, nullptr);
    const char* found = nullptr;
    for (const char* name : {"de_DE.UTF-8", "de_DE.utf8", "fr_FR.UTF-8", "fr_FR.utf8", "ru_RU.UTF-8"}) {
        if (std::setlocale(LC_ALL, name)) {
            found = name;
            break;
        }
    }
    // A failed setlocale leaves the locale unchanged, so skipping here needs no restore.
    if (!found)
        GTEST_SKIP() << "no C locale with a decimal comma is installed";
    EXPECT_EQ(ByteFormatter::string(1536, 2), "1.50 KB") << found;
    EXPECT_EQ(ByteFormatter::string(1000), "1000 B") << found;
    EXPECT_EQ(ByteFormatter::grouped(1234567), "1,234,567") << found;
    std::setlocale(LC_ALL, previous.c_str());
}

}  // namespace
}  // namespace kestrova
