#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace kestrova {

// The build folders whose names are too common to tell by the name alone ("build", "target",
// ".venv"): such a folder counts as a build product only where a file that its tool keeps marks
// it, beside it in the project ("target" beside "Cargo.toml") or at its own top (a virtual
// environment's "pyvenv.cfg"). Elsewhere a folder of that name is the user's own. One table, read
// by every tool that proposes build folders for the Trash.
class BuildFolderMarkers {
public:
    // Where a marker file stands.
    enum class Placement : uint8_t {
        beside,  // in the folder that holds the named folder
        inside,  // directly in the named folder
    };

    // A folder name and the files that mark it as a build product where `placement` says.
    struct MarkedName {
        std::string name;
        std::vector<std::string> markers;
        Placement placement = Placement::beside;

        // Whether a link at a marker's name marks the folder too: beside it, a project's file may
        // be a link to one kept elsewhere; inside it, the tool writes its own file, and a link
        // there (to a file anywhere) marks nothing.
        bool linkMarks() const { return placement == Placement::beside; }
    };

    // Every marked name: "target", "build", ".gradle", "dist", "vendor", ".venv", "venv".
    static const std::vector<MarkedName>& table();
    // The row of `name`, or null when the name needs no marker or is no build folder.
    static const MarkedName* find(std::string_view name);
    // The rows of `names`, in that order (a name without a row is passed over).
    static std::vector<MarkedName> select(const std::vector<std::string_view>& names);
};

}  // namespace kestrova
