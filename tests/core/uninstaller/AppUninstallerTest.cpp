/*
 * Runs AppUninstaller::scanApplications over temporary folders and checks which applications it
 * finds, how it keys and merges copies, how it measures them, and which leftovers below a separate
 * temporary home it attaches to each one. Applications are made on disk either by makeApp, which
 * writes a bundle with an optional Info.plist serialised through libplist, or by writing an
 * AppImage file directly. The helpers ids, paths and leftovers reduce results to plain vectors
 * that are compared whole, so order is part of every expectation. A file-scope environment setting
 * points KESTROVA_SYSTEM_ROOT at a path that does not exist, so no program on the test machine
 * changes which names count as shared.
 */
#include "core/uninstaller/AppUninstaller.h"
#include "support/Files.h"
#include "support/MountNamespace.h"
#include "support/ScopedEnvironment.h"
#include "support/TempDir.h"
#include "support/Unreadable.h"

#include <gtest/gtest.h>

#include <plist/plist.h>
#include <algorithm>
#include <stdexcept>
#include <sys/stat.h>
#include <unistd.h>

using namespace kestrova;
using kestrova::test::ScopedEnvironment;
using kestrova::test::ScopedHome;
using kestrova::test::TempDir;
using kestrova::test::allocated;

namespace {

// The programs of the machine that runs the tests would decide which names are shared: these
// tests see a system without programs unless one gives them some.
const ScopedEnvironment emptySystem("KESTROVA_SYSTEM_ROOT", "/nonexistent/kestrova-test-system");

// An Info.plist declaring the identifier, in the binary or the XML form.
std::string infoPlist(const std::string& identifier, bool binary) {
    // Builds a dictionary with one key and serialises it; libplist allocates the output buffer, so
    // it is copied into a string before being freed along with the dictionary.
    plist_t dict = plist_new_dict();
    plist_dict_set_item(dict, "CFBundleIdentifier", plist_new_string(identifier.c_str()));
    char* data = nullptr;
    uint32_t length = 0;
    if (binary)
        plist_to_bin(dict, &data, &length);
    else
        plist_to_xml(dict, &data, &length);
    // The length is passed explicitly because the binary form may contain zero bytes.
    std::string out(data, length);
    free(data);
    plist_free(dict);
    return out;
}

// An ".app" bundle of `bytes` payload; with an identifier unless it is null.
std::string makeApp(const TempDir& dir, const std::string& rel, const char* identifier, size_t bytes, bool binary = false) {
    // With a null identifier no Info.plist is written, so the scanner has to key the bundle by its
    // name.
    if (identifier) dir.writeFile(rel + "/Contents/Info.plist", infoPlist(identifier, binary));
    // writeFile returns the full path of the file it wrote; keeping the directory, a slash and rel
    // gives the bundle folder, e.g. for dir /t and rel Apps/X.app the path
    // /t/Apps/X.app/Contents/MacOS/bin becomes /t/Apps/X.app.
    return dir.writeFile(rel + "/Contents/MacOS/bin", std::string(bytes, 'x')).substr(0, dir.path().size() + 1 + rel.size());
}

std::vector<std::string> ids(const std::vector<UninstallableApp>& apps) {
    std::vector<std::string> out;
    for (const auto& a : apps) out.push_back(a.id);
    return out;
}

std::vector<std::string> paths(const std::vector<FoundItem>& items) {
    std::vector<std::string> out;
    for (const auto& i : items) out.push_back(i.path());
    return out;
}

// label and path below home of every leftover, in order.
std::vector<std::pair<std::string, std::string>> leftovers(const UninstallableApp& app, const std::string& home) {
    std::vector<std::pair<std::string, std::string>> out;
    // Assumes each leftover lies below home and cuts off home plus its slash, so the expectations
    // do not depend on the temporary folder's name.
    for (const auto& c : app.components) out.emplace_back(c.label, c.path.substr(home.size() + 1));
    return out;
}

// Throws instead of returning a dangling reference, so an application that is not listed fails the
// test under its name.
const UninstallableApp& named(const std::vector<UninstallableApp>& apps, const std::string& name) {
    for (const auto& a : apps)
        if (a.name == name) return a;
    throw std::runtime_error("not listed: " + name);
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
    dir.makeDir("Apps/Folder.AppImage");                               // not a file
    // Links named like applications: moving one would leave the application it points to.
    ASSERT_EQ(::symlink((dir / "Apps/Notes.app").c_str(), (dir / "Apps/Linked.app").c_str()), 0);
    ASSERT_EQ(::symlink((dir / "Apps/Tool.AppImage").c_str(), (dir / "Apps/Linked.AppImage").c_str()), 0);
    // A folder in the list that does not exist is skipped without an error.
    const auto apps = AppUninstaller::scanApplications({dir / "Apps", dir / "missing"}, home.path());
    // Sorted by size: the 200000-byte AppImage, then the 50000-byte bundle, then the 3000-byte
    // one. The nested, hidden and capital-extension bundles, the file named .app, the folder named
    // .AppImage and both links are absent. A bundle without Info.plist is keyed by its name, and
    // an AppImage by its lower-cased key.
    EXPECT_EQ(ids(apps), (std::vector<std::string>{"tool", "com.example.notes", "Plain"}));
    EXPECT_EQ(apps[1].name, "Notes");
    EXPECT_EQ(apps[1].bundlePath, dir / "Apps/Notes.app");
    EXPECT_EQ(apps[0].bundleBytes, allocated(dir / "Apps/Tool.AppImage"));  // a file: its blocks
    // Here the AppImage has no leftovers, so extraBytes is zero and the total is the file's own
    // blocks.
    EXPECT_EQ(apps[0].extraBytes(), 0);
    EXPECT_EQ(apps[0].totalBytes(), apps[0].bundleBytes);
    EXPECT_TRUE(AppUninstaller::scanApplications({dir / "missing", dir / "none"}, home.path()).empty());
}

// A folder looked in that cannot be read is named with its reason, also through a link, never
// taken for one that holds nothing; a folder that is not there is no failure.
TEST(AppUninstallerTest, FoldersThatCannotBeReadAreNamed) {
    TempDir dir, home;
    dir.writeFile("Locked/Tool.AppImage", std::string(100, 'x'));
    dir.writeFile("Open/Notes.AppImage", std::string(100, 'x'));
    ASSERT_EQ(::symlink((dir / "Locked").c_str(), (dir / "Linked").c_str()), 0);
    home.writeFile(".local/state/notes/log", "x");
    test::Unreadable lockedApps(dir / "Locked"), lockedLogs(home / ".local/state");
    // Skips instead of passing when the folders stay readable, since the checks below would then
    // prove nothing.
    if (!lockedApps.effective()) GTEST_SKIP() << lockedApps.reason();
    if (!lockedLogs.effective()) GTEST_SKIP() << lockedLogs.reason();
    std::vector<std::string> unreadable;
    // Locked is given both directly and through the Linked link; missing must not be reported, and
    // Open must still yield its AppImage.
    const auto apps = AppUninstaller::scanApplications({dir / "Locked", dir / "Linked", dir / "missing", dir / "Open"},
                                                       home.path(), &unreadable);
    EXPECT_EQ(ids(apps), (std::vector<std::string>{"notes"}));
    // The expected order is the folders in argument order, then the home's state folder that
    // failed during the leftover search for notes.
    const std::string expected[] = {dir / "Locked", dir / "Linked", home / ".local/state"};
    ASSERT_EQ(unreadable.size(), std::size(expected));
    for (size_t i = 0; i < std::size(expected); ++i) {
        // Each message is the fixed prefix, the path, a colon and a reason that is not empty.
        const std::string prefix = "This folder could not be read: " + expected[i] + ": ";
        EXPECT_TRUE(unreadable[i].starts_with(prefix) && unreadable[i].size() > prefix.size()) << unreadable[i];
    }
    unreadable.clear();
    // A home that does not exist and a folder that does not exist add no messages.
    AppUninstaller::scanApplications({dir / "Open", dir / "missing"}, dir / "missing", &unreadable);
    EXPECT_TRUE(unreadable.empty());
}

TEST(AppUninstallerTest, EachFolderHoldsOnlyItsKinds) {
    TempDir dir, home;
    makeApp(dir, "Bin/Bundle.app", "com.example.bundle", 100);
    dir.writeFile("Bin/Tool.AppImage", std::string(100, 'x'));
    makeApp(dir, "System/Other.app", "com.example.other", 100);
    dir.writeFile("System/Image.AppImage", std::string(100, 'x'));
    // The second and third constructor arguments select bundles and AppImages, matching the
    // bundles and appImages fields read below, so Bin yields only its AppImage and System only its
    // bundle.
    const auto apps = AppUninstaller::scanApplications(
        {AppUninstaller::SourceFolder(dir / "Bin", false, true), AppUninstaller::SourceFolder(dir / "System", true, false)},
        home.path());
    std::vector<std::string> found = ids(apps);
    std::sort(found.begin(), found.end());
    EXPECT_EQ(found, (std::vector<std::string>{"com.example.other", "tool"}));
}

TEST(AppUninstallerTest, DefaultLocationsFollowTheHomeAndTheDownloadsFolder) {
    ScopedHome home;
    auto where = [] {
        std::vector<std::string> out;
        for (const auto& f : AppUninstaller::defaultLocations())
            out.push_back(f.path + (f.bundles ? " app" : "") + (f.appImages ? " AppImage" : ""));
        return out;
    };
    const std::string h = home.home();
    // The fourth entry is the downloads folder; without a user-dirs file it is Downloads below
    // home.
    EXPECT_EQ(where(), (std::vector<std::string>{"/Applications app", h + "/Applications app AppImage",
                                                 h + "/.local/bin AppImage", h + "/Downloads AppImage", "/opt AppImage"}));
    // A user-dirs.dirs file below the home's config folder moves it, with $HOME expanded and the
    // non-ASCII name kept.
    home.root().writeFile("home/.config/user-dirs.dirs", "XDG_DOWNLOAD_DIR=\"$HOME/Téléchargements\"\n");
    EXPECT_EQ(where()[3], h + "/Téléchargements AppImage");
}

TEST(AppUninstallerTest, AppImageKeys) {
    // Traced keys: Obsidian-1.4.16-x86_64 drops the architecture and version and is lower-cased to
    // obsidian; FreeCAD_0.21.2 shows that an underscore before a version also ends the name, while
    // LM_Studio keeps its underscore; a name that would shrink to nothing, such as x86_64 or
    // 1.2.3, stays whole; a hexadecimal commit is kept because it is not a version.
    const std::pair<const char*, const char*> cases[] = {
        {"Obsidian-1.4.16-x86_64.AppImage", "obsidian"},
        {"Obsidian-1.4.16.AppImage", "obsidian"},
        {"Krita.AppImage", "krita"},
        {"krita-5.2.2-x86_64.AppImage", "krita"},
        {"balenaEtcher-1.18.11-x64.AppImage", "balenaetcher"},
        {"Nextcloud-3.10.1-x86_64.AppImage", "nextcloud"},
        {"FreeCAD_0.21.2-Linux-x86_64.AppImage", "freecad"},
        {"Cursor-0.42.3-aarch64.AppImage", "cursor"},
        {"appimagetool-x86_64.AppImage", "appimagetool"},
        {"Foo-v2.0-beta2-amd64.AppImage", "foo"},
        {"Bitwarden-2024.1.0.AppImage", "bitwarden"},
        {"Super Tux 0.6.3.AppImage", "super tux"},
        {"LM_Studio-0.2.31.AppImage", "lm_studio"},
        {"x86_64.AppImage", "x86_64"},   // nothing would be left: the name stays
        {"1.2.3.AppImage", "1.2.3"},
        {"Tool2-3.AppImage", "tool2"},     // digits inside the name stay
        {"Inkscape-c4e8f9e-x86_64.AppImage", "inkscape-c4e8f9e"},  // a commit is not a version
    };
    for (const auto& [name, key] : cases) EXPECT_EQ(AppUninstaller::appImageKey(name), key) << name;
}

TEST(AppUninstallerTest, MergesCopiesByKeyKeepingEveryPath) {
    TempDir dir, home;
    const std::string system = makeApp(dir, "System/Notes.app", "com.example.notes", 4096);
    const std::string user = makeApp(dir, "User/Notes.app", "com.example.notes", 8192, true);
    dir.writeFile("User/Obsidian-1.4.16.AppImage", std::string(100, 'x'));
    dir.writeFile("Downloads/obsidian-1.5.0-x86_64.AppImage", std::string(200, 'x'));  // same key, any case
    // Both Notes bundles carry one identifier and both Obsidian files reduce to the key obsidian,
    // so four items merge into two applications.
    const auto apps = AppUninstaller::scanApplications({dir / "System", dir / "User", dir / "Downloads"}, home.path());
    ASSERT_EQ(apps.size(), 2u);
    const auto& notes = named(apps, "Notes");
    // bundlePath is the User copy, while bundles keeps both paths in the order of the folders
    // given and bundleBytes sums their sizes.
    EXPECT_EQ(notes.bundlePath, user);
    EXPECT_EQ(paths(notes.bundles), (std::vector<std::string>{system, user}));
    EXPECT_EQ(notes.bundleBytes, AppUninstaller::directoryBytes(system) + AppUninstaller::directoryBytes(user));
    // The display name comes from the Downloads file, but the id is the shared key.
    const auto& obsidian = named(apps, "obsidian-1.5.0-x86_64");
    EXPECT_EQ(obsidian.id, "obsidian");
    EXPECT_EQ(obsidian.bundleBytes,
              allocated(dir / "User/Obsidian-1.4.16.AppImage") + allocated(dir / "Downloads/obsidian-1.5.0-x86_64.AppImage"));
    EXPECT_EQ(paths(obsidian.bundles), (std::vector<std::string>{dir / "User/Obsidian-1.4.16.AppImage",
                                                                 dir / "Downloads/obsidian-1.5.0-x86_64.AppImage"}));
}

TEST(AppUninstallerTest, OrderByTotalThenNameInByteOrder) {
    TempDir dir, home;
    for (const char* name : {"alpha", "Zeta", "Beta"}) dir.writeFile(std::string("A/") + name + ".AppImage", std::string(10000, 'x'));
    dir.writeFile("A/Big.AppImage", std::string(20000, 'x'));
    const auto apps = AppUninstaller::scanApplications({dir / "A"}, home.path());
    // Big has the largest allocation and comes first; the three 10000-byte files tie, and byte
    // order puts upper-case B (66) and Z (90) before lower-case a (97).
    EXPECT_EQ(ids(apps), (std::vector<std::string>{"big", "beta", "zeta", "alpha"}));
}

// A developer's home: AppImages with versions, leftovers named in another case, a settings
// file, a launcher, and things that only look related.
TEST(AppUninstallerTest, FindsTheLeftoversOfARealHome) {
    TempDir dir, home;
    // The returned path is written into the launcher files below, so matching depends on the exact
    // AppImage path.
    const std::string krita = dir.writeFile("Applications/Krita-5.2.2-x86_64.AppImage", std::string(1000, 'k'));
    dir.writeFile("Downloads/Obsidian-1.4.16.AppImage", std::string(1000, 'o'));
    makeApp(dir, "Applications/Notes.app", "org.example.Notes", 100);
    home.writeFile(".config/obsidian/obsidian.json", "{}");
    home.writeFile(".config/Obsidian Notes/x", "not the same name");
    home.writeFile(".local/share/krita/brushes", std::string(3000, 'b'));
    home.writeFile(".config/kritarc", "[General]\n");
    // kritarc is the key followed by rc and matches; kritadisplayrc only begins with the key and
    // must not.
    home.writeFile(".config/kritadisplayrc", "another program's file");
    home.writeFile(".cache/Krita/thumbs", std::string(100, 't'));
    home.writeFile(".local/state/KRITA/log", "x");
    home.writeFile(".cache/org.example.notes/c", "x");  // by identifier, any case
    home.writeFile(".local/share/notes/n", "x");        // by name
    // Matched because an Exec line, quoted and followed by an argument, names the AppImage's exact
    // path.
    home.writeFile(".local/share/applications/appimagekit-krita.desktop",
                   "[Desktop Entry]\nName=Krita\nExec=\"" + krita + "\" %U\nIcon=krita\n\n[Desktop Action New]\nExec=" + krita +
                       " --new\n");
    // Not matched: here the path is only an argument of another program, with a trailing x, and it
    // appears exactly only in TryExec.
    home.writeFile(".local/share/applications/other.desktop",
                   "[Desktop Entry]\nExec=/usr/bin/krita-launcher " + krita + "x\nTryExec=" + krita + "\n");
    // Not a .desktop file, so its Exec line is ignored.
    home.writeFile(".local/share/applications/not-a-launcher.txt", "Exec=" + krita);

    const auto apps = AppUninstaller::scanApplications({dir / "Applications", dir / "Downloads"}, home.path());
    using Rows = std::vector<std::pair<std::string, std::string>>;
    // Leftovers come in the category order Caches, Data, Settings, Logs, Launcher, and a folder
    // matches in any case, so both Krita and KRITA belong to the key krita.
    EXPECT_EQ(leftovers(named(apps, "Krita-5.2.2-x86_64"), home.path()),
              (Rows{{"Caches", ".cache/Krita"},
                    {"Data", ".local/share/krita"},
                    {"Settings", ".config/kritarc"},
                    {"Logs", ".local/state/KRITA"},
                    {"Launcher", ".local/share/applications/appimagekit-krita.desktop"}}));
    // Only the folder named exactly after the key matches; Obsidian Notes stays.
    EXPECT_EQ(leftovers(named(apps, "Obsidian-1.4.16"), home.path()), (Rows{{"Settings", ".config/obsidian"}}));
    EXPECT_EQ(leftovers(named(apps, "Notes"), home.path()),
              (Rows{{"Caches", ".cache/org.example.notes"}, {"Data", ".local/share/notes"}}));
    const auto& components = named(apps, "Krita-5.2.2-x86_64").components;
    for (const auto& c : components) {
        // Every listed leftover has a size of at least one byte, and its item refers to the same
        // path.
        EXPECT_GE(c.bytes, 1);
        EXPECT_EQ(c.item.path(), c.path);
    }
    EXPECT_EQ(components[2].bytes, allocated(home / ".config/kritarc"));  // a file: its blocks
}

// A leftover that is a mount point, or a folder holding one, is never listed: moving it would
// carry the mounted volume into the Trash. The other leftovers still are.
TEST(AppUninstallerTest, ALeftoverHoldingAMountIsNeverListed) {
    KESTROVA_SKIP_UNLESS_PRIVATE_MOUNTS();
    TempDir dir, home, volume;
    volume.writeFile("kept.txt", "the volume's own");
    dir.writeFile("A/Tool.AppImage", std::string(1000, 'x'));
    home.writeFile(".local/share/tool/db", std::string(3000, 'd'));
    home.makeDir(".local/share/tool/backups/mounted");
    home.writeFile(".config/tool/settings", "x");
    home.makeDir(".cache/tool");
    home.writeFile(".local/state/tool/log", "x");
    // One bind mount sits deep inside the data folder and the other covers the cache folder
    // itself.
    kestrova::test::ScopedBindMount inside(volume.path(), home / ".local/share/tool/backups/mounted");
    kestrova::test::ScopedBindMount itself(volume.path(), home / ".cache/tool");
    ASSERT_TRUE(inside.mounted() && itself.mounted()) << inside.why() << itself.why();
    const auto apps = AppUninstaller::scanApplications({dir / "A"}, home.path());
    using Rows = std::vector<std::pair<std::string, std::string>>;
    // Data and Caches are dropped whole, including the data folder's ordinary db file, while the
    // leftovers without mounts stay.
    EXPECT_EQ(leftovers(named(apps, "Tool"), home.path()), (Rows {{"Settings", ".config/tool"}, {"Logs", ".local/state/tool"}}));
}

TEST(AppUninstallerTest, XdgFoldersOfTheEnvironmentAreHonoured) {
    ScopedHome home;
    TempDir dir, config;
    // XDG_CONFIG_HOME replaces the home's config folder in the search for settings.
    ScopedEnvironment redirect("XDG_CONFIG_HOME", config.path());
    dir.writeFile("A/Tool.AppImage", std::string(10, 'x'));
    config.writeFile("tool/settings", "x");
    home.root().writeFile("home/.config/tool/settings", "not looked at");
    // With no home argument the scan takes the home from the environment, so the settings under
    // home/.config must not be found.
    const auto apps = AppUninstaller::scanApplications({dir / "A"});
    ASSERT_EQ(apps.size(), 1u);
    ASSERT_EQ(apps[0].components.size(), 1u);
    EXPECT_EQ(apps[0].components[0].path, config / "tool");
}

// Names every program shares are never an application's leftovers, whatever it is called.
TEST(AppUninstallerTest, SharedFoldersAreNeverLeftovers) {
    struct Case {
        const char* bundle;      // an AppImage's file name, or a bundle's identifier
        const char* sharedPath;  // what a careless match would offer
    };
    // Each name would match a shared folder if shared names were not excluded; the last case
    // reaches it through a bundle identifier instead of an AppImage key.
    const Case cases[] = {
        {"dconf.AppImage", ".config/dconf/user"},
        {"keyrings.AppImage", ".local/share/keyrings/login.keyring"},
        {"autostart.AppImage", ".config/autostart/x.desktop"},
        {"systemd.AppImage", ".config/systemd/user/x.service"},
        {"applications.AppImage", ".local/share/applications/x.desktop"},
        {"Trash-2.0.AppImage", ".local/share/Trash/files/x"},
        {"gtk-3.0.AppImage", ".config/gtk-3.0/settings.ini"},
        {"dconf", ".config/dconf/user"},  // a bundle identifier
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.bundle);
        TempDir dir, home;
        const std::string bundle = c.bundle;
        // The name chooses the kind: an AppImage file, or a bundle that carries the name as its
        // identifier.
        if (bundle.ends_with(".AppImage"))
            dir.writeFile("A/" + bundle, std::string(100, 'x'));
        else
            makeApp(dir, "A/Settings.app", c.bundle, 100);
        home.writeFile(c.sharedPath, std::string(100, 's'));
        const auto apps = AppUninstaller::scanApplications({dir / "A"}, home.path());
        ASSERT_EQ(apps.size(), 1u);
        // The streamed path is evaluated only when the check fails, which is exactly when
        // components holds an element.
        EXPECT_TRUE(apps[0].components.empty()) << apps[0].components[0].path;
    }
}

TEST(AppUninstallerTest, ALinkLeftoverIsMeasuredAsTheLink) {
    TempDir dir, home, outside;
    dir.writeFile("A/Tool.AppImage", std::string(10, 'x'));
    outside.writeFile("big", std::string(1 << 20, 'x'));
    home.makeDir(".cache");
    // The cache leftover is a link to a folder that holds a 1 MiB file.
    ASSERT_EQ(::symlink(outside.path().c_str(), (home / ".cache/tool").c_str()), 0);
    const auto apps = AppUninstaller::scanApplications({dir / "A"}, home.path());
    ASSERT_EQ(apps.size(), 1u);
    struct stat link {};
    ASSERT_EQ(::lstat((home / ".cache/tool").c_str(), &link), 0);
    // A link stored inside its inode takes no blocks; removing it would free nothing, so it is not
    // listed.
    if (link.st_blocks == 0) {
        EXPECT_TRUE(apps[0].components.empty());  // the link takes no blocks: nothing to free
    } else {
        ASSERT_EQ(apps[0].components.size(), 1u);
        // The size is the link's own blocks times 512, never the megabyte it points at.
        EXPECT_EQ(apps[0].components[0].bytes, int64_t(link.st_blocks) * 512);
        EXPECT_TRUE(apps[0].components[0].item.isSymbolicLink());
    }
}

TEST(AppUninstallerTest, IdentifiersEnterLeftoverMatchesOnlyAsOnePlainComponent) {
    // Empty, dot, dot-dot and a name with a slash are each refused as path components; only com.x
    // adds its cache folder.
    const std::pair<const char*, bool> cases[] = {{"", false}, {".", false}, {"..", false}, {"a/b", false}, {"com.x", true}};
    for (const auto& [identifier, byIdentifier] : cases) {
        SCOPED_TRACE(identifier);
        TempDir dir, home;
        makeApp(dir, "A/Notes.app", identifier, 100);
        // other/data is present so that an identifier resolving to the cache folder itself or to
        // its parent would show up as a Caches leftover.
        home.writeFile(".cache/other/data", std::string(50, 'x'));
        home.writeFile(".cache/com.x/data", std::string(50, 'x'));
        home.writeFile(".local/share/Notes/data", std::string(50, 'x'));  // by name: always looked at
        const auto apps = AppUninstaller::scanApplications({dir / "A"}, home.path());
        ASSERT_EQ(apps.size(), 1u);
        // The identifier is still the id, even when it is refused for matching.
        EXPECT_EQ(apps[0].id, identifier);
        std::vector<std::string> labels;
        for (const auto& comp : apps[0].components) labels.push_back(comp.label);
        const std::vector<std::string> expected = byIdentifier ? std::vector<std::string>{"Caches", "Data"} : std::vector<std::string>{"Data"};
        EXPECT_EQ(labels, expected);
    }
}

TEST(AppUninstallerTest, DirectoryBytes) {
    // What a move frees: every allocated block inside, hidden files and folders' own blocks
    // included; a link inside or at the path itself is the link, never what it points at.
    TempDir dir;
    // A missing path measures zero, as does an empty file that holds no blocks.
    EXPECT_EQ(AppUninstaller::directoryBytes(dir / "missing"), 0);
    dir.writeFile("empty.plist");
    EXPECT_EQ(AppUninstaller::directoryBytes(dir / "empty.plist"), 0);
    dir.writeFile("f/.hidden", std::string(8192, 'x'));
    dir.writeFile("f/.dot/inner", std::string(8192, 'x'));
    dir.writeFile("big", std::string(1 << 20, 'x'));
    ASSERT_EQ(::symlink((dir / "big").c_str(), (dir / "f/link").c_str()), 0);
    ASSERT_EQ(::symlink((dir / "f").c_str(), (dir / "link-to-f").c_str()), 0);
    int64_t expected = 0;
    // The expectation is built with lstat, so f's own blocks and the link's blocks count, but
    // never big.
    for (const char* rel : {"f", "f/.hidden", "f/.dot", "f/.dot/inner", "f/link"}) {
        struct stat st {};
        ASSERT_EQ(::lstat((dir / rel).c_str(), &st), 0);
        expected += int64_t(st.st_blocks) * 512;
    }
    EXPECT_EQ(AppUninstaller::directoryBytes(dir / "f"), expected);
    // A link to f is measured as the link, far below the two 8192-byte files inside f.
    EXPECT_LT(AppUninstaller::directoryBytes(dir / "link-to-f"), 8192);
}

TEST(AppUninstallerTest, InfoPlistIsReadOnlyFromARegularFile) {
    TempDir dir;
    const std::string xml = dir.writeFile("xml.plist", infoPlist("com.xml", false));
    const std::string bin = dir.writeFile("bin.plist", infoPlist("com.bin", true));
    EXPECT_EQ(AppUninstaller::bundleIdentifier(xml), "com.xml");
    EXPECT_EQ(AppUninstaller::bundleIdentifier(bin), "com.bin");
    ASSERT_EQ(::symlink(xml.c_str(), (dir / "link.plist").c_str()), 0);
    // A link to a valid plist is refused rather than followed.
    EXPECT_EQ(AppUninstaller::bundleIdentifier(dir / "link.plist"), std::nullopt);
    ASSERT_EQ(::mkfifo((dir / "fifo.plist").c_str(), 0600), 0);
    EXPECT_EQ(AppUninstaller::bundleIdentifier(dir / "fifo.plist"), std::nullopt);  // does not wait on it
    // Content that is no plist gives nullopt instead of an error.
    EXPECT_EQ(AppUninstaller::bundleIdentifier(dir.writeFile("junk.plist", "not a list")), std::nullopt);
}

TEST(AppUninstallerTest, InfoPlistIsNotReadThroughALinkInTheBundle) {
    TempDir dir, home, outside;
    outside.writeFile("Contents/Info.plist", infoPlist("com.elsewhere", false));
    dir.writeFile("A/Linked.app/MacOS/bin", "x");
    // Contents is a link to another tree whose plist declares a different identifier.
    ASSERT_EQ(::symlink((outside / "Contents").c_str(), (dir / "A/Linked.app/Contents").c_str()), 0);
    const auto apps = AppUninstaller::scanApplications({dir / "A"}, home.path());
    ASSERT_EQ(apps.size(), 1u);
    EXPECT_EQ(apps[0].id, "Linked");  // keyed by its name
}

// The KDE desktop's own names are taken exactly: an application whose name begins with "kde"
// keeps its leftovers, the desktop's settings stay.
TEST(AppUninstallerTest, AnApplicationNamedLikeTheKdeDesktopKeepsItsLeftovers) {
    TempDir dir, home;
    dir.writeFile("A/kdenlive-24.08.1-x86_64.AppImage", std::string(100, 'k'));
    // The key kdeglobals equals the name of the desktop's settings file exactly, so that file
    // stays.
    dir.writeFile("A/kdeglobals.AppImage", std::string(100, 'g'));
    home.writeFile(".config/kdenliverc", "[General]\n");
    home.writeFile(".local/share/kdenlive/profiles", std::string(100, 'p'));
    home.writeFile(".cache/kdenlive/thumbs", std::string(100, 't'));
    home.writeFile(".config/kdeglobals", "[General]\n");
    home.writeFile(".config/QtProject.conf", "[FileDialog]\n");
    const auto apps = AppUninstaller::scanApplications({dir / "A"}, home.path());
    using Rows = std::vector<std::pair<std::string, std::string>>;
    // kdenlive matches its folders and its rc file even though its name begins with kde.
    EXPECT_EQ(leftovers(named(apps, "kdenlive-24.08.1-x86_64"), home.path()),
              (Rows{{"Caches", ".cache/kdenlive"}, {"Data", ".local/share/kdenlive"}, {"Settings", ".config/kdenliverc"}}));
    EXPECT_TRUE(named(apps, "kdeglobals").components.empty());
}

// Shared names are taken as the desktop spells them: the Session messenger's "Session" folder is
// its own, the desktop's "session" folder stays.
TEST(AppUninstallerTest, AnApplicationNamedLikeASharedNameKeepsItsOwnSpelling) {
    TempDir dir, home;
    dir.writeFile("A/Session-1.14.2-x86_64.AppImage", std::string(100, 's'));
    home.writeFile(".config/Session/config.json", std::string(100, 'c'));
    // The lower-case session folder is a shared name and stays, although matching ignores case
    // elsewhere; only the Session spelling is the application's.
    home.writeFile(".config/session/konsole_:1", std::string(100, 'k'));
    const auto apps = AppUninstaller::scanApplications({dir / "A"}, home.path());
    using Rows = std::vector<std::pair<std::string, std::string>>;
    EXPECT_EQ(leftovers(named(apps, "Session-1.14.2-x86_64"), home.path()), (Rows{{"Settings", ".config/Session"}}));
}

// A folder named after a program the system installed belongs to that program, not to an
// AppImage of the same name; the AppImage's own launcher is still its leftover.
TEST(AppUninstallerTest, NamesOfProgramsTheSystemInstalledAreNeverLeftovers) {
    TempDir dir, home, system;
    ScopedEnvironment root("KESTROVA_SYSTEM_ROOT", system.path());
    // The data directories, one with a trailing slash, are looked up below the system root, where
    // chromium's launcher is written.
    ScopedEnvironment dataDirs("XDG_DATA_DIRS", "/usr/local/share:/usr/share/");
    system.writeFile("usr/share/applications/chromium.desktop", "[Desktop Entry]\nExec=chromium\n");
    const std::string git = system.writeFile("usr/bin/git", "#!/bin/sh\n");
    // Only an executable file in usr/bin counts as a program; notes below is not executable and so
    // keeps its leftovers.
    ASSERT_EQ(::chmod(git.c_str(), 0755), 0);
    system.writeFile("usr/bin/notes", "not executable");  // not a program
    const std::string chromium = dir.writeFile("A/chromium.AppImage", std::string(100, 'c'));
    dir.writeFile("A/git.AppImage", std::string(100, 'g'));
    dir.writeFile("A/Notes.AppImage", std::string(100, 'n'));
    home.writeFile(".config/chromium/Default/Preferences", std::string(100, 'p'));
    home.writeFile(".cache/chromium/x", std::string(100, 'p'));
    home.writeFile(".config/git/config", "[user]\n");
    home.writeFile(".config/notes/n", std::string(100, 'n'));
    home.writeFile(".local/share/applications/chromium-appimage.desktop", "[Desktop Entry]\nExec=" + chromium + "\n");
    const auto apps = AppUninstaller::scanApplications({dir / "A"}, home.path());
    using Rows = std::vector<std::pair<std::string, std::string>>;
    // chromium keeps only its own launcher, found through the Exec path, git keeps nothing, and
    // Notes keeps its settings.
    EXPECT_EQ(leftovers(named(apps, "chromium"), home.path()),
              (Rows{{"Launcher", ".local/share/applications/chromium-appimage.desktop"}}));
    EXPECT_TRUE(named(apps, "git").components.empty());
    EXPECT_EQ(leftovers(named(apps, "Notes"), home.path()), (Rows{{"Settings", ".config/notes"}}));
}

// The extension in any case; an autostart entry that starts a copy goes with it.
TEST(AppUninstallerTest, AppImagesInAnyCaseAndTheirAutostartEntries) {
    TempDir dir, home;
    const std::string nvim = dir.writeFile("A/nvim-linux-x86_64.appimage", std::string(100, 'n'));
    dir.writeFile("A/Tool.APPIMAGE", std::string(100, 't'));
    home.writeFile(".config/autostart/nvim.desktop", "[Desktop Entry]\nExec=" + nvim + " --headless\n");
    home.writeFile(".config/autostart/other.desktop", "[Desktop Entry]\nExec=/usr/bin/other\n");
    const auto apps = AppUninstaller::scanApplications({dir / "A"}, home.path());
    std::vector<std::string> found = ids(apps);
    std::sort(found.begin(), found.end());
    // Both .appimage and .APPIMAGE are found, unlike a bundle's .APP earlier.
    EXPECT_EQ(found, (std::vector<std::string>{"nvim", "tool"}));
    using Rows = std::vector<std::pair<std::string, std::string>>;
    // Only the autostart entry whose Exec starts this AppImage is listed.
    EXPECT_EQ(leftovers(named(apps, "nvim-linux-x86_64"), home.path()), (Rows{{"Launcher", ".config/autostart/nvim.desktop"}}));
}
