#pragma once

#include "platform/FoundItem.h"

#include <cstdint>
#include <optional>
#include <string>

namespace kestrova {

class FileNode;

// One folder whose removal reclaims space at little risk. Identified by `id`.
struct QuickWin {
    std::string id;      // a home target's relative path, or "scan:" and the node's id
    std::string name;    // display name
    std::string path;    // the folder (raw bytes)
    int64_t bytes = 0;   // what moving it frees: allocated bytes, as du counts them
    std::string detail;  // one sentence shown under the name
    // Where a home target was found, so that staging it moves only that item; empty for a
    // folder of the scan.
    std::optional<FoundItem> item;
    // The scanned folder of a folder of the scan, staged as itself; null for a home target.
    // Points into the tree the detection read, which whoever keeps the list keeps alive.
    const FileNode* node = nullptr;

    // bytes as display text ("1.5 MB").
    std::string formattedBytes() const;
};

}  // namespace kestrova
