#pragma once

#include <QDateTime>
#include <QUuid>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace kestrova {

// A size summary of one scan: the root and its larger files with their sizes at one moment,
// kept so that a later scan of the same folder can be compared with it.
struct ScanSnapshot {
    // One recorded item.
    struct Entry {
        // The item's path below the root, beginning with "/" (UTF-8 text).
        std::string path;
        // The item's logical size.
        int64_t bytes = 0;

        bool operator==(const Entry&) const = default;
    };

    // Made new for each capture; also names the snapshot's file.
    QUuid id;
    // When it was captured, as seconds since 2001-01-01 00:00:00 UTC with fractions (the form
    // the file keeps, so that a snapshot reads back exactly as it was written).
    double date = 0;
    // The scanned root's path as raw bytes.
    std::string rootPath;
    // The root's logical size.
    int64_t rootBytes = 0;
    // The root's size on disk; none for a snapshot saved before it was recorded.
    std::optional<int64_t> rootBytesOnDisk;
    // The recorded items, largest first.
    std::vector<Entry> items;
    // False for a snapshot as SnapshotStore::load() lists it: only its summary was read, and its
    // items are read from its file when it is compared (SnapshotStore::withItems).
    bool itemsRead = true;

    // The file a snapshot was read from: a delete removes that file and no other, and only
    // while it is still the one that was read.
    struct StoredFile {
        // Its name in the snapshot folder.
        std::string name;
        // Which file it was when read.
        uint64_t device = 0;
        uint64_t inode = 0;
    };
    // Set by SnapshotStore::load(); none for a snapshot not read from a file.
    std::optional<StoredFile> file;

    // The date as a point in time (UTC, to the millisecond).
    QDateTime dateTime() const;
    // The date in the user's locale and time zone: "MMM d, yyyy" and the locale's short time.
    std::string formattedDate() const;
    // The id as the file name uses it: 36 upper-case characters in groups 8-4-4-4-12.
    std::string idText() const;
    // Seconds between 1970-01-01 and 2001-01-01, the two epochs in play.
    static constexpr int64_t kReferenceEpoch = 978307200;
};

}  // namespace kestrova
