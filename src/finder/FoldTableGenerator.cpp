// Writes the table the search helper folds names with: every code point whose folding is not
// itself, and what it folds to, as made by the folding written with Qt's Unicode functions.
// Run at build time; the output is a C++ fragment included by NameFolder.cpp.
#include "finder/FoldReference.h"

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace {

std::string utf8(char32_t c) {
    std::string s;
    if (c < 0x80) {
        s += char(c);
    } else if (c < 0x800) {
        s += char(0xC0 | (c >> 6));
        s += char(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        s += char(0xE0 | (c >> 12));
        s += char(0x80 | ((c >> 6) & 0x3F));
        s += char(0x80 | (c & 0x3F));
    } else {
        s += char(0xF0 | (c >> 18));
        s += char(0x80 | ((c >> 12) & 0x3F));
        s += char(0x80 | ((c >> 6) & 0x3F));
        s += char(0x80 | (c & 0x3F));
    }
    return s;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s OUTPUT\n", argv[0]);
        return 2;
    }
    std::vector<uint32_t> from, ends;
    std::string pool;
    for (char32_t c = 0x80; c <= 0x10FFFF; ++c) {
        if (c >= 0xD800 && c <= 0xDFFF) continue;
        const std::string s = utf8(c);
        // After a letter: Qt's decoder drops a byte order mark at the very start of a name only.
        const std::string folded = kestrova::foldWithQt("a" + s).substr(1);
        if (folded == s) continue;
        from.push_back(uint32_t(c));
        pool += folded;
        ends.push_back(uint32_t(pool.size()));
    }
    FILE* out = std::fopen(argv[1], "w");
    if (!out) {
        std::perror(argv[1]);
        return 1;
    }
    std::fprintf(out, "// Made by FoldTableGenerator at build time: do not edit.\n");
    std::fprintf(out, "constexpr uint32_t kFoldCount = %zu;\n", from.size());
    std::fprintf(out, "constexpr uint32_t kFoldFrom[] = {");
    for (size_t i = 0; i < from.size(); ++i) std::fprintf(out, "%s0x%X,", i % 12 ? "" : "\n", from[i]);
    std::fprintf(out, "\n};\nconstexpr uint32_t kFoldEnd[] = {");
    for (size_t i = 0; i < ends.size(); ++i) std::fprintf(out, "%s%u,", i % 12 ? "" : "\n", ends[i]);
    std::fprintf(out, "\n};\nconstexpr unsigned char kFoldPool[] = {");
    for (size_t i = 0; i < pool.size(); ++i) std::fprintf(out, "%s%u,", i % 24 ? "" : "\n", unsigned(uint8_t(pool[i])));
    std::fprintf(out, "0\n};\n");
    return std::fclose(out) == 0 ? 0 : 1;
}
