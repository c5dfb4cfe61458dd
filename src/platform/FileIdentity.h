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

// A file as it was read: which file it is, its size, and its modification and change times.
// Any write moves the change time, even one that keeps the size and puts the old modification
// time back, so a file whose version still matches holds what was read.
struct FileVersion {
    FileIdentity identity;
    int64_t size = 0;
    int64_t modifiedSeconds = 0;
    int64_t modifiedNanoseconds = 0;
    int64_t changedSeconds = 0;
    int64_t changedNanoseconds = 0;

    // The version in a status read with lstat()/fstat().
    static FileVersion of(const struct stat& st) {
        return FileVersion {FileIdentity::of(st), int64_t(st.st_size), int64_t(st.st_mtim.tv_sec),
                            int64_t(st.st_mtim.tv_nsec), int64_t(st.st_ctim.tv_sec), int64_t(st.st_ctim.tv_nsec)};
    }
    // True when the status is that of the same file, unchanged.
    bool matches(const struct stat& st) const { return of(st) == *this; }

    bool operator==(const FileVersion&) const = default;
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
