#pragma once

#include <QDateTime>
#include <QUuid>
#include <cstdint>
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
    // The recorded items, largest first.
    std::vector<Entry> items;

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
