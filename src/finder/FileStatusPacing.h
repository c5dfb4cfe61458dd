#pragma once

#include <cstdint>
#include <optional>

namespace kestrova {

// Whether a refresh reads the status of every file. A file written in place moves nothing in
// its folder: only reading the status of every file finds it, which costs a refresh of the whole
// computer many times what looking at its folders does. So it is done at every refresh while it
// is quick, and otherwise once so long has passed that it takes a twentieth of the time at most,
// but at least once an hour; in between, the moves it found stand beside the index.
class FileStatusPacing {
public:
    // When every file's status was last read (nanoseconds since 1970) and how long that took
    // (measured on a clock that stands still while the machine sleeps).
    struct Reading {
        int64_t atNs = 0;
        int64_t forNs = 0;
    };
    static constexpr int64_t quickNs = 1000000000;
    static constexpr int64_t share = 20;
    // The longest wait between two readings, whatever the last one took: a reading stretched by
    // a stopped process, or figures read from a damaged file, never hold the next one off longer.
    static constexpr int64_t longestWaitNs = int64_t(3600) * 1000000000;

    // For a refresh starting at `nowNs`, after the reading `last` (none known: this one reads).
    // Any figures are taken: those of the file beside the index are outside input.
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
