#include "finder/RefreshFailureNote.h"

#include "platform/FileSystem.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

namespace kestrova {

std::optional<time_t> RefreshFailureNote::failedAt() const {
    std::string text;
    if (!FileSystem::readRegularFilePrefix(path_, 512, text)) return std::nullopt;
    char* end = nullptr;
    const long long at = std::strtoll(text.c_str(), &end, 10);
    if (end == text.c_str() || *end != '\n') return std::nullopt;
    return time_t(at);
}

bool RefreshFailureNote::backingOff(time_t now) const {
    const auto failed = failedAt();
    return failed && now >= *failed && now - *failed < retryAfterSeconds;
}

bool RefreshFailureNote::write(const std::string& reason, time_t now) const {
    const std::string text = std::to_string(now) + "\n" + reason + "\n";
    const int fd = ::open(path_.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) return false;
    const bool written = ::write(fd, text.data(), text.size()) == ssize_t(text.size());
    ::close(fd);
    return written;
}

void RefreshFailureNote::remove() const {
    ::unlink(path_.c_str());
}

std::string RefreshFailureNote::writeFailure(const std::string& path, int error) {
    if (error == ENOSPC || error == EDQUOT) return "the disk is full";
    return path + ": " + std::strerror(error);
}

}  // namespace kestrova
