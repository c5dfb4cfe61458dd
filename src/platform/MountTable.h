#pragma once

#include "platform/FileIdentity.h"
#include "platform/UniqueFd.h"

#include <algorithm>
#include <cstdint>
#include <string>
#include <string_view>
#include <sys/types.h>
#include <vector>

namespace kestrova {

// The mount table of this process (/proc/self/mountinfo), the one place that reads it, and what
// walks of folders decide from it: which mounts hold a kernel pseudo file system, which folders
// may be bind mounts looping back to a folder above them. The table is read without opening or
// touching any mount point: opening an automount point would mount it, and a status call on a
// network mount whose server went away would wait for minutes or for ever.
class MountTable {
public:
    // One line of the table.
    struct Mount {
        int id = 0;        // the mount's own number
        int parentId = 0;  // the number of the mount it sits on
        dev_t device = 0;  // as the table gives it ("major:minor")
        std::string root;  // the folder of its file system that is mounted ("/" for all of it), decoded
        std::string path;  // where it is mounted, decoded
        std::string type;  // "ext4", "proc", ...
        std::string source;  // "/dev/sda1", "tmpfs", ...
    };

    // Reads the table now. With `watch` it stays open, so that changed() can tell of a mount made
    // or removed since; readable() is false when it could not be read.
    explicit MountTable(bool watch = false);

    // The mounts in the text of a table, in its order; lines that do not parse are left out.
    // Space, tab, line feed and backslash in names are written as "\ooo" and come out decoded.
    static std::vector<Mount> parse(std::string_view text);

    // Whether the table was read.
    bool readable() const { return readable_; }
    // Its mounts, in its order.
    const std::vector<Mount>& mounts() const { return mounts_; }
    // The type of the first mount of `device` ("ext4", "devtmpfs"), or empty when it is not listed.
    std::string typeOfDevice(dev_t device) const;
    // Whether a mount was made or removed since the table was read (only when watched).
    bool changed() const;
    // The mount an absolute path lives on, told from its text alone: the one mounted last at the
    // longest mount point that is the path or a folder above it (a mount point is its own
    // mount's). Null when none is (the table was not read). Links on the way are not resolved.
    const Mount* holding(std::string_view path) const;

    // True when the table lists `device` with a kernel pseudo file-system type (below). Reads the
    // table again for each question, so that a mount made during a walk is known.
    static bool isPseudoDevice(dev_t device);
    // True when the open folder `fd` is on a kernel pseudo file system: proc, sysfs, devtmpfs,
    // devpts, cgroup, debugfs, tracefs, securityfs, bpf, pstore, configfs, mqueue, autofs. Walks
    // never descend into those.
    static bool isPseudoFileSystem(int fd);
    // The same test on a file-system magic number from statfs().
    static bool isPseudoFileSystemType(int64_t magic);
    // The same test on a type name from the table.
    static bool isPseudoFileSystemName(std::string_view type);

    // Whether a type name from the table is a network or FUSE file system (nfs, nfs4, cifs, smb3,
    // smbfs, 9p, ceph, afs, lustre, FUSE ("fuse" and every "fuse.*" such as sshfs, gvfs or
    // rclone), ...): slow or costly to list, and a status call on one whose server went away
    // waits for minutes or for ever, so walks leave them out unless they start inside one.
    static bool isNetworkFileSystemName(std::string_view type);

    // Whether entry `name` of the open folder `dirfd`, which lives on `folderDevice`, is a mount
    // point of a network or FUSE file system, told without waiting on one whose server went away:
    // its device comes from a status call that takes what the kernel holds (AT_STATX_DONT_SYNC,
    // which FUSE and NFS answer without asking their server), the type of that device from the
    // table of now. For a walk that saw the table change since it read it: a mount made
    // meanwhile is not in the table it holds, and its plain status call may never come back.
    static bool isNetworkMountPoint(int dirfd, const char* name, dev_t folderDevice);

    // Whether a walk goes into a mount of `device` that it meets below where it started: not
    // when the table of now lists it with a kernel pseudo, a network or a FUSE file system.
    static bool walksIntoDevice(dev_t device);

    // Whether a folder of identity `id`, met below `parent`, is `parent` or one of the folders
    // above it: a bind mount of an ancestor, which a walk would list again below itself without
    // end, so it is not descended into. Only a mount point can be one: the ancestors are asked
    // only when `mayBeMountPoint` (the table names the folder a mount point, or cannot tell).
    // `up(folder)` gives the folder above (null at the top), `identityOf(folder)` its identity.
    template <typename Folder, typename Up, typename IdentityOf>
    static bool loopsBack(bool mayBeMountPoint, const FileIdentity& id, const Folder* parent, Up&& up,
                          IdentityOf&& identityOf) {
        if (!mayBeMountPoint) return false;
        for (const Folder* f = parent; f; f = up(f))
            if (identityOf(f) == id) return true;
        return false;
    }

    // How many folders a walk may keep open at once: a quarter of the descriptors the process may
    // have, at most `most`; past it, folders are opened again from the top of the walk.
    static int heldFolderBudget(int most);

private:
    std::vector<Mount> mounts_;
    UniqueFd watched_;
    bool readable_ = false;
};

}  // namespace kestrova
