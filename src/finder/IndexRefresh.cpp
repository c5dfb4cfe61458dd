#include "finder/IndexRefresh.h"

#include "finder/FileStatusPacing.h"
#include "finder/RefreshFailureNote.h"
#include "finder/SearchIndex.h"
#include "finder/SearchIndexBuilder.h"
#include "finder/SearchIndexUpdates.h"
#include "platform/UniqueFd.h"

#include <cerrno>
#include <ctime>
#include <dirent.h>
#include <fcntl.h>
#include <string_view>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace kestrova {

namespace {

int64_t nowNs() {
    struct timespec t {};
    ::clock_gettime(CLOCK_REALTIME, &t);
    return int64_t(t.tv_sec) * 1000000000 + t.tv_nsec;
}

// The folder holding `path`.
std::string parentOf(const std::string& path) {
    const size_t slash = path.find_last_of('/');
    return slash == std::string::npos || slash == 0 ? std::string("/") : path.substr(0, slash);
}

}  // namespace

IndexRefresh::IndexRefresh(IndexFiles files, std::string root, std::vector<std::string> skippedFolders)
    : files_(std::move(files)), root_(std::move(root)), skippedFolders_(std::move(skippedFolders)) {}

IndexRefresh::Outcome IndexRefresh::fail(const std::string& reason) const {
    // A note that cannot be written (the disk is full to the last byte) leaves the next try unbounded.
    RefreshFailureNote(files_.failureNote()).write(reason, ::time(nullptr));
    return Outcome::notKept;
}

void IndexRefresh::removeUnfinishedIndexes() const {
    // No other refresh writes while the lock is held.
    const int fd = ::open(files_.folder().c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) return;
    DIR* dir = ::fdopendir(fd);
    if (!dir) {
        ::close(fd);
        return;
    }
    constexpr std::string_view kUnfinished = "search-index.new-";
    while (const dirent* e = ::readdir(dir))
        if (std::string_view(e->d_name).substr(0, kUnfinished.size()) == kUnfinished) ::unlinkat(::dirfd(dir), e->d_name, 0);
    ::closedir(dir);
}

IndexRefresh::Outcome IndexRefresh::run() {
    const RefreshFailureNote note(files_.failureNote());
    if (note.backingOff(::time(nullptr))) return Outcome::waiting;
    const std::string& folder = files_.folder();
    ::mkdir(parentOf(folder).c_str(), 0700);
    if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) return fail(RefreshFailureNote::writeFailure(folder, errno));
    const std::string lockPath = files_.lock();
    // Held until the refresh is done.
    const UniqueFd lock(::open(lockPath.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600));
    if (!lock.valid()) return fail(RefreshFailureNote::writeFailure(lockPath, errno));
    if (::flock(lock.get(), LOCK_EX | LOCK_NB) != 0) {
        if (errno == EWOULDBLOCK) return Outcome::runsAlready;
        return fail(RefreshFailureNote::writeFailure(lockPath, errno));
    }
    // Known before the walk, which would be lost: nothing can be renamed over a folder.
    const std::string indexPath = files_.index();
    struct stat at {};
    if (::lstat(indexPath.c_str(), &at) == 0 && !S_ISREG(at.st_mode)) return fail(indexPath + " is not a file");
    removeUnfinishedIndexes();
    // The file of moved status is always there beside the index, so that its folder keeps the
    // same names from one refresh to the next (a name coming and going would make each refresh
    // write the whole index again when it lies inside the indexed tree).
    const std::string updatesPath = files_.updates();
    ::close(::open(updatesPath.c_str(), O_WRONLY | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600));
    auto old = SearchIndex::open(indexPath);
    // Unchanged folders keep the old index's entries: an index that is not as written (damaged
    // on the disk, or made by anything but this helper) is not built upon but made anew.
    if (old && !old->verify()) old.reset();
    if (old && old->root() != root_) old.reset();
    const auto previous = old ? SearchIndexUpdates::read(updatesPath, *old) : std::nullopt;
    std::optional<FileStatusPacing::Reading> lastReading;
    if (previous) lastReading = FileStatusPacing::Reading{previous->filesReadAtNs(), previous->filesReadForNs()};
    const int64_t startNs = nowNs();
    const FileStatusPacing pacing(lastReading, startNs);
    SearchIndexBuilder builder(skippedFolders_, 4);
    const bool toWrite = builder.build(root_, old.get(), pacing.readFiles(), previous ? &previous->all() : nullptr);
    const FileStatusPacing::Reading reading = pacing.kept(nowNs() - startNs);
    if (!toWrite) {
        if (!builder.unchanged()) return Outcome::notKept;
        // No folder changed: the index stands, read with the status of files that moved.
        errno = 0;
        if (!SearchIndexUpdates::write(updatesPath, *old, builder.statusUpdates(), reading.atNs, reading.forNs))
            return fail(RefreshFailureNote::writeFailure(updatesPath, errno ? errno : EIO));
        note.remove();
        return Outcome::kept;
    }
    errno = 0;
    if (!builder.writeFile(indexPath)) return fail(RefreshFailureNote::writeFailure(indexPath, errno ? errno : EIO));
    // The new index holds every status as read now.
    const auto written = SearchIndex::open(indexPath);
    errno = 0;
    if (!written || !SearchIndexUpdates::write(updatesPath, *written, {}, reading.atNs, reading.forNs))
        return fail(RefreshFailureNote::writeFailure(updatesPath, errno ? errno : EIO));
    note.remove();
    return Outcome::kept;
}

}  // namespace kestrova
