/*
 * Holds the one shared table of folder names that count as build output only where a marker file
 * marks them, built on first use and kept for the program's life. find scans it for an exact name
 * and returns a pointer into it; select copies the rows of the names asked, in that order,
 * skipping names without a row.
 */
#include "core/devcache/BuildFolderMarkers.h"

namespace kestrova {

const std::vector<BuildFolderMarkers::MarkedName>& BuildFolderMarkers::table() {
    static const std::vector<MarkedName> rows = [] {
        const std::vector<std::string> gradle {"build.gradle", "build.gradle.kts", "settings.gradle", "settings.gradle.kts"};
        // build takes the four Gradle files plus five more, nine markers in all.
        std::vector<std::string> build = gradle;
        build.insert(build.end(), {"CMakeLists.txt", "meson.build", "setup.py", "pyproject.toml", "package.json"});
        return std::vector<MarkedName> {
            {"target", {"Cargo.toml", "pom.xml"}},
            {"build", build},
            {".gradle", gradle},
            {"dist", {"package.json", "pyproject.toml", "setup.py"}},
            {"vendor", {"composer.json", "go.mod", "Gemfile"}},
            // Every Python virtual environment holds this file at its top.
            {".venv", {"pyvenv.cfg"}, Placement::inside},
            {"venv", {"pyvenv.cfg"}, Placement::inside},
        };
    }();
    return rows;
}

const BuildFolderMarkers::MarkedName* BuildFolderMarkers::find(std::string_view name) {
    for (const MarkedName& row : table())
        if (row.name == name) return &row;
    return nullptr;
}

std::vector<BuildFolderMarkers::MarkedName> BuildFolderMarkers::select(const std::vector<std::string_view>& names) {
    std::vector<MarkedName> rows;
    for (std::string_view name : names)
        if (const MarkedName* row = find(name)) rows.push_back(*row);
    return rows;
}

}  // namespace kestrova
