// Writes the table the search helper folds names with: every code point whose folding is not
// itself, and what it folds to, as made by the folding written with Qt's Unicode functions.
// Run at build time; the output is a C++ fragment included by NameFolder.cpp.
#include "finder/FoldReference.h"
#include "finder/Utf8.h"

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s OUTPUT\n", argv[0]);
        return 2;
    }
    std::vector<uint32_t> from, ends;
    std::string pool;
    for (char32_t c = 0x80; c <= 0x10FFFF; ++c) {
        if (c >= 0xD800 && c <= 0xDFFF) continue;
        std::string s;
        kestrova::appendUtf8(s, c);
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
