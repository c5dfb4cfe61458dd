#include "finder/SearchIndexWalk.h"
#include "finder/SearchIndexTree.h"

#include "finder/FolderStack.h"
#include "finder/MountChangePoll.h"
#include "finder/NameFolder.h"
#include "platform/DirectoryReader.h"
#include "platform/FileSystem.h"
#include "platform/MountTable.h"
#include "platform/MountTree.h"
#include "platform/UniqueFd.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <ctime>
#include <dirent.h>
#include <fcntl.h>
#include <mutex>
#include <unistd.h>
#include <unordered_map>

namespace kestrova {

namespace {

constexpr size_t kBufferSize = 64 * 1024;
// How many folders are looked at with an old index between letting go of its pages.
constexpr uint64_t kReleaseEveryFolders = 1 << 13;

int64_t nanosecondsOf(const struct timespec& t) { return int64_t(t.tv_sec) * 1000000000 + t.tv_nsec; }

uint8_t typeOf(mode_t mode) {
    if (S_ISDIR(mode)) return SearchIndex::typeFolder;
    if (S_ISREG(mode)) return SearchIndex::typeFile;
    if (S_ISLNK(mode)) return SearchIndex::typeLink;
    return SearchIndex::typeOther;
}

using Mode = SearchIndexWalk::Mode;

std::function<void(const std::string&)> lookUpHook;

// An unchanged folder is opened from an open folder a few levels above it, in one call that
// follows no link on the way, its subfolders' status read in it, and closed again: it is not
// held open for its subfolders, which are opened from that same folder in turn. Its status was
// read a while ago, when its parent was looked at; any folder on the way may have become a link
// since, which a status read by path would follow (to a mount that never answers, or to the old
// folder moved aside). Each level on the way costs the open a step of the kernel's path walk,
// and holding a folder open for its subfolders costs about as much as this many steps: a folder
// is held open rather than looked through once its subfolders times the levels on the way would
// cost more.
constexpr uint32_t kStepsPerOpen = 8;
constexpr size_t kWayBytes = 1024;

struct Pending {
    SearchIndexBuilder::Node* node;
    // An open folder above the node (its parent, when `levels` is 1).
    std::shared_ptr<const HeldFolder> parent;
    uint32_t levels = 1;
};

// Walks a tree on several threads into the builder's nodes, one folder at a time: a folder
// unchanged since the old index keeps the old index's entries (only its subfolders are looked
// at again); any other is listed anew and compared with what the old index held of it.
class Walk {
public:
    using Node = SearchIndexBuilder::Node;
    Walk(const std::vector<FileIdentity>& skipped, const SearchIndex* old, int rootFd, int threads, Mode mode, bool readFiles,
         const MountTable& mountTable, const MountTree& mountTree, std::atomic<bool>& mountsChanged)
        : skipped_(skipped), mountTable_(mountTable), mountTree_(mountTree), mountsChanged_(mountsChanged), old_(old), rootFd_(rootFd),
          threads_(threads), heldLimit_(heldFolderLimit()), closer_(size_t(std::clamp(heldLimit_ / std::max(threads, 1), 1, 32))),
          checkOnly_(mode != Mode::keep), stopAtChange_(mode == Mode::firstChange), readFiles_(readFiles && mode == Mode::keep) {}

    // The moved status of entries of the old index found by the walk, in rising order.
    std::vector<SearchIndexUpdates::Update> takeUpdates() {
        std::sort(updates_.begin(), updates_.end(), [](const auto& a, const auto& b) { return a.entry < b.entry; });
        return std::move(updates_);
    }

    // Walks everything below `root`; how many folders it found changed.
    uint64_t run(Node* root) {
        // Mount points are known by their names from the table, never by touching them; when
        // the root's place in it cannot be told, any folder may be one.
        root->mounts = mountTree_.atFolder(rootFd_);
        mountsKnown_ = root->mounts != nullptr;
        stack_.run(Pending{root, nullptr}, threads_, stopped_, [&](const Pending& next, std::vector<Pending>& found) {
            thread_local std::unique_ptr<char[]> listing;
            if (!listing) listing = std::make_unique<char[]>(kBufferSize);
            visit(next, listing.get(), found);
        });
        return listed_;
    }

private:
    // What listing a folder again compares with the old index's record of it.
    struct Relisting {
        Node* node;
        int dirfd;
        const std::unordered_map<std::string_view, uint32_t>& oldChildren;
        std::vector<Pending>& found;
        // Moved status of its old entries, and of its settled subfolders' files.
        std::vector<SearchIndexUpdates::Update> moved;
        // Whether an entry is new, of another kind, or gone into where it was not (or the reverse).
        bool differs;
        size_t matched;  // entries the old index holds too
    };

    // ---- One folder

    // Looks at folder `p` and hands out the subfolders to visit in `found`: reuses the old
    // index's listing of an unchanged folder, lists any other one again.
    void visit(const Pending& p, char* buffer, std::vector<Pending>& found) {
        watchMounts();
        letGoOfOldPages();
        Node* n = p.node;
        const SearchIndex::Folder* was = n->was;
        const bool same = was && unchanged(*was, n->changedNs, n->modifiedNs, n->inode);
        // A folder that could not be read last time is tried again at every refresh, its status
        // unchanged or not: a user added to its group since reads it now. Still unreadable, it
        // changes nothing; readable now, it is listed as a changed folder.
        const bool unreadableBefore = same && !was->listed;
        if (same && !unreadableBefore && lookThroughByPath(p, found)) return;
        DirectoryReader reader(open(p, (!same && !checkOnly_) || unreadableBefore), buffer, kBufferSize);
        if (!reader.isOpen()) {
            if (!unreadableBefore) changed();
            return;
        }
        n->opened = true;
        if (unreadableBefore && checkOnly_) {
            changed();
            return;
        }
        if (same && !unreadableBefore && reuse(n, *was, reader.fd(), found)) {
            hold(UniqueFd(reader.release()), found);
            return;
        }
        // Changed since the old index (or its old listing does not stand): listed again.
        if (checkOnly_) {
            changed();
            return;
        }
        relist(n, same, reader, buffer, found);
    }

    // Lists folder `n` again, open in `reader` (only to look names up in when `same`: unchanged
    // since the old index), and counts it changed when it holds other names or kinds than before.
    void relist(Node* n, bool same, DirectoryReader& reader, char* buffer, std::vector<Pending>& found) {
        found.clear();
        startOver(n);
        const SearchIndex::Folder* was = n->was;
        const std::unordered_map<std::string_view, uint32_t> oldChildren = oldChildrenOf(was);
        // An unchanged folder was opened only to look names up in; it is opened again to be read.
        DirectoryReader listing(same ? ::openat(reader.fd(), ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC) : reader.release(), buffer, kBufferSize);
        if (!listing.isOpen()) {
            n->opened = false;
            if (!was || was->listed) changed();
            return;
        }
        // A folder whose status moved but which holds the same names, of the same kinds, gone
        // into as before (a file made and removed again, like this index's own new file beside
        // the old one, which moves the status of its folder on every refresh) changes nothing a
        // query reads: only one that differs makes the index worth writing again.
        Relisting r{n, listing.fd(), oldChildren, found, {}, !was || !was->listed, 0};
        listing.forEach([&](const char* name, size_t length) {
            listEntry(r, name, length);
            return true;
        });
        if (r.differs || r.matched != oldChildren.size() || oldChildren.size() != was->childCount) changed();
        // Those of its settled subfolders' files count either way: their entries are copied.
        keepUpdates(r.moved);
        keepTight(n);
        hold(UniqueFd(listing.release()), found);
    }

    // Looks at the subfolders of the unchanged folder `p` in it, opened from the open folder
    // above it and not held. False, with nothing kept, where that cannot be: the status of every
    // file is read (which holds it anyway), a mount was made meanwhile (each folder on the way is
    // then asked first), the open folder is too far up, the way to it is no longer all folders,
    // or the old listing does not stand.
    bool lookThroughByPath(const Pending& p, std::vector<Pending>& found) {
        if (readFiles_ || mountsChanged_.load(std::memory_order_relaxed) || !p.parent || p.levels >= kStepsPerOpen) return false;
        Node* n = p.node;
        // Its subfolders the walk went into, by the old index's records of them.
        const uint32_t end = n->was->firstChild + n->was->childCount;
        uint32_t steps = 0;
        for (uint32_t r = firstSubfolderRecord(*n->was); r < old_->folderCount() && steps <= kStepsPerOpen; ++r, steps += p.levels)
            if (old_->folderAt(r) == nullptr || old_->folderAt(r)->entry >= end) break;
        if (steps > kStepsPerOpen) return false;
        thread_local std::string way;
        if (!wayFromHeld(p, way)) return false;
        if (lookUpHook) lookUpHook(pathBelowRoot(n));
        // A link on the way (a folder swapped since its status was read) sends it to be opened
        // level by level, which fails there as well.
        const UniqueFd folder(FileSystem::openBeneath(p.parent->fd, way, O_PATH | O_DIRECTORY));
        if (!folder.valid()) return false;
        n->opened = true;
        if (!reuse(n, *n->was, folder.get(), found)) {
            n->opened = false;
            found.clear();
            startOver(n);
            return false;
        }
        for (Pending& f : found) {
            f.parent = p.parent;
            f.levels = p.levels + 1;
        }
        return true;
    }

    // The path of `p`'s folder from its open folder, within kWayBytes.
    static bool wayFromHeld(const Pending& p, std::string& way) {
        const Node* chain[kStepsPerOpen];
        if (p.levels > kStepsPerOpen) return false;
        size_t bytes = 0;
        const Node* f = p.node;
        for (uint32_t k = 0; k < p.levels; ++k, f = f->parent) {
            if (!f->parent) return false;
            chain[k] = f;
            bytes += f->name.size() + 1;
        }
        if (bytes > kWayBytes) return false;
        way.clear();
        for (uint32_t k = p.levels; k-- > 0;) {
            way.append(chain[k]->name);
            if (k > 0) way.push_back('/');
        }
        return true;
    }

    // The old index's record of the first subfolder of its folder `was`, or after it: a little
    // after `was`'s own record (past its later sibling folders and the records below the earlier
    // ones), so looked for from there rather than in the whole table.
    uint32_t firstSubfolderRecord(const SearchIndex::Folder& was) const {
        return old_->firstFolderFrom(was.firstChild, old_->recordOf(&was) + 1);
    }

    // Forgets what folder `n` was given before it is listed again.
    static void startOver(Node* n) {
        n->reused = false;
        n->entries.clear();
        n->subs.clear();
    }

    // The entries of the old index's folder `was` by name; none when it has no listing.
    std::unordered_map<std::string_view, uint32_t> oldChildrenOf(const SearchIndex::Folder* was) const {
        std::unordered_map<std::string_view, uint32_t> children;
        if (was && was->listed)
            for (uint32_t c = was->firstChild; c < was->firstChild + was->childCount; ++c) children.emplace(old_->name(c), c);
        return children;
    }

    // Kept until the file is written, with every other folder's: no room to spare.
    static void keepTight(Node* n) {
        n->entries.shrink_to_fit();
        if (!n->listed) return;
        n->listed->names.shrink_to_fit();
        n->listed->folded.shrink_to_fit();
    }

    // Looks at the subfolders of folder `n`, unchanged since the old index's record `was` of it,
    // open as `dirfd`. False when the old listing does not stand (a subfolder is gone, or the
    // record does not read right): then the folder is listed again.
    bool reuse(Node* n, const SearchIndex::Folder& was, int dirfd, std::vector<Pending>& found) {
        if (uint64_t(was.firstChild) + was.childCount > old_->size()) return false;
        n->reused = true;
        n->reusedFirst = was.firstChild;
        n->reusedCount = was.childCount;
        // The records of its subfolders follow one another, in the order of their entries.
        n->firstChildRecord = firstSubfolderRecord(was);
        uint32_t record = n->firstChildRecord;
        // Kept once the listing stands (a folder listed again finds them anew).
        std::vector<SearchIndexUpdates::Update> moved;
        for (uint32_t c = was.firstChild; c < was.firstChild + was.childCount; ++c) {
            // A check that has its answer leaves the rest of a large folder too.
            if (stopAtChange_ && stopped_.load(std::memory_order_relaxed)) return true;
            if (!reuseEntry(n, c, dirfd, record, moved, found)) return false;
        }
        keepUpdates(moved);
        return true;
    }

    // ---- One entry

    // Records entry `name` (ended by a zero byte, `length` bytes) of a folder listed again, and
    // compares it with the old index's entry of that name.
    void listEntry(Relisting& r, const char* name, size_t length) {
        const std::string_view leaf(name, length);
        struct stat st {};
        bool named = false;
        if (!readStatus(r.node, r.dirfd, name, leaf, true, st, named) || (!named && length > 0xFFFF)) return;
        const auto it = r.oldChildren.find(leaf);
        const uint32_t oldEntry = it == r.oldChildren.end() ? SearchIndex::kNone : it->second;
        const bool wasFolder = oldEntry != SearchIndex::kNone && SearchIndex::isFolderType(old_->type(oldEntry));
        const SearchIndex::Folder* sub = wasFolder ? old_->folder(oldEntry) : nullptr;
        const bool done = settled(sub, leaf, st, r.node);
        const bool into = add(r.node, leaf, st, named, wasFolder ? oldEntry : SearchIndex::kNone, sub, done ? sub : nullptr, r.found);
        if (done && readFiles_) noteFilesOf(*sub, r.dirfd, name, r.moved);
        r.matched += oldEntry != SearchIndex::kNone;
        r.differs = r.differs || !asBefore(oldEntry, st, named, into, sub);
        if (it != r.oldChildren.end() && !named) noteStatus(it->second, st, r.moved);
    }

    // Whether an entry found now with status `st` is the old index's `oldEntry` (kNone: not
    // there) as a query reads it: of the same kind, gone into (`into`) where `sub` was.
    bool asBefore(uint32_t oldEntry, const struct stat& st, bool passedOverMount, bool into, const SearchIndex::Folder* sub) const {
        return oldEntry != SearchIndex::kNone && old_->type(oldEntry) == entryType(st, passedOverMount) && into == (sub != nullptr);
    }

    // Looks at entry `c` of the old index again, in folder `n` (open as `dirfd`) whose listing
    // stands: the status of a file when files are read, a subfolder to be gone into. `record` is
    // where the search for the records of its subfolders goes on from. False when the old
    // listing does not stand after all.
    bool reuseEntry(Node* n, uint32_t c, int dirfd, uint32_t& record, std::vector<SearchIndexUpdates::Update>& moved,
                    std::vector<Pending>& found) {
        // Files keep their names and kinds as indexed; only a build reads their status again.
        const bool isFolder = SearchIndex::isFolderType(old_->type(c));
        if (!isFolder && !readFiles_) return true;
        const std::string_view name = old_->name(c);
        if (name.empty() || name.size() > 0xFFFF) return false;
        // The name with its closing zero, in a buffer the thread keeps for every name.
        thread_local std::string terminated;
        terminated.assign(name);
        struct stat st {};
        bool named = false;
        // A file gone since this folder's status was read is left to the next refresh, which lists
        // it; a subfolder gone is a listing that does not stand.
        if (!readStatus(n, dirfd, terminated.c_str(), name, isFolder, st, named)) return !isFolder;
        const SearchIndex::Folder* sub = isFolder ? old_->folderFrom(record, c) : nullptr;
        // A folder whose own record stands holds the size and time its entry was written with
        // (both come from one status, and a change of size moves the change time): its entry's
        // status is not read from the index, whose columns of sizes and times would otherwise be
        // read a page for every few folders of the whole tree.
        const bool recordStands = sub && unchanged(*sub, nanosecondsOf(st.st_ctim), nanosecondsOf(st.st_mtim), st.st_ino);
        if (!checkOnly_ && !named && !recordStands) noteStatus(c, st, moved);
        if (!isFolder) return true;
        // An unchanged folder with no subfolders (or not readable then, and so now) holds
        // nothing more to look at: it is not handed out to be visited.
        const bool done = settled(sub, name, st, n);
        if (checkOnly_ && done) return true;
        if (done && readFiles_) noteFilesOf(*sub, dirfd, terminated.c_str(), moved);
        // A folder the walk went into last time and not now (or the reverse) is a change, and
        // so is a mount point passed over now and not then (or the reverse).
        const bool into = add(n, name, st, named, c, sub, done ? sub : nullptr, found);
        if (into != (sub != nullptr) || (old_->type(c) == SearchIndex::typeMount) != named) changed();
        return true;
    }

    // The status of entry `name` (ended by a zero byte; a path from `dirfd` to it) of folder `n`
    // into `st`; `named` when it is a passed-over mount point (asked only when `mayBeMount`), whose
    // status is not read: it stands as a folder. False when the status cannot be read.
    bool readStatus(const Node* n, int dirfd, const char* name, std::string_view leaf, bool mayBeMount, struct stat& st,
                    bool& named) const {
        named = mayBeMount && passedOver(n, dirfd, name, leaf);
        if (named) {
            st.st_mode = S_IFDIR;
            return true;
        }
        return ::fstatat(dirfd, name, &st, AT_SYMLINK_NOFOLLOW) == 0;
    }

    // Adds an entry to folder `n`; true when the walk goes into it. A subfolder is handed out
    // to be listed unless `settled` (unchanged, nothing below it to look at): then the old
    // index's record of it stands as it is.
    bool add(Node* n, std::string_view name, const struct stat& st, bool passedOverMount, uint32_t oldEntry, const SearchIndex::Folder* was,
             const SearchIndex::Folder* settled, std::vector<Pending>& found) {
        Node::Entry e{0, 0, uint16_t(name.size()), 0, entryType(st, passedOverMount), -1, oldEntry, int64_t(st.st_size), nanosecondsOf(st.st_mtim)};
        // Listed now: the name is kept with its folded form (folding is the costly part, done
        // here on every thread of the walk rather than once the walk is over).
        std::string folded;
        const bool ascii = std::all_of(name.begin(), name.end(), [](char c) { return uint8_t(c) < 0x80; });
        if (!n->reused && !checkOnly_ && !ascii) {
            folded = NameFolder::fold(name);
            if (folded.size() > 0xFFFF) return false;
        }
        const bool into = S_ISDIR(st.st_mode) && !passedOverMount && descends(name, st, n);
        if (into && settled) {
            // Nothing to keep for it in a folder whose entries are the old index's.
            if (n->reused) return into;
            e.sub = Node::kSettled;
        } else if (into) {
            e.sub = addSubfolder(n, name, st, was, found);
        }
        if (checkOnly_ && !into) return into;
        if (!n->reused) keepName(n, e, name, ascii, folded);
        n->entries.push_back(e);
        return into;
    }

    // Makes the node of subfolder `name` of `n`, found with status `st` (`was`: its record in
    // the old index), and hands it out to be visited; its place among `n`'s.
    static int32_t addSubfolder(Node* n, std::string_view name, const struct stat& st, const SearchIndex::Folder* was,
                                std::vector<Pending>& found) {
        auto sub = std::make_unique<Node>();
        sub->parent = n;
        sub->name = std::string(name);
        sub->device = st.st_dev;
        sub->inode = st.st_ino;
        sub->modifiedNs = nanosecondsOf(st.st_mtim);
        sub->changedNs = nanosecondsOf(st.st_ctim);
        sub->was = was;
        const MountTree::Node* mount = mountAt(n, name);
        sub->mounts = mount && !mount->children.empty() ? mount : nullptr;
        const auto place = int32_t(n->subs.size());
        found.push_back({sub.get(), nullptr});
        n->subs.push_back(std::move(sub));
        return place;
    }

    // Appends entry `e`'s name to those of folder `n`, with its folded form unless it is `ascii`.
    static void keepName(Node* n, Node::Entry& e, std::string_view name, bool ascii, const std::string& folded) {
        if (!n->listed) n->listed = std::make_unique<Node::Names>();
        e.nameOffset = uint32_t(n->listed->names.size());
        e.foldedOffset = ascii ? Node::kFoldedFromName : uint32_t(n->listed->folded.size());
        e.foldedLength = ascii ? uint16_t(name.size()) : uint16_t(folded.size());
        n->listed->names.append(name);
        n->listed->folded.append(folded);
    }

    // ---- Which folders the walk goes into

    // The mount point the table names `name` in folder `parent`, or the folder on the way to
    // mount points further down; null when it names nothing there.
    static const MountTree::Node* mountAt(const Node* parent, std::string_view name) {
        return parent->mounts ? parent->mounts->child(name) : nullptr;
    }
    // Whether entry `name` (ended by a zero byte) of `parent`, open as `dirfd`, is a network or
    // FUSE mount point: indexed by its name as a folder, but never asked for its status, which
    // may not come back (a server gone away). Told by the table read at the start, then, once it
    // changed, also by the device of the entry as the kernel holds it (a mount made meanwhile).
    bool passedOver(const Node* parent, int dirfd, const char* name, std::string_view leaf) const {
        const MountTree::Node* mount = mountAt(parent, leaf);
        if (mount && mount->passedOver()) return true;
        return mountsChanged_.load(std::memory_order_relaxed) && MountTable::isNetworkMountPoint(dirfd, name, parent->device);
    }

    // The kind the index keeps for an entry with status `st`: a passed-over mount point is
    // marked, so that no query reads its status.
    static uint8_t entryType(const struct stat& st, bool passedOverMount) {
        return passedOverMount ? uint8_t(SearchIndex::typeMount) : typeOf(st.st_mode);
    }

    // Whether the walk goes into the folder `name` with status `st` inside `parent`.
    bool descends(std::string_view name, const struct stat& st, const Node* parent) const {
        if (leftOutByName(name)) return false;
        const FileIdentity id = FileIdentity::of(st);
        if (std::find(skipped_.begin(), skipped_.end(), id) != skipped_.end()) return false;
        const MountTree::Node* mount = mountAt(parent, name);
        const bool mountPoint = mount && mount->mountPoint;
        if (MountTable::loopsBack(
                !mountsKnown_ || mountPoint, id, parent, [](const Node* f) { return f->parent; },
                [](const Node* f) { return FileIdentity{uint64_t(f->device), uint64_t(f->inode)}; }))
            return false;
        // Pseudo, network and FUSE mounts stay out of the index (a query on one walks it instead).
        if (mountPoint) return !mount->pseudo() && !mount->passedOver();
        return st.st_dev == parent->device || MountTable::walksIntoDevice(st.st_dev);
    }

    // Trash folders, and folders whose name holds a line feed, are never gone into.
    static bool leftOutByName(std::string_view name) {
        return name.find('\n') != std::string_view::npos || name == ".Trash" || name.substr(0, 7) == ".Trash-";
    }

    // Whether the old index's folder `sub`, found now with status `st`, holds nothing more to look at.
    bool settled(const SearchIndex::Folder* sub, std::string_view name, const struct stat& st, const Node* parent) const {
        // One that could not be read last time is tried again: it is not settled.
        return sub && S_ISDIR(st.st_mode) && unchanged(*sub, nanosecondsOf(st.st_ctim), nanosecondsOf(st.st_mtim), st.st_ino) &&
               sub->listed && !hasSubfolders(*sub) && descends(name, st, parent);
    }

    // Whether a folder with these times and inode is as the old index's record `was` of it.
    static bool unchanged(const SearchIndex::Folder& was, int64_t changedNs, int64_t modifiedNs, ino_t inode) {
        return was.changedNs == changedNs && was.modifiedNs == modifiedNs && was.inode == uint64_t(inode);
    }

    // Whether the old index's folder `f` holds a subfolder. A mount point counts: its folder is
    // looked at again, to judge it by the table of now.
    bool hasSubfolders(const SearchIndex::Folder& f) const {
        for (uint32_t c = f.firstChild; c < f.firstChild + f.childCount; ++c)
            if (SearchIndex::isFolderType(old_->type(c))) return true;
        return false;
    }

    // ---- Moved status of files

    // Notes entry `c` of the old index, found now with status `st`, when its size or modification
    // time moved (its kind cannot have, in a folder whose listing stands).
    void noteStatus(uint32_t c, const struct stat& st, std::vector<SearchIndexUpdates::Update>& moved) const {
        const int64_t size = int64_t(st.st_size), modified = nanosecondsOf(st.st_mtim);
        if (old_->type(c) == typeOf(st.st_mode) && (old_->fileSize(c) != size || old_->modifiedNs(c) != modified))
            moved.push_back({c, 0, size, modified});
    }

    // Notes the moved status of the files of the old index's folder `sub` (settled: unchanged,
    // without subfolders, so it is not visited), called `name` in the folder `dirfd`.
    void noteFilesOf(const SearchIndex::Folder& sub, int dirfd, const char* name, std::vector<SearchIndexUpdates::Update>& moved) const {
        if (sub.childCount == 0) return;
        const UniqueFd fd(::openat(dirfd, name, O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
        if (!fd.valid()) return;
        std::string terminated;
        for (uint32_t c = sub.firstChild; c < sub.firstChild + sub.childCount && c < old_->size(); ++c) {
            terminated.assign(old_->name(c));
            struct stat st {};
            if (!terminated.empty() && ::fstatat(fd.get(), terminated.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0) noteStatus(c, st, moved);
        }
    }

    // Adds the moves one folder found to the walk's.
    void keepUpdates(const std::vector<SearchIndexUpdates::Update>& moved) {
        if (moved.empty()) return;
        std::lock_guard lock(updatesLock_);
        updates_.insert(updates_.end(), moved.begin(), moved.end());
    }

    // ---- Folder descriptors

    // A check, and an unchanged folder, only look subfolders up relative to the folder, which a
    // path descriptor allows at a fraction of the cost of opening it for reading.
    int open(const Pending& p, bool listing) const {
        const int flags = listing ? O_RDONLY | O_DIRECTORY : O_PATH | O_DIRECTORY;
        Node* n = p.node;
        if (!n->parent) return ::fcntl(rootFd_, F_DUPFD_CLOEXEC, 0);
        if (p.parent && p.levels == 1) {
            const int fd = ::openat(p.parent->fd, n->name.c_str(), flags | O_CLOEXEC | O_NOFOLLOW);
            if (fd >= 0 || (errno != EMFILE && errno != ENFILE)) return fd;
        }
        thread_local std::string way;
        if (p.parent && mountsChanged_.load(std::memory_order_relaxed)) {
            const int fd = openWayAsking(p, flags);
            if (fd >= 0 || (errno != EMFILE && errno != ENFILE)) return fd;
        } else if (p.parent && wayFromHeld(p, way)) {
            // Level by level, never through a link: the folders on the way were not opened.
            const int fd = FileSystem::openBeneath(p.parent->fd, way, flags);
            if (fd >= 0 || (errno != EMFILE && errno != ENFILE)) return fd;
        }
        return FileSystem::openBeneath(rootFd_, pathBelowRoot(n), flags);
    }

    // Opens `p`'s folder from its open folder a level at a time, never through a link, asking
    // each folder on the way first whether it became a network or FUSE mount point (made since
    // the walk looked through it), which is not gone into: -1 then.
    int openWayAsking(const Pending& p, int flags) const {
        const Node* chain[kStepsPerOpen];
        if (p.levels > kStepsPerOpen) return -1;
        const Node* f = p.node;
        for (uint32_t k = 0; k < p.levels; ++k, f = f->parent) {
            if (!f->parent) return -1;
            chain[k] = f;
        }
        UniqueFd held;
        int fd = p.parent->fd;
        for (uint32_t k = p.levels; k-- > 0;) {
            const Node* at = chain[k];
            if (MountTable::isNetworkMountPoint(fd, at->name.c_str(), at->parent->device)) {
                errno = ENOENT;
                return -1;
            }
            UniqueFd next(::openat(fd, at->name.c_str(), (k == 0 ? flags : O_PATH | O_DIRECTORY) | O_NOFOLLOW | O_CLOEXEC));
            if (!next.valid()) return -1;
            held = std::move(next);
            fd = held.get();
        }
        return held.release();
    }

    // The path of folder `n` from the root, without a leading slash.
    static std::string pathBelowRoot(const Node* n) {
        std::vector<const Node*> chain;
        for (const Node* f = n; f->parent; f = f->parent) chain.push_back(f);
        std::string relative;
        for (auto it = chain.rbegin(); it != chain.rend(); ++it) {
            if (!relative.empty()) relative.push_back('/');
            relative.append((*it)->name);
        }
        return relative;
    }

    // The subfolders found share their folder's descriptor; it closes once the last is open.
    // Past the budget of held folders, the descriptor closes here and they open by their paths.
    void hold(UniqueFd fd, std::vector<Pending>& found) {
        if (found.empty() || held_.load(std::memory_order_relaxed) >= heldLimit_) return;
        const auto openFolder = std::make_shared<const HeldFolder>(fd.get(), held_, &closer_);
        fd.release();  // the held folder's now
        for (Pending& f : found) f.parent = openFolder;
    }

    // ---- Progress

    // Counts a folder found changed; a check for the first change stops there.
    void changed() {
        listed_.fetch_add(1, std::memory_order_relaxed);
        // Whether anything changed is all such a check wants to know.
        if (stopAtChange_) stopped_ = true;
    }

    // A mount made or removed since the table was read: from now on every entry is asked.
    void watchMounts() {
        if (!mountsChanged_.load(std::memory_order_relaxed) && mountPoll_.changedNow()) mountsChanged_ = true;
    }

    // The old index's pages read so far need not stay in this process's memory: they are let
    // go of every so many folders.
    void letGoOfOldPages() {
        if (old_ && visited_.fetch_add(1, std::memory_order_relaxed) % kReleaseEveryFolders == kReleaseEveryFolders - 1)
            old_->releasePages();
    }

    const std::vector<FileIdentity>& skipped_;
    const MountTable& mountTable_;
    const MountChangePoll mountPoll_{mountTable_};
    const MountTree& mountTree_;
    std::atomic<bool>& mountsChanged_;
    bool mountsKnown_ = false;
    const SearchIndex* old_;
    int rootFd_;
    int threads_;
    int heldLimit_;
    // Declared before the stack, whose waiting folders count themselves out of it as they go.
    std::atomic<int> held_{0};
    // Closes the held folders a batch at a time (most walks of an unchanged tree close as many
    // folders as they look up subfolders of by their paths).
    DescriptorBatch closer_;
    FolderStack<Pending> stack_;
    std::atomic<uint64_t> listed_{0};
    std::atomic<uint64_t> visited_{0};
    std::atomic<bool> stopped_{false};
    std::mutex updatesLock_;
    std::vector<SearchIndexUpdates::Update> updates_;
    bool checkOnly_;
    bool stopAtChange_;
    bool readFiles_;  // the status of the files of unchanged folders is read again
};

}  // namespace

void SearchIndexWalk::setLookUpHook(std::function<void(const std::string& folder)> hook) { lookUpHook = std::move(hook); }

std::unique_ptr<SearchIndexBuilder::Node> SearchIndexWalk::walkRoot(const std::string& root, const SearchIndex* old,
                                                                   const std::vector<FileIdentity>& skipped, int threads,
                                                                   Mode mode, const MountTable& mountTable,
                                                                   const MountTree& mountTree,
                                                                   std::atomic<bool>& mountsChanged, uint64_t& listed,
                                                                   std::vector<SearchIndexUpdates::Update>* updates,
                                                                   bool readFiles) {
    listed = 0;
    const UniqueFd rootFd(FileSystem::openDirectory(root));
    struct stat st {};
    if (!rootFd.valid() || ::fstat(rootFd.get(), &st) != 0) return nullptr;
    auto top = std::make_unique<SearchIndexBuilder::Node>();
    top->device = st.st_dev;
    top->inode = st.st_ino;
    top->modifiedNs = nanosecondsOf(st.st_mtim);
    top->changedNs = nanosecondsOf(st.st_ctim);
    if (old && old->root() == root) top->was = old->folder(0);
    if (!MountTable::isPseudoFileSystem(rootFd.get())) {
        Walk walk(skipped, old, rootFd.get(), threads, mode, readFiles, mountTable, mountTree, mountsChanged);
        listed = walk.run(top.get());
        if (updates) *updates = walk.takeUpdates();
    }
    return top;
}

}  // namespace kestrova
