// Benchmarks of the quick-win and uninstaller engines:
//   - QuickWins::detect over an in-memory tree of about 1,000,000 nodes (target: 30 ms);
//   - AppUninstaller::directoryBytes of 100,000 files against `du -s` of the same folder;
//   - AppUninstaller::scanApplications over 100 bundles of 1,000 files, each with leftovers in
//     the home folder, warm (target: 0.5 s).
// The on-disk fixtures are built once under the folder and reused while their marker exists.
//
//   bench_quickwins [--dir PATH] [--runs N]

#include "core/quickwins/QuickWins.h"
#include "core/scan/ScanTree.h"
#include "core/uninstaller/AppUninstaller.h"
#include "RoundFigures.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

using namespace kestrova;
using bench::secondsSince;
using Clock = std::chrono::steady_clock;

namespace {

// Runs `du -s` through the shell with its output discarded, so the time includes starting the
// shell and du; a failing du is only reported on stderr and its elapsed time is still returned.
double timeDu(const std::string& root) {
    const std::string cmd = "du -s '" + root + "' >/dev/null 2>&1";
    const auto start = Clock::now();
    if (std::system(cmd.c_str()) != 0) std::fprintf(stderr, "du failed\n");
    return secondsSince(start);
}

// Makes every prefix that ends before a slash and then the whole path, ignoring failures such as
// folders that already exist: "/tmp/a/b" makes "/tmp", "/tmp/a" and "/tmp/a/b". Starting at 1
// skips the empty prefix before a leading slash.
void mkdirs(const std::string& path) {
    for (size_t i = 1; i <= path.size(); ++i)
        if (i == path.size() || path[i] == '/') ::mkdir(path.substr(0, i).c_str(), 0755);
}

// Files are filled with 'x' and capped at the 8,192 bytes of the buffer; 0 bytes leaves an empty
// file, as the markers are. A file that cannot be opened is skipped silently.
void writeFile(const std::string& path, size_t bytes) {
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0) return;
    static const std::string data(8192, 'x');
    [[maybe_unused]] auto n = ::write(fd, data.data(), std::min(bytes, data.size()));
    ::close(fd);
}

bool exists(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0;
}

// Ten folders per level, four levels, 99 files in each of the 10,000 leaves: about 1,001,000
// nodes. Every tenth folder name is a build or junk folder, so thousands of them match.
std::shared_ptr<ScanTree> buildTree() {
    static const char* const kNames[] = {"src", "node_modules", "lib", "docs", "build", "assets", "test", "dist", "tools", "bazel-out"};
    auto tree = ScanTree::create();
    int64_t id = 0;
    FileNode::Init init;
    init.id = id++;
    init.name = "/bench";
    init.isDirectory = true;
    FileNode* root = tree->newRoot(init, "/bench");
    // Depth-first with an explicit stack; folders at depth 4 are the leaves and get files instead
    // of subfolders, giving 1 + 10 + 100 + 1,000 + 10,000 = 11,111 folders and 990,000 files.
    std::vector<std::pair<FileNode*, int>> stack{{root, 0}};
    while (!stack.empty()) {
        auto [parent, depth] = stack.back();
        stack.pop_back();
        if (depth == 4) {
            for (int f = 0; f < 99; ++f) {
                FileNode::Init file;
                file.id = id++;
                const std::string name = "file" + std::to_string(f) + ".dat";
                file.name = name;
                file.isRegularFile = true;
                // Sizes run from 100 bytes (f = 0) to 100 + 98 × 37 = 3,726 bytes (f = 98).
                file.logicalSize = file.sizeOnDisk = 100 + f * 37;
                parent->addChild(tree->newNode(file));
            }
            continue;
        }
        for (int i = 0; i < 10; ++i) {
            FileNode::Init folder;
            folder.id = id++;
            // The name rotates with depth: at depth 0 the second child is "node_modules", at depth
            // 1 the first one is.
            folder.name = kNames[(i + depth) % 10];
            folder.isDirectory = true;
            FileNode* node = tree->newNode(folder);
            parent->addChild(node);
            stack.emplace_back(node, depth + 1);
        }
    }
    // Called once, after every node has been added and before detect() reads the tree.
    root->finalizeTree();
    return tree;
}

void ensureFiles(const std::string& dir) {
    // The marker is written last, so a build interrupted part-way finds no marker and is redone,
    // rewriting its files from the start.
    if (exists(dir + "/.complete")) return;
    std::printf("Building 100,000 files in %s ...\n", dir.c_str());
    for (int d = 0; d < 100; ++d) {
        const std::string folder = dir + "/d" + std::to_string(d);
        mkdirs(folder);
        // f % 7 × 700 gives sizes from 0 to 4,200 bytes, for example f = 6 gives 4,200.
        for (int f = 0; f < 1000; ++f) writeFile(folder + "/f" + std::to_string(f), size_t(f % 7) * 700);
    }
    writeFile(dir + "/.complete", 0);
}

void ensureApps(const std::string& dir) {
    if (exists(dir + "/.complete")) return;
    std::printf("Building 100 bundles of 1,000 files in %s ...\n", dir.c_str());
    for (int a = 0; a < 100; ++a) {
        const std::string app = "App" + std::to_string(a);
        const std::string contents = dir + "/Applications/" + app + ".app/Contents";
        mkdirs(contents + "/Resources");
        const std::string plist = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\"><dict>"
                                  "<key>CFBundleIdentifier</key><string>com.bench." + app + "</string></dict></plist>\n";
        const int fd = ::open((contents + "/Info.plist").c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
        if (fd >= 0) {
            [[maybe_unused]] auto n = ::write(fd, plist.data(), plist.size());
            ::close(fd);
        }
        // 999 resources plus Info.plist make the 1,000 files of each bundle.
        for (int f = 0; f < 999; ++f) writeFile(contents + "/Resources/r" + std::to_string(f), size_t(f % 5) * 900);
        // Leftovers: caches, support data and settings.
        const std::string caches = dir + "/home/.cache/com.bench." + app;
        const std::string support = dir + "/home/.local/share/" + app;
        mkdirs(caches);
        mkdirs(support);
        mkdirs(dir + "/home/.config");
        for (int f = 0; f < 20; ++f) writeFile(caches + "/c" + std::to_string(f), 4000);
        for (int f = 0; f < 10; ++f) writeFile(support + "/s" + std::to_string(f), 2000);
        writeFile(dir + "/home/.config/com.bench." + app, 300);
    }
    writeFile(dir + "/.complete", 0);
}

}  // namespace

int main(int argc, char** argv) {
    std::string dir = "/tmp/kestrova-bench-quickwins";
    int runs = 5;
    // A --dir or --runs without a following value is ignored; runs is kept at least 1.
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        if (a == "--dir" && i + 1 < argc) dir = argv[++i];
        else if (a == "--runs" && i + 1 < argc) runs = std::max(1, std::atoi(argv[++i]));
    }
    mkdirs(dir);

    auto tree = buildTree();
    double bestDetect = 1e9;
    size_t found = 0;
    for (int r = 0; r < runs; ++r) {
        const auto start = Clock::now();
        found = QuickWins::detect(tree->root()).size();
        // Each figure is the best of the runs, the least disturbed by other work on the machine.
        bestDetect = std::min(bestDetect, secondsSince(start));
    }
    std::printf("detect(scanRoot) over %zu nodes: %.1f ms (best of %d; %zu kept; target 30 ms)\n", tree->nodeCount(),
                bestDetect * 1e3, runs, found);

    const std::string files = dir + "/files";
    ensureFiles(files);
    // This untimed call reads the folder once so both du and directoryBytes are timed over a warm
    // cache; du runs just before each timed call.
    AppUninstaller::directoryBytes(files);  // warm the cache
    double bestBytes = 1e9, bestDu = 1e9;
    int64_t bytes = 0;
    for (int r = 0; r < runs; ++r) {
        bestDu = std::min(bestDu, timeDu(files));
        const auto start = Clock::now();
        bytes = AppUninstaller::directoryBytes(files);
        bestBytes = std::min(bestBytes, secondsSince(start));
    }
    std::printf("directoryBytes of 100,000 files: %.1f ms (%lld bytes); du -s: %.1f ms\n", bestBytes * 1e3,
                static_cast<long long>(bytes), bestDu * 1e3);

    const std::string apps = dir + "/apps";
    ensureApps(apps);
    // The first scan reads every bundle and leftover once and is not timed, so the runs below are
    // the warm case.
    AppUninstaller::scanApplications({apps + "/Applications"}, apps + "/home");  // warm
    double bestScan = 1e9;
    size_t listed = 0, leftovers = 0;
    for (int r = 0; r < runs; ++r) {
        const auto start = Clock::now();
        const auto result = AppUninstaller::scanApplications({apps + "/Applications"}, apps + "/home");
        bestScan = std::min(bestScan, secondsSince(start));
        listed = result.size();
        // Reset every run, so the printed count is that of the last run alone.
        leftovers = 0;
        for (const auto& app : result) leftovers += app.components.size();
    }
    std::printf("scanApplications over %zu bundles of 1,000 files (%zu leftovers): %.1f ms warm (target 500 ms)\n", listed,
                leftovers, bestScan * 1e3);
    return 0;
}
