#pragma once

#include <ctime>
#include <optional>
#include <string>

namespace kestrova {

// The note beside the index of when and why the last refresh could not keep it
// ("<seconds since 1970>\n<reason>\n"): the next refresh waits a while after it, queries walk
// while it is there (what the index holds grows old), and the app shows its reason. A refresh
// that keeps the index removes it.
class RefreshFailureNote {
public:
    // After a refresh that could not keep the index, the next waits this long: a full disk or a
    // folder in the way must not cost a walk of the whole computer at every query.
    static constexpr time_t retryAfterSeconds = 300;

    explicit RefreshFailureNote(std::string path) : path_(std::move(path)) {}

    // When the last refresh failed, if it did and none has succeeded since.
    std::optional<time_t> failedAt() const;
    // Whether a failed refresh is too recent at `now` for another attempt (a clock set back
    // allows one).
    bool backingOff(time_t now) const;
    // Notes that the index is not kept, and why, as of `now`. False when the note cannot be
    // written (the disk is full to the last byte).
    bool write(const std::string& reason, time_t now) const;
    // Takes the note away: the index is kept again.
    void remove() const;

    // Why writing to `path` failed with `error`, in a few plain words.
    static std::string writeFailure(const std::string& path, int error);

private:
    std::string path_;
};

}  // namespace kestrova
