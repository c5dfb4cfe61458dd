/*
 * Checks that DisplayName turns each line break into one return mark and each other control
 * character into one visible symbol, or into a replacement mark, while ordinary text, accented
 * letters and markup characters pass through unchanged.
 */
#include "state/DisplayName.h"

#include <gtest/gtest.h>

using namespace kestrova;

TEST(DisplayNameTest, EveryBreakOrControlShowsAsOneVisibleMark) {
    struct Case {
        std::string_view bytes;
        const char16_t* shown;
    };
    const Case cases[] = {
        {"plain name.txt", u"plain name.txt"},
        {"line\nfeed", u"line\u21B5feed"},
        {"tab\there\r", u"tab\u21E5here\u21B5"},
        {std::string_view("nul\0x", 5), u"nul\u2400x"},
        {"esc\x1b[31m", u"esc\u241B[31m"},
        {"del\x7f", u"del\u2421"},
        {"nel\xc2\x85", u"nel\u21B5"},
        {"ls\xe2\x80\xa8ps\xe2\x80\xa9", u"ls\u21B5ps\u21B5"},
        {"csi\xc2\x9b", u"csi\uFFFD"},
        {"caf\xc3\xa9 <b>&", u"caf\u00E9 <b>&"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.bytes));
        const QString shown = DisplayName::of(c.bytes);
        EXPECT_EQ(shown, QString::fromUtf16(c.shown));
        // One character for one: positions found in the decoded name stay valid.
        const QString decoded = QString::fromUtf8(c.bytes.data(), qsizetype(c.bytes.size()));
        EXPECT_EQ(shown.size(), decoded.size());
        // visible() starts from the already decoded QString, whereas of() starts from raw bytes.
        // Both give the same display, so a caller holding either form gets the same result.
        EXPECT_EQ(DisplayName::visible(decoded), shown);
    }
}
