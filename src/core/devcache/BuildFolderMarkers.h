#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace kestrova {

// The build folders whose names are too common to tell by the name alone ("build", "target"):
// such a folder counts as a build product only beside one of the files that its build tool
// keeps in the project ("target" beside "Cargo.toml"). Elsewhere a folder of that name is the
// user's own. One table, read by every tool that proposes build folders for the Trash.
class BuildFolderMarkers {
public:
    // A folder name and the files that mark it as a build product when they stand beside it.
    struct MarkedName {
        std::string name;
        std::vector<std::string> markers;
    };

    // Every marked name: "target", "build", ".gradle", "dist", "vendor".
    static const std::vector<MarkedName>& table();
    // The row of `name`, or null when the name needs no marker or is no build folder.
    static const MarkedName* find(std::string_view name);
    // The rows of `names`, in that order (a name without a row is passed over).
    static std::vector<MarkedName> select(const std::vector<std::string_view>& names);
};

}  // namespace kestrova
