#include "SearchIndexBuilder.h"

#include "FolderStack.h"
#include "NameFolder.h"
#include "core/parallel/ParallelFor.h"
#include "platform/DirectoryReader.h"
#include "platform/FileSystem.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <cstring>
#include <ctime>
#include <dirent.h>
#include <fcntl.h>
#include <mutex>
#include <sys/resource.h>
#include <unistd.h>
#include <unordered_map>

namespace kestrova {

namespace {

constexpr size_t kBufferSize = 64 * 1024;

int64_t nanoseconds(const struct timespec& t) { return int64_t(t.tv_sec) * 1000000000 + t.tv_nsec; }

uint8_t typeOf(mode_t mode) {
    if (S_ISDIR(mode)) return SearchIndex::typeFolder;
    if (S_ISREG(mode)) return SearchIndex::typeFile;
    if (S_ISLNK(mode)) return SearchIndex::typeLink;
    return SearchIndex::typeOther;
}

}  // namespace

struct SearchIndexBuilder::Node {
    struct Entry {
        uint32_t nameOffset;
        uint16_t nameLength;
        uint8_t type;
        int32_t sub;  // its node in `subs` when the walk goes into it, else -1
        uint32_t oldEntry;  // the same entry in the old index (whose folded name is taken), or kNone
        int64_t size, modifiedNs;
    };
    Node* parent = nullptr;
    std::string name;
    dev_t device = 0;
    ino_t inode = 0;
    int64_t modifiedNs = 0, changedNs = 0;
    int64_t oldRecord = -1;  // the same folder in the old index
    bool opened = false;
    std::string names;
    std::vector<Entry> entries;
    std::vector<std::unique_ptr<Node>> subs;
};

namespace {

// What a walk keeps: every entry, or nothing but whether (or how many) folders changed.
enum class Mode { keep, firstChange, countChanges };

struct Pending {
    SearchIndexBuilder::Node* node;
    std::shared_ptr<const HeldFolder> parent;
};

class Walk {
public:
    using Node = SearchIndexBuilder::Node;
    Walk(const std::vector<std::pair<dev_t, ino_t>>& skipped, const SearchIndex* old, int rootFd, int threads, Mode mode)
        : skipped_(skipped), old_(old), rootFd_(rootFd), threads_(threads), heldLimit_(heldFolderLimit()),
          checkOnly_(mode != Mode::keep), stopAtChange_(mode == Mode::firstChange) {}

    uint64_t run(Node* root) {
        stack_.run(Pending{root, nullptr}, threads_, stopped_, [&](const Pending& next, std::vector<Pending>& found) {
            thread_local std::unique_ptr<char[]> listing;
            if (!listing) listing = std::make_unique<char[]>(kBufferSize);
            visit(next, listing.get(), found);
        });
        return listed_;
    }

private:
    // A check only looks its subfolders up relative to a folder, which a path descriptor allows
    // at a fraction of the cost of opening it for reading.
    int openFlags() const { return checkOnly_ ? O_PATH | O_DIRECTORY : O_RDONLY | O_DIRECTORY; }

    int open(const Pending& p) const {
        Node* n = p.node;
        if (!n->parent) return ::fcntl(rootFd_, F_DUPFD_CLOEXEC, 0);
        if (p.parent) {
            const int fd = ::openat(p.parent->fd, n->name.c_str(), openFlags() | O_CLOEXEC | O_NOFOLLOW);
            if (fd >= 0 || (errno != EMFILE && errno != ENFILE)) return fd;
        }
        std::vector<const Node*> chain;
        for (const Node* f = n; f->parent; f = f->parent) chain.push_back(f);
        std::string relative;
        for (auto it = chain.rbegin(); it != chain.rend(); ++it) {
            if (!relative.empty()) relative.push_back('/');
            relative.append((*it)->name);
        }
        return FileSystem::openBeneath(rootFd_, relative, openFlags());
    }

    // Whether the walk goes into the folder `name` with status `st` inside `parent`.
    bool descends(std::string_view name, const struct stat& st, const Node* parent) const {
        if (name.find('\n') != std::string_view::npos || name == ".Trash" || name.substr(0, 7) == ".Trash-") return false;
        for (const auto& [device, inode] : skipped_)
            if (st.st_dev == device && st.st_ino == inode) return false;
        // Only a mount point can be one of its own ancestors (see TreeWalker).
        if (mountPoints_.empty() || std::binary_search(mountPoints_.begin(), mountPoints_.end(), std::pair(st.st_dev, st.st_ino)))
            for (const Node* f = parent; f; f = f->parent)
                if (f->inode == st.st_ino && f->device == st.st_dev) return false;
        return st.st_dev == parent->device || !FileSystem::isPseudoDevice(st.st_dev);
    }

    // Adds an entry to folder `n`; true when the walk goes into it.
    bool add(Node* n, std::string_view name, const struct stat& st, int64_t oldRecord, std::vector<Pending>& found) {
        Node::Entry e{uint32_t(n->names.size()), uint16_t(name.size()), typeOf(st.st_mode), -1,
                      oldRecord >= 0 ? uint32_t(oldRecord) : SearchIndex::kNone, int64_t(st.st_size), nanoseconds(st.st_mtim)};
        const bool into = S_ISDIR(st.st_mode) && descends(name, st, n);
        if (into) {
            auto sub = std::make_unique<Node>();
            sub->parent = n;
            sub->name = std::string(name);
            sub->device = st.st_dev;
            sub->inode = st.st_ino;
            sub->modifiedNs = e.modifiedNs;
            sub->changedNs = nanoseconds(st.st_ctim);
            sub->oldRecord = oldRecord;
            e.sub = int32_t(n->subs.size());
            found.push_back({sub.get(), nullptr});
            n->subs.push_back(std::move(sub));
        }
        if (!checkOnly_ || into) {
            n->names.append(name);
            n->entries.push_back(e);
        }
        return into;
    }

    void visit(const Pending& p, char* buffer, std::vector<Pending>& found) {
        Node* n = p.node;
        const SearchIndex::Folder* was = old_ && n->oldRecord >= 0 ? old_->folder(uint32_t(n->oldRecord)) : nullptr;
        const bool same = was && unchanged(*was, n->changedNs, n->modifiedNs, n->inode);
        // A folder that could not be read last time and whose status has not moved since (its
        // permissions included) is still not readable: it is not tried again.
        if (same && !was->listed) return;
        DirectoryReader reader(open(p), buffer, kBufferSize);
        if (!reader.isOpen()) {
            if (!same) changed();
            return;
        }
        n->opened = true;
        const int dirfd = reader.fd();
        if (same) {
            // Unchanged since the old index: its entries stand; only its folders are looked at.
            for (uint32_t c = was->firstChild; c < was->firstChild + was->childCount; ++c) {
                // A check that has its answer leaves the rest of a large folder too.
                if (stopAtChange_ && stopped_.load(std::memory_order_relaxed)) return;
                const bool isFolder = old_->type(c) == SearchIndex::typeFolder;
                if (checkOnly_ && !isFolder) continue;  // a check looks at folders only
                // The name with its closing zero, in a buffer the thread keeps for every name.
                const std::string_view name = old_->name(c);
                if (name.empty() || name.size() > 0xFFFF) continue;
                thread_local std::string terminated;
                terminated.assign(name);
                if (isFolder) {
                    struct stat st {};
                    if (::fstatat(dirfd, terminated.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
                        changed();
                        continue;
                    }
                    const SearchIndex::Folder* sub = old_->folder(c);
                    // An unchanged folder with no subfolders (or not readable then, and so now) holds
                    // nothing more for a check: it is not handed out to be visited.
                    if (checkOnly_ && sub && S_ISDIR(st.st_mode) &&
                        unchanged(*sub, nanoseconds(st.st_ctim), nanoseconds(st.st_mtim), st.st_ino) &&
                        (!sub->listed || !hasSubfolders(*sub)) && descends(name, st, n))
                        continue;
                    // A folder the walk went into last time and not now (or the reverse) is a change.
                    if (add(n, name, st, c, found) != (sub != nullptr)) changed();
                } else if (!checkOnly_) {
                    n->entries.push_back({uint32_t(n->names.size()), uint16_t(name.size()), old_->type(c), -1, c,
                                          old_->fileSize(c), old_->modifiedNs(c)});
                    n->names.append(name);
                }
            }
        } else {
            changed();
            if (checkOnly_) return;
            std::unordered_map<std::string_view, uint32_t> oldChildren;
            if (was)
                for (uint32_t c = was->firstChild; c < was->firstChild + was->childCount; ++c)
                    if (old_->type(c) == SearchIndex::typeFolder) oldChildren.emplace(old_->name(c), c);
            reader.forEach([&](const char* name, size_t length) {
                struct stat st {};
                if (::fstatat(dirfd, name, &st, AT_SYMLINK_NOFOLLOW) != 0 || length > 0xFFFF) return true;
                const std::string_view leaf(name, length);
                const auto it = oldChildren.find(leaf);
                add(n, leaf, st, it == oldChildren.end() ? -1 : int64_t(it->second), found);
                return true;
            });
        }
        if (found.empty() || held_.load(std::memory_order_relaxed) >= heldLimit_) return;
        const auto openFolder = std::make_shared<const HeldFolder>(reader.release(), held_);
        for (Pending& f : found) f.parent = openFolder;
    }

    static bool unchanged(const SearchIndex::Folder& was, int64_t changedNs, int64_t modifiedNs, ino_t inode) {
        return was.changedNs == changedNs && was.modifiedNs == modifiedNs && was.inode == uint64_t(inode);
    }

    bool hasSubfolders(const SearchIndex::Folder& f) const {
        for (uint32_t c = f.firstChild; c < f.firstChild + f.childCount; ++c)
            if (old_->type(c) == SearchIndex::typeFolder) return true;
        return false;
    }

    void changed() {
        listed_.fetch_add(1, std::memory_order_relaxed);
        // Whether anything changed is all such a check wants to know.
        if (stopAtChange_) stopped_ = true;
    }

    const std::vector<std::pair<dev_t, ino_t>>& skipped_;
    const std::vector<std::pair<dev_t, ino_t>> mountPoints_ = FileSystem::mountPointIdentities();
    const SearchIndex* old_;
    int rootFd_;
    int threads_;
    int heldLimit_;
    // Declared before the stack, whose waiting folders count themselves out of it as they go.
    std::atomic<int> held_{0};
    FolderStack<Pending> stack_;
    std::atomic<uint64_t> listed_{0};
    std::atomic<bool> stopped_{false};
    bool checkOnly_;
    bool stopAtChange_;
};

}  // namespace

SearchIndexBuilder::SearchIndexBuilder(const std::vector<std::string>& skippedFolders, int threads)
    : threads_(parallelForThreadCount(threads)) {
    for (const std::string& path : skippedFolders) {
        struct stat st {};
        if (FileSystem::statPath(path, st) && S_ISDIR(st.st_mode)) skippedFolders_.emplace_back(st.st_dev, st.st_ino);
    }
}

namespace {

// Walks `root` as `old` left it; the walk's top, or nothing when the root cannot be opened.
std::unique_ptr<SearchIndexBuilder::Node> walkRoot(const std::string& root, const SearchIndex* old,
                                                   const std::vector<std::pair<dev_t, ino_t>>& skipped, int threads, Mode mode,
                                                   uint64_t& listed) {
    listed = 0;
    const int rootFd = FileSystem::openDirectory(root);
    if (rootFd < 0) return nullptr;
    struct stat st {};
    if (::fstat(rootFd, &st) != 0) {
        ::close(rootFd);
        return nullptr;
    }
    auto top = std::make_unique<SearchIndexBuilder::Node>();
    top->device = st.st_dev;
    top->inode = st.st_ino;
    top->modifiedNs = nanoseconds(st.st_mtim);
    top->changedNs = nanoseconds(st.st_ctim);
    if (old && old->root() == root) top->oldRecord = 0;
    if (!FileSystem::isPseudoFileSystem(rootFd)) listed = Walk(skipped, old, rootFd, threads, mode).run(top.get());
    ::close(rootFd);
    return top;
}

}  // namespace

uint64_t SearchIndexBuilder::changedFolders(const std::string& root, const SearchIndex& old, bool stopAtFirst) {
    uint64_t changed = 0;
    const auto top = walkRoot(root, &old, skippedFolders_, threads_, stopAtFirst ? Mode::firstChange : Mode::countChanges, changed);
    // A root that cannot be read, or was not read last time, counts as changed.
    return top && top->opened && old.root() == root ? changed : std::max<uint64_t>(changed, 1);
}

bool SearchIndexBuilder::build(const std::string& root, const SearchIndex* old) {
    struct timespec now {};
    ::clock_gettime(CLOCK_REALTIME, &now);
    unchanged_ = false;
    foldersListed_ = 0;
    output_.reset();
    // Most refreshes find nothing changed: that is first found out without keeping any entry.
    if (old && changedFolders(root, *old, true) == 0) {
        unchanged_ = true;
        return false;
    }
    const auto top = walkRoot(root, old, skippedFolders_, threads_, Mode::keep, foldersListed_);
    if (!top) return false;
    output_ = std::make_unique<Output>();

    // A folder's entries side by side, then the contents of each of its subfolders in turn.
    Output& o = *output_;
    auto& parents = o.parents;
    auto& nameEnds = o.nameEnds;
    auto& foldedEnds = o.foldedEnds;
    auto& types = o.types;
    auto& sizes = o.sizes;
    auto& modified = o.modified;
    auto& folders = o.folders;
    auto& names = o.names;
    auto& folded = o.folded;
    auto& blockStarts = o.blockStarts;
    auto& rows = o.rows;
    // Sized as the old index was, which is what the new one mostly is.
    const size_t expected = old ? size_t(old->size()) + 1024 : 0;
    for (auto* column : {&parents, &nameEnds, &foldedEnds}) column->reserve(expected);
    types.reserve(expected);
    sizes.reserve(expected);
    modified.reserve(expected);
    auto addEntry = [&](uint32_t parent, std::string_view name, uint8_t type, int64_t size, int64_t modifiedNs, uint32_t oldEntry) {
        parents.push_back(parent);
        names.append(name);
        nameEnds.push_back(uint32_t(names.size()));
        // An entry kept from the old index keeps its folded name: folding is the costly part.
        const std::string_view kept = old && oldEntry != SearchIndex::kNone && old->name(oldEntry) == name ? old->folded(oldEntry) : std::string_view();
        if (!kept.empty() || name.empty()) folded.append(kept);
        else folded.append(NameFolder::fold(name));
        folded.push_back('\0');
        foldedEnds.push_back(uint32_t(folded.size()));
        types.push_back(type);
        sizes.push_back(size);
        modified.push_back(modifiedNs);
    };
    addEntry(SearchIndex::kNone, {}, SearchIndex::typeFolder, 0, top->modifiedNs, SearchIndex::kNone);
    struct Frame {
        const Node* node;
        size_t folder;  // its record in `folders`
        size_t next;  // the next of its entries whose contents come
    };
    auto enter = [&](const Node* node, uint32_t entry) {
        SearchIndex::Folder f{};
        f.entry = entry;
        f.firstChild = uint32_t(parents.size());
        f.childCount = uint32_t(node->entries.size());
        f.modifiedNs = node->modifiedNs;
        f.changedNs = node->changedNs;
        f.inode = uint64_t(node->inode);
        f.listed = node->opened ? 1 : 0;
        folders.push_back(f);
        for (const Node::Entry& e : node->entries)
            addEntry(entry, std::string_view(node->names.data() + e.nameOffset, e.nameLength), e.type, e.size, e.modifiedNs, e.oldEntry);
        return Frame{node, folders.size() - 1, 0};
    };
    std::vector<Frame> stack{enter(top.get(), 0)};
    while (!stack.empty()) {
        // Beyond what the format holds: no index rather than a wrong one.
        if (parents.size() >= SearchIndex::kNone - 1 || names.size() > 0xFFFF0000u || folded.size() > 0xFFFF0000u) {
            output_.reset();
            return false;
        }
        Frame& f = stack.back();
        const auto& entries = f.node->entries;
        while (f.next < entries.size() && entries[f.next].sub < 0) ++f.next;
        if (f.next == entries.size()) {
            folders[f.folder].contentsEnd = uint32_t(parents.size());
            stack.pop_back();
            continue;
        }
        const size_t k = f.next++;
        const uint32_t entry = folders[f.folder].firstChild + uint32_t(k);
        stack.push_back(enter(f.node->subs[size_t(entries[k].sub)].get(), entry));
    }
    // Folders in the order of their entries, as the index looks them up.
    std::sort(folders.begin(), folders.end(), [](const auto& a, const auto& b) { return a.entry < b.entry; });

    // Blocks of folded names, each starting with an entry, and which groups of three each holds.
    blockStarts.assign(1, 0);
    for (uint32_t i = 0, blockStart = 0; i < foldedEnds.size(); ++i) {
        const uint32_t start = i == 0 ? 0 : foldedEnds[i - 1];
        if (start - blockStart >= SearchIndex::kBlockBytes) {
            blockStarts.push_back(i);
            blockStart = start;
        }
    }
    const size_t blockCount = blockStarts.size();
    blockStarts.push_back(uint32_t(parents.size()));
    // Fewer rows for a small tree, whose bits would be mostly set or mostly clear.
    uint32_t rowBits = 4;
    while (rowBits < SearchIndex::kRowBits && (size_t(1) << rowBits) < folded.size() / 64) ++rowBits;
    const auto l = SearchIndex::layout(root.size(), parents.size(), folders.size(), blockCount, rowBits, names.size(), folded.size());
    rows.assign(size_t(l.rowBytes) << rowBits, 0);
    for (size_t b = 0; b < blockCount; ++b) {
        const uint32_t from = blockStarts[b] == 0 ? 0 : foldedEnds[blockStarts[b] - 1];
        const uint32_t to = blockStarts[b + 1] == 0 ? 0 : foldedEnds[blockStarts[b + 1] - 1];
        // Each name ends with a zero byte, so no group that holds one is ever looked up.
        for (uint32_t k = from; k + 3 <= to; ++k) {
            if (folded[k + 2] == '\0') {
                k += 2;
                continue;
            }
            rows[size_t(SearchIndex::rowOf(folded.data() + k, rowBits)) * size_t(l.rowBytes) + b / 8] |= uint8_t(1u << (b % 8));
        }
    }

    SearchIndex::Header& h = o.header;
    std::memcpy(h.magic, SearchIndex::kMagic, sizeof h.magic);
    h.rootLength = uint32_t(root.size());
    h.folderSize = sizeof(SearchIndex::Folder);
    h.entryCount = parents.size();
    h.folderCount = folders.size();
    h.namesSize = names.size();
    h.foldedSize = folded.size();
    h.blockCount = blockCount;
    h.rowBits = rowBits;
    h.builtAtNs = nanoseconds(now);
    o.root = root;
    return true;
}

bool SearchIndexBuilder::writeFile(const std::string& path) const {
    if (!output_) return false;
    const Output& o = *output_;
    const SearchIndex::Header& h = o.header;
    const auto l = SearchIndex::layout(h.rootLength, h.entryCount, h.folderCount, h.blockCount, h.rowBits, h.namesSize, h.foldedSize);
    const std::string temporary = path + ".new-" + std::to_string(::getpid());
    const int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) return false;
    // The file at its full size (the padding between parts reads as zeros), then each part in place.
    bool ok = ::ftruncate(fd, off_t(l.end)) == 0;
    auto put = [&](uint64_t at, const void* data, size_t size) {
        const char* bytes = static_cast<const char*>(data);
        size_t done = 0;
        while (ok && done < size) {
            const ssize_t n = ::pwrite(fd, bytes + done, size - done, off_t(at + done));
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) ok = false;
            else done += size_t(n);
        }
    };
    put(0, &h, sizeof h);
    put(l.root, o.root.data(), o.root.size());
    put(l.parents, o.parents.data(), o.parents.size() * 4);
    put(l.nameEnds, o.nameEnds.data(), o.nameEnds.size() * 4);
    put(l.foldedEnds, o.foldedEnds.data(), o.foldedEnds.size() * 4);
    put(l.types, o.types.data(), o.types.size());
    put(l.sizes, o.sizes.data(), o.sizes.size() * 8);
    put(l.modified, o.modified.data(), o.modified.size() * 8);
    put(l.folders, o.folders.data(), o.folders.size() * sizeof(SearchIndex::Folder));
    put(l.blockStarts, o.blockStarts.data(), o.blockStarts.size() * 4);
    put(l.rows, o.rows.data(), o.rows.size());
    put(l.names, o.names.data(), o.names.size());
    put(l.folded, o.folded.data(), o.folded.size());
    ok = ok && ::fchmod(fd, 0600) == 0 && ::fsync(fd) == 0;
    ok = ::close(fd) == 0 && ok;
    // Replacing our own cache file in one step: a reader sees the old index or the new one.
    if (ok) ok = ::rename(temporary.c_str(), path.c_str()) == 0;
    if (!ok) ::unlink(temporary.c_str());
    return ok;
}

}  // namespace kestrova
