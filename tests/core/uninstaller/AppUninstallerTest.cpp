#include "core/uninstaller/AppUninstaller.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <plist/plist.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace kestrova;
using kestrova::test::TempDir;

namespace {

// An Info.plist declaring the identifier, in the binary or the XML form.
std::string infoPlist(const std::string& identifier, bool binary) {
    plist_t dict = plist_new_dict();
    plist_dict_set_item(dict, "CFBundleIdentifier", plist_new_string(identifier.c_str()));
    char* data = nullptr;
    uint32_t length = 0;
    if (binary)
        plist_to_bin(dict, &data, &length);
    else
        plist_to_xml(dict, &data, &length);
    std::string out(data, length);
    free(data);
    plist_free(dict);
    return out;
}

// An ".app" bundle of `bytes` payload; with an identifier unless it is null.
std::string makeApp(const TempDir& dir, const std::string& rel, const char* identifier, size_t bytes, bool binary = false) {
    if (identifier) dir.writeFile(rel + "/Contents/Info.plist", infoPlist(identifier, binary));
    return dir.writeFile(rel + "/Contents/MacOS/bin", std::string(bytes, 'x')).substr(0, dir.path().size() + 1 + rel.size());
}

std::vector<std::string> ids(const std::vector<UninstallableApp>& apps) {
    std::vector<std::string> out;
    for (const auto& a : apps) out.push_back(a.id);
    return out;
}

// The blocks a file takes on disk, which is what moving it frees.
int64_t allocated(const std::string& path) {
    struct stat st {};
    return ::lstat(path.c_str(), &st) == 0 ? int64_t(st.st_blocks) * 512 : -1;
}

}  // namespace

TEST(AppUninstallerTest, FindsBundlesAndAppImagesDirectlyInsideTheFolders) {
    TempDir dir, home;
    makeApp(dir, "Apps/Notes.app", "com.example.notes", 50000, /*binary=*/true);
    makeApp(dir, "Apps/Plain.app", nullptr, 3000);
    dir.writeFile("Apps/Tool.AppImage", std::string(200000, 'x'));
    makeApp(dir, "Apps/Utilities/Deep.app", "com.example.deep", 100);  // not direct
    makeApp(dir, "Apps/.Hidden.app", "com.example.hidden", 100);
    makeApp(dir, "Apps/Loud.APP", "com.example.loud", 100);           // extension in capitals
    dir.writeFile("Apps/File.app", "not a folder");
    const auto apps = AppUninstaller::scanApplications({dir / "Apps", dir / "missing"}, home.path());
    EXPECT_EQ(ids(apps), (std::vector<std::string>{"Tool", "com.example.notes", "Plain"}));
    EXPECT_EQ(apps[1].name, "Notes");
    EXPECT_EQ(apps[1].bundlePath, dir / "Apps/Notes.app");
    EXPECT_EQ(apps[0].bundleBytes, allocated(dir / "Apps/Tool.AppImage"));  // a file: its blocks
    EXPECT_EQ(apps[0].extraBytes(), 0);
    EXPECT_EQ(apps[0].totalBytes(), apps[0].bundleBytes);
    EXPECT_TRUE(AppUninstaller::scanApplications({dir / "missing", dir / "none"}, home.path()).empty());
}

TEST(AppUninstallerTest, MergesCopiesByKeyKeepingEveryPath) {
    TempDir dir, home;
    const std::string system = makeApp(dir, "System/Notes.app", "com.example.notes", 4096);
    const std::string user = makeApp(dir, "User/Notes.app", "com.example.notes", 8192, true);
    const auto apps = AppUninstaller::scanApplications({dir / "System", dir / "User"}, home.path());
    ASSERT_EQ(apps.size(), 1u);
    EXPECT_EQ(apps[0].bundlePath, user);
    EXPECT_EQ(apps[0].bundlePaths, (std::vector<std::string>{system, user}));
    EXPECT_EQ(apps[0].bundleBytes, AppUninstaller::directoryBytes(system) + AppUninstaller::directoryBytes(user));
}

TEST(AppUninstallerTest, OrderByTotalThenNameInByteOrder) {
    TempDir dir, home;
    for (const char* name : {"alpha", "Zeta", "Beta"}) dir.writeFile(std::string("A/") + name + ".AppImage", std::string(10000, 'x'));
    dir.writeFile("A/Big.AppImage", std::string(20000, 'x'));
    const auto apps = AppUninstaller::scanApplications({dir / "A"}, home.path());
    EXPECT_EQ(ids(apps), (std::vector<std::string>{"Big", "Beta", "Zeta", "alpha"}));
}

TEST(AppUninstallerTest, EightLeftoverRowsThroughTheLinuxFolders) {
    TempDir dir, home;
    makeApp(dir, "A/Notes.app", "com.x", 100);
    const std::pair<std::string, const char*> rows[] = {
        {"Library/Containers/com.x/data", "Container data"},
        {"Library/Group Containers/com.x/data", "Group container"},
        {".cache/com.x/data", "Caches"},
        {".local/share/Notes/data", "Application Support"},
        {".config/com.x", "Preferences"},
        {".local/state/Notes/log", "Logs"},
        {"Library/Saved Application State/com.x.savedState/w", "Saved State"},
        {"Library/WebKit/com.x/db", "WebKit data"},
    };
    for (const auto& [rel, label] : rows) home.writeFile(rel, std::string(10, 'x'));
    home.makeDir(".cache/Notes");                     // keyed by identifier, not by name
    home.writeFile("Library/Logs/Notes/log", "x");    // the macOS spelling is not looked at
    const auto apps = AppUninstaller::scanApplications({dir / "A"}, home.path());
    ASSERT_EQ(apps.size(), 1u);
    ASSERT_EQ(apps[0].components.size(), 8u);
    for (size_t i = 0; i < 8; ++i) {
        EXPECT_EQ(apps[0].components[i].label, rows[i].second);
        EXPECT_GE(apps[0].components[i].bytes, 1);
    }
    EXPECT_EQ(apps[0].components[4].path, home / ".config/com.x");
    EXPECT_EQ(apps[0].components[4].bytes, allocated(home / ".config/com.x"));  // a file: its blocks
    EXPECT_EQ(apps[0].extraBytes(), [&] {
        int64_t s = 0;
        for (const auto& c : apps[0].components) s += c.bytes;
        return s;
    }());
}

TEST(AppUninstallerTest, IdentifiersEnterLeftoverPathsOnlyAsOnePlainComponent) {
    struct Case {
        const char* identifier;
        bool keyRowsLooked;
    };
    const Case cases[] = {{"", false}, {".", false}, {"..", false}, {"a/b", false}, {"com.x", true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.identifier);
        TempDir dir, home;
        makeApp(dir, "A/Notes.app", c.identifier, 100);
        // Whatever a bad key could reach: all of the caches, the home's own Library, a nested item.
        home.writeFile(".cache/other/data", std::string(50, 'x'));
        home.writeFile("Library/Containers/a/b/data", std::string(50, 'x'));
        home.writeFile("Library/WebKit/data", std::string(50, 'x'));
        home.writeFile(".cache/com.x/data", std::string(50, 'x'));
        home.writeFile(".local/share/Notes/data", std::string(50, 'x'));  // by name: always looked at
        const auto apps = AppUninstaller::scanApplications({dir / "A"}, home.path());
        ASSERT_EQ(apps.size(), 1u);
        EXPECT_EQ(apps[0].id, c.identifier);
        std::vector<std::string> labels;
        for (const auto& comp : apps[0].components) labels.push_back(comp.label);
        if (c.keyRowsLooked)
            EXPECT_EQ(labels, (std::vector<std::string>{"Caches", "Application Support"}));
        else
            EXPECT_EQ(labels, (std::vector<std::string>{"Application Support"}));
    }
}

TEST(AppUninstallerTest, DirectoryBytes) {
    // What a move frees: every allocated block inside, hidden files and folders' own blocks
    // included; a link inside or at the path itself is the link, never what it points at.
    TempDir dir;
    EXPECT_EQ(AppUninstaller::directoryBytes(dir / "missing"), 0);
    dir.writeFile("empty.plist");
    EXPECT_EQ(AppUninstaller::directoryBytes(dir / "empty.plist"), 0);
    dir.writeFile("f/.hidden", std::string(8192, 'x'));
    dir.writeFile("f/.dot/inner", std::string(8192, 'x'));
    dir.writeFile("big", std::string(1 << 20, 'x'));
    ASSERT_EQ(::symlink((dir / "big").c_str(), (dir / "f/link").c_str()), 0);
    ASSERT_EQ(::symlink((dir / "f").c_str(), (dir / "link-to-f").c_str()), 0);
    int64_t expected = 0;
    for (const char* rel : {"f", "f/.hidden", "f/.dot", "f/.dot/inner", "f/link"}) {
        struct stat st {};
        ASSERT_EQ(::lstat((dir / rel).c_str(), &st), 0);
        expected += int64_t(st.st_blocks) * 512;
    }
    EXPECT_EQ(AppUninstaller::directoryBytes(dir / "f"), expected);
    EXPECT_LT(AppUninstaller::directoryBytes(dir / "link-to-f"), 8192);
}

TEST(AppUninstallerTest, InfoPlistIsReadOnlyFromARegularFile) {
    TempDir dir;
    const std::string xml = dir.writeFile("xml.plist", infoPlist("com.xml", false));
    const std::string bin = dir.writeFile("bin.plist", infoPlist("com.bin", true));
    EXPECT_EQ(AppUninstaller::bundleIdentifier(xml), "com.xml");
    EXPECT_EQ(AppUninstaller::bundleIdentifier(bin), "com.bin");
    ASSERT_EQ(::symlink(xml.c_str(), (dir / "link.plist").c_str()), 0);
    EXPECT_EQ(AppUninstaller::bundleIdentifier(dir / "link.plist"), std::nullopt);
    ASSERT_EQ(::mkfifo((dir / "fifo.plist").c_str(), 0600), 0);
    EXPECT_EQ(AppUninstaller::bundleIdentifier(dir / "fifo.plist"), std::nullopt);  // does not wait on it
    EXPECT_EQ(AppUninstaller::bundleIdentifier(dir.writeFile("junk.plist", "not a list")), std::nullopt);
}
