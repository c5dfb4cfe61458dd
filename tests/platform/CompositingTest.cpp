// Whether a window may draw into a transparent margin: only where the desktop composites.
#include "platform/Compositing.h"

#include <gtest/gtest.h>

using namespace kestrova;

TEST(Compositing, OnlyX11WithoutACompositingManagerLacksIt) {
    struct Case {
        const char* platform;
        bool managerPresent;
        bool composites;
    };
    const Case cases[] = {
        {"xcb", false, false},  // a bare X server or a plain window manager: translucency turns black
        {"xcb", true, true},
        {"wayland", false, true},  // every Wayland desktop is its own compositor
        {"wayland-egl", false, true},
        {"offscreen", false, true},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Compositing::decide(QString::fromLatin1(c.platform), c.managerPresent), c.composites) << c.platform;
}
