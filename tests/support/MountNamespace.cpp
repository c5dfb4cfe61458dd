#include "support/MountNamespace.h"
#include "support/OwnCalls.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sched.h>
#include <sys/mount.h>
#include <unistd.h>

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

ScopedMount::ScopedMount(const std::string& source, const std::string& at, const char* type, unsigned long flags,
                         const char* options)
    : at_(at) {
    const OwnCalls own;  // the fixture's own mount, wherever the test makes it
    if (!privateMountsUnavailable().empty()) {
        why_ = privateMountsUnavailable();
    } else if (::mount(source.c_str(), at.c_str(), type, flags, options) != 0) {
        why_ = "cannot mount " + source + " at " + at + ": " + std::strerror(errno);
    } else {
        mounted_ = true;
        held_ = ::open(at.c_str(), O_PATH | O_CLOEXEC);
    }
}

ScopedMount::~ScopedMount() {
    if (!mounted_) return;
    const OwnCalls own;
    // Through the descriptor, the mount is found where it is now.
    if (held_ < 0 || ::umount2(("/proc/self/fd/" + std::to_string(held_)).c_str(), MNT_DETACH) != 0)
        ::umount2(at_.c_str(), MNT_DETACH);
    if (held_ >= 0) ::close(held_);
}

ScopedBindMount::ScopedBindMount(const std::string& from, const std::string& at)
    : ScopedMount(from, at, nullptr, MS_BIND, nullptr) {}

ScopedTmpfsMount::ScopedTmpfsMount(const std::string& at)
    : ScopedMount("kestrova-test", at, "tmpfs", MS_NOSUID | MS_NODEV, "size=16m,mode=0755") {}

}  // namespace kestrova::test
