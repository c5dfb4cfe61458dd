#include "finder/IndexMounts.h"

#include "finder/SearchIndex.h"

#include <algorithm>

namespace kestrova {

namespace {

// `path` below `root` (both absolute), names joined by '/'; empty when it is the root itself.
std::string_view below(std::string_view path, std::string_view root) {
    if (root == "/") return path.substr(1);
    return path.size() > root.size() ? path.substr(root.size() + 1) : std::string_view();
}

}  // namespace

IndexMounts::IndexMounts(const SearchIndex& index, uint32_t top, std::string_view scope) {
    // The index's root is where its walk started: a mount at it or above it was gone into.
    const MountTree::Node* root = tree_.at(index.root());
    if (!root) return;
    holdScope_ = root->passedOverAlong(below(scope, index.root()));
    scope_ = tree_.at(scope);
    if (holdScope_ || !scope_) return;
    // Down the tree's folders that the index holds too.
    std::vector<std::pair<const MountTree::Node*, uint32_t>> todo{{scope_, top}};
    while (!todo.empty()) {
        const auto [node, entry] = todo.back();
        todo.pop_back();
        for (const MountTree::Node& c : node->children) {
            const auto found = index.child(entry, c.name);
            if (!found || !SearchIndex::isFolderType(index.type(*found))) continue;
            if (!c.passedOver()) {
                todo.emplace_back(&c, *found);
                continue;
            }
            points_.push_back(*found);
            if (const SearchIndex::Folder* f = index.folder(*found); f && f->firstChild < f->contentsEnd)
                inside_.emplace_back(f->firstChild, f->contentsEnd);
        }
    }
    std::sort(points_.begin(), points_.end());
    // Runs of folders side by side do not overlap, and none holds another's mount point.
    std::sort(inside_.begin(), inside_.end());
}

bool IndexMounts::isMountPoint(uint32_t i) const {
    return std::binary_search(points_.begin(), points_.end(), i);
}

bool IndexMounts::hides(uint32_t i) const {
    const auto after = std::upper_bound(inside_.begin(), inside_.end(), i, [](uint32_t e, const auto& run) { return e < run.first; });
    return after != inside_.begin() && i < std::prev(after)->second;
}

bool IndexMounts::hidesAnyIn(uint32_t begin, uint32_t end) const {
    // The first run that ends after `begin`; the runs are apart and rising.
    const auto run = std::upper_bound(inside_.begin(), inside_.end(), begin, [](uint32_t e, const auto& r) { return e < r.second; });
    return run != inside_.end() && run->first < end;
}

bool IndexMounts::isMountPointAt(std::string_view relative) const {
    if (!scope_) return false;
    const MountTree::Node* node = scope_;
    for (size_t from = 0; node && from < relative.size();) {
        const size_t slash = std::min(relative.find('/', from), relative.size());
        node = node->child(relative.substr(from, slash - from));
        // A mount point on the way: it is inside one, not one.
        if (node && node->passedOver() && slash < relative.size()) return false;
        from = slash + 1;
    }
    return node && node->passedOver();
}

bool IndexMounts::hidesPath(std::string_view relative) const {
    const size_t slash = relative.rfind('/');
    return scope_ && slash != std::string_view::npos && scope_->passedOverAlong(relative.substr(0, slash));
}

}  // namespace kestrova
