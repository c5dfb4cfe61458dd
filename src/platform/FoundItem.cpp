/*
 * Records an item's identity and its folder's identity when it is found, and later moves it to the
 * Trash only if both still match. locate() opens the absolute top (a final link followed), opens
 * the item's parent beneath it with no links, and reads the leaf without following it. inFolder()
 * does the same for an entry of a folder already open.
 */
#include "platform/FoundItem.h"

#include "platform/FileSystem.h"
#include "platform/UniqueFd.h"

#include <fcntl.h>
#include <unistd.h>

namespace kestrova {

std::string FoundItem::path() const {
    return relative.empty() ? top : FileSystem::join(top, relative);
}

std::optional<FoundItem> FoundItem::locate(const std::string& top, const std::string& relative) {
    // Only a non-empty, relative path under an absolute top is accepted.
    if (relative.empty() || relative.front() == '/' || top.empty() || top.front() != '/') return std::nullopt;
    const UniqueFd topFd(FileSystem::openDirectoryFollowingLink(top));
    if (!topFd.valid()) return std::nullopt;
    std::optional<FoundItem> found;
    const size_t slash = relative.rfind('/');
    // For "a/b/c" the parent is "a/b" and the leaf "c". For "c" it is empty, and openBeneath then
    // reopens top itself.
    const std::string_view parentRel = slash == std::string::npos ? std::string_view() : std::string_view(relative).substr(0, slash);
    const UniqueFd parentFd(FileSystem::openBeneath(topFd.get(), parentRel, O_RDONLY | O_DIRECTORY));
    struct stat topSt {}, item {};
    if (parentFd.valid() && ::fstat(topFd.get(), &topSt) == 0 &&
        ::fstatat(parentFd.get(), relative.c_str() + (slash == std::string::npos ? 0 : slash + 1), &item, AT_SYMLINK_NOFOLLOW) == 0)
        found = FoundItem{top, relative, FileIdentity::of(topSt), FileIdentity::of(item), item.st_mode};
    return found;
}

std::optional<FoundItem> FoundItem::inFolder(int topFd, const std::string& top, const std::string& name) {
    struct stat topSt {}, item {};
    if (::fstat(topFd, &topSt) != 0 || ::fstatat(topFd, name.c_str(), &item, AT_SYMLINK_NOFOLLOW) != 0) return std::nullopt;
    return FoundItem{top, name, FileIdentity::of(topSt), FileIdentity::of(item), item.st_mode};
}

Trash::Outcome FoundItem::moveToTrash() const {
    // is(id) builds a test that a status read later is still the file with that identity.
    auto is = [](FileIdentity id) { return [id](const struct stat& st) { return id.matches(st); }; };
    return Trash::moveBelow(top, relative, is(topIdentity), is(identity));
}

}  // namespace kestrova
