#include "platform/MountKinds.h"

#include "platform/MountTable.h"
#include "platform/MountTree.h"

namespace kestrova {

bool MountKinds::isPseudo(int fd, dev_t device) {
    std::lock_guard lock(lock_);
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
    std::call_once(treeRead_, [this] { tree_ = std::make_unique<const MountTree>(MountTable()); });
    return *tree_;
}

bool MountKinds::passedOverBelow(int fd, std::string_view relative) {
    const MountTree::Node* node = tree().atFolder(fd);
    return node && node->passedOverAlong(relative);
}

}  // namespace kestrova
