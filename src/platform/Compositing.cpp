/*
 * Decides whether translucent window pixels blend with the desktop. isActive() gathers the
 * platform name and, only under xcb, asks the X server through x11ManagerPresent(); decide() turns
 * those two facts into the answer, so it can be called on its own with chosen inputs.
 */
#include "platform/Compositing.h"

#include <QGuiApplication>

#include <xcb/xcb.h>

#include <cstdlib>
#include <string>

namespace kestrova {

bool Compositing::isActive() {
    const QString platform = QGuiApplication::platformName();
    // The && keeps the X server from being asked on any other platform.
    return decide(platform, platform == QLatin1String("xcb") && x11ManagerPresent());
}

bool Compositing::decide(const QString& platformName, bool x11ManagerPresent) {
    if (platformName == QLatin1String("xcb")) return x11ManagerPresent;
    // Wayland compositors composite by definition; the offscreen and other platforms show no
    // frame to spoil.
    return true;
}

bool Compositing::x11ManagerPresent() {
    auto* native = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
    xcb_connection_t* connection = native ? native->connection() : nullptr;
    if (!connection) return false;
    const int screens = xcb_setup_roots_length(xcb_get_setup(connection));
    for (int screen = 0; screen < screens; ++screen) {
        // One selection per screen: screen 1 is asked for as _NET_WM_CM_S1.
        const std::string name = "_NET_WM_CM_S" + std::to_string(screen);
        // Only an existing atom can name an owned selection.
        xcb_intern_atom_reply_t* atom =
            xcb_intern_atom_reply(connection, xcb_intern_atom(connection, 1, uint16_t(name.size()), name.c_str()), nullptr);
        if (!atom) continue;
        const xcb_atom_t selection = atom->atom;
        // Replies are malloc'd by xcb, so each is freed as soon as its field is copied out.
        std::free(atom);
        if (selection == XCB_ATOM_NONE) continue;
        xcb_get_selection_owner_reply_t* owner =
            xcb_get_selection_owner_reply(connection, xcb_get_selection_owner(connection, selection), nullptr);
        if (!owner) continue;
        const bool owned = owner->owner != XCB_WINDOW_NONE;
        std::free(owner);
        if (owned) return true;
    }
    return false;
}

}  // namespace kestrova
