// Whole-process times of walks of a small folder while a FUSE mount whose daemon never answers
// sits elsewhere on the machine (a server gone away): a scan, the search helper's walking query
// and its index refresh, beside `du -s` and `find` of the same folder, each bounded so that one
// that waits on the mount is reported as such instead of hanging the benchmark. The mount is
// made in a mount namespace of this process's own, where the measured commands run too, and goes
// with it. Needs the right to mount (root); says why not otherwise.
//
// Then a home of 10,000 files with such a mount inside it, indexed: a Folders query and a
// "smaller than" query answered from the index, beside the same queries from an index written
// before such a mount was made over a folder of it, beside `find` with the same tests (which waits on the mount, even
// told to prune it: it reads the status of every entry it meets) and beside `find` on the same
// home once the mount is gone; and the Dev cache deep search of that home (in this
// process) beside `find` looking for the same folder names, and its curated sizing with such a
// mount at ~/.cache/pip.
//
// Then the window beside such a mount at a subfolder of a scanned folder, the scan passing it over
// ("Not scanned"): the longest gap of the window's thread while the mount is staged through the
// inspector's "Stage for Cleanup" button and through Cleanup > Stage Selection (Ctrl+Shift+S),
// and the time a Move to Trash of a local file takes while an earlier move of a file on the mount
// is stuck there, beside one with no move stuck (--actions: this alone).
//
// Last, mounts made during scans: a one-worker scan of a tree of 300,000 files (3,000 folders of
// 100, built once and kept), and, once it has counted a random share of the files, such a mount
// made from another thread at a random folder of the tree; a scan still running 10 s later was
// held by the mount (its connection is then aborted, which ends the scan). Prints how many of the
// tries were held, and at how many the walk had not yet passed the folder when it was mounted.
//
//   bench_dead_mount [--runs N] [--helper PATH] [--tries N]   (--during-scan: only the mounts made during scans;
//       --actions: only the staging and the moves beside a mount)

#include "RoundFigures.h"
#include "SyntheticTree.h"
#include "core/devcache/DevCacheCleaner.h"
#include "core/scan/DiskScanner.h"
#include "shell/MainWindow.h"
#include "state/AppState.h"
#include "support/GapWatch.h"
#include "support/MountNamespace.h"
#include "support/Nodes.h"
#include "support/SilentFuseMount.h"
#include "support/TempDir.h"
#include "widgets/InspectorView.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QPushButton>
#include <QTest>

#include <chrono>
#include <condition_variable>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <mutex>
#include <optional>
#include <random>
#include <string>
#include <sys/stat.h>
#include <thread>
#include <sys/wait.h>
#include <unistd.h>
#include <utility>
#include <vector>

using namespace kestrova;
using bench::loadAverage;
using bench::median;
using bench::secondsSince;
using Clock = std::chrono::steady_clock;

namespace {

constexpr int kBoundSeconds = 10;

// Runs a command with its output thrown away; the seconds it took, or a negative number when it
// had not ended after the bound (it is then killed).
double timeCommand(const std::vector<std::string>& argv, const std::vector<std::string>& env = {}) {
    const auto start = Clock::now();
    std::fflush(stdout);  // the child's freopen would write what is buffered a second time
    const pid_t pid = ::fork();
    if (pid == 0) {
        for (const std::string& e : env) ::putenv(const_cast<char*>(e.c_str()));
        std::freopen("/dev/null", "w", stdout);
        std::vector<char*> args;
        for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
        args.push_back(nullptr);
        ::execvp(args[0], args.data());
        ::_exit(127);
    }
    for (;;) {
        int status = 0;
        if (::waitpid(pid, &status, WNOHANG) == pid) return secondsSince(start);
        if (secondsSince(start) > kBoundSeconds) {
            ::kill(pid, SIGKILL);  // a wait on a FUSE request ends on SIGKILL
            ::waitpid(pid, &status, 0);
            return -1;
        }
        ::usleep(500);
    }
}

// The same for a scan in this process, bounded by aborting the mount's connection.
double timeScan(const std::string& folder, test::SilentFuseMount& dead) {
    test::MountDeadline deadline(std::chrono::seconds(kBoundSeconds), {&dead});
    const auto start = Clock::now();
    try {
        DiskScanner().scan(folder);
    } catch (const std::exception&) {
    }
    return deadline.passed() ? -1 : secondsSince(start);
}

// The same for a Dev cache search in this process.
double timeInProcess(const std::function<void()>& run, test::SilentFuseMount& dead) {
    test::MountDeadline deadline(std::chrono::seconds(kBoundSeconds), {&dead});
    const auto start = Clock::now();
    run();
    return deadline.passed() ? -1 : secondsSince(start);
}

// `find` printing every folder with one of the names the Dev cache search looks for, without
// entering it.
std::vector<std::string> findBuildFolders(const std::string& root) {
    std::vector<std::string> argv = {"find", root, "-type", "d", "("};
    const auto add = [&argv](const std::string& name) {
        if (name.find('/') != std::string::npos) return;  // a two-level entry names no folder
        if (argv.back() != "(") argv.push_back("-o");
        argv.insert(argv.end(), {"-name", name});
    };
    for (const std::string& name : DevCacheCleaner::buildDirectoryNames()) add(name);
    for (const auto& marked : DevCacheCleaner::markedBuildDirectories()) add(marked.name);
    argv.insert(argv.end(), {")", "-prune", "-print"});
    return argv;
}

std::string figure(const std::vector<double>& times) {
    for (double t : times)
        if (t < 0) return "did not end within " + std::to_string(kBoundSeconds) + " s";
    char text[64];
    std::snprintf(text, sizeof text, "%8.1f ms", median(times) * 1000);
    return text;
}

// The tree the scans with a mount made meanwhile walk: 30 folders of 100 folders of 100 files,
// built in `root` unless a complete one is there already.
void ensureWideTree(const std::string& root) {
    const std::string marker = root + "/.complete";
    struct stat st {};
    if (::stat(marker.c_str(), &st) == 0) return;
    std::printf("Building a tree of 300,000 files in %s ...\n", root.c_str());
    std::fflush(stdout);
    ::mkdir(root.c_str(), 0755);
    std::vector<std::thread> threads;
    for (int t = 0; t < 6; ++t)
        threads.emplace_back([&root, t] {
            for (int top = t; top < 30; top += 6) {
                const std::string dir = root + "/top_" + std::to_string(top);
                ::mkdir(dir.c_str(), 0755);
                for (int sub = 0; sub < 100; ++sub) {
                    const std::string leaf = dir + "/sub_" + std::to_string(sub);
                    ::mkdir(leaf.c_str(), 0755);
                    bench::makeLeafFiles(leaf);
                }
            }
        });
    for (auto& t : threads) t.join();
    const int fd = ::open(marker.c_str(), O_WRONLY | O_CREAT, 0644);
    if (fd >= 0) ::close(fd);
}

// Tries with a mount made during a one-worker scan (see the top of the file); false with the
// reason printed when no mount can be made.
bool mountsDuringScans(int tries) {
    const std::string root = "/tmp/kestrova-bench-mount-walk";
    ensureWideTree(root);
    DiskScanner(1).scan(root);  // the tree's folders in the cache, as for every try after
    std::mt19937 random(20240557);  // the same tries each time, to compare builds
    int held = 0, ahead = 0;
    std::vector<double> times;
    for (int t = 0; t < tries; ++t) {
        const int64_t atFiles = std::uniform_int_distribution<int64_t>(3000, 297000)(random);
        const std::string relative = "top_" + std::to_string(std::uniform_int_distribution<int>(0, 29)(random)) + "/sub_" +
                                     std::to_string(std::uniform_int_distribution<int>(0, 99)(random));
        std::mutex lock;
        std::condition_variable changed;
        bool due = false, ended = false, heldThisTry = false;
        std::string why;
        // Made from a thread of its own, as another program would, once the scan has counted
        // `atFiles` files; kept until the scan ends.
        std::thread mounter([&] {
            std::unique_lock guard(lock);
            changed.wait(guard, [&] { return due || ended; });
            if (ended) return;
            guard.unlock();
            test::SilentFuseMount dead(root + "/" + relative);
            if (!dead.available()) {
                guard.lock();
                why = dead.reason();
                return;
            }
            std::optional<test::MountDeadline> deadline;
            deadline.emplace(std::chrono::seconds(kBoundSeconds), std::initializer_list<test::FuseMount*>{&dead});
            guard.lock();
            changed.wait(guard, [&] { return ended; });
            heldThisTry = deadline->passed();
        });
        const auto start = Clock::now();
        std::shared_ptr<ScanTree> tree;
        try {
            tree = DiskScanner(1).scan(root, [&](const ScanProgress& p) {
                if (p.filesScanned >= atFiles) {
                    std::lock_guard guard(lock);
                    if (!due) {
                        due = true;
                        changed.notify_all();
                    }
                }
                return true;
            });
        } catch (const std::exception&) {
        }
        times.push_back(secondsSince(start));
        {
            std::lock_guard guard(lock);
            ended = true;
            changed.notify_all();
        }
        mounter.join();
        if (!why.empty()) {
            std::printf("skipped: %s\n", why.c_str());
            return false;
        }
        // The walk was ahead of the mount when it met the folder after the mount was made: the
        // folder then holds none of its files. It held the scan when the scan was still running
        // at the bound and did not pass the folder over: a call on the mount waited until the
        // mount was aborted (a scan only slow on a loaded machine is not counted).
        const FileNode* at = tree ? test::descendant(tree->root(), relative) : nullptr;
        const bool listedBefore = at && !at->children().empty();
        const bool passedOver = at && at->isPassedOverMount();
        heldThisTry = heldThisTry && !listedBefore && !passedOver;
        held += heldThisTry;
        ahead += !listedBefore;
        std::printf("  try %2d: mount at %-14s after %6lld files: %s, %.2f s\n", t + 1, relative.c_str(),
                    static_cast<long long>(atFiles),
                    heldThisTry ? "HELD" : passedOver ? "passed over" : listedBefore ? "folder listed before the mount" : "?",
                    times.back());
        std::fflush(stdout);
    }
    std::printf("A one-worker scan of 300,000 files, a FUSE mount that never answers made during it (%d tries, bound %d s):\n"
                "  held the scan: %d of %d (the mount at a folder the walk had not passed yet: %d of %d); median scan %.2f s\n",
                tries, kBoundSeconds, held, tries, ahead, tries, median(times));
    std::printf("load average: %s\n", loadAverage().c_str());
    return true;
}

// Milliseconds until `done`, the event loop running; negative when it was not within the bound.
double msUntil(const std::function<bool()>& done) {
    QElapsedTimer clock;
    clock.start();
    return QTest::qWaitFor(done, kBoundSeconds * 1000) ? double(clock.nsecsElapsed()) / 1e6 : -1;
}

std::string milliseconds(const std::vector<double>& times) {
    for (double t : times)
        if (t < 0) return "did not end within " + std::to_string(kBoundSeconds) + " s";
    char text[64];
    std::snprintf(text, sizeof text, "%8.1f ms (worst %.1f ms)", median(times), *std::max_element(times.begin(), times.end()));
    return text;
}

// The staging and the moves beside a mount that never answers, in an offscreen window (see the
// top of the file); false with the reason printed when no mount can be made.
bool actionsBesideADeadMount(int runs) {
    int argc = 1;
    char name[] = "bench_dead_mount";
    char* argv[] = {name, nullptr};
    ::setenv("QT_QPA_PLATFORM", "offscreen", 0);
    // The offscreen platform's notes on what it cannot do would bury the figures.
    qInstallMessageHandler([](QtMsgType type, const QMessageLogContext&, const QString& message) {
        if (type == QtFatalMsg) std::fprintf(stderr, "%s\n", qPrintable(message));
    });
    QApplication app(argc, argv);
    test::ScopedHome home;
    test::TempDir data;
    for (int r = 0; r < 2 * runs; ++r) data.writeFile("live-" + std::to_string(r) + ".txt", "live");
    data.writeFile("nas/inside.txt", "inside");
    AppState state;
    const auto scanned = [&] {
        state.startScan(data.path());
        return msUntil([&] { return !state.isScanning(); }) >= 0 && state.hasScan();
    };
    const auto move = [&](const std::string& file) {
        state.toggleStaged(test::child(state.rootNode(), file));
        QElapsedTimer clock;
        clock.start();
        state.sendStagedToTrash();
        const double ms = msUntil([&] { return !state.isTrashingStaged(); });
        const double took = ms < 0 ? -1 : double(clock.nsecsElapsed()) / 1e6;
        msUntil([&] { return !state.isScanning(); });  // the rescan a move starts
        return took;
    };
    if (!scanned()) {
        std::printf("skipped: the scan did not end\n");
        return false;
    }
    // A local move with nothing stuck, for comparison.
    std::vector<double> alone, beside;
    for (int r = 0; r < runs; ++r) alone.push_back(move("live-" + std::to_string(r) + ".txt"));

    test::SilentFuseMount dead(data / "nas");
    if (!dead.available()) {
        std::printf("skipped: %s\n", dead.reason().c_str());
        return false;
    }
    test::MountDeadline deadline(std::chrono::seconds(60), {&dead});
    // A move of the file on the mount, which stays stuck there, then local moves beside it.
    state.toggleStaged(test::child(test::child(state.rootNode(), "nas"), "inside.txt"));
    state.sendStagedToTrash();
    const double stuckEnded = msUntil([&] { return !state.isTrashingStaged(); });
    const QString stuckStatus = state.trashStatus().value_or(QString());
    msUntil([&] { return !state.isScanning(); });
    for (int r = runs; r < 2 * runs; ++r) beside.push_back(move("live-" + std::to_string(r) + ".txt"));
    const QString besideStatus = state.trashStatus().value_or(QString());

    // Scanned again, the mount is passed over; staged through the inspector and Stage Selection.
    if (!scanned()) {
        std::printf("skipped: the scan did not end\n");
        return false;
    }
    FileNode* mounted = test::child(state.rootNode(), "nas");
    const bool passedOver = mounted && mounted->isPassedOverMount();
    InspectorView inspector(state);
    inspector.resize(280, 900);
    inspector.show();
    const bool exposed = QTest::qWaitForWindowExposed(&inspector);
    MainWindow window(state);
    window.show();
    QApplication::setActiveWindow(&window);
    if (!exposed || !QTest::qWaitForWindowActive(&window)) {
        std::printf("skipped: the windows were not shown\n");
        return false;
    }
    auto* stage = inspector.findChild<QPushButton*>("stageButton");
    std::vector<double> byButton, bySelection;
    QString refusal;
    for (int r = 0; r < runs && stage; ++r) {
        state.select(mounted);
        QTest::qWait(50);
        byButton.push_back(double(test::GapWatch().measure([&] { stage->click(); })));
        bySelection.push_back(double(test::GapWatch().measure(
            [&] { QTest::keyClick(&window, Qt::Key_S, Qt::ControlModifier | Qt::ShiftModifier); })));
        refusal = state.flashMessage().value_or(QString());
    }
    const bool staged = mounted && mounted->isStagedForTrash();

    std::printf("\nA scanned folder with a FUSE mount that never answers at its folder nas (median of %d):\n", runs);
    std::printf("  the scan shows the mount as not scanned (passed over):    %s\n", passedOver ? "yes" : "NO");
    if (stage) {
        std::printf("  longest gap of the window's thread, inspector's \"Stage for Cleanup\" (button %s):  %s\n",
                    stage->isEnabled() ? "enabled" : "disabled", milliseconds(byButton).c_str());
        std::printf("  longest gap of the window's thread, Stage Selection (Ctrl+Shift+S):  %s\n", milliseconds(bySelection).c_str());
    } else {
        std::printf("  the inspector has no stage button\n");
    }
    std::printf("    said: \"%s\"; the mount staged: %s\n", qPrintable(refusal), staged ? "YES" : "no");
    std::printf("  a move of a file on the mount, left behind after:        %s\n", milliseconds({stuckEnded}).c_str());
    std::printf("    said: \"%s\"\n", qPrintable(stuckStatus));
    std::printf("  a local Move to Trash, no move stuck:                     %s\n", milliseconds(alone).c_str());
    std::printf("  a local Move to Trash, the move on the mount stuck:       %s\n", milliseconds(beside).c_str());
    std::printf("    said: \"%s\"\n", qPrintable(besideStatus));
    std::printf("  something waited on the mount until the deadline:         %s\n", deadline.passed() ? "YES" : "no");
    std::printf("load average: %s\n", loadAverage().c_str());
    dead.abort();
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    int runs = 5, tries = 20;
    bool duringOnly = false, actionsOnly = false;
    std::string helper = KESTROVA_FIND_PATH;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--runs") == 0 && i + 1 < argc) runs = std::max(1, std::atoi(argv[++i]));
        else if (std::strcmp(argv[i], "--tries") == 0 && i + 1 < argc) tries = std::max(1, std::atoi(argv[++i]));
        else if (std::strcmp(argv[i], "--helper") == 0 && i + 1 < argc) helper = argv[++i];
        else if (std::strcmp(argv[i], "--during-scan") == 0) duringOnly = true;
        else if (std::strcmp(argv[i], "--actions") == 0) actionsOnly = true;
    }
    test::enterPrivateMountNamespace();
    if (const std::string& why = test::privateMountsUnavailable(); !why.empty()) {
        std::printf("skipped: %s\n", why.c_str());
        return 0;
    }
    if (duringOnly) {
        mountsDuringScans(tries);
        return 0;
    }
    if (actionsOnly) {
        actionsBesideADeadMount(runs);
        return 0;
    }
    test::TempDir dir;
    const std::string folder = dir.makeDir("folder");
    dir.writeFile("folder/one-file.txt", "hello");
    std::vector<double> scan, query, refresh, du, find;
    // Each measure with a fresh mount: a bound that passed aborts the mount it waited on, and a
    // mount that answers nothing is what is measured.
    int made = 0;
    std::string why;
    const auto measure = [&](std::vector<double>& times, const std::function<double(test::SilentFuseMount&)>& run) {
        test::SilentFuseMount dead(dir.makeDir("elsewhere" + std::to_string(made++)));
        if (!dead.available()) why = dead.reason();
        else times.push_back(run(dead));
    };
    for (int r = 0; r < runs && why.empty(); ++r) {
        const std::string index = "KESTROVA_INDEX_ROOT=" + folder;
        const std::string refreshed = "XDG_CACHE_HOME=" + dir.makeDir("cache" + std::to_string(r) + "/refresh");
        const std::string walked = "XDG_CACHE_HOME=" + dir.makeDir("cache" + std::to_string(r) + "/query");
        measure(scan, [&](test::SilentFuseMount& dead) { return timeScan(folder, dead); });
        // The refresh first, on no index; then the query, which walks without an index (and
        // starts a refresh of its own beside it).
        measure(refresh, [&](test::SilentFuseMount&) { return timeCommand({helper, "-refresh"}, {refreshed, index}); });
        measure(query, [&](test::SilentFuseMount&) {
            return timeCommand({helper, "-onlyin", folder, "-name", "one"}, {walked, index});
        });
        measure(du, [&](test::SilentFuseMount&) { return timeCommand({"du", "-s", folder}); });
        measure(find, [&](test::SilentFuseMount&) { return timeCommand({"find", folder}); });
    }
    if (!why.empty()) {
        std::printf("skipped: %s\n", why.c_str());
        return 0;
    }
    std::printf("A one-file folder, with a FUSE mount that never answers elsewhere (median of %d, bound %d s):\n",
                runs, kBoundSeconds);
    std::printf("  scan (DiskScanner, in process)   %s\n", figure(scan).c_str());
    std::printf("  kestrova-find -onlyin -name      %s\n", figure(query).c_str());
    std::printf("  kestrova-find -refresh           %s\n", figure(refresh).c_str());
    std::printf("  du -s                            %s\n", figure(du).c_str());
    std::printf("  find                             %s\n", figure(find).c_str());
    std::printf("load average: %s\n", loadAverage().c_str());

    // A home with the dead mount inside, indexed while it is there.
    const std::string home = dir.makeDir("home");
    for (int f = 0; f < 100; ++f)
        for (int i = 0; i < 100; ++i)
            dir.writeFile("home/folder-" + std::to_string(f) + "/file-" + std::to_string(i) + ".txt", std::string(size_t(i), 'x'));
    const std::string share = dir.makeDir("home/share");
    const std::vector<std::string> homeEnv = {"KESTROVA_INDEX_ROOT=" + home, "XDG_CACHE_HOME=" + dir.makeDir("home-cache")};
    // And an index of it written before a mount was made over a folder holding small files.
    const std::string later = dir.makeDir("home/later");
    dir.writeFile("home/later/a.txt", "x");
    dir.writeFile("home/later/b/c.txt", "x");
    const std::vector<std::string> beforeEnv = {"KESTROVA_INDEX_ROOT=" + home, "XDG_CACHE_HOME=" + dir.makeDir("home-cache-before")};
    timeCommand({helper, "-refresh"}, beforeEnv);
    std::vector<double> built, folders, smaller, foldersAfter, smallerAfter, findFolders, findSmaller, prunedFolders, unmountedFolders,
        unmountedSmaller;
    const auto inside = [&](std::vector<double>& times, const std::vector<std::string>& argv, const std::vector<std::string>& env) {
        test::SilentFuseMount dead(share);
        if (!dead.available()) why = dead.reason();
        else times.push_back(timeCommand(argv, env));
    };
    inside(built, {helper, "-refresh"}, homeEnv);
    const std::string folderKind = "(kMDItemContentTypeTree == \"public.folder\")";
    for (int r = 0; r < runs && why.empty(); ++r) {
        inside(folders, {helper, "-onlyin", home, folderKind}, homeEnv);
        inside(smaller, {helper, "-onlyin", home, "kMDItemFSSize < 50"}, homeEnv);
        const auto madeLater = [&](std::vector<double>& times, const std::vector<std::string>& argv) {
            test::SilentFuseMount dead(later);
            if (!dead.available()) why = dead.reason();
            else times.push_back(timeCommand(argv, beforeEnv));
        };
        madeLater(foldersAfter, {helper, "-onlyin", home, folderKind});
        madeLater(smallerAfter, {helper, "-onlyin", home, "kMDItemFSSize < 50"});
        inside(findFolders, {"find", home, "-mindepth", "1", "-type", "d"}, {});
        inside(findSmaller, {"find", home, "-mindepth", "1", "-size", "-50c"}, {});
        inside(prunedFolders, {"find", home, "-mindepth", "1", "-path", share, "-prune", "-o", "-type", "d", "-print"}, {});
        unmountedFolders.push_back(timeCommand({"find", home, "-mindepth", "1", "-type", "d"}));
        unmountedSmaller.push_back(timeCommand({"find", home, "-mindepth", "1", "-size", "-50c"}));
    }
    if (!why.empty()) {
        std::printf("skipped: %s\n", why.c_str());
        return 0;
    }
    std::printf("\nA home of 10,000 files in 100 folders with a FUSE mount that never answers inside it (median of %d):\n", runs);
    std::printf("  kestrova-find -refresh (index built)       %s\n", figure(built).c_str());
    std::printf("  Folders query from the index               %s\n", figure(folders).c_str());
    std::printf("  Folders query, the mount made after index  %s\n", figure(foldersAfter).c_str());
    std::printf("  find -type d                               %s\n", figure(findFolders).c_str());
    std::printf("  find -type d, the mount pruned by path     %s\n", figure(prunedFolders).c_str());
    std::printf("  find -type d, the mount gone               %s\n", figure(unmountedFolders).c_str());
    std::printf("  \"smaller than 50 B\" query from the index  %s\n", figure(smaller).c_str());
    std::printf("  \"smaller than\", the mount made after index %s\n", figure(smallerAfter).c_str());
    std::printf("  find -size -50c                            %s\n", figure(findSmaller).c_str());
    std::printf("  find -size -50c, the mount gone            %s\n", figure(unmountedSmaller).c_str());
    std::printf("load average: %s\n", loadAverage().c_str());

    // The Dev cache on the same home: a few caches to find, the dead mount at ~/share for the
    // deep search, and at ~/.cache/pip for the curated sizing.
    for (int f = 0; f < 10; ++f) {
        dir.writeFile("home/folder-" + std::to_string(f) + "/node_modules/left-pad/index.js", "x");
        dir.writeFile("home/folder-" + std::to_string(f) + "/__pycache__/m.pyc", "x");
    }
    const std::string pip = dir.makeDir("home/.cache/pip");
    dir.writeFile("home/.cache/thumbnails/normal/a.png", "x");
    std::vector<double> deep, curated, findCaches, unmountedDeep, unmountedCurated, unmountedFindCaches;
    const auto devCache = [&](std::vector<double>& times, const std::string& at, const std::function<void()>& run) {
        test::SilentFuseMount dead(at);
        if (!dead.available()) why = dead.reason();
        else times.push_back(timeInProcess(run, dead));
    };
    size_t found = 0;
    const auto deepSearch = [&] { found = DevCacheCleaner::findBuildDirectories(home).size(); };
    const auto curatedSizing = [&] { DevCacheCleaner::scanCurated(home, {}, home + "/.cache", home + "/.local/share"); };
    for (int r = 0; r < runs && why.empty(); ++r) {
        devCache(deep, share, deepSearch);
        devCache(curated, pip, curatedSizing);
        inside(findCaches, findBuildFolders(home), {});
        const auto start = Clock::now();
        deepSearch();
        unmountedDeep.push_back(secondsSince(start));
        const auto again = Clock::now();
        curatedSizing();
        unmountedCurated.push_back(secondsSince(again));
        unmountedFindCaches.push_back(timeCommand(findBuildFolders(home)));
    }
    if (!why.empty()) {
        std::printf("skipped: %s\n", why.c_str());
        return 0;
    }
    std::printf("\nThe Dev cache on that home (%zu caches found; median of %d):\n", found, runs);
    const std::pair<const char*, const std::vector<double>*> rows[] = {
        {"deep search, the mount at ~/share", &deep},          {"find, the same names, the mount at ~/share", &findCaches},
        {"deep search, the mount gone", &unmountedDeep},       {"find, the same names, the mount gone", &unmountedFindCaches},
        {"curated sizing, the mount at ~/.cache/pip", &curated}, {"curated sizing, the mount gone", &unmountedCurated},
    };
    for (const auto& [label, times] : rows) std::printf("  %-42s %s\n", label, figure(*times).c_str());
    std::printf("load average: %s\n", loadAverage().c_str());

    if (!actionsBesideADeadMount(runs)) return 0;
    std::printf("\n");
    mountsDuringScans(tries);
    return 0;
}
