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
    // Whether the entry name is one of them, spelt exactly as the desktop writes it: one of the
    // names, or a name of one of the families (gtk-*, gnome-*, plasma*, …). Another spelling is
    // another program's own ("Session" is a messenger's folder, "session" the desktop's).
    static bool isShared(std::string_view name);

    // The exact names, as they are spelt on disk.
    static const std::vector<std::string_view>& names();
    // The beginnings that make a family, as they are spelt on disk.
    static const std::vector<std::string_view>& prefixes();
};

}  // namespace kestrova
