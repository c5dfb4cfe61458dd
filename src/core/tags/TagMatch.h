#pragma once

#include <cstdint>
#include <string>

namespace kestrova {

// One file matched by one rule, as it was in the scan the run started on. A file matched by
// several rules gives one match per rule.
struct TagMatch {
    // The matched node's id; the same for every match of one file.
    int64_t nodeID = 0;
    // The file's name (raw bytes).
    std::string name;
    // The file's full path (raw bytes).
    std::string path;
    // The file's logical size.
    int64_t bytes = 0;
    // The rule's tag name (UTF-8).
    std::string tagName;
    // The raw value of the rule's colour ("blue").
    std::string tagColorRaw;

    bool operator==(const TagMatch&) const = default;
};

}  // namespace kestrova
