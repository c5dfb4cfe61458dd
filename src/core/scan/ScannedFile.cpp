#include "core/scan/ScannedFile.h"

#include "core/scan/FileNode.h"
#include "platform/FileSystem.h"

#include <climits>
#include <cstring>
#include <fcntl.h>

namespace kestrova {

UniqueFd ScannedFile::openTopFolder(const FileNode& node) {
    const FileNode* top = node.top();
    // A top that a scan started from may be a link to a folder: it is opened as the folder it
    // names, which must still be the one scanned.
    UniqueFd fd(top->hasIdentity() ? FileSystem::openDirectoryFollowingLink(top->path()) : FileSystem::openDirectory(top->path()));
    struct stat st {};
    if (fd.valid() && top->hasIdentity() && (::fstat(fd.get(), &st) != 0 || !top->isSameItem(st.st_dev, st.st_ino))) return {};
    return fd;
}

UniqueFd ScannedFile::openRegular(int topFd, const FileNode& node, struct stat& st) {
    return UniqueFd(FileSystem::openRegularFileBeneath(topFd, node.relativePath(), &st));
}

UniqueFd ScannedFile::openSameRegular(int topFd, const FileNode& node, struct stat& st) {
    UniqueFd fd = openRegular(topFd, node, st);
    if (fd.valid() && !node.isSameItem(st.st_dev, st.st_ino)) return {};
    return fd;
}

UniqueFd ScannedFile::openFolder(int topFd, const FileNode& folder) {
    if (topFd < 0) return {};
    return UniqueFd(FileSystem::openBeneath(topFd, folder.relativePath(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW));
}

UniqueFd ScannedFile::openSameRegularIn(int folderFd, const FileNode& node, struct stat& st) {
    const std::string_view name = node.name();
    // A name is one component; anything else cannot be the item the listing gave.
    if (folderFd < 0 || name.empty() || name.size() > NAME_MAX || name.find('/') != std::string_view::npos) return {};
    char leaf[NAME_MAX + 1];
    std::memcpy(leaf, name.data(), name.size());
    leaf[name.size()] = 0;
    UniqueFd fd(FileSystem::openRegularFileAt(folderFd, leaf, &st));
    if (fd.valid() && !node.isSameItem(st.st_dev, st.st_ino)) return {};
    return fd;
}

}  // namespace kestrova
