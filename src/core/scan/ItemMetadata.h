#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <sys/stat.h>
#include <utility>
#include <vector>

namespace kestrova {

// What one status call (links not followed) tells about an item.
struct ItemMetadata {
    bool isDirectory = false;
    bool isSymbolicLink = false;
    bool isRegularFile = false;
    int64_t logicalSize = 0;
    int64_t sizeOnDisk = 0;                  // allocated 512-byte blocks times 512
    std::optional<int64_t> dateModified;     // whole seconds since 1970

    bool operator==(const ItemMetadata&) const = default;

    // The record of a status structure.
    static ItemMetadata fromStat(const struct stat& st);
};

// The status of the path itself, not following a final symbolic link; nothing when it cannot be read.
std::optional<ItemMetadata> allMetadata(const std::string& path);

// One listed entry of a folder.
struct DirectoryEntry {
    std::string name;
    ItemMetadata meta;
};

// The entries of a folder in listing order with their status; entries whose status cannot
// be read are left out. Nothing when the folder cannot be listed.
std::optional<std::vector<DirectoryEntry>> directoryNameEntries(const std::string& path);

// The item's birth time in whole seconds since 1970; nothing when the file system keeps none.
std::optional<int64_t> fileCreationDate(const std::string& path);

}  // namespace kestrova
