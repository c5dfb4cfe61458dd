#pragma once

#include <string>
#include <string_view>

namespace kestrova {

// The text comparisons of the tag conditions: both sides are lower-cased with the full Unicode
// mapping and composed (NFC), so that case and canonically equivalent spellings do not matter.
// Texts stay UTF-8; names that are not UTF-8 compare with U+FFFD in place of their bad bytes.
class TagText {
public:
    // Spaces and tabs removed from both ends (line breaks stay).
    static std::string_view trimBlanks(std::string_view text);
    // Folds UTF-8 text into `out` (replacing its content). ASCII text takes a fast path.
    static void fold(std::string_view utf8, std::string& out);
    // The same, returned.
    static std::string fold(std::string_view utf8);
    // Folds ISO Latin-1 bytes into UTF-8 `out`.
    static void foldLatin1(std::string_view latin1, std::string& out);
    // Whether the folded form of `bytes` (UTF-8, or ISO Latin-1 with `latin1`) contains the
    // folded `needle`. Folds a piece at a time, cut only between two ASCII bytes (no case
    // mapping or composition reaches across those), so that large texts are never copied whole.
    static bool foldedContains(std::string_view bytes, bool latin1, std::string_view needle);
    // True when every byte is below 0x80.
    static bool isAscii(std::string_view bytes);
    // True for well-formed UTF-8 (no overlong forms, surrogates or values past U+10FFFF).
    static bool isUtf8(std::string_view bytes);
};

}  // namespace kestrova
