#pragma once

#include "platform/UniqueFd.h"

#include <optional>
#include <string>

namespace kestrova {

// The folder that holds the search index and the files kept beside it, by name: the index, the
// moved statuses and the added and removed names read with it, the note of the last refresh that could not keep it, and the
// lock a refresh holds. Each of them is a regular file or nothing: anything else found at one
// of these names (a pipe, a folder, a link) is refused, never opened in a way that could wait
// or lead elsewhere.
class IndexFiles {
public:
    explicit IndexFiles(std::string folder) : folder_(std::move(folder)) {}
    // The user's: in the cache folder.
    static IndexFiles ofUser();

    const std::string& folder() const { return folder_; }
    std::string index() const { return folder_ + "/search-index"; }
    std::string updates() const { return folder_ + "/search-index.updates"; }
    std::string changes() const { return folder_ + "/search-index.changes"; }
    std::string failureNote() const { return folder_ + "/search-index.failed"; }
    // A note kept ready to take the failure note's place when the disk has no room for one.
    std::string spareNote() const { return folder_ + "/search-index.failed-spare"; }
    std::string lock() const { return folder_ + "/search-index.lock"; }

    // Opens `path` with `flags` (with O_CREAT, made for the user only) without waiting on a pipe
    // or following a link, and keeps it only when it is a regular file. Otherwise nothing, with
    // `why` saying why in a few plain words.
    static UniqueFd openRegular(const std::string& path, int flags, std::string& why);

    // What keeps any refresh from keeping the index here now, in a few plain words: a file at one
    // of the names above that is not a regular file, or a folder that cannot be written. Empty
    // when nothing stands in the way.
    std::string obstacle() const;
    // Whether the folder is there as a folder of its own, not a link to one elsewhere: nothing
    // is written into it otherwise.
    bool folderStands() const;
    // Why the index is not kept: the reason the last refresh noted (empty when the note says
    // none, as one the disk had no room for), or an obstacle. Nothing while it is kept.
    std::optional<std::string> whyNotKept() const;

private:
    std::string folder_;
};

}  // namespace kestrova
