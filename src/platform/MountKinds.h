#pragma once

#include "platform/MountTree.h"

#include <atomic>
#include <memory>
#include <mutex>
#include <string_view>
#include <sys/types.h>
#include <utility>
#include <vector>

namespace kestrova {

// Remembers for each device whether it holds a kernel pseudo file system (proc, sysfs, ...), so
// that a walk or a search that opens many folders asks the kernel once per mount rather than
// once per folder. Safe to share between threads.
class MountKinds {
public:
    // Whether the open folder `fd`, which lives on `device`, is on a pseudo file system; the
    // file system is asked only the first time the device is seen.
    bool isPseudo(int fd, dev_t device);
    // How many times the file system was asked.
    int lookups() const;

    // The mount points of the table as it was when first asked, read once for all the walks
    // that share this object.
    const MountTree& tree();
    // Whether a mount was made or removed since tree() read the table (and for good once one
    // was): the tree may then miss a network or FUSE mount made meanwhile.
    bool changedSinceRead();
    // Whether `relative` below the open folder `fd` lies on, or is, a network or FUSE mount
    // that a walk starting at `fd` passes over (see MountTree::Node::passedOver()). Decided
    // from the table alone, without touching anything below `fd`.
    bool passedOverBelow(int fd, std::string_view relative);

private:
    mutable std::mutex lock_;
    std::vector<std::pair<dev_t, bool>> known_;
    int lookups_ = 0;
    std::once_flag treeRead_;
    std::unique_ptr<const MountTable> table_;  // kept open, to tell of a change
    std::unique_ptr<const MountTree> tree_;
    std::atomic<bool> changed_{false};
};

}  // namespace kestrova
