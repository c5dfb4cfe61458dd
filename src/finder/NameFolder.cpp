#include "finder/NameFolder.h"
#include "finder/Utf8.h"

#include <algorithm>
#include <cstdint>

namespace kestrova {

namespace {

// kFoldCount, kFoldFrom (the code points that do not fold to themselves, rising), kFoldEnd
// (where each one's folded UTF-8 ends in kFoldPool).
#include "FoldTable.inc"

// The code point of a well-formed UTF-8 sequence at `p` (shortest form, no surrogate, at most
// U+10FFFF) and its length; length 0 for anything else.
std::pair<char32_t, size_t> decode(const unsigned char* p, size_t left) {
    const unsigned char b = p[0];
    size_t length;
    char32_t c, least;
    if (b < 0xC2) return {0, 0};  // a continuation byte, or the start of an overlong pair
    if (b < 0xE0) length = 2, c = b & 0x1F, least = 0x80;
    else if (b < 0xF0) length = 3, c = b & 0x0F, least = 0x800;
    else if (b < 0xF5) length = 4, c = b & 0x07, least = 0x10000;
    else return {0, 0};
    if (left < length) return {0, 0};
    for (size_t i = 1; i < length; ++i) {
        if ((p[i] & 0xC0) != 0x80) return {0, 0};
        c = (c << 6) | (p[i] & 0x3F);
    }
    if (c < least || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) return {0, 0};
    return {c, length};
}

}  // namespace

std::string NameFolder::fold(std::string_view name) {
    std::string out;
    out.reserve(name.size());
    const auto* p = reinterpret_cast<const unsigned char*>(name.data());
    // A byte order mark that opens a name is not part of it (Qt's decoder drops it too); one
    // inside it stays.
    const size_t start = name.substr(0, 3) == "\xEF\xBB\xBF" ? 3 : 0;
    for (size_t i = start; i < name.size();) {
        const unsigned char b = p[i];
        // Plain ASCII, by far the most common, folds without a look-up.
        if (b < 0x80) {
            out += char(b >= 'A' && b <= 'Z' ? b - 'A' + 'a' : b);
            ++i;
            continue;
        }
        auto [c, length] = decode(p + i, name.size() - i);
        if (length == 0) {
            // A byte that starts no well-formed sequence reads as U+FFFD, as Qt's decoder has it.
            c = 0xFFFD;
            length = 1;
        }
        i += length;
        const uint32_t* found = std::lower_bound(kFoldFrom, kFoldFrom + kFoldCount, uint32_t(c));
        if (found == kFoldFrom + kFoldCount || *found != c) {
            appendUtf8(out, c);
            continue;
        }
        const size_t at = size_t(found - kFoldFrom);
        const uint32_t begin = at == 0 ? 0 : kFoldEnd[at - 1];
        out.append(reinterpret_cast<const char*>(kFoldPool) + begin, kFoldEnd[at] - begin);
    }
    return out;
}

}  // namespace kestrova
