#pragma once

#include "core/search/ResultKind.h"

#include <QString>
#include <cstdint>
#include <string>
#include <string_view>

namespace kestrova {

// One item found by the whole-computer search. The path (raw bytes) is its identity.
struct SearchResult {
    std::string path;
    // The last path component (raw bytes).
    std::string name;
    ResultKind kind = ResultKind::other;
    // The item's own size as the file system reports it (a folder's, not its contents').
    int64_t size = 0;
    // Modification time in ms since 1970; 0 when not reported.
    double modifiedMS = 0;
    // A network or FUSE mount point, shown by its name alone: nothing of it is read (its status
    // may never come back), so its size and date are unknown.
    bool unread = false;

    // The result for the mount point at `path`, named `name`, read from nothing but the mount
    // table: a folder of unknown size and date.
    static SearchResult unreadMountPoint(std::string path, std::string_view name);

    // The identity in a list: two results with the same path are the same item.
    const std::string& id() const { return path; }
    // The size text of `size`; none when unread.
    QString sizeLabel() const;
    // The age text of `modifiedMS` against the current time.
    QString dateLabel() const;

    bool operator==(const SearchResult&) const = default;
};

}  // namespace kestrova
