// Whole-process benchmark of the deep search for build folders: builds a synthetic home of about
// 1,000,000 entries (200 projects, each with its sources, a .git folder and one build folder of
// about 2,500 entries: node_modules, .venv, __pycache__ or .build), then times the search with
// its measuring beside `find` listing the same folder names and `du -s` of the same tree, the
// three taking turns in each round with a warm cache, and prints the medians and their ratios
// (budget: the search no slower than find) with the load average. Then counts the statfs and
// fstatfs calls of one search under strace (when it is installed; the file system of each device
// is asked about once, not once per folder) and measures the peak resident memory of a process
// that does one search against one that does nothing.
//
//   bench_devcache [--dir PATH] [--runs N]   (the tree is kept in PATH and reused next time)
//   bench_devcache --search-once PATH        (internal: one search, prints items and peak RSS)
//   bench_devcache --idle                    (internal: prints the peak RSS of doing nothing)

#include "RoundFigures.h"
#include "core/devcache/DevCacheCleaner.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <sys/resource.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>
#include <vector>

using namespace kestrova;
using bench::loadAverage;
using bench::median;
using bench::secondsSince;
using Clock = std::chrono::steady_clock;

namespace {

constexpr int kProjects = 200;
const char* const kBuildNames[] = {"node_modules", ".venv", "__pycache__", ".build"};

void makeFiles(const std::string& dir, int count, const char* stem) {
    ::mkdir(dir.c_str(), 0755);
    char buf[600];
    std::memset(buf, 'x', sizeof buf);
    for (int f = 0; f < count; ++f) {
        const std::string p = dir + "/" + stem + std::to_string(f);
        int fd = ::open(p.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
        if (fd < 0) continue;
        if (f % 4 == 0) [[maybe_unused]] auto n = ::write(fd, buf, size_t(100 + f % 500));
        ::close(fd);
    }
}

// One project: 10 source folders of 240 files, a .git of 10 folders of 8 files, and a build
// folder of 25 packages, each of 4 folders of 24 files.
void makeProject(const std::string& dir, int index) {
    ::mkdir(dir.c_str(), 0755);
    for (int s = 0; s < 10; ++s) makeFiles(dir + "/src_" + std::to_string(s), 240, "file_");
    const std::string git = dir + "/.git";
    ::mkdir(git.c_str(), 0755);
    for (int o = 0; o < 10; ++o) makeFiles(git + "/obj_" + std::to_string(o), 8, "pack_");
    const std::string build = dir + "/" + kBuildNames[index % 4];
    ::mkdir(build.c_str(), 0755);
    for (int p = 0; p < 25; ++p) {
        const std::string package = build + "/pkg_" + std::to_string(p);
        ::mkdir(package.c_str(), 0755);
        for (int d = 0; d < 4; ++d) makeFiles(package + "/part_" + std::to_string(d), 24, "mod_");
    }
}

void ensureHome(const std::string& root) {
    const std::string marker = root + "/.complete";
    struct stat st {};
    if (::stat(marker.c_str(), &st) == 0) return;
    std::printf("Building the synthetic home in %s ...\n", root.c_str());
    ::mkdir(root.c_str(), 0755);
    std::vector<std::thread> threads;
    for (int t = 0; t < 10; ++t)
        threads.emplace_back([&, t] {
            const std::string group = root + "/work_" + std::to_string(t);
            ::mkdir(group.c_str(), 0755);
            for (int p = t; p < kProjects; p += 10) makeProject(group + "/project_" + std::to_string(p), p);
        });
    for (auto& t : threads) t.join();
    int fd = ::open(marker.c_str(), O_WRONLY | O_CREAT, 0644);
    if (fd >= 0) ::close(fd);
}

double timeDu(const std::string& root) {
    const std::string cmd = "du -s '" + root + "' >/dev/null 2>&1";
    const auto start = Clock::now();
    if (std::system(cmd.c_str()) != 0) std::fprintf(stderr, "du failed\n");
    return secondsSince(start);
}

// find printing every folder with one of the names the search reports, without entering it.
double timeFind(const std::string& root) {
    std::string names;
    auto add = [&names](const std::string& name) {
        if (name.find('/') != std::string::npos) return;  // a two-level entry names no folder
        names += std::string(names.empty() ? "" : " -o") + " -name '" + name + "'";
    };
    for (const std::string& name : DevCacheCleaner::buildDirectoryNames()) add(name);
    for (const auto& marked : DevCacheCleaner::markedBuildDirectories()) add(marked.name);
    const std::string cmd = "find '" + root + "' -type d \\(" + names + " \\) -prune -print >/dev/null 2>&1";
    const auto start = Clock::now();
    if (std::system(cmd.c_str()) != 0) std::fprintf(stderr, "find failed\n");
    return secondsSince(start);
}

std::string selfExe() {
    char exe[4096];
    const ssize_t n = ::readlink("/proc/self/exe", exe, sizeof exe - 1);
    exe[n > 0 ? n : 0] = 0;
    return exe;
}

// The statfs and fstatfs calls of one search in a child process, counted by strace; -1 without it.
long countStatfsCalls(const std::string& root) {
    if (std::system("command -v strace >/dev/null 2>&1") != 0) return -1;
    const std::string cmd = "strace -f -c -e trace=statfs,fstatfs '" + selfExe() + "' --search-once '" + root +
                            "' 2>&1 >/dev/null";
    long calls = 0;
    if (FILE* p = ::popen(cmd.c_str(), "r")) {
        char line[512];
        // Summary rows: % time, seconds, usecs/call, calls, [errors,] syscall.
        while (std::fgets(line, sizeof line, p)) {
            double pct, secs;
            long usecs, n;
            char name[64];
            if (std::sscanf(line, "%lf %lf %ld %ld %*s %63s", &pct, &secs, &usecs, &n, name) == 5 ||
                std::sscanf(line, "%lf %lf %ld %ld %63s", &pct, &secs, &usecs, &n, name) == 5) {
                if (std::strcmp(name, "statfs") == 0 || std::strcmp(name, "fstatfs") == 0) calls += n;
            }
        }
        ::pclose(p);
    }
    return calls;
}

long peakRssKb() {
    rusage ru {};
    getrusage(RUSAGE_SELF, &ru);
    return ru.ru_maxrss;
}

long runSelf(const std::string& args, size_t* items) {
    const std::string cmd = selfExe() + " " + args;
    size_t found = 0;
    long kb = 0;
    if (FILE* p = ::popen(cmd.c_str(), "r")) {
        if (std::fscanf(p, "%zu %ld", &found, &kb) != 2) std::fprintf(stderr, "%s failed\n", args.c_str());
        ::pclose(p);
    }
    if (items) *items = found;
    return kb;
}

}  // namespace

int main(int argc, char** argv) {
    std::string dir = "/tmp/kestrova-bench-devcache";
    int runs = 7;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        if (a == "--search-once" && i + 1 < argc) {
            const auto items = DevCacheCleaner::findBuildDirectories(argv[i + 1]);
            std::printf("%zu %ld\n", items.size(), peakRssKb());
            return 0;
        }
        if (a == "--idle") {
            std::printf("0 %ld\n", peakRssKb());
            return 0;
        }
        if (a == "--dir" && i + 1 < argc) dir = argv[++i];
        else if (a == "--runs" && i + 1 < argc) runs = std::max(1, std::atoi(argv[++i]));
    }
    ensureHome(dir);

    // Warm the cache with one walk of each kind before timing.
    timeDu(dir);
    timeFind(dir);
    auto items = DevCacheCleaner::findBuildDirectories(dir);
    int64_t entries = 0, bytes = 0;
    for (const auto& item : items) {
        entries += item.itemCount;
        bytes += item.bytes;
    }

    std::vector<double> du, find, search;
    for (int r = 0; r < runs; ++r) {
        du.push_back(timeDu(dir));
        find.push_back(timeFind(dir));
        const auto start = Clock::now();
        const auto again = DevCacheCleaner::findBuildDirectories(dir);
        search.push_back(secondsSince(start));
        if (again != items) std::fprintf(stderr, "the results of two searches differ\n");
    }
    const double medianDu = median(du), medianFind = median(find), medianSearch = median(search);
    const std::string load = loadAverage();
    const long statfsCalls = countStatfsCalls(dir);

    size_t onceItems = 0;
    const long searchKb = runSelf("--search-once '" + dir + "'", &onceItems);
    const long idleKb = runSelf("--idle", nullptr);

    std::printf("build folders found:          %zu (of %d)\n", items.size(), kProjects);
    std::printf("entries in them:              %lld, %.1f MiB\n", (long long)entries, double(bytes) / (1 << 20));
    std::printf("load average before:          %s\n", load.c_str());
    std::printf("du -s (median of %d):          %.3f s\n", runs, medianDu);
    std::printf("find, same names (median):    %.3f s  (lists only)\n", medianFind);
    std::printf("deep search (median):         %.3f s  (lists and measures)\n", medianSearch);
    std::printf("search time / du -s time:     %.2fx\n", medianSearch / medianDu);
    std::printf("search time / find time:      %.2fx  (budget: at most 1.00x)  %s\n", medianSearch / medianFind,
                medianSearch <= medianFind ? "ok" : "OVER");
    if (statfsCalls >= 0)
        std::printf("statfs + fstatfs calls:       %ld  (one search, strace -f -c)\n", statfsCalls);
    else
        std::printf("statfs + fstatfs calls:       not counted (strace is not installed)\n");
    std::printf("peak RSS, one search:         %.1f MiB\n", double(searchKb) / 1024.0);
    std::printf("peak RSS, idle process:       %.1f MiB\n", double(idleKb) / 1024.0);
    std::printf("peak RSS above idle:          %.1f MiB\n", double(searchKb - idleKb) / 1024.0);
    return 0;
}
