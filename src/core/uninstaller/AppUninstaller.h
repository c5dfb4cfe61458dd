#pragma once

#include "core/uninstaller/UninstallableApp.h"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kestrova {

// Finds the applications installed in the application folders and, for each, what it leaves in
// the user's folders; measures them. Stateless apart from defaultLocations(); never changes
// anything on disk and reports no error: what cannot be read is skipped or counts as zero.
class AppUninstaller {
public:
    // "/Applications", and "Applications" in the home folder when it existed at the first call.
    static const std::vector<std::string>& defaultLocations();

    // The applications directly inside the folders (an ".app" folder, its identifier read from
    // Contents/Info.plist, or an ".AppImage" file keyed by its name), copies under one key
    // merged, each with its leftovers under `home` (the current user's when absent); largest
    // total first, equal totals by name in byte order. Slow: walks every file it measures.
    static std::vector<UninstallableApp> scanApplications(const std::vector<std::string>& sourceDirectories,
                                                          const std::optional<std::string>& home = std::nullopt);

    // The size at a path: a file's logical size; for a folder the allocated size of the regular,
    // non-hidden files below it (hidden folders are not entered, links not followed); 0 when
    // the path is missing or unreadable. A link at the path itself is followed.
    static int64_t directoryBytes(const std::string& path);

    // Where a "Library/..." location lives here: Caches in ~/.cache, Application Support in
    // ~/.local/share, Preferences/X.plist as ~/.config/X, Logs in ~/.local/state; any other
    // row as written below the home folder.
    static std::string libraryPath(const std::string& home, std::string_view relative);

    // True when the text can stand as one plain path component: not empty, not "." or "..",
    // no '/' and no NUL. Identifiers and names enter leftover paths only then.
    static bool isPlainComponent(std::string_view text);

    // The bundle identifier in an Info.plist (XML or binary); nothing when the file is not a
    // regular file, cannot be parsed or declares no identifier as text.
    static std::optional<std::string> bundleIdentifier(const std::string& infoPlistPath);

private:
    static void appendIfExists(const std::string& path, const std::string& label,
                               std::vector<UninstallComponent>& list);
};

}  // namespace kestrova
