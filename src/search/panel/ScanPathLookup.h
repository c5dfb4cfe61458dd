#pragma once

#include <span>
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

    // Whether `find` would give a node for at least one of `paths`. The paths that meet in one
    // folder are looked for in a single pass over its children, so a hundred paths into a folder
    // of a hundred thousand entries read each entry once, not a hundred times.
    static bool containsAny(FileNode* root, std::span<const std::string_view> paths);
};

}  // namespace kestrova
