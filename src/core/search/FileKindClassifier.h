#pragma once

#include "core/search/ResultKind.h"

#include <string_view>

namespace kestrova {

// Guesses the kind of an item from its name (raw bytes) alone. Shared by the whole-computer
// searcher and its helper executable, so that both agree on what a kind filter keeps.
class FileKindClassifier {
public:
    // The kind of an item named `name`: application bundles (".app", and ".AppImage" files)
    // before folders, then by the last extension, otherwise `other`.
    static ResultKind classify(std::string_view name, bool isDir);
};

}  // namespace kestrova
