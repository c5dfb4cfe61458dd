#include "core/quickwins/QuickWins.h"

#include "core/scan/FileNode.h"
#include "core/uninstaller/AppUninstaller.h"

#include <algorithm>

namespace kestrova {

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
    // Only folders that can be regenerated: ".git" (unpushed work) and "vendor" (often the only
    // copy of what it holds) are not on the list.
    static const std::set<std::string, std::less<>> names = {
        "node_modules", "DerivedData", "Pods",   "__pycache__", ".venv",    "venv",     "build",  "dist",
        ".cache",       "target",      ".swiftpm", "Carthage",  "bazel-",   ".gradle",
    };
    return names;
}

std::vector<QuickWin> QuickWins::detect(const std::string& home, const std::string& cacheHome) {
    constexpr std::string_view kCache = ".cache/";
    std::vector<QuickWin> wins;
    for (const FolderTarget& target : homeTargets()) {
        const bool inCache = target.relativePath.starts_with(kCache);
        std::optional<FoundItem> item = inCache ? FoundItem::locate(cacheHome, target.relativePath.substr(kCache.size()))
                                                : FoundItem::locate(home, target.relativePath);
        if (!item) continue;
        // A link frees only itself when moved, so that is what it measures.
        const int64_t bytes = AppUninstaller::itemBytes(*item);
        if (bytes >= 1) wins.push_back(QuickWin{target.relativePath, target.name, item->path(), bytes, target.detail, item});
    }
    sort(wins);
    return wins;
}

std::vector<QuickWin> QuickWins::detect(const FileNode* scanRoot, size_t limit) {
    std::vector<QuickWin> wins;
    if (!scanRoot) return wins;
    const std::string detail = "Found under " + std::string(scanRoot->name()) + ". Common build/junk directory.";
    const auto& names = scanTargetNames();
    std::vector<const FileNode*> stack{scanRoot};
    while (!stack.empty()) {
        const FileNode* node = stack.back();
        stack.pop_back();
        if (!node->isDirectory()) continue;
        const std::string_view name = node->name();
        if (names.find(name) != names.end() || name.starts_with(kScanTargetPrefix))
            wins.push_back(QuickWin{"scan:" + std::to_string(node->id()), std::string(name), node->path(),
                                    node->scannedBytes(), detail, std::nullopt, node});
        for (const FileNode* child : node->children()) stack.push_back(child);
    }
    sort(wins);
    if (wins.size() > limit) wins.resize(limit);
    return wins;
}

void QuickWins::sort(std::vector<QuickWin>& wins) {
    std::stable_sort(wins.begin(), wins.end(), [](const QuickWin& a, const QuickWin& b) {
        if (a.bytes != b.bytes) return a.bytes > b.bytes;
        return a.name < b.name;
    });
}

}  // namespace kestrova
