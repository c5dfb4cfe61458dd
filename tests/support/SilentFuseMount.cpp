#include "support/SilentFuseMount.h"

#include "support/MountNamespace.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/mount.h>
#include <unistd.h>

namespace kestrova::test {

SilentFuseMount::SilentFuseMount(const std::string& at) : path_(at) {
    if (const std::string& why = privateMountsUnavailable(); !why.empty()) {
        reason_ = why;
        return;
    }
    const int device = ::open("/dev/fuse", O_RDWR | O_CLOEXEC);
    if (device < 0) {
        reason_ = std::string("cannot open /dev/fuse to make a FUSE mount: ") + std::strerror(errno);
        return;
    }
    device_ = device;
    // The kernel's first request (its greeting) is never read, so it never gets an answer and
    // every later request waits behind it.
    const std::string options = "fd=" + std::to_string(device) + ",rootmode=40000,user_id=0,group_id=0";
    if (::mount("kestrova-silent", at.c_str(), "fuse", MS_NOSUID | MS_NODEV, options.c_str()) != 0) {
        reason_ = std::string("cannot mount a FUSE file system here: ") + std::strerror(errno);
        abort();
        return;
    }
    mounted_ = true;
}

SilentFuseMount::~SilentFuseMount() {
    abort();
    if (mounted_) ::umount2(path_.c_str(), MNT_DETACH);
}

void SilentFuseMount::abort() {
    if (const int fd = device_.exchange(-1); fd >= 0) ::close(fd);
}

MountDeadline::MountDeadline(std::chrono::seconds limit, std::initializer_list<SilentFuseMount*> mounts) {
    watch_ = std::thread([this, limit, list = std::vector<SilentFuseMount*>(mounts)] {
        std::unique_lock guard(lock_);
        if (stop_.wait_for(guard, limit, [this] { return stopped_; })) return;
        passed_ = true;
        for (SilentFuseMount* mount : list) mount->abort();
    });
}

MountDeadline::~MountDeadline() {
    {
        std::lock_guard guard(lock_);
        stopped_ = true;
        stop_.notify_all();
    }
    watch_.join();
}

bool MountDeadline::passed() const {
    std::lock_guard guard(lock_);
    return passed_;
}

}  // namespace kestrova::test
