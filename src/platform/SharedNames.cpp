#include "platform/SharedNames.h"

namespace kestrova {

const std::vector<std::string_view>& SharedNames::names() {
    static const std::vector<std::string_view> list = {
        // Launchers, menus, autostart and MIME associations.
        "applications", "applications-merged", "autostart", "menus", "desktop-directories", "mime", "mimeapps.list",
        "defaults.list", "user-dirs.dirs", "user-dirs.locale", "user-dirs.conf", "recently-used.xbel", "user-places.xbel",
        // Settings databases, sessions and services of the desktop.
        "dconf", "systemd", "environment.d", "dbus-1", "sessions", "session", "xsettingsd", "xdg-desktop-portal",
        // Secrets and certificates that browsers and mail programs share.
        "keyrings", "pki", "nssdb",
        // Appearance.
        "icons", "fonts", "fontconfig", "themes", "sounds", "backgrounds", "wallpapers", "color-schemes", "color",
        "icc", "thumbnails",
        // The Trash and the file managers' metadata.
        "Trash", "gvfs-metadata", "tracker", "tracker3",
        // Sound, input methods and accessibility.
        "pulse", "pipewire", "wireplumber", "ibus", "fcitx", "fcitx5", "at-spi", "at-spi2", "speech-dispatcher",
        // Sandboxed and packaged applications, and containers.
        "flatpak", "snap", "containers",
        // Desktop environments' own folders.
        "xfce4", "lxqt", "lxsession", "cinnamon", "mate", "budgie-desktop", "xorg",
        // The KDE desktop's own names, taken exactly: "kde" also begins kdenlive and kdevelop.
        "kde", "kde4", "kde.org", "kdeglobals", "kded5", "kded6", "kded5rc", "kded6rc", "kdedefaults", "kdeconnect",
        "kdesurc", "kdesud", "kdebugrc", "kde-mimeapps.list", "kdeplasma-addons",
        // The Qt settings every Qt program reads.
        "QtProject.conf", "QtProject", "Trolltech.conf",
    };
    return list;
}

const std::vector<std::string_view>& SharedNames::prefixes() {
    static const std::vector<std::string_view> list = {"gtk-", "gtkrc", "gnome-", "plasma", "kwin", "xdg-", "baloo",
                                                       "akonadi", "kwallet"};
    return list;
}

bool SharedNames::isShared(std::string_view name) {
    for (std::string_view exact : names())
        if (name == exact) return true;
    for (std::string_view prefix : prefixes())
        if (name.starts_with(prefix)) return true;
    return false;
}

}  // namespace kestrova
