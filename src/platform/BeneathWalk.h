#pragma once

#include "platform/DirectoryReader.h"
#include "platform/FileIdentity.h"
#include "platform/MountTable.h"
#include "platform/MountTree.h"
#include "platform/UniqueFd.h"

#include <string>
#include <string_view>
#include <sys/stat.h>
#include <vector>

namespace kestrova {

class MountKinds;

// A depth-first walk of the folders below an open folder that cannot be led out of it: every
// folder is opened relative to the one listed before it or beneath the root, never through a
// link, and only while it is still the folder (device and inode) that its parent listed, so a
// folder swapped for a link or another folder mid-walk is left out. Folders on a pseudo file
// system (asked once per device) are not listed. A network or FUSE mount below the root, known
// by its place in the mount table, is neither listed nor asked for its status: the caller asks
// passedOver() before it reads an entry's status (the status of such a mount whose server went
// away never comes back). Not thread-safe; one walk per thread.
class BeneathWalk {
public:
    // `rootFd` stays the caller's and must stay open for the walk.
    BeneathWalk(int rootFd, const struct stat& rootStat, MountKinds& mounts);
    BeneathWalk(const BeneathWalk&) = delete;
    BeneathWalk& operator=(const BeneathWalk&) = delete;

    // The folder being listed, for the listing callback.
    struct Folder {
        const std::string& relative;  // below the root, names joined by '/'; empty for the root
        DirectoryReader& reader;      // its entries; reader.fd() for fstatat() relative to it
        dev_t device;
        const MountTree::Node* mounts;  // the mount points below it, by name; null when unknown
        bool mountsChanged;  // a mount was made or removed since the walk read the table
    };

    // Whether the entry `name` of the folder being listed is a network or FUSE mount point that
    // the walk leaves out: its status is not to be read, nor is it entered. Told by the table
    // read at the start, then, once it changed, also by the entry's device as the kernel holds
    // it (a mount made meanwhile).
    static bool passedOver(const Folder& folder, std::string_view name) {
        const MountTree::Node* below = folder.mounts ? folder.mounts->child(name) : nullptr;
        if (below && below->passedOver()) return true;
        return folder.mountsChanged && MountTable::isNetworkMountPoint(folder.reader.fd(), std::string(name).c_str(), folder.device);
    }

    // Queues a subfolder of the folder being listed, with the status its listing gave.
    void enter(const Folder& folder, std::string_view name, const struct stat& st);

    // Lists the root, then every folder queued, last queued first. `stop()` is asked before each
    // folder; `list(folder)` reads its entries. False when stopped.
    template <typename Stop, typename List>
    bool run(Stop&& stop, List&& list) {
        if (stop()) return false;
        listRoot(list);
        while (!pending_.empty()) {
            if (stop()) return false;
            Pending next = std::move(pending_.back());
            pending_.pop_back();
            const int fd = open(next);
            if (fd < 0) continue;  // unreadable, or no longer the folder listed
            listOne(fd, next.relative, dev_t(next.identity.device), next.mounts, list);
        }
        return true;
    }

private:
    struct Pending {
        std::string relative;
        FileIdentity identity;  // as its parent listed it
        dev_t parentDevice;
        const MountTree::Node* mounts;  // below it, by name; null when none or unknown
    };

    template <typename List>
    void listRoot(List& list) {
        const int fd = reopenRoot();
        if (fd >= 0) listOne(fd, std::string(), rootDevice_, rootMounts_, list);
    }
    template <typename List>
    void listOne(int fd, const std::string& relative, dev_t device, const MountTree::Node* mounts, List& list) {
        DirectoryReader reader(fd, buffer_.data(), buffer_.size());
        const size_t before = pending_.size();
        list(Folder {relative, reader, device, mounts, changedMounts()});
        // Kept open when it has subfolders: the next folder taken is one of them.
        if (pending_.size() > before) hold(relative, reader.release());
    }
    int reopenRoot();
    bool changedMounts();
    int open(const Pending& pending);
    void hold(const std::string& relative, int fd);

    int rootFd_;
    dev_t rootDevice_;
    MountKinds& mounts_;
    bool rootIsPseudo_;
    const MountTree::Node* rootMounts_;
    std::vector<Pending> pending_;
    std::vector<char> buffer_;
    std::string heldRelative_;
    UniqueFd heldFd_;
};

}  // namespace kestrova
