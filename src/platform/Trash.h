#pragma once

#include "platform/FileIdentity.h"

#include <functional>
#include <string>
#include <vector>
#include <sys/stat.h>

namespace kestrova {

// Moving the user's items to the Trash, following the freedesktop.org Trash standard, so
// that file managers list the items and can put them back. Items on the home volume go to
// $XDG_DATA_HOME/Trash; items on other volumes go to the Trash at the top of their volume.
// Nothing here ever deletes an item or copies it across volumes: a move that cannot be made
// as a single rename fails and leaves the item where it was, and so does an item that is a mount
// point or holds one (the mount table tells, without touching the mount).
class Trash {
public:
    // What came of moving one item.
    struct Outcome {
        bool moved = false;
        // Why it was not moved, in a few words ("it is no longer the item that was scanned");
        // empty when it was moved.
        std::string reason;
    };

    // Tells whether a file status (links not followed) is that of the item meant.
    using IdentityCheck = std::function<bool(const struct stat&)>;

    // Moves the item `relative` (names joined by '/') below the folder `topPath` to the Trash of
    // its volume, as moveToTrash() does, but only when it is still the item meant: the folder is
    // opened by its path and must pass `topIsExpected`, no link below it is followed on the way,
    // and the item must pass `itemIsExpected`. An empty `relative` names the folder itself (then
    // only `itemIsExpected` applies). An empty check accepts any item, for items not scanned.
    static Outcome moveBelow(const std::string& topPath, const std::string& relative,
                             const IdentityCheck& topIsExpected, const IdentityCheck& itemIsExpected);

    // Moves the item at an absolute path (raw bytes; a final symbolic link is moved, never
    // followed) to the Trash of its volume and records it with a .trashinfo file. Returns true
    // on success; on failure returns false, leaves the item in place and, when error is given,
    // stores a sentence that says why.
    static bool moveToTrash(const std::string& path, std::string* error = nullptr);

    // True for paths that must never be trashed: empty or relative paths, "/", the home folder
    // and every folder containing it, judged both lexically and after resolving links.
    static bool isProtectedPath(const std::string& path);

    // What the protection check compares an item with: the home folder as written and with its
    // links resolved, and the identity of every folder from it up to "/" along both paths.
    struct HomePlaces {
        std::vector<std::string> paths;
        std::vector<FileIdentity> folders;
        // Reads them from the file system.
        static HomePlaces read();
    };
    // The judgement of isProtectedPath from what is already known, touching no file system:
    // `forms` are the item's absolute paths (as written, and as the kernel resolves its
    // parent; "." and ".." are taken lexically); `isHomeFolder` tells whether the item, when it is a folder,
    // is one of `home.folders` under another name.
    static bool isProtectedForms(const std::vector<std::string>& forms, bool isHomeFolder, const HomePlaces& home);

    // Percent-encodes raw path bytes for the Path= key of a .trashinfo: unreserved characters
    // of RFC 2396 and '/' stay, every other byte (including bytes that are not UTF-8) becomes
    // %XX, so the file is plain ASCII whatever the name.
    static std::string encodeInfoPath(const std::string& rawPath);
    // Reverses encodeInfoPath (a malformed escape is kept as it is).
    static std::string decodeInfoPath(const std::string& encoded);
};

}  // namespace kestrova
