#include "platform/FoundItem.h"

#include "platform/FileSystem.h"

#include <fcntl.h>
#include <unistd.h>

namespace kestrova {

std::string FoundItem::path() const {
    return relative.empty() ? top : FileSystem::join(top, relative);
}

std::optional<FoundItem> FoundItem::locate(const std::string& top, const std::string& relative) {
    if (relative.empty() || relative.front() == '/') return std::nullopt;
    const std::optional<std::string> real = FileSystem::realPath(top);
    if (!real) return std::nullopt;
    const std::string& resolvedTop = *real;
    const int topFd = FileSystem::openDirectory(resolvedTop);
    if (topFd < 0) return std::nullopt;
    std::optional<FoundItem> found;
    const size_t slash = relative.rfind('/');
    const std::string_view parentRel = slash == std::string::npos ? std::string_view() : std::string_view(relative).substr(0, slash);
    const int parentFd = FileSystem::openBeneath(topFd, parentRel, O_RDONLY | O_DIRECTORY);
    struct stat topSt {}, item {};
    if (parentFd >= 0 && ::fstat(topFd, &topSt) == 0 &&
        ::fstatat(parentFd, relative.c_str() + (slash == std::string::npos ? 0 : slash + 1), &item, AT_SYMLINK_NOFOLLOW) == 0)
        found = FoundItem{resolvedTop, relative, uint64_t(topSt.st_dev), uint64_t(topSt.st_ino),
                          uint64_t(item.st_dev), uint64_t(item.st_ino), item.st_mode};
    if (parentFd >= 0) ::close(parentFd);
    ::close(topFd);
    return found;
}

std::optional<FoundItem> FoundItem::inFolder(int topFd, const std::string& top, const std::string& name) {
    struct stat topSt {}, item {};
    if (::fstat(topFd, &topSt) != 0 || ::fstatat(topFd, name.c_str(), &item, AT_SYMLINK_NOFOLLOW) != 0) return std::nullopt;
    return FoundItem{top, name, uint64_t(topSt.st_dev), uint64_t(topSt.st_ino),
                     uint64_t(item.st_dev), uint64_t(item.st_ino), item.st_mode};
}

Trash::Outcome FoundItem::moveToTrash() const {
    auto is = [](uint64_t dev, uint64_t ino) {
        return [dev, ino](const struct stat& st) { return uint64_t(st.st_dev) == dev && uint64_t(st.st_ino) == ino; };
    };
    return Trash::moveBelow(top, relative, is(topDevice, topInode), is(device, inode));
}

}  // namespace kestrova
