#pragma once

#include <string>

namespace kestrova::test {

// A small tmpfs mounted over a folder (inside the test process's own mount namespace), which
// fill() makes full to the last byte and free() empties again. Unmounted when it goes; the
// files written inside it go with it.
class FullDisk {
public:
    // Mounts a tmpfs of `bytes` over `folder` (made when missing).
    FullDisk(std::string folder, size_t bytes);
    ~FullDisk();
    FullDisk(const FullDisk&) = delete;
    FullDisk& operator=(const FullDisk&) = delete;

    // Empty when the tmpfs is mounted; otherwise why not, for the skip.
    const std::string& unavailable() const { return unavailable_; }
    // Fills the file system with one file until not a byte more fits. False when it cannot.
    bool fill();
    // Removes the filling.
    void free();

private:
    std::string folder_;
    std::string unavailable_;
    bool mounted_ = false;
};

}  // namespace kestrova::test

// Skips the current test, with the reason, unless `disk` could be mounted.
#define KESTROVA_SKIP_UNLESS_MOUNTED(disk)                                   \
    do {                                                                     \
        if (const std::string& why = (disk).unavailable(); !why.empty())     \
            GTEST_SKIP() << why;                                             \
    } while (false)
