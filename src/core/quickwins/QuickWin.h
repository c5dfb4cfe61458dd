#pragma once

#include <cstdint>
#include <string>

namespace kestrova {

// One folder whose removal reclaims space at little risk. Identified by `id`.
struct QuickWin {
    std::string id;      // a home target's relative path, or "scan:" and the node's id
    std::string name;    // display name
    std::string path;    // the folder (raw bytes)
    int64_t bytes = 0;   // measured on disk for a home target, the node's logical bytes for a scan folder
    std::string detail;  // one sentence shown under the name

    // bytes as display text ("1.5 MB").
    std::string formattedBytes() const;
};

}  // namespace kestrova
