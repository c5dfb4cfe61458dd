// Benchmarks of the tag engine:
//   - one "Filename contains" rule over an in-memory tree of about 1,000,000 nodes (target: 150 ms);
//   - one "File content contains" rule over 50,000 files of 4 KiB on disk, warm, beside
//     `grep -rlF` listing the same files (the word as the files spell it: grep's test is
//     case-sensitive, the rule's is not) and beside the read floor (every file opened in its
//     open folder, read to its end and closed, on as many threads as the rule uses, a folder
//     at a time), the three taking turns in each round: medians, their ratios (targets: the
//     rule at least 3x faster than grep, at most 1.35x the floor) and the load average; also
//     the plain target of 1.0 s;
//   - the peak memory that reading large files adds: the content test reads plain text 64 KiB
//     at a time, so 20 files of 8 MiB should raise it by that much per core; text that is not
//     ASCII is read whole up to the first 1,000,000 bytes and folded, so by that and its folded
//     copies per core.
// The on-disk fixtures are built once under the folder and reused while their marker exists.
//
//   bench_tags [--dir PATH] [--runs N]

#include "FixtureFiles.h"
#include "InMemoryTrees.h"
#include "RoundFigures.h"
#include "core/scan/DiskScanner.h"
#include "core/tags/TagEngine.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <dirent.h>
#include <fcntl.h>
#include <fstream>
#include <string>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>
#include <vector>

using namespace kestrova;
using bench::exists;
using bench::loadAverage;
using bench::median;
using bench::secondsSince;
using bench::writeFile;
using Clock = std::chrono::steady_clock;

namespace {

void mkdirs(const std::string& path) {
    for (size_t i = 1; i <= path.size(); ++i)
        if (i == path.size() || path[i] == '/') ::mkdir(path.substr(0, i).c_str(), 0755);
}

// 50 folders of 1,000 text files of 4 KiB; every tenth file ends with the word looked for.
void ensureContentFiles(const std::string& dir) {
    if (exists(dir + "/.complete")) return;
    std::printf("Building 50,000 files of 4 KiB in %s ...\n", dir.c_str());
    std::string text;
    while (text.size() < 4096) text += "Lorem ipsum dolor sit amet, consectetur adipiscing elit. ";
    text.resize(4096);
    std::string marked = text;
    marked.replace(4096 - 8, 8, " Invoice");
    for (int d = 0; d < 50; ++d) {
        const std::string folder = dir + "/d" + std::to_string(d);
        mkdirs(folder);
        for (int f = 0; f < 1000; ++f) writeFile(folder + "/f" + std::to_string(f) + ".txt", f % 10 == 0 ? marked : text);
    }
    writeFile(dir + "/.complete", "");
}

// 20 files of 8 MiB each: plain ASCII text, or text with a non-ASCII letter in every line.
void ensureLargeFiles(const std::string& dir, bool ascii) {
    if (exists(dir + "/.complete")) return;
    std::printf("Building 20 files of 8 MiB in %s ...\n", dir.c_str());
    mkdirs(dir);
    std::string line = ascii ? "The quick brown fox jumps over the lazy dog.\n" : "Der \xC3\x84rger \xC3\xBC" "ber den Hund.\n";
    std::string content;
    while (content.size() < (8u << 20)) content += line;
    for (int f = 0; f < 20; ++f) writeFile(dir + "/big" + std::to_string(f), content);
    writeFile(dir + "/.complete", "");
}

// Peak resident memory since the last reset, in KiB.
long peakKiB() {
    std::ifstream status("/proc/self/status");
    std::string key;
    long value = 0;
    while (status >> key) {
        if (key == "VmHWM:") {
            status >> value;
            return value;
        }
        status.ignore(256, '\n');
    }
    return 0;
}

void resetPeak() {
    std::ofstream clear("/proc/self/clear_refs");
    clear << "5";
}

// grep -rlF over the folder, its list counted; C locale, its fastest form.
double timeGrep(const std::string& word, const std::string& dir, long* listed) {
    const std::string cmd = "LC_ALL=C grep -rlF '" + word + "' '" + dir + "'" + (listed ? " | wc -l" : " >/dev/null");
    const auto start = Clock::now();
    if (FILE* p = ::popen(cmd.c_str(), "r")) {
        if (listed && std::fscanf(p, "%ld", listed) != 1) *listed = -1;
        ::pclose(p);
    }
    return secondsSince(start);
}

// The floor of the content test: each file of each folder of `dir` opened by its name in the
// open folder, read to its end in one buffer and closed, the folders shared out among as many
// threads as the rule uses. Returns the seconds; `read` gets the files read.
double timeReadFloor(const std::string& dir, long* read) {
    std::vector<std::string> folders;
    if (DIR* d = ::opendir(dir.c_str())) {
        while (const dirent* e = ::readdir(d))
            if (e->d_name[0] != '.') folders.push_back(dir + "/" + e->d_name);
        ::closedir(d);
    }
    // The names are listed beforehand, as the rule has them from the scan.
    std::vector<std::vector<std::string>> names(folders.size());
    for (size_t i = 0; i < folders.size(); ++i)
        if (DIR* d = ::opendir(folders[i].c_str())) {
            while (const dirent* e = ::readdir(d))
                if (e->d_name[0] != '.') names[i].push_back(e->d_name);
            ::closedir(d);
        }
    std::atomic<size_t> next{0};
    std::atomic<long> files{0};
    const auto start = Clock::now();
    std::vector<std::thread> threads;
    for (unsigned t = 0; t < std::max(1u, std::thread::hardware_concurrency()); ++t)
        threads.emplace_back([&] {
            std::vector<char> buffer(64 * 1024);
            for (size_t i; (i = next.fetch_add(1)) < folders.size();) {
                const int folder = ::open(folders[i].c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
                if (folder < 0) continue;
                for (const std::string& name : names[i]) {
                    const int fd = ::openat(folder, name.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
                    if (fd < 0) continue;
                    while (::read(fd, buffer.data(), buffer.size()) > 0) {
                    }
                    ::close(fd);
                    files.fetch_add(1, std::memory_order_relaxed);
                }
                ::close(folder);
            }
        });
    for (std::thread& t : threads) t.join();
    const double seconds = secondsSince(start);
    if (read) *read = files.load();
    return seconds;
}

TagRule ruleOf(TagConditionType type, const std::string& value) {
    TagRule rule;
    rule.name = "bench";
    rule.tagName = "bench";
    rule.conditions = {TagCondition::make(type, value)};
    return rule;
}

}  // namespace

int main(int argc, char** argv) {
    std::string dir = "/tmp/kestrova-bench-tags";
    int runs = 9;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        if (a == "--dir" && i + 1 < argc) dir = argv[++i];
        else if (a == "--runs" && i + 1 < argc) runs = std::max(1, std::atoi(argv[++i]));
    }
    mkdirs(dir);

    // First, before anything else has taken memory: what reading large files adds to the peak.
    for (bool ascii : {true, false}) {
        const std::string files = dir + (ascii ? "/large-ascii" : "/large-utf8");
        ensureLargeFiles(files, ascii);
        auto tree = DiskScanner().scan(files);
        const TagRule rule = ruleOf(TagConditionType::contentContains, "not in there");
        resetPeak();
        const long before = peakKiB();
        const auto start = Clock::now();
        TagEngine::matches(rule, tree->root());
        const double seconds = secondsSince(start);
        std::printf("contentContains over 20 files of 8 MiB (%s text): %.1f ms; peak memory rose by %ld KiB "
                    "(%u cores; the first 1,000,000 bytes of a file are 977 KiB)\n",
                    ascii ? "ASCII" : "UTF-8", seconds * 1e3, peakKiB() - before, std::thread::hardware_concurrency());
    }

    {
        const auto& tree = bench::realisticTree();
        for (const char* needle : {"17.pd", "FILE9", "\xC3\xA4rger"}) {
            const TagRule rule = ruleOf(TagConditionType::filenameContains, needle);
            double best = 1e9;
            size_t found = 0;
            for (int r = 0; r < runs; ++r) {
                const auto start = Clock::now();
                found = TagEngine::matches(rule, tree->root()).size();
                best = std::min(best, secondsSince(start));
            }
            std::printf("filenameContains \"%s\" over %zu nodes: %.1f ms (best of %d; %zu matches; target 150 ms)\n", needle,
                        tree->nodeCount(), best * 1e3, runs, found);
        }
    }

    {
        const std::string files = dir + "/content";
        ensureContentFiles(files);
        auto tree = DiskScanner().scan(files);
        const TagRule rule = ruleOf(TagConditionType::contentContains, "invoice");
        // Warm the page cache, and check that both list the same files.
        long grepListed = 0;
        timeGrep("Invoice", files, &grepListed);
        const size_t found = TagEngine::matches(rule, tree->root()).size();
        long floorRead = 0;
        timeReadFloor(files, &floorRead);
        std::vector<double> grep, content, floor;
        for (int r = 0; r < runs; ++r) {
            grep.push_back(timeGrep("Invoice", files, nullptr));
            const auto start = Clock::now();
            TagEngine::matches(rule, tree->root());
            content.push_back(secondsSince(start));
            floor.push_back(timeReadFloor(files, nullptr));
        }
        const double grepMedian = median(grep), contentMedian = median(content), floorMedian = median(floor);
        std::printf("contentContains \"invoice\" over %lld files of 4 KiB, warm, load average %s:\n",
                    static_cast<long long>(tree->root()->fileCount()), loadAverage().c_str());
        std::printf("  grep -rlF Invoice (median of %d): %.1f ms, %ld files listed\n", runs, grepMedian * 1e3, grepListed);
        std::printf("  the rule (median of %d):           %.1f ms, %zu matches (target 1.0 s)\n", runs, contentMedian * 1e3,
                    found);
        std::printf("  the read floor (median of %d):     %.1f ms, %ld files read\n", runs, floorMedian * 1e3, floorRead);
        std::printf("  grep time / rule time:            %.2fx (target at least 3.00x)  %s\n", grepMedian / contentMedian,
                    grepMedian >= 3 * contentMedian ? "ok" : "UNDER");
        std::printf("  rule time / floor time:           %.2fx (target at most 1.35x)  %s\n", contentMedian / floorMedian,
                    contentMedian <= 1.35 * floorMedian ? "ok" : "OVER");
    }
    return 0;
}
