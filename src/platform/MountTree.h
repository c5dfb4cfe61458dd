#pragma once

#include "platform/MountTable.h"

#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace kestrova {

// The mount points of a mount table as a tree of folder names from "/" down, each with the type
// of the file system mounted there, so that a walk knows which entries of a folder are mount
// points, and of what, before it reads their status: the status of a network or FUSE mount whose
// server went away does not come back for minutes, or ever. Built from the table's text alone,
// without touching any mount.
class MountTree {
public:
    struct Node {
        std::string name;
        std::vector<Node> children;
        bool mountPoint = false;
        std::string type;  // of the file system on top here, when this folder is a mount point

        const Node* child(std::string_view childName) const;
        // Whether a walk that meets this folder below its start leaves it as an empty folder
        // without reading its status: a mount of a network or FUSE file system, entered only
        // when the user chose a folder inside it.
        bool passedOver() const { return mountPoint && MountTable::isNetworkFileSystemName(type); }
        // Whether a walk meeting it lists nothing inside it: a kernel pseudo file system.
        bool pseudo() const { return mountPoint && MountTable::isPseudoFileSystemName(type); }
        // Whether the way from this folder down to `relative` below it (names joined by '/')
        // crosses a folder that a walk starting here passes over, the last one included.
        bool passedOverAlong(std::string_view relative) const;
    };

    // An empty tree (nothing known) when the table could not be read or names a place that is
    // not an absolute path.
    explicit MountTree(const MountTable& table);

    // Whether the table was read.
    bool known() const { return root_ != nullptr; }
    // The folder at `path` (absolute, links resolved, as the table names places), holding the
    // mount points below it; a node without children when there are none; null when the tree is
    // not known.
    const Node* at(std::string_view path) const;
    // The same for an open folder, by the path the kernel gives for it; null also when that path
    // cannot be told (the folder was removed meanwhile).
    const Node* atFolder(int fd) const;
    // Whether `relative` (names joined by '/') below the folder `folder` of the tree is a mount
    // point or holds one; false when `folder` is null (nothing known).
    static bool holdsMountBelow(const Node* folder, std::string_view relative);

private:
    std::unique_ptr<Node> root_;
};

}  // namespace kestrova
