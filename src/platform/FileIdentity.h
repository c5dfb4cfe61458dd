#pragma once

#include <cstdint>
#include <sys/stat.h>

namespace kestrova {

// Which file an item was when it was found: its device and inode. A tool that moves the item
// later compares them with what is there then, so that a folder swapped for a link or replaced
// by another one is not moved in its place.
struct FileIdentity {
    uint64_t device = 0;
    uint64_t inode = 0;

    // The identity in a status read with lstat()/fstat().
    static FileIdentity of(const struct stat& st) { return FileIdentity {uint64_t(st.st_dev), uint64_t(st.st_ino)}; }
    // True when the status is that of the same file.
    bool matches(const struct stat& st) const { return device == uint64_t(st.st_dev) && inode == uint64_t(st.st_ino); }

    bool operator==(const FileIdentity&) const = default;
};

}  // namespace kestrova
