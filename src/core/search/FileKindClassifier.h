#pragma once

#include "core/search/ResultKind.h"

#include <bitset>
#include <cstdint>
#include <string_view>

namespace kestrova {

// Guesses the kind of an item from its name (raw bytes) alone. Shared by the whole-computer
// searcher and its helper executable, so that both agree on what a kind filter keeps.
class FileKindClassifier {
public:
    // The kind of an item named `name`: application bundles (".app", and ".AppImage" files)
    // before folders, then by the last extension, otherwise `other`.
    static ResultKind classify(std::string_view name, bool isDir);

    // A name's last two bytes, ASCII letters in lower case, as one number (0 for a shorter name).
    static uint16_t endingOf(std::string_view name) {
        auto lower = [](char c) { return uint8_t(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c); };
        return name.size() < 2 ? 0 : uint16_t(lower(name[name.size() - 2]) << 8 | lower(name.back()));
    }
    // The endings (endingOf) of the names that are no folders and that classify() gives `kind`:
    // a look-up that rules out most names before they are classified.
    static std::bitset<65536> possibleEndings(ResultKind kind);
};

}  // namespace kestrova
