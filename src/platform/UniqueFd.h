#pragma once

#include <unistd.h>
#include <utility>

namespace kestrova {

// Owns one file descriptor and closes it when it goes, so that no way out of a function leaks
// one. Move-only; -1 stands for none.
class UniqueFd {
public:
    UniqueFd() = default;
    // Takes ownership of `fd` (may be -1).
    explicit UniqueFd(int fd) : fd_(fd) {}
    UniqueFd(UniqueFd&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
    UniqueFd& operator=(UniqueFd&& other) noexcept {
        if (this != &other) reset(std::exchange(other.fd_, -1));
        return *this;
    }
    UniqueFd(const UniqueFd&) = delete;
    UniqueFd& operator=(const UniqueFd&) = delete;
    ~UniqueFd() { reset(); }

    // The descriptor, still owned; -1 when none.
    int get() const { return fd_; }
    // Whether a descriptor is held.
    bool valid() const { return fd_ >= 0; }
    // Gives up ownership without closing, for a holder of its own.
    int release() { return std::exchange(fd_, -1); }
    // Closes the descriptor held and takes `fd` in its place.
    void reset(int fd = -1) {
        if (fd_ >= 0 && fd_ != fd) ::close(fd_);
        fd_ = fd;
    }
    // Closes the descriptor now and says whether the close succeeded, for a file written through
    // it: some file systems report a failed write only at the close. The descriptor is gone
    // either way (it is never closed twice). True when none was held.
    bool close() {
        const int fd = std::exchange(fd_, -1);
        return fd < 0 || ::close(fd) == 0;
    }

private:
    int fd_ = -1;
};

}  // namespace kestrova
