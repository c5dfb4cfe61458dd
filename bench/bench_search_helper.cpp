// Whole-process benchmark of the search helper on the synthetic tree of about 1,000,000 entries
// (warm cache): a name search and a size-bounded one by walking, each beside GNU find on the
// same tree, with the helper's peak resident memory; then the helper's index of that tree: its
// first build, a refresh of the unchanged tree, and a name search answered from it (beside
// plocate and fdfind where they are installed); then a name search down a chain of 20,000
// folders, whose paths are far longer than PATH_MAX.
//
//   bench_search_helper [--dir PATH] [--runs N]     (the tree is kept in PATH and reused)

#include "FolderChain.h"
#include "SyntheticTree.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <spawn.h>
#include <string>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

extern char** environ;

namespace {

struct Timed {
    double seconds = 0;
    long maxRssKb = 0;
};

// Runs a program with an argument list, its output thrown away; wall time and peak memory.
Timed run(const std::vector<std::string>& args) {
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
    ::wait4(pid, &status, 0, &ru);
    t.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    t.maxRssKb = ru.ru_maxrss;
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

}  // namespace

int main(int argc, char** argv) {
    std::string dir = "/tmp/kestrova-bench-tree";
    int runs = 5;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        if (a == "--dir" && i + 1 < argc) dir = argv[++i];
        else if (a == "--runs" && i + 1 < argc) runs = std::max(1, std::atoi(argv[++i]));
    }
    kestrova::bench::ensureSyntheticTree(dir);
    const std::string helper = KESTROVA_FIND_PATH;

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
    const Timed indexed = best({helper, "-onlyin", dir, "-name", "file_42"}, runs);
    const Timed indexedSized = best({helper, "-onlyin", dir, "kMDItemFSSize > 500 && kMDItemFSName == \"*file_42*\"cd"}, runs);
    std::printf("index built from nothing:               %.3f s, peak RSS %.1f MiB\n", built.seconds, built.maxRssKb / 1024.0);
    std::printf("index refreshed, tree unchanged:        %.3f s, peak RSS %.1f MiB\n", refreshed.seconds, refreshed.maxRssKb / 1024.0);
    std::printf("name search from the index:             %.3f s, peak RSS %.1f MiB\n", indexed.seconds, indexed.maxRssKb / 1024.0);
    std::printf("name and size search from the index:    %.3f s\n", indexedSized.seconds);
    // Peer tools where the machine has them, on the same tree.
    struct stat st {};
    if (::stat("/usr/bin/fdfind", &st) == 0) {
        const Timed fd = best({"/usr/bin/fdfind", "-HI", "-u", "file_42", dir}, runs);
        std::printf("name search, fdfind -u:                 %.3f s\n", fd.seconds);
    }
    if (::stat("/usr/bin/plocate", &st) == 0 && ::stat("/usr/sbin/updatedb.plocate", &st) == 0) {
        const std::string db = cache + "/plocate.db";
        run({"/usr/sbin/updatedb.plocate", "-l", "0", "-U", dir, "-o", db});
        const Timed loc = best({"/usr/bin/plocate", "-d", db, "-i", "file_42"}, runs);
        std::printf("name search, plocate:                   %.3f s\n", loc.seconds);
    }

    ::setenv("KESTROVA_INDEX_ROOT", empty.c_str(), 1);
    const std::string chain = dir + "-chain-20000";
    bench::ensureFolderChain(chain, 20000);
    const Timed deep = best({helper, "-onlyin", chain, "-name", "file_42"}, 1);
    const Timed findDeep = best({"/usr/bin/find", chain, "-iname", "*file_42*"}, 1);
    std::printf("name search down 20,000 levels, helper:  %.3f s\n", deep.seconds);
    std::printf("name search down 20,000 levels, find:    %.3f s\n", findDeep.seconds);
    return 0;
}
