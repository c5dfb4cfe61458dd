// The System monitor's cost on the real machine. Times calls of SystemMonitor::sample() over the
// real /proc and /sys (median and 99th percentile; targets 8 ms and 20 ms), then starts 4,000
// extra sleeping children of this process (a desktop with a browser, an IDE and a few hundred
// services has that many) and times it again (target: at most 40 µs more per process). Then it
// shows the screen offscreen and measures the process's CPU time, worker threads included, once
// with a fixed reading (the drawing alone) and once over the real machine with the children
// still there (target: under 2 % of one core).
//
//   bench_monitor [--samples N] [--children N] [--screen-seconds S]
//
// The children die with the bench (they ask the kernel for that), so an interrupted run leaves
// nothing behind.

#include "core/monitor/SystemMonitor.h"
#include "screens/organise/MonitorView.h"

#include <QApplication>
#include <QEventLoop>
#include <QTimer>

#include <dirent.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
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

// Sleeping children that end when this process ends, however it ends.
class Children {
public:
    explicit Children(int count) {
        const pid_t parent = ::getpid();
        for (int i = 0; i < count; ++i) {
            const pid_t pid = ::fork();
            if (pid == 0) {
                ::prctl(PR_SET_PDEATHSIG, SIGKILL);
                if (::getppid() != parent) ::_exit(0);  // the bench ended before the request
                for (;;) ::pause();
            }
            if (pid < 0) {
                std::printf("could start only %d children: %s\n", i, std::strerror(errno));
                break;
            }
            pids_.push_back(pid);
        }
    }
    ~Children() {
        for (const pid_t pid : pids_) ::kill(pid, SIGKILL);
        for (const pid_t pid : pids_) ::waitpid(pid, nullptr, 0);
    }
    Children(const Children&) = delete;
    Children& operator=(const Children&) = delete;

private:
    std::vector<pid_t> pids_;
};

// The share of one core the process used while the screen was shown for `seconds`, from two
// seconds after it appeared: building and first drawing the screen happen once, not every second.
double screenShare(MonitorView::Sampler sampler, double seconds) {
    // A loop of its own: quitting the application's would close the screen.
    auto run = [](double s) {
        QEventLoop loop;
        QTimer::singleShot(int(s * 1000), &loop, &QEventLoop::quit);
        loop.exec();
    };
    MonitorView view(nullptr, std::move(sampler));
    view.resize(1200, 800);
    view.show();
    run(2);
    const double cpuStart = cpuSeconds();
    const auto wallStart = std::chrono::steady_clock::now();
    run(seconds);
    const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - wallStart).count();
    return (cpuSeconds() - cpuStart) / wall * 100.0;
}

}  // namespace

int main(int argc, char** argv) {
    int samples = 200, children = 4000;
    double screenSeconds = 30;
    for (int i = 1; i + 1 < argc; i += 2) {
        if (!std::strcmp(argv[i], "--samples")) samples = std::max(10, std::atoi(argv[i + 1]));
        if (!std::strcmp(argv[i], "--children")) children = std::clamp(std::atoi(argv[i + 1]), 1, 20000);
        if (!std::strcmp(argv[i], "--screen-seconds")) screenSeconds = std::max(1.0, std::atof(argv[i + 1]));
    }
    bool ok = true;

    const int before = processCount();
    const Timing plain = timeSamples(samples);
    std::printf("sample() x %d over %d processes: median %.2f ms, p99 %.2f ms (targets 8 ms, 20 ms)  %s\n", samples, before,
                plain.median, plain.p99, verdict(plain.median <= 8 && plain.p99 <= 20));
    ok = ok && plain.median <= 8 && plain.p99 <= 20;
    std::fflush(stdout);

    // Forked before Qt starts any thread.
    Children sleepers(children);
    const int after = processCount();
    const Timing crowded = timeSamples(samples);
    const int extra = std::max(1, after - before);
    const double perProcessUs = (crowded.median - plain.median) * 1000.0 / extra;
    std::printf("with %d more processes: median %.2f ms, p99 %.2f ms; %.1f µs more per process (target 40 µs)  %s\n", extra,
                crowded.median, crowded.p99, perProcessUs, verdict(perProcessUs <= 40));
    ok = ok && perProcessUs <= 40;
    std::fflush(stdout);

    if (!std::getenv("QT_QPA_PLATFORM")) ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
    QApplication app(argc, argv);

    // A fixed reading that still changes every second, as the real one does.
    const SystemMonitor::Sample fixed = SystemMonitor::sample();
    auto tick = std::make_shared<std::atomic<int>>(0);
    const double drawing = screenShare(
        [fixed, tick] {
            SystemMonitor::Sample s = fixed;
            s.cpu.user += uint64_t(++*tick) * 37;
            s.cpu.total += uint64_t(*tick) * 100;
            s.network.rxBytesPerSec = double(*tick % 7) * 1000;
            for (ProcessSample& p : s.processes) p.cpuPercent += *tick % 3;
            return s;
        },
        screenSeconds);
    std::printf("screen shown %.0f s with a fixed reading: %.2f %% of one core (the drawing alone)\n", screenSeconds, drawing);
    std::fflush(stdout);

    const double share = screenShare({}, screenSeconds);
    std::printf("screen shown %.0f s over %d processes: %.2f %% of one core (target < 2 %%)  %s\n", screenSeconds,
                processCount(), share, verdict(share < 2));
    ok = ok && share < 2;
    return ok ? 0 : 1;
}
