/*
 * Prepares text for case-insensitive and spelling-insensitive comparison, and checks byte
 * encodings. ASCII input is found eight bytes at a time and lower-cased byte by byte. Any other
 * input goes through QString, where it is lower-cased, composed to NFC and turned back into UTF-8.
 * foldedContains cuts large inputs into pieces of about 64 KiB, cutting only between two ASCII
 * bytes. It folds each piece and keeps the folded tail of the previous piece, so a match that
 * spans a cut is still found.
 */
#include "core/tags/TagText.h"

#include <QString>

#include <algorithm>
#include <cstdint>
#include <cstring>

namespace kestrova {

namespace {

// How much text is folded at once.
constexpr size_t kFoldPiece = 64 * 1024;

// Text is lower-cased first and composed after, so a lower-cased character that can combine with
// its neighbour still ends up in its composed form.
void foldQString(const QString& text, std::string& out) {
    const QByteArray folded = text.toLower().normalized(QString::NormalizationForm_C).toUtf8();
    out.assign(folded.constData(), size_t(folded.size()));
}

}  // namespace

// Only spaces and tabs are removed; line breaks and other whitespace stay.
std::string_view TagText::trimBlanks(std::string_view text) {
    auto blank = [](char c) { return c == ' ' || c == '\t'; };
    while (!text.empty() && blank(text.front())) text.remove_prefix(1);
    while (!text.empty() && blank(text.back())) text.remove_suffix(1);
    return text;
}

bool TagText::isAscii(std::string_view bytes) {
    const char* p = bytes.data();
    size_t n = bytes.size();
    // Eight bytes at a time: the common case is long runs of ASCII.
    for (; n >= 8; p += 8, n -= 8) {
        // memcpy reads the eight bytes without needing aligned memory. The mask tests the high bit
        // of each byte, and any set bit means a byte of 0x80 or more.
        uint64_t word;
        std::memcpy(&word, p, 8);
        if (word & 0x8080808080808080ULL) return false;
    }
    // This loop checks the last 0 to 7 bytes one at a time.
    for (; n > 0; ++p, --n)
        if (static_cast<unsigned char>(*p) & 0x80) return false;
    return true;
}

bool TagText::isUtf8(std::string_view bytes) {
    const auto* p = reinterpret_cast<const unsigned char*>(bytes.data());
    const auto* end = p + bytes.size();
    while (p < end) {
        // A run of eight ASCII bytes is skipped in one step. Other runs fall through to the check
        // of one character at a time.
        if (end - p >= 8) {
            uint64_t word;
            std::memcpy(&word, p, 8);
            if (!(word & 0x8080808080808080ULL)) {
                p += 8;
                continue;
            }
        }
        const unsigned char c = *p;
        if (c < 0x80) {
            ++p;
            continue;
        }
        int length;
        // Lead bytes C0, C1 and F5 to FF, and stray continuation bytes 80 to BF, all fall to the
        // final else. E0 needs a second byte of A0 or more, because E0 80 to 9F would encode below
        // U+0800, an overlong form.
        unsigned char low = 0x80, high = 0xBF;  // bounds of the second byte
        if (c >= 0xC2 && c <= 0xDF) length = 2;
        else if (c == 0xE0) length = 3, low = 0xA0;
        else if (c == 0xED) length = 3, high = 0x9F;  // no surrogates
        else if (c >= 0xE1 && c <= 0xEF) length = 3;
        else if (c == 0xF0) length = 4, low = 0x90;
        else if (c == 0xF4) length = 4, high = 0x8F;  // nothing past U+10FFFF
        else if (c >= 0xF1 && c <= 0xF3) length = 4;
        else return false;
        // A sequence cut off at the end of the input fails here.
        if (end - p < length) return false;
        if (p[1] < low || p[1] > high) return false;
        // Bytes after the second must each have the form 10xxxxxx.
        for (int k = 2; k < length; ++k)
            if ((p[k] & 0xC0) != 0x80) return false;
        p += length;
    }
    return true;
}

void TagText::fold(std::string_view utf8, std::string& out) {
    if (isAscii(utf8)) {
        // The output has the same length as the input, and only A to Z are changed.
        out.resize(utf8.size());
        for (size_t i = 0; i < utf8.size(); ++i) {
            const char c = utf8[i];
            out[i] = c >= 'A' && c <= 'Z' ? char(c + ('a' - 'A')) : c;
        }
        return;
    }
    foldQString(QString::fromUtf8(utf8.data(), qsizetype(utf8.size())), out);
}

std::string TagText::fold(std::string_view utf8) {
    std::string out;
    fold(utf8, out);
    return out;
}

void TagText::foldLatin1(std::string_view latin1, std::string& out) {
    // ASCII bytes mean the same in Latin-1 and UTF-8, so the UTF-8 fast path gives the same
    // result.
    if (isAscii(latin1)) {
        fold(latin1, out);
        return;
    }
    foldQString(QString::fromLatin1(latin1.data(), qsizetype(latin1.size())), out);
}

}  // namespace kestrova

namespace kestrova {

bool TagText::foldedContains(std::string_view bytes, bool latin1, std::string_view needle) {
    // An empty needle matches anything, including empty bytes.
    if (needle.empty()) return true;
    std::string window;  // the end of the previous piece's folded text, then this piece's
    std::string folded;
    size_t start = 0;
    while (start < bytes.size()) {
        size_t end = std::min(bytes.size(), start + kFoldPiece);
        auto ascii = [&](size_t i) { return static_cast<unsigned char>(bytes[i]) < 0x80; };
        while (end < bytes.size() && !(ascii(end - 1) && ascii(end))) ++end;
        const std::string_view piece = bytes.substr(start, end - start);
        if (latin1) foldLatin1(piece, folded);
        else fold(piece, folded);
        // A match may begin in the previous piece: keep as much of it as a match can take there.
        const size_t keep = std::min(window.size(), needle.size() - 1);
        window.erase(0, window.size() - keep);
        window += folded;
        if (window.find(needle) != std::string::npos) return true;
        start = end;
    }
    return false;
}

}  // namespace kestrova
