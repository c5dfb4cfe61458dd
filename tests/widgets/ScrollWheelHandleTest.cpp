/*
 * Checks that ScrollWheelHandle calls its zoom-in or zoom-out callback once for a vertical wheel
 * step beyond a dead zone, and only while the shared hover box holds true. It also checks that
 * every event is left ignored, so it still scrolls what lies below.
 */
#include "widgets/ScrollWheelHandle.h"

#include <QWheelEvent>
#include <gtest/gtest.h>

using namespace kestrova;

namespace {

QWheelEvent wheel(QPoint pixels, QPoint angle) {
    return QWheelEvent(QPointF(10, 10), QPointF(10, 10), pixels, angle, Qt::NoButton, Qt::NoModifier,
                       Qt::NoScrollPhase, false);
}

TEST(ScrollWheelHandleTest, ZoomsOnceBeyondTheDeadZoneWhileHovered) {
    struct Case {
        QPoint pixels;
        QPoint angle;
        int in;
        int out;
    };
    // Angle deltas are in eighths of a degree, so 120 is 15 degrees and -20 is -2.5. A move of 2
    // pixels or 2 degrees does nothing, while 3 pixels or 2.5 degrees zooms.
    const Case cases[] = {
        {{0, -2}, {}, 0, 0},       // the dead zone is inclusive
        {{0, 2}, {}, 0, 0},
        {{0, -3}, {}, 1, 0},       // towards the user: in
        {{0, 3}, {}, 0, 1},        // away: out
        {{}, {0, -20}, 1, 0},      // -2.5 degrees from a plain wheel
        {{}, {0, -16}, 0, 0},      // -2 degrees
        {{}, {0, 120}, 0, 1},      // one notch away
        {{0, 1}, {0, -120}, 0, 0}, // pixels win over the angle when present
        {{40, 0}, {120, 0}, 0, 0}, // horizontal scrolling never zooms
    };
    auto hover = std::make_shared<MutableBox<bool>>(MutableBox<bool>{true});
    int in = 0;
    int out = 0;
    ScrollWheelHandle handle(hover, [&] { ++in; }, [&] { ++out; });
    for (const Case& c : cases) {
        in = out = 0;
        QWheelEvent event = wheel(c.pixels, c.angle);
        // Marked accepted first, so the check below shows that handle() itself clears it.
        event.accept();
        handle.handle(&event);
        EXPECT_EQ(in, c.in) << c.pixels.y() << " px, " << c.angle.y() << " eighths";
        EXPECT_EQ(out, c.out) << c.pixels.y() << " px, " << c.angle.y() << " eighths";
        EXPECT_FALSE(event.isAccepted()) << "the event must still scroll what lies below";
    }
}

TEST(ScrollWheelHandleTest, ReadsTheSharedBoxAtEachEvent) {
    auto hover = std::make_shared<MutableBox<bool>>(MutableBox<bool>{false});
    int calls = 0;
    ScrollWheelHandle handle(hover, [&] { ++calls; }, [&] { ++calls; });
    QWheelEvent away = wheel({0, -30}, {});
    handle.handle(&away);
    EXPECT_EQ(calls, 0);
    EXPECT_FALSE(away.isAccepted());

    // The handle is not rebuilt: the next event zooms only because the handle reads the box
    // through the shared pointer each time.
    hover->value = true;
    QWheelEvent over = wheel({0, -30}, {});
    handle.handle(&over);
    EXPECT_EQ(calls, 1);
}

}  // namespace
