#include "support/Unreadable.h"

#include "support/MountNamespace.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

namespace kestrova::test {

Unreadable::Unreadable(const std::string& path) : path_(path) {
    if (::geteuid() != 0) {
        struct stat st {};
        if (::lstat(path.c_str(), &st) == 0) {
            mode_ = st.st_mode & 07777;
            modeCleared_ = ::chmod(path.c_str(), 0) == 0;
        }
        return;
    }
    // Root reads whatever the mode says, so the mode is left as it is (and nothing unreadable is
    // left behind when the test is killed); the gate alone refuses.
    gate_ = std::make_unique<AccessGate>(path, AccessGate::Access::open, AccessGate::Answer::deny);
    if (!gate_->available()) reason_ = "running as root and " + gate_->reason();
}

Unreadable::~Unreadable() {
    gate_.reset();
    if (modeCleared_) ::chmod(path_.c_str(), mode_);
}

bool Unreadable::effective() const {
    const int fd = ::open(path_.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return true;
    ::close(fd);
    return false;
}

ReadOnlyFolder::ReadOnlyFolder(const std::string& path) : path_(path) {
    if (::geteuid() != 0) {
        struct stat st {};
        if (::stat(path.c_str(), &st) == 0) {
            mode_ = st.st_mode & 07777;
            modeCleared_ = ::chmod(path.c_str(), mode_ & ~0222) == 0;
        }
        return;
    }
    // The mount lives in the test's own mount namespace, so that a test killed midway leaves no
    // read-only folder behind.
    if (const std::string& why = privateMountsUnavailable(); !why.empty()) {
        reason_ = "running as root and " + why;
        return;
    }
    if (::mount(path.c_str(), path.c_str(), nullptr, MS_BIND, nullptr) != 0) {
        reason_ = std::string("running as root and cannot bind-mount the folder: ") + std::strerror(errno);
        return;
    }
    mounted_ = true;
    if (::mount(nullptr, path.c_str(), nullptr, MS_REMOUNT | MS_BIND | MS_RDONLY, nullptr) != 0)
        reason_ = std::string("running as root and cannot make the bind mount read-only: ") + std::strerror(errno);
}

ReadOnlyFolder::~ReadOnlyFolder() {
    if (mounted_) ::umount2(path_.c_str(), MNT_DETACH);
    if (modeCleared_) ::chmod(path_.c_str(), mode_);
}

bool ReadOnlyFolder::effective() const {
    const std::string probe = path_ + "/.write-probe";
    const int fd = ::open(probe.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd < 0) return true;
    ::close(fd);
    ::unlink(probe.c_str());
    return false;
}

}  // namespace kestrova::test
