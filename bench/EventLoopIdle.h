#pragma once

// Waiting for the real window to be done: the benchmarks that drive it run the event loop until
// the process has gone quiet, so every background layout has landed and been painted.

#include <QEventLoop>
#include <QTimer>

#include <sys/resource.h>

namespace kestrova::bench {

// Processor time of the whole process so far, user and system.
inline double cpuSeconds() {
    rusage ru {};
    getrusage(RUSAGE_SELF, &ru);
    return double(ru.ru_utime.tv_sec + ru.ru_stime.tv_sec) + double(ru.ru_utime.tv_usec + ru.ru_stime.tv_usec) / 1e6;
}

// Runs the event loop for `ms` milliseconds.
inline void pump(int ms) {
    QEventLoop loop;
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec();
}

// Runs the event loop until the process has been idle (under 5 % of one core) for half a second.
inline void settle() {
    int quiet = 0;
    for (int i = 0; i < 600 && quiet < 2; ++i) {
        const double before = cpuSeconds();
        pump(250);
        quiet = cpuSeconds() - before < 0.0125 ? quiet + 1 : 0;
    }
}

}  // namespace kestrova::bench
