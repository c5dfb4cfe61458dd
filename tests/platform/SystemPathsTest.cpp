/*
 * Tests SystemPaths, which derives the home and the XDG base folders from the environment each
 * time it is called. It also reads the user folders from user-dirs.dirs under the config home and
 * places the system's application and program folders under a configurable system root. ScopedHome
 * supplies a temporary home that the expected paths are built from, and ScopedEnvironment sets or
 * removes variables for a test. One test reads paths on another thread while the main thread keeps
 * changing the environment, and expects no read to come back wrong.
 */
#include "platform/SystemPaths.h"

#include "support/ScopedEnvironment.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

using kestrova::SystemPaths;
using kestrova::test::ScopedEnvironment;
using kestrova::test::ScopedHome;

TEST(SystemPaths, FollowsTheEnvironmentOnEveryCall) {
    ScopedHome home;
    EXPECT_EQ(SystemPaths::home(), home.home());
    // With no XDG variables set, each base folder is its fixed default below the home.
    EXPECT_EQ(SystemPaths::dataHome(), home.home() + "/.local/share");
    EXPECT_EQ(SystemPaths::configHome(), home.home() + "/.config");
    EXPECT_EQ(SystemPaths::cacheHome(), home.home() + "/.cache");
    EXPECT_EQ(SystemPaths::stateHome(), home.home() + "/.local/state");

    // An absolute XDG value replaces the default, and its trailing slashes are dropped:
    // root/elsewhere// comes back as root/elsewhere.
    ScopedEnvironment::set("XDG_CONFIG_HOME", home.root().path() + "/elsewhere//");
    EXPECT_EQ(SystemPaths::configHome(), home.root().path() + "/elsewhere");
}

TEST(SystemPaths, IgnoresRelativeAndEmptyXdgValues) {
    ScopedHome home;
    // An XDG value counts only if it is absolute and non-empty; a relative, an empty and an unset
    // value all give the same default.
    ScopedEnvironment::set("XDG_DATA_HOME", "relative/share");
    ScopedEnvironment::set("XDG_CACHE_HOME", "");
    ScopedEnvironment::set("XDG_STATE_HOME", std::nullopt);
    EXPECT_EQ(SystemPaths::dataHome(), home.home() + "/.local/share");
    EXPECT_EQ(SystemPaths::cacheHome(), home.home() + "/.cache");
    EXPECT_EQ(SystemPaths::stateHome(), home.home() + "/.local/state");
}

TEST(SystemPaths, HomeDropsTrailingSlashesAndFallsBackToThePasswordDatabase) {
    ScopedHome home;
    // A HOME with a trailing slash is returned without it.
    ScopedEnvironment::set("HOME", home.home() + "/");
    EXPECT_EQ(SystemPaths::home(), home.home());

    // With HOME unset, the home comes from the password database. That value depends on the
    // machine, so only its shape is checked: absolute, and without a trailing slash unless it is
    // the root itself.
    ScopedEnvironment::set("HOME", std::nullopt);
    std::string fallback = SystemPaths::home();
    ASSERT_FALSE(fallback.empty());
    EXPECT_EQ(fallback[0], '/');
    EXPECT_TRUE(fallback == "/" || fallback.back() != '/');
}

// A run reads the folders on a thread of its own while a test points them elsewhere: no read
// meets a change of the environment half made (unguarded, getenv walks the table that setenv
// frees as it grows it, and the process crashes).
TEST(SystemPaths, AReadOnAnotherThreadNeverMeetsAChangeOfTheEnvironment) {
    ScopedHome home;
    std::atomic<bool> stop {false};
    std::atomic<int> wrong {0};
    // The reader counts every read that differs from the values fixed before it started, including
    // procRoot, which must stay /proc.
    std::thread run([&] {
        while (!stop.load())
            if (SystemPaths::home() != home.home() || SystemPaths::procRoot() != "/proc") ++wrong;
    });
    std::vector<std::string> names;
    // 64 variables of 100 characters each are set and then removed, 2000 rounds over, so the
    // environment table keeps growing and shrinking while the reader runs.
    for (int i = 0; i < 64; ++i) names.push_back("KESTROVA_TEST_VARIABLE_" + std::to_string(i));
    for (int round = 0; round < 2000; ++round) {
        for (const std::string& name : names) ScopedEnvironment::set(name.c_str(), std::string(100, char('a' + round % 26)));
        for (const std::string& name : names) ScopedEnvironment::set(name.c_str(), std::nullopt);
    }
    // stop is raised only after the last round, and join waits for the reader before wrong is
    // read.
    stop = true;
    run.join();
    EXPECT_EQ(wrong.load(), 0);
}

// Without user-dirs.dirs (xdg-user-dirs never run) each folder takes its default, never the home;
// with it, the folders it names, and the defaults for what it leaves out or writes unusably.
TEST(SystemPaths, UserDirectoriesComeFromUserDirsDirsOrTheirDefaults) {
    ScopedHome home;
    const std::pair<const char*, const char*> defaults[] = {{"DOWNLOAD", "/Downloads"}, {"DESKTOP", "/Desktop"},
                                                             {"DOCUMENTS", "/Documents"}, {"PICTURES", "/Pictures"},
                                                             {"MUSIC", "/Music"}, {"VIDEOS", "/Videos"}};
    // No user-dirs.dirs exists yet, so each known key gives its default below the home, never the
    // home itself; an unknown key gives an empty string.
    for (const auto& [key, folder] : defaults) EXPECT_EQ(SystemPaths::userDirectory(key), home.home() + folder) << key;
    EXPECT_EQ(SystemPaths::userDirectory("NONSENSE"), "");

    std::filesystem::create_directories(SystemPaths::configHome());
    // How each line is read: a $HOME/ prefix becomes the home, and an absolute path keeps its
    // value minus the trailing slash. Leading spaces before a key are allowed, and \" inside
    // quotes is unescaped. The unquoted MUSIC value and $HOMEx (not $HOME followed by a slash) are
    // unusable, so MUSIC and VIDEOS fall back to their defaults. So does PICTURES, which the file
    // leaves out.
    std::ofstream(SystemPaths::configHome() + "/user-dirs.dirs") << ("# written by xdg-user-dirs-update\n"
                          "XDG_DESKTOP_DIR=\"$HOME/Desk top\"\n"
                          "XDG_DOWNLOAD_DIR=\"/data/dl/\"\n"
                          "  XDG_DOCUMENTS_DIR=\"$HOME/Do\\\"cs\"\n"
                          "XDG_MUSIC_DIR=relative\n"
                          "XDG_VIDEOS_DIR=\"$HOMEx\"\n");
    EXPECT_EQ(SystemPaths::userDirectory("DESKTOP"), home.home() + "/Desk top");
    EXPECT_EQ(SystemPaths::userDirectory("DOWNLOAD"), "/data/dl");
    EXPECT_EQ(SystemPaths::userDirectory("DOCUMENTS"), home.home() + "/Do\"cs");
    EXPECT_EQ(SystemPaths::userDirectory("MUSIC"), home.home() + "/Music");
    EXPECT_EQ(SystemPaths::userDirectory("VIDEOS"), home.home() + "/Videos");
    EXPECT_EQ(SystemPaths::userDirectory("PICTURES"), home.home() + "/Pictures");
}

TEST(SystemPaths, SystemFoldersLieUnderTheSystemRoot) {
    ScopedHome home;
    // The root loses its trailing slash before it is prefixed to each system folder: /fake/
    // becomes /fake.
    ScopedEnvironment root("KESTROVA_SYSTEM_ROOT", "/fake/");
    EXPECT_EQ(SystemPaths::systemRoot(), "/fake");
    {
        // Relative entries and the user's own folders are not the system's.
        ScopedEnvironment dirs(
            "XDG_DATA_DIRS", "/usr/share:relative:" + home.home() + "/.local/share/flatpak/exports/share:/opt/share/:/usr/share");
        // From XDG_DATA_DIRS, the relative entry and the entry under the user's home are dropped.
        // /opt/share/ loses its slash, and the repeated /usr/share appears only once. Each kept
        // entry, in order, gets /applications appended under the root.
        EXPECT_EQ(SystemPaths::systemApplicationFolders(),
                  (std::vector<std::string> {"/fake/usr/share/applications", "/fake/opt/share/applications"}));
    }
    {
        // An empty XDG_DATA_DIRS falls back to /usr/local/share and then /usr/share, in that
        // order.
        ScopedEnvironment dirs("XDG_DATA_DIRS", "");
        EXPECT_EQ(SystemPaths::systemApplicationFolders(),
                  (std::vector<std::string> {"/fake/usr/local/share/applications", "/fake/usr/share/applications"}));
    }
    // Only membership is checked for the bin folders, so their order and any further entries are
    // left open.
    const auto bins = SystemPaths::systemBinFolders();
    EXPECT_NE(std::find(bins.begin(), bins.end(), "/fake/usr/bin"), bins.end());
    EXPECT_NE(std::find(bins.begin(), bins.end(), "/fake/usr/sbin"), bins.end());
    EXPECT_NE(std::find(bins.begin(), bins.end(), "/fake/bin"), bins.end());
}
