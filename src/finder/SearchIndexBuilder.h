#pragma once

#include "finder/SearchIndex.h"
#include "finder/SearchIndexChanges.h"
#include "finder/SearchIndexUpdates.h"
#include "platform/FileIdentity.h"
#include "platform/MountTable.h"
#include "platform/MountTree.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <sys/types.h>
#include <vector>

namespace kestrova {

// Builds the search index of a folder tree, or brings an older index up to date: a folder
// whose change time, modification time and inode are those the old index kept is not listed
// again (its entries are taken from the old index, with their status read again, since a file
// written in place moves nothing in its folder), so a refresh of an unchanged tree costs one
// status read per entry, and one that finds changes writes the file anew holding little more
// than the folders in memory. Like the helper's walk it never follows a link below the root, does
// not descend into pseudo file systems, Trash folders, folders whose name holds a line feed, or
// a folder that is one of its own ancestors (a bind mount looping back); unlike the walk it also
// leaves out network and FUSE mounts.
class SearchIndexBuilder {
public:
    // `skippedFolders`: absolute paths not to descend into (the home Trash).
    SearchIndexBuilder(const std::vector<std::string>& skippedFolders, int threads = 0);

    // Builds the index of `root`, reusing `old` (which must stay open until writeFile() is
    // done) where its folders are unchanged. False when the root cannot be opened, and when no
    // folder changed since `old` (see unchanged()): then there is nothing to write out at all. Without `readFiles`, the files of unchanged folders
    // keep the status `old` holds for them, read with `carried` (their moves found before).
    bool build(const std::string& root, const SearchIndex* old, bool readFiles = true,
               const std::vector<SearchIndexUpdates::Update>* carried = nullptr);

    // Keeps every moved status beside the old index, however many (`always`), rather than
    // writing a new index once queries would read more of them than it costs to write: for an
    // index written a short while ago. Asked before build().
    void keepMovedStatusBeside(bool always) { movedStatusAlwaysBeside_ = always; }

    // How many folders of `root` have moved in status since `old` was made (a refresh lists them
    // again), found by reading only folders' status and keeping no entry; with `stopAtFirst`, 0
    // or 1.
    uint64_t changedFolders(const std::string& root, const SearchIndex& old, bool stopAtFirst = false);

    // How many folders the last build found changed: listed again and holding other names or
    // kinds than the old index has (or not there before).
    uint64_t foldersChanged() const { return foldersChanged_; }
    // Whether the last build found every folder as the old index holds it: then the old index
    // stands, and nothing is written but its statusUpdates().
    bool unchanged() const { return unchanged_; }
    // The entries of the old index whose size or modification time the last build found moved
    // while their folder's listing stood (a file written in place), in rising order: what an
    // old index that stands is to be read with (SearchIndexUpdates). A written index holds them.
    const std::vector<SearchIndexUpdates::Update>& statusUpdates() const { return statusUpdates_; }
    // Why the last build had nothing to write although folders changed, in a few plain words
    // (the root could not be opened, or the tree does not fit the index); empty otherwise.
    const std::string& failure() const { return failure_; }

    // The names the last build found added and removed since the old index it was given, as
    // SearchIndexChanges keeps them (removed entries rising, added ones after their parents).
    // False when it found a change that only a new index holds: no old index, a folder whose
    // kind, or whether the walk goes into it, moved while the listing of its folder stood, or so
    // many moved statuses that queries would read more of them than a new index costs to write
    // (unless kept beside however many).
    bool changesSince(std::vector<uint32_t>& removed, std::vector<SearchIndexChanges::Added>& added) const;

    // Writes the index of the last build to `path` atomically: a new file of the user only
    // (mode 0600) beside it, then renamed over it. The parts are written as they are made, an
    // unchanged folder's entries copied from the old index, so that writing holds little more
    // than the folders in memory. False when it cannot be written, or when the tree does not fit
    // the format (failure() then says so).
    bool writeFile(const std::string& path);

    struct Node;
    // What the last build found: its walk, and the sizes of the file's parts.
    struct Plan;

    ~SearchIndexBuilder();

private:
    // Sizes the parts of the file for the walk just made; `oldBroken` when entries taken from the
    // old index do not read right.
    bool plan(const std::string& root, const SearchIndex* old, bool& oldBroken);
    // The same for the last build, once: built again without the old index when its entries do
    // not read right. False when the tree does not fit the format.
    bool planFile();

    std::vector<FileIdentity> skippedFolders_;
    int threads_;
    // The mount table as read when the builder was made, kept open to tell of a mount made or
    // removed since; its mount points as a tree of names. Once it changed (for good: the builder
    // is made for one refresh), every folder met is first asked whether it is a network or FUSE
    // mount point, in a way that cannot wait on one.
    MountTable mountTable_{true};
    MountTree mountTree_{mountTable_};
    std::atomic<bool> mountsChanged_{false};
    uint64_t foldersChanged_ = 0;
    bool unchanged_ = false;
    bool fewUpdates_ = false;  // the last build's moved statuses are few enough to keep beside the index
    bool movedStatusAlwaysBeside_ = false;
    std::string failure_;
    std::vector<SearchIndexUpdates::Update> statusUpdates_;
    std::unique_ptr<Plan> plan_;
};

}  // namespace kestrova
