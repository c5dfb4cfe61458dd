#pragma once

#include "platform/FileIdentity.h"
#include "platform/Trash.h"

#include <cstdint>
#include <optional>
#include <string>
#include <sys/stat.h>

namespace kestrova {

// An item a tool found below a folder (an application folder, ~/.config, the home folder),
// with where both were on disk when it was found. Moving it later acts on that item only: the
// folder is opened again and must be the one found, nothing on the way below it is resolved
// through a link, and the item must still be the one found, or nothing moves.
struct FoundItem {
    std::string top;       // the folder it was found in, as the finder named it (links and all)
    std::string relative;  // the names below `top`, joined by '/'
    FileIdentity topIdentity;  // of the folder
    FileIdentity identity;     // of the item itself (a link, not what it points to)
    mode_t mode = 0;  // the item's type and permissions as found

    // The item's full path.
    std::string path() const;
    bool isDirectory() const { return S_ISDIR(mode); }
    bool isSymbolicLink() const { return S_ISLNK(mode); }

    // Finds `relative` below the absolute folder `top` as it is now, keeping `top` as written.
    // Links in `top` itself are followed (they are the user's own arrangement of their folders),
    // none below it; a final link is taken as the link. Nothing when the folder or the item
    // cannot be reached that way.
    static std::optional<FoundItem> locate(const std::string& top, const std::string& relative);
    // The item `name` of an open folder `topFd` (whose resolved path is `top`), as listed.
    // Nothing when its status cannot be read.
    static std::optional<FoundItem> inFolder(int topFd, const std::string& top, const std::string& name);

    // Moves the item to the Trash only while the folder and the item are the ones found; the
    // outcome says why not otherwise.
    Trash::Outcome moveToTrash() const;
};

}  // namespace kestrova
