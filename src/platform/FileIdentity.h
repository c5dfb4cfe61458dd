#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <sys/stat.h>

namespace kestrova {

// Which file an item is: its device and inode. Two paths with the same identity are one file (hard
// links, a bind mount); a tool that moves an item later compares them with what is there then, so
// that a folder swapped for a link or replaced by another one is not moved in its place.
struct FileIdentity {
    uint64_t device = 0;
    uint64_t inode = 0;

    // The identity in a status read with lstat()/fstat().
    static FileIdentity of(const struct stat& st) { return FileIdentity {uint64_t(st.st_dev), uint64_t(st.st_ino)}; }
    // True when the status is that of the same file.
    bool matches(const struct stat& st) const { return device == uint64_t(st.st_dev) && inode == uint64_t(st.st_ino); }

    bool operator==(const FileIdentity&) const = default;
    // Ordered by device, then inode, for sorted tables.
    auto operator<=>(const FileIdentity&) const = default;
};

}  // namespace kestrova

// Inode numbers are dense and a tree rarely spans many devices: the inode is spread over the
// word before the device joins it, so that neighbouring numbers do not share buckets.
template <>
struct std::hash<kestrova::FileIdentity> {
    size_t operator()(const kestrova::FileIdentity& f) const noexcept {
        return std::hash<uint64_t>()(f.inode * 0x9E3779B97F4A7C15ull ^ f.device);
    }
};
