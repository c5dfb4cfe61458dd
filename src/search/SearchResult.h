#pragma once

#include "core/search/ResultKind.h"

#include <QString>
#include <cstdint>
#include <string>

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

    // The identity in a list: two results with the same path are the same item.
    const std::string& id() const { return path; }
    // The size text of `size`.
    QString sizeLabel() const;
    // The age text of `modifiedMS` against the current time.
    QString dateLabel() const;

    bool operator==(const SearchResult&) const = default;
};

}  // namespace kestrova
