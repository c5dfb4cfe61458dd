// Whole-process scan benchmark: builds a synthetic tree of about 1,000,000 entries
// (10x10x10x10 folders of 100 files), then compares DiskScanner with `du -s` on the same tree
// with a warm cache, and measures the peak resident memory of a process that does one scan.
//
//   bench_scan [--dir PATH] [--runs N]      (the tree is kept in PATH and reused next time)
//   bench_scan --scan-once PATH             (internal: one scan, prints entries and peak RSS)

#include "core/scan/DiskScanner.h"
#include "SyntheticTree.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

using namespace kestrova;
using Clock = std::chrono::steady_clock;

namespace {

double secondsSince(Clock::time_point start) {
    return std::chrono::duration<double>(Clock::now() - start).count();
}

double timeDu(const std::string& root) {
    std::string cmd = "du -s '" + root + "' >/dev/null 2>&1";
    auto start = Clock::now();
    if (std::system(cmd.c_str()) != 0) std::fprintf(stderr, "du failed\n");
    return secondsSince(start);
}

int scanOnce(const std::string& root) {
    DiskScanner scanner;
    auto tree = scanner.scan(root);
    rusage ru {};
    getrusage(RUSAGE_SELF, &ru);
    std::printf("%zu %ld\n", tree->nodeCount(), ru.ru_maxrss);
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    std::string dir = "/tmp/kestrova-bench-tree";
    int runs = 5;
    for (int i = 1; i < argc; ++i) {
        std::string a = argv[i];
        if (a == "--scan-once" && i + 1 < argc) return scanOnce(argv[i + 1]);
        if (a == "--dir" && i + 1 < argc) dir = argv[++i];
        else if (a == "--runs" && i + 1 < argc) runs = std::max(1, std::atoi(argv[++i]));
    }
    kestrova::bench::ensureSyntheticTree(dir);

    // Warm the cache with one walk of each kind before timing.
    timeDu(dir);
    DiskScanner scanner;
    size_t entries = scanner.scan(dir)->nodeCount();

    double bestDu = 1e9, bestScan = 1e9;
    for (int r = 0; r < runs; ++r) {
        bestDu = std::min(bestDu, timeDu(dir));
        auto start = Clock::now();
        auto tree = scanner.scan(dir);
        bestScan = std::min(bestScan, secondsSince(start));
    }

    // Peak memory of a process that does nothing but one scan.
    std::string self = "/proc/self/exe";
    char exe[4096];
    ssize_t n = ::readlink(self.c_str(), exe, sizeof exe - 1);
    exe[n > 0 ? n : 0] = 0;
    std::string cmd = std::string(exe) + " --scan-once '" + dir + "'";
    size_t onceEntries = 0;
    long maxRssKb = 0;
    if (FILE* p = ::popen(cmd.c_str(), "r")) {
        if (std::fscanf(p, "%zu %ld", &onceEntries, &maxRssKb) != 2) std::fprintf(stderr, "scan-once failed\n");
        ::pclose(p);
    }

    std::printf("entries:                 %zu\n", entries);
    std::printf("workers:                 %d\n", scanner.workerCount());
    std::printf("du -s (best of %d):       %.3f s\n", runs, bestDu);
    std::printf("DiskScanner (best of %d): %.3f s\n", runs, bestScan);
    std::printf("entries per second:      %.0f\n", double(entries) / bestScan);
    std::printf("speed-up over du -s:     %.2fx\n", bestDu / bestScan);
    std::printf("peak RSS of one scan:    %.1f MiB\n", double(maxRssKb) / 1024.0);
    std::printf("peak bytes per entry:    %.1f\n", double(maxRssKb) * 1024.0 / double(onceEntries ? onceEntries : 1));
    return 0;
}
