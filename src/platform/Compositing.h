#pragma once

#include <QString>

namespace kestrova {

// Whether the desktop blends translucent windows with what lies beneath them. Without that, the
// transparent pixels of a frameless window come out as an opaque (mostly black) frame, so a
// window only draws soft shadows or rounded edges into its transparent margin where this holds.
class Compositing {
public:
    // True when the running window system composites: always on Wayland; on X11 while a
    // compositing manager owns the `_NET_WM_CM_S<n>` selection of a screen; on any other platform
    // (the offscreen one of tests) true, as nothing there shows an opaque frame.
    static bool isActive();

    // The decision from what was found: the Qt platform's name and, on X11, whether a compositing
    // manager holds its selection.
    static bool decide(const QString& platformName, bool x11ManagerPresent);

private:
    // Asks the X server whether `_NET_WM_CM_S<n>` has an owner for any of its screens; false
    // without an X11 connection.
    static bool x11ManagerPresent();
};

}  // namespace kestrova
