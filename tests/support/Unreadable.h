#pragma once

#include "support/AccessGate.h"

#include <memory>
#include <string>
#include <sys/types.h>

namespace kestrova::test {

// Makes a file or folder unreadable for the lifetime of the object, also for a test that runs as
// root (as CI does), whose permission bypass would read anything: for any other user the mode is
// cleared; for root every open of it by any thread is refused (EPERM) through a fanotify gate.
class Unreadable {
public:
    explicit Unreadable(const std::string& path);
    // Gives the mode back and lets opens through again.
    ~Unreadable();
    Unreadable(const Unreadable&) = delete;
    Unreadable& operator=(const Unreadable&) = delete;

    // Whether an open of the path now fails; otherwise reason() says why (for a test's skip).
    bool effective() const;
    const std::string& reason() const { return reason_; }

private:
    std::string path_;
    mode_t mode_ = 0;
    bool modeCleared_ = false;
    std::unique_ptr<AccessGate> gate_;
    std::string reason_;
};

// Makes a folder read-only for the lifetime of the object, also for root: for any other user the
// write bits are cleared; for root, which writes whatever the mode says, a read-only bind mount of
// the folder is laid over it, in the test's own mount namespace.
class ReadOnlyFolder {
public:
    explicit ReadOnlyFolder(const std::string& path);
    // Takes the mount away and gives the mode back.
    ~ReadOnlyFolder();
    ReadOnlyFolder(const ReadOnlyFolder&) = delete;
    ReadOnlyFolder& operator=(const ReadOnlyFolder&) = delete;

    // Whether a new file can no longer be made in the folder; otherwise reason() says why.
    bool effective() const;
    const std::string& reason() const { return reason_; }

private:
    std::string path_;
    mode_t mode_ = 0;
    bool modeCleared_ = false;
    bool mounted_ = false;
    std::string reason_;
};

}  // namespace kestrova::test
