#pragma once

#include "core/scan/FileTypeCategory.h"

#include <array>
#include <optional>
#include <string>
#include <string_view>

namespace kestrova {

class FileNode;

// The colour category of a treemap folder tile: from the folder's name, from whether it lies in
// the user's Documents, and failing both from the kind of files that fill it. Pure; safe on any
// thread over a finished tree.
class TreemapFolderCategories {
public:
    // Folder keys (lower-case, one leading dot removed) that mark a project.
    static constexpr std::array<std::string_view, 11> projectNames{
        "documents", "projects", "project", "kestrova", "default project", "frontend",
        "portfolio", "work", "apps", "repos", "code"};
    // Folder keys of developer tooling and build output.
    static constexpr std::array<std::string_view, 22> developerNames{
        "node_modules", "npm", ".npm", ".m2", "m2", "vendor", "pods", "deriveddata", ".gradle", "gradle", ".swiftpm",
        "src", "build", "dist", "node", "packages", "bower_components", "venv", "bin", "target", "carthage", "support"};
    // Folder keys of system and application data.
    static constexpr std::array<std::string_view, 17> systemNames{
        "system", "library", "caches", "cache", "applicationsupport", "containers", "groups", "usr", "contents",
        "sbin", "etc", "var", "frameworks", "kernel", "applications", "coreservices", "preferences"};

    // The walk limits folderCategory() uses: files at most four folder levels down, 512 children in all.
    static constexpr int walkDepth = 3;
    static constexpr int walkBudget = 512;

    // The category a folder's body is drawn in; `disk` weighs files by allocated bytes. Never
    // fails. The walk is bounded, so this is cheap enough for every folder tile of a layout.
    static FileTypeCategory folderCategory(const FileNode& folder, bool disk);

    // The category holding the most bytes among the files found by walking the folder's children
    // (hidden bloat included) in stored order, down to `maxWalkDepth` folder levels below it and
    // visiting at most `nodeBudget` children in all; nothing when no file was counted. Equal
    // totals go to the category listed first in FileTypeCategory::allCases().
    static std::optional<FileTypeCategory> dominantCategory(const FileNode& folder, bool disk, int maxWalkDepth,
                                                            int nodeBudget);

private:
    // The key the name sets are matched against: the name's last path component, lower-cased,
    // with one leading dot removed.
    static std::string folderKey(std::string_view name);
};

}  // namespace kestrova
