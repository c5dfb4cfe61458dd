/*
 * Opens and inspects the files of the index folder, refusing anything that is not a regular file
 * and turning failures into short plain reasons. whyNotKept brings the failure note, the free
 * space and obstacle() together into one answer.
 */
#include "finder/IndexFiles.h"

#include "finder/RefreshFailureNote.h"
#include "platform/SystemPaths.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

namespace kestrova {

IndexFiles IndexFiles::ofUser() {
    return IndexFiles(SystemPaths::searchIndexFolder());
}

UniqueFd IndexFiles::openRegular(const std::string& path, int flags, std::string& why) {
    UniqueFd fd(::open(path.c_str(), flags | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0600));
    // errno is saved before fstat or lstat can change it, so the reason given is the open's own
    // failure.
    const int error = errno;
    struct stat st {};
    if (fd.valid() ? ::fstat(fd.get(), &st) == 0 && S_ISREG(st.st_mode) : false) return fd;
    // A pipe without a reader, a folder or a link is refused by the open itself.
    if (fd.valid() || (::lstat(path.c_str(), &st) == 0 && !S_ISREG(st.st_mode)))
        why = path + " is not a file";
    else
        why = RefreshFailureNote::writeFailure(path, error);
    return {};
}

std::string IndexFiles::obstacle() const {
    struct stat st {};
    if (::lstat(folder_.c_str(), &st) == 0) {
        if (!S_ISDIR(st.st_mode)) return folder_ + " is not a folder";
        // A missing folder passes this test, because lstat fails; the files inside it are then
        // missing too and pass as well. AT_EACCESS checks with the effective ids.
        if (::faccessat(AT_FDCWD, folder_.c_str(), W_OK | X_OK, AT_EACCESS) != 0) return RefreshFailureNote::writeFailure(folder_, errno);
    }
    for (const std::string& path : {index(), updates(), changes(), failureNote(), lock()})
        if (::lstat(path.c_str(), &st) == 0 && !S_ISREG(st.st_mode)) return path + " is not a file";
    return {};
}

bool IndexFiles::folderStands() const {
    struct stat st {};
    return ::lstat(folder_.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

std::optional<std::string> IndexFiles::whyNotKept() const {
    // The checks run in this order: a noted reason, then a blank note on a full disk, then an
    // obstacle, then the blank note itself.
    const std::optional<std::string> noted = RefreshFailureNote(failureNote()).reason();
    if (noted && !noted->empty()) return noted;
    // A note without a reason is what a disk full to the last byte leaves.
    struct statvfs fs {};
    if (noted && ::statvfs(folder_.c_str(), &fs) == 0 && fs.f_bavail == 0) return std::string("the disk is full");
    std::string obstacle = this->obstacle();
    if (!obstacle.empty()) return obstacle;
    return noted;
}

}  // namespace kestrova
