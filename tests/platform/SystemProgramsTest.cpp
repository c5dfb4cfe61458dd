/*
 * Checks that SystemPrograms recognises a program name when a matching .desktop launcher lies in
 * an applications folder of XDG_DATA_DIRS under the system root, compared without regard to case.
 * It also recognises an executable file, or a link to one, in a system bin folder. Other files in
 * applications, files without execute permission, folders, launchers outside the listed data
 * folders, unknown names and the empty name are not recognised. The fake system tree is complete
 * before the SystemPrograms object is made.
 */
#include "platform/SystemPrograms.h"

#include "support/ScopedEnvironment.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

using kestrova::SystemPrograms;
using kestrova::test::ScopedEnvironment;
using kestrova::test::TempDir;

TEST(SystemProgramsTest, LaunchersAndExecutablesOfTheSystemFolders) {
    TempDir system;
    ScopedEnvironment root("KESTROVA_SYSTEM_ROOT", system.path());
    ScopedEnvironment dataDirs("XDG_DATA_DIRS", "/usr/share");
    system.writeFile("usr/share/applications/Chromium.desktop", "[Desktop Entry]\n");
    system.writeFile("usr/share/applications/readme.txt");
    system.writeFile("usr/local/share/applications/local-only.desktop");  // not in XDG_DATA_DIRS
    const std::string git = system.writeFile("usr/bin/git", "#!/bin/sh\n");
    ASSERT_EQ(::chmod(git.c_str(), 0755), 0);
    ASSERT_EQ(::symlink("git", (system / "usr/bin/git-link").c_str()), 0);
    system.writeFile("usr/sbin/notes", "not executable");
    system.makeDir("usr/bin/folder");
    const SystemPrograms programs;
    const std::pair<const char*, bool> cases[] = {
        {"chromium", true},   // a launcher, in any case
        {"CHROMIUM", true},
        {"git", true},        // an executable
        {"git-link", true},   // a link to one
        {"notes", false},     // not executable
        {"folder", false},
        {"readme", false},
        {"local-only", false},
        {"obsidian", false},
        {"", false},
    };
    for (const auto& [name, installed] : cases) EXPECT_EQ(programs.contains(name), installed) << name;
}
