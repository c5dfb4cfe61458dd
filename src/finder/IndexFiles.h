#pragma once

#include <string>

namespace kestrova {

// The folder that holds the search index and the files kept beside it, by name: the index, the
// moved statuses read with it, the note of the last refresh that could not keep it, and the
// lock a refresh holds.
class IndexFiles {
public:
    explicit IndexFiles(std::string folder) : folder_(std::move(folder)) {}
    // The user's: in the cache folder.
    static IndexFiles ofUser();

    const std::string& folder() const { return folder_; }
    std::string index() const { return folder_ + "/search-index"; }
    std::string updates() const { return folder_ + "/search-index.updates"; }
    std::string failureNote() const { return folder_ + "/search-index.failed"; }
    std::string lock() const { return folder_ + "/search-index.lock"; }

private:
    std::string folder_;
};

}  // namespace kestrova
