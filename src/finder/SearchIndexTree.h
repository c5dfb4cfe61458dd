#pragma once

// What a walk of the search index builder found, as its writing of the file reads it.

#include "finder/NodeSlabs.h"
#include "finder/SearchIndexBuilder.h"
#include "platform/MountTree.h"

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <sys/types.h>
#include <vector>

namespace kestrova {

struct SearchIndexBuilder::Node {
    struct Entry {
        uint32_t nameOffset;  // in `names`, `folded` (a folder listed again)
        uint32_t foldedOffset;
        uint16_t nameLength;
        uint16_t foldedLength;
        uint8_t type;
        int32_t sub;  // its node in `subs` when the walk went into it, kSettled, or -1
        uint32_t oldEntry;  // the same entry in the old index, or kNone
        int64_t size, modifiedNs;
    };
    // A subfolder unchanged since the old index with nothing below it to look at: its old
    // record stands, and it has no node of its own.
    static constexpr int32_t kSettled = -2;
    // The foldedOffset of a name of plain ASCII, whose folded form (its letters in lower case) is
    // not kept but made again as the file is written: most names, and half the memory of a
    // first build otherwise.
    static constexpr uint32_t kFoldedFromName = 0xFFFFFFFFu;

    Node* parent = nullptr;
    std::string name;
    dev_t device = 0;
    ino_t inode = 0;
    int64_t modifiedNs = 0, changedNs = 0;
    const SearchIndex::Folder* was = nullptr;  // the same folder's record in the old index
    const MountTree::Node* mounts = nullptr;  // the mount points below it, by name; null when none
    uint32_t firstChildRecord = 0;  // when reused, the old record of its first subfolder or after
    bool opened = false;
    // Unchanged since the old index: its entries are the old index's [reusedFirst, +reusedCount),
    // and `entries` holds only those of its subfolders that were looked into, with their status
    // read now (the others are settled).
    bool reused = false;
    uint32_t reusedFirst = 0, reusedCount = 0;
    // The names of the entries of a folder listed again, and the folded forms kept of them. Apart
    // from the node: a folder whose entries are the old index's (most of a refresh) has none, and
    // every byte of a fresh node is a cost on some machines.
    struct Names {
        std::string names, folded;
    };
    std::unique_ptr<Names> listed;
    std::vector<Entry> entries;
    std::vector<std::unique_ptr<Node>> subs;

    // Made by the hundred thousand on the walk's threads: taken from slabs, not one by one.
    static void* operator new(size_t bytes) { return NodeSlabs::take(bytes); }
    // The name of entry `e` of a folder listed again, and its folded form when kept (a
    // foldedOffset other than kFoldedFromName).
    std::string_view nameOf(const Entry& e) const { return std::string_view(listed->names).substr(e.nameOffset, e.nameLength); }
    std::string_view keptFolded(const Entry& e) const { return std::string_view(listed->folded).substr(e.foldedOffset, e.foldedLength); }
    static void operator delete(void* node, size_t bytes) noexcept { NodeSlabs::give(node, bytes); }
};
static_assert(sizeof(SearchIndexBuilder::Node) <= NodeSlabs::kLargest);

struct SearchIndexBuilder::Plan {
    std::unique_ptr<Node> top;
    const SearchIndex* old = nullptr;
    std::string root;
    SearchIndex::Header header{};
    std::vector<SearchIndex::Folder> folders;  // in the order of their entries
    std::vector<uint32_t> blockStarts;  // the first entry of each block of folded names, then the entry count
    const std::vector<SearchIndexUpdates::Update>* updates = nullptr;  // the old index's moved status
    bool planned = false;  // the parts are sized (planFile())
};

}  // namespace kestrova
