#include "platform/SystemPaths.h"

#include "support/ScopedEnvironment.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>

using kestrova::SystemPaths;
using kestrova::test::ScopedHome;

TEST(SystemPaths, FollowsTheEnvironmentOnEveryCall) {
    ScopedHome home;
    EXPECT_EQ(SystemPaths::home(), home.home());
    EXPECT_EQ(SystemPaths::dataHome(), home.home() + "/.local/share");
    EXPECT_EQ(SystemPaths::configHome(), home.home() + "/.config");
    EXPECT_EQ(SystemPaths::cacheHome(), home.home() + "/.cache");
    EXPECT_EQ(SystemPaths::stateHome(), home.home() + "/.local/state");

    setenv("XDG_CONFIG_HOME", (home.root().path() + "/elsewhere//").c_str(), 1);
    EXPECT_EQ(SystemPaths::configHome(), home.root().path() + "/elsewhere");
}

TEST(SystemPaths, IgnoresRelativeAndEmptyXdgValues) {
    ScopedHome home;
    setenv("XDG_DATA_HOME", "relative/share", 1);
    setenv("XDG_CACHE_HOME", "", 1);
    unsetenv("XDG_STATE_HOME");
    EXPECT_EQ(SystemPaths::dataHome(), home.home() + "/.local/share");
    EXPECT_EQ(SystemPaths::cacheHome(), home.home() + "/.cache");
    EXPECT_EQ(SystemPaths::stateHome(), home.home() + "/.local/state");
}

TEST(SystemPaths, HomeDropsTrailingSlashesAndFallsBackToThePasswordDatabase) {
    ScopedHome home;
    setenv("HOME", (home.home() + "/").c_str(), 1);
    EXPECT_EQ(SystemPaths::home(), home.home());

    unsetenv("HOME");
    std::string fallback = SystemPaths::home();
    ASSERT_FALSE(fallback.empty());
    EXPECT_EQ(fallback[0], '/');
    EXPECT_TRUE(fallback == "/" || fallback.back() != '/');
}

// Without user-dirs.dirs (xdg-user-dirs never run) each folder takes its default, never the home;
// with it, the folders it names, and the defaults for what it leaves out or writes unusably.
TEST(SystemPaths, UserDirectoriesComeFromUserDirsDirsOrTheirDefaults) {
    ScopedHome home;
    const std::pair<const char*, const char*> defaults[] = {{"DOWNLOAD", "/Downloads"}, {"DESKTOP", "/Desktop"},
                                                             {"DOCUMENTS", "/Documents"}, {"PICTURES", "/Pictures"},
                                                             {"MUSIC", "/Music"}, {"VIDEOS", "/Videos"}};
    for (const auto& [key, folder] : defaults) EXPECT_EQ(SystemPaths::userDirectory(key), home.home() + folder) << key;
    EXPECT_EQ(SystemPaths::userDirectory("NONSENSE"), "");

    std::filesystem::create_directories(SystemPaths::configHome());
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
    kestrova::test::ScopedEnvironment root("KESTROVA_SYSTEM_ROOT", "/fake/");
    EXPECT_EQ(SystemPaths::systemRoot(), "/fake");
    {
        // Relative entries and the user's own folders are not the system's.
        kestrova::test::ScopedEnvironment dirs(
            "XDG_DATA_DIRS", "/usr/share:relative:" + home.home() + "/.local/share/flatpak/exports/share:/opt/share/:/usr/share");
        EXPECT_EQ(SystemPaths::systemApplicationFolders(),
                  (std::vector<std::string> {"/fake/usr/share/applications", "/fake/opt/share/applications"}));
    }
    {
        kestrova::test::ScopedEnvironment dirs("XDG_DATA_DIRS", "");
        EXPECT_EQ(SystemPaths::systemApplicationFolders(),
                  (std::vector<std::string> {"/fake/usr/local/share/applications", "/fake/usr/share/applications"}));
    }
    const auto bins = SystemPaths::systemBinFolders();
    EXPECT_NE(std::find(bins.begin(), bins.end(), "/fake/usr/bin"), bins.end());
    EXPECT_NE(std::find(bins.begin(), bins.end(), "/fake/usr/sbin"), bins.end());
    EXPECT_NE(std::find(bins.begin(), bins.end(), "/fake/bin"), bins.end());
}
