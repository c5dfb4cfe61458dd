/*
 * A table-driven test of ByteSize::parse. It covers units in several spellings and cases,
 * surrounding spaces and tabs, signs, and decimals cut toward zero. It also covers products at the
 * signed 64-bit limits: 8388607 TB is 2^63 − 2^40, and −8388608 TB is exactly INT64_MIN.
 */
#include "core/scan/ByteSize.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

using namespace kestrova;

TEST(ByteSize, ParseTable) {
    // 400 nines is far above the largest double, so the number is not finite and gives nothing.
    const std::string huge(400, '9');
    // A value so small it comes to zero bytes, not a failure.
    const std::string tiny = "0." + std::string(400, '0') + "1 KB";
    struct Case {
        std::string text;
        std::optional<int64_t> bytes;
    };
    const Case cases[] = {
        {"100MB", 104857600},         {"100 mb", 104857600},       {"100 MiB", 104857600},
        {"100 megabytes", 104857600}, {"  100 MB  ", 104857600},   {"\t100 MB\t", 104857600},
        {"1.5 KB", 1536},             {"0.1 KB", 102},             {"12", 12},
        {"12 bytes", 12},             {"-1 KB", -1024},            {"+2 k", 2048},
        {".5 KiB", 512},              {"1 kilobyte", 1024},        {"3 G", 3221225472},
        {"1.9", 1},                   {"-1.9", -1},                {"-0.5 KB", -512},
        {"8 TB", 8796093022208},      {"8388607 TB", 9223370937343148032},
        {"-8388608 TB", INT64_MIN},   {tiny, 0},
        // Not sizes: no number, a unit not in the table, a line break kept in the unit, a comma.
        {"", std::nullopt},           {"   ", std::nullopt},       {"MB", std::nullopt},
        {"ten MB", std::nullopt},     {"100 M B", std::nullopt},   {"100 XB", std::nullopt},
        {"100 MB\n", std::nullopt},   {"1,5 KB", std::nullopt},    {"- 5", std::nullopt},
        // Products beyond the signed 64-bit range or not finite.
        {"8388608 TB", std::nullopt}, {"99999999999 TB", std::nullopt}, {"1e400", std::nullopt},
        {huge, std::nullopt},         {"-" + huge + " B", std::nullopt},
    };
    for (const Case& c : cases) {
        // The quotes make leading or trailing whitespace and the kept line break visible in a
        // failure message.
        SCOPED_TRACE("\"" + c.text + "\"");
        EXPECT_EQ(ByteSize::parse(c.text), c.bytes);
    }
}
