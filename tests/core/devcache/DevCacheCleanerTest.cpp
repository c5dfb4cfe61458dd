#include "core/devcache/DevCacheCleaner.h"
#include "support/TempDir.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace kestrova;
using kestrova::test::ScopedHome;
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
    EXPECT_EQ(shown, (std::vector<std::string> {"Xcode", "Package managers", "Language caches", "Build folders"}));
    EXPECT_EQ(DevCacheCleaner::Category::fromRawValue("Xcode"), std::nullopt);

    struct Case { int64_t count; int64_t bytes; const char* items; const char* size; };
    for (const Case& c : {Case {1, 1536, "1 item", "1.5 KB"}, Case {0, 0, "0 items", "0 B"},
                          Case {1204, int64_t(2) << 30, "1,204 items", "2.0 GB"}}) {
        Item item {"/p", "p", "/p", DevCacheCleaner::Category::buildDirs, c.bytes, c.count, std::nullopt};
        EXPECT_EQ(item.formattedItems(), c.items);
        EXPECT_EQ(item.formattedBytes(), c.size);
    }
    // Equality covers every field, the date included.
    Item a {"/p", "p", "/p", DevCacheCleaner::Category::buildDirs, 1, 1, std::nullopt};
    Item b = a;
    EXPECT_EQ(a, b);
    EXPECT_EQ(std::hash<Item> {}(a), std::hash<Item> {}(b));
    b.lastModified = 5;
    EXPECT_NE(a, b);
}

TEST(DevCacheCleanerTest, TablesAreTheFixedOnes) {
    const auto& rows = DevCacheCleaner::curatedLocations();
    ASSERT_EQ(rows.size(), 20u);
    EXPECT_EQ(rows[0].subpath, "Library/Developer/Xcode/DerivedData");
    EXPECT_EQ(rows[5].subpath, ".cache/org.swift.swiftpm");  // per-user caches live under ~/.cache
    EXPECT_EQ(rows[16].subpath, "go/pkg/mod");
    for (const auto& row : rows) EXPECT_NE(row.category, DevCacheCleaner::Category::buildDirs) << row.name;
    const auto& build = DevCacheCleaner::buildDirectoryNames();
    EXPECT_EQ(build.front(), "node_modules");
    EXPECT_EQ(build.back(), ".swiftpm");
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

    struct Case { const char* rel; std::optional<Metrics> expected; };
    const int64_t linkSize = int64_t((dir / "target").size());
    const Case cases[] = {
        {"empty", Metrics {0, 0, std::nullopt}},
        {"hidden", Metrics {120, 2, 1'700'000'000}},               // hidden files count, newest date wins
        {"bundle", Metrics {7, 1, std::nullopt}},                   // bundle contents add nothing
        {"plain", std::nullopt},                                    // a file where a folder should be
        {"missing", std::nullopt},
        {"linked-folder", std::nullopt},                            // links are not followed
        {"links", Metrics {linkSize, 1, std::nullopt}},             // a link inside counts as itself
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.rel);
        auto m = DevCacheCleaner::metrics(dir / c.rel);
        if (m && c.expected && !c.expected->modified && m->count > 0) m->modified.reset();  // dates of fresh files vary
        EXPECT_EQ(m, c.expected);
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

TEST(DevCacheCleanerTest, CuratedScanFindsTheMappedFoldersLargestFirst) {
    {
        TempDir home;
        std::vector<double> progress;
        EXPECT_TRUE(DevCacheCleaner::scanCurated(home.path(), [&](double f) { progress.push_back(f); }).empty());
        EXPECT_EQ(progress, (std::vector<double> {0, 0.25, 0.5, 0.75, 1.0}));
    }
    TempDir home;
    home.makeDir("go/pkg/mod");                               // empty but there: an item of 0 bytes
    home.writeFile(".cargo/registry", "not a folder");        // a file where a folder should be: nothing
    home.writeFile(".cache/pip/wheel", std::string(400, 'x'));
    home.writeFile(".gradle/caches/a", std::string(50, 'x'));
    home.writeFile(".m2/repository/b", std::string(50, 'x')); // equal to Gradle: table order stays
    home.writeFile("Library/Caches/pip/x", std::string(9000, 'x'));  // the other platform's place: not looked at

    const auto items = DevCacheCleaner::scanCurated(home.path());
    std::vector<std::string> got;
    for (const Item& i : items) got.push_back(i.name);
    EXPECT_EQ(got, (std::vector<std::string> {"pip Cache", "Gradle Caches", "Maven Repository", "go Module Cache"}));
    EXPECT_EQ(items[0].id, home / ".cache/pip");
    EXPECT_EQ(items[0].path, items[0].id);
    EXPECT_EQ(items[0].category, DevCacheCleaner::Category::languageCaches);
    EXPECT_EQ(items[3].bytes, 0);
    EXPECT_EQ(items[3].itemCount, 0);
    EXPECT_EQ(items[3].lastModified, std::nullopt);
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
    root.writeFile("elsewhere/node_modules/y", std::string(5, 'x'));
    root.writeFile("vendor/bundle/gem", "x");                                            // "vendor/bundle" matches nothing
    root.writeFile("notafolder/Pods", "a file named like a build folder");
    ASSERT_EQ(::symlink((root / "elsewhere").c_str(), (root / "link").c_str()), 0);

    std::vector<double> progress;
    const auto items = DevCacheCleaner::findBuildDirectories(root.path(), DevCacheCleaner::buildDirectoryNames(),
                                                             [&](double f) { progress.push_back(f); });
    ASSERT_EQ(items.size(), 4u) << testing::PrintToString(names(items));
    EXPECT_EQ(items[0].path, root / "app/node_modules");
    EXPECT_EQ(items[0].bytes, 500);
    EXPECT_EQ(items[0].itemCount, 2);
    EXPECT_EQ(items[0].name, "node_modules");
    EXPECT_EQ(items[0].category, DevCacheCleaner::Category::buildDirs);
    EXPECT_EQ(items[3].path, root / "elsewhere/node_modules");
    // The two of 100 bytes keep the order in which the walk found them.
    std::vector<std::string> middle {items[1].path, items[2].path};
    std::vector<std::string> found;
    for (const Item& i : DevCacheCleaner::findBuildDirectories(root.path(), {".build", "__pycache__"})) found.push_back(i.path);
    EXPECT_EQ(middle, found);
    EXPECT_EQ(progress, std::vector<double> {1.0});
}

TEST(DevCacheCleanerTest, CancellingStopsTheWalkAtTheNextFolder) {
    TempDir root;
    root.writeFile("a/node_modules/x", std::string(10, 'x'));
    root.writeFile("b/node_modules/x", std::string(20, 'x'));
    root.writeFile("c/node_modules/x", std::string(30, 'x'));

    struct Case { int answerTrueAtPoll; size_t expectedItems; };
    for (const Case& c : {Case {1, 0}, Case {2, 0}, Case {3, 1}}) {
        SCOPED_TRACE(c.answerTrueAtPoll);
        int polls = 0;
        bool progressed = false;
        const auto items = DevCacheCleaner::findBuildDirectories(
            root.path(), DevCacheCleaner::buildDirectoryNames(), [&](double) { progressed = true; },
            [&] { return ++polls >= c.answerTrueAtPoll; });
        EXPECT_EQ(polls, c.answerTrueAtPoll);
        EXPECT_EQ(items.size(), c.expectedItems);
        EXPECT_FALSE(progressed);
    }
    // Uncancelled, every folder taken from the stack is asked about once: the root and a, b, c.
    int polls = 0;
    EXPECT_EQ(DevCacheCleaner::findBuildDirectories(root.path(), DevCacheCleaner::buildDirectoryNames(), {}, [&] {
                  ++polls;
                  return false;
              }).size(),
              3u);
    EXPECT_EQ(polls, 4);
}

TEST(DevCacheCleanerTest, TrashMovesWhatItCanAndReportsThoseIds) {
    ScopedHome home;
    TempDir data;
    const std::string first = data.makeDir("one/node_modules");
    data.writeFile("one/node_modules/x", "x");
    const Item a {first, "node_modules", first, DevCacheCleaner::Category::buildDirs, 1, 1, std::nullopt};
    const Item gone {data / "two/node_modules", "node_modules", data / "two/node_modules",
                     DevCacheCleaner::Category::buildDirs, 1, 1, std::nullopt};
    EXPECT_EQ(DevCacheCleaner::trash({a, gone}), std::vector<std::string> {first});
    struct stat st {};
    EXPECT_NE(::lstat(first.c_str(), &st), 0);
    EXPECT_TRUE(DevCacheCleaner::trash({gone}).empty());
}
