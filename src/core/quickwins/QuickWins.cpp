#include "core/quickwins/QuickWins.h"

#include "core/scan/FileNode.h"
#include "core/uninstaller/AppUninstaller.h"

#include <algorithm>

namespace kestrova {

const std::vector<QuickWins::FolderTarget>& QuickWins::homeTargets() {
    static const std::vector<FolderTarget> targets = {
        {"Library/Developer/Xcode/DerivedData", "Xcode Derived Data",
         "Intermediate build products. Xcode regenerates them on next build."},
        {"Library/Developer/Xcode/Archives", "Xcode Archives",
         "Archived app releases and their dSYMs. Safe to delete after shipping or moving off-drive."},
        {"Library/Developer/CoreSimulator/Devices", "iOS Simulator devices",
         "Full OS images for the simulator, one per device. Simulators you no longer use can be huge."},
        {"Library/Developer/Xcode/iOS DeviceSupport", "iOS device support",
         "Symbols for old iOS devices you have plugged in. Regenerated per iOS version."},
        {"Library/Developer/Xcode/watchOS DeviceSupport", "watchOS device support",
         "watchOS debug symbol sets from paired watches."},
        {"Library/Developer/Xcode/tvOS DeviceSupport", "tvOS device support",
         "tvOS debug symbol sets from paired Apple TVs."},
        {"Library/Application Support/MobileSync/Backup", "iOS device backups",
         "Local Finder backups of iOS devices. Each can be tens of gigabytes."},
        {"Library/Containers/com.apple.mail/Data/Library/Mail Downloads", "Mail attachments cache",
         "Attachments downloaded for Quick Look. Safe to clear."},
        {"Library/WebKit", "WebKit website data", "Website storage and cache data, shared with Safari."},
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

std::vector<QuickWin> QuickWins::detect(const std::string& home) {
    std::vector<QuickWin> wins;
    for (const FolderTarget& target : homeTargets()) {
        std::string path = AppUninstaller::libraryPath(home, target.relativePath);
        const int64_t bytes = AppUninstaller::directoryBytes(path);
        if (bytes >= 1) wins.push_back(QuickWin{target.relativePath, target.name, std::move(path), bytes, target.detail});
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
                                    node->scannedBytes(), detail});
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
