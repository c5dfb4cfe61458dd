#pragma once

#include <string_view>
#include <vector>

namespace kestrova {

// Names that the desktop and the freedesktop.org specifications give to folders and files in
// the user's XDG folders that many programs share: the launchers, autostart entries, settings
// database, keyrings, MIME and icon data, fonts, the Trash, desktop sessions, the KDE desktop's
// and Qt's own settings. Such an entry
// never belongs to one application, so the uninstaller never offers it, whatever an
// application or its bundle is called.
class SharedNames {
public:
    // Whether the entry name (or an application's key) is one of them, compared without
    // regard to ASCII case: an exact name, or a name of one of the families (gtk-*, gnome-*,
    // plasma*, …).
    static bool isShared(std::string_view name);

    // The exact names, in lower case.
    static const std::vector<std::string_view>& names();
    // The beginnings that make a family, in lower case.
    static const std::vector<std::string_view>& prefixes();
};

}  // namespace kestrova
