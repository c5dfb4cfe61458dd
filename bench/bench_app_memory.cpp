// The whole application's memory after a big scan: builds an on-disk tree of about 2,000,000
// entries shaped like a system disk (211,110 folders five levels deep, nine files in each of the
// 200,000 deepest, names of 6 to 40 bytes; and 300,000 files of 1 to 2 KiB of few sizes, for the
// duplicate search that starts by itself after the scan), measures what a process that only
// scans it holds (the scan's own memory), then scans it through AppState in the real main
// window (offscreen), lets the duplicate search that starts by itself finish, opens every
// visualisation and the folder search once, and after each step prints the resident growth and
// what holds it. Ends with the ratio of the application's resident memory to the scan's own
// (budget: 1.6x).
//
//   bench_app_memory [--dir PATH]      (the tree is kept in PATH and reused next time)
//   bench_app_memory --scan-only PATH  (internal: one scan, prints what it holds)
//
// How to read the columns: "rss" is resident memory (VmRSS); "heap used" is what malloc has
// handed out and not had back (mallinfo2 uordblks + hblkhd, every arena); "heap free" is what
// malloc holds freed but has not returned to the system (fordblks); the rest of the resident
// memory is code, fonts, thread stacks and pages Qt maps itself.
#include "EventLoopIdle.h"
#include "core/scan/DiskScanner.h"
#include "search/FolderSearchView.h"
#include "shell/MainWindow.h"
#include "state/AppState.h"
#include "visualisations/OutlineModel.h"
#include "visualisations/OutlineView.h"
#include "visualisations/layout/OutlineTree.h"
#include "support/TempDir.h"

#include <QApplication>
#include <QEventLoop>
#include <QTimer>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <malloc.h>
#include <string>
#include <sys/resource.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>
#include <utility>
#include <vector>

using namespace kestrova;

using kestrova::bench::cpuSeconds;
using kestrova::bench::pump;
using kestrova::bench::settle;

namespace {

constexpr double kMiB = 1024.0 * 1024.0;

struct Memory {
    double rss = 0;       // bytes resident now
    double peak = 0;      // bytes resident at most so far
    double heapUsed = 0;  // bytes malloc has handed out
    double heapFree = 0;  // bytes malloc holds freed
};

Memory sample() {
    Memory m;
    std::ifstream status("/proc/self/status");
    for (std::string line; std::getline(status, line);) {
        if (line.rfind("VmRSS:", 0) == 0) m.rss = std::atof(line.c_str() + 6) * 1024.0;
        if (line.rfind("VmHWM:", 0) == 0) m.peak = std::atof(line.c_str() + 6) * 1024.0;
    }
    const struct mallinfo2 mi = mallinfo2();
    m.heapUsed = double(mi.uordblks + mi.hblkhd);
    m.heapFree = double(mi.fordblks);
    return m;
}

double loadAverage() {
    double load[1] = {0};
    return ::getloadavg(load, 1) == 1 ? load[0] : 0;
}

// Names of 6 to 40 bytes: a stem from a small vocabulary, a counter and an extension.
std::string entryName(const char* stem, int i, int salt) {
    static const char* const kWords[] = {"", "lib", "config", "module", "resources", "locale-data", "x86_64-linux-gnu",
                                         "cache", "thumbnail-preview", "org.example.Application"};
    static const char* const kExt[] = {".so", ".txt", ".json", ".png", ".h", ".py", "", ".gz", ".mo", ".svg"};
    const int k = (i * 7 + salt * 3) % 10;
    return std::string(stem) + kWords[k] + "_" + std::to_string(i) + kExt[(i + salt) % 10];
}

void buildFolder(const std::string& dir, int level, int salt) {
    static constexpr int kFanOut[] = {10, 10, 10, 10, 20};
    ::mkdir(dir.c_str(), 0755);
    if (level == 5) {
        for (int f = 0; f < 9; ++f) {
            const std::string p = dir + "/" + entryName("f", f, salt);
            const int fd = ::open(p.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
            if (fd < 0) continue;
            if (f % 3 == 0) {  // some files hold data, so sizes differ
                char buf[512] = {};
                [[maybe_unused]] auto w = ::write(fd, buf, size_t(1 + (salt * 31 + f * 57) % 512));
            }
            ::close(fd);
        }
        return;
    }
    for (int i = 0; i < kFanOut[level]; ++i) buildFolder(dir + "/" + entryName("d", i, salt + level), level + 1, salt * 13 + i);
}

// Builds the tree in `root` unless a complete one is there already.
void ensureTree(const std::string& root) {
    const std::string marker = root + "/.complete";
    struct stat st {};
    if (::stat(marker.c_str(), &st) == 0) return;
    std::printf("Building the tree in %s ...\n", root.c_str());
    std::fflush(stdout);
    ::mkdir(root.c_str(), 0755);
    std::vector<std::thread> threads;
    for (int i = 0; i < 10; ++i)
        threads.emplace_back([&, i] { buildFolder(root + "/" + entryName("top", i, 0), 1, i + 1); });
    for (auto& t : threads) t.join();
    const int fd = ::open(marker.c_str(), O_WRONLY | O_CREAT, 0644);
    if (fd >= 0) ::close(fd);
}

// Work for the duplicate search that starts by itself after the scan, shaped like a system
// disk's: 300,000 files of 1 to 2 KiB in "copies" (1,000 folders of 300), about 300 of each
// size, so that nearly all are read and compared, and one in a hundred a copy of the file
// before it. Kept apart, with a marker of its own, so a tree built before it only gains this
// folder.
void ensureCopies(const std::string& root) {
    const std::string marker = root + "/.complete-copies";
    struct stat st {};
    if (::stat(marker.c_str(), &st) == 0) return;
    std::printf("Adding 300,000 files of 1 to 2 KiB in %s/copies ...\n", root.c_str());
    std::fflush(stdout);
    ::mkdir((root + "/copies").c_str(), 0755);
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([&, t] {
            std::string content;
            for (int d = t; d < 1000; d += 4) {
                const std::string dir = root + "/copies/" + entryName("c", d, 7);
                ::mkdir(dir.c_str(), 0755);
                for (int f = 0; f < 300; ++f) {
                    const int g = d * 300 + f;
                    const int key = g % 100 == 1 ? g - 1 : g;  // a copy of the file before it
                    content.assign(size_t(1024 + key % 1024), char('a' + key % 26));
                    std::memcpy(content.data(), &key, sizeof key);
                    const int fd = ::open((dir + "/" + entryName("f", f, d)).c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
                    if (fd < 0) continue;
                    [[maybe_unused]] auto w = ::write(fd, content.data(), content.size());
                    ::close(fd);
                }
            }
        });
    for (auto& t : threads) t.join();
    const int fd = ::open(marker.c_str(), O_WRONLY | O_CREAT, 0644);
    if (fd >= 0) ::close(fd);
}

// One scan and nothing else, in a process of its own; prints entries, resident bytes after the
// scan, peak resident bytes and the heap the tree holds.
int scanOnly(const std::string& root) {
    const Memory before = sample();
    DiskScanner scanner(0);
    auto tree = scanner.scan(root);
    const Memory after = sample();
    std::printf("%zu %.0f %.0f %.0f %.0f\n", tree->nodeCount(), after.rss, after.peak, after.heapUsed - before.heapUsed,
                before.rss);
    return 0;
}

class Steps {
public:
    explicit Steps(double entries) : entries_(entries), last_(sample()) {
        std::printf("%-34s %9s %9s %9s %9s %9s %6s\n", "step", "rss MiB", "+rss", "heap used", "+heap", "heap free",
                    "load");
    }

    Memory step(const char* name) {
        const Memory m = sample();
        std::printf("%-34s %9.1f %+9.1f %9.1f %+9.1f %9.1f %6.2f\n", name, m.rss / kMiB, (m.rss - last_.rss) / kMiB,
                    m.heapUsed / kMiB, (m.heapUsed - last_.heapUsed) / kMiB, m.heapFree / kMiB, loadAverage());
        std::fflush(stdout);
        last_ = m;
        return m;
    }

    double perEntry(double bytes) const { return bytes / entries_; }

private:
    double entries_;
    Memory last_;
};

}  // namespace

int main(int argc, char** argv) {
    std::string dir = "/tmp/kestrova-bench-disk-2m";
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        if (a == "--scan-only" && i + 1 < argc) return scanOnly(argv[i + 1]);
        if (a == "--dir" && i + 1 < argc) dir = argv[++i];
    }
    ensureTree(dir);
    ensureCopies(dir);

    // The scan's own memory, in a process that does nothing else (after one walk to warm the cache).
    char exe[4096];
    const ssize_t n = ::readlink("/proc/self/exe", exe, sizeof exe - 1);
    exe[n > 0 ? n : 0] = 0;
    const std::string cmd = std::string(exe) + " --scan-only '" + dir + "'";
    double entries = 0, scanRss = 0, scanPeak = 0, scanHeap = 0, scanBase = 0;
    for (int run = 0; run < 2; ++run) {
        FILE* p = ::popen(cmd.c_str(), "r");
        if (!p || std::fscanf(p, "%lf %lf %lf %lf %lf", &entries, &scanRss, &scanPeak, &scanHeap, &scanBase) != 5) {
            std::fprintf(stderr, "the scan-only run failed\n");
            return 1;
        }
        ::pclose(p);
    }
    std::printf("tree: %.0f entries in %s\n", entries, dir.c_str());
    std::printf("scan alone: rss %.1f MiB (%.0f B/entry; %.1f MiB before the scan), peak %.1f MiB (%.0f B/entry),\n"
                "            tree heap %.1f MiB (%.0f B/entry)   load %.2f\n\n",
                scanRss / kMiB, scanRss / entries, scanBase / kMiB, scanPeak / kMiB, scanPeak / entries, scanHeap / kMiB,
                scanHeap / entries, loadAverage());

    qputenv("QT_QPA_PLATFORM", qgetenv("QT_QPA_PLATFORM").isEmpty() ? "offscreen" : qgetenv("QT_QPA_PLATFORM"));
    QApplication application(argc, argv);
    test::ScopedHome home;
    Steps steps(entries);

    AppState app;
    app.setInspectorVisible(true);
    MainWindow window(app);
    window.resize(MainWindow::defaultSize);
    window.show();
    settle();
    const Memory start = steps.step("window open, no scan");

    app.startScan(dir);
    while (app.isScanning()) pump(100);
    settle();
    steps.step("scanned (treemap shown)");
    // The duplicate search that starts by itself after the first scan of a folder.
    while (app.duplicates().duplicateSearchIsRunning()) pump(100);
    settle();
    const Memory searched = steps.step("automatic duplicate search done");
    std::printf("  it found %zu groups, %.1f MiB to reclaim; peak rss so far %.1f MiB\n",
                app.duplicates().duplicateGroups().size(), double(app.duplicates().duplicateReclaimable()) / kMiB,
                searched.peak / kMiB);
    std::printf("  of which the index by id: %.1f MiB; the folder search names: %.1f MiB\n",
                double(app.nodesByID().capacity() * sizeof(FileNode*)) / kMiB,
                app.folderSearch().names() ? double(app.folderSearch().names()->memoryBytes()) / kMiB : 0.0);

    for (const VisualizerType type : VisualizerType::allCases()) {
        if (type == VisualizerType::treemap) continue;
        app.setVisualizer(type);
        settle();
        steps.step(("view: " + type.title().toStdString()).c_str());
        if (type == VisualizerType::folders)
            if (auto* outline = window.findChild<OutlineView*>())
                std::printf("  of which the outline's rows: %zu x %zu B = %.1f MiB (made as rows are opened; kept with the view)\n",
                            outline->model()->outline().rowCount(), sizeof(OutlineTree::Row),
                            double(outline->model()->outline().rowCount() * sizeof(OutlineTree::Row)) / kMiB);
    }
    app.setVisualizer(VisualizerType::treemap);
    settle();
    steps.step("view: Treemap again");

    app.setSection(AppSection::search);
    settle();
    bool ranked = false;
    if (auto* search = window.findChild<FolderSearchView*>()) {
        QObject::connect(search, &FolderSearchView::rankingFinished, search, [&ranked] { ranked = true; });
        search->setQuery(QStringLiteral("config_12"));
        settle();
    }
    steps.step(ranked ? "folder search \"config_12\"" : "folder search (NOT RANKED)");
    app.setSection(AppSection::analysis);
    settle();
    const Memory end = steps.step("back to the analysis");

    const double index = double(app.nodesByID().capacity() * sizeof(FileNode*));
    const double names = app.folderSearch().names() ? double(app.folderSearch().names()->memoryBytes()) : 0.0;
    malloc_trim(0);
    const Memory trimmed = sample();
    const double qtAndWindow = start.rss - scanBase;
    const double viewsAndStates = end.heapUsed - start.heapUsed - scanHeap - index - names;
    const double freedResident = end.rss - trimmed.rss;
    const double other = end.rss - scanRss - qtAndWindow - index - names - viewsAndStates - freedResident;
    std::printf("\nwhere the application's %.1f MiB go (%.0f B/entry):\n", end.rss / kMiB, steps.perEntry(end.rss));
    const std::pair<const char*, double> parts[] = {
        {"the scan alone (its tree and the process)", scanRss},
        {"Qt, the fonts and the window, no scan", qtAndWindow},
        {"the index of nodes by id", index},
        {"the folder search's folded names", names},
        {"views' and tools' data (heap, the rest)", viewsAndStates},
        {"freed heap still resident (malloc_trim)", freedResident},
        {"other: stacks, Qt's own maps, rounding", other},
    };
    for (const auto& [what, bytes] : parts)
        std::printf("  %-44s %8.1f MiB %6.1f B/entry\n", what, bytes / kMiB, steps.perEntry(bytes));
    std::printf("peak rss: %.1f MiB (%.0f B/entry, %.2fx the scan alone)\n", end.peak / kMiB, steps.perEntry(end.peak),
                end.peak / scanRss);
    std::printf("after the scan and the automatic duplicate search / scan alone (resident): %.2fx (budget 1.60x) %s\n",
                searched.rss / scanRss, searched.rss / scanRss <= 1.6 ? "within" : "OVER");
    std::printf("peak rss up to the end of the automatic duplicate search / scan alone: %.2fx (budget 1.60x) %s\n",
                searched.peak / scanRss, searched.peak / scanRss <= 1.6 ? "within" : "OVER");
    const double ratio = end.rss / scanRss;
    std::printf("application / scan alone (resident): %.2fx (budget 1.60x) %s   load %.2f\n", ratio,
                ratio <= 1.6 ? "within" : "OVER", loadAverage());
    return 0;
}
