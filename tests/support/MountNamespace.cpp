#include "support/MountNamespace.h"

#include <cerrno>
#include <cstring>
#include <sched.h>
#include <sys/mount.h>

namespace kestrova::test {

namespace {

std::string& unavailable() {
    static std::string reason = "the test entry point did not make a mount namespace of its own";
    return reason;
}

}  // namespace

void enterPrivateMountNamespace() {
    if (::unshare(CLONE_NEWNS) != 0) {
        unavailable() = std::string("cannot make a mount namespace of its own to mount in: ") + std::strerror(errno);
        return;
    }
    // A new namespace starts as a copy whose mounts still share events with the old one; cut
    // that, or an unmount here would also unmount there.
    if (::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) {
        unavailable() = std::string("cannot make the mounts of its own namespace private: ") + std::strerror(errno);
        return;
    }
    unavailable().clear();
}

const std::string& privateMountsUnavailable() {
    return unavailable();
}

}  // namespace kestrova::test
