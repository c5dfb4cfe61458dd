#include "finder/IndexRefresh.h"

#include "finder/FileStatusPacing.h"
#include "finder/RefreshFailureNote.h"
#include "finder/SearchIndex.h"
#include "finder/SearchIndexBuilder.h"
#include "finder/SearchIndexChanges.h"
#include "finder/SearchIndexUpdates.h"
#include "platform/UniqueFd.h"

#include <algorithm>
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

// The names added and removed since the index was written, and the statuses that moved, are kept
// beside it, however many, while it is younger than this: the whole index is written at most
// once in that time (millions of names changing in a build or an unpacked archive would
// otherwise cost a whole index at every refresh), then anew holding them.
constexpr int64_t kRewriteAfterNs = int64_t(10) * 60 * 1000000000;

int64_t clockNs(clockid_t clock) {
    struct timespec t {};
    ::clock_gettime(clock, &t);
    return int64_t(t.tv_sec) * 1000000000 + t.tv_nsec;
}

// When a reading happened: compared with the time of a later refresh, maybe after a restart.
int64_t wallClockNs() { return clockNs(CLOCK_REALTIME); }
// How long a reading took: neither a step of the wall clock nor a suspend of the machine counts.
int64_t workClockNs() { return clockNs(CLOCK_MONOTONIC); }

// The folder holding `path`.
std::string parentOf(const std::string& path) {
    const size_t slash = path.find_last_of('/');
    return slash == std::string::npos || slash == 0 ? std::string("/") : path.substr(0, slash);
}

}  // namespace

IndexRefresh::IndexRefresh(IndexFiles files, std::string root, std::vector<std::string> skippedFolders)
    : files_(std::move(files)), root_(std::move(root)), skippedFolders_(std::move(skippedFolders)) {}

IndexRefresh::Outcome IndexRefresh::fail(const std::string& reason) const {
    // A folder that is a link is refused, and nothing is written through it; the app finds the
    // reason itself, as for anything else no note can tell.
    if (!files_.folderStands()) return Outcome::notKept;
    // A note left empty counts all the same.
    const RefreshFailureNote note(files_.failureNote());
    const time_t now = ::time(nullptr);
    // The disk has no room left for the note: the spare one written while it had takes its place
    // (a rename takes no room), so that the reason stays known once space is freed.
    if (!note.write(reason, now)) RefreshFailureNote(files_.spareNote()).moveTo(note, now);
    return Outcome::notKept;
}

IndexRefresh::Outcome IndexRefresh::kept(int lockFd) const {
    RefreshFailureNote(files_.failureNote()).remove();
    // The index as it stands now was checked or written: said by the lock's time.
    ::futimens(lockFd, nullptr);
    return Outcome::kept;
}

bool IndexRefresh::checkedSinceChanged(int lockFd) const {
    struct stat lock {}, index {};
    if (::fstat(lockFd, &lock) != 0 || ::lstat(files_.index().c_str(), &index) != 0) return false;
    // A change of the file's content or name moves its change time, which nothing sets back.
    const auto ns = [](const struct timespec& t) { return int64_t(t.tv_sec) * 1000000000 + t.tv_nsec; };
    return ns(index.st_ctim) < ns(lock.st_mtim);
}

void IndexRefresh::removeUnfinishedIndexes() const {
    // No other refresh writes while the lock is held.
    UniqueFd fd(::open(files_.folder().c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (!fd.valid()) return;
    DIR* dir = ::fdopendir(fd.get());
    if (!dir) return;
    fd.release();  // closed with the listing
    constexpr std::string_view kUnfinished = "search-index.new-";
    while (const dirent* e = ::readdir(dir))
        if (std::string_view(e->d_name).substr(0, kUnfinished.size()) == kUnfinished) ::unlinkat(::dirfd(dir), e->d_name, 0);
    ::closedir(dir);
}

IndexRefresh::Outcome IndexRefresh::run(WhileAnotherRuns whileAnotherRuns) {
    const RefreshFailureNote note(files_.failureNote());
    if (note.backingOff(::time(nullptr))) return Outcome::waiting;
    const std::string& folder = files_.folder();
    ::mkdir(parentOf(folder).c_str(), 0700);
    if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) return fail(RefreshFailureNote::writeFailure(folder, errno));
    // Known before the walk, which would be lost: nothing can be renamed over a folder, and a
    // pipe would hold the refresh for ever.
    if (const std::string obstacle = files_.obstacle(); !obstacle.empty()) return fail(obstacle);
    std::string why;
    // Held until the refresh is done, whichever way it ends.
    const UniqueFd lock = IndexFiles::openRegular(files_.lock(), O_RDWR | O_CREAT, why);
    if (!lock.valid()) return fail(why);
    if (::flock(lock.get(), LOCK_EX | LOCK_NB) != 0) {
        if (errno != EWOULDBLOCK) return fail(RefreshFailureNote::writeFailure(files_.lock(), errno));
        if (whileAnotherRuns == WhileAnotherRuns::leaveIt) return Outcome::runsAlready;
        // The one running may have read a folder before it changed: this one reads after it.
        int locked = 0;
        while ((locked = ::flock(lock.get(), LOCK_EX)) != 0 && errno == EINTR) {
        }
        if (locked != 0) return fail(RefreshFailureNote::writeFailure(files_.lock(), errno));
        // The one it waited for failed: its wait holds for this one too.
        if (note.backingOff(::time(nullptr))) return Outcome::waiting;
    }
    removeUnfinishedIndexes();
    // A note of a full disk is kept ready while the disk has room: when it has none left at a
    // later failure, not even for a note, this one takes the note's place.
    if (const RefreshFailureNote spare(files_.spareNote()); !spare.present())
        if (!spare.writeUndated(RefreshFailureNote::writeFailure(files_.spareNote(), ENOSPC))) spare.remove();
    // The file of moved status is always there beside the index, so that its folder keeps the
    // same names from one refresh to the next (a name coming and going would make each refresh
    // write the whole index again when it lies inside the indexed tree).
    const std::string updatesPath = files_.updates(), changesPath = files_.changes();
    if (!IndexFiles::openRegular(updatesPath, O_WRONLY | O_CREAT, why).valid()) return fail(why);
    if (!IndexFiles::openRegular(changesPath, O_WRONLY | O_CREAT, why).valid()) return fail(why);
    const std::string indexPath = files_.index();
    auto old = SearchIndex::open(indexPath);
    // Unchanged folders keep the old index's entries: an index that is not as written (damaged
    // on the disk, or made by anything but this helper) is not built upon but made anew. It is
    // checked whole when it may have changed since a refresh last checked or wrote it.
    if (old && !checkedSinceChanged(lock.get()) && !old->verify()) old.reset();
    if (old && old->root() != root_) old.reset();
    const auto previous = old ? SearchIndexUpdates::read(updatesPath, *old) : std::nullopt;
    // Added and removed names beside the index that do not read right (damaged, or cut short)
    // are not built upon: the index is written anew, holding every name as it is now.
    const bool changesStand = old && SearchIndexChanges::read(changesPath, *old);
    std::optional<FileStatusPacing::Reading> lastReading;
    if (previous) lastReading = FileStatusPacing::Reading{previous->filesReadAtNs(), previous->filesReadForNs()};
    const FileStatusPacing pacing(lastReading, wallClockNs());
    const int64_t startNs = workClockNs();
    const int64_t age = old ? wallClockNs() - old->builtAtNs() : -1;
    const bool recent = age >= 0 && age < kRewriteAfterNs;
    SearchIndexBuilder builder(skippedFolders_, 4);
    builder.keepMovedStatusBeside(recent);
    const bool toWrite = builder.build(root_, old.get(), pacing.readFiles(), previous ? &previous->all() : nullptr);
    const FileStatusPacing::Reading reading = pacing.kept(workClockNs() - startNs);
    // The index stands, read with the names added and removed since and the status of files
    // that moved.
    auto keepBeside = [&](const std::vector<uint32_t>& removed, const std::vector<SearchIndexChanges::Added>& added) {
        errno = 0;
        if (!SearchIndexChanges::write(changesPath, *old, removed, added))
            return fail(RefreshFailureNote::writeFailure(changesPath, errno ? errno : EIO));
        errno = 0;
        if (!SearchIndexUpdates::write(updatesPath, *old, builder.statusUpdates(), reading.atNs, reading.forNs))
            return fail(RefreshFailureNote::writeFailure(updatesPath, errno ? errno : EIO));
        return kept(lock.get());
    };
    if (!toWrite) {
        if (!builder.unchanged()) return fail(builder.failure());
        // No folder changed since the index was written (one that did may have come back).
        return keepBeside({}, {});
    }
    // Names added or removed are kept beside a recent index rather than written with all of it
    // again (unless a query could not read that many).
    std::vector<uint32_t> removed;
    std::vector<SearchIndexChanges::Added> added;
    if (changesStand && recent && builder.changesSince(removed, added) &&
        SearchIndexChanges::bytesFor(removed, added) <= SearchIndexChanges::largestFor(*old))
        return keepBeside(removed, added);
    errno = 0;
    if (!builder.writeFile(indexPath))
        return fail(!builder.failure().empty() ? builder.failure() : RefreshFailureNote::writeFailure(indexPath, errno ? errno : EIO));
    // The new index holds every name and every status as read now.
    const auto written = SearchIndex::open(indexPath);
    errno = 0;
    if (!written || !SearchIndexChanges::write(changesPath, *written, {}, {}))
        return fail(RefreshFailureNote::writeFailure(changesPath, errno ? errno : EIO));
    errno = 0;
    if (!SearchIndexUpdates::write(updatesPath, *written, {}, reading.atNs, reading.forNs))
        return fail(RefreshFailureNote::writeFailure(updatesPath, errno ? errno : EIO));
    return kept(lock.get());
}

}  // namespace kestrova
