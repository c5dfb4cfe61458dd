#pragma once

#include "state/SizeMode.h"

#include <cstddef>
#include <set>
#include <string>
#include <vector>

namespace kestrova {

class FileNode;

// The largest items of a scan below its root, files and folders together at every depth. The order: greater
// weight first, equal weights by name (FileNode::compareNames), then the order of a depth-first
// walk that takes a folder's last visible child first. Hidden bloat and everything below it is
// left out; items of no weight are never ranked. Pure; safe off the GUI thread.
class TopSizesRanking {
public:
    using BloatKeys = std::set<std::string, std::less<>>;

    // Every ranked item of the subtree of `root`, `root` itself left out, in rank order.
    static std::vector<FileNode*> flattenAndRank(const FileNode& root, SizeMode sizeMode, const BloatKeys& excludedBloat);

    // The first `limit` items of flattenAndRank's order, chosen without sorting every item.
    // Takes 24 bytes per ranked item while it runs.
    static std::vector<FileNode*> top(const FileNode& root, SizeMode sizeMode, const BloatKeys& excludedBloat,
                                      std::size_t limit);
};

}  // namespace kestrova
