// The System monitor's cost on the real machine. Times 200 calls of SystemMonitor::sample() over
// the real /proc and /sys (median and 99th percentile; targets 8 ms and 20 ms), then again with
// 1,000 extra sleeping children of this process (target: at most 40 µs more per process), and
// finally shows the screen offscreen for 30 s and measures the process's CPU time, worker
// threads included (target: under 2 % of one core).
//
//   bench_monitor [--samples N] [--children N] [--screen-seconds S]

#include "core/monitor/SystemMonitor.h"
#include "screens/organise/MonitorView.h"

#include <QApplication>
#include <QTimer>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <string>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

using namespace kestrova;

namespace {

struct Timing {
    double median = 0, p99 = 0;
};

Timing timeSamples(int count) {
    std::vector<double> ms;
    ms.reserve(size_t(count));
    SystemMonitor::sample();  // the first call also meets every process for the first time
    for (int i = 0; i < count; ++i) {
        const auto start = std::chrono::steady_clock::now();
        SystemMonitor::sample();
        ms.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
    }
    std::sort(ms.begin(), ms.end());
    return {ms[ms.size() / 2], ms[std::min(ms.size() - 1, size_t(double(ms.size()) * 0.99))]};
}

int processCount() {
    int n = 0;
    DIR* dir = ::opendir("/proc");
    if (!dir) return 0;
    while (const dirent* e = ::readdir(dir)) n += (e->d_name[0] >= '1' && e->d_name[0] <= '9') ? 1 : 0;
    ::closedir(dir);
    return n;
}

double cpuSeconds() {
    rusage u {};
    ::getrusage(RUSAGE_SELF, &u);
    return double(u.ru_utime.tv_sec + u.ru_stime.tv_sec) + double(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

const char* verdict(bool ok) { return ok ? "PASS" : "FAIL"; }

}  // namespace

int main(int argc, char** argv) {
    int samples = 200, children = 1000;
    double screenSeconds = 30;
    for (int i = 1; i + 1 < argc; i += 2) {
        if (!std::strcmp(argv[i], "--samples")) samples = std::max(10, std::atoi(argv[i + 1]));
        if (!std::strcmp(argv[i], "--children")) children = std::max(1, std::atoi(argv[i + 1]));
        if (!std::strcmp(argv[i], "--screen-seconds")) screenSeconds = std::max(1.0, std::atof(argv[i + 1]));
    }
    bool ok = true;

    const int before = processCount();
    const Timing plain = timeSamples(samples);
    std::printf("sample() x %d over %d processes: median %.2f ms, p99 %.2f ms (targets 8 ms, 20 ms)  %s\n", samples, before,
                plain.median, plain.p99, verdict(plain.median <= 8 && plain.p99 <= 20));
    ok = ok && plain.median <= 8 && plain.p99 <= 20;

    std::vector<pid_t> pids;
    for (int i = 0; i < children; ++i) {
        const pid_t pid = ::fork();
        if (pid == 0) {
            for (;;) ::pause();
        }
        if (pid > 0) pids.push_back(pid);
    }
    const int after = processCount();
    const Timing crowded = timeSamples(samples);
    for (pid_t pid : pids) ::kill(pid, SIGKILL);
    for (pid_t pid : pids) ::waitpid(pid, nullptr, 0);
    const int extra = std::max(1, after - before);
    const double perProcessUs = (crowded.median - plain.median) * 1000.0 / extra;
    std::printf("with %d more processes: median %.2f ms, p99 %.2f ms; %.1f µs more per process (target 40 µs)  %s\n", extra,
                crowded.median, crowded.p99, perProcessUs, verdict(perProcessUs <= 40));
    ok = ok && perProcessUs <= 40;

    if (!std::getenv("QT_QPA_PLATFORM")) ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
    QApplication app(argc, argv);
    MonitorView view;
    view.resize(1200, 800);
    const double cpuStart = cpuSeconds();
    const auto wallStart = std::chrono::steady_clock::now();
    view.show();
    QTimer::singleShot(int(screenSeconds * 1000), &app, &QApplication::quit);
    app.exec();
    const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - wallStart).count();
    const double share = (cpuSeconds() - cpuStart) / wall * 100.0;
    std::printf("screen shown %.0f s: %.2f %% of one core (target < 2 %%)  %s\n", wall, share, verdict(share < 2));
    ok = ok && share < 2;
    return ok ? 0 : 1;
}
