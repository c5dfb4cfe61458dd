#pragma once

#include <string_view>

namespace kestrova {

// The extension rule every tool shares, so that "is this an .app" means the same everywhere.
class PathExtension {
public:
    // The last component of a path, trailing slashes ignored ("/a/b.app/" gives "b.app").
    static std::string_view lastComponent(std::string_view path);
    // The extension of the last component: the bytes after its last '.', case kept. Empty when
    // the name has no dot, ends in one, or its only dot starts it (".git" has none).
    static std::string_view of(std::string_view path);
    // The last component without its extension and that dot ("Notes.app" gives "Notes").
    static std::string_view stem(std::string_view path);
};

}  // namespace kestrova
