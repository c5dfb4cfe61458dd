// The whole-computer searcher on 100,000 printed paths of the synthetic tree: the time from
// the search to its answer (paths checked, filtered, ordered and cut off the GUI thread), the
// longest the GUI thread went without serving its timer meanwhile, and the time until a stopped
// helper is reaped (one that ends on SIGTERM, one that ignores it). Then 2,800,000 printed
// lines (a search for "e" on a whole disk prints as many): the time, the longest GUI stall and
// the peak resident memory above the idle process.
//
//   bench_searcher [--dir PATH] [--runs N] [--reap-only]

#include "SyntheticTree.h"
#include "search/SpotlightSearcher.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTimer>
#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <sys/stat.h>

using namespace kestrova;

namespace {

// The process's resident memory now, in kB.
long residentKb() {
    std::ifstream in("/proc/self/status");
    for (std::string line; std::getline(in, line);)
        if (line.rfind("VmRSS:", 0) == 0) return std::atol(line.c_str() + 6);
    return 0;
}

// One search through `searcher`, timed: milliseconds to the answer, the longest gap of a 1-ms
// timer on the GUI thread meanwhile, and the highest resident memory seen.
struct Timed {
    double ms = 0, stallMs = 0;
    long peakKb = 0;
    size_t count = 0;
    int stallsOver16 = 0;  // gaps between ticks longer than 16 ms
};

// Watches the GUI thread with a 1-ms timer until `until()` holds: the longest gap between its
// ticks, how many were over 16 ms, the highest resident memory, and the time taken.
template <typename Until>
Timed watch(Until until) {
    Timed t;
    QElapsedTimer sinceTick, total;
    QTimer ticker;
    ticker.setInterval(1);
    QObject::connect(&ticker, &QTimer::timeout, [&] {
        const double gap = double(sinceTick.nsecsElapsed()) / 1e6;
        t.stallMs = std::max(t.stallMs, gap);
        t.stallsOver16 += gap > 16;
        t.peakKb = std::max(t.peakKb, residentKb());
        sinceTick.restart();
    });
    ticker.start();
    sinceTick.start();
    total.start();
    while (!until(total)) QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 5);
    t.ms = double(total.nsecsElapsed()) / 1e6;
    return t;
}

// The GUI thread with nothing to do for `ms`: the machine's own share of its stalls.
Timed idleFor(double ms) {
    return watch([ms](const QElapsedTimer& total) { return double(total.elapsed()) >= ms; });
}

Timed timedSearch(SpotlightSearcher& searcher, const QString& query, const SearchFilters& filters = {}) {
    bool started = false, done = false;
    size_t count = 0;
    // Started on the first look, inside the watch, so that starting the helper counts too.
    Timed t = watch([&](const QElapsedTimer&) {
        if (!started) {
            started = true;
            searcher.search(query, "/", {}, filters, [&](std::vector<SearchResult> results) {
                count = results.size();
                done = true;
            });
        }
        return done;
    });
    t.count = count;
    return t;
}

std::string writeScript(const std::string& path, const std::string& body) {
    std::ofstream(path) << "#!/bin/sh\n" << body;
    ::chmod(path.c_str(), 0755);
    return path;
}

// Milliseconds until a stopped helper is gone (reaped).
// The helper touches `ready` once it is past its own set-up (a signal disposition, say).
double reapMs(const std::string& script, const std::string& ready) {
    ::unlink(ready.c_str());
    SpotlightSearcher searcher(QString::fromStdString(script));
    bool first = false, second = false;
    searcher.search("slow", "/", {}, {}, [&](auto) { first = true; });
    struct stat st {};
    while (!searcher.activeProcess() || ::stat(ready.c_str(), &st) != 0)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    const pid_t pid = pid_t(searcher.activeProcess());
    QElapsedTimer t;
    t.start();
    searcher.search("other", "/", {}, {}, [&](auto) { second = true; });
    while (::kill(pid, 0) == 0 || errno != ESRCH) QCoreApplication::processEvents(QEventLoop::AllEvents, 1);
    const double ms = double(t.nsecsElapsed()) / 1e6;
    while (!first || !second) QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 5);
    return ms;
}

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    std::string dir = "/tmp/kestrova-bench-tree";
    int runs = 5;
    bool reapOnly = false;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        if (a == "--reap-only") reapOnly = true;
        else if (a == "--dir" && i + 1 < argc) dir = argv[++i];
        else if (a == "--runs" && i + 1 < argc) runs = std::max(1, std::atoi(argv[++i]));
    }
    kestrova::bench::ensureSyntheticTree(dir);

    // 100,000 paths: every file of the first 1,000 leaf folders.
    const std::string work = dir + ".searcher";
    ::mkdir(work.c_str(), 0755);
    const std::string listing = work + "/paths";
    {
        std::ofstream out(listing);
        for (int a = 0; a < 10; ++a)
            for (int b = 0; b < 10; ++b)
                for (int c = 0; c < 10; ++c)
                    for (int f = 0; f < 100; ++f)
                        out << dir << "/dir_" << a << "/dir_" << b << "/dir_" << c << "/dir_0/file_" << f << ".dat\n";
    }
    const std::string printer = writeScript(work + "/print.sh", "exec cat '" + listing + "'\n");

    // The longest gap between ticks of a 1-ms timer with nothing else to do: the machine's own share.
    double idleStallMs = 0;
    {
        QElapsedTimer sinceTick, total;
        QTimer ticker;
        ticker.setInterval(1);
        QObject::connect(&ticker, &QTimer::timeout, [&] {
            idleStallMs = std::max(idleStallMs, double(sinceTick.nsecsElapsed()) / 1e6);
            sinceTick.restart();
        });
        ticker.start();
        sinceTick.start();
        total.start();
        while (total.elapsed() < 500) QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 5);
    }

    SpotlightSearcher searcher(QString::fromStdString(printer));
    double bestMs = 1e9, worstStallMs = 0;
    size_t count = 0;
    for (int r = 0; r <= (reapOnly ? -1 : runs); ++r) {  // the first run warms the cache and is not counted
        bool done = false;
        QElapsedTimer sinceTick, total;
        double stall = 0;
        QTimer ticker;
        ticker.setInterval(1);
        QObject::connect(&ticker, &QTimer::timeout, [&] {
            stall = std::max(stall, double(sinceTick.nsecsElapsed()) / 1e6);
            sinceTick.restart();
        });
        ticker.start();
        sinceTick.start();
        total.start();
        // A new word each run, so the cache never answers.
        searcher.search(QStringLiteral("file %1").arg(r), "/", {}, {}, [&](std::vector<SearchResult> results) {
            count = results.size();
            done = true;
        });
        while (!done) QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 5);
        if (r == 0) continue;
        bestMs = std::min(bestMs, double(total.nsecsElapsed()) / 1e6);
        worstStallMs = std::max(worstStallMs, stall);
    }

    const double reapTerm = reapMs(writeScript(work + "/slow.sh", "case \"$*\" in *slow*) touch '" + work + "/ready'; exec sleep 1000;; esac\n"), work + "/ready");
    const double reapKill = reapMs(writeScript(work + "/stubborn.sh", "trap '' TERM\ncase \"$*\" in *slow*) touch '" + work + "/ready'; exec sleep 1000;; esac\n"), work + "/ready");

    // 2,800,000 lines: the 100,000 paths 28 times over, by depth and (every line looked up) by size.
    const std::string big = work + "/paths-2.8m";
    {
        std::ifstream in(listing);
        const std::string once((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        std::ofstream out(big);
        for (int i = 0; i < 28; ++i) out << once;
    }
    SpotlightSearcher bigSearcher(QString::fromStdString(writeScript(work + "/print-big.sh", "exec cat '" + big + "'\n")));
    const long idleKb = residentKb();
    const Timed byDepth = reapOnly ? Timed{} : timedSearch(bigSearcher, "e");
    const Timed bySize = reapOnly ? Timed{} : timedSearch(bigSearcher, "e", {0, std::nullopt, std::nullopt});

    std::printf("100,000 printed paths to %zu results (best of %d): %.1f ms\n", count, runs, bestMs);
    std::printf("longest GUI-thread stall meanwhile (worst run):   %.1f ms\n", worstStallMs);
    std::printf("longest stall of an idle GUI thread (baseline):   %.1f ms\n", idleStallMs);
    std::printf("stopped helper reaped (ends on SIGTERM):          %.1f ms\n", reapTerm);
    std::printf("stopped helper reaped (ignores SIGTERM):          %.1f ms\n", reapKill);
    // The machine is shared: an idle GUI thread is watched as long as the longest search, right
    // after it, for the stalls that are not the searcher's.
    const Timed idle = reapOnly ? Timed{} : idleFor(std::max(byDepth.ms, bySize.ms));
    for (const auto& [label, t] : {std::pair{"by depth", byDepth}, std::pair{"by size ", bySize}})
        std::printf("2,800,000 lines %s: %.0f ms, GUI stall %.1f ms (%d over 16 ms), peak memory +%.1f MB\n", label, t.ms,
                    t.stallMs, t.stallsOver16, double(std::max(0L, t.peakKb - idleKb)) / 1024.0);
    std::printf("idle GUI thread as long after:  %.0f ms, stall %.1f ms (%d over 16 ms)\n", idle.ms, idle.stallMs, idle.stallsOver16);
    double load[3] = {};
    if (::getloadavg(load, 3) == 3) std::printf("load average %.2f %.2f %.2f\n", load[0], load[1], load[2]);
    return 0;
}
