// Opening the Duplicates screen over a large result and paging through it. Builds a folder of
// 3,000 groups of two identical 1.5 KB files once (kept and reused next time), scans it, lets the
// duplicate search finish, then times, offscreen at 1200x900: opening the screen (building it,
// showing it and its first paint) and every press of the more-groups button until all groups are
// listed (the press, the layout it causes and the next paint). Target: each within 100 ms,
// whatever the number of groups already listed.
//
//   bench_duplicates_view [--dir PATH] [--groups N]

#include "screens/cleanup/DuplicatesView.h"
#include "state/AppState.h"
#include "support/TempDir.h"

#include <QAbstractButton>
#include <QApplication>
#include <QSignalSpy>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

using namespace kestrova;

namespace {

// `groups` pairs of identical files, 100 pairs to a folder; each pair differs from every other.
void ensureGroups(const std::string& root, int groups) {
    const std::string marker = root + ".complete-" + std::to_string(groups);  // beside the tree
    if (::access(marker.c_str(), F_OK) == 0) return;
    std::printf("Building %d groups in %s ...\n", groups, root.c_str());
    ::mkdir(root.c_str(), 0755);
    for (int g = 0; g < groups; ++g) {
        const std::string dir = root + "/folder_" + std::to_string(g / 100);
        ::mkdir(dir.c_str(), 0755);
        std::string data(1536, '.');
        const std::string tag = "group-" + std::to_string(g) + "-";
        for (size_t i = 0; i < data.size(); ++i) data[i] = tag[i % tag.size()];
        for (const char* copy : {"a", "b"}) {
            const std::string path = dir + "/" + std::to_string(g) + copy + ".bin";
            const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
            if (fd < 0) continue;
            [[maybe_unused]] ssize_t n = ::write(fd, data.data(), data.size());
            ::close(fd);
        }
    }
    const int fd = ::open(marker.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
    if (fd >= 0) ::close(fd);
}

// Wall-clock time and the GUI thread's own CPU time: on a busy machine the first includes the
// waits for a processor, the second only the work.
struct Stopwatch {
    std::chrono::steady_clock::time_point wall = std::chrono::steady_clock::now();
    double cpu = threadCpuMilliseconds();

    static double threadCpuMilliseconds() {
        timespec t {};
        ::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
        return double(t.tv_sec) * 1e3 + double(t.tv_nsec) / 1e6;
    }
    double wallMilliseconds() const {
        return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - wall).count();
    }
    double cpuMilliseconds() const { return threadCpuMilliseconds() - cpu; }
};

// Runs what a press or an opening leaves for the event loop (layouts, showing new rows) and
// paints the window, as the next frame would.
void settleAndPaint(QWidget& window) {
    QApplication::processEvents();
    QApplication::processEvents();
    window.repaint();
}

}  // namespace

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication qapp(argc, argv);
    std::string dir = "/tmp/kestrova-bench-duplicates-view";
    int groups = 3000;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        if (a == "--dir" && i + 1 < argc) dir = argv[++i];
        else if (a == "--groups" && i + 1 < argc) groups = std::max(1, std::atoi(argv[++i]));
    }
    ensureGroups(dir, groups);
    test::ScopedHome home;  // settings of this run stay out of the real home

    AppState state;
    state.startScan(dir);
    while (state.isScanning()) QSignalSpy(&state, &AppState::isScanningChanged).wait(60000);
    // The scan of a new folder starts the search by itself.
    while (state.duplicates().duplicateSearchIsRunning())
        QSignalSpy(&state.duplicates(), &DuplicatesState::duplicateSearchIsRunningChanged).wait(60000);
    const size_t found = state.duplicates().duplicateGroups().size();
    std::printf("groups:              %zu\n", found);

    QWidget window;
    window.resize(1200, 900);
    window.show();
    settleAndPaint(window);

    std::printf("                      wall ms   cpu ms   rows\n");
    Stopwatch watch;
    auto* view = new DuplicatesView(state, &window);
    view->resize(window.size());
    view->show();
    settleAndPaint(window);
    double worstWall = watch.wallMilliseconds(), worstCpu = watch.cpuMilliseconds();
    std::printf("open                %8.1f %8.1f %6zu\n", worstWall, worstCpu, view->groupRows().size());

    for (int press = 1; view->moreGroupsButton(); ++press) {
        watch = Stopwatch();
        view->moreGroupsButton()->click();
        settleAndPaint(window);
        const double wall = watch.wallMilliseconds(), cpu = watch.cpuMilliseconds();
        worstWall = std::max(worstWall, wall);
        worstCpu = std::max(worstCpu, cpu);
        std::printf("press %-2d            %8.1f %8.1f %6zu\n", press, wall, cpu, view->groupRows().size());
    }
    std::printf("worst               %8.1f %8.1f         (target 100 ms)\n", worstWall, worstCpu);
    return 0;
}
