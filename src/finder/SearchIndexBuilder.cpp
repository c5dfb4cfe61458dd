#include "finder/SearchIndexBuilder.h"
#include "finder/SearchIndexTree.h"
#include "finder/SearchIndexWalk.h"

#include "finder/NameFolder.h"
#include "core/parallel/ParallelFor.h"
#include "platform/ErrorText.h"
#include "platform/FileSystem.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <ctime>
#include <unordered_map>

namespace kestrova {

namespace {

// An index is written anew when more than this share of its entries moved in status, and more
// than so many: a few hundred moved files (an index kept inside the tree it indexes moves one
// at every refresh) cost a query less than writing a small index each time costs a refresh.
constexpr size_t kUpdatesShare = 16;
constexpr size_t kUpdatesAlwaysKept = 1024;

int64_t nanoseconds(const struct timespec& t) { return int64_t(t.tv_sec) * 1000000000 + t.tv_nsec; }

}  // namespace

SearchIndexBuilder::SearchIndexBuilder(const std::vector<std::string>& skippedFolders, int threads)
    : threads_(parallelForThreadCount(threads)) {
    for (const std::string& path : skippedFolders) {
        struct stat st {};
        if (FileSystem::statPath(path, st) && S_ISDIR(st.st_mode)) skippedFolders_.push_back(FileIdentity::of(st));
    }
}

bool SearchIndexBuilder::changesSince(std::vector<uint32_t>& removed, std::vector<SearchIndexChanges::Added>& added) const {
    removed.clear();
    added.clear();
    if (!plan_ || !plan_->old || !fewUpdates_) return false;
    const SearchIndex& old = *plan_->old;
    // Entry `e` of folder `n` as added under `parent`, then everything the walk found below it
    // (a folder new to the index is listed whole), each after its folder.
    std::vector<std::pair<const Node*, uint32_t>> below;
    auto addWithContents = [&](const Node& n, const Node::Entry& e, uint32_t parent) {
        auto one = [&](const Node& in, const Node::Entry& x, uint32_t to) {
            const std::string_view name = in.nameOf(x);
            added.push_back({to, x.type, x.size, x.modifiedNs, std::string(name),
                             x.foldedOffset == Node::kFoldedFromName ? NameFolder::fold(name) : std::string(in.keptFolded(x))});
            if (x.sub >= 0) below.emplace_back(in.subs[size_t(x.sub)].get(), SearchIndexChanges::kAddedParent | uint32_t(added.size() - 1));
        };
        one(n, e, parent);
        while (!below.empty()) {
            const auto [folder, ref] = below.back();
            below.pop_back();
            for (const Node::Entry& x : folder->entries) one(*folder, x, ref);
        }
    };
    std::vector<const Node*> todo{plan_->top.get()};
    std::unordered_map<std::string_view, uint32_t> oldChildren;
    std::vector<uint8_t> kept;
    while (!todo.empty()) {
        const Node& n = *todo.back();
        todo.pop_back();
        if (n.reused) {
            // Its listing stands; of its subfolders looked into, none may have changed kind or
            // whether the walk goes into it (an entry of the index cannot be changed in place).
            for (const Node::Entry& e : n.entries) {
                if (e.type != old.type(e.oldEntry) || (old.folder(e.oldEntry) != nullptr) != (e.sub != -1)) return false;
                if (e.sub >= 0) todo.push_back(n.subs[size_t(e.sub)].get());
            }
            continue;
        }
        // Listed again: its entries against those the index holds, by name and kind.
        const SearchIndex::Folder* was = n.was;
        if (!was) return false;
        oldChildren.clear();
        if (was->listed)
            for (uint32_t c = was->firstChild; c < was->firstChild + was->childCount; ++c) oldChildren.emplace(old.name(c), c);
        kept.assign(was->listed ? was->childCount : 0, 0);
        for (const Node::Entry& e : n.entries) {
            const auto it = oldChildren.find(n.nameOf(e));
            const bool same = it != oldChildren.end() && old.type(it->second) == e.type &&
                              (!SearchIndex::isFolderType(e.type) || (old.folder(it->second) != nullptr) == (e.sub != -1));
            if (!same) {
                addWithContents(n, e, was->entry);
                continue;
            }
            kept[it->second - was->firstChild] = 1;
            if (e.sub >= 0) todo.push_back(n.subs[size_t(e.sub)].get());
        }
        for (size_t k = 0; k < kept.size(); ++k)
            if (!kept[k]) removed.push_back(was->firstChild + uint32_t(k));
    }
    std::sort(removed.begin(), removed.end());
    return true;
}

uint64_t SearchIndexBuilder::changedFolders(const std::string& root, const SearchIndex& old, bool stopAtFirst) {
    uint64_t changed = 0;
    const auto mode = stopAtFirst ? SearchIndexWalk::Mode::firstChange : SearchIndexWalk::Mode::countChanges;
    const auto top = SearchIndexWalk::walkRoot(root, &old, skippedFolders_, threads_, mode, mountTable_, mountTree_,
                                               mountsChanged_, changed);
    // A root that cannot be read, or was not read last time, counts as changed.
    return top && top->opened && old.root() == root ? changed : std::max<uint64_t>(changed, 1);
}

bool SearchIndexBuilder::build(const std::string& root, const SearchIndex* old, bool readFiles,
                               const std::vector<SearchIndexUpdates::Update>* carried) {
    struct timespec now {};
    ::clock_gettime(CLOCK_REALTIME, &now);
    unchanged_ = false;
    failure_.clear();
    foldersChanged_ = 0;
    plan_.reset();
    statusUpdates_.clear();
    auto top = SearchIndexWalk::walkRoot(root, old, skippedFolders_, threads_, SearchIndexWalk::Mode::keep, mountTable_,
                                         mountTree_, mountsChanged_, foldersChanged_, &statusUpdates_, readFiles);
    const int walkError = errno;
    if (old) old->releasePages();
    if (!top) {
        failure_ = root + ": " + errorText(walkError);
        return false;
    }
    if (!readFiles && carried && !carried->empty()) {
        // The moves found before stand where none was found now.
        std::vector<SearchIndexUpdates::Update> merged;
        merged.reserve(statusUpdates_.size() + carried->size());
        auto now = statusUpdates_.begin();
        for (const auto& u : *carried) {
            for (; now != statusUpdates_.end() && now->entry < u.entry; ++now) merged.push_back(*now);
            if (now == statusUpdates_.end() || now->entry != u.entry) merged.push_back(u);
        }
        merged.insert(merged.end(), now, statusUpdates_.end());
        statusUpdates_ = std::move(merged);
    }
    // Most refreshes find no folder changed: then there is nothing to write but the moved
    // status of a few files, unless they are so many that queries would read more of them than
    // a new index costs to write.
    fewUpdates_ = old && (movedStatusAlwaysBeside_ || statusUpdates_.size() <= std::max(old->size() / kUpdatesShare, kUpdatesAlwaysKept));
    if (old && foldersChanged_ == 0 && top->opened && fewUpdates_) {
        unchanged_ = true;
        return false;
    }
    // The file is sized only once it is to be written: names kept beside the old index need
    // none of it (a pass over every entry of the old one).
    plan_ = std::make_unique<Plan>();
    plan_->top = std::move(top);
    plan_->old = old;
    plan_->updates = &statusUpdates_;
    plan_->root = root;
    plan_->header.builtAtNs = nanoseconds(now);
    return true;
}

bool SearchIndexBuilder::planFile() {
    if (!plan_) return false;
    if (plan_->planned) return true;
    bool oldBroken = false;
    const std::string root = plan_->root;
    if (plan(root, plan_->old, oldBroken)) {
        plan_->planned = true;
        return true;
    }
    plan_.reset();
    // An old index whose entries do not read right is not built upon.
    if (oldBroken) return build(root, nullptr, true) && planFile();
    failure_ = root + " holds more names than the index can keep";
    return false;
}

}  // namespace kestrova
