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
#include <deque>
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
        int64_t size, modifiedNs, changedNs;
        uint64_t inode;
        int32_t sub = -1;  // its node in `subs` when the walk goes into it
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

struct Pending {
    SearchIndexBuilder::Node* node;
    std::shared_ptr<const HeldFolder> parent;
};

class Walk {
public:
    using Node = SearchIndexBuilder::Node;
    Walk(const std::vector<std::pair<dev_t, ino_t>>& skipped, const SearchIndex* old, int rootFd, int threads)
        : skipped_(skipped), old_(old), rootFd_(rootFd), threads_(threads), heldLimit_(heldFolderLimit()) {}

    uint64_t run(Node* root) {
        const std::atomic<bool> never{false};
        stack_.run(Pending{root, nullptr}, threads_, never, [&](const Pending& next, std::vector<Pending>& found) {
            thread_local std::unique_ptr<char[]> listing;
            if (!listing) listing = std::make_unique<char[]>(kBufferSize);
            visit(next, listing.get(), found);
        });
        return listed_;
    }

private:
    int open(const Pending& p) const {
        Node* n = p.node;
        if (!n->parent) return ::fcntl(rootFd_, F_DUPFD_CLOEXEC, 0);
        if (p.parent) {
            const int fd = ::openat(p.parent->fd, n->name.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC | O_NOFOLLOW);
            if (fd >= 0 || (errno != EMFILE && errno != ENFILE)) return fd;
        }
        std::vector<const Node*> chain;
        for (const Node* f = n; f->parent; f = f->parent) chain.push_back(f);
        std::string relative;
        for (auto it = chain.rbegin(); it != chain.rend(); ++it) {
            if (!relative.empty()) relative.push_back('/');
            relative.append((*it)->name);
        }
        return FileSystem::openBeneath(rootFd_, relative, O_RDONLY | O_DIRECTORY);
    }

    // Whether the walk goes into the folder `name` with status `st` inside `parent`.
    bool descends(std::string_view name, const struct stat& st, const Node* parent) const {
        if (name.find('\n') != std::string_view::npos || name == ".Trash" || name.substr(0, 7) == ".Trash-") return false;
        for (const auto& [device, inode] : skipped_)
            if (st.st_dev == device && st.st_ino == inode) return false;
        for (const Node* f = parent; f; f = f->parent)
            if (f->inode == st.st_ino && f->device == st.st_dev) return false;
        return st.st_dev == parent->device || !FileSystem::isPseudoDevice(st.st_dev);
    }

    void add(Node* n, std::string_view name, const struct stat& st, int64_t oldRecord, std::vector<Pending>& found) {
        Node::Entry e{uint32_t(n->names.size()), uint16_t(name.size()), typeOf(st.st_mode), int64_t(st.st_size),
                      nanoseconds(st.st_mtim), nanoseconds(st.st_ctim), uint64_t(st.st_ino)};
        n->names.append(name);
        if (S_ISDIR(st.st_mode) && descends(name, st, n)) {
            auto sub = std::make_unique<Node>();
            sub->parent = n;
            sub->name = std::string(name);
            sub->device = st.st_dev;
            sub->inode = st.st_ino;
            sub->modifiedNs = e.modifiedNs;
            sub->changedNs = e.changedNs;
            sub->oldRecord = oldRecord;
            e.sub = int32_t(n->subs.size());
            found.push_back({sub.get(), nullptr});
            n->subs.push_back(std::move(sub));
        }
        n->entries.push_back(e);
    }

    void visit(const Pending& p, char* buffer, std::vector<Pending>& found) {
        Node* n = p.node;
        DirectoryReader reader(open(p), buffer, kBufferSize);
        if (!reader.isOpen()) return;
        n->opened = true;
        const int dirfd = reader.fd();
        const SearchIndex::Record* was = old_ && n->oldRecord >= 0 ? &old_->record(uint32_t(n->oldRecord)) : nullptr;
        if (was && was->listed && was->changedNs == n->changedNs && was->modifiedNs == n->modifiedNs &&
            was->inode == uint64_t(n->inode)) {
            // Unchanged since the old index: its entries stand; only its folders are looked at.
            for (uint32_t c = was->firstChild; c < was->firstChild + was->childCount; ++c) {
                const SearchIndex::Record& r = old_->record(c);
                const std::string name(old_->name(c));
                if (r.type == SearchIndex::typeFolder) {
                    struct stat st {};
                    if (::fstatat(dirfd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) continue;
                    add(n, name, st, c, found);
                } else {
                    n->entries.push_back({uint32_t(n->names.size()), r.nameLength, r.type, r.size, r.modifiedNs, r.changedNs, r.inode});
                    n->names.append(name);
                }
            }
        } else {
            listed_.fetch_add(1, std::memory_order_relaxed);
            std::unordered_map<std::string_view, uint32_t> oldChildren;
            if (was)
                for (uint32_t c = was->firstChild; c < was->firstChild + was->childCount; ++c)
                    if (old_->record(c).type == SearchIndex::typeFolder) oldChildren.emplace(old_->name(c), c);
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

    const std::vector<std::pair<dev_t, ino_t>>& skipped_;
    const SearchIndex* old_;
    int rootFd_;
    int threads_;
    int heldLimit_;
    // Declared before the stack, whose waiting folders count themselves out of it as they go.
    std::atomic<int> held_{0};
    FolderStack<Pending> stack_;
    std::atomic<uint64_t> listed_{0};
};

}  // namespace

SearchIndexBuilder::SearchIndexBuilder(const std::vector<std::string>& skippedFolders, int threads)
    : threads_(parallelForThreadCount(threads)) {
    for (const std::string& path : skippedFolders) {
        struct stat st {};
        if (FileSystem::statPath(path, st) && S_ISDIR(st.st_mode)) skippedFolders_.emplace_back(st.st_dev, st.st_ino);
    }
}

std::string SearchIndexBuilder::build(const std::string& root, const SearchIndex* old) {
    struct timespec now {};
    ::clock_gettime(CLOCK_REALTIME, &now);
    unchanged_ = false;
    foldersListed_ = 0;
    const int rootFd = FileSystem::openDirectory(root);
    if (rootFd < 0) return {};
    struct stat st {};
    if (::fstat(rootFd, &st) != 0) {
        ::close(rootFd);
        return {};
    }
    Node top;
    top.device = st.st_dev;
    top.inode = st.st_ino;
    top.modifiedNs = nanoseconds(st.st_mtim);
    top.changedNs = nanoseconds(st.st_ctim);
    if (old && old->root() == root) top.oldRecord = 0;
    if (!FileSystem::isPseudoFileSystem(rootFd)) {
        Walk walk(skippedFolders_, old, rootFd, threads_);
        foldersListed_ = walk.run(&top);
    }
    ::close(rootFd);
    unchanged_ = old && top.oldRecord == 0 && foldersListed_ == 0 && top.opened;
    if (unchanged_) return {};

    // Breadth first: every folder's entries side by side, every parent before its children.
    std::vector<SearchIndex::Record> records;
    std::string names, folded;
    SearchIndex::Record first{};
    first.parent = SearchIndex::kNoParent;
    first.type = SearchIndex::typeFolder;
    first.modifiedNs = top.modifiedNs;
    first.changedNs = top.changedNs;
    first.inode = uint64_t(top.inode);
    records.push_back(first);
    std::deque<std::pair<const Node*, uint32_t>> queue{{&top, 0}};
    while (!queue.empty()) {
        const auto [node, at] = queue.front();
        queue.pop_front();
        records[at].listed = node->opened ? 1 : 0;
        records[at].firstChild = uint32_t(records.size());
        records[at].childCount = uint32_t(node->entries.size());
        for (const Node::Entry& e : node->entries) {
            if (records.size() >= SearchIndex::kNoParent - 1 || names.size() > 0xFFFF0000u || folded.size() > 0xFFFF0000u)
                return {};  // beyond what the format holds
            const std::string_view name(node->names.data() + e.nameOffset, e.nameLength);
            const std::string f = NameFolder::fold(name);
            SearchIndex::Record r{};
            r.parent = at;
            r.nameOffset = uint32_t(names.size());
            r.nameLength = e.nameLength;
            r.foldedOffset = uint32_t(folded.size());
            r.foldedLength = uint16_t(std::min<size_t>(f.size(), 0xFFFF));
            r.type = e.type;
            r.size = e.size;
            r.modifiedNs = e.modifiedNs;
            r.changedNs = e.changedNs;
            r.inode = e.inode;
            names.append(name);
            folded.append(f, 0, r.foldedLength);
            if (e.sub >= 0) queue.emplace_back(node->subs[size_t(e.sub)].get(), uint32_t(records.size()));
            records.push_back(r);
        }
        if (records[at].childCount == 0) records[at].firstChild = 0;  // a folder without entries points nowhere
    }

    SearchIndex::Header h{};
    std::memcpy(h.magic, SearchIndex::kMagic, sizeof h.magic);
    h.recordSize = sizeof(SearchIndex::Record);
    h.rootLength = uint32_t(root.size());
    h.recordCount = records.size();
    h.namesSize = names.size();
    h.foldedSize = folded.size();
    h.builtAtNs = nanoseconds(now);
    std::string out;
    const size_t recordsAt = (sizeof h + root.size() + 7) & ~size_t(7);
    out.reserve(recordsAt + records.size() * sizeof(SearchIndex::Record) + names.size() + folded.size());
    out.append(reinterpret_cast<const char*>(&h), sizeof h);
    out.append(root);
    out.resize(recordsAt, '\0');
    out.append(reinterpret_cast<const char*>(records.data()), records.size() * sizeof(SearchIndex::Record));
    out.append(names);
    out.append(folded);
    return out;
}

bool SearchIndexBuilder::writeFile(const std::string& path, const std::string& bytes) {
    const std::string temporary = path + ".new-" + std::to_string(::getpid());
    const int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) return false;
    size_t done = 0;
    bool ok = true;
    while (ok && done < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) ok = false;
        else done += size_t(n);
    }
    ok = ok && ::fchmod(fd, 0600) == 0 && ::fsync(fd) == 0;
    ok = ::close(fd) == 0 && ok;
    // Replacing our own cache file in one step: a reader sees the old index or the new one.
    if (ok) ok = ::rename(temporary.c_str(), path.c_str()) == 0;
    if (!ok) ::unlink(temporary.c_str());
    return ok;
}

}  // namespace kestrova
