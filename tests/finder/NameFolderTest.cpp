#include "finder/FoldReference.h"
#include "finder/NameFolder.h"
#include "finder/Utf8.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

using namespace kestrova;

// The table folds every code point as the folding written with Qt's functions does.
TEST(NameFolder, EveryCodePointFoldsAsWithQt) {
    int differing = 0;
    for (char32_t c = 0; c <= 0x10FFFF; ++c) {
        if (c >= 0xD800 && c <= 0xDFFF) continue;
        std::string s;
        appendUtf8(s, c);
        const std::string got = NameFolder::fold(s), expected = foldWithQt(s);
        if (got != expected && ++differing <= 10) ADD_FAILURE() << "U+" << std::hex << uint32_t(c);
    }
    EXPECT_EQ(differing, 0);
}

// Whole names fold as their code points do one by one, and bytes that are not UTF-8 (stray
// continuation bytes, overlong forms, surrogates, cut sequences, bytes no sequence starts with)
// read as Qt reads them.
TEST(NameFolder, NamesOfMixedPiecesAndBrokenBytesFoldAsWithQt) {
    const std::vector<std::string> pieces = {
        "a", "Z", ".", " ", "\xC3\x89", "e\xCC\x81", "\xCC\x81", "\xCC\xA3\xCC\x81", "\xC3\x9F", "\xC4\xB0", "\xEF\xAC\x81",
        "\xCE\xA3", "\xCF\x82", "\xED\x95\x9C", "\xE1\x84\x80\xE1\x85\xA1", "\xEF\xBB\xBF", "\xE2\x84\xAA", "\xF0\x9F\x98\x80",
        "\xF0\x9D\x90\x80", "\xE3\x8C\x80", "\xEF\xBC\xA1", "\xD8\xA7\xD9\x8B", "\xE0\xA4\x95\xE0\xA5\x8D",
        "\x80", "\xBF", "\xC0\xAF", "\xC1\xBF", "\xC3", "\xE2\x82", "\xED\xA0\x80", "\xED\xBF\xBF", "\xF4\x90\x80\x80",
        "\xF5\x80\x80\x80", "\xF8\x88\x80\x80\x80", "\xFE", "\xFF", "\xE0\x80\xAF", "\xF0\x80\x80\xAF", "\xF0\x9F\x98",
    };
    std::mt19937 random(7);
    for (int i = 0; i < 20000; ++i) {
        std::string name;
        const int count = 1 + int(random() % 8);
        for (int k = 0; k < count; ++k) name += pieces[random() % pieces.size()];
        ASSERT_EQ(NameFolder::fold(name), foldWithQt(name)) << testing::PrintToString(name);
    }
}
