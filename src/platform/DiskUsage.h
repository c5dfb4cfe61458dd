#pragma once

#include <atomic>
#include <cstdint>
#include <optional>
#include <string>
#include <sys/stat.h>

namespace kestrova {

class MountKinds;

// What moving an item to the Trash frees, counted the way du counts it: the allocated blocks
// (st_blocks × 512) of the item and of every file and folder inside it, hidden ones included,
// each folder's own blocks too, and each inode once however many hard links reach it. Links are
// measured as the links they are, never followed, and a link at the measured path itself too.
// Folders are opened relative to their already opened parents, so a folder swapped for a link
// while the walk runs is never entered; pseudo file systems (proc, sysfs, ...) are not entered,
// nor network or FUSE mounts below the measured folder (counted as nothing).
class DiskUsage {
public:
    struct Totals {
        int64_t bytes = 0;    // allocated bytes of the item and everything inside it
        int64_t files = 0;    // entries that are not folders, each inode once (1 for a measured file)
        int64_t folders = 0;  // folders inside the item, the item itself not counted
        std::optional<int64_t> newestModified;  // newest modification among those files, seconds since 1970

        bool operator==(const Totals&) const = default;
    };

    // What moving the item at `path` would free: for a folder everything inside it as above, for
    // anything else (a link included) its own blocks. Links on the way to the path are those of
    // the path as written. Nothing when the item cannot be read, or when `cancel` was set before
    // the walk ended.
    static std::optional<Totals> ofPath(const std::string& path, const std::atomic<bool>* cancel = nullptr,
                                        MountKinds* mounts = nullptr);

    // The same for a folder the caller opened (O_DIRECTORY, not following a final link), whose
    // status `st` it read from that descriptor; the descriptor stays the caller's. `cancel` is
    // read once per folder listed. `mounts`, when given, is shared by
    // the measurements of one search.
    static std::optional<Totals> ofFolder(int fd, const struct stat& st, const std::atomic<bool>* cancel = nullptr,
                                          MountKinds* mounts = nullptr);
};

}  // namespace kestrova
