#include "platform/MountTree.h"


#include <climits>
#include <unistd.h>

namespace kestrova {

const MountTree::Node* MountTree::Node::child(std::string_view childName) const {
    for (const Node& c : children)
        if (c.name == childName) return &c;
    return nullptr;
}

MountTree::MountTree(const MountTable& table) {
    if (!table.readable()) return;
    auto root = std::make_unique<Node>();
    // In the table's order, so that of two mounts on one place the later one, on top, decides.
    for (const MountTable::Mount& m : table.mounts()) {
        if (m.path.empty() || m.path[0] != '/') return;
        Node* node = root.get();
        for (size_t from = 1; from < m.path.size();) {
            const size_t slash = std::min(m.path.find('/', from), m.path.size());
            if (slash > from) {
                const std::string_view name = std::string_view(m.path).substr(from, slash - from);
                Node* found = nullptr;
                for (Node& c : node->children)
                    if (c.name == name) found = &c;
                node = found ? found : &node->children.emplace_back(Node{std::string(name), {}, false, {}});
            }
            from = slash + 1;
        }
        node->mountPoint = true;
        node->type = m.type;
    }
    root_ = std::move(root);
}

bool MountTree::Node::passedOverAlong(std::string_view relative) const {
    const Node* node = this;
    for (size_t from = 0; node && from < relative.size();) {
        const size_t slash = std::min(relative.find('/', from), relative.size());
        if (slash > from) {
            node = node->child(relative.substr(from, slash - from));
            if (node && node->passedOver()) return true;
        }
        from = slash + 1;
    }
    return false;
}

const MountTree::Node* MountTree::at(std::string_view path) const {
    if (!root_ || path.empty() || path[0] != '/') return nullptr;
    const Node* node = root_.get();
    for (size_t from = 1; node && from < path.size();) {
        const size_t slash = std::min(path.find('/', from), path.size());
        if (slash > from) node = node->child(path.substr(from, slash - from));
        from = slash + 1;
    }
    // No mount point below the folder: an empty node, not "unknown".
    static const Node kNone;
    return node ? node : &kNone;
}

bool MountTree::holdsMountBelow(const Node* folder, std::string_view relative) {
    const Node* node = folder;
    for (size_t from = 0; node && from < relative.size();) {
        const size_t slash = std::min(relative.find('/', from), relative.size());
        if (slash > from) node = node->child(relative.substr(from, slash - from));
        from = slash + 1;
    }
    // The tree holds only the folders on the way to a mount point: one found is one or holds one.
    return node && node != folder;
}

const MountTree::Node* MountTree::atFolder(int fd) const {
    if (!root_) return nullptr;
    // The kernel's own name for the descriptor, whatever table stands in for its mount table.
    const std::string link = "/proc/self/fd/" + std::to_string(fd);
    std::string path(PATH_MAX, '\0');
    const ssize_t n = ::readlink(link.c_str(), path.data(), path.size());
    if (n <= 0 || size_t(n) >= path.size() || path[0] != '/') return nullptr;
    path.resize(size_t(n));
    // A folder removed meanwhile: its path says nothing about the mounts below it.
    if (path.ends_with(" (deleted)")) return nullptr;
    return at(path);
}

}  // namespace kestrova
