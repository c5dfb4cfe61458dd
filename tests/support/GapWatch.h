#pragma once

// How long the window's thread goes without running a timer (a test that includes this links
// Qt6::Test).

#include <QElapsedTimer>
#include <QTimer>
#include <QtTest/QTest>

#include <algorithm>
#include <functional>

namespace kestrova::test {

// The longest time the window's thread went without running a 5 ms timer while an action ran
// and for a short look after it (queued work the action left behind runs then).
class GapWatch {
public:
    qint64 measure(const std::function<void()>& action) {
        QTimer timer;
        timer.setTimerType(Qt::PreciseTimer);
        timer.setInterval(5);
        QElapsedTimer clock;
        qint64 last = 0;
        qint64 longest = 0;
        const auto tick = [&] {
            const qint64 now = clock.elapsed();
            longest = std::max(longest, now - last);
            last = now;
        };
        QObject::connect(&timer, &QTimer::timeout, tick);
        clock.start();
        timer.start();
        action();
        tick();
        // Not a wait for a result: the time in which a freeze left behind would show.
        QTest::qWait(300);
        tick();
        return longest;
    }
};

}  // namespace kestrova::test
