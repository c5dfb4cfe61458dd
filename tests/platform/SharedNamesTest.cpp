/*
 * Checks SharedNames::isShared against a table of names, each labelled with the kind of thing it
 * stands for. The tests expect the names of desktop-wide data (launchers, settings, keyrings,
 * icons, the Trash, GTK, GNOME, KDE and Qt files and so on) to be shared. They expect other
 * spellings, application names, longer names, names that merely contain a shared one, bare family
 * stems and the empty name not to be. A failing row prints its label and name.
 */
#include "platform/SharedNames.h"

#include <gtest/gtest.h>

using namespace kestrova;

TEST(SharedNamesTest, EachKind) {
    struct Case {
        const char* kind;
        const char* name;
        bool shared;
    };
    // The match is exact and case-sensitive, as the rows show. "session" is shared but "Session"
    // and "DCONF" are not. "gtk-3.0" is shared while its stem "gtk" is not. "kdeglobals" is shared
    // while "kdenlive", which also begins with kde, is not.
    const Case cases[] = {
        {"launchers", "applications", true},
        {"autostart entries", "autostart", true},
        {"settings database", "dconf", true},
        {"user services", "systemd", true},
        {"secrets", "keyrings", true},
        {"MIME data", "mime", true},
        {"MIME associations", "mimeapps.list", true},
        {"icons", "icons", true},
        {"fonts", "fonts", true},
        {"the Trash", "Trash", true},
        {"recent files", "recently-used.xbel", true},
        {"menus", "menus", true},
        {"sound server", "pulse", true},
        {"sandboxed applications", "flatpak", true},
        {"user folders", "user-dirs.dirs", true},
        {"certificates", "pki", true},
        {"GTK family", "gtk-3.0", true},
        {"GTK family", "gtk-4.0", true},
        {"GNOME family", "gnome-shell", true},
        {"GNOME family", "gnome-session", true},
        {"KDE desktop", "kdeglobals", true},
        {"KDE desktop", "kded5rc", true},
        {"KDE desktop", "kded6", true},
        {"KDE desktop", "kdedefaults", true},
        {"KDE desktop", "kdeconnect", true},
        {"Qt settings", "QtProject.conf", true},
        {"Qt settings", "Trolltech.conf", true},
        {"places", "user-places.xbel", true},
        {"an application named kde…", "kdenlive", false},
        {"an application named kde…", "kdenliverc", false},
        {"an application named kde…", "kdevelop", false},
        {"Plasma family", "plasmashellrc", true},
        {"the desktop's saved sessions", "session", true},
        {"another spelling is a program's own: a messenger", "Session", false},
        {"another spelling", "DCONF", false},
        {"another spelling", "Keyrings", false},
        {"another spelling", "GNOME-Shell", false},
        {"another spelling", "trash", false},
        {"an application", "krita", false},
        {"an application", "obsidian", false},
        {"an application's settings file", "kritarc", false},
        {"a longer name", "dconf-editor", false},
        {"a name containing one", "myapplications", false},
        {"a family's stem alone", "gtk", false},
        {"a family's stem alone", "gnome", false},
        {"empty", "", false},
    };
    // EXPECT_EQ lets the loop run on past a failure, so every failing row is reported with its
    // kind and name.
    for (const Case& c : cases) EXPECT_EQ(SharedNames::isShared(c.name), c.shared) << c.kind << ": " << c.name;
}
