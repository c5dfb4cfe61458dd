// Whole-process scan benchmark. For a synthetic tree of about 1,000,000 entries (10x10x10x10
// folders of 100 files), for one folder of 300,000 files and 50 subfolders one level below its
// root, for a chain of 20,000 nested folders and for a system folder (/usr), it times DiskScanner
// against the floor (bench/ScanFloor.h: the same threads, openat + getdents64 + fstatat, counters
// only) and against `du -s`, alternating them run after run on a warm cache, and reports medians and
// their ratios; then it measures the peak resident memory per entry of a process that does
// nothing but one scan. The sort of a folder of 300,000 children is timed alone too, in steps one
// after the other and shared by the threads. Last, in one folder of 1,000,000 files, it cancels scans half way
// through (while the folder's listing is read in parts) and near their end (while the folder is
// finished) with 1 worker and with the threads given, and reports the time from the cancel to
// scan() returning and how reports went on.
//
//   bench_scan [--dir PATH] [--system PATH] [--runs N] [--threads N] [--cancel-only] [--wide-only]
//       (the synthetic tree is kept in PATH, the chain in PATH-chain-20000, the long folder in
//       PATH-long-1000000 and a folder of 300,000 files and 50 subfolders one level below a root in
//       PATH-wide-300000, all reused next time; --cancel-only measures the cancel alone,
//       --wide-only the scan of that folder alone)
//   bench_scan --scan-once PATH THREADS     (internal: one scan, prints entries and peak RSS)
//   bench_scan --floor-once PATH THREADS    (one floor walk, prints entries: for profiling)

#include "core/scan/DiskScanner.h"
#include "FolderChain.h"
#include "RoundFigures.h"
#include "ScanFloor.h"
#include "SyntheticTree.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <functional>
#include <mutex>
#include <string>
#include <sys/resource.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>
#include <vector>

using namespace kestrova;
using kestrova::bench::secondsSince;
using Clock = std::chrono::steady_clock;

namespace {

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    const size_t n = v.size();
    return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

std::string loadAverage() {
    std::ifstream in("/proc/loadavg");
    std::string a, b, c;
    in >> a >> b >> c;
    return a + " " + b + " " + c;
}

double timeDu(const std::string& root) {
    std::string cmd = "du -s '" + root + "' >/dev/null 2>&1";
    auto start = Clock::now();
    [[maybe_unused]] int rc = std::system(cmd.c_str());  // /usr may hold unreadable folders
    return secondsSince(start);
}

// User and system time of the whole process so far, in seconds.
double cpuSeconds() {
    rusage ru {};
    getrusage(RUSAGE_SELF, &ru);
    return double(ru.ru_utime.tv_sec + ru.ru_stime.tv_sec) + double(ru.ru_utime.tv_usec + ru.ru_stime.tv_usec) / 1e6;
}

// Wall time and CPU time of one walk.
struct Timing {
    double wall;
    double cpu;
};

Timing timeFloor(const std::string& root, int threads, int64_t& entries) {
    const double cpu = cpuSeconds();
    auto start = Clock::now();
    entries = kestrova::bench::ScanFloor::walk(root, threads).entries();
    return {secondsSince(start), cpuSeconds() - cpu};
}

Timing timeScan(const DiskScanner& scanner, const std::string& root, size_t& entries) {
    const double cpu = cpuSeconds();
    auto start = Clock::now();
    auto tree = scanner.scan(root);
    const Timing t {secondsSince(start), cpuSeconds() - cpu};
    entries = tree->nodeCount();
    return t;  // the tree is freed outside the timing
}

int scanOnce(const std::string& root, int threads) {
    DiskScanner scanner(threads);
    auto tree = scanner.scan(root);
    rusage ru {};
    getrusage(RUSAGE_SELF, &ru);
    std::printf("%zu %ld\n", tree->nodeCount(), ru.ru_maxrss);
    return 0;
}

// Peak memory of a fresh process that does nothing but one scan of `root`: entries and KiB.
std::pair<size_t, long> peakOfOneScan(const std::string& root, int threads) {
    char exe[4096];
    ssize_t n = ::readlink("/proc/self/exe", exe, sizeof exe - 1);
    exe[n > 0 ? n : 0] = 0;
    std::string cmd = std::string(exe) + " --scan-once '" + root + "' " + std::to_string(threads);
    size_t entries = 0;
    long maxRssKb = 0;
    if (FILE* p = ::popen(cmd.c_str(), "r")) {
        if (std::fscanf(p, "%zu %ld", &entries, &maxRssKb) != 2) std::fprintf(stderr, "scan-once failed\n");
        ::pclose(p);
    }
    return {entries, maxRssKb};
}

void measure(const char* label, const std::string& root, int runs, int threads) {
    DiskScanner scanner(threads);
    int64_t floorEntries = 0;
    size_t scanEntries = 0;
    // One walk of each kind first, so that every timed one finds the cache warm.
    timeDu(root);
    timeFloor(root, threads, floorEntries);
    timeScan(scanner, root, scanEntries);

    std::vector<double> floorTimes, scanTimes, duTimes, floorCpu, scanCpu;
    auto floorRun = [&] {
        const Timing t = timeFloor(root, threads, floorEntries);
        floorTimes.push_back(t.wall);
        floorCpu.push_back(t.cpu);
    };
    auto scanRun = [&] {
        const Timing t = timeScan(scanner, root, scanEntries);
        scanTimes.push_back(t.wall);
        scanCpu.push_back(t.cpu);
    };
    for (int r = 0; r < runs; ++r) {
        // The order turns each run, so that neither side always follows the same one.
        if (r % 2 == 0) {
            floorRun();
            scanRun();
        } else {
            scanRun();
            floorRun();
        }
        duTimes.push_back(timeDu(root));
    }
    const double floorMedian = median(floorTimes), scanMedian = median(scanTimes), duMedian = median(duTimes);
    const double floorCpuMedian = median(floorCpu), scanCpuMedian = median(scanCpu);
    const auto [onceEntries, maxRssKb] = peakOfOneScan(root, threads);

    std::printf("\n%s: %s\n", label, root.c_str());
    std::printf("  entries (scan / floor):     %zu / %lld\n", scanEntries, static_cast<long long>(floorEntries));
    std::printf("  floor   (median of %d):      %.3f s\n", runs, floorMedian);
    std::printf("  scan    (median of %d):      %.3f s   (%.0f entries/s)\n", runs, scanMedian,
                double(scanEntries) / scanMedian);
    std::printf("  du -s   (median of %d):      %.3f s\n", runs, duMedian);
    std::printf("  scan / floor:               %.2fx\n", scanMedian / floorMedian);
    std::printf("  CPU, floor / scan (median):  %.3f s / %.3f s = %.2fx\n", floorCpuMedian, scanCpuMedian,
                scanCpuMedian / floorCpuMedian);
    std::printf("  scan / du -s:               %.2fx\n", scanMedian / duMedian);
    std::printf("  peak RSS of one scan:       %.1f MiB\n", double(maxRssKb) / 1024.0);
    std::printf("  peak bytes per entry:       %.1f\n", double(maxRssKb) * 1024.0 / double(onceEntries ? onceEntries : 1));
    std::printf("  load average after:         %s\n", loadAverage().c_str());
}

// Makes files 0 to `count` - 1 in `dir` on four threads, `make(fd, i)` making file i in the
// folder open as `fd`; then leaves the marker `marker` that says the folder is whole.
template <typename Make>
void fillFolder(const std::string& dir, int count, const std::string& marker, Make make) {
    std::vector<std::thread> threads;
    const int parts = 4;
    for (int t = 0; t < parts; ++t)
        threads.emplace_back([&, t] {
            const int fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
            for (int i = t; i < count && fd >= 0; i += parts) make(fd, i);
            if (fd >= 0) ::close(fd);
        });
    for (auto& t : threads) t.join();
    const int m = ::open(marker.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
    if (m >= 0) ::close(m);
}

// One folder of `count` empty files, built once beside the marker `<dir>.complete` and reused.
void ensureLongFolder(const std::string& dir, int count) {
    const std::string marker = dir + ".complete";
    if (::access(marker.c_str(), F_OK) == 0) return;
    std::printf("Building a folder of %d files in %s ...\n", count, dir.c_str());
    ::mkdir(dir.c_str(), 0755);
    fillFolder(dir, count, marker, [](int fd, int i) {
        const std::string name = "entry_" + std::to_string(i) + ".dat";
        const int f = ::openat(fd, name.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
        if (f >= 0) ::close(f);
    });
}

// One folder of `count` files one level below `root` (in `root`/files), of sizes from 0 to 64 KiB
// set without writing (so sparse), many sizes shared by several files, beside 50 subfolders of 100
// files each (so that the folder is finished when the last of them is, not by its own listing);
// built once beside the markers `<root>.complete` and `<root>.complete-subfolders` and reused.
void ensureWideFolder(const std::string& root, int count) {
    const std::string marker = root + ".complete";
    const std::string dir = root + "/files";
    if (::access(marker.c_str(), F_OK) != 0) {
        std::printf("Building a folder of %d files in %s/files ...\n", count, root.c_str());
        ::mkdir(root.c_str(), 0755);
        ::mkdir(dir.c_str(), 0755);
        fillFolder(dir, count, marker, [](int fd, int i) {
            const std::string name = "item-" + std::to_string((int64_t(i) * 7919) % 1000003) + ".bin";
            const int f = ::openat(fd, name.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
            if (f < 0) return;
            [[maybe_unused]] const int r = ::ftruncate(f, off_t((int64_t(i) * 104729) % 4096 * 16));
            ::close(f);
        });
    }
    const std::string subfolders = root + ".complete-subfolders";
    if (::access(subfolders.c_str(), F_OK) == 0) return;
    std::printf("Adding 50 subfolders of 100 files to %s/files ...\n", root.c_str());
    fillFolder(dir, 50, subfolders, [](int fd, int i) {
        const std::string name = "sub-" + std::to_string(i);
        ::mkdirat(fd, name.c_str(), 0755);
        for (int f = 0; f < 100; ++f) {
            const std::string file = name + "/part-" + std::to_string(f) + ".bin";
            const int out = ::openat(fd, file.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
            if (out >= 0) ::close(out);
        }
    });
}

// The sort of a folder of `count` children as the wide folder's (its sizes and names), in this
// process: in steps one after the other, and in steps shared by `threads` threads round by round
// (as the scanner's workers share them), interleaved; medians of `runs`.
void measureSort(int count, int runs, int threads) {
    auto tree = ScanTree::create();
    std::vector<FileNode*> listed;
    for (int i = 0; i < count; ++i) {
        FileNode::Init init;
        const std::string name = "item-" + std::to_string((int64_t(i) * 7919) % 1000003) + ".bin";
        init.name = name;
        init.isRegularFile = true;
        init.logicalSize = (int64_t(i) * 104729) % 4096 * 16;
        listed.push_back(tree->newNode(init));
    }
    using Step = std::function<void(size_t)>;
    const FileNode::StepRunner shared = [threads](size_t steps, const Step& step) {
        std::atomic<size_t> next {0};
        const auto work = [&] {
            for (size_t s; (s = next.fetch_add(1)) < steps;) step(s);
        };
        std::vector<std::thread> pool;
        for (int t = 1; t < threads; ++t) pool.emplace_back(work);
        work();
        for (auto& t : pool) t.join();
        return true;
    };
    std::vector<double> alone, spread;
    for (int r = 0; r < runs; ++r)
        for (const bool share : {r % 2 == 0, r % 2 != 0}) {
            FileNode::Init init;
            init.name = "wide";
            init.isDirectory = true;
            FileNode* folder = tree->newRoot(init, "/wide");
            for (FileNode* n : listed) folder->addChild(n);
            const auto start = Clock::now();
            if (share) folder->finalizeFolder({}, shared);
            else folder->finalizeFolder([] { return false; });
            (share ? spread : alone).push_back(secondsSince(start));
        }
    std::printf("\nSort of a folder of %d children (in this process, medians of %d): in steps one after the other"
                " %.1f ms; steps shared by %d threads %.1f ms   load %s\n",
                count, runs, median(alone) * 1000, threads, median(spread) * 1000, loadAverage().c_str());
}

// A cancel given through a scan of one folder of many entries, at `share` of a full scan's time
// (half way: while its listing is read in parts; near the end: while it is finished): the time
// from the cancel to scan() returning, and how the reports went on until the cancel (the longest
// stretch without one, the files counted by the last one).
void measureCancel(const std::string& folder, int runs, int workers, double share) {
    DiskScanner scanner(workers);
    size_t entries = 0;
    timeScan(scanner, folder, entries);  // warms the cache
    std::vector<double> full;
    for (int r = 0; r < 3; ++r) full.push_back(timeScan(scanner, folder, entries).wall);
    const double fullMedian = median(full);

    std::vector<double> cancelTimes, silences;
    std::vector<int64_t> filesAtCancel;
    int duringParts = 0, endedBefore = 0;
    for (int r = 0; r < runs; ++r) {
        std::atomic<bool> cancel {false}, readingParts {false}, cancelled {false};
        scanner.setPartHook([&](size_t) { readingParts.store(true, std::memory_order_relaxed); });
        std::mutex reportsLock;
        std::vector<std::pair<double, int64_t>> reports;  // seconds since the start, files counted
        const auto start = Clock::now();
        Clock::time_point returned;
        std::thread scan([&] {
            try {
                scanner.scan(
                    folder,
                    [&](const ScanProgress& p) {
                        std::lock_guard lock(reportsLock);
                        reports.emplace_back(secondsSince(start), p.filesScanned);
                        return true;
                    },
                    [&] { return cancel.load(std::memory_order_relaxed); });
            } catch (const DiskScanError&) {
                cancelled = true;
            }
            returned = Clock::now();
        });
        std::this_thread::sleep_for(std::chrono::duration<double>(fullMedian * share));
        const auto cancelAt = Clock::now();
        duringParts += readingParts.load() ? 1 : 0;
        cancel = true;
        scan.join();
        if (!cancelled) ++endedBefore;
        cancelTimes.push_back(std::chrono::duration<double>(returned - cancelAt).count());
        const double cancelSecond = std::chrono::duration<double>(cancelAt - start).count();
        double last = 0, longest = 0;
        int64_t files = 0;
        for (const auto& [at, counted] : reports) {
            if (at > cancelSecond) break;
            longest = std::max(longest, at - last);
            last = at;
            files = counted;
        }
        silences.push_back(std::max(longest, cancelSecond - last));
        filesAtCancel.push_back(files);
    }
    scanner.setPartHook({});
    std::vector<double> files(filesAtCancel.begin(), filesAtCancel.end());
    std::printf("  %d worker%s, cancelled at %.0f %%: full scan (median of 3) %.3f s; from the cancel to scan() returning"
                " (median of %d): %.1f ms, at most %.1f ms\n",
                workers, workers == 1 ? "" : "s", share * 100, fullMedian, runs, median(cancelTimes) * 1000,
                *std::max_element(cancelTimes.begin(), cancelTimes.end()) * 1000);
    std::printf("    cancels while parts were read: %d of %d (scans that ended first: %d); before the cancel, the"
                " longest stretch without a report %.0f ms and the files counted by the last one %.0f (medians)\n",
                duringParts, runs, endedBefore, median(silences) * 1000, median(files));
}

void measureCancels(const std::string& folder, int runs, int threads) {
    std::printf("\nCancel during a long listing: %s (1,000,000 files in one folder), cancelled half way and near the"
                " end\n",
                folder.c_str());
    for (double share : {0.5, 0.9, 0.97}) {
        measureCancel(folder, runs, 1, share);
        if (threads != 1) measureCancel(folder, runs, threads, share);
    }
    std::printf("  load average after:         %s\n", loadAverage().c_str());
}

}  // namespace

int main(int argc, char** argv) {
    std::string dir = "/tmp/kestrova-bench-tree";
    std::string system = "/usr";
    int runs = 7;
    int threads = 8;
    bool cancelOnly = false, wideOnly = false;
    for (int i = 1; i < argc; ++i) {
        std::string a = argv[i];
        if (a == "--scan-once" && i + 2 < argc) return scanOnce(argv[i + 1], std::atoi(argv[i + 2]));
        if (a == "--floor-once" && i + 2 < argc)
            return std::printf("%lld\n", static_cast<long long>(kestrova::bench::ScanFloor::walk(argv[i + 1], std::atoi(argv[i + 2])).entries())) < 0;
        if (a == "--dir" && i + 1 < argc) dir = argv[++i];
        else if (a == "--system" && i + 1 < argc) system = argv[++i];
        else if (a == "--runs" && i + 1 < argc) runs = std::max(1, std::atoi(argv[++i]));
        else if (a == "--threads" && i + 1 < argc) threads = std::max(1, std::atoi(argv[++i]));
        else if (a == "--cancel-only") cancelOnly = true;
        else if (a == "--wide-only") wideOnly = true;
    }
    const std::string longFolder = dir + "-long-1000000";
    ensureLongFolder(longFolder, 1000000);
    if (cancelOnly) {
        measureCancels(longFolder, runs, threads);
        return 0;
    }
    const std::string wide = dir + "-wide-300000";
    ensureWideFolder(wide, 300000);
    if (wideOnly) {
        measureSort(300000, runs, threads);
        measure("One folder of 300,000 files and 50 subfolders below the root", wide, runs, threads);
        return 0;
    }
    kestrova::bench::ensureSyntheticTree(dir);
    const std::string chain = dir + "-chain-20000";
    ::bench::ensureFolderChain(chain, 20000);

    std::printf("Method: warm cache; per run the floor (%d threads: openat, getdents64 and fstatat per entry,\n"
                "counters only) and DiskScanner (%d workers) run back to back, in turns, then du -s; medians of\n"
                "%d runs and their ratio. Memory: peak RSS of a fresh process doing one scan, over its entries.\n",
                threads, threads, runs);
    std::printf("Load average before:          %s\n", loadAverage().c_str());
    measure("Synthetic tree", dir, runs, threads);
    measureSort(300000, runs, threads);
    measure("One folder of 300,000 files and 50 subfolders below the root", wide, runs, threads);
    measure("Folder chain, 20,000 deep", chain, runs, threads);
    measure("System folder", system, runs, threads);
    measureCancels(longFolder, runs, threads);
    return 0;
}
