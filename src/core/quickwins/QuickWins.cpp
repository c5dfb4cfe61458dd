#include "core/quickwins/QuickWins.h"

#include "core/devcache/BuildFolderMarkers.h"
#include "core/scan/FileNode.h"
#include "platform/DiskUsage.h"
#include "platform/FileSystem.h"
#include "platform/MountKinds.h"
#include "platform/MountTable.h"
#include "platform/MountTree.h"
#include "platform/SystemPaths.h"
#include "platform/UniqueFd.h"

#include <algorithm>
#include <cerrno>

#include <sys/stat.h>

namespace kestrova {

namespace {

bool isMarkerFile(const struct stat& st) { return S_ISREG(st.st_mode) || S_ISLNK(st.st_mode); }

// Whether a file (or a link) with one of these names stands beside the folder. The scanned tree
// holds the siblings; only the root's surroundings, which the scan did not list, are looked up.
bool hasMarkerBeside(const FileNode& node, const std::vector<std::string>& markers) {
    auto isMarker = [&](std::string_view name) { return std::find(markers.begin(), markers.end(), name) != markers.end(); };
    if (const FileNode* parent = node.parent()) {
        for (const FileNode* sibling : parent->children())
            if ((sibling->isRegularFile() || sibling->isSymbolicLink()) && isMarker(sibling->name())) return true;
        return false;
    }
    const std::string path = node.path();
    const size_t slash = path.rfind('/');
    if (slash == std::string::npos || slash + 1 == path.size()) return false;
    const std::string folder = slash == 0 ? std::string("/") : path.substr(0, slash);
    for (const std::string& marker : markers) {
        struct stat st {};
        if (FileSystem::statPath(FileSystem::join(folder, marker), st) && isMarkerFile(st)) return true;
    }
    return false;
}

// Whether the folder holds a file with one of the rule's names directly (a link only where the
// rule counts one).
bool holdsMarker(const FileNode& folder, const BuildFolderMarkers::MarkedName& rule) {
    for (const FileNode* child : folder.children())
        if ((child->isRegularFile() || (child->isSymbolicLink() && rule.linkMarks())) &&
            std::find(rule.markers.begin(), rule.markers.end(), child->name()) != rule.markers.end())
            return true;
    return false;
}

// Whether the folder is marked as a build product where its rule says.
bool isMarked(const FileNode& node, const BuildFolderMarkers::MarkedName& rule) {
    return rule.placement == BuildFolderMarkers::Placement::inside ? holdsMarker(node, rule)
                                                                   : hasMarkerBeside(node, rule.markers);
}

// Trash folders: the home one ($XDG_DATA_HOME/Trash) and those of other volumes, ".Trash-<uid>"
// and ".Trash/<uid>" at their tops.
bool isTrashName(std::string_view name) { return name == ".Trash" || name.starts_with(".Trash-"); }

bool isTrashFolder(const FileNode& node, const std::string& homeTrash) {
    const std::string_view name = node.name();
    if (isTrashName(name)) return true;
    return name == "Trash" && !homeTrash.empty() && node.path() == homeTrash;
}

// Whether the path is a Trash folder or lies inside one.
bool isInTrash(const std::string& path, const std::string& homeTrash) {
    if (!homeTrash.empty() && path.starts_with(homeTrash) &&
        (path.size() == homeTrash.size() || path[homeTrash.size()] == '/'))
        return true;
    for (size_t start = 0; start < path.size();) {
        size_t end = path.find('/', start);
        if (end == std::string::npos) end = path.size();
        if (isTrashName(std::string_view(path).substr(start, end - start))) return true;
        start = end + 1;
    }
    return false;
}

// Whether the path is the folder `outer` or lies inside it.
bool liesWithin(std::string_view path, std::string_view outer) {
    return path.starts_with(outer) && (path.size() == outer.size() || outer == "/" || path[outer.size()] == '/');
}

// The folder of the tree under `root`, whose path without links is `realRoot`, that stands at
// `realPath` (links resolved), found by its names; null when the tree holds none.
const FileNode* folderAt(const FileNode* root, const std::string& realRoot, const std::string& realPath) {
    if (!liesWithin(realPath, realRoot)) return nullptr;
    const FileNode* node = root;
    for (size_t from = realRoot.size(); node && from < realPath.size();) {
        while (from < realPath.size() && realPath[from] == '/') ++from;
        const size_t slash = std::min(realPath.find('/', from), realPath.size());
        const std::string_view name = std::string_view(realPath).substr(from, slash - from);
        const FileNode* next = nullptr;
        for (const FileNode* child : node->children())
            if (child->isDirectory() && child->name() == name) next = child;
        node = next;
        from = slash;
    }
    return node;
}

}  // namespace

const std::vector<QuickWins::FolderTarget>& QuickWins::homeTargets() {
    // Large data that the system or an application makes again by itself. The developer cache
    // cleaner lists the package and build caches; none of those is repeated here.
    static const std::vector<FolderTarget> targets = {
        {".android/avd", "Android emulator devices",
         "Virtual devices of the Android emulator, each with its own disk images. Android Studio's Device Manager "
         "creates them again."},
        {"Android/Sdk/system-images", "Android system images",
         "System images the Android emulator boots. The SDK Manager downloads them again when a device needs one."},
        {".cache/JetBrains", "JetBrains caches",
         "Indexes and caches of JetBrains IDEs. Each IDE builds them again when it next opens a project."},
        {".cache/mozilla", "Firefox cache",
         "Pages and media Firefox keeps to load sites faster. It fills again as you browse."},
        {".cache/chromium", "Chromium cache",
         "Pages and media Chromium keeps to load sites faster. It fills again as you browse."},
        {".cache/google-chrome", "Chrome cache",
         "Pages and media Google Chrome keeps to load sites faster. It fills again as you browse."},
        {".cache/thumbnails", "Thumbnails",
         "Previews of pictures and documents made by the file manager. They are made again when a folder is shown."},
        {".local/share/Steam/steamapps/shadercache", "Steam shader cache",
         "Compiled graphics shaders of your Steam games. Steam builds or downloads them again when a game starts."},
    };
    return targets;
}

const std::set<std::string, std::less<>>& QuickWins::scanTargetNames() {
    // ".git" is not on the list: a repository's history and unpushed work are the user's own
    // and nothing makes them again. "vendor" is offered only beside the manifest it comes from.
    static const std::set<std::string, std::less<>> names = {
        "node_modules", "DerivedData", "Pods",     "__pycache__", ".venv",  "venv",    "build",  "dist",
        ".cache",       "target",      ".swiftpm", "Carthage",    "bazel-", ".gradle", "vendor",
    };
    return names;
}

std::vector<QuickWin> QuickWins::detect(const std::string& home, const std::string& cacheHome, std::string* failure) {
    constexpr std::string_view kCache = ".cache/";
    // Where the targets are looked for, each opened once as the folder it names: a folder that
    // cannot be read is said to be so, not taken for one without targets. A cache folder that is
    // not there holds none. The mount points below each come from the table by path, so no
    // mount is touched.
    struct Start {
        UniqueFd fd;
        const MountTree::Node* mounts = nullptr;
    };
    const MountTree mounts {MountTable()};
    Start starts[2];
    const std::string* paths[2] = {&home, &cacheHome};
    for (int i = 0; i < 2; ++i) {
        starts[i].fd.reset(FileSystem::openStartFolder(*paths[i]));
        const int error = errno;
        if (starts[i].fd.valid()) starts[i].mounts = mounts.atFolder(starts[i].fd.get());
        else if (failure && failure->empty() && (i == 0 || error != ENOENT))
            *failure = FileSystem::startFolderFailure(*paths[i], error);
    }
    MountKinds kinds;
    std::vector<QuickWin> wins;
    for (const FolderTarget& target : homeTargets()) {
        const bool inCache = target.relativePath.starts_with(kCache);
        const Start& start = starts[inCache ? 1 : 0];
        const std::string& top = *paths[inCache ? 1 : 0];
        const std::string relative = inCache ? target.relativePath.substr(kCache.size()) : target.relativePath;
        if (!start.fd.valid()) continue;
        // A network or FUSE mount on the way to a target is not asked: its server may not answer.
        if (kinds.passedOverBelow(start.fd.get(), relative)) continue;
        // A mount point, or a folder holding one, is never offered: a move would carry the
        // mounted volume into the Trash.
        if (MountTree::holdsMountBelow(start.mounts, relative)) continue;
        // Found as the home and the cache folder are written, links and all, as a scan of the
        // home names its folders: one path basis for every row.
        std::optional<FoundItem> item = FoundItem::locate(top, relative);
        if (!item) continue;
        // A link frees only itself when moved, so that is what it measures. A folder that holds
        // no file (only its own blocks, or empty folders) frees nothing worth a row.
        const std::optional<DiskUsage::Totals> totals = DiskUsage::ofPath(item->path());
        if (totals && totals->files >= 1 && totals->bytes >= 1)
            wins.push_back(QuickWin{target.relativePath, target.name, item->path(), totals->bytes, target.detail, item});
    }
    sort(wins);
    return wins;
}

std::vector<QuickWin> QuickWins::detect(const FileNode* scanRoot, size_t limit) {
    return detect(scanRoot, SystemPaths::home(), SystemPaths::dataHome(), limit);
}

std::vector<QuickWin> QuickWins::detect(const FileNode* scanRoot, const std::string& home, const std::string& dataHome,
                                        size_t limit) {
    std::vector<QuickWin> wins;
    if (!scanRoot) return wins;
    const std::string homeTrash = dataHome.empty() ? std::string() : FileSystem::join(dataHome, "Trash");
    const std::optional<std::string> realRoot = FileSystem::realPath(scanRoot->path());
    // The home Trash is the folder it names, also where it (or a folder above it) is a link.
    const std::optional<std::string> realTrash = homeTrash.empty() ? std::nullopt : FileSystem::realPath(homeTrash);
    // What lies in a Trash was thrown away already; it is never proposed again.
    if (isInTrash(scanRoot->path(), homeTrash) || (realRoot && realTrash && liesWithin(*realRoot, *realTrash))) return wins;
    const FileNode* trashFolder = realRoot && realTrash ? folderAt(scanRoot, *realRoot, *realTrash) : nullptr;
    const std::string homeGradle = home.empty() ? std::string() : FileSystem::join(home, ".gradle");
    const std::string detail = "Found under " + std::string(scanRoot->name()) + ". Common build/junk directory.";
    const auto& names = scanTargetNames();
    // A mount point is never offered: the table names it by path (that of the folder the scan
    // root names, a link resolved), so no mount is touched. Each visit carries its place in the
    // tree of mounts while there are mount points below it.
    const MountTree mounts {MountTable()};
    // The rows that stand on their own, and those inside another row, which move with it.
    std::vector<QuickWin> inner;
    struct Visit {
        const FileNode* node;
        bool insideMatch;
        const MountTree::Node* mountsHere;  // null when no mount point lies at or below it
    };
    std::vector<Visit> stack{{scanRoot, false, realRoot ? mounts.at(*realRoot) : nullptr}};
    while (!stack.empty()) {
        const auto [node, insideMatch, mountsHere] = stack.back();
        stack.pop_back();
        if (!node->isDirectory()) continue;
        const std::string_view name = node->name();
        if (node == trashFolder || isTrashFolder(*node, homeTrash)) continue;  // neither it nor anything inside it
        bool matches = names.find(name) != names.end() || name.starts_with(kScanTargetPrefix);
        if (matches) {
            if (const BuildFolderMarkers::MarkedName* rule = BuildFolderMarkers::find(name)) {
                // A common name is a build folder only where its tool's file marks it; the
                // Gradle folder of the home holds the user's settings, not a build.
                matches = isMarked(*node, *rule) && (name != ".gradle" || node->path() != homeGradle);
            }
        }
        // A mount point, or a folder holding one, is never offered.
        if (matches && mountsHere && (mountsHere->mountPoint || !mountsHere->children.empty())) matches = false;
        // What moving it frees is what counts: its blocks on disk, as du measures them.
        if (matches)
            (insideMatch ? inner : wins)
                .push_back(QuickWin{"scan:" + std::to_string(node->id()), std::string(name), node->path(),
                                    node->scannedBytesOnDisk(), detail, std::nullopt, node});
        for (const FileNode* child : node->children())
            stack.push_back({child, insideMatch || matches, mountsHere ? mountsHere->child(child->name()) : nullptr});
    }
    // A row inside another one never takes the place of a row that stands on its own: it is
    // listed only while places are left.
    sort(wins);
    if (wins.size() > limit) wins.resize(limit);
    sort(inner);
    inner.resize(std::min(inner.size(), limit - wins.size()));
    wins.insert(wins.end(), std::make_move_iterator(inner.begin()), std::make_move_iterator(inner.end()));
    sort(wins);
    return wins;
}

void QuickWins::sort(std::vector<QuickWin>& wins) {
    std::stable_sort(wins.begin(), wins.end(), [](const QuickWin& a, const QuickWin& b) {
        if (a.bytes != b.bytes) return a.bytes > b.bytes;
        return a.name < b.name;
    });
}

}  // namespace kestrova
