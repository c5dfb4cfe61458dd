#include "platform/DurableFile.h"

#include "platform/DirectoryReader.h"
#include "platform/ErrorText.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <climits>
#include <cstring>
#include <fcntl.h>
#include <limits>
#include <optional>
#include <signal.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>
#include <vector>

namespace kestrova {

namespace {

// The folder part of a path ("." for a bare name).
std::string folderOf(const std::string& path) {
    const size_t slash = path.rfind('/');
    if (slash == std::string::npos) return ".";
    if (slash == 0) return "/";
    return path.substr(0, slash);
}

// The file a name stands for once every link at it is followed (the target need not exist yet).
// The name itself when it is no link, or a chain too long to follow.
std::string finalTarget(const std::string& path) {
    std::string at = path;
    for (int hops = 0; hops < 40; ++hops) {
        struct stat st {};
        if (::lstat(at.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) return at;
        char link[PATH_MAX];
        const ssize_t n = ::readlink(at.c_str(), link, sizeof link - 1);
        if (n <= 0) return at;
        const std::string to(link, size_t(n));
        at = to.front() == '/' ? to : folderOf(at) + "/" + to;
    }
    return path;
}

std::atomic<unsigned> temporaryCount {0};

// The process that writes a temporary file, when `entry` is the name of one ("<name>.new-<process>-
// <count>"), the name it stands in for being `name` unless that is empty.
std::optional<pid_t> writerOf(std::string_view entry, std::string_view name) {
    const size_t mark = entry.rfind(".new-");
    if (mark == std::string_view::npos || mark == 0 || (!name.empty() && entry.substr(0, mark) != name)) return std::nullopt;
    const std::string_view rest = entry.substr(mark + 5);
    const size_t dash = rest.find('-');
    const auto digits = [](std::string_view text) {
        return !text.empty() && text.size() <= 18 && std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
    };
    if (dash == std::string_view::npos || !digits(rest.substr(0, dash)) || !digits(rest.substr(dash + 1))) return std::nullopt;
    const long long process = std::stoll(std::string(rest.substr(0, dash)));
    if (process <= 0 || process > std::numeric_limits<pid_t>::max()) return std::nullopt;
    return pid_t(process);
}

}  // namespace

DurableFile::DurableFile(std::string path) : DurableFile(std::move(path), Options {}) {}

DurableFile::DurableFile(std::string path, Options options) : path_(std::move(path)), options_(std::move(options)) {
    target_ = options_.followLink ? finalTarget(path_) : path_;
}

DurableFile::~DurableFile() {
    const int saved = errno;
    discard();
    errno = saved;
}

bool DurableFile::write(const std::string& path, std::string_view bytes, std::string* error) {
    return write(path, bytes, Options {}, error);
}

bool DurableFile::write(const std::string& path, std::string_view bytes, const Options& options, std::string* error) {
    DurableFile file(path, options);
    const bool ok = file.open() && file.append(bytes) && file.commit();
    if (!ok && error) *error = file.error();
    return ok;
}

bool DurableFile::fail() {
    const int error = errno ? errno : EIO;
    error_ = errorText(error);
    discard();
    errno = error;
    return false;
}

bool DurableFile::open() {
    discard();
    error_.clear();
    const std::string folder = folderOf(target_);
    const std::string name = target_.substr(target_.rfind('/') + 1);
    const std::string temporaryName = options_.temporaryName.empty()
        ? name + ".new-" + std::to_string(::getpid()) + "-" + std::to_string(temporaryCount.fetch_add(1))
        : options_.temporaryName;
    temporary_ = folder + "/" + temporaryName;
    file_.reset(::open(temporary_.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, options_.newFileMode));
    if (!file_.valid()) {
        const int error = errno;
        temporary_.clear();
        errno = error;
        return fail();
    }
    // The file it replaces keeps its permissions.
    struct stat old {};
    if (::stat(target_.c_str(), &old) == 0 && S_ISREG(old.st_mode) && ::fchmod(file_.get(), old.st_mode & 07777) != 0)
        return fail();
    return true;
}

bool DurableFile::append(std::string_view bytes) {
    if (!file_.valid()) {
        errno = EBADF;
        return fail();
    }
    for (size_t done = 0; done < bytes.size();) {
        const ssize_t n = ::write(file_.get(), bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return fail();
        if (n == 0) {
            // Nothing written and no error given: the disk takes no more.
            errno = ENOSPC;
            return fail();
        }
        done += size_t(n);
    }
    return true;
}

bool DurableFile::commit() {
    if (!file_.valid()) {
        errno = EBADF;
        return fail();
    }
    // Every byte on the disk before the name moves: a crash after the rename finds the new file whole.
    if (::fsync(file_.get()) != 0) return fail();
    // Some file systems report a failed write only at the close.
    errno = 0;
    if (!file_.close()) return fail();
    if (::rename(temporary_.c_str(), target_.c_str()) != 0) return fail();
    temporary_.clear();
    // The rename itself on the disk.
    const UniqueFd folder(::open(folderOf(target_).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (folder.valid() && ::fsync(folder.get()) != 0 && errno != EINVAL && errno != EROFS) {
        error_ = errorText(errno);
        return false;
    }
    return true;
}

void DurableFile::discard() {
    file_.reset();
    if (!temporary_.empty()) ::unlink(temporary_.c_str());
    temporary_.clear();
}

int DurableFile::sweepStaleTemporaries(const std::string& folder, std::string_view name) {
    DirectoryReader reader(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!reader.isOpen()) return 0;
    std::vector<std::string> stale;
    reader.forEach([&](const char* entry, size_t length) {
        const std::optional<pid_t> writer = writerOf(std::string_view(entry, length), name);
        // A process that is still there, or that this one may not signal, may still be writing.
        if (writer && *writer != ::getpid() && ::kill(*writer, 0) != 0 && errno == ESRCH) stale.emplace_back(entry, length);
        return true;
    });
    int removed = 0;
    for (const std::string& entry : stale) removed += ::unlinkat(reader.fd(), entry.c_str(), 0) == 0;
    return removed;
}

}  // namespace kestrova
