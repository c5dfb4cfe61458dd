/*
 * Decides, for each entry the walk meets, whether it is entered, kept empty or passed over. It
 * combines the mount tree read at construction with a changed flag; once that flag is set, folders
 * are also judged by their devices through MountTable. rootMounts and lookAgain can only set the
 * flag to true; the const tests just read it, with relaxed ordering.
 */
#include "core/scan/ScanMountRule.h"

#include "core/scan/FileNode.h"
#include "platform/FileIdentity.h"

#include <dirent.h>

namespace kestrova {

ScanMountRule::ScanMountRule() = default;

const MountTree::Node* ScanMountRule::rootMounts(int rootFd) {
    const MountTree::Node* mounts = rootFd >= 0 ? tree_.atFolder(rootFd) : nullptr;
    // With no place for the root in the tree, any folder may be a mount point, so judging by
    // device is switched on.
    if (!mounts) changed_.store(true, std::memory_order_relaxed);
    return mounts;
}

void ScanMountRule::lookAgain() {
    // Once set, the flag stays set and the table is no longer polled.
    if (!changed() && table_.changed()) changed_.store(true, std::memory_order_relaxed);
}

bool ScanMountRule::passesOver(const MountTree::Node* below, int dirfd, const char* name, unsigned char type,
                               uint64_t folderDevice) const {
    // A folder the table names as passed over is skipped without asking anything about it.
    if (below && below->passedOver()) return true;
    // Only folders, or entries whose type the listing leaves unknown, can be mount points; before
    // any change the table alone answers.
    return (type == DT_DIR || type == DT_UNKNOWN) && changed() &&
           MountTable::isNetworkMountPoint(dirfd, name, dev_t(folderDevice));
}

bool ScanMountRule::becameNetworkMount(int dirfd, const char* name, uint64_t device) const {
    return changed() && MountTable::isNetworkMountPoint(dirfd, name, dev_t(device));
}

bool ScanMountRule::enters(const MountTree::Node* below, const struct stat& st, const FileNode* parent,
                           uint64_t parentDevice) const {
    const bool unknownMounts = changed();
    const bool mountPoint = below && below->mountPoint;
    const auto up = [](const FileNode* folder) { return static_cast<const FileNode*>(folder->parent()); };
    const auto identity = [](const FileNode* folder) {
        return FileIdentity{folder->folder()->device, folder->folder()->inode};
    };
    // The folder's device and inode are checked against `parent` and its ancestors, reached
    // through `up`; a loop found there means the folder is not entered.
    if (MountTable::loopsBack(mountPoint || unknownMounts, FileIdentity::of(st), parent, up, identity)) return false;
    // With the table unchanged, a known mount point is entered unless it is a pseudo file system.
    if (mountPoint && !unknownMounts) return !below->pseudo();
    // A folder on another device than its parent, met once the table changed: by the table of now.
    return uint64_t(st.st_dev) == parentDevice || MountTable::walksIntoDevice(st.st_dev);
}

}  // namespace kestrova
