#include "visualisations/layout/TreemapFolderCategories.h"

#include "core/scan/FileNode.h"

#include <QByteArray>
#include <QString>

#include <algorithm>

namespace kestrova {

namespace {

bool isAscii(std::string_view s) {
    return std::none_of(s.begin(), s.end(), [](char c) { return static_cast<unsigned char>(c) >= 0x80; });
}

void lowerAsciiInPlace(std::string& s) {
    for (char& c : s)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + ('a' - 'A'));
}

// The last component as a path would give it: trailing slashes do not make an empty component,
// and a name of slashes alone is "/".
std::string_view lastPathComponent(std::string_view name) {
    while (name.size() > 1 && name.back() == '/') name.remove_suffix(1);
    if (name == "/") return name;
    const size_t slash = name.rfind('/');
    return slash == std::string_view::npos ? name : name.substr(slash + 1);
}

template <size_t N>
bool contains(const std::array<std::string_view, N>& set, std::string_view key) {
    return std::find(set.begin(), set.end(), key) != set.end();
}

int64_t bytesOf(const FileNode& node, bool disk) {
    return disk ? node.scannedBytesOnDisk() : node.scannedBytes();
}

struct Walk {
    bool disk;
    int maxDepth;
    int budget;
    std::array<int64_t, 10> totals{};
    bool counted = false;

    void visit(const FileNode& folder, int level) {
        if (level > maxDepth || budget < 1) return;
        for (const FileNode* child : folder.children()) {
            if (budget < 1) return;
            --budget;
            if (child->isDirectory()) {
                visit(*child, level + 1);
            } else {
                totals[FileTypeCategory::forName(child->name()).value()] += std::max<int64_t>(bytesOf(*child, disk), 1);
                counted = true;
            }
        }
    }
};

}  // namespace

std::string TreemapFolderCategories::folderKey(std::string_view name) {
    const std::string_view last = lastPathComponent(name);
    std::string key;
    if (isAscii(last)) {
        key.assign(last);
        lowerAsciiInPlace(key);
    } else {
        // Full Unicode lower-casing: a few characters (KELVIN SIGN) become ASCII letters that the
        // name sets hold.
        key = QString::fromUtf8(last.data(), static_cast<qsizetype>(last.size())).toLower().toUtf8().toStdString();
    }
    if (!key.empty() && key.front() == '.') key.erase(0, 1);
    return key;
}

FileTypeCategory TreemapFolderCategories::folderCategory(const FileNode& folder, bool disk) {
    const std::string key = folderKey(folder.name());
    std::optional<FileTypeCategory> candidate;
    if (contains(projectNames, key))
        candidate = FileTypeCategory::project;
    else if (contains(developerNames, key))
        return FileTypeCategory::dev;  // build output stays developer data even inside Documents
    else if (contains(systemNames, key))
        candidate = FileTypeCategory::system;

    // Everything in the user's Documents counts as project work. No character outside ASCII
    // lower-cases to one of these letters, so ASCII folding matches the Unicode rule here.
    std::string path = folder.path();
    lowerAsciiInPlace(path);
    while (path.size() > 1 && path.back() == '/') path.pop_back();  // a root given as "/home/u/Documents/"
    constexpr std::string_view documents = "/documents";
    if (path.find("/documents/") != std::string::npos || path.ends_with(documents)) return FileTypeCategory::project;
    if (candidate) return *candidate;

    const auto dominant = dominantCategory(folder, disk, walkDepth, walkBudget);
    if (!dominant) return FileTypeCategory::other;
    if (*dominant == FileTypeCategory::code || *dominant == FileTypeCategory::dev) return FileTypeCategory::project;
    return *dominant;
}

std::optional<FileTypeCategory> TreemapFolderCategories::dominantCategory(const FileNode& folder, bool disk,
                                                                          int maxWalkDepth, int nodeBudget) {
    Walk walk{disk, maxWalkDepth, nodeBudget};
    walk.visit(folder, 0);
    if (!walk.counted) return std::nullopt;
    size_t best = 0;
    for (size_t i = 1; i < walk.totals.size(); ++i)
        if (walk.totals[i] > walk.totals[best]) best = i;
    return FileTypeCategory::allCases()[best];
}

}  // namespace kestrova
