#include "core/scan/ScannedFile.h"

#include "core/scan/FileNode.h"
#include "platform/FileSystem.h"

#include <climits>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

namespace kestrova {

int ScannedFile::openTopFolder(const FileNode& node) {
    const FileNode* top = node.top();
    const int fd = FileSystem::openDirectory(top->path());
    struct stat st {};
    if (fd >= 0 && top->hasIdentity() && (::fstat(fd, &st) != 0 || !top->isSameItem(st.st_dev, st.st_ino))) {
        ::close(fd);
        return -1;
    }
    return fd;
}

int ScannedFile::openRegular(int topFd, const FileNode& node, struct stat& st) {
    return FileSystem::openRegularFileBeneath(topFd, node.relativePath(), &st);
}

int ScannedFile::openSameRegular(int topFd, const FileNode& node, struct stat& st) {
    const int fd = openRegular(topFd, node, st);
    if (fd >= 0 && !node.isSameItem(st.st_dev, st.st_ino)) {
        ::close(fd);
        return -1;
    }
    return fd;
}

int ScannedFile::openFolder(int topFd, const FileNode& folder) {
    if (topFd < 0) return -1;
    return FileSystem::openBeneath(topFd, folder.relativePath(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW);
}

int ScannedFile::openSameRegularIn(int folderFd, const FileNode& node, struct stat& st) {
    const std::string_view name = node.name();
    // A name is one component; anything else cannot be the item the listing gave.
    if (folderFd < 0 || name.empty() || name.size() > NAME_MAX || name.find('/') != std::string_view::npos) return -1;
    char leaf[NAME_MAX + 1];
    std::memcpy(leaf, name.data(), name.size());
    leaf[name.size()] = 0;
    const int fd = FileSystem::openRegularFileAt(folderFd, leaf, &st);
    if (fd < 0) return -1;
    if (!node.isSameItem(st.st_dev, st.st_ino)) {
        ::close(fd);
        return -1;
    }
    return fd;
}

}  // namespace kestrova
