#pragma once

#include <string_view>

namespace kestrova {

class FileNode;

// Finds the node of a scanned tree at a path by walking the path's names down from the root:
// nodes keep no paths, so the tree's index is never searched, and a path outside the root's
// folder is turned away before any child is read.
class ScanPathLookup {
public:
    // The node below `root` (or the root itself) at `path` (raw bytes, exact: no "//", no
    // trailing "/"); null when the tree does not hold it or there is no root.
    static FileNode* find(FileNode* root, std::string_view path);
};

}  // namespace kestrova
