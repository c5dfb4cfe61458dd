/*
 * Reads, writes, moves and removes the failure note at one path. Reads go through text(), which
 * opens only a regular file; failedAt() parses the leading seconds and reason() the second line.
 * Writes go through writeText(), which leaves anything but a regular file at the path alone, tries
 * DurableFile::write with mode 0600 without following a link, and else rewrites the file in place.
 */
#include "finder/RefreshFailureNote.h"

#include "finder/IndexFiles.h"
#include "platform/DurableFile.h"
#include "platform/ErrorText.h"
#include "platform/FileSystem.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace kestrova {

namespace {

// The most of a note that text() asks readPrefix for; the time and reason sit in its first two
// lines.
constexpr size_t kLongestNote = 512;

}  // namespace

std::optional<std::string> RefreshFailureNote::text(struct stat* status) const {
    struct stat st {};
    const UniqueFd fd(FileSystem::openRegularFile(path_, &st));
    std::string content;
    if (!fd.valid() || !FileSystem::readPrefix(fd.get(), st, kLongestNote, content)) return std::nullopt;
    if (status) *status = st;
    return content;
}

bool RefreshFailureNote::present() const {
    struct stat st {};
    return ::lstat(path_.c_str(), &st) == 0;
}

std::optional<time_t> RefreshFailureNote::failedAt() const {
    struct stat st {};
    const auto note = text(&st);
    if (!note) return std::nullopt;
    char* end = nullptr;
    const long long at = std::strtoll(note->c_str(), &end, 10);
    // No digits before the first line feed means no time of its own: "\nfull\n" or a note cut
    // short as "123" both fall back to the file's modification time, while "42\nfull\n" gives 42.
    if (end == note->c_str() || *end != '\n') return time_t(st.st_mtime);
    return time_t(at);
}

std::optional<std::string> RefreshFailureNote::reason() const {
    if (!present()) return std::nullopt;
    const auto note = text();
    // A note that is there but cannot be read as a regular file still has a reason: the empty one.
    if (!note) return std::string();
    const size_t first = note->find('\n');
    if (first == std::string::npos) return std::string();
    const size_t end = note->find('\n', first + 1);
    // For "42\ndisk\n", first is 2 and end is 7, so the reason is the 4 bytes from 3: "disk".
    return note->substr(first + 1, end == std::string::npos ? std::string::npos : end - first - 1);
}

bool RefreshFailureNote::backingOff(time_t now) const {
    const auto failed = failedAt();
    // A failure dated after `now`, as when the clock was set back, never holds a refresh back.
    return failed && now >= *failed && now - *failed < retryAfterSeconds;
}

bool RefreshFailureNote::write(const std::string& reason, time_t now) const {
    return writeText(std::to_string(now) + "\n" + reason + "\n");
}

bool RefreshFailureNote::writeUndated(const std::string& reason) const {
    return writeText("\n" + reason + "\n");
}

bool RefreshFailureNote::writeText(const std::string& note) const {
    // Anything but a file at its name stays as it is.
    struct stat st {};
    if (::lstat(path_.c_str(), &st) == 0 && !S_ISREG(st.st_mode)) return false;
    DurableFile::Options options;
    options.newFileMode = 0600;
    options.followLink = false;
    if (DurableFile::write(path_, note, options)) return true;
    // With no room for a new file, the note is written in place: even left empty, it marks the
    // failure.
    std::string why;
    const UniqueFd fd = IndexFiles::openRegular(path_, O_WRONLY | O_CREAT, why);
    // Cut to nothing before writing, so an older, longer note leaves no tail; if the write then
    // falls short, the empty file still marks the failure.
    if (!fd.valid() || ::ftruncate(fd.get(), 0) != 0) return false;
    return ::write(fd.get(), note.data(), note.size()) == ssize_t(note.size());
}

bool RefreshFailureNote::moveTo(const RefreshFailureNote& note, time_t now) const {
    struct stat st {};
    // Only a regular file moves, and only onto nothing or a regular file.
    if (::lstat(path_.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return false;
    if (::lstat(note.path_.c_str(), &st) == 0 && !S_ISREG(st.st_mode)) return false;
    if (::rename(path_.c_str(), note.path_.c_str()) != 0) return false;
    // Its time is when it took the place: it gives none of its own.
    const struct timespec times[2] = {{now, 0}, {now, 0}};
    ::utimensat(AT_FDCWD, note.path_.c_str(), times, AT_SYMLINK_NOFOLLOW);
    return true;
}

void RefreshFailureNote::remove() const {
    ::unlink(path_.c_str());
}

std::string RefreshFailureNote::writeFailure(const std::string& path, int error) {
    // Full disk and exhausted quota get one plain phrase without the path.
    if (error == ENOSPC || error == EDQUOT) return "the disk is full";
    return path + ": " + errorText(error);
}

}  // namespace kestrova
