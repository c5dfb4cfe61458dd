#pragma once

#include "finder/MountChangePoll.h"
#include "platform/MountTable.h"
#include "platform/MountTree.h"

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace kestrova {

class SearchIndex;

// The network and FUSE mounts of now over the folders of a search index below a query's scope.
// One made after the index was written covers what the index holds of its folder, and its status
// may never come back (a server gone away): a walk takes its mount point for an empty folder and
// lists nothing inside it, and so does an answer from the index. Told from the mount table's
// text, with no call on any mount; the table stays watched, so that a mount made while the answer
// is read is judged by the device of the folder met (MountTable::isNetworkMountPoint), as the
// walks judge it.
class IndexMounts {
public:
    // Reads the table now. `top`: the scope's entry of `index`; `scope`: its absolute path, links
    // resolved, as the index's root is.
    IndexMounts(const SearchIndex& index, uint32_t top, std::string_view scope);

    // Whether the scope is such a mount, or lies inside one: what the index holds of it is not
    // what a walk lists.
    bool holdScope() const { return holdScope_; }
    // Whether entry `i` of the index is such a mount point.
    bool isMountPoint(uint32_t i) const;
    // The entries that are, rising.
    const std::vector<uint32_t>& points() const { return points_; }
    // Whether entry `i` of the index lies inside such a mount.
    bool hides(uint32_t i) const;
    // Whether any entry of the index does.
    bool hidesAny() const { return !inside_.empty(); }
    // Whether any entry in [begin, end) does.
    bool hidesAnyIn(uint32_t begin, uint32_t end) const;
    // The same two for an entry at `relative` below the scope (names joined by '/'), not in the index.
    bool isMountPointAt(std::string_view relative) const;
    bool hidesPath(std::string_view relative) const;

    // Whether a mount was made or removed since the table was read (MountChangePoll): once it
    // was, every folder met is first asked whether it is a network or FUSE mount point.
    bool changedNow() const { return poll_.changedNow(); }
    bool changed() const { return poll_.changed(); }

private:
    MountTable table_{true};
    MountTree tree_{table_};
    // The scope's place in the tree; null when the tree is not known.
    const MountTree::Node* scope_ = nullptr;
    bool holdScope_ = false;
    std::vector<uint32_t> points_;                      // rising
    std::vector<std::pair<uint32_t, uint32_t>> inside_;  // rising runs [begin, end) of the entries inside them
    MountChangePoll poll_{table_};
};

}  // namespace kestrova
