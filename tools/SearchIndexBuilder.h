#pragma once

#include "SearchIndex.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace kestrova {

// Builds the search index of a folder tree, or brings an older index up to date: a folder
// whose change time, modification time and inode are those the old index kept is not listed
// again (its entries are taken from the old index), so a refresh of an unchanged tree costs one
// status read per folder. Like the helper's walk it never follows a link below the root, does
// not descend into pseudo file systems, Trash folders, folders whose name holds a line feed, or
// a folder that is one of its own ancestors (a bind mount looping back).
class SearchIndexBuilder {
public:
    // `skippedFolders`: absolute paths not to descend into (the home Trash).
    SearchIndexBuilder(const std::vector<std::string>& skippedFolders, int threads = 0);

    // Builds the index of `root`, reusing `old` (which must stay open meanwhile) where its
    // folders are unchanged. False when the root cannot be opened or the tree does not fit the
    // format, and when no folder changed since `old` (see unchanged()): then there is nothing
    // to write out at all.
    bool build(const std::string& root, const SearchIndex* old);

    // How many folders of `root` changed since `old` was made (a refresh lists them again),
    // found by reading only folders' status and keeping no entry; with `stopAtFirst`, 0 or 1.
    uint64_t changedFolders(const std::string& root, const SearchIndex& old, bool stopAtFirst = false);

    // How many folders the last build listed (the rest came from the old index).
    uint64_t foldersListed() const { return foldersListed_; }
    // Whether the last build found every folder as the old index holds it.
    bool unchanged() const { return unchanged_; }

    // Writes the index of the last build to `path` atomically: a new file of the user only
    // (mode 0600) beside it, then renamed over it. False when it cannot be written.
    bool writeFile(const std::string& path) const;

    struct Node;
    // The parts of the file, kept apart and written one by one rather than copied into one.
    struct Output {
        std::vector<uint32_t> parents, nameEnds, foldedEnds;
        std::vector<uint8_t> types;
        std::vector<int64_t> sizes, modified;
        std::vector<SearchIndex::Folder> folders;
        std::string names, folded;
        std::vector<uint32_t> blockStarts;
        std::vector<uint8_t> rows;
        SearchIndex::Header header{};
        std::string root;
    };

private:
    std::vector<std::pair<dev_t, ino_t>> skippedFolders_;
    int threads_;
    uint64_t foldersListed_ = 0;
    bool unchanged_ = false;
    std::unique_ptr<Output> output_;
};

}  // namespace kestrova
