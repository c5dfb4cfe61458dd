#include "platform/MountKinds.h"

#include "platform/MountTable.h"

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

}  // namespace kestrova
