#pragma once

#include "core/uninstaller/UninstallableApp.h"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kestrova {

// Finds the applications installed in the application folders and, for each, what it leaves in
// the user's XDG folders; measures them. Never changes anything on disk. A folder it looks in
// that cannot be read is named to the caller; anything else that cannot be read is skipped or
// counts as zero.
class AppUninstaller {
public:
    // A folder applications are looked for in, and which kinds it holds.
    struct SourceFolder {
        std::string path;
        bool bundles = true;    // ".app" folders
        bool appImages = true;  // ".AppImage" files, the extension in any case
        SourceFolder(std::string folder, bool withBundles = true, bool withAppImages = true)
            : path(std::move(folder)), bundles(withBundles), appImages(withAppImages) {}
    };

    // Where applications are kept here: ".app" folders in /Applications and ~/Applications;
    // AppImages in ~/Applications, ~/.local/bin, the Downloads folder and /opt. Read afresh on
    // every call, from the current home and user folders.
    static std::vector<SourceFolder> defaultLocations();

    // The applications directly inside the folders, copies under one key merged, each with its
    // leftovers: the entries of the XDG config, data, cache and state folders named like its
    // key or identifier (any case), "<key>rc" files among the settings, and the launchers and
    // autostart entries whose Exec= line names one of its copies. Never an entry whose name the
    // desktop shares between programs, nor one named after a program the system installed, nor
    // one that the mount table names a mount point or that holds one. With `home`, the XDG folders are its .config, .local/share, .cache and
    // .local/state; without, the current user's (their variables honoured). Largest total
    // first, equal totals by name in byte order. Slow: walks every file it measures.
    // Each of those folders (the application folders, the XDG folders, the launcher folders)
    // that is there but cannot be read adds "This folder could not be read: <path>: <reason>" to
    // `unreadable` when given, in the order they are read; a missing folder is passed over.
    static std::vector<UninstallableApp> scanApplications(const std::vector<SourceFolder>& sourceDirectories,
                                                          const std::optional<std::string>& home = std::nullopt,
                                                          std::vector<std::string>* unreadable = nullptr);

    // What moving the item at a path frees, as du counts it: the allocated blocks of everything
    // inside, hidden items and folders' own blocks included, each inode once; no link is
    // followed, a link at the path itself included (it is measured as the link). 0 when the path
    // is missing or unreadable.
    static int64_t directoryBytes(const std::string& path);

    // What moving a found item frees: directoryBytes of its path (a link is its own blocks).
    static int64_t itemBytes(const FoundItem& item);

    // The key of an AppImage by its file name: without ".AppImage" and without the trailing
    // version and architecture parts, in lower case ("Obsidian-1.4.16-x86_64.AppImage" gives
    // "obsidian"). Keys compare without regard to case this way.
    static std::string appImageKey(std::string_view fileName);

    // True when the text can stand as one plain path component: not empty, not "." or "..",
    // no '/' and no NUL. Identifiers and names enter leftover paths only then.
    static bool isPlainComponent(std::string_view text);

    // The bundle identifier in an Info.plist (XML or binary); nothing when the file is not a
    // regular file, cannot be parsed or declares no identifier as text.
    static std::optional<std::string> bundleIdentifier(const std::string& infoPlistPath);
};

}  // namespace kestrova
