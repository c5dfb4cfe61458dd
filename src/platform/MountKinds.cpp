/*
 * Caches per device whether its file system is a kernel pseudo one, under a mutex, and reads the
 * mount table and its tree once, on first demand, for all the walks that share the object.
 */
#include "platform/MountKinds.h"

#include "platform/MountTable.h"
#include "platform/MountTree.h"

namespace kestrova {

bool MountKinds::isPseudo(int fd, dev_t device) {
    std::lock_guard lock(lock_);
    // A linear search over the devices seen so far; a device not yet seen is asked once and added.
    for (const auto& [known, pseudo] : known_)
        if (known == device) return pseudo;
    ++lookups_;
    const bool pseudo = MountTable::isPseudoFileSystem(fd);
    known_.emplace_back(device, pseudo);
    return pseudo;
}

int MountKinds::lookups() const {
    std::lock_guard lock(lock_);
    return lookups_;
}

const MountTree& MountKinds::tree() {
    std::call_once(treeRead_, [this] {
        table_ = std::make_unique<const MountTable>(true);
        tree_ = std::make_unique<const MountTree>(*table_);
    });
    return *tree_;
}

bool MountKinds::changedSinceRead() {
    // Builds the table and tree on the first call, so table_ is set before it is polled below.
    tree();
    // Once a change is seen the answer stays true, and the table is no longer polled.
    if (!changed_.load(std::memory_order_relaxed) && table_->changed()) changed_ = true;
    return changed_.load(std::memory_order_relaxed);
}

bool MountKinds::passedOverBelow(int fd, std::string_view relative) {
    const MountTree::Node* node = tree().atFolder(fd);
    return node && node->passedOverAlong(relative);
}

}  // namespace kestrova
