// The window while a big folder is scanned on few processors. Pins the whole process to the
// first N processors it may use (2 by default, as `taskset` or a container's limit would), opens
// the main window (offscreen) and scans, through the state as Rescan does, in turns, the
// synthetic tree of about 1,000,000 entries (bench/SyntheticTree.h) and a folder of three chains
// of 20,000 nested folders (paths of some 240,000 characters, which the progress names), each
// several times. A timer on the window's thread ticks every 5 ms; for each scan it prints the
// longest gap between two ticks while the walk ran (what a person sees as the window stalling:
// the old tree let go of, the progress shown), the longest until the outcome was taken up too,
// and the scan's time; last the medians for each folder, and the load of the machine. With
// --folder, that folder alone is scanned in turns (e.g. `/`, which holds the chains made under /tmp).
// With --stacks, what the window's thread waited on in each gap over 50 ms is printed with the
// gap (StallSampler.h: its kernel stacks, and its own stack where it slept on a futex).
//
//   bench_scan_stall [--dir PATH] [--folder PATH] [--cpus N] [--runs N] [--stacks]
//   (--cpus 0: leave the affinity alone)

#include "EventLoopIdle.h"
#include "FolderChain.h"
#include "RoundFigures.h"
#include "StallSampler.h"
#include "SyntheticTree.h"
#include "shell/MainWindow.h"
#include "state/AppState.h"
#include "support/TempDir.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QTimer>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <sched.h>
#include <sys/stat.h>
#include <ctime>
#include <memory>
#include <string>
#include <vector>

using namespace kestrova;
using namespace kestrova::bench;

namespace {

// Pins the calling thread, and so every thread it starts, to the first `count` processors it
// may run on; the count it got.
int pinToProcessors(int count) {
    cpu_set_t allowed, pinned;
    CPU_ZERO(&allowed);
    CPU_ZERO(&pinned);
    if (::sched_getaffinity(0, sizeof allowed, &allowed) != 0) return 0;
    int got = 0;
    for (int cpu = 0; cpu < CPU_SETSIZE && got < count; ++cpu)
        if (CPU_ISSET(cpu, &allowed)) {
            CPU_SET(cpu, &pinned);
            ++got;
        }
    return ::sched_setaffinity(0, sizeof pinned, &pinned) == 0 ? got : 0;
}

// The calling thread's processor time so far.
qint64 threadCpuNanoseconds() {
    timespec t{};
    ::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return qint64(t.tv_sec) * 1000000000 + t.tv_nsec;
}

// The calling thread's time spent ready to run but waiting for a processor (the kernel's
// scheduler statistics; 0 where they are not kept).
qint64 threadQueuedNanoseconds() {
    std::FILE* file = std::fopen("/proc/thread-self/schedstat", "r");
    if (!file) return 0;
    unsigned long long running = 0, waiting = 0;
    const int read = std::fscanf(file, "%llu %llu", &running, &waiting);
    std::fclose(file);
    return read == 2 ? qint64(waiting) : 0;
}

}  // namespace

int main(int argc, char** argv) {
    std::string dir = "/tmp/kestrova-bench-tree", only;
    int cpus = 2, runs = 5;
    bool stacks = false;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        if (a == "--dir" && i + 1 < argc) dir = argv[++i];
        else if (a == "--folder" && i + 1 < argc) only = argv[++i];
        else if (a == "--cpus" && i + 1 < argc) cpus = std::max(0, std::atoi(argv[++i]));
        else if (a == "--runs" && i + 1 < argc) runs = std::max(1, std::atoi(argv[++i]));
        else if (a == "--stacks") stacks = true;
        else {
            std::fprintf(stderr, "usage: bench_scan_stall [--dir PATH] [--folder PATH] [--cpus N] [--runs N] [--stacks]\n");
            return 2;
        }
    }
    ensureSyntheticTree(dir);
    const std::string chains = dir + "-chains";
    ::mkdir(chains.c_str(), 0755);
    for (int c = 1; c <= 3; ++c) ::bench::ensureFolderChain(chains + "/chain " + std::to_string(c), 20000);
    if (cpus > 0) {
        const int got = pinToProcessors(cpus);
        if (got == 0) {
            std::fprintf(stderr, "cannot pin to %d processors\n", cpus);
            return 1;
        }
        std::printf("pinned to %d processors\n", got);
    }

    qputenv("QT_QPA_PLATFORM", qgetenv("QT_QPA_PLATFORM").isEmpty() ? "offscreen" : qgetenv("QT_QPA_PLATFORM"));
    QApplication application(argc, argv);
    test::ScopedHome home;
    AppState app;
    MainWindow window(app);
    window.resize(MainWindow::defaultSize);
    window.show();
    settle();

    std::unique_ptr<StallSampler> sampler;
    if (stacks) {
        sampler = std::make_unique<StallSampler>();
        sampler->setLive(true);
    }
    // The gaps over 50 ms of the scan under way: their start on the sampler's clock, length, and
    // the thread's processor time and time ready but given no processor in them (ms).
    struct LongGap {
        int64_t start;
        double ms, busy, queued;
    };
    std::vector<LongGap> longGaps;
    longGaps.reserve(1024);

    QElapsedTimer clock;
    clock.start();
    qint64 lastTick = 0, longestGap = 0;
    QTimer ticker;
    ticker.setTimerType(Qt::PreciseTimer);
    ticker.setInterval(5);
    qint64 longestWithOutcome = 0;
    // The window thread's own processor time in the longest gap, and its time ready to run but
    // given no processor: near the gap, the thread was busy, or starved by the machine's load;
    // neither, it was blocked (a lock, a file read).
    qint64 lastCpu = threadCpuNanoseconds(), busyInLongest = 0;
    qint64 lastQueued = threadQueuedNanoseconds(), queuedInLongest = 0;
    // The longest gap less the time the machine gave the thread no processor: the window's own
    // stall, whatever else runs on the machine.
    qint64 longestOwn = 0;
    QObject::connect(&ticker, &QTimer::timeout, [&] {
        const qint64 now = clock.nsecsElapsed(), cpu = threadCpuNanoseconds(), queued = threadQueuedNanoseconds();
        if (sampler) {
            const int64_t before = sampler->lastBeat();
            sampler->beat();
            if (app.isScanning() && now - lastTick > 50000000 && longGaps.size() < longGaps.capacity())
                longGaps.push_back({before, double(now - lastTick) / 1e6, double(cpu - lastCpu) / 1e6,
                                    double(queued - lastQueued) / 1e6});
        }
        // Gaps that end while the walk still runs; applying the outcome is the window's own
        // work, counted apart.
        if (app.isScanning()) longestOwn = std::max(longestOwn, now - lastTick - (queued - lastQueued));
        if (app.isScanning() && now - lastTick > longestGap) {
            longestGap = now - lastTick;
            busyInLongest = cpu - lastCpu;
            queuedInLongest = queued - lastQueued;
        }
        longestWithOutcome = std::max(longestWithOutcome, now - lastTick);
        lastTick = now;
        lastCpu = cpu;
        lastQueued = queued;
    });

    struct Folder {
        std::string name, path;
        std::vector<double> gaps, withOutcome, times, own;
    };
    std::vector<Folder> folders;
    if (only.empty()) folders = {{"synthetic tree", dir, {}, {}, {}, {}}, {"deep chains", chains, {}, {}, {}, {}}};
    else folders = {{only, only, {}, {}, {}, {}}};
    // A first scan of each, whose old tree the first measured Rescan lets go of.
    for (Folder& f : folders) {
        if (sampler) {
            sampler->beat();
            sampler->setOn(true);
        }
        ticker.start();
        app.startScan(f.path);
        while (app.isScanning()) QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
        ticker.stop();
        if (sampler) sampler->setOn(false);
        settle();
    }
    for (int run = 0; run < runs; ++run)
        for (Folder& f : folders) {
            longestGap = longestWithOutcome = busyInLongest = queuedInLongest = longestOwn = 0;
            ticker.start();
            lastTick = clock.nsecsElapsed();
            lastCpu = threadCpuNanoseconds();
            lastQueued = threadQueuedNanoseconds();
            const qint64 started = lastTick;
            if (sampler) {
                sampler->beat();
                sampler->take();
                longGaps.clear();
                sampler->setOn(true);
            }
            app.startScan(f.path);
            while (app.isScanning()) QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
            const double seconds = double(clock.nsecsElapsed() - started) / 1e9;
            QCoreApplication::processEvents();  // what the outcome set off at once
            ticker.stop();
            longestWithOutcome = std::max(longestWithOutcome, clock.nsecsElapsed() - lastTick);
            const qint64 entries = app.rootNode() ? app.rootNode()->fileCount() + app.rootNode()->directoryCount() : 0;
            f.gaps.push_back(double(longestGap) / 1e6);
            f.own.push_back(double(longestOwn) / 1e6);
            f.withOutcome.push_back(double(longestWithOutcome) / 1e6);
            f.times.push_back(seconds);
            std::printf("scan %d, %s: %lld entries in %.3f s, longest stall of the window %.1f ms (the thread busy"
                        " %.1f ms of it, ready but given no processor %.1f ms; %.1f ms with the outcome taken up); longest"
                        " less the time given no processor %.1f ms\n",
                        run + 1, f.name.c_str(), static_cast<long long>(entries), seconds, f.gaps.back(),
                        double(busyInLongest) / 1e6, double(queuedInLongest) / 1e6, f.withOutcome.back(), f.own.back());
            if (sampler) {
                sampler->setOn(false);
                const std::vector<StallSampler::Gap> sampled = sampler->take();
                for (const LongGap& gap : longGaps) {
                    std::printf("  gap of %.1f ms (busy %.1f ms, ready but given no processor %.1f ms):\n", gap.ms,
                                gap.busy, gap.queued);
                    for (const StallSampler::Gap& g : sampled)
                        if (g.start == gap.start) StallSampler::print(g, stdout);
                }
            }
            std::fflush(stdout);
            // The duplicate search that starts by itself after a scan, and the old tree's release,
            // finish before the next scan.
            settle();
        }
    for (const Folder& f : folders)
        std::printf("%s, median of %d scans: %.3f s, longest stall %.1f ms (worst %.1f ms); with the outcome taken up"
                    " %.1f ms (worst %.1f ms); less the time given no processor %.1f ms (worst %.1f ms)\n",
                    f.name.c_str(), runs, median(f.times), median(f.gaps), *std::max_element(f.gaps.begin(), f.gaps.end()),
                    median(f.withOutcome), *std::max_element(f.withOutcome.begin(), f.withOutcome.end()), median(f.own),
                    *std::max_element(f.own.begin(), f.own.end()));
    std::printf("load %s\n", loadAverage().c_str());
    return 0;
}
