#include "search/panel/ScanPathLookup.h"

#include "core/scan/FileNode.h"

#include <algorithm>
#include <bitset>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

namespace kestrova {

namespace {

// The part of `path` below the root's folder: "" for the root itself, nullopt for a path
// outside it.
std::optional<std::string_view> belowRoot(const std::string& rootPath, std::string_view path) {
    std::string_view base = rootPath;
    while (base.size() > 1 && base.back() == '/') base.remove_suffix(1);
    if (path == base) return std::string_view();
    if (base == "/") {
        if (path.size() < 2 || path[0] != '/') return std::nullopt;
        return path.substr(1);
    }
    if (path.size() <= base.size() + 1 || path.substr(0, base.size()) != base || path[base.size()] != '/')
        return std::nullopt;
    return path.substr(base.size() + 1);
}

// Splits off the first name of `rest`; false on an empty name ("//" or a trailing "/").
bool firstName(std::string_view rest, std::string_view& name, std::string_view& after, bool& last) {
    const size_t slash = rest.find('/');
    name = rest.substr(0, slash);
    last = slash == std::string_view::npos;
    after = last ? std::string_view() : rest.substr(slash + 1);
    return !name.empty();
}

FileNode* childNamed(const FileNode* folder, std::string_view name) {
    for (FileNode* child : folder->children())
        if (child->name() == name) return child;
    return nullptr;
}

// A cheap sieve over a name's length and its outer bytes: most entries of a folder are told
// apart from every wanted name without hashing the whole name.
size_t sieveSlot(std::string_view name) {
    const auto b = [&](size_t i) { return size_t(static_cast<unsigned char>(name[i])); };
    const size_t n = name.size();
    return (n * 0x9E37u ^ b(0) * 0x85EBu ^ b(n - 1) * 0xC2B2u ^ b(n / 2) * 0x27D4u) & 0xFFFFu;
}

}  // namespace

FileNode* ScanPathLookup::find(FileNode* root, std::string_view path) {
    if (!root) return nullptr;
    const std::optional<std::string_view> below = belowRoot(root->path(), path);
    if (!below) return nullptr;
    if (below->empty()) return root;
    std::string_view rest = *below;
    FileNode* node = root;
    while (true) {
        std::string_view name, after;
        bool last = false;
        if (!firstName(rest, name, after, last)) return nullptr;
        node = childNamed(node, name);
        if (!node || last) return node;
        rest = after;
    }
}

bool ScanPathLookup::containsAny(FileNode* root, std::span<const std::string_view> paths) {
    if (!root) return false;
    const std::string rootPath = root->path();
    // What is still to be found: a folder and the rest of a path below it.
    std::vector<std::pair<FileNode*, std::string_view>> pending;
    for (std::string_view path : paths) {
        const std::optional<std::string_view> below = belowRoot(rootPath, path);
        if (!below) continue;
        if (below->empty()) return true;
        pending.emplace_back(root, *below);
    }
    // A folder asked for only a few names is read once per name; more than that share one pass.
    constexpr size_t sharedPassFrom = 4;
    while (!pending.empty()) {
        std::unordered_map<FileNode*, std::vector<std::string_view>> byFolder;
        for (const auto& [folder, rest] : pending) byFolder[folder].push_back(rest);
        pending.clear();
        for (const auto& [folder, rests] : byFolder) {
            if (rests.size() < sharedPassFrom) {
                for (std::string_view rest : rests) {
                    std::string_view name, after;
                    bool last = false;
                    if (!firstName(rest, name, after, last)) continue;
                    FileNode* child = childNamed(folder, name);
                    if (!child) continue;
                    if (last) return true;
                    pending.emplace_back(child, after);
                }
                continue;
            }
            // Each wanted name with what follows it in each path; a path ending at the name
            // has nothing to follow and is found once the name is.
            std::unordered_map<std::string_view, std::vector<std::string_view>> wanted;
            std::unordered_set<std::string_view> endsHere;
            auto sieve = std::make_unique<std::bitset<0x10000>>();
            // Lengths first: the length sits in the node itself, so most entries are passed over
            // without reading their names at all.
            constexpr size_t longName = 1024;
            std::bitset<longName + 1> lengths;
            for (std::string_view rest : rests) {
                std::string_view name, after;
                bool last = false;
                if (!firstName(rest, name, after, last)) continue;
                if (last)
                    endsHere.insert(name);
                else
                    wanted[name].push_back(after);
                sieve->set(sieveSlot(name));
                lengths.set(std::min(name.size(), longName));
            }
            for (FileNode* child : folder->children()) {
                const std::string_view name = child->name();
                if (name.empty() || !lengths.test(std::min(name.size(), longName)) || !sieve->test(sieveSlot(name))) continue;
                if (endsHere.count(name)) return true;
                const auto it = wanted.find(name);
                if (it == wanted.end()) continue;
                for (std::string_view after : it->second) pending.emplace_back(child, after);
                wanted.erase(it);  // names are unique in a folder
            }
        }
    }
    return false;
}

}  // namespace kestrova
