#pragma once

#include "platform/FoundItem.h"

#include <cstdint>
#include <string>

namespace kestrova {

// One item an application leaves in the user's folders (its data, settings, caches, logs, a
// launcher).
struct UninstallComponent {
    std::string path;   // the leftover folder or file (raw bytes)
    int64_t bytes = 0;  // its measured size, at least 1 in records of the engine
    std::string label;  // the kind of leftover ("Data", "Settings", "Caches", "Logs", "Launcher")
    FoundItem item;     // where it was found, so that only that item is ever moved

    // The size as display text ("1.5 MB").
    std::string formattedBytes() const;
};

}  // namespace kestrova
