#pragma once

#include <string>

namespace kestrova {

// Moving the user's items to the Trash, following the freedesktop.org Trash standard, so
// that file managers list the items and can put them back. Items on the home volume go to
// $XDG_DATA_HOME/Trash; items on other volumes go to the Trash at the top of their volume.
// Nothing here ever deletes an item or copies it across volumes: a move that cannot be made
// as a single rename fails and leaves the item where it was.
class Trash {
public:
    // Moves the item at an absolute path (raw bytes; a final symbolic link is moved, never
    // followed) to the Trash of its volume and records it with a .trashinfo file. Returns true
    // on success; on failure returns false, leaves the item in place and, when error is given,
    // stores a sentence that says why.
    static bool moveToTrash(const std::string& path, std::string* error = nullptr);

    // True for paths that must never be trashed: empty or relative paths, "/", the home folder
    // and every folder containing it, judged both lexically and after resolving links.
    static bool isProtectedPath(const std::string& path);

    // Percent-encodes raw path bytes for the Path= key of a .trashinfo: unreserved characters
    // of RFC 2396 and '/' stay, every other byte (including bytes that are not UTF-8) becomes
    // %XX, so the file is plain ASCII whatever the name.
    static std::string encodeInfoPath(const std::string& rawPath);
    // Reverses encodeInfoPath (a malformed escape is kept as it is).
    static std::string decodeInfoPath(const std::string& encoded);
};

}  // namespace kestrova
