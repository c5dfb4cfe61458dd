#include "search/panel/ScanPathLookup.h"

#include "core/scan/FileNode.h"

#include <string>

namespace kestrova {

FileNode* ScanPathLookup::find(FileNode* root, std::string_view path) {
    if (!root) return nullptr;
    const std::string rootPath = root->path();
    std::string_view base = rootPath;
    while (base.size() > 1 && base.back() == '/') base.remove_suffix(1);
    if (path == base) return root;
    std::string_view rest;
    if (base == "/") {
        if (path.size() < 2 || path[0] != '/') return nullptr;
        rest = path.substr(1);
    } else {
        if (path.size() <= base.size() + 1 || path.substr(0, base.size()) != base || path[base.size()] != '/') return nullptr;
        rest = path.substr(base.size() + 1);
    }
    FileNode* node = root;
    while (true) {
        const size_t slash = rest.find('/');
        const std::string_view name = rest.substr(0, slash);
        if (name.empty()) return nullptr;
        FileNode* next = nullptr;
        for (FileNode* child : node->children())
            if (child->name() == name) {
                next = child;
                break;
            }
        if (!next) return nullptr;
        node = next;
        if (slash == std::string_view::npos) return node;
        rest = rest.substr(slash + 1);
    }
}

}  // namespace kestrova
