/*
 * Splits a path's last component into name, extension and stem by searching for '/' and '.', and
 * returns views into the caller's bytes without copying.
 */
#include "core/scan/PathExtension.h"

namespace kestrova {

std::string_view PathExtension::lastComponent(std::string_view path) {
    while (path.size() > 1 && path.back() == '/') path.remove_suffix(1);
    const size_t slash = path.rfind('/');
    return slash == std::string_view::npos || path.size() == 1 ? path : path.substr(slash + 1);
}

std::string_view PathExtension::of(std::string_view path) {
    const std::string_view name = lastComponent(path);
    const size_t dot = name.rfind('.');
    if (dot == std::string_view::npos || dot == 0) return {};
    return name.substr(dot + 1);
}

std::string_view PathExtension::stem(std::string_view path) {
    const std::string_view name = lastComponent(path);
    const std::string_view ext = of(path);
    // A trailing dot is cut as well ("Notes." gives "Notes"), while ".git" has no extension and
    // stays whole.
    return ext.empty() && (name.empty() || name.back() != '.') ? name : name.substr(0, name.size() - ext.size() - 1);
}

}  // namespace kestrova
