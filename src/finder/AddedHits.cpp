/*
 * Collects the entries a refresh added since the index was written that lie under a query's scope
 * and meet it, each with its path below the scope. Hits are kept in parallel vectors indexed by
 * number minus first_, for ordering by depth and rereading their status.
 */
#include "finder/AddedHits.h"

#include "finder/FindQuery.h"
#include "finder/IndexMounts.h"
#include "finder/IndexPaths.h"
#include "finder/SearchIndex.h"
#include "core/search/SearchOrder.h"
#include "platform/FileSystem.h"
#include "platform/UniqueFd.h"

#include <algorithm>
#include <fcntl.h>

namespace kestrova {

// Numbers start at index.size(), so holds() tells added hits from the index's own.
AddedHits::AddedHits(const SearchIndex& index) : first_(index.size()) {}

AddedHits AddedHits::below(const FindQuery& query, const SearchIndex& index, const SearchIndexChanges& changes, uint32_t top,
                           const IndexMounts& mounts) {
    AddedHits out(index);
    const SearchIndex::Folder* scope = index.folder(top);
    IndexPaths paths(index, top);
    // The path below the scope of every added entry there (empty for one elsewhere), its
    // parents' found before it.
    const auto& all = changes.added();
    std::vector<std::string> pathOf(all.size());
    for (size_t k = 0; k < all.size(); ++k) {
        const SearchIndexChanges::Added& a = all[k];
        std::string& path = pathOf[k];
        // An added parent's path is already built, parents coming first; an empty one means it lay
        // outside the scope.
        if (a.parent & SearchIndexChanges::kAddedParent) {
            const std::string& above = pathOf[a.parent & ~SearchIndexChanges::kAddedParent];
            if (above.empty()) continue;
            path = above + "/";
        } else if (a.parent != top) {
            // A parent from the index counts only inside the scope's contents range and when not
            // removed since.
            const bool below = a.parent >= scope->firstChild && a.parent < scope->contentsEnd && !changes.removes(a.parent);
            if (!below || !paths.append(a.parent, path)) continue;
            path.push_back('/');
        }
        path += a.name;
        // Names holding a newline are dropped, as each answer line is one path.
        if (a.name.find('\n') == std::string::npos && query.matchesFolded(a.folded) &&
            (!query.needsStatus() || query.matchesStatus(a.size, a.modifiedNs)) &&
            (!query.hasKinds() || query.matchesKind(a.name, SearchIndex::isFolderType(a.type))) && !mounts.hidesPath(path)) {
            out.paths_.push_back(path);
            out.entries_.push_back(&a);
            // Mount entries, and folders the mount table names as mount points now, are passed
            // over as empty.
            out.passedOver_.push_back(a.type == SearchIndex::typeMount || (SearchIndex::isFolderType(a.type) && mounts.isMountPointAt(path)));
        }
    }
    return out;
}

int64_t AddedHits::depthKey(uint32_t i, bool scopeInNodeModules) const {
    const std::string& p = path(i);
    // "a/node_modules/b" gives 3 names, plus kNodeModulesExtra since its folder part holds
    // node_modules, unless the scope already lies in one.
    const int64_t names = int64_t(std::count(p.begin(), p.end(), '/')) + 1;
    const size_t lastSlash = p.rfind('/');
    const bool inNodeModules = !scopeInNodeModules && lastSlash != std::string::npos &&
                               ("/" + p.substr(0, lastSlash) + "/").find("/node_modules/") != std::string::npos;
    return names + (inNodeModules ? SearchOrder::kNodeModulesExtra : 0);
}

bool AddedHits::stat(int topFd, const std::string& path, struct stat& st) {
    const size_t slash = path.rfind('/');
    if (slash == std::string::npos) return ::fstatat(topFd, path.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0;
    // The parent folder is opened beneath topFd, then the last name is read there without
    // following it.
    const UniqueFd folder(FileSystem::openBeneath(topFd, std::string_view(path).substr(0, slash), O_PATH | O_DIRECTORY));
    return folder.valid() && ::fstatat(folder.get(), path.c_str() + slash + 1, &st, AT_SYMLINK_NOFOLLOW) == 0;
}

}  // namespace kestrova
