// Whole-process benchmark of the search helper on the synthetic tree of about 1,000,000 entries
// (warm cache): a name search and a size-bounded one by walking, each beside GNU find on the
// same tree, with the helper's peak resident memory; then the helper's index of that tree: its
// first build, a refresh of the unchanged tree and one after changes in ten folders, and a
// name search answered from it (beside plocate and fdfind where they are installed), and size,
// date and kind queries answered from it, each beside find and checked to list what it lists; then a
// name search down a chain of 20,000 folders, whose paths are far longer than PATH_MAX.
//
// The bytes a refresh writes after one new file in that tree, beside the index's own size (what a
// refresh wrote before names added and removed were kept beside the index).
//
// Then the same on the whole computer: the index of `/` built, refreshed right after, and
// queried beside plocate's database of `/` and beside find, the processor time of refreshes right
// after, the time to the first 101 lines of two size-bound queries and of the image kind on it, and the bytes refreshes every 30 s write in a minute while a file
// a second is made (skipped with --no-root).
//
// Then the helper's start beside plocate's, and a tree holding three chains of folders 20,000
// levels deep: date-only, folder-kind, name and size queries answered from its index, the helper
// read to its end (gigabytes of paths) and the searcher of the panel end to end (--deep: only
// the start and this).
//
//   bench_search_helper [--dir PATH] [--runs N] [--no-root] [--deep] [--writes] [--root-sizes] [--helper PATH]
//                       [--floor INDEX] [--check INDEX]
//   (--writes: only the bytes refreshes write; --root-sizes: only the refreshes of `/` right
//   after its index and the first lines of the size-bound and image queries on it; --floor:
//   only one status call for each folder of that index, what any refresh that asks every folder
//   costs at least; --check: only the check of `/` for changed folders against that index)
//   (the trees are kept beside PATH and reused)

#include "FolderChain.h"
#include "finder/SearchIndex.h"
#include "finder/SearchIndexBuilder.h"
#include "SyntheticTree.h"
#include "platform/SystemPaths.h"
#include "search/SpotlightSearcher.h"
#include "support/LocalDays.h"

#include <QCoreApplication>
#include <QElapsedTimer>

#include <algorithm>
#include <atomic>
#include <utility>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <map>
#include <spawn.h>
#include <optional>
#include <string>
#include <sys/resource.h>
#include <sys/stat.h>
#include <csignal>
#include <sys/wait.h>
#include <thread>
#include <tuple>
#include <unistd.h>
#include <vector>

extern char** environ;

namespace {

struct Timed {
    double seconds = 0;
    long maxRssKb = 0;
    double cpuSeconds = 0;  // user and system
};

// Runs a program with an argument list, its output thrown away; wall time and peak memory.
// Killed after `limitSeconds` when one is given (then its time is negative).
Timed run(const std::vector<std::string>& args, double limitSeconds = 0) {
    std::vector<char*> argv;
    for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    const auto start = std::chrono::steady_clock::now();
    pid_t pid = 0;
    Timed t;
    if (posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ) != 0) {
        std::fprintf(stderr, "cannot start %s\n", argv[0]);
        std::exit(1);
    }
    int status = 0;
    rusage ru{};
    bool killed = false;
    while (limitSeconds > 0 && ::wait4(pid, &status, WNOHANG, &ru) == 0) {
        if (std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count() > limitSeconds) {
            ::kill(pid, SIGKILL);
            killed = true;
            break;
        }
        ::usleep(20000);
    }
    if (limitSeconds <= 0 || killed) ::wait4(pid, &status, 0, &ru);
    t.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    if (killed) t.seconds = -t.seconds;
    t.maxRssKb = ru.ru_maxrss;
    t.cpuSeconds = double(ru.ru_utime.tv_sec + ru.ru_stime.tv_sec) + double(ru.ru_utime.tv_usec + ru.ru_stime.tv_usec) / 1e6;
    posix_spawn_file_actions_destroy(&actions);
    return t;
}

Timed best(const std::vector<std::string>& args, int runs) {
    run(args);  // warm
    Timed b{1e9, 0};
    for (int i = 0; i < runs; ++i) {
        const Timed t = run(args);
        b.seconds = std::min(b.seconds, t.seconds);
        b.maxRssKb = std::max(b.maxRssKb, t.maxRssKb);
    }
    return b;
}

std::string loadAverage() {
    double load[3] = {};
    if (::getloadavg(load, 3) != 3) return "?";
    char text[64];
    std::snprintf(text, sizeof text, "%.2f %.2f %.2f", load[0], load[1], load[2]);
    return text;
}

bool exists(const char* path) {
    struct stat st {};
    return ::stat(path, &st) == 0;
}
const bool havePlocate = exists("/usr/bin/plocate") && exists("/usr/sbin/updatedb.plocate");
const bool haveFd = exists("/usr/bin/fdfind");

// The files of a folder by name, each with its inode, modification time and size.
using FolderFiles = std::map<std::string, std::tuple<ino_t, int64_t, off_t>>;
FolderFiles filesOf(const std::string& folder) {
    FolderFiles files;
    if (DIR* d = ::opendir(folder.c_str())) {
        while (const dirent* e = ::readdir(d)) {
            struct stat st {};
            if (::fstatat(::dirfd(d), e->d_name, &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG(st.st_mode))
                files[e->d_name] = {st.st_ino, int64_t(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec, st.st_size};
        }
        ::closedir(d);
    }
    return files;
}
// The bytes written between two looks at a folder: each file made or changed since, whole.
uint64_t bytesWritten(const FolderFiles& before, const FolderFiles& after) {
    uint64_t bytes = 0;
    for (const auto& [name, now] : after) {
        const auto was = before.find(name);
        if (was == before.end() || was->second != now) bytes += uint64_t(std::get<2>(now));
    }
    return bytes;
}
off_t sizeOf(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 ? st.st_size : 0;
}

// Name queries answered from the index, each round run beside plocate on its database of the
// same folder, so that both meet the same load: best of `runs` rounds each, and their ratio.
void compareQueries(const std::string& helper, const std::string& scope, const std::string& db, int runs, const char* what) {
    // Words beyond ASCII are folded by the helper's own table: they must cost what ASCII ones do.
    for (const char* word : {"file_42", "qzxv", "caf\xC3\xA9", "f\xC5\x91tan\xC3\xBAs\xC3\xADtv\xC3\xA1ny"}) {
        const std::vector<std::string> ours{helper, "-onlyin", scope, "-name", word};
        const std::vector<std::string> theirs{"/usr/bin/plocate", "-d", db, "-i", word};
        run(ours);
        if (havePlocate) run(theirs);
        Timed a{1e9, 0}, b{1e9, 0};
        for (int i = 0; i < runs; ++i) {
            const Timed t = run(ours);
            a.seconds = std::min(a.seconds, t.seconds);
            a.maxRssKb = std::max(a.maxRssKb, t.maxRssKb);
            if (havePlocate) b.seconds = std::min(b.seconds, run(theirs).seconds);
        }
        std::printf("name \"%s\" on %s from the index:   %.3f s, peak RSS %.1f MiB", word, what, a.seconds, a.maxRssKb / 1024.0);
        if (havePlocate) std::printf("; plocate %.3f s (ratio %.2f)", b.seconds, a.seconds / b.seconds);
        std::printf("  [load %s]\n", loadAverage().c_str());
    }
}

// Starts `args` with its output going to a pipe (its errors to /dev/null); `output` receives the
// pipe's reading end.
pid_t spawnPrinting(const std::vector<std::string>& args, int& output) {
    std::vector<char*> argv;
    for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    int pipeFds[2];
    if (::pipe2(pipeFds, O_CLOEXEC) != 0) std::exit(1);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, pipeFds[1], 1);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    pid_t pid = 0;
    if (posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ) != 0) std::exit(1);
    posix_spawn_file_actions_destroy(&actions);
    ::close(pipeFds[1]);
    output = pipeFds[0];
    return pid;
}

// Reads the lines a program prints through a pipe, handing each to `take` (the hits of `/` are
// millions of lines, some of paths thousands of levels deep: gigabytes, never kept whole).
template <typename Take>
void eachLine(const std::vector<std::string>& args, Take take) {
    int output = -1;
    const pid_t pid = spawnPrinting(args, output);
    std::string line, buffer(1 << 20, '\0');
    for (ssize_t n; (n = ::read(output, buffer.data(), buffer.size())) != 0;) {
        if (n < 0) {
            if (errno == EINTR) continue;
            break;
        }
        for (std::string_view rest(buffer.data(), size_t(n)); !rest.empty();) {
            const size_t feed = rest.find('\n');
            line.append(rest.substr(0, feed));
            if (feed == std::string_view::npos) break;
            take(line);
            line.clear();
            rest.remove_prefix(feed + 1);
        }
    }
    ::close(output);
    int status = 0;
    ::waitpid(pid, &status, 0);
}

// The hashes of the lines a program prints, sorted; lines below any of `leftOut` left out.
std::vector<size_t> hashedLines(const std::vector<std::string>& args, const std::vector<std::string>& leftOut = {}) {
    std::vector<size_t> hashes;
    eachLine(args, [&](const std::string& line) {
        // The helper's first line may say the order its paths come in: no path.
        if (line.empty() || line.front() != '/') return;
        if (!std::any_of(leftOut.begin(), leftOut.end(), [&](const std::string& m) { return line.compare(0, m.size(), m) == 0; }))
            hashes.push_back(std::hash<std::string>()(line));
    });
    std::sort(hashes.begin(), hashes.end());
    return hashes;
}

// The mount points below `/` other than itself: find -xdev does not go below them, the index
// goes below those that are not pseudo file systems.
std::vector<std::string> otherMounts() {
    std::vector<std::string> mounts;
    if (FILE* f = std::fopen("/proc/self/mounts", "r")) {
        char device[4096], target[4096];
        while (std::fscanf(f, "%4095s %4095s %*[^\n]", device, target) == 2)
            if (std::string(target) != "/") mounts.push_back(std::string(target) + "/");
        std::fclose(f);
    }
    return mounts;
}

// A query without a name word answered from the index, each round beside find with the same
// conditions on the same folder (so that both meet the same load): best of `runs` each, and
// whether they list the same entries. On `/` the helper's hits below other mounts are left out
// (find stays on one file system), and entries made, removed or changed between the refresh and
// the query differ: they are counted and shown.
void compareWithFind(const std::string& helper, const std::string& scope, const std::string& predicate,
                     const std::vector<std::string>& findTests, int runs, const char* what, bool oneFileSystem) {
    const std::vector<std::string> ours{helper, "-onlyin", scope, predicate};
    std::vector<std::string> theirs{"/usr/bin/find", scope, "-mindepth", "1"};
    if (oneFileSystem) theirs.push_back("-xdev");
    theirs.insert(theirs.end(), findTests.begin(), findTests.end());
    Timed a{1e9, 0}, b{1e9, 0};
    for (int i = 0; i < runs; ++i) {
        a.seconds = std::min(a.seconds, run(ours).seconds);
        b.seconds = std::min(b.seconds, run(theirs).seconds);
    }
    // The hits once more, each right after the other's.
    const std::vector<size_t> mine = hashedLines(ours, oneFileSystem ? otherMounts() : std::vector<std::string>()), found = hashedLines(theirs);
    std::vector<size_t> onlyMine, onlyFound;
    std::set_difference(mine.begin(), mine.end(), found.begin(), found.end(), std::back_inserter(onlyMine));
    std::set_difference(found.begin(), found.end(), mine.begin(), mine.end(), std::back_inserter(onlyFound));
    std::printf("%-38s %.3f s; find %.3f s (ratio %.3f); %zu hits, %s", what, a.seconds, b.seconds, a.seconds / b.seconds, mine.size(),
                onlyMine.empty() && onlyFound.empty() ? "equal to find's" : "NOT equal to find's");
    std::printf("  [load %s]\n", loadAverage().c_str());
    // A few of the lines one side lacks, from a third run of the other.
    for (const auto* side : {&onlyMine, &onlyFound}) {
        if (side->empty()) continue;
        std::printf("    %zu only %s, e.g.", side->size(), side == &onlyMine ? "from the helper" : "from find");
        int shown = 0;
        eachLine(side == &onlyMine ? ours : theirs, [&](const std::string& line) {
            if (shown < 3 && std::binary_search(side->begin(), side->end(), std::hash<std::string>()(line))) {
                std::printf(" %.120s", line.c_str());
                ++shown;
            }
        });
        std::printf("\n");
    }
}

// "$time.today(-days)" as find's -newermt reads a time: mtime after the last nanosecond before.
std::string findSince(int days) {
    return "@" + std::to_string(kestrova::test::midnightAgo(days) - 1) + ".999999999";
}

// Seconds from a program's start to the `count`-th line it prints (the program is then killed),
// or to its end when it prints fewer; `lines` receives how many came.
double secondsToLines(const std::vector<std::string>& args, size_t count, size_t& lines) {
    const auto start = std::chrono::steady_clock::now();
    int output = -1;
    const pid_t pid = spawnPrinting(args, output);
    lines = 0;
    char buffer[1 << 16];
    for (ssize_t n; lines < count && (n = ::read(output, buffer, sizeof buffer)) != 0;) {
        if (n < 0) {
            if (errno == EINTR) continue;
            break;
        }
        lines += size_t(std::count(buffer, buffer + n, '\n'));
    }
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    ::kill(pid, SIGKILL);
    ::close(output);
    int status = 0;
    ::waitpid(pid, &status, 0);
    return seconds;
}

// Size-bound queries on `/` as the panel asks them, which waits for a page of hits: the time to
// the first 101 lines of each (best of `runs`; goal 0.5 s).
void firstLinesOfSizeQueries(const std::string& helper, int runs) {
    for (const char* predicate : {"kMDItemFSSize < 5120", "kMDItemFSSize > 1024", "(kMDItemContentTypeTree == \"public.image\")"}) {
        const std::vector<std::string> args{helper, "-onlyin", "/", predicate};
        size_t lines = 0;
        secondsToLines(args, 101, lines);  // warm
        double best = 1e9;
        for (int i = 0; i < runs; ++i) best = std::min(best, secondsToLines(args, 101, lines));
        std::printf("%-38s first 101 lines %.3f s (best of %d, goal 0.5 s)%s  [load %s]\n",
                    (std::string(predicate) + " on /:").c_str(), best, runs, lines < 101 ? " FEWER LINES" : "",
                    loadAverage().c_str());
    }
    // The same bounds typed alone in the panel ("<5kb", ">1kb"): its searcher end to end, from
    // the search to the answer it shows, each run a searcher of its own (no cache).
    const std::pair<const char*, kestrova::SearchFilters> typed[] = {
        {"<5kb", {std::nullopt, 5120, std::nullopt}},
        {">1kb", {1024, std::nullopt, std::nullopt}},
    };
    for (const auto& [what, filters] : typed) {
        std::vector<double> times;
        size_t results = 0;
        for (int r = 0; r <= runs; ++r) {  // the first warms the cache and is not counted
            kestrova::SpotlightSearcher searcher(QString::fromStdString(helper));
            bool answered = false;
            QElapsedTimer timer;
            timer.start();
            searcher.search(QString(), "/", std::nullopt, filters, [&](std::vector<kestrova::SearchResult> found) {
                answered = true;
                results = found.size();
            });
            while (!answered) QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 5);
            if (r > 0) times.push_back(timer.nsecsElapsed() / 1e9);
        }
        std::sort(times.begin(), times.end());
        std::printf("panel, %-31s answer %.3f s (median of %d; best %.3f s; goal 0.5 s), %zu results  [load %s]\n",
                    (std::string(what) + " alone on /:").c_str(), times[times.size() / 2], runs, times.front(), results,
                    loadAverage().c_str());
    }
}

// Size, date and kind queries on `scope`.
void comparePredicates(const std::string& helper, const std::string& scope, int runs, bool wholeComputer) {
    const char* where = wholeComputer ? "/" : "the tree";
    const std::string size = wholeComputer ? "104857600" : "500";
    // Changed in the last month: on the tree, whose dates are spread over four years, some 2 % of
    // the entries.
    const int days = 30;
    const std::string image = "(kMDItemContentTypeTree == \"public.image\")";
    std::vector<std::string> images{"!", "-type", "d", "("};
    for (const char* e : {"jpg", "jpeg", "png", "gif", "heic", "svg", "webp", "tiff", "bmp", "ico", "raw"}) {
        if (images.back() != "(") images.push_back("-o");
        images.insert(images.end(), {"-iname", std::string("*.") + e});
    }
    images.push_back(")");
    char label[3][64];
    std::snprintf(label[0], sizeof label[0], "size > %s on %s:", size.c_str(), where);
    std::snprintf(label[1], sizeof label[1], "changed since today-%d on %s:", days, where);
    std::snprintf(label[2], sizeof label[2], "kind %s on %s:", wholeComputer ? "image" : "folder", where);
    compareWithFind(helper, scope, "kMDItemFSSize > " + size, {"-size", "+" + size + "c"}, runs, label[0], wholeComputer);
    compareWithFind(helper, scope, "kMDItemFSContentChangeDate >= $time.today(-" + std::to_string(days) + ")", {"-newermt", findSince(days)},
                    runs, label[1], wholeComputer);
    if (wholeComputer) compareWithFind(helper, scope, image, images, runs, label[2], true);
    else compareWithFind(helper, scope, "(kMDItemContentTypeTree == \"public.folder\")", {"-type", "d"}, runs, label[2], false);
}

// The helper's start (a command line it refuses: it prints its usage and ends) beside plocate's
// (its version): what every query pays before it reads anything.
void compareStarts(const std::string& helper, int runs) {
    const Timed ours = best({helper}, runs * 4);
    std::printf("helper start (best of %d):              %.2f ms, peak RSS %.1f MiB", runs * 4, ours.seconds * 1000, ours.maxRssKb / 1024.0);
    if (havePlocate) {
        const Timed theirs = best({"/usr/bin/plocate", "--version"}, runs * 4);
        std::printf("; plocate %.2f ms, peak RSS %.1f MiB", theirs.seconds * 1000, theirs.maxRssKb / 1024.0);
    }
    std::printf("\n");
}

// The folders one run of the helper opens (its openat and openat2 calls with O_DIRECTORY, traced
// by strace into a file); -1 without strace.
long folderOpens(const std::vector<std::string>& args) {
    if (!exists("/usr/bin/strace")) return -1;
    const std::string trace = "/tmp/kestrova-bench-opens-" + std::to_string(::getpid());
    std::vector<std::string> traced{"/usr/bin/strace", "-f", "-qq", "-e", "trace=openat,openat2", "-e", "signal=none", "-o", trace};
    traced.insert(traced.end(), args.begin(), args.end());
    run(traced);
    long opens = 0;
    if (FILE* f = std::fopen(trace.c_str(), "r")) {
        char* line = nullptr;
        size_t capacity = 0;
        while (::getline(&line, &capacity, f) > 0) opens += std::strstr(line, "O_DIRECTORY") != nullptr;
        std::free(line);
        std::fclose(f);
    }
    ::unlink(trace.c_str());
    return opens;
}

// A tree of a few hundred files beside three chains of folders 20,000 levels deep, indexed: every
// query form answered by the helper (read to its end, and once more under strace for the folders
// it opens) and by the searcher the panel uses, end to end (what the panel waits for its hundred
// results).
void deepChains(const std::string& helper, const std::string& dir, int runs) {
    const std::string tree = dir + "-deep-chains", cache = dir + ".bench-deep-cache";
    ::mkdir(tree.c_str(), 0755);
    ::mkdir(cache.c_str(), 0700);
    for (int c = 1; c <= 3; ++c) bench::ensureFolderChain(tree + "/chain-" + std::to_string(c), 20000);
    ::mkdir((tree + "/files").c_str(), 0755);
    for (int i = 0; i < 300; ++i) {
        const std::string file = tree + "/files/level file " + std::to_string(i) + ".txt";
        const int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
        if (fd >= 0) {
            [[maybe_unused]] const ssize_t n = ::write(fd, "x", size_t(1 + i % 7));
            ::close(fd);
        }
    }
    ::setenv("XDG_CACHE_HOME", cache.c_str(), 1);
    ::setenv("KESTROVA_INDEX_ROOT", tree.c_str(), 1);
    const Timed built = run({helper, "-refresh"});
    std::printf("\nindex of a tree of three chains 20,000 deep: %.3f s, peak RSS %.1f MiB\n", built.seconds, built.maxRssKb / 1024.0);
    const double nowMs = double(::time(nullptr)) * 1000.0;
    struct Form {
        const char* what;
        QString query;
        std::optional<kestrova::SearchFilterKind> kind;
        kestrova::SearchFilters filters;
    };
    const Form forms[] = {
        {"date only (month)", QString(), std::nullopt, {std::nullopt, std::nullopt, nowMs - 30 * 86400000.0}},
        {"folder kind", QString(), kestrova::SearchFilterKind::folder, {}},
        {"name \"level\"", QStringLiteral("level"), std::nullopt, {}},
        {"size > 0", QString(), std::nullopt, {0, std::nullopt, std::nullopt}},
    };
    for (const Form& f : forms) {
        std::vector<std::string> args{helper};
        for (const QString& a : kestrova::SpotlightSearcher::mdfindArgs(f.query, tree, f.kind, f.filters, nowMs)) args.push_back(a.toStdString());
        // The helper read to its end through a pipe, once (gigabytes for the deep chains).
        uint64_t lines = 0, bytes = 0;
        const auto start = std::chrono::steady_clock::now();
        eachLine(args, [&](const std::string& line) {
            ++lines;
            bytes += line.size() + 1;
        });
        const double helperSeconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        // The panel's searcher, end to end: best of `runs`, each a searcher of its own (no cache).
        double panel = 1e9;
        size_t results = 0;
        for (int r = 0; r < runs; ++r) {
            kestrova::SpotlightSearcher searcher(QString::fromStdString(helper));
            bool answered = false;
            QElapsedTimer timer;
            timer.start();
            searcher.search(f.query, tree, f.kind, f.filters, [&](std::vector<kestrova::SearchResult> found) {
                answered = true;
                results = found.size();
            });
            while (!answered) QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 5);
            panel = std::min(panel, timer.nsecsElapsed() / 1e9);
        }
        std::printf("%-20s helper to its end %.3f s (%llu lines, %.1f MiB, %ld folder opens); panel's searcher %.3f s, %zu results"
                    "  [load %s]\n",
                    f.what, helperSeconds, static_cast<unsigned long long>(lines), bytes / 1048576.0, folderOpens(args), panel, results,
                    loadAverage().c_str());
    }
}

}  // namespace

// One new file in the tree: what a refresh writes (the index stands, the name is kept beside it),
// beside the index's own size, which a refresh wrote whole before.
void oneNewFile(const std::string& helper, const std::string& dir, const std::string& cache) {
    const std::string folder = cache + "/Kestrova", probe = dir + "/dir_3/dir_4/bench-one-new-file";
    run({helper, "-refresh"});
    const FolderFiles before = filesOf(folder);
    ::close(::open(probe.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644));
    const Timed t = run({helper, "-refresh"});
    const uint64_t bytes = bytesWritten(before, filesOf(folder));
    const off_t index = sizeOf(folder + "/search-index");
    std::printf("index refreshed, one new file:          %.3f s, %llu bytes written (%.4f %% of the index's %.1f MiB, which a refresh wrote whole before)\n",
                t.seconds, static_cast<unsigned long long>(bytes), 100.0 * double(bytes) / double(index), double(index) / (1 << 20));
    ::unlink(probe.c_str());
    run({helper, "-refresh"});
}

// With the panel open the app refreshes every 30 s: the bytes those refreshes of `/` write in a
// minute while a file a second is made.
void minuteOfRefreshes(const std::string& helper, const std::string& dir, const std::string& rootCache) {
    const std::string folder = rootCache + "/Kestrova", probes = dir + ".bench-probes";
    ::mkdir(probes.c_str(), 0700);
    run({helper, "-refresh"});
    FolderFiles seen = filesOf(folder);
    uint64_t bytes = 0;
    int made = 0;
    const auto start = std::chrono::steady_clock::now();
    for (int refreshes = 0; refreshes < 2;) {
        const double elapsed = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        for (; made < int(elapsed) + 1; ++made)
            ::close(::open((probes + "/probe-" + std::to_string(made)).c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644));
        if (elapsed >= 30.0 * (refreshes + 1)) {
            run({helper, "-refresh"});
            const FolderFiles now = filesOf(folder);
            bytes += bytesWritten(seen, now);
            seen = now;
            ++refreshes;
        }
        ::usleep(50000);
    }
    const double index = double(sizeOf(folder + "/search-index"));
    std::printf("refreshes of / every 30 s for a minute, a file made a second: %llu bytes written (the index of / is %.1f MiB, "
                "written whole at most every ten minutes: %.1f MiB a minute with it)  [load %s]\n",
                static_cast<unsigned long long>(bytes), index / (1 << 20), (double(bytes) + index / 10) / (1 << 20), loadAverage().c_str());
    for (int i = 0; i < made; ++i) ::unlink((probes + "/probe-" + std::to_string(i)).c_str());
    ::rmdir(probes.c_str());
}

namespace {

// The processor time (user and system) this process has used so far, all its threads.
double processorSeconds() {
    rusage ru{};
    ::getrusage(RUSAGE_SELF, &ru);
    return double(ru.ru_utime.tv_sec + ru.ru_stime.tv_sec) + double(ru.ru_utime.tv_usec + ru.ru_stime.tv_usec) / 1e6;
}

// The least a refresh that finds nothing changed does on the index `indexPath`: one status call
// per folder it holds, in two ways: each by its path from the root (no folder opened), and each
// relative to its parent opened as a path descriptor (one open per folder holding subfolders),
// on one thread and on four; processor and wall time of each.
void statusFloor(const std::string& indexPath, int runs) {
    const auto index = kestrova::SearchIndex::open(indexPath);
    if (!index) {
        std::fprintf(stderr, "cannot open %s\n", indexPath.c_str());
        return;
    }
    const int rootFd = ::open(std::string(index->root()).c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
    // Every folder's path below the root, made before the timing from its parent's (the index
    // holds folder chains far deeper than a path may be long: those are reached from their
    // parent opened, in both ways).
    const uint32_t folders = index->folderCount();
    std::vector<std::string> pathOf(folders);
    std::vector<uint8_t> tooLong(folders, 0);
    std::vector<std::string> paths;
    // The folders holding subfolders, each with the names of its subfolders.
    std::vector<std::pair<std::string, std::vector<std::string>>> parents;
    std::vector<std::pair<std::string, std::vector<std::string>>> deepParents;
    for (uint32_t f = 0; f < folders; ++f) {
        const kestrova::SearchIndex::Folder* rec = index->folderAt(f);
        if (!rec) continue;
        std::vector<std::string> subs;
        for (uint32_t c = rec->firstChild; c < rec->firstChild + rec->childCount; ++c) {
            const uint32_t sub = index->firstFolderFrom(c);
            if (sub >= folders || index->folderAt(sub) == nullptr || index->folderAt(sub)->entry != c) continue;
            subs.emplace_back(index->name(c));
            std::string path = f == 0 ? std::string(index->name(c)) : pathOf[f] + "/" + std::string(index->name(c));
            if (tooLong[f] || path.size() >= PATH_MAX) tooLong[sub] = 1;
            else {
                paths.push_back(path);
                pathOf[sub] = std::move(path);
            }
        }
        if (subs.empty()) continue;
        if (tooLong[f]) deepParents.emplace_back(std::string(), std::move(subs));
        else parents.emplace_back(f == 0 ? "." : pathOf[f], std::move(subs));
    }
    auto timed = [&](const char* what, int threads, auto&& body) {
        for (int r = 0; r < runs; ++r) {
            const double cpu = processorSeconds();
            const auto start = std::chrono::steady_clock::now();
            std::atomic<uint64_t> calls{0};
            std::vector<std::thread> pool;
            for (int t = 0; t < threads; ++t) pool.emplace_back([&, t] { calls += body(size_t(t), size_t(threads)); });
            for (auto& th : pool) th.join();
            const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
            std::printf("floor, %-34s %d thread%s: %.3f s of processor time, %.3f s, %llu calls  [load %s]\n", what, threads,
                        threads > 1 ? "s" : " ", processorSeconds() - cpu, wall, static_cast<unsigned long long>(calls.load()),
                        loadAverage().c_str());
        }
    };
    // Each thread takes a stretch of its own, as the index orders them.
    auto byPath = [&](size_t t, size_t n) {
        uint64_t calls = 0;
        struct stat st {};
        for (size_t i = paths.size() * t / n; i < paths.size() * (t + 1) / n; ++i, ++calls) ::fstatat(rootFd, paths[i].c_str(), &st, AT_SYMLINK_NOFOLLOW);
        return calls;
    };
    auto relative = [&](size_t t, size_t n) {
        uint64_t calls = 0;
        struct stat st {};
        for (size_t i = parents.size() * t / n; i < parents.size() * (t + 1) / n; ++i) {
            const int fd = ::openat(rootFd, parents[i].first.c_str(), O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
            calls += 2;
            if (fd < 0) continue;
            for (const std::string& name : parents[i].second) {
                ::fstatat(fd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW);
                ++calls;
            }
            ::close(fd);
        }
        return calls;
    };
    std::printf("index of %s: %u folders, %zu of them holding subfolders; %zu paths longer than a path may be (not timed)\n",
                std::string(index->root()).c_str(), index->folderCount(), parents.size(), size_t(std::count(tooLong.begin(), tooLong.end(), 1)));
    for (int threads : {1, 4}) {
        timed("status by path from the root,", threads, byPath);
        timed("status beside the parent opened,", threads, relative);
    }
    ::close(rootFd);
}

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    std::string dir = "/tmp/kestrova-bench-tree";
    std::string helper = KESTROVA_FIND_PATH;
    int runs = 5;
    bool wholeComputer = true, deepOnly = false, writesOnly = false, rootSizesOnly = false;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        if (a == "--dir" && i + 1 < argc) dir = argv[++i];
        else if (a == "--helper" && i + 1 < argc) helper = argv[++i];
        else if (a == "--deep") deepOnly = true;
        else if (a == "--writes") writesOnly = true;
        else if (a == "--root-sizes") rootSizesOnly = true;
        else if (a == "--runs" && i + 1 < argc) runs = std::max(1, std::atoi(argv[++i]));
        else if (a == "--no-root") wholeComputer = false;
        else if (a == "--floor" && i + 1 < argc) {
            statusFloor(argv[++i], runs);
            return 0;
        }
        else if (a == "--check" && i + 1 < argc) {
            // Only the check of `/` against a given index, to compare one change with the next.
            const auto old = kestrova::SearchIndex::open(argv[++i]);
            if (!old) return 1;
            kestrova::SearchIndexBuilder builder({kestrova::SystemPaths::dataHome() + "/Trash"}, 4);
            for (int r = 0; r < runs; ++r) {
                const auto start = std::chrono::steady_clock::now();
                const uint64_t changed = builder.changedFolders("/", *old);
                const double s = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
                std::printf("check of / for changed folders:         %.3f s over %u folders, %llu changed since  [load %s]\n", s,
                            old->folderCount(), static_cast<unsigned long long>(changed), loadAverage().c_str());
            }
            return 0;
        }
    }
    if (rootSizesOnly) {
        // The index of `/` in the benchmark's cache, brought up to date first.
        const std::string rootCache = dir + ".bench-root-cache";
        ::mkdir(rootCache.c_str(), 0700);
        ::setenv("XDG_CACHE_HOME", rootCache.c_str(), 1);
        ::unsetenv("KESTROVA_INDEX_ROOT");
        std::printf("load average at start %s\n", loadAverage().c_str());
        const Timed refreshed = run({helper, "-refresh"});
        std::printf("index of / built or brought up to date: %.3f s\n", refreshed.seconds);
        // The refreshes an open panel starts every 30 s, on a / that hardly changes meanwhile:
        // their processor time, and whether they wrote the whole index.
        const std::string rootIndex = rootCache + "/Kestrova/search-index";
        for (int r = 0; r < runs; ++r) {
            struct stat before {}, after {};
            ::stat(rootIndex.c_str(), &before);
            const Timed again = run({helper, "-refresh"});
            ::stat(rootIndex.c_str(), &after);
            std::printf("refresh of / right after:               %.3f s, %.3f s of processor time, %s  [load %s]\n", again.seconds,
                        again.cpuSeconds, after.st_ino != before.st_ino ? "the whole index written" : "the index stood",
                        loadAverage().c_str());
        }
        firstLinesOfSizeQueries(helper, runs);
        return 0;
    }
    if (deepOnly) {
        std::printf("load average at start %s\n", loadAverage().c_str());
        compareStarts(helper, runs);
        deepChains(helper, dir, runs);
        return 0;
    }
    kestrova::bench::ensureSyntheticTree(dir);
    std::printf("load average at start %s\n", loadAverage().c_str());
    if (writesOnly) {
        // Only what refreshes write: after one new file in the tree, and in a minute on `/`.
        const std::string cache = dir + ".bench-cache", rootCache = dir + ".bench-root-cache";
        ::mkdir(cache.c_str(), 0700);
        ::mkdir(rootCache.c_str(), 0700);
        ::setenv("XDG_CACHE_HOME", cache.c_str(), 1);
        ::setenv("KESTROVA_INDEX_ROOT", dir.c_str(), 1);
        run({helper, "-refresh"});
        oneNewFile(helper, dir, cache);
        if (wholeComputer) {
            ::unsetenv("KESTROVA_INDEX_ROOT");
            ::setenv("XDG_CACHE_HOME", rootCache.c_str(), 1);
            run({helper, "-refresh"});
            minuteOfRefreshes(helper, dir, rootCache);
        }
        std::printf("load average at end %s\n", loadAverage().c_str());
        return 0;
    }
    compareStarts(helper, runs);

    // The helper keeps its index in a cache of the benchmark's own; for the walks it indexes an
    // empty folder, so that they walk.
    const std::string cache = dir + ".bench-cache", empty = dir + ".bench-empty";
    ::mkdir(cache.c_str(), 0700);
    ::mkdir(empty.c_str(), 0700);
    ::setenv("XDG_CACHE_HOME", cache.c_str(), 1);
    ::setenv("KESTROVA_INDEX_ROOT", empty.c_str(), 1);

    const Timed name = best({helper, "-onlyin", dir, "-name", "file_42"}, runs);
    const Timed findName = best({"/usr/bin/find", dir, "-iname", "*file_42*"}, runs);
    const Timed sized = best({helper, "-onlyin", dir, "kMDItemFSSize > 500"}, runs);
    const Timed findSized = best({"/usr/bin/find", dir, "-size", "+500c"}, runs);

    std::printf("name search, helper (best of %d):       %.3f s, peak RSS %.1f MiB\n", runs, name.seconds, name.maxRssKb / 1024.0);
    std::printf("name search, find -iname (best of %d):  %.3f s\n", runs, findName.seconds);
    std::printf("size search, helper (best of %d):       %.3f s, peak RSS %.1f MiB\n", runs, sized.seconds, sized.maxRssKb / 1024.0);
    std::printf("size search, find -size (best of %d):   %.3f s\n", runs, findSized.seconds);

    ::setenv("KESTROVA_INDEX_ROOT", dir.c_str(), 1);
    ::unlink((cache + "/Kestrova/search-index").c_str());
    const Timed built = run({helper, "-refresh"});
    const Timed refreshed = best({helper, "-refresh"}, runs);
    std::printf("index built from nothing:               %.3f s, peak RSS %.1f MiB\n", built.seconds, built.maxRssKb / 1024.0);
    std::printf("index refreshed, tree unchanged:        %.3f s, peak RSS %.1f MiB\n", refreshed.seconds, refreshed.maxRssKb / 1024.0);
    {
        // A file added in ten folders, then removed again: each refresh lists those folders again
        // and writes the whole index anew, the rest of it copied from the old one.
        Timed changed{1e9, 0};
        for (int round = 0; round < 2 * std::max(1, runs / 2); ++round) {
            for (int i = 0; i < 10; ++i) {
                const std::string probe = dir + "/dir_" + std::to_string(i) + "/dir_" + std::to_string(9 - i) + "/bench-refresh-probe";
                if (round % 2 == 0) ::close(::open(probe.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644));
                else ::unlink(probe.c_str());
            }
            const Timed t = run({helper, "-refresh"});
            changed.seconds = std::min(changed.seconds, t.seconds);
            changed.maxRssKb = std::max(changed.maxRssKb, t.maxRssKb);
        }
        std::printf("index refreshed, 10 folders changed:    %.3f s, peak RSS %.1f MiB\n", changed.seconds, changed.maxRssKb / 1024.0);
    }
    oneNewFile(helper, dir, cache);
    const std::string treeDb = cache + "/plocate.db";
    if (havePlocate) run({"/usr/sbin/updatedb.plocate", "-l", "0", "--prunepaths", "", "--prunenames", "", "-U", dir, "-o", treeDb});
    compareQueries(helper, dir, treeDb, runs, "1,000,000-entry tree");
    const Timed indexedSized = best({helper, "-onlyin", dir, "kMDItemFSSize > 500 && kMDItemFSName == \"*file_42*\"cd"}, runs);
    std::printf("name and size search from the index:    %.3f s\n", indexedSized.seconds);
    comparePredicates(helper, dir, runs, false);
    if (haveFd) {
        const Timed fd = best({"/usr/bin/fdfind", "-HI", "-u", "file_42", dir}, runs);
        std::printf("name search, fdfind -u:                 %.3f s\n", fd.seconds);
    }

    if (wholeComputer) {
        // The real computer: its own index in the benchmark's cache, beside plocate's of `/`
        // (both skip pseudo file systems; plocate is told not to skip /tmp, as ours does not).
        ::unsetenv("KESTROVA_INDEX_ROOT");
        const std::string rootCache = dir + ".bench-root-cache";
        ::mkdir(rootCache.c_str(), 0700);
        ::setenv("XDG_CACHE_HOME", rootCache.c_str(), 1);
        std::printf("\n/ (load average %s)\n", loadAverage().c_str());
        const Timed rootBuilt = run({helper, "-refresh"});
        std::printf("index of / built or brought up to date: %.3f s, peak RSS %.1f MiB\n", rootBuilt.seconds, rootBuilt.maxRssKb / 1024.0);
        // Other programs write on this computer all the time: "unchanged" is as unchanged as it gets.
        double refreshBest = 1e9, refreshWorst = 0;
        long refreshPeakKb = 0;
        const int refreshes = std::min(runs, 3);
        for (int i = 0; i < refreshes; ++i) {
            const Timed t = run({helper, "-refresh"});
            refreshBest = std::min(refreshBest, t.seconds);
            refreshWorst = std::max(refreshWorst, t.seconds);
            refreshPeakKb = std::max(refreshPeakKb, long(t.maxRssKb));
        }
        std::printf("index of / refreshed right after one:   best %.3f s, worst %.3f s of %d, peak RSS %.1f MiB\n", refreshBest,
                    refreshWorst, refreshes, refreshPeakKb / 1024.0);
        const std::string rootDb = rootCache + "/plocate.db";
        if (havePlocate) {
            const Timed updated = run({"/usr/sbin/updatedb.plocate", "-l", "0", "--prunepaths", "", "--prunenames", "", "-U", "/", "-o", rootDb});
            std::printf("plocate database of / built:            %.3f s\n", updated.seconds);
        }
        compareQueries(helper, "/", rootDb, runs, "/");
        minuteOfRefreshes(helper, dir, rootCache);
        // Refreshed right before, so that little has changed on the computer since.
        run({helper, "-refresh"});
        comparePredicates(helper, "/", runs, true);
        firstLinesOfSizeQueries(helper, runs);
        // The least a refresh of `/` does (in this process, after the queries): every folder's
        // status read and compared with the index, keeping nothing.
        if (const auto old = kestrova::SearchIndex::open(rootCache + "/Kestrova/search-index")) {
            kestrova::SearchIndexBuilder builder({kestrova::SystemPaths::dataHome() + "/Trash"}, 4);
            for (int i = 0; i < std::min(runs, 3); ++i) {
                const auto start = std::chrono::steady_clock::now();
                const uint64_t changed = builder.changedFolders("/", *old);
                const double s = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
                std::printf("check of / for changed folders:         %.3f s over %u folders, %llu changed since  [load %s]\n", s,
                            old->folderCount(), static_cast<unsigned long long>(changed), loadAverage().c_str());
            }
            // A refresh up to writing the file: the walk that reuses what did not change, and
            // the sizes of the parts (nothing is written).
            for (int i = 0; i < std::min(runs, 3); ++i) {
                const auto start = std::chrono::steady_clock::now();
                const bool toWrite = builder.build("/", old.get());
                const double s = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
                std::printf("refresh of / but the writing:           %.3f s, %llu folders changed%s  [load %s]\n", s,
                            static_cast<unsigned long long>(builder.foldersChanged()), toWrite ? "" : " (nothing to write)",
                            loadAverage().c_str());
            }
        }
        if (haveFd) {
            // It may take very long on a computer of deep trees: it is stopped after two minutes.
            const Timed fd = run({"/usr/bin/fdfind", "-HI", "-u", "file_42", "/"}, 120);
            if (fd.seconds < 0) std::printf("name search on /, fdfind -u (once):     stopped after %.0f s\n", -fd.seconds);
            else std::printf("name search on /, fdfind -u (once):     %.3f s\n", fd.seconds);
        }
        ::setenv("XDG_CACHE_HOME", cache.c_str(), 1);
    }
    std::printf("(load average %s)\n\n", loadAverage().c_str());

    ::setenv("KESTROVA_INDEX_ROOT", empty.c_str(), 1);
    const std::string chain = dir + "-chain-20000";
    bench::ensureFolderChain(chain, 20000);
    // Walked, not indexed; each round runs the helper and fdfind one after the other. fdfind opens
    // each folder by its whole path and stops without a word where that passes PATH_MAX (some 400
    // levels down): its figure is for the top of the chain only, most of it its own start-up.
    Timed deep{1e9, 0}, fdDeep{1e9, 0};
    for (int i = 0; i < std::min(runs, 3); ++i) {
        deep.seconds = std::min(deep.seconds, run({helper, "-onlyin", chain, "-name", "file_42"}).seconds);
        if (haveFd) fdDeep.seconds = std::min(fdDeep.seconds, run({"/usr/bin/fdfind", "-HI", "-u", "file_42", chain}).seconds);
    }
    const Timed findDeep = best({"/usr/bin/find", chain, "-iname", "*file_42*"}, 1);
    std::printf("name search down 20,000 levels, helper:  %.3f s\n", deep.seconds);
    if (haveFd) std::printf("name search down 20,000 levels, fdfind:  %.3f s (helper/fdfind %.2f)\n", fdDeep.seconds, deep.seconds / fdDeep.seconds);
    std::printf("name search down 20,000 levels, find:    %.3f s\n", findDeep.seconds);
    deepChains(helper, dir, runs);
    std::printf("load average at end %s\n", loadAverage().c_str());
    return 0;
}
