#pragma once

#include <cstdint>
#include <optional>

namespace kestrova {

// Whether a refresh reads the status of every file. A file written in place moves nothing in
// its folder: only reading the status of every file finds it, which costs a refresh of the whole
// computer many times what looking at its folders does. So it is done at every refresh while it
// is quick, and otherwise once so long has passed that it takes a twentieth of the time at most;
// in between, the moves it found stand beside the index.
class FileStatusPacing {
public:
    // When every file's status was last read (nanoseconds since 1970) and how long that took.
    struct Reading {
        int64_t atNs = 0;
        int64_t forNs = 0;
    };
    static constexpr int64_t quickNs = 1000000000;
    static constexpr int64_t share = 20;

    // For a refresh starting at `nowNs`, after the reading `last` (none known: this one reads).
    FileStatusPacing(std::optional<Reading> last, int64_t nowNs);

    // Whether this refresh reads every file's status.
    bool readFiles() const { return readFiles_; }
    // The reading to keep beside the index once the refresh is done: this one, which took
    // `tookNs`, when it read every file; else the last one.
    Reading kept(int64_t tookNs) const;

private:
    std::optional<Reading> last_;
    int64_t startNs_;
    bool readFiles_;
};

}  // namespace kestrova
