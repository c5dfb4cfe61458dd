#pragma once

#include "platform/UniqueFd.h"

#include <sys/stat.h>

namespace kestrova {

class FileNode;

// Opens what a scan found, for reading its content after the scan: through the scan's top folder
// and below it, so that a folder swapped for a link since the scan never leads outside.
class ScannedFile {
public:
    ScannedFile() = delete;

    // Opens the top folder of the node's tree by its path, and only when it is still the folder
    // the scan listed. Returns a descriptor (O_RDONLY|O_DIRECTORY|O_CLOEXEC), or none.
    static UniqueFd openTopFolder(const FileNode& node);

    // Opens the node for reading below `topFd` (from openTopFolder) without following a link on
    // the way, the last component included, and without waiting on a FIFO; only a regular file
    // is kept open. Fills `st` with its status. Returns a descriptor, or none.
    static UniqueFd openRegular(int topFd, const FileNode& node, struct stat& st);

    // As openRegular, and only when the file is still the item the scan listed (its device and
    // inode), so that no other file that took its place since is read for it.
    static UniqueFd openSameRegular(int topFd, const FileNode& node, struct stat& st);

    // Opens the folder `folder` below `topFd` (from openTopFolder) without following a link on
    // the way, for opening many of its files by their names. Returns a descriptor
    // (O_RDONLY|O_DIRECTORY|O_CLOEXEC), or none.
    static UniqueFd openFolder(int topFd, const FileNode& folder);

    // As openSameRegular, for a node whose folder `folderFd` (from openFolder for the node's
    // parent) is open: one openat() by its name, no path walked again for each file.
    static UniqueFd openSameRegularIn(int folderFd, const FileNode& node, struct stat& st);
};

}  // namespace kestrova
