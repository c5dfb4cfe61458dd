#include "finder/IndexPaths.h"

#include "finder/SearchIndex.h"

#include <algorithm>

namespace kestrova {

bool IndexPaths::printableName(std::string_view name) {
    return !name.empty() && name != "." && name != ".." && name.find_first_of(std::string_view("/\n\0", 3)) == std::string_view::npos;
}

namespace {

// The branches kept: enough for the chains of a deep tree answered in turns.
constexpr size_t kBranches = 32;
// A kept branch is cut back to a shared folder when what it loses is shorter than this; a longer
// one is kept, and the shared part copied to another branch.
constexpr size_t kCutBelow = 256;

}  // namespace

IndexPaths::IndexPaths(const SearchIndex& index, uint32_t top) : index_(index), top_(top) {
    branches_.reserve(kBranches);
}

IndexPaths::Branch& IndexPaths::branchBelow(Branch* hit, size_t keep) {
    if (hit && keep == hit->levels.size()) return *hit;
    if (hit && hit->path.size() - hit->levels[keep - 1].second < kCutBelow) {
        hit->levels.resize(keep);
        hit->path.resize(hit->levels.back().second);
        return *hit;
    }
    // Another branch: a new one while there is room, else the least recently used one.
    Branch* other = nullptr;
    if (branches_.size() < kBranches) {
        other = &branches_.emplace_back();
    } else {
        for (Branch& b : branches_)
            if (&b != hit && (!other || b.used < other->used)) other = &b;
    }
    if (hit) {
        other->levels.assign(hit->levels.begin(), hit->levels.begin() + ptrdiff_t(keep));
        other->path.assign(hit->path, 0, other->levels.back().second);
    } else {
        other->levels.clear();
        other->path.clear();
    }
    return *other;
}

bool IndexPaths::append(uint32_t i, std::string& out) {
    if (i == top_ || !printableName(index_.name(i))) return false;
    // Up from its folder to the deepest kept folder that holds it (or to the top).
    chain_.clear();
    Branch* hit = nullptr;
    size_t keep = 0;
    for (uint32_t at = index_.parent(i); at != top_ && !hit; at = index_.parent(at)) {
        if (at == SearchIndex::kNone) return false;
        // Parents come before their children: the kept folders' entries rise.
        for (Branch& b : branches_) {
            const auto it = std::lower_bound(b.levels.begin(), b.levels.end(), at, [](const auto& l, uint32_t e) { return l.first < e; });
            if (it != b.levels.end() && it->first == at) {
                hit = &b;
                keep = size_t(it - b.levels.begin()) + 1;
                break;
            }
        }
        if (hit) break;
        if (!printableName(index_.name(at))) return false;
        chain_.push_back(at);
    }
    Branch& branch = branchBelow(hit, keep);
    branch.used = ++clock_;
    for (auto c = chain_.rbegin(); c != chain_.rend(); ++c) {
        if (!branch.levels.empty()) branch.path.push_back('/');
        branch.path.append(index_.name(*c));
        branch.levels.emplace_back(*c, branch.path.size());
    }
    out.append(branch.path);
    if (!branch.levels.empty()) out.push_back('/');
    out.append(index_.name(i));
    return true;
}

}  // namespace kestrova
