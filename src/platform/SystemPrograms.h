#pragma once

#include <map>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace kestrova {

// The programs the system itself installed, by name: the launchers in the system's
// applications folders and the executables in its bin folders. A folder in the user's XDG
// folders named after one of them belongs to that program (the distribution's "git" keeps
// ~/.config/git), whatever else carries the name. Read once, when made.
class SystemPrograms {
public:
    // Lists the folders of SystemPaths::systemApplicationFolders() and systemBinFolders().
    SystemPrograms();

    // Whether the system installed a program of this name, in any ASCII case: a launcher
    // "<name>.desktop" in an applications folder, or an executable "<name>" in a bin folder.
    bool contains(std::string_view name) const;

private:
    // Lower-case launcher names without ".desktop".
    std::set<std::string, std::less<>> launchers_;
    // Lower-case bin entry names to their paths, checked for being executable when asked.
    std::map<std::string, std::vector<std::string>, std::less<>> binaries_;
};

}  // namespace kestrova
