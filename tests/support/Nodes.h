#pragma once

// Looks up nodes of a scanned tree (for the tests that link the core layer).

#include "core/scan/FileNode.h"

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

}  // namespace kestrova::test
