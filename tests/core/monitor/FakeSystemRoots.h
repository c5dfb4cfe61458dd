#pragma once

// A fake /proc and /sys for the monitor's tests, each under its own folder, which the readers
// read in place of the real ones.

#include "support/ScopedEnvironment.h"
#include "support/TempDir.h"

#include <cstdint>
#include <string>
#include <unistd.h>

namespace kestrova::test {

class FakeRoots {
public:
    FakeRoots() : proc_("KESTROVA_PROC_ROOT", dir / "proc"), sys_("KESTROVA_SYS_ROOT", dir / "sys") {
        dir.makeDir("proc");
        dir.makeDir("sys");
    }
    std::string proc(const std::string& rel, const std::string& content) const { return dir.writeFile("proc/" + rel, content); }
    std::string sys(const std::string& rel, const std::string& content) const { return dir.writeFile("sys/" + rel, content); }

    // One /proc/<pid>/stat line with the fields the sampler reads; the rest are plausible fillers.
    void process(int pid, const std::string& name, uint64_t utime, uint64_t stime, uint64_t start, int64_t rssPages) const {
        proc(std::to_string(pid) + "/stat", std::to_string(pid) + " (" + name + ") S 1 1 1 0 -1 4194560 100 0 0 0 " +
                                                std::to_string(utime) + " " + std::to_string(stime) + " 0 0 20 0 1 0 " +
                                                std::to_string(start) + " 1000000 " + std::to_string(rssPages) +
                                                " 18446744073709551615 1 1 0 0 0 0 0 0 0 0 0 0 17 3 0 0 0 0 0\n");
    }

    TempDir dir;

private:
    ScopedEnvironment proc_;
    ScopedEnvironment sys_;
};

inline const double kHz = double(::sysconf(_SC_CLK_TCK));
inline const int64_t kPage = ::sysconf(_SC_PAGESIZE);

}  // namespace kestrova::test
