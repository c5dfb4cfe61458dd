#pragma once

#include <ctime>
#include <optional>
#include <string>
#include <sys/stat.h>

namespace kestrova {

// The note beside the index of when and why the last refresh could not keep it
// ("<seconds since 1970>\n<reason>\n"): the next refresh waits a while after it, queries walk
// while it is there (what the index holds grows old), and the app shows its reason. A refresh
// that keeps the index removes it. Whatever is at its name counts as a note, also one left empty
// or cut short when the disk had no room for it.
class RefreshFailureNote {
public:
    // After a refresh that could not keep the index, the next waits this long: a full disk or a
    // folder in the way must not cost a walk of the whole computer at every query.
    static constexpr time_t retryAfterSeconds = 300;

    explicit RefreshFailureNote(std::string path) : path_(std::move(path)) {}

    // Whether there is a note.
    bool present() const;
    // When the last refresh failed, if it did and none has succeeded since: the time the note
    // gives, or when it was written when it gives none. Nothing either when what is at its name
    // is not a regular file.
    std::optional<time_t> failedAt() const;
    // The reason noted; empty when the note gives none, nothing when there is no note.
    std::optional<std::string> reason() const;
    // Whether a failed refresh is too recent at `now` for another attempt (a clock set back
    // allows one).
    bool backingOff(time_t now) const;
    // Notes that the index is not kept, and why, as of `now`. False when the note cannot be
    // written (the disk is full to the last byte, or its name is taken by anything but a file).
    bool write(const std::string& reason, time_t now) const;
    // Writes a note giving `reason` and no time: one kept ready to take another's place
    // (moveTo()), which then counts from when it was put there. False when it cannot be written.
    bool writeUndated(const std::string& reason) const;
    // Puts this note in the place of `note` and dates it `now`: a rename, which a disk full to
    // the last byte still allows where no note can be written. False when it cannot.
    bool moveTo(const RefreshFailureNote& note, time_t now) const;
    // Takes the note away: the index is kept again.
    void remove() const;

    // Why writing to `path` failed with `error`, in a few plain words.
    static std::string writeFailure(const std::string& path, int error);

private:
    bool writeText(const std::string& text) const;
    // The note's text when it is a regular file (and its status), read without waiting or
    // following a link.
    std::optional<std::string> text(struct stat* status = nullptr) const;

    std::string path_;
};

}  // namespace kestrova
