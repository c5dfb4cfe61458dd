#include "core/devcache/DevCacheCleaner.h"
#include "support/Du.h"
#include "support/MountNamespace.h"
#include "support/SilentFuseMount.h"
#include "support/TempDir.h"
#include "support/Unreadable.h"

#include <atomic>
#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <cstdio>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

using namespace kestrova;
using kestrova::test::duBytes;
using kestrova::test::ScopedBindMount;
using kestrova::test::ScopedHome;
using kestrova::test::Unreadable;
using kestrova::test::TempDir;
using Item = DevCacheCleaner::CacheItem;
using Metrics = DevCacheCleaner::Metrics;

namespace {

void setModified(const std::string& path, int64_t seconds) {
    const timespec times[2] = {{seconds, 0}, {seconds, 0}};
    ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, AT_SYMLINK_NOFOLLOW), 0);
}

std::vector<std::string> names(const std::vector<Item>& items) {
    std::vector<std::string> out;
    for (const Item& i : items) out.push_back(i.path);
    return out;
}

}  // namespace

TEST(DevCacheCleanerTest, CategoriesAndItemTexts) {
    std::vector<std::string> shown;
    for (auto c : DevCacheCleaner::Category::allCases()) {
        shown.push_back(c.displayName());
        EXPECT_EQ(DevCacheCleaner::Category::fromRawValue(c.rawValue()), c);
    }
    EXPECT_EQ(shown, (std::vector<std::string> {"Native builds", "Package managers", "Language caches", "Build folders"}));
    EXPECT_EQ(DevCacheCleaner::Category::fromRawValue("Xcode"), std::nullopt);

    struct Case { int64_t count; int64_t bytes; const char* items; const char* size; };
    for (const Case& c : {Case {1, 1536, "1 item", "1.5 KB"}, Case {0, 0, "0 items", "0 B"},
                          Case {1204, int64_t(2) << 30, "1,204 items", "2.0 GB"}}) {
        Item item {"/p", "p", "/p", DevCacheCleaner::Category::buildDirs, c.bytes, c.count, std::nullopt, {}, {}, {}};
        EXPECT_EQ(item.formattedItems(), c.items);
        EXPECT_EQ(item.formattedBytes(), c.size);
    }
    // Equality covers every field, the date included.
    Item a {"/p", "p", "/p", DevCacheCleaner::Category::buildDirs, 1, 1, std::nullopt, {}, {}, {}};
    Item b = a;
    EXPECT_EQ(a, b);
    EXPECT_EQ(std::hash<Item> {}(a), std::hash<Item> {}(b));
    b.lastModified = 5;
    EXPECT_NE(a, b);
}

TEST(DevCacheCleanerTest, TablesAreTheFixedOnes) {
    const auto& rows = DevCacheCleaner::curatedLocations();
    ASSERT_EQ(rows.size(), 21u);
    EXPECT_EQ(rows[0].subpath, ".cache/ccache");  // native builds: what Linux compilers keep
    EXPECT_EQ(rows[5].subpath, ".cache/org.swift.swiftpm");  // per-user caches live under ~/.cache
    EXPECT_EQ(rows[12].subpath, ".cache/yarn");  // Yarn 1; later versions keep ~/.yarn
    EXPECT_EQ(rows[17].subpath, "go/pkg/mod");
    for (const auto& row : rows) EXPECT_NE(row.category, DevCacheCleaner::Category::buildDirs) << row.name;
    const auto& build = DevCacheCleaner::buildDirectoryNames();
    EXPECT_EQ(build.front(), "node_modules");
    EXPECT_EQ(std::vector<std::string>(build.end() - 3, build.end()),
              (std::vector<std::string> {".pytest_cache", ".mypy_cache", ".tox"}));
    std::vector<std::string> marked;
    for (const auto& m : DevCacheCleaner::markedBuildDirectories()) marked.push_back(m.name);
    EXPECT_EQ(marked, (std::vector<std::string> {"target", "build", ".gradle"}));
}

TEST(DevCacheCleanerTest, MetricsOfATree) {
    TempDir dir;
    dir.makeDir("empty");
    dir.writeFile("hidden/.secret", std::string(100, 'x'));
    dir.writeFile("hidden/sub/.cfg", std::string(20, 'x'));
    setModified(dir / "hidden/.secret", 1'700'000'000);
    setModified(dir / "hidden/sub/.cfg", 1'600'000'000);
    dir.writeFile("bundle/Tool.app/Contents/MacOS/tool", std::string(5000, 'x'));
    dir.writeFile("bundle/readme", std::string(7, 'x'));
    dir.writeFile("plain", "x");
    dir.writeFile("target/big", std::string(3000, 'x'));
    dir.makeDir("links");
    ASSERT_EQ(::symlink((dir / "target").c_str(), (dir / "links/to-target").c_str()), 0);
    ASSERT_EQ(::symlink((dir / "target").c_str(), (dir / "linked-folder").c_str()), 0);

    // Sizes are what moving the folder frees, as du counts: every block inside, hidden files,
    // bundles and every folder's own blocks included; a link inside is the link.
    struct Case { const char* rel; bool exists; int64_t count; std::optional<int64_t> modified; };
    const Case cases[] = {
        {"empty", true, 0, std::nullopt},
        {"hidden", true, 2, 1'700'000'000},  // hidden files count, the newest date wins
        {"bundle", true, 2, std::nullopt},   // a bundle's contents are freed with it
        {"links", true, 1, std::nullopt},
        {"plain", false, 0, std::nullopt},   // a file where a folder should be
        {"missing", false, 0, std::nullopt},
        {"linked-folder", false, 0, std::nullopt},  // a link is not a folder to measure
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.rel);
        auto m = DevCacheCleaner::metrics(dir / c.rel);
        ASSERT_EQ(m.has_value(), c.exists);
        if (!m) continue;
        EXPECT_EQ(m->bytes, duBytes(dir / c.rel));
        EXPECT_EQ(m->count, c.count);
        if (c.modified) EXPECT_EQ(m->modified, c.modified);
        else EXPECT_EQ(m->modified.has_value(), c.count > 0);
    }
}

TEST(DevCacheCleanerTest, PseudoFileSystemsAreNeitherMeasuredNorWalked) {
    struct stat st {};
    if (::stat("/proc/self", &st) != 0) GTEST_SKIP() << "no /proc mounted here";
    EXPECT_EQ(DevCacheCleaner::metrics("/proc"), (Metrics {0, 0, std::nullopt}));
    int polls = 0;
    EXPECT_TRUE(DevCacheCleaner::findBuildDirectories("/proc", {"fd", "task"}, {}, [&] {
                    ++polls;
                    return false;
                }).empty());
    EXPECT_EQ(polls, 1);  // the root alone, and it is not listed
}

// A network or FUSE mount whose server went away, below the home: neither the curated rows nor
// the deep search (its walk and its measuring) ask it anything; they end with everything else.
TEST(DevCacheCleanerTest, AMountThatDoesNotAnswerHoldsUpNeitherTheCuratedRowsNorTheDeepSearch) {
    TempDir home;
    home.writeFile(".cache/ccache/a", std::string(5000, 'x'));
    home.writeFile("app/node_modules/a/index.js", std::string(300, 'x'));
    home.makeDir("app/node_modules/share");
    home.makeDir("web/node_modules");
    home.makeDir(".cache/vcpkg");
    test::SilentFuseMount nas(home.makeDir("mnt/nas"));  // walked into by the deep search
    if (!nas.available()) GTEST_SKIP() << nas.reason();
    test::SilentFuseMount pip(home.makeDir(".cache/pip"));            // a curated row itself
    test::SilentFuseMount vcpkg(home / ".cache/vcpkg");               // on the way to a curated row
    test::SilentFuseMount inside(home / "app/node_modules/share");    // inside a build folder: not offered
    test::SilentFuseMount named(home / "web/node_modules");           // named like a build folder
    for (const auto* m : {&pip, &vcpkg, &inside, &named}) ASSERT_TRUE(m->available()) << m->reason();
    test::MountDeadline deadline(std::chrono::seconds(30), {&nas, &pip, &vcpkg, &inside, &named});

    const auto curated = DevCacheCleaner::scanCurated(home.path());
    ASSERT_EQ(curated.size(), 1u) << testing::PrintToString(names(curated));
    EXPECT_EQ(curated[0].path, home / ".cache/ccache");
    EXPECT_EQ(curated[0].bytes, duBytes(home / ".cache/ccache"));

    const auto found = DevCacheCleaner::findBuildDirectories(home.path(), DevCacheCleaner::buildDirectoryNames());
    EXPECT_TRUE(found.empty()) << testing::PrintToString(names(found));
    EXPECT_FALSE(deadline.passed()) << "a walk waited on a mount";
}

TEST(DevCacheCleanerTest, CuratedScanFindsTheMappedFoldersLargestFirst) {
    {
        TempDir home;
        std::vector<double> progress;
        EXPECT_TRUE(DevCacheCleaner::scanCurated(home.path(), [&](double f) { progress.push_back(f); }).empty());
        EXPECT_EQ(progress, (std::vector<double> {0, 5 / 21.0, 10 / 21.0, 15 / 21.0, 20 / 21.0, 1.0}));
    }
    TempDir home;
    home.makeDir("go/pkg/mod");                               // empty but there: an item of its own blocks
    home.writeFile(".cargo/registry", "not a folder");        // a file where a folder should be: nothing
    home.writeFile(".cache/pip/wheel", std::string(40'000, 'x'));
    home.writeFile(".gradle/caches/a", std::string(50, 'x'));
    home.writeFile(".m2/repository/b", std::string(50, 'x')); // equal to Gradle: table order stays
    home.writeFile("Library/Caches/pip/x", std::string(9000, 'x'));  // not a Linux cache place: not looked at
    // A tool's folder that is a link is the folder it names; a cache folder that is a link below
    // it is not listed: its move would follow the link.
    home.writeFile("elsewhere/npm/_cacache/blob", std::string(90'000, 'x'));
    ASSERT_EQ(::symlink((home / "elsewhere/npm").c_str(), (home / ".npm").c_str()), 0);
    home.makeDir(".nuget");
    ASSERT_EQ(::symlink((home / "elsewhere/npm/_cacache").c_str(), (home / ".nuget/packages").c_str()), 0);

    const auto items = DevCacheCleaner::scanCurated(home.path());
    std::vector<std::string> got;
    for (const Item& i : items) got.push_back(i.name);
    EXPECT_EQ(got,
              (std::vector<std::string> {"npm Cache", "pip Cache", "Gradle Caches", "Maven Repository", "go Module Cache"}));
    EXPECT_EQ(items[0].path, home / ".npm/_cacache");
    EXPECT_EQ(items[1].id, home / ".cache/pip");
    EXPECT_EQ(items[1].path, items[1].id);
    EXPECT_EQ(items[1].category, DevCacheCleaner::Category::languageCaches);
    for (const Item& i : items) EXPECT_EQ(i.bytes, duBytes(i.path)) << i.name;
    EXPECT_EQ(items[4].itemCount, 0);
    EXPECT_EQ(items[4].lastModified, std::nullopt);
    // Found below its tool's folder, with the identities the move checks.
    struct stat st {};
    ASSERT_EQ(::lstat(items[1].path.c_str(), &st), 0);
    EXPECT_EQ(items[1].identity, FileIdentity::of(st));
    EXPECT_EQ(items[1].foundIn, home / ".cache");
    EXPECT_EQ(items[0].foundIn, home / ".npm");
}

TEST(DevCacheCleanerTest, CacheRowsFollowAMovedCacheFolder) {
    TempDir home, cache;
    home.writeFile(".cache/pip/wheel", std::string(100, 'x'));  // not the cache folder
    home.writeFile(".cargo/registry/index", std::string(100, 'x'));
    cache.writeFile("pip/wheel", std::string(30'000, 'x'));
    cache.writeFile("yarn/v6/left-pad.tgz", std::string(9'000, 'x'));
    std::vector<std::string> got;
    const auto items = DevCacheCleaner::scanCurated(home.path(), {}, cache.path());
    for (const Item& i : items) got.push_back(i.path);
    ASSERT_EQ(got, (std::vector<std::string> {cache / "pip", cache / "yarn", home / ".cargo/registry"}));
    EXPECT_EQ(items[0].foundIn, cache.path());  // moved from the folder it was found in
    EXPECT_EQ(items[2].foundIn, home / ".cargo");
    // The usual place given as the cache folder changes nothing.
    const auto usual = DevCacheCleaner::scanCurated(home.path(), {}, home / ".cache");
    ASSERT_EQ(usual.size(), 2u);
    EXPECT_EQ(usual[0].path, home / ".cache/pip");
    EXPECT_EQ(usual[0].foundIn, home / ".cache");
}

// RubyGems keeps the gems it downloaded per Ruby version, in its XDG data folder or in ~/.gem;
// the rest of those folders (the credentials for publishing gems) is not a cache.
TEST(DevCacheCleanerTest, RubyGemsCacheIsLookedForWhereRubyGemsKeepsIt) {
    TempDir home, data;
    home.writeFile(".gem/ruby/3.1.0/cache/rake-13.0.6.gem", std::string(30'000, 'x'));
    home.writeFile(".gem/ruby/3.3.0/cache/rack-3.0.8.gem", std::string(20'000, 'x'));
    home.writeFile(".gem/credentials", "---\n:rubygems_api_key: secret\n");
    home.makeDir(".gem/ruby/3.3.0/gems");
    ASSERT_EQ(::symlink((home / ".gem/ruby/3.1.0").c_str(), (home / ".gem/ruby/latest").c_str()), 0);  // not twice
    home.writeFile(".local/share/gem/ruby/3.3.0/cache/json-2.7.1.gem", std::string(10'000, 'x'));
    home.writeFile(".cache/com.apple.RubyGems/x", std::string(90'000, 'x'));  // no Linux place
    auto found = [](const std::vector<Item>& items) {
        std::vector<std::string> out;
        for (const Item& i : items)
            if (i.name == "Ruby Gems Cache") out.push_back(i.path);
        return out;
    };
    EXPECT_EQ(found(DevCacheCleaner::scanCurated(home.path())),
              (std::vector<std::string> {home / ".gem/ruby/3.1.0/cache", home / ".gem/ruby/3.3.0/cache",
                                         home / ".local/share/gem/ruby/3.3.0/cache"}));
    // With $XDG_DATA_HOME elsewhere, RubyGems' data folder is there, found in it as the cache rows
    // are found in the cache folder.
    data.writeFile("gem/ruby/3.2.0/cache/minitest-5.20.0.gem", std::string(40'000, 'x'));
    const auto moved = DevCacheCleaner::scanCurated(home.path(), {}, {}, data.path());
    EXPECT_EQ(found(moved), (std::vector<std::string> {data / "gem/ruby/3.2.0/cache", home / ".gem/ruby/3.1.0/cache",
                                                        home / ".gem/ruby/3.3.0/cache"}));
    EXPECT_EQ(moved[0].foundIn, data.path());
    for (const Item& i : moved) EXPECT_EQ(i.bytes, duBytes(i.path)) << i.path;
}

TEST(DevCacheCleanerTest, DeepSearchReportsBuildFoldersWithoutEnteringThem) {
    TempDir root;
    root.writeFile("app/node_modules/a/index.js", std::string(300, 'x'));
    root.writeFile("app/node_modules/a/node_modules/b/index.js", std::string(200, 'x'));  // nested: inside the outer
    root.writeFile(".build/out.o", std::string(100, 'x'));                             // dot name, but wanted
    root.writeFile("py/pkg/__pycache__/m.pyc", std::string(100, 'x'));                 // equal size: order found
    root.writeFile(".hidden/node_modules/x", "x");
    root.writeFile("Library/node_modules/x", "x");
    root.writeFile("repo/.git/node_modules/x", "x");
    root.makeDir("elsewhere/node_modules");                                              // empty: the smallest
    root.writeFile("vendor/bundle/gem", "x");                                            // "vendor/bundle" matches nothing
    root.writeFile("notafolder/Pods", "a file named like a build folder");
    ASSERT_EQ(::symlink((root / "elsewhere").c_str(), (root / "link").c_str()), 0);
    root.makeDir("p2");  // a build folder that is a link is not listed: its move would move the link
    ASSERT_EQ(::symlink((root / "elsewhere/node_modules").c_str(), (root / "p2/node_modules").c_str()), 0);

    std::vector<double> progress;
    const auto items = DevCacheCleaner::findBuildDirectories(root.path(), DevCacheCleaner::buildDirectoryNames(),
                                                             [&](double f) { progress.push_back(f); });
    ASSERT_EQ(items.size(), 4u) << testing::PrintToString(names(items));
    EXPECT_EQ(items[0].path, root / "app/node_modules");
    EXPECT_EQ(items[0].bytes, duBytes(root / "app/node_modules"));
    EXPECT_EQ(items[0].itemCount, 2);
    EXPECT_EQ(items[0].name, "node_modules");
    EXPECT_EQ(items[0].category, DevCacheCleaner::Category::buildDirs);
    EXPECT_EQ(items[3].path, root / "elsewhere/node_modules");
    // The two of equal size keep the order in which the walk found them.
    std::vector<std::string> middle {items[1].path, items[2].path};
    std::vector<std::string> found;
    for (const Item& i : DevCacheCleaner::findBuildDirectories(root.path(), {".build", "__pycache__"})) found.push_back(i.path);
    EXPECT_EQ(middle, found);
    EXPECT_EQ(progress, std::vector<double> {1.0});
}

// A developer's home on Linux: the build folders of Rust, Gradle and CMake count beside their
// markers only, a virtual environment only holding its pyvenv.cfg, Python's caches anywhere;
// every size is what du says of the folder.
TEST(DevCacheCleanerTest, DeepSearchFindsTheBuildFoldersOfALinuxHome) {
    ScopedHome scoped;
    const TempDir& r = scoped.root();
    auto write = [&](const std::string& rel, size_t bytes) { r.writeFile("home/" + rel, std::string(bytes, 'x')); };
    write("code/rusty/Cargo.toml", 100);
    write("code/rusty/target/debug/rusty", 95'000);
    write("code/rusty/target/debug/.fingerprint/rusty-1/hash", 16);
    write("code/android/settings.gradle.kts", 10);
    write("code/android/app/build.gradle.kts", 10);
    write("code/android/app/build/intermediates/classes.dex", 30'000);
    write("code/android/.gradle/8.5/checksums/checksums.lock", 17);
    write("code/engine/CMakeLists.txt", 10);
    write("code/engine/build/CMakeFiles/engine.o", 50'000);
    write("code/service/pom.xml", 10);  // the markers are those Quick wins reads too
    write("code/service/target/service.jar", 900);
    write("code/webapp/node_modules/.package-lock.json", 9'000);
    write("code/webapp/node_modules/react/index.js", 60'000);
    write("code/tool/tool/__pycache__/cli.cpython-311.pyc", 239);
    write("code/tool/.pytest_cache/v/cache/nodeids", 50);
    write("code/tool/.mypy_cache/3.11/cli.data.json", 500);
    write("code/tool/.tox/py311/lib/site.py", 700);
    write("code/tool/.venv/pyvenv.cfg", 80);
    write("code/tool/.venv/lib/python3.11/site-packages/click/core.py", 4'000);
    // Folders with those names but without a marker are ordinary folders: not reported, walked.
    write("docs/build/index.html", 700);
    write("docs/target/notes.txt", 700);
    write("docs/target/node_modules/x.js", 10);
    write("notes/.gradle/x", 10);
    write("notes/.venv/diary.txt", 2'000);  // a virtual environment holds pyvenv.cfg at its top
    write("notes/old/.venv/lib/pyvenv.cfg", 80);

    const auto items = DevCacheCleaner::findBuildDirectories(scoped.home());
    std::set<std::string> got;
    for (const Item& i : items) {
        got.insert(i.path.substr(scoped.home().size() + 1));
        EXPECT_EQ(i.bytes, duBytes(i.path)) << i.path;
        EXPECT_EQ(i.foundIn, scoped.home());
        EXPECT_TRUE(i.identity.has_value());
    }
    EXPECT_EQ(got, (std::set<std::string> {"code/rusty/target", "code/android/app/build", "code/android/.gradle",
                                           "code/engine/build", "code/service/target", "code/webapp/node_modules",
                                           "code/tool/tool/__pycache__", "code/tool/.pytest_cache",
                                           "code/tool/.mypy_cache", "code/tool/.tox", "code/tool/.venv",
                                           "docs/target/node_modules"}));
    EXPECT_EQ(items.front().path, scoped.home() + "/code/rusty/target");  // the largest
}
// A home that is a link to a folder (moved to another disk and linked back) is searched as that
// folder by both searches, its items shown under the home's own name, and they move from there.
TEST(DevCacheCleanerTest, ALinkedHomeIsSearchedAsTheFolderItNames) {
    ScopedHome scoped(/*linked=*/true);
    const std::string real = scoped.realHome();
    const TempDir& r = scoped.root();
    r.writeFile("disk/home/.cache/pip/wheel", std::string(4'000, 'x'));
    r.writeFile("disk/home/code/app/node_modules/a.js", std::string(300, 'x'));
    r.writeFile("disk/home/code/rusty/Cargo.toml", "x");
    r.writeFile("disk/home/code/rusty/target/bin", std::string(900, 'x'));
    const std::string home = scoped.home();

    std::string failure;
    const auto curated = DevCacheCleaner::scanCurated(home, {}, home + "/.cache", home + "/.local/share", &failure);
    EXPECT_EQ(failure, "");
    ASSERT_EQ(names(curated), std::vector<std::string> {home + "/.cache/pip"});
    EXPECT_EQ(curated[0].foundIn, home + "/.cache");
    EXPECT_EQ(curated[0].bytes, duBytes(real + "/.cache/pip"));

    const auto deep = DevCacheCleaner::findBuildDirectories(home, DevCacheCleaner::buildDirectoryNames(), {}, {},
                                                            DevCacheCleaner::markedBuildDirectories(), &failure);
    EXPECT_EQ(failure, "");
    const std::vector<std::string> deepPaths = names(deep);
    EXPECT_EQ(std::set<std::string>(deepPaths.begin(), deepPaths.end()),
              (std::set<std::string> {home + "/code/rusty/target", home + "/code/app/node_modules"}));

    // Moved through the link: the folder it names loses them.
    for (const Item& item : {curated[0], deep[0]}) {
        const auto result = DevCacheCleaner::trashItem(item);
        EXPECT_TRUE(result.moved) << item.path << ": " << result.reason;
        struct stat st {};
        EXPECT_NE(::lstat((real + item.path.substr(home.size())).c_str(), &st), 0) << item.path;
    }
}

// A start folder that cannot be read is a failure with its reason, never "nothing found".
TEST(DevCacheCleanerTest, AHomeThatCannotBeReadIsSaidSo) {
    TempDir dir;
    const std::string locked = dir.makeDir("locked");
    dir.writeFile("locked/.cache/pip/wheel", "x");
    dir.writeFile("locked/code/node_modules/x", "x");
    const std::string linkToLocked = dir / "link-to-locked";
    ASSERT_EQ(::symlink(locked.c_str(), linkToLocked.c_str()), 0);
    Unreadable unreadable(locked);
    if (!unreadable.effective()) GTEST_SKIP() << unreadable.reason();
    for (const std::string& home : {dir / "missing", locked, linkToLocked}) {
        SCOPED_TRACE(home);
        const std::string prefix = "This folder could not be read: " + home + ": ";
        std::string failure;
        EXPECT_TRUE(DevCacheCleaner::scanCurated(home, {}, {}, {}, &failure).empty());
        EXPECT_TRUE(failure.starts_with(prefix) && failure.size() > prefix.size()) << failure;
        failure.clear();
        std::vector<double> progress;
        EXPECT_TRUE(DevCacheCleaner::findBuildDirectories(home, DevCacheCleaner::buildDirectoryNames(),
                                                          [&](double f) { progress.push_back(f); }, {},
                                                          DevCacheCleaner::markedBuildDirectories(), &failure)
                        .empty());
        EXPECT_TRUE(failure.starts_with(prefix) && failure.size() > prefix.size()) << failure;
        EXPECT_EQ(progress, std::vector<double> {1.0});
    }
}

// A mount point (a bind mount where a build folder or a cache would be), or a folder holding one,
// is never offered by either search: moving it would carry the mounted volume into the Trash.
// The folders beside it still are.
TEST(DevCacheCleanerTest, AMountPointOrAFolderHoldingOneIsNeverOffered) {
    ScopedHome scoped;
    const TempDir& r = scoped.root();
    const std::string home = scoped.home();
    r.writeFile("elsewhere/data.bin", std::string(3'000, 'x'));
    r.writeFile("home/projects/x/Cargo.toml", "x");
    r.makeDir("home/projects/x/target");
    r.makeDir("home/projects/web/node_modules");
    r.makeDir("home/.cache/pip");
    r.writeFile("home/projects/y/Cargo.toml", "x");
    r.writeFile("home/projects/y/target/bin", std::string(100, 'x'));
    r.writeFile("home/.gradle/caches/c", std::string(100, 'x'));
    r.writeFile("home/projects/z/Cargo.toml", "x");
    r.makeDir("home/projects/z/target/debug/mounted");
    r.makeDir("home/projects/app/node_modules/lib/mounted");
    r.makeDir("home/.cache/yarn/v6/mounted");
    std::vector<std::unique_ptr<ScopedBindMount>> mounts;
    for (const char* at : {"projects/x/target", "projects/web/node_modules", ".cache/pip", "projects/z/target/debug/mounted",
                           "projects/app/node_modules/lib/mounted", ".cache/yarn/v6/mounted"}) {
        mounts.push_back(std::make_unique<ScopedBindMount>(r / "elsewhere", home + "/" + at));
        if (!mounts.back()->mounted()) GTEST_SKIP() << mounts.back()->why();
    }
    EXPECT_EQ(names(DevCacheCleaner::findBuildDirectories(home)), std::vector<std::string> {home + "/projects/y/target"});
    EXPECT_EQ(names(DevCacheCleaner::scanCurated(home)), std::vector<std::string> {home + "/.gradle/caches"});
    EXPECT_FALSE(DevCacheCleaner::itemBelow(home, "projects/x/target", "target", DevCacheCleaner::Category::buildDirs));
    EXPECT_FALSE(DevCacheCleaner::itemBelow(home, "projects/z/target", "target", DevCacheCleaner::Category::buildDirs));
}

// Every folder a curated place starts from is the folder it names when it is a link, whether it
// leads to another folder of the same disk or to another disk, as the home is: the place is
// found below it under its own name, and moves to the Trash. Below it no link is followed, and
// a start folder that is there but cannot be read is said to be so.
TEST(DevCacheCleanerTest, EveryStartFolderThatIsALinkIsTheFolderItNames) {
    struct Place {
        const char* start;     // below the home
        const char* relative;  // the place, below the start
    };
    const Place places[] = {{".cache", "pip"},           {".cache", "go-build"}, {".npm", "_cacache"},
                            {".cargo", "registry"},      {"go", "pkg/mod"},      {".gradle", "caches"},
                            {".m2", "repository"},       {".local/share", "gem/ruby/3.1.0/cache"}};
    for (bool otherDisk : {false, true}) {
        for (const Place& place : places) {
            SCOPED_TRACE(std::string(place.start) + (otherDisk ? " on another disk" : " on the same disk"));
            ScopedHome scoped;
            const std::string home = scoped.home();
            const std::string disk = scoped.root().makeDir("disk");
            std::optional<kestrova::test::ScopedTmpfsMount> tmpfs;
            if (otherDisk) {
                tmpfs.emplace(disk);
                if (!tmpfs->mounted()) GTEST_SKIP() << tmpfs->why();
            }
            const std::string real = disk + "/" + place.start;
            scoped.root().writeFile("disk/" + std::string(place.start) + "/" + place.relative + "/data", std::string(500, 'x'));
            scoped.root().makeDir("home/" + std::string(place.start));
            ::rmdir((home + "/" + place.start).c_str());
            ASSERT_EQ(::symlink(real.c_str(), (home + "/" + place.start).c_str()), 0);

            std::string failure;
            const auto items = DevCacheCleaner::scanCurated(home, {}, home + "/.cache", home + "/.local/share", &failure);
            const std::string path = home + "/" + place.start + "/" + place.relative;
            EXPECT_EQ(names(items), std::vector<std::string> {path});
            EXPECT_EQ(failure, "");
            ASSERT_EQ(items.size(), 1u);
            const DevCacheCleaner::TrashResult moved = DevCacheCleaner::trashItem(items[0]);
            EXPECT_TRUE(moved.moved) << moved.reason;
            EXPECT_FALSE(std::filesystem::exists(real + "/" + place.relative));
        }
    }

    ScopedHome scoped;
    const std::string home = scoped.home();
    const TempDir& r = scoped.root();
    r.writeFile("disk/cargo/registry/data", std::string(500, 'x'));
    r.writeFile("disk/pip/data", std::string(500, 'x'));
    r.writeFile("home/.cache/yarn/data", std::string(500, 'x'));
    r.makeDir("home/.cache");
    ASSERT_EQ(::symlink((r / "disk/pip").c_str(), (home + "/.cache/pip").c_str()), 0);  // a link below a start
    ASSERT_EQ(::symlink((r / "disk/cargo").c_str(), (home + "/.cargo").c_str()), 0);
    Unreadable unreadable(r / "disk/cargo");
    if (!unreadable.effective()) GTEST_SKIP() << unreadable.reason();
    std::string failure;
    EXPECT_EQ(names(DevCacheCleaner::scanCurated(home, {}, home + "/.cache", home + "/.local/share", &failure)),
              std::vector<std::string> {home + "/.cache/yarn"});
    const std::string prefix = "This folder could not be read: " + home + "/.cargo: ";
    EXPECT_TRUE(failure.starts_with(prefix) && failure.size() > prefix.size()) << failure;
}

TEST(DevCacheCleanerTest, CancellingStopsTheWalkAtTheNextFolder) {
    TempDir root;
    root.writeFile("a/node_modules/x", std::string(10, 'x'));
    root.writeFile("b/node_modules/x", std::string(20, 'x'));
    root.writeFile("c/node_modules/x", std::string(30, 'x'));

    // A cancelled search hands back at most what it had measured in full by then, unsorted.
    struct Case { int answerTrueAtPoll; size_t mostItems; };
    for (const Case& c : {Case {1, 0}, Case {2, 0}, Case {3, 1}}) {
        SCOPED_TRACE(c.answerTrueAtPoll);
        int polls = 0;
        bool progressed = false;
        const auto items = DevCacheCleaner::findBuildDirectories(
            root.path(), DevCacheCleaner::buildDirectoryNames(), [&](double) { progressed = true; },
            [&] { return ++polls >= c.answerTrueAtPoll; });
        EXPECT_EQ(polls, c.answerTrueAtPoll);
        EXPECT_LE(items.size(), c.mostItems);
        for (const Item& i : items) EXPECT_EQ(i.bytes, duBytes(i.path));
        EXPECT_FALSE(progressed);
    }
    // Uncancelled, every folder taken from the stack is asked about once: the root and a, b, c;
    // the measuring that follows the walk asks again while it waits.
    int polls = 0;
    EXPECT_EQ(DevCacheCleaner::findBuildDirectories(root.path(), DevCacheCleaner::buildDirectoryNames(), {}, [&] {
                  ++polls;
                  return false;
              }).size(),
              3u);
    EXPECT_GE(polls, 4);
}

// The measuring of what was found stops as soon as the search is cancelled, instead of going on
// through every folder already found.
TEST(DevCacheCleanerTest, CancellingStopsTheMeasuring) {
    TempDir root;
    const std::string modules = root.makeDir("node_modules");
    for (int p = 0; p < 20; ++p) {
        const std::string package = modules + "/p" + std::to_string(p);
        ASSERT_EQ(::mkdir(package.c_str(), 0755), 0);
        for (int f = 0; f < 50; ++f) ASSERT_EQ(::mkdir((package + "/f" + std::to_string(f)).c_str(), 0755), 0);
    }
    // A measuring thread that takes node_modules is held there until the search is stopped, so the
    // cancel always comes before it is measured, however the threads are scheduled (a thread that
    // starts after the cancel takes nothing).
    std::atomic<bool> timedOut {false};
    DevCacheCleaner::setMeasuringHook([&](const std::function<bool()>& stopped) {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        while (!stopped()) {
            if (std::chrono::steady_clock::now() > deadline) {
                timedOut = true;
                break;
            }
            std::this_thread::yield();
        }
    });
    struct Unhook {
        ~Unhook() { DevCacheCleaner::setMeasuringHook({}); }
    } unhook;
    int polls = 0;
    bool progressed = false;
    // Poll 1 is the root, the only folder walked; the next poll is the first while measuring.
    const auto items = DevCacheCleaner::findBuildDirectories(
        root.path(), DevCacheCleaner::buildDirectoryNames(), [&](double) { progressed = true; },
        [&] { return ++polls >= 2; });
    EXPECT_FALSE(timedOut.load());
    EXPECT_EQ(polls, 2);
    EXPECT_TRUE(items.empty());  // the 1,000 folders were not all listed by then
    EXPECT_FALSE(progressed);
}

TEST(DevCacheCleanerTest, TrashMovesWhatItCanAndSaysWhyNot) {
    ScopedHome home;
    const TempDir& r = home.root();
    r.writeFile("home/one/node_modules/x", "x");
    r.writeFile("home/two/node_modules/x", "x");
    const auto found = DevCacheCleaner::findBuildDirectories(home.home());
    ASSERT_EQ(found.size(), 2u);
    const Item& first = found[0].path < found[1].path ? found[0] : found[1];
    const Item& second = found[0].path < found[1].path ? found[1] : found[0];
    r.writeFile("home/two/node_modules/y", "y");  // changed inside: still the folder found
    ASSERT_EQ(::rename((home.home() + "/two/node_modules").c_str(), (home.home() + "/two/gone").c_str()), 0);
    EXPECT_EQ(DevCacheCleaner::trash({first, second}), std::vector<std::string> {first.id});
    struct stat st {};
    EXPECT_NE(::lstat(first.path.c_str(), &st), 0);
    const auto again = DevCacheCleaner::trashItem(second);
    EXPECT_FALSE(again.moved);
    EXPECT_FALSE(again.reason.empty());

    // An item that no search made carries no identity and is never moved.
    r.writeFile("home/three/node_modules/x", "x");
    const Item made {home.home() + "/three/node_modules", "node_modules", home.home() + "/three/node_modules",
                     DevCacheCleaner::Category::buildDirs, 1, 1, std::nullopt, {}, {}, {}};
    EXPECT_EQ(DevCacheCleaner::trashItem(made).reason, "it was not found by a search");
    EXPECT_EQ(::lstat(made.path.c_str(), &st), 0);
}

// Swaps made between the listing and the move: a changed item is not moved, and nothing outside
// the searched folder is ever moved.
TEST(DevCacheCleanerTest, AMoveTakesOnlyTheFolderThatWasFound) {
    struct Case {
        const char* what;
        std::function<void(const std::string& home, const std::string& outside)> swap;
    };
    auto must = [](int rc) { ASSERT_EQ(rc, 0); };
    const Case cases[] = {
        {"the project folder swapped for a link to an outside one holding a node_modules",
         [&](const std::string& home, const std::string& outside) {
             must(::rename((home + "/proj").c_str(), (home + "/proj-old").c_str()));
             must(::symlink((outside + "/proj").c_str(), (home + "/proj").c_str()));
         }},
        {"the folder itself swapped for a link to the outside node_modules",
         [&](const std::string& home, const std::string& outside) {
             must(::rename((home + "/proj/node_modules").c_str(), (home + "/proj/old").c_str()));
             must(::symlink((outside + "/proj/node_modules").c_str(), (home + "/proj/node_modules").c_str()));
         }},
        {"the folder replaced by another folder of that name",
         [&](const std::string& home, const std::string&) {
             must(::rename((home + "/proj/node_modules").c_str(), (home + "/proj/old").c_str()));
             must(::mkdir((home + "/proj/node_modules").c_str(), 0755));
         }},
        {"the home folder replaced by another one",
         [&](const std::string& home, const std::string&) {
             must(::rename(home.c_str(), (home + "-old").c_str()));
             must(::mkdir(home.c_str(), 0755));
             must(::mkdir((home + "/proj").c_str(), 0755));
             must(::mkdir((home + "/proj/node_modules").c_str(), 0755));
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ScopedHome scoped;
        TempDir outside;
        const std::string home = scoped.home();
        scoped.root().writeFile("home/proj/node_modules/lib.js", "mine");
        outside.writeFile("proj/node_modules/lib.js", "not mine");
        const auto found = DevCacheCleaner::findBuildDirectories(home);
        ASSERT_EQ(found.size(), 1u);
        c.swap(home, outside.path());
        const auto result = DevCacheCleaner::trashItem(found[0]);
        EXPECT_FALSE(result.moved);
        EXPECT_EQ(result.reason, "it is no longer the item that was scanned");
        struct stat st {};
        EXPECT_EQ(::lstat((outside / "proj/node_modules/lib.js").c_str(), &st), 0);
        EXPECT_EQ(::lstat((home + "/proj/node_modules").c_str(), &st), 0);  // whatever stands there now stays
    }
}

// A folder named like a virtual environment but holding none keeps trading places with a link to
// a real one outside while the search runs: neither it nor what the link leads to is offered.
TEST(DevCacheCleanerTest, AVenvTradingPlacesWithALinkIsNeverOffered) {
    TempDir root, outside;
    root.writeFile("tree/notes/.venv/diary.txt", "mine");
    outside.writeFile("env/pyvenv.cfg", "home = /usr/bin");
    outside.writeFile("env/lib/site.py", "x");
    const std::string notes = root / "tree/notes";
    ASSERT_EQ(::symlink((outside / "env").c_str(), (notes + "/swap").c_str()), 0);
    const int fd = ::open(notes.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    std::atomic<bool> done {false};
    std::atomic<int64_t> swaps {0};
    std::thread swapper([&] {
        while (!done.load())
            if (::renameat2(fd, ".venv", fd, "swap", RENAME_EXCHANGE) == 0) ++swaps;
    });
    // The searches run while the swapper swaps: at least 200 of them, and on until it has swapped
    // during them a few times however late it was scheduled (30 s at most).
    const int64_t before = swaps.load();
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    std::set<std::string> offered;
    for (int run = 0; run < 200 || (swaps.load() - before < 10 && std::chrono::steady_clock::now() < deadline); ++run)
        for (const Item& i : DevCacheCleaner::findBuildDirectories(root / "tree")) offered.insert(i.path);
    const int64_t during = swaps.load() - before;
    done = true;
    swapper.join();
    ::close(fd);
    EXPECT_GE(during, 10);
    EXPECT_EQ(offered, std::set<std::string> {});
}

// A folder of the tree that keeps being swapped for a link to an outside folder while the search
// runs: the search never lists what lies behind the link.
TEST(DevCacheCleanerTest, DeepSearchUnderASwappingLinkStaysInItsTree) {
    TempDir root, outside;
    for (int i = 0; i < 30; ++i) {
        root.makeDir("tree/sw/d" + std::to_string(i) + "/deeper");
        outside.writeFile("d" + std::to_string(i) + "/deeper/node_modules/x.js", "outside");
    }
    root.writeFile("tree/mine/node_modules/x.js", "inside");
    const std::string sw = root / "tree/sw", parked = root / "tree/sw-real", link = root / "tree/sw-link";
    ASSERT_EQ(::symlink(outside.path().c_str(), link.c_str()), 0);
    std::atomic<bool> done {false};
    std::thread swapper([&] {
        // Moves the real folder away and the link in, and back, as fast as it can.
        while (!done.load()) {
            ::rename(sw.c_str(), parked.c_str());
            ::rename(link.c_str(), sw.c_str());
            ::rename(sw.c_str(), link.c_str());
            ::rename(parked.c_str(), sw.c_str());
        }
    });
    size_t outsiders = 0;
    for (int run = 0; run < 100; ++run)
        for (const Item& i : DevCacheCleaner::findBuildDirectories(root / "tree"))
            if (i.path != root / "tree/mine/node_modules") ++outsiders;
    done = true;
    swapper.join();
    EXPECT_EQ(outsiders, 0u);
}
