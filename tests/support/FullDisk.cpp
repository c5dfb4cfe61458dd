/*
 * Mounts a tmpfs of `bytes` over the folder inside the process's private mount namespace; fill()
 * then writes one file there until a further byte fails with ENOSPC, free() unlinks that file, and
 * the destructor detaches the mount. When the namespace is missing or the mount fails,
 * unavailable_ holds the reason and mounted_ stays false.
 */
#include "support/FullDisk.h"

#include "support/MountNamespace.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <sys/mount.h>
#include <unistd.h>
#include <vector>

namespace kestrova::test {

namespace {

const char kFilling[] = "/.filling";

}  // namespace

FullDisk::FullDisk(std::string folder, size_t bytes) : folder_(std::move(folder)) {
    if (const std::string& why = privateMountsUnavailable(); !why.empty()) {
        unavailable_ = why;
        return;
    }
    std::error_code ec;
    std::filesystem::create_directories(folder_, ec);
    const std::string options = "size=" + std::to_string(bytes) + ",mode=0755";
    if (::mount("tmpfs", folder_.c_str(), "tmpfs", 0, options.c_str()) != 0) {
        unavailable_ = std::string("cannot mount a tmpfs here: ") + std::strerror(errno);
        return;
    }
    mounted_ = true;
}

FullDisk::~FullDisk() {
    if (mounted_) ::umount2(folder_.c_str(), MNT_DETACH);
}

bool FullDisk::fill() {
    const int fd = ::open((folder_ + kFilling).c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
    if (fd < 0) return false;
    // Large pieces while they fit, then single bytes up to the last one.
    std::vector<char> chunk(64 * 1024, 'x');
    // Halves the piece after each short or failed write (65536, 32768, … down to 1), so after the
    // one-byte round not even a single byte fits.
    for (size_t size = chunk.size(); size > 0; size /= 2)
        while (::write(fd, chunk.data(), size) == ssize_t(size)) {
        }
    const bool full = ::write(fd, chunk.data(), 1) < 0 && errno == ENOSPC;
    ::close(fd);
    return full;
}

void FullDisk::free() {
    ::unlink((folder_ + kFilling).c_str());
}

}  // namespace kestrova::test
