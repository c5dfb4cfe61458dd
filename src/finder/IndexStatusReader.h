#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <sys/stat.h>
#include <vector>

namespace kestrova {

class IndexMounts;
class SearchIndex;

// Reads the status of entries of the search index as they are now, each relative to its folder
// held open, so that entries asked for in the index's order open each folder once and a folder
// deep down costs one open below the last one opened on its way, never a walk from the top.
// At most `limit` folders are held open; one let go of is opened again from the nearest folder
// above it that is still open. Names come from the index and are untrusted: one that is not a
// single component of a path is never looked up. A network or FUSE mount point is what a walk
// takes it for, an empty folder, and nothing inside it is read: one the index passed over, one
// the mount table names now (`mounts`), or, once the table changed, one told by its device.
// One reader per thread.
class IndexStatusReader {
public:
    // Entries below `top`, whose folder is open as `topFd` (which the reader does not close),
    // with the mounts of now below it (none known when null).
    IndexStatusReader(const SearchIndex& index, uint32_t top, int topFd, size_t limit, const IndexMounts* mounts = nullptr);
    ~IndexStatusReader();
    IndexStatusReader(const IndexStatusReader&) = delete;
    IndexStatusReader& operator=(const IndexStatusReader&) = delete;

    // The status (not following a link) of entry `i` now; false when it cannot be read: it is
    // gone, its folder moved or cannot be entered, it lies inside a mount passed over, or it is
    // not below `top`.
    bool stat(uint32_t i, struct stat& st);

private:
    static constexpr int kClosed = -1;  // let go of: opened again when needed
    static constexpr int kFailed = -2;  // could not be opened
    // The longest way down opened at once (within a path's limit).
    static constexpr size_t kWayBytes = 3072;
    // A raw descriptor, or kClosed or kFailed in its place: truncate() and opened() close them,
    // keeping the count of open ones within the limit.
    struct Level {
        uint32_t entry;
        int fd;
    };
    // The descriptor of folder entry `folder`, or -1.
    int folderFd(uint32_t folder);
    // The descriptor of level `k` of the path, opened again when it was let go of.
    int levelFd(size_t k);
    // Opens folder entry `entry`, called `name`, of the folder open as `parent`; -1 when it cannot
    // be opened or is a mount passed over.
    int openFolder(int parent, uint32_t entry, const std::string& name) const;
    // Whether entry `name` (a folder in the index) of the folder open as `fd` is a mount point
    // passed over, made while this answer is read.
    bool mountedMeanwhile(int fd, const char* name) const;
    void opened(size_t k, int fd);
    void truncate(size_t levels);

    const SearchIndex& index_;
    const uint32_t top_;
    const int topFd_;
    const size_t limit_;
    const IndexMounts* mounts_;
    // The folders from below `top` down to the last one asked for, their entries rising.
    std::vector<Level> path_;
    size_t open_ = 0;
    size_t shallowestOpen_ = 0;  // no level above it is open
    std::vector<uint32_t> chain_;
    uint32_t lastParent_ = 0xFFFFFFFFu;  // the folder of the entry asked for last
};

}  // namespace kestrova
