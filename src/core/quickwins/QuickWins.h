#pragma once

#include "core/quickwins/QuickWin.h"

#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace kestrova {

class FileNode;

// Proposes folders that are cheap to reclaim: well-known caches under the home folder and build
// or junk folders inside a scan. Stateless and synchronous; never changes anything on disk.
class QuickWins {
public:
    // One well-known folder under the home folder.
    struct FolderTarget {
        std::string relativePath;  // relative to the home folder; ".cache/…" is below the cache folder
        std::string name;
        std::string detail;
    };

    // The well-known folders, in the order they are measured.
    static const std::vector<FolderTarget>& homeTargets();
    // Folder names that match exactly, with case. A common one ("build", "target", ".venv", ...)
    // counts only where its marker marks it (BuildFolderMarkers).
    static const std::set<std::string, std::less<>>& scanTargetNames();
    // Every folder whose name begins with this matches too.
    static constexpr std::string_view kScanTargetPrefix = "bazel-";

    // The home targets that exist under `home` (those in ".cache" under `cacheHome`) and hold at
    // least one file, each with where it was found and what moving it frees; largest first. A
    // target that is a link is measured as the link, not as what it points to. The home (and the
    // cache folder) may be a link to a folder: each row's path is below it as written, links and
    // all, as a scan of the home names its folders. A target that is a mount point or holds one
    // is left out. When the home, or a cache folder that is there, cannot be read, `failure`
    // (when given) gets "This folder could not be read: <path>: <reason>".
    static std::vector<QuickWin> detect(const std::string& home, const std::string& cacheHome,
                                        std::string* failure = nullptr);
    // The matching folders of the tree (the root and folders inside matched ones included), each
    // with its node and its size on disk, the `limit` largest; a folder inside a matched one takes
    // only a place that the others leave free. Empty without a root. Nothing in a
    // Trash folder, nor the home's own ".gradle" (`home`); the home Trash is under `dataHome`,
    // and is the folder it names where it is reached through a link. A folder the mount table
    // names a mount point, or that holds one, is left out. Reads only the tree, but for the
    // markers beside the root, the paths of the root and the home Trash, and the mount table.
    static std::vector<QuickWin> detect(const FileNode* scanRoot, const std::string& home, const std::string& dataHome,
                                        size_t limit = 8);
    // The same for the current user's home.
    static std::vector<QuickWin> detect(const FileNode* scanRoot, size_t limit = 8);

    // The order of every quick-win list: a stable sort, larger bytes first, equal bytes by name.
    static void sort(std::vector<QuickWin>& wins);
};

}  // namespace kestrova
