#include "core/devcache/DevCacheCleaner.h"
#include "core/quickwins/QuickWins.h"
#include "core/scan/BloatFilter.h"
#include "core/scan/DiskScanner.h"
#include "core/scan/PathExtension.h"
#include "core/scan/ScanTree.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

using namespace kestrova;
using kestrova::test::TempDir;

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
        {"Build vs build", {{"p/Build/a", 10}, {"p/build/a", 20}}, {}, {"build"}},
        {"bazel- prefix", {{"p/bazel-out/a", 30}, {"p/bazel/a", 5}, {"p/bazel-bin/a", 10}}, {}, {"bazel-out", "bazel-bin"}},
        {"nested node_modules",
         {{"p/node_modules/x/node_modules/y/a", 40}, {"p/node_modules/b", 60}},
         {},
         {"node_modules", "node_modules"}},
        {".git and vendor are not regenerable", {{"p/.git/a", 50}, {"p/vendor/a", 50}, {"p/.venv/a", 1}}, {}, {".venv"}},
        {"a link named like a target", {{"p/src/a", 5}}, {"p/dist", "p/node_modules"}, {}},
        {"an empty matched folder", {{"p/target/.keep", 0}}, {}, {"target"}},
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
    auto tree = DiskScanner().scan(dir / "dist");
    const auto wins = QuickWins::detect(tree->root());
    ASSERT_EQ(wins.size(), 1u);
    EXPECT_EQ(wins[0].id, "scan:" + std::to_string(tree->root()->id()));
    EXPECT_EQ(wins[0].path, dir / "dist");
    EXPECT_EQ(wins[0].bytes, 100);
    EXPECT_EQ(wins[0].detail, "Found under dist. Common build/junk directory.");
    EXPECT_EQ(wins[0].node, tree->root());  // staged as the scanned node itself
    EXPECT_FALSE(wins[0].item);
    EXPECT_TRUE(QuickWins::detect(nullptr).empty());
}

TEST(QuickWinsTest, LimitKeepsTheLargestWithTiesByName) {
    TempDir dir;
    // Ten matches: sizes 100..91, except two of equal size whose order is by name.
    const char* folders[] = {"a/build", "b/dist", "c/target", "d/Pods", "e/venv", "f/.cache", "g/Carthage", "h/.gradle",
                             "i/.swiftpm", "j/__pycache__"};
    const size_t sizes[] = {100, 99, 98, 97, 96, 95, 90, 90, 10, 5};
    for (int i = 0; i < 10; ++i) dir.writeFile(std::string(folders[i]) + "/f", std::string(sizes[i], 'x'));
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
