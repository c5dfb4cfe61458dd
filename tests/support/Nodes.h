#pragma once

// Looks up nodes of a scanned tree (for the tests that link the core layer).

#include "core/scan/FileNode.h"

#include <algorithm>
#include <string_view>

namespace kestrova::test {

// The child of a folder by name; null when there is none (or no folder).
inline FileNode* child(FileNode* folder, std::string_view name) {
    if (!folder) return nullptr;
    for (FileNode* c : folder->children())
        if (c->name() == name) return c;
    return nullptr;
}
inline const FileNode* child(const FileNode* folder, std::string_view name) {
    return child(const_cast<FileNode*>(folder), name);
}

// The node at `relative` below a folder (names joined by '/'); null when there is none.
inline const FileNode* descendant(const FileNode* folder, std::string_view relative) {
    while (folder && !relative.empty()) {
        const size_t slash = std::min(relative.find('/'), relative.size());
        folder = child(folder, relative.substr(0, slash));
        relative.remove_prefix(std::min(relative.size(), slash + 1));
    }
    return folder;
}

}  // namespace kestrova::test
