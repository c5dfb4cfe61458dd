#pragma once

// What the scanner's tests share.

#include "core/scan/DiskScanner.h"
#include "support/TempDir.h"

#include <optional>
#include <string>
#include <sys/stat.h>
#include <vector>

namespace kestrova::test {

inline std::string scanError(const std::string& path, const DiskScanner::ProgressCallback& cb = {}, int workers = 0) {
    try {
        DiskScanner(workers).scan(path, cb);
    } catch (const DiskScanError& e) {
        return e.message();
    }
    return "no error";
}

inline void collect(const FileNode* n, std::vector<const FileNode*>& out) {
    std::vector<const FileNode*> stack{n};
    while (!stack.empty()) {
        const FileNode* x = stack.back();
        stack.pop_back();
        out.push_back(x);
        for (auto* c : x->children()) stack.push_back(c);
    }
}

// A folder of `files` files with long names under `rel`, so that its own size (which grows with
// its entries) marks it long and its listing is read in parts; its path, or nothing when the file
// system does not grow a folder with its entries.
inline std::optional<std::string> makeLongFolder(const TempDir& dir, const std::string& rel, int files) {
    for (int i = 0; i < files; ++i) dir.writeFile(rel + "/file-" + std::to_string(i) + std::string(40, 'n'));
    struct stat st {};
    if (::stat((dir / rel).c_str(), &st) != 0 || st.st_size < 64 * 1024) return std::nullopt;
    return dir / rel;
}

inline constexpr size_t kPartEntries = 512;  // the entries of one part of a long listing


}  // namespace kestrova::test
