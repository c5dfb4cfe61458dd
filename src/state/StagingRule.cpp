#include "state/StagingRule.h"

#include "platform/SystemPaths.h"
#include "state/DisplayName.h"

namespace kestrova {

namespace {

// The home places as far as they are known without a file-system call: the home folder as
// written, for judging an item before anything was read on a worker.
Trash::HomePlaces writtenHomePlaces() {
    std::string home = SystemPaths::home();
    while (home.size() > 1 && home.back() == '/') home.pop_back();
    Trash::HomePlaces places;
    places.paths.push_back(std::move(home));
    return places;
}

// Whether an item under the paths `forms` is the home folder or a folder that holds it. A
// folder's identity tells a bind mount of the home folder (or of a folder above it); one the
// scan passed over has none, and is judged by its paths.
bool isProtectedAsFound(const FileNode& node, const std::vector<std::string>& forms, const Trash::HomePlaces& home) {
    bool isHomeFolder = false;
    if (node.isDirectory())
        for (const FileIdentity& folder : home.folders)
            isHomeFolder = isHomeFolder || node.isSameItem(folder.device, folder.inode);
    return Trash::isProtectedForms(forms, isHomeFolder, home);
}

}  // namespace

std::optional<bool> StagingRule::isProtectedAsScanned(const FileNode& node) const {
    if (!root_ || !resolvedRoot_ || node.top() != root_) return std::nullopt;
    // The root itself may be a link, taken here as the folder it names, which refuses only more.
    return isProtectedAsFound(node, {node.path(), resolvedPath(node)}, homePlaces_);
}

std::string StagingRule::resolvedPath(const FileNode& node) const {
    if (!root_ || !resolvedRoot_ || node.top() != root_) return node.path();
    // Below the root no link was followed: the item's path with the root resolved is where the
    // kernel finds it.
    const std::string relative = node.relativePath();
    if (relative.empty()) return *resolvedRoot_;
    return *resolvedRoot_ == "/" ? "/" + relative : *resolvedRoot_ + "/" + relative;
}

std::optional<QString> StagingRule::refusal(const NodeRef& ref, const Trash::HomePlaces& foundHome) const {
    if (!ref) return std::nullopt;
    // Its status was never read, and may never come: judged by what the scan saw of it.
    if (ref->isPassedOverMount())
        return QLatin1Char('"') + DisplayName::of(ref->name()) +
               QStringLiteral("\" is a network or FUSE mount the scan passed over; a mount can't be moved to the Trash.");
    // An item of the scan is judged by what the scan read. A tool's item carries its folder as
    // resolved when found, and no link below it is followed, so its path is where the kernel
    // finds it; before any worker read the home places, the home folder as written stands for them.
    const std::optional<bool> asScanned = ref.tree == tree_ ? isProtectedAsScanned(*ref) : std::nullopt;
    if (asScanned ? *asScanned
                  : isProtectedAsFound(*ref, {ref->path()}, foundHome.paths.empty() ? writtenHomePlaces() : foundHome))
        return QStringLiteral("The home folder and the folders that contain it can't be moved to the Trash.");
    return std::nullopt;
}

bool StagingRule::offers(const FileNode& node) const {
    if (!root_ || &node == root_ || node.top() != root_) return false;
    return !refusal(NodeRef {tree_, const_cast<FileNode*>(&node)});
}

}  // namespace kestrova
