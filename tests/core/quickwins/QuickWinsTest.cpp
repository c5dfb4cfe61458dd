#include "core/devcache/DevCacheCleaner.h"
#include "core/quickwins/QuickWins.h"
#include "core/scan/BloatFilter.h"
#include "core/scan/DiskScanner.h"
#include "core/scan/PathExtension.h"
#include "core/scan/ScanTree.h"
#include "support/Du.h"
#include "support/MountNamespace.h"
#include "support/SilentFuseMount.h"
#include "support/TempDir.h"
#include "support/Unreadable.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <memory>
#include <optional>
#include <set>

#include <sys/stat.h>
#include <unistd.h>

using namespace kestrova;
using kestrova::test::ScopedBindMount;
using kestrova::test::TempDir;
using kestrova::test::Unreadable;

namespace {

std::vector<std::string> names(const std::vector<QuickWin>& wins) {
    std::vector<std::string> out;
    for (const auto& w : wins) out.push_back(w.name);
    return out;
}

}  // namespace

TEST(QuickWinsTest, ScanMatchingTable) {
    struct Case {
        const char* what;
        std::vector<std::pair<std::string, size_t>> files;  // relative path, size
        std::vector<std::string> links;                     // symbolic links made at these names, to "."
        std::vector<std::string> expected;                  // names, in order
    };
    const std::vector<Case> cases = {
        {"Build vs build", {{"p/CMakeLists.txt", 1}, {"p/Build/a", 10}, {"p/build/a", 20}}, {}, {"build"}},
        {"bazel- prefix", {{"p/bazel-out/a", 30000}, {"p/bazel/a", 5}, {"p/bazel-bin/a", 10000}}, {}, {"bazel-out", "bazel-bin"}},
        {"nested node_modules",
         {{"p/node_modules/x/node_modules/y/a", 40}, {"p/node_modules/b", 60}},
         {},
         {"node_modules", "node_modules"}},
        {"never .git; vendor only beside its marker",
         {{"p/.git/a", 50000}, {"p/vendor/a", 50000}, {"q/go.mod", 1}, {"q/vendor/a", 10}},
         {},
         {"vendor"}},
        {"a link named like a target", {{"p/src/a", 5}}, {"p/dist", "p/node_modules"}, {}},
        {"an empty matched folder", {{"p/Cargo.toml", 1}, {"p/target/.keep", 0}}, {}, {"target"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TempDir dir;
        for (const auto& [rel, size] : c.files) dir.writeFile(rel, std::string(size, 'x'));
        for (const std::string& rel : c.links) ASSERT_EQ(::symlink(".", (dir / rel).c_str()), 0);
        auto tree = DiskScanner().scan(dir.path());
        EXPECT_EQ(names(QuickWins::detect(tree->root())), c.expected);
    }
}

TEST(QuickWinsTest, RootNamedLikeATargetIsACandidateNamingItself) {
    TempDir dir;
    dir.writeFile("dist/app.js", std::string(100, 'x'));
    dir.writeFile("other/dist/app.js", std::string(100, 'x'));
    dir.writeFile("package.json", "{}");  // the root's marker, beside it but outside the scan
    auto tree = DiskScanner().scan(dir / "dist");
    const auto wins = QuickWins::detect(tree->root());
    ASSERT_EQ(wins.size(), 1u);
    EXPECT_EQ(wins[0].id, "scan:" + std::to_string(tree->root()->id()));
    EXPECT_EQ(wins[0].path, dir / "dist");
    EXPECT_EQ(wins[0].bytes, tree->root()->scannedBytesOnDisk());
    EXPECT_EQ(wins[0].detail, "Found under dist. Common build/junk directory.");
    EXPECT_EQ(wins[0].node, tree->root());  // staged as the scanned node itself
    EXPECT_FALSE(wins[0].item);
    EXPECT_TRUE(QuickWins::detect(nullptr).empty());
    auto unmarked = DiskScanner().scan(dir / "other/dist");  // nothing beside it says it is a build
    EXPECT_TRUE(QuickWins::detect(unmarked->root()).empty());
}

// A home laid out as a developer's: every folder named like a build folder, but only those
// that their surroundings show to be one are offered. Nothing in a Trash folder is.
TEST(QuickWinsTest, CommonNamesCountOnlyBesideTheirMarkersAndNeverInATrash) {
    struct Case {
        const char* what;
        std::vector<std::string> files;     // relative to the home
        std::vector<std::string> expected;  // the folders offered, relative to the home, any order
    };
    const std::vector<Case> cases = {
        {"house plans in Documents/build", {"Documents/build/plan-ground.pdf", "Documents/build/plan-roof.pdf"}, {}},
        {"photos in a target folder of a web site", {"projects/website/index.html", "projects/website/target/IMG_01.jpg",
                                                     "projects/website/target/clip.mp4"}, {}},
        {"a Rust project", {"projects/rusty/Cargo.toml", "projects/rusty/target/debug/rusty"}, {"projects/rusty/target"}},
        {"a Maven project", {"projects/svc/pom.xml", "projects/svc/target/svc.jar"}, {"projects/svc/target"}},
        {"the home's Gradle folder with its passwords",
         {".gradle/gradle.properties", ".gradle/caches/modules-2/x.jar", "settings.gradle"}, {}},
        {"a Gradle project", {"projects/droid/build.gradle.kts", "projects/droid/.gradle/8.5/fileHashes.bin",
                              "projects/droid/build/outputs/app.apk"},
         {"projects/droid/.gradle", "projects/droid/build"}},
        {"CMake and Meson builds", {"c/a/CMakeLists.txt", "c/a/build/a.o", "c/b/meson.build", "c/b/build/b.o"},
         {"c/a/build", "c/b/build"}},
        {"a Node project", {"web/package.json", "web/dist/app.js", "web/build/app.js", "web/node_modules/x/i.js"},
         {"web/dist", "web/build", "web/node_modules"}},
        {"Python environments", {"py/pyproject.toml", "py/dist/py.whl", "py/.venv/pyvenv.cfg", "py/.venv/lib/x.py",
                                 "notes/venv/diary.txt", "py/__pycache__/m.pyc"},
         {"py/dist", "py/.venv", "py/__pycache__"}},
        {"vendor folders", {"php/composer.json", "php/vendor/a.php", "rb/Gemfile", "rb/vendor/b.rb", "mine/vendor/c.txt"},
         {"php/vendor", "rb/vendor"}},
        {"a marker that is a folder", {"fake/Cargo.toml/x", "fake/target/y"}, {}},
        {"the home Trash", {".local/share/Trash/files/old/package.json", ".local/share/Trash/files/old/node_modules/x.js",
                            ".local/share/Trash/files/node_modules/y.js"}, {}},
        {"Trash folders of other volumes", {"vol/.Trash-1000/files/p/node_modules/x.js", "vol/.Trash/1000/files/node_modules/y.js"},
         {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TempDir home;
        for (const std::string& rel : c.files) home.writeFile(rel, std::string(100, 'x'));
        auto tree = DiskScanner().scan(home.path());
        std::vector<std::string> found;
        for (const QuickWin& win : QuickWins::detect(tree->root(), home.path(), home / ".local/share", 100))
            found.push_back(win.path.substr(home.path().size() + 1));
        std::vector<std::string> expected = c.expected;
        std::sort(found.begin(), found.end());
        std::sort(expected.begin(), expected.end());
        EXPECT_EQ(found, expected);
    }

    // A scan of a folder inside a Trash offers nothing either.
    TempDir home;
    home.writeFile(".local/share/Trash/files/old/node_modules/x.js", "x");
    auto tree = DiskScanner().scan(home / ".local/share/Trash/files/old");
    EXPECT_TRUE(QuickWins::detect(tree->root(), home.path(), home / ".local/share").empty());
}

// Both tools that offer build folders read one table of markers: on a home with real build
// folders beside folders that only share their names, they offer the same ones. A link is never
// offered, nor does a link inside a folder mark it, whatever it leads to.
TEST(QuickWinsTest, AgreesWithTheDeveloperCacheCleanerOnAHomeOfTraps) {
    TempDir home;
    for (const char* rel : {
             // Real build folders.
             "code/py/.venv/pyvenv.cfg", "code/py/.venv/lib/python3.11/site-packages/six.py", "code/old/venv/pyvenv.cfg",
             "code/old/venv/bin/python", "code/rust/Cargo.toml", "code/rust/target/debug/app", "code/c/CMakeLists.txt",
             "code/c/build/app.o", "code/web/node_modules/react/index.js",
             // Folders named like them that are the user's own.
             "notes/.venv/diary.txt", "notes/venv/packing-list.txt", "notes/lib/.venv/inner/pyvenv.cfg",
             "Documents/build/plan.pdf", "Pictures/target/IMG_0001.jpg", "fake/pyvenv.cfg", "fake/.venv/readme"})
        home.writeFile(rel, std::string(3000, 'x'));
    home.makeDir("odd/.venv/pyvenv.cfg");  // a folder of that name marks nothing
    // Links: an environment's file linked in from a real one, and whole environments linked in.
    for (const char* rel : {"links/.venv/diary.txt", "links/venv/packing-list.txt"}) home.writeFile(rel, std::string(3000, 'x'));
    home.makeDir("linked");
    const std::pair<const char*, const char*> links[] = {{"code/py/.venv/pyvenv.cfg", "links/.venv/pyvenv.cfg"},
                                                         {"code/old/venv/pyvenv.cfg", "links/venv/pyvenv.cfg"},
                                                         {"code/py/.venv", "linked/.venv"},
                                                         {"code/old/venv", "linked/venv"}};
    for (const auto& [target, link] : links) ASSERT_EQ(::symlink((home / target).c_str(), (home / link).c_str()), 0) << link;

    // What the deep search can name at all: its names and its marked ones.
    std::set<std::string> searched(DevCacheCleaner::buildDirectoryNames().begin(), DevCacheCleaner::buildDirectoryNames().end());
    for (const auto& marked : DevCacheCleaner::markedBuildDirectories()) searched.insert(marked.name);
    std::set<std::string> offeredByDevCache, offeredByQuickWins;
    for (const auto& item : DevCacheCleaner::findBuildDirectories(home.path()))
        offeredByDevCache.insert(item.path.substr(home.path().size() + 1));
    auto tree = DiskScanner().scan(home.path());
    for (const QuickWin& win : QuickWins::detect(tree->root(), home.path(), home / ".local/share", 100))
        if (searched.count(win.name)) offeredByQuickWins.insert(win.path.substr(home.path().size() + 1));
    const std::set<std::string> real {"code/py/.venv", "code/rust/target", "code/c/build", "code/web/node_modules"};
    EXPECT_EQ(offeredByDevCache, real);
    EXPECT_EQ(offeredByQuickWins, real);
    // Quick wins also name "venv", which the deep search does not look for; it too counts only
    // holding pyvenv.cfg.
    std::set<std::string> venvs;
    for (const QuickWin& win : QuickWins::detect(tree->root(), home.path(), home / ".local/share", 100))
        if (win.name == "venv") venvs.insert(win.path.substr(home.path().size() + 1));
    EXPECT_EQ(venvs, std::set<std::string> {"code/old/venv"});
}

// A folder inside another listed one moves with it: it never takes the place of a folder that
// stands on its own, and is listed only while places are left.
TEST(QuickWinsTest, ARowInsideAnotherTakesOnlyAPlaceLeftFree) {
    TempDir dir;
    dir.writeFile("py/.venv/pyvenv.cfg", "x");
    dir.writeFile("py/.venv/lib/site-packages/__pycache__/big.pyc", std::string(90 * 4096, 'x'));
    dir.writeFile("py/.venv/lib/site-packages/six.py", std::string(10 * 4096, 'x'));
    dir.writeFile("web/node_modules/react/index.js", std::string(50 * 4096, 'x'));
    auto tree = DiskScanner().scan(dir.path());
    auto paths = [&](size_t limit) {
        std::vector<std::string> out;
        for (const QuickWin& win : QuickWins::detect(tree->root(), limit)) out.push_back(win.path.substr(dir.path().size() + 1));
        return out;
    };
    EXPECT_EQ(paths(2), (std::vector<std::string> {"py/.venv", "web/node_modules"}));
    EXPECT_EQ(paths(3), (std::vector<std::string> {"py/.venv", "py/.venv/lib/site-packages/__pycache__", "web/node_modules"}));
}

// What a folder frees on disk ranks it: many small files take far more blocks than their bytes.
TEST(QuickWinsTest, ScanRowsShowAndRankWhatTheMoveFrees) {
    TempDir dir;
    for (int i = 0; i < 60; ++i) dir.writeFile("small/node_modules/f" + std::to_string(i), "x");
    dir.writeFile("large/node_modules/bundle.js", std::string(100000, 'x'));
    const int64_t smallDu = kestrova::test::duBytes(dir / "small/node_modules");
    const int64_t largeDu = kestrova::test::duBytes(dir / "large/node_modules");
    if (smallDu < 0 || smallDu <= largeDu) GTEST_SKIP() << "this file system packs small files";
    auto tree = DiskScanner().scan(dir.path());
    const auto wins = QuickWins::detect(tree->root(), 1);
    ASSERT_EQ(wins.size(), 1u);
    EXPECT_EQ(wins[0].path, dir / "small/node_modules");
    EXPECT_EQ(wins[0].bytes, smallDu);
}

TEST(QuickWinsTest, LimitKeepsTheLargestWithTiesByName) {
    TempDir dir;
    // Ten matches: sizes 100..91, except two of equal size whose order is by name.
    const char* folders[] = {"a/build", "b/dist", "c/target", "d/Pods", "e/venv", "f/.cache", "g/Carthage", "h/.gradle",
                             "i/.swiftpm", "j/__pycache__"};
    const size_t blocks[] = {100, 99, 98, 97, 95, 94, 90, 90, 10, 5};  // venv holds one more, its pyvenv.cfg
    for (int i = 0; i < 10; ++i) dir.writeFile(std::string(folders[i]) + "/f", std::string(blocks[i] * 4096, 'x'));
    for (const char* marker : {"a/CMakeLists.txt", "b/package.json", "c/Cargo.toml", "e/venv/pyvenv.cfg", "h/build.gradle"})
        dir.writeFile(marker, "x");
    auto tree = DiskScanner().scan(dir.path());
    EXPECT_EQ(names(QuickWins::detect(tree->root())),
              (std::vector<std::string>{"build", "dist", "target", "Pods", "venv", ".cache", ".gradle", "Carthage"}));
    EXPECT_EQ(QuickWins::detect(tree->root(), 2).size(), 2u);
}

// A Linux home with emulator images, browser caches, thumbnails and a shader cache; the
// caches live in a cache folder of their own ($XDG_CACHE_HOME).
TEST(QuickWinsTest, HomeTargetsOfALinuxHome) {
    TempDir home, cache;
    EXPECT_TRUE(QuickWins::detect(home.path(), cache.path()).empty());
    home.writeFile(".android/avd/Pixel_7.avd/userdata-qemu.img", std::string(90000, 'a'));
    home.writeFile("Android/Sdk/system-images/android-34/google_apis/x86_64/system.img", std::string(70000, 's'));
    cache.writeFile("JetBrains/IntelliJIdea2024.1/caches/content.dat", std::string(50000, 'j'));
    cache.writeFile("mozilla/firefox/abcd.default-release/cache2/entries/1", std::string(40000, 'f'));
    cache.writeFile("google-chrome/Default/Cache/Cache_Data/data_1", std::string(30000, 'g'));
    cache.writeFile("thumbnails/large/0123.png", std::string(20000, 't'));
    home.writeFile(".local/share/Steam/steamapps/shadercache/570/fozpipelinesv6/x", std::string(10000, 'v'));
    home.writeFile(".cache/chromium/Default/Cache/data", std::string(60000, 'c'));  // not the cache folder in use
    const auto wins = QuickWins::detect(home.path(), cache.path());
    EXPECT_EQ(names(wins), (std::vector<std::string>{"Android emulator devices", "Android system images", "JetBrains caches",
                                                     "Firefox cache", "Chrome cache", "Thumbnails", "Steam shader cache"}));
    EXPECT_EQ(wins[0].id, ".android/avd");
    EXPECT_EQ(wins[0].path, home / ".android/avd");
    EXPECT_EQ(wins[3].id, ".cache/mozilla");
    EXPECT_EQ(wins[3].path, cache / "mozilla");
    for (const QuickWin& win : wins) {
        SCOPED_TRACE(win.name);
        EXPECT_GE(win.bytes, 10000);
        ASSERT_TRUE(win.item);
        EXPECT_EQ(win.item->path(), win.path);
        EXPECT_EQ(win.node, nullptr);
        EXPECT_NE(win.detail.find("again"), std::string::npos);  // says that it comes back
    }
}

// A network or FUSE mount whose server went away, at a row or on the way to one, is not asked.
TEST(QuickWinsTest, AHomeRowOnAMountThatDoesNotAnswerIsLeftOut) {
    TempDir home, cache;
    cache.writeFile("chromium/Default/Cache/data", "x");
    cache.makeDir("mozilla/firefox/cache2");
    kestrova::test::SilentFuseMount row(cache.makeDir("thumbnails"));
    if (!row.available()) GTEST_SKIP() << row.reason();
    kestrova::test::SilentFuseMount onTheWay(home.makeDir(".android"));
    kestrova::test::SilentFuseMount inside(cache / "mozilla/firefox/cache2");
    ASSERT_TRUE(onTheWay.available() && inside.available());
    kestrova::test::MountDeadline deadline(std::chrono::seconds(30), {&row, &onTheWay, &inside});
    EXPECT_EQ(names(QuickWins::detect(home.path(), cache.path())), (std::vector<std::string>{"Chromium cache"}));
    EXPECT_FALSE(deadline.passed()) << "a row waited on a mount";
}

TEST(QuickWinsTest, AHomeRowHoldingNoFileIsLeftOut) {
    TempDir home, cache;
    cache.makeDir("thumbnails");
    cache.makeDir("mozilla/firefox/cache2/entries");
    home.makeDir(".android/avd");
    cache.writeFile("chromium/Default/Cache/data", "x");
    EXPECT_EQ(names(QuickWins::detect(home.path(), cache.path())), (std::vector<std::string>{"Chromium cache"}));
}

TEST(QuickWinsTest, ARowThatIsALinkIsMeasuredAsTheLink) {
    TempDir home, cache, outside;
    outside.writeFile("big", std::string(3 << 20, 'x'));
    ASSERT_EQ(::symlink(outside.path().c_str(), (cache / "chromium").c_str()), 0);
    const auto wins = QuickWins::detect(home.path(), cache.path());
    struct stat link {};
    ASSERT_EQ(::lstat((cache / "chromium").c_str(), &link), 0);
    if (link.st_blocks == 0) {
        EXPECT_TRUE(wins.empty());  // it frees nothing
    } else {
        ASSERT_EQ(wins.size(), 1u);
        EXPECT_EQ(wins[0].bytes, int64_t(link.st_blocks) * 512);
        EXPECT_TRUE(wins[0].item->isSymbolicLink());
    }
}

// A home that is a link to a folder: its targets are found, and a scan of it under its own
// name offers its build folders at the paths the scan shows; the targets are named below the
// home as written too, so that one row inside another is seen to be.
TEST(QuickWinsTest, ALinkedHomeIsLookedInAsTheFolderItNames) {
    TempDir dir;
    dir.writeFile("disk/home/.android/avd/p.img", std::string(9000, 'a'));
    dir.writeFile("disk/home/.cache/thumbnails/large/1.png", std::string(5000, 't'));
    dir.writeFile("disk/home/code/rusty/Cargo.toml", "x");
    dir.writeFile("disk/home/code/rusty/target/bin", std::string(900, 'x'));
    const std::string home = dir / "home";
    ASSERT_EQ(::symlink((dir / "disk/home").c_str(), home.c_str()), 0);

    std::string failure;
    const auto targets = QuickWins::detect(home, home + "/.cache", &failure);
    EXPECT_EQ(names(targets), (std::vector<std::string> {"Android emulator devices", "Thumbnails"}));
    EXPECT_EQ(failure, "");
    std::vector<std::string> targetPaths;
    for (const QuickWin& win : targets) targetPaths.push_back(win.item->path());
    EXPECT_EQ(targetPaths, (std::vector<std::string> {home + "/.android/avd", home + "/.cache/thumbnails"}));
    auto tree = DiskScanner().scan(home);
    const auto wins = QuickWins::detect(tree->root(), home, home + "/.local/share");
    std::vector<std::string> paths;
    for (const QuickWin& win : wins) paths.push_back(win.path);
    EXPECT_EQ(paths, (std::vector<std::string> {home + "/.cache", home + "/code/rusty/target"}));
}

// The cache folder and the home Trash, each a link to a folder of the same disk or of another
// disk, are the folders they name: the cache's rows are found below ~/.cache as written and
// move from there, and a scan of the folder the Trash link leads to offers nothing inside it.
TEST(QuickWinsTest, ACacheFolderAndATrashThatAreLinksAreTheFoldersTheyName) {
    for (bool otherDisk : {false, true}) {
        SCOPED_TRACE(otherDisk ? "another disk" : "the same disk");
        kestrova::test::ScopedHome scoped;
        const TempDir& r = scoped.root();
        const std::string home = scoped.home();
        const std::string disk = r.makeDir("disk");
        std::optional<kestrova::test::ScopedTmpfsMount> tmpfs;
        if (otherDisk) {
            tmpfs.emplace(disk);
            if (!tmpfs->mounted()) GTEST_SKIP() << tmpfs->why();
        }
        r.writeFile("disk/cache/mozilla/firefox/entry", std::string(4000, 'f'));
        r.writeFile("disk/bin/files/old/package.json", "{}");
        r.writeFile("disk/bin/files/old/node_modules/x.js", std::string(100, 'x'));
        r.writeFile("disk/web/package.json", "{}");
        r.writeFile("disk/web/node_modules/y.js", std::string(100, 'y'));
        r.makeDir("home/.local/share");
        ASSERT_EQ(::symlink((disk + "/cache").c_str(), (home + "/.cache").c_str()), 0);
        ASSERT_EQ(::symlink((disk + "/bin").c_str(), (home + "/.local/share/Trash").c_str()), 0);

        const auto wins = QuickWins::detect(home, home + "/.cache");
        ASSERT_EQ(names(wins), std::vector<std::string> {"Firefox cache"});
        EXPECT_EQ(wins[0].path, home + "/.cache/mozilla");
        const Trash::Outcome moved = wins[0].item->moveToTrash();
        EXPECT_TRUE(moved.moved) << moved.reason;
        EXPECT_FALSE(std::filesystem::exists(disk + "/cache/mozilla"));

        auto tree = DiskScanner().scan(disk);
        std::vector<std::string> paths;
        for (const QuickWin& win : QuickWins::detect(tree->root(), home, home + "/.local/share", 100)) paths.push_back(win.path);
        EXPECT_EQ(paths, std::vector<std::string> {disk + "/web/node_modules"});
    }
}

// A home that cannot be read is said to be so, never taken for a clean one.
TEST(QuickWinsTest, AHomeThatCannotBeReadIsSaidSo) {
    TempDir dir;
    const std::string locked = dir.makeDir("locked");
    dir.writeFile("locked/.android/avd/p.img", std::string(9000, 'a'));
    const std::string link = dir / "link-to-locked";
    ASSERT_EQ(::symlink(locked.c_str(), link.c_str()), 0);
    Unreadable unreadable(locked);
    if (!unreadable.effective()) GTEST_SKIP() << unreadable.reason();
    for (const std::string& home : {dir / "missing", locked, link}) {
        SCOPED_TRACE(home);
        std::string failure;
        EXPECT_TRUE(QuickWins::detect(home, home + "/.cache", &failure).empty());
        const std::string prefix = "This folder could not be read: " + home + ": ";
        EXPECT_TRUE(failure.starts_with(prefix) && failure.size() > prefix.size()) << failure;
    }
}

// A mount point, or a folder holding one, is never offered, neither a home target nor a folder of
// a scan (a bind mount at or inside a build folder beside its marker): moving it would carry the
// mounted volume into the Trash. The folders beside it still are.
TEST(QuickWinsTest, AMountPointOrAFolderHoldingOneIsNeverOffered) {
    TempDir home, cache, elsewhere;
    elsewhere.writeFile("data.bin", std::string(3'000, 'x'));
    home.writeFile("projects/x/Cargo.toml", "x");
    home.makeDir("projects/x/target");
    home.writeFile("projects/y/Cargo.toml", "x");
    home.writeFile("projects/y/target/bin", std::string(100, 'x'));
    home.writeFile("projects/z/Cargo.toml", "x");
    home.writeFile("projects/z/target/bin", std::string(100, 'x'));
    home.makeDir("projects/z/target/debug/mounted");
    home.makeDir(".android/avd");
    cache.writeFile("thumbnails/1.png", std::string(100, 'x'));
    cache.writeFile("mozilla/firefox/entry", std::string(100, 'x'));
    cache.makeDir("mozilla/firefox/mounted");
    std::vector<std::unique_ptr<ScopedBindMount>> mounts;
    for (const std::string& at : {home / "projects/x/target", home / ".android/avd", home / "projects/z/target/debug/mounted",
                                  cache / "mozilla/firefox/mounted"}) {
        mounts.push_back(std::make_unique<ScopedBindMount>(elsewhere.path(), at));
        if (!mounts.back()->mounted()) GTEST_SKIP() << mounts.back()->why();
    }
    EXPECT_EQ(names(QuickWins::detect(home.path(), cache.path())), std::vector<std::string> {"Thumbnails"});
    auto tree = DiskScanner().scan(home.path());
    std::vector<std::string> paths;
    for (const QuickWin& win : QuickWins::detect(tree->root(), home.path(), home / ".local/share")) paths.push_back(win.path);
    EXPECT_EQ(paths, std::vector<std::string> {home / "projects/y/target"});
}

TEST(QuickWinsTest, NoRowIsOneTheDeveloperCacheCleanerLists) {
    for (const auto& target : QuickWins::homeTargets()) {
        SCOPED_TRACE(target.relativePath);
        for (const auto& location : DevCacheCleaner::curatedLocations()) {
            EXPECT_NE(target.relativePath, location.subpath);
            EXPECT_FALSE(target.relativePath.starts_with(location.subpath + "/"));
            EXPECT_FALSE(location.subpath.starts_with(target.relativePath + "/"));
        }
    }
}

TEST(QuickWinsTest, FormattingAndBloatCategory) {
    const QuickWin win{"x", "Xcode DerivedData", "/h/p", 524288, "", {}};
    EXPECT_EQ(win.formattedBytes(), "512.0 KB");
    EXPECT_EQ(BloatFilter::category(win), "Xcode");
    EXPECT_EQ(BloatFilter::category(QuickWin{"y", "stuff", "/h/node_modules", 1, "", {}}), "Node.js");  // from the path
    EXPECT_EQ(BloatFilter::category(QuickWin{"z", "Photos", "/h/Pictures", 1, "", {}}), std::nullopt);
}

TEST(PathExtensionTest, Table) {
    struct Case {
        const char* path;
        const char* ext;
        const char* stem;
    };
    const Case cases[] = {
        {"/A/Notes.app", "app", "Notes"}, {"/A/Notes.App/", "App", "Notes"}, {"x.tar.gz", "gz", "x.tar"},
        {"/a/.git", "", ".git"},          {"/a/Makefile", "", "Makefile"},   {"/a/b.", "", "b"},
        {"/a.b/c", "", "c"},              {"Tool.AppImage", "AppImage", "Tool"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        EXPECT_EQ(PathExtension::of(c.path), c.ext);
        EXPECT_EQ(PathExtension::stem(c.path), c.stem);
    }
}
