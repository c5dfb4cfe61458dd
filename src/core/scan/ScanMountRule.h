#pragma once

#include "platform/MountTable.h"
#include "platform/MountTree.h"

#include <atomic>
#include <cstdint>
#include <sys/stat.h>

namespace kestrova {

class FileNode;

// The mount points one scan meets, judged without touching them: which folders its walk enters,
// and which network or FUSE mounts it passes over. Mount points are known by their names from
// the table read when the rule is made: a pseudo file system stays an empty folder (opening an
// automount point would mount it), and so does a bind mount of a folder above it, which would be
// listed again below itself without end. The table stays watched: once a mount was made or
// removed during the walk (or when the root's place in the table cannot be told), every folder is
// judged by its device as well, as the kernel holds it, so that a mount made meanwhile holds
// nothing up. Safe to share between the walk's workers.
class ScanMountRule {
public:
    // Reads the mount table now and watches it.
    ScanMountRule();

    // The mount points below the open root folder `rootFd`, by their names; null when there are
    // none, or when the root's place in the table cannot be told (then any folder may be one).
    const MountTree::Node* rootMounts(int rootFd);
    // Looks whether the table changed since it was read (a poll, not a read): before a listing,
    // so that a mount made meanwhile is judged before anything on it is opened or asked.
    void lookAgain();

    // Whether entry `name` (ended by a zero byte) of the open folder `dirfd`, which lives on
    // `folderDevice`, is a network or FUSE mount point whose status is not to be asked: named so
    // by the table (`below`: what it names there, or null), or, once the table changed, by the
    // entry's device. `type` is the entry's type as the listing gives it.
    bool passesOver(const MountTree::Node* below, int dirfd, const char* name, unsigned char type,
                    uint64_t folderDevice) const;
    // Whether the folder `name` below the open folder `dirfd`, which was on `device` when it was
    // listed, has since become a network or FUSE mount point, which is not to be opened.
    bool becameNetworkMount(int dirfd, const char* name, uint64_t device) const;
    // Whether the walk lists the subfolder with status `st` of `parent`, which is on
    // `parentDevice`; the table names it `below` (null when it names nothing there).
    bool enters(const MountTree::Node* below, const struct stat& st, const FileNode* parent, uint64_t parentDevice) const;

private:
    bool changed() const { return changed_.load(std::memory_order_relaxed); }

    const MountTable table_ {true};
    const MountTree tree_ {table_};
    std::atomic<bool> changed_ {!table_.readable()};
};

}  // namespace kestrova
