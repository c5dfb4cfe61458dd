// Whole-search benchmark of the duplicate finder. Builds a synthetic tree once (kept in the
// folder and reused next time): 20,000 small files of four sizes of which a quarter are copies,
// 24 files of 64 MiB of one size (six identical pairs, six files that differ from a pair in their
// first byte only and six in their last byte only), a few hard links and empty files. Scans it,
// then times DuplicateFinder::find with a warm cache and prints what it read.
//
//   bench_duplicates [--dir PATH] [--runs N]

#include "core/duplicates/DuplicateFinder.h"
#include "core/scan/DiskScanner.h"
#include "RoundFigures.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>
#include <vector>

using namespace kestrova;
using bench::secondsSince;
using Clock = std::chrono::steady_clock;

namespace {

constexpr int kSmallFiles = 20000;
constexpr int kFilesPerFolder = 200;
constexpr size_t kSmallSizes[] = {2048, 4096, 8192, 12288};
constexpr size_t kBigSize = size_t(64) << 20;
constexpr int kBigPairs = 6;
constexpr int kHardLinks = 6;
constexpr int kEmptyFiles = 50;
constexpr int kExpectedGroups = kSmallFiles / 4 + kBigPairs;

// The same pseudo-random block underlies every file of a size; a stamp of the file's own number
// at its start, middle and end makes it unique, and a copy takes its original's stamp.
std::vector<unsigned char> baseBlock(size_t size, uint32_t seed) {
    std::vector<unsigned char> b(size);
    uint64_t x = 0x9E3779B97F4A7C15ull ^ seed;
    for (auto& c : b) {
        x ^= x << 13;
        x ^= x >> 7;
        x ^= x << 17;
        c = static_cast<unsigned char>(x);
    }
    return b;
}

void stamp(std::vector<unsigned char>& b, uint64_t id) {
    for (size_t at : {size_t(8), b.size() / 2, b.size() - 16}) std::memcpy(b.data() + at, &id, sizeof id);
}

bool writeAll(const std::string& path, const unsigned char* data, size_t size) {
    int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0) return false;
    size_t done = 0;
    while (done < size) {
        ssize_t n = ::write(fd, data + done, size - done);
        if (n <= 0) break;
        done += size_t(n);
    }
    ::close(fd);
    return done == size;
}

std::string smallPath(const std::string& root, int i) {
    return root + "/small/d" + std::to_string(i / kFilesPerFolder) + "/f" + std::to_string(i) + ".bin";
}

void buildSmall(const std::string& root, int from, int to) {
    for (int i = from; i < to; ++i) {
        // Neighbours 2m and 2m+1 share a size; every fourth file copies the one before it.
        const size_t size = kSmallSizes[size_t(i / 2) % std::size(kSmallSizes)];
        auto block = baseBlock(size, uint32_t(size));
        stamp(block, uint64_t(i % 4 == 3 ? i - 1 : i));
        writeAll(smallPath(root, i), block.data(), block.size());
    }
}

void buildBig(const std::string& root) {
    std::vector<std::thread> threads;
    for (int k = 0; k < kBigPairs; ++k) {
        threads.emplace_back([&root, k] {
            auto block = baseBlock(kBigSize, 99);
            stamp(block, uint64_t(1000 + k));
            const std::string base = root + "/big/pair" + std::to_string(k);
            writeAll(base + "-a.bin", block.data(), block.size());
            writeAll(base + "-b.bin", block.data(), block.size());
            block[0] ^= 0x5A;
            writeAll(base + "-first.bin", block.data(), block.size());
            block[0] ^= 0x5A;
            block[block.size() - 1] ^= 0x5A;
            writeAll(base + "-last.bin", block.data(), block.size());
        });
    }
    for (auto& t : threads) t.join();
}

void ensureTree(const std::string& root) {
    const std::string marker = root + "/.complete";
    struct stat st {};
    if (::stat(marker.c_str(), &st) == 0) return;
    std::printf("Building the synthetic tree in %s ...\n", root.c_str());
    ::mkdir(root.c_str(), 0755);
    for (auto sub : {"/small", "/big", "/links", "/empty"}) ::mkdir((root + sub).c_str(), 0755);
    for (int d = 0; d < kSmallFiles / kFilesPerFolder; ++d)
        ::mkdir((root + "/small/d" + std::to_string(d)).c_str(), 0755);

    std::vector<std::thread> threads;
    const int workers = 8;
    for (int w = 0; w < workers; ++w)
        threads.emplace_back(buildSmall, root, w * kSmallFiles / workers, (w + 1) * kSmallFiles / workers);
    for (auto& t : threads) t.join();
    buildBig(root);

    // Hard links to files without copies, and to big files: none of them may form a group.
    for (int i = 0; i < kHardLinks - 2; ++i)
        ::link(smallPath(root, i * 8).c_str(), (root + "/links/small" + std::to_string(i) + ".bin").c_str());
    ::link((root + "/big/pair0-a.bin").c_str(), (root + "/links/pair0-a.bin").c_str());
    ::link((root + "/big/pair1-last.bin").c_str(), (root + "/links/pair1-last.bin").c_str());
    for (int i = 0; i < kEmptyFiles; ++i) writeAll(root + "/empty/e" + std::to_string(i), nullptr, 0);

    writeAll(marker, nullptr, 0);
}

double mib(int64_t bytes) {
    return double(bytes) / double(1 << 20);
}

}  // namespace

int main(int argc, char** argv) {
    std::string dir = "/tmp/kestrova-bench-duplicates";
    int runs = 5;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        if (a == "--dir" && i + 1 < argc) dir = argv[++i];
        else if (a == "--runs" && i + 1 < argc) runs = std::max(1, std::atoi(argv[++i]));
    }
    ensureTree(dir);

    auto start = Clock::now();
    auto tree = DiskScanner().scan(dir);
    const double scanSeconds = secondsSince(start);
    const auto links = tree->hardLinks();

    // The first search warms the cache; the others are timed.
    DuplicateFinder::find(tree->root(), DuplicateFinder::kDefaultMinimumBytes, {}, {}, links);
    std::vector<double> times;
    DuplicateFinder::Stats stats;
    size_t groups = 0;
    for (int r = 0; r < runs; ++r) {
        start = Clock::now();
        auto result = DuplicateFinder::find(tree->root(), DuplicateFinder::kDefaultMinimumBytes, {}, {}, links, &stats);
        times.push_back(secondsSince(start));
        groups = result.size();
    }
    std::sort(times.begin(), times.end());

    std::printf("files in tree:              %lld\n", static_cast<long long>(tree->root()->fileCount()));
    std::printf("scan:                       %.3f s\n", scanSeconds);
    std::printf("find, best of %d:            %.3f s\n", runs, times.front());
    std::printf("find, median:               %.3f s\n", times[times.size() / 2]);
    std::printf("groups found:               %zu (expected %d)\n", groups, kExpectedGroups);
    std::printf("files sampled:              %lld\n", static_cast<long long>(stats.filesSampled));
    std::printf("sample bytes read:          %.1f MiB\n", mib(stats.sampleBytesRead));
    std::printf("files read in full:         %lld (expected %d)\n", static_cast<long long>(stats.filesReadInFull), 2 * kBigPairs);
    std::printf("full-read bytes:            %.1f MiB\n", mib(stats.fullBytesRead));
    std::printf("bytes read in all:          %.1f MiB\n", mib(stats.bytesRead()));
    std::printf("other paths to one file:    %lld\n", static_cast<long long>(stats.sameFileSkipped));
    std::printf("hashing throughput:         %.2f GiB/s\n", mib(stats.bytesRead()) / 1024.0 / times.front());
    const bool ok = groups == size_t(kExpectedGroups) && stats.filesReadInFull == 2 * kBigPairs;
    if (!ok) std::fprintf(stderr, "unexpected result\n");
    return ok ? 0 : 1;
}
