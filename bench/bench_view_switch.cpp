// Switching views as the user meets it: scans an on-disk tree of about 4,000,000 entries through
// AppState in the real main window (offscreen unless QT_QPA_PLATFORM says otherwise), then
// chooses each of the nine views in turn and prints, for each, the wall time from the choice to
// the first paint of the view with its layout for the current tree and focus applied: the first
// time the view is chosen and again.
//
//   bench_view_switch [--dir PATH]   (the tree is kept in PATH and reused next time)
//   bench_view_switch --scan PATH [--shots DIR]
//       (a folder as it is, `/` say, sizes on disk: scanned, then rescanned through the Rescan
//        action, which is timed; then the nine views in turn; with --shots each drawn view is
//        saved as a PNG in DIR, to be looked at)
//
// The tree: 10 x 10 x 10 folders, then 40 leaf folders in each (41,110 folders), each leaf
// holding 40 to 159 files (3.98 M files) with names of 6 to 40 bytes. The files are sparse: they
// carry logical sizes up to 100 MB, no two alike, but take no blocks, so the tree costs the disk only
// its folders (about 300 MB); the views therefore weigh the logical size.
//
// The Treemap is on show when the scan ends, so its first choice is timed after a palette
// change, which drops whatever the views had built.

#include "EventLoopIdle.h"
#include "shell/MainWindow.h"
#include "state/AppPalette.h"
#include "state/AppState.h"
#include "support/TempDir.h"
#include "visualisations/AgeMapView.h"
#include "visualisations/OutlineView.h"
#include "visualisations/TopSizesView.h"
#include "visualisations/VisualizationCanvas.h"
#include "visualisations/VisualizerHostView.h"

#include <QAction>
#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QTimer>

#include <atomic>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <map>
#include <string>
#include <sys/resource.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>
#include <vector>

using namespace kestrova;

using kestrova::bench::cpuSeconds;
using kestrova::bench::pump;
using kestrova::bench::settle;

namespace {

double loadAverage() {
    double load[1] = {0};
    return ::getloadavg(load, 1) == 1 ? load[0] : 0;
}

uint32_t mix(uint32_t x) {
    x ^= x >> 16;
    x *= 0x7feb352dU;
    x ^= x >> 15;
    x *= 0x846ca68bU;
    x ^= x >> 16;
    return x;
}

// Names of 6 to 40 bytes: a stem from a small vocabulary, a counter and an extension.
std::string entryName(const char* stem, int i, uint32_t salt) {
    static const char* const kWords[] = {"", "lib", "config", "module", "resources", "locale-data", "x86_64-linux-gnu",
                                         "cache", "thumbnail-preview", "org.example.Application"};
    static const char* const kExt[] = {".so", ".txt", ".json", ".png", ".h", ".py", "", ".gz", ".mp4", ".pdf"};
    const uint32_t k = mix(salt * 131 + uint32_t(i));
    return std::string(stem) + kWords[k % 10] + "_" + std::to_string(i) + kExt[(k >> 8) % 10];
}

std::atomic<uint32_t> nextFile{0};

void buildFolder(const std::string& dir, int level, uint32_t salt) {
    static constexpr int kFanOut[] = {10, 10, 10, 40};
    ::mkdir(dir.c_str(), 0755);
    if (level == 4) {
        const int files = 40 + int(mix(salt) % 120);
        for (int f = 0; f < files; ++f) {
            const std::string p = dir + "/" + entryName("f", f, salt);
            const int fd = ::open(p.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
            if (fd < 0) continue;
            // Sizes spread over six orders of magnitude, most of them small, and no two alike:
            // files of one size would keep the duplicate finder reading them whole.
            const uint32_t h = mix(salt * 7919 + uint32_t(f));
            const double exponent = 2.0 + 6.0 * double(h % 1000) / 1000.0 * double(h % 1000) / 1000.0;
            const off_t unique = off_t(nextFile.fetch_add(1));
            const off_t step = off_t(1) << 22;  // above the file count
            [[maybe_unused]] int r = ::ftruncate(fd, off_t(std::pow(10.0, exponent)) / step * step + unique);
            ::close(fd);
        }
        return;
    }
    for (int i = 0; i < kFanOut[level]; ++i)
        buildFolder(dir + "/" + entryName("d", i, salt + uint32_t(level)), level + 1, salt * 131 + uint32_t(i) + 1);
}

// Builds the tree in `root` unless a complete one is there already.
void ensureTree(const std::string& root) {
    const std::string marker = root + "/.complete";
    struct stat st {};
    if (::stat(marker.c_str(), &st) == 0) return;
    std::printf("Building the tree in %s (a few minutes) ...\n", root.c_str());
    std::fflush(stdout);
    ::mkdir(root.c_str(), 0755);
    std::vector<std::thread> threads;
    for (int i = 0; i < 10; ++i)
        threads.emplace_back([&, i] { buildFolder(root + "/" + entryName("top", i, 0), 1, uint32_t(i) + 1); });
    for (auto& t : threads) t.join();
    const int fd = ::open(marker.c_str(), O_WRONLY | O_CREAT, 0644);
    if (fd >= 0) ::close(fd);
}

// True when `view` shows the layout of the current tree, focus and size, with none running.
bool showsCurrentLayout(QWidget* view) {
    if (auto* v = qobject_cast<VisualizationCanvas*>(view)) return v->showsCurrentLayout() && !v->isComputingLayout();
    if (auto* v = qobject_cast<OutlineView*>(view)) return v->showsCurrentLayout();
    if (auto* v = qobject_cast<TopSizesView*>(view)) return v->showsCurrentLayout();
    if (auto* v = qobject_cast<AgeMapView*>(view)) return v->showsCurrentLayout();
    return false;
}

// Ends a timed switch at the first paint of the view (or of a widget inside it) that shows the
// current layout: the event loop quits once that paint is done.
class DrawnWatch : public QObject {
public:
    explicit DrawnWatch(VisualizerHostView& host) : host_(host) { qApp->installEventFilter(this); }
    ~DrawnWatch() override { qApp->removeEventFilter(this); }

    // Chooses `type` and returns the milliseconds until the view is drawn with its layout.
    double time(AppState& app, VisualizerType type) {
        QEventLoop loop;
        loop_ = &loop;
        done_ = false;
        app.setVisualizer(type);
        QTimer guard;
        guard.setSingleShot(true);
        QObject::connect(&guard, &QTimer::timeout, &loop, &QEventLoop::quit);
        guard.start(60000);
        if (!done_) loop.exec();
        loop_ = nullptr;
        return done_ ? double(elapsed_) / 1e6 : -1;
    }

private:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() != QEvent::Paint || !loop_ || done_) return false;
        QWidget* view = host_.currentVisualisation();
        auto* widget = qobject_cast<QWidget*>(watched);
        if (!view || !widget || (widget != view && !view->isAncestorOf(widget))) return false;
        if (!showsCurrentLayout(view)) return false;
        done_ = true;
        // Queued: runs once this paint is done.
        QTimer::singleShot(0, loop_, [this, loop = loop_] {
            elapsed_ = started_.nsecsElapsed();
            loop->quit();
        });
        return false;
    }

public:
    QElapsedTimer started_;

private:
    VisualizerHostView& host_;
    QEventLoop* loop_ = nullptr;
    bool done_ = false;
    qint64 elapsed_ = 0;
};

}  // namespace

int main(int argc, char** argv) {
    std::string dir = "/tmp/kestrova-bench-disk-4m";
    bool asItIs = false;
    QString shots;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        if (a == "--dir" && i + 1 < argc) dir = argv[++i];
        else if (a == "--scan" && i + 1 < argc) {
            dir = argv[++i];
            asItIs = true;
        } else if (a == "--shots" && i + 1 < argc) shots = QString::fromLocal8Bit(argv[++i]);
    }
    if (!asItIs) ensureTree(dir);
    if (!shots.isEmpty()) QDir().mkpath(shots);

    qputenv("QT_QPA_PLATFORM", qgetenv("QT_QPA_PLATFORM").isEmpty() ? "offscreen" : qgetenv("QT_QPA_PLATFORM"));
    QApplication application(argc, argv);
    test::ScopedHome home;

    AppState app;
    if (!asItIs) app.setSizeMode(SizeMode::logical);  // the files are sparse
    MainWindow window(app);
    window.resize(MainWindow::defaultSize);
    window.show();
    settle();

    QElapsedTimer scanClock;
    scanClock.start();
    app.startScan(dir);
    while (app.isScanning()) pump(100);
    double scanSeconds = double(scanClock.elapsed()) / 1e3;
    settle();
    if (asItIs) {
        // The Rescan the user asks for, from its action: the old tree is let go of while the new
        // one is made.
        QAction* rescan = nullptr;
        for (QAction* action : window.findChildren<QAction*>())
            if (action->text() == QStringLiteral("Rescan")) rescan = action;
        if (!rescan) {
            std::fprintf(stderr, "no Rescan action\n");
            return 1;
        }
        std::printf("first scan of %s: %.1f s\n", dir.c_str(), scanSeconds);
        scanClock.restart();
        rescan->trigger();
        while (app.isScanning()) pump(100);
        scanSeconds = double(scanClock.elapsed()) / 1e3;
        settle();
    }
    auto* host = window.findChild<VisualizerHostView*>();
    if (!host || !app.rootNode()) {
        std::fprintf(stderr, "no analysis pane after the scan\n");
        return 1;
    }
    std::printf("tree: %lld files, %lld folders in %s; %s in %.1f s   load %.2f\n",
                (long long)app.rootNode()->fileCount(), (long long)app.rootNode()->directoryCount(), dir.c_str(),
                asItIs ? "rescanned" : "scanned", scanSeconds, loadAverage());

    DrawnWatch watch(*host);
    int shot = 0;
    auto timed = [&](VisualizerType type) {
        watch.started_.start();
        const double ms = watch.time(app, type);
        settle();  // what the switch left running (a superseded run, memory given back) is not the next one's
        if (!shots.isEmpty())
            window.grab().save(QStringLiteral("%1/%2-%3.png").arg(shots).arg(++shot, 2, 10, QLatin1Char('0')).arg(type.title()));
        return ms;
    };

    std::map<int, double> first, again;
    const auto& all = VisualizerType::allCases();
    for (const VisualizerType type : all)
        if (type != VisualizerType::treemap) first[type.rawValue()] = timed(type);
    for (const VisualizerType type : all) again[type.rawValue()] = timed(type);
    // The treemap's first choice: a new palette drops what every view built.
    app.setPalette(app.palette() == AppPalette::allCases().front() ? AppPalette::allCases().back()
                                                                  : AppPalette::allCases().front());
    settle();
    timed(VisualizerType::folders);
    first[VisualizerType(VisualizerType::treemap).rawValue()] = timed(VisualizerType::treemap);

    std::printf("\n%-12s %12s %12s\n", "view", "first ms", "again ms");
    double worstFirst = 0, worstAgain = 0;
    for (const VisualizerType type : all) {
        const double f = first[type.rawValue()], g = again[type.rawValue()];
        worstFirst = std::max(worstFirst, f < 0 ? 1e9 : f);
        worstAgain = std::max(worstAgain, g < 0 ? 1e9 : g);
        std::printf("%-12s %12.0f %12.0f\n", type.title().toStdString().c_str(), f, g);
    }
    std::printf("\nworst first %.0f ms (target 1000), worst again %.0f ms (target 250)   load %.2f\n", worstFirst,
                worstAgain, loadAverage());
    return 0;
}
