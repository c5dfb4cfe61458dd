#pragma once

#include <mutex>
#include <sys/types.h>
#include <utility>
#include <vector>

namespace kestrova {

// Remembers for each device whether it holds a kernel pseudo file system (proc, sysfs, ...), so
// that a walk or a search that opens many folders asks the kernel once per mount rather than
// once per folder. Safe to share between threads.
class MountKinds {
public:
    // Whether the open folder `fd`, which lives on `device`, is on a pseudo file system; the
    // file system is asked only the first time the device is seen.
    bool isPseudo(int fd, dev_t device);
    // How many times the file system was asked.
    int lookups() const;

private:
    mutable std::mutex lock_;
    std::vector<std::pair<dev_t, bool>> known_;
    int lookups_ = 0;
};

}  // namespace kestrova
