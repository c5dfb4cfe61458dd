#pragma once

// How long the window's thread goes without running a timer (a test that includes this links
// Qt6::Test).

#include "support/OwnCalls.h"

#include <QElapsedTimer>
#include <QTimer>
#include <QtTest/QTest>

#include <algorithm>
#include <cstdio>
#include <fcntl.h>
#include <functional>
#include <unistd.h>

namespace kestrova::test {

// The longest time the window's thread went without running a 5 ms timer while an action ran
// and for a short look after it (queued work the action left behind runs then). Time the thread
// was ready to run but given no processor (the kernel's own count) is taken out of each gap: a
// busy machine delays the thread, only a wait of its own (a call stuck on a mount) freezes it.
class GapWatch {
public:
    qint64 measure(const std::function<void()>& action) {
        // The watch's own reads of the thread's counts are no call of the window's.
        const int counts = asOwn([] { return ::open("/proc/thread-self/schedstat", O_RDONLY | O_CLOEXEC); });
        QTimer timer;
        timer.setTimerType(Qt::PreciseTimer);
        timer.setInterval(5);
        QElapsedTimer clock;
        qint64 last = 0;
        qint64 lastDelayed = delayedMs(counts);
        qint64 longest = 0;
        const auto tick = [&] {
            const qint64 now = clock.elapsed();
            const qint64 delayed = delayedMs(counts);
            longest = std::max(longest, now - last - (delayed - lastDelayed));
            last = now;
            lastDelayed = delayed;
        };
        QObject::connect(&timer, &QTimer::timeout, tick);
        clock.start();
        timer.start();
        action();
        tick();
        // Not a wait for a result: the time in which a freeze left behind would show.
        QTest::qWait(300);
        tick();
        if (counts >= 0) asOwn([counts] { return ::close(counts); });
        return longest;
    }

private:
    // The thread's time ready to run but given no processor, in ms (0 where the kernel keeps no
    // such count).
    static qint64 delayedMs(int counts) {
        if (counts < 0) return 0;
        char text[128];
        const ssize_t n = asOwn([&] { return ::pread(counts, text, sizeof text - 1, 0); });
        if (n <= 0) return 0;
        text[n] = '\0';
        unsigned long long running = 0, waiting = 0;
        if (std::sscanf(text, "%llu %llu", &running, &waiting) != 2) return 0;
        return static_cast<qint64>(waiting / 1000000);
    }
};

}  // namespace kestrova::test
