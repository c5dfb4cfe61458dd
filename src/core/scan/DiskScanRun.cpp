#include "core/scan/DiskScanRun.h"

#include "platform/FileSystem.h"

#include <algorithm>
#include <climits>
#include <cstring>
#include <fcntl.h>
#include <system_error>
#include <thread>
#include <unistd.h>

namespace kestrova {

DiskScanRun::DiskScanRun(std::shared_ptr<ScanTree> tree, const DiskScanner::ProgressCallback& callback,
                         const DiskScanner::CancelCheck& cancelCheck, UniqueFd rootFd, const DiskScanner::Clock& clock,
                         ScanStallWatch& watch, const std::function<void(size_t)>& partHook,
                         const std::function<void(size_t)>& stepHook)
    : tree_(std::move(tree)),
      callback_(callback),
      cancelCheck_(cancelCheck),
      rootFd_(std::move(rootFd)),
      clock_(clock),
      watch_(watch),
      partHook_(partHook),
      stepHook_(stepHook) {}

FileNode::Init DiskScanRun::nodeInit(std::string_view name, const ItemMetadata& meta, const struct stat& st) {
    FileNode::Init init;
    init.name = name;
    init.isDirectory = meta.isDirectory;
    init.isSymbolicLink = meta.isSymbolicLink;
    init.isRegularFile = meta.isRegularFile;
    init.logicalSize = meta.logicalSize;
    init.sizeOnDisk = meta.sizeOnDisk;
    init.dateModified = meta.dateModified;
    init.hasIdentity = true;
    init.device = st.st_dev;
    init.inode = st.st_ino;
    return init;
}

void DiskScanRun::push(FileNode* folder, const struct stat& st) {
    if (stacks_.empty()) stacks_.resize(1);
    const MountTree::Node* mounts = mounts_.rootMounts(rootFd_.get());
    stacks_[0].push_back({order_++, {{folder, FileIdentity::of(st), nullptr, int64_t(st.st_size), mounts}}});
    ++waitingFolders_;
}

void DiskScanRun::run(int workers, const DiskScanner::ThreadStarter& start) {
    tree_->reserveArenas(size_t(workers));
    stacks_.resize(size_t(std::max(workers, 1)));
    listing_ = std::make_unique<std::atomic<FileNode*>[]>(stacks_.size());
    workers_ = stacks_.size();
    // Every worker may be the one waiting (each on a folder of a slow mount): the watch names
    // a folder being listed.
    watch_.watch([this] { return waitedOn(); }, [this] { cancel(); });
    std::vector<std::thread> threads;
    threads.reserve(size_t(workers));
    for (int i = 1; i < workers; ++i) {
        try {
            threads.push_back(start([this, i] { work(size_t(i), tree_->arena(size_t(i))); }));
        } catch (const std::system_error&) {
            break;
        }
    }
    work(0, tree_->arena(0));
    for (auto& t : threads) t.join();
    watch_.watch({}, {});
    // A cancelled walk leaves folders unlisted; the folders they would open from are closed.
    for (std::deque<Listing>& stack : stacks_) {
        for (const Listing& listing : stack)
            for (const Pending& p : listing.waiting)
                if (p.parent) release(p.parent);
        stack.clear();
    }
    waitingFolders_ = 0;
}

ScanProgress DiskScanRun::totals() {
    std::lock_guard lock(mutex_);
    return progressLocked();
}

void DiskScanRun::work(size_t w, NodeArena& arena) {
    std::unique_ptr<char[]> buffer = std::make_unique_for_overwrite<char[]>(kBufferSize);
    Entries entries;
    Names names;
    for (;;) {
        Pending next {};
        SharedListing* help = nullptr;
        SharedSteps* helpSort = nullptr;
        {
            std::unique_lock lock(mutex_);
            for (;;) {
                if (cancelled()) {
                    condition_.notify_all();
                    return;
                }
                // A long listing being read holds up the end of the walk more than any folder.
                for (SharedListing* listing : sharedListings_)
                    if (listing->nextPart.load(std::memory_order_relaxed) < listing->parts.size()) help = listing;
                if (help) {
                    ++help->helpers;
                    break;
                }
                for (SharedSteps* steps : sharedSteps_)
                    if (steps->next.load(std::memory_order_relaxed) < steps->count) helpSort = steps;
                if (helpSort) {
                    ++helpSort->helpers;
                    break;
                }
                if (takeLocked(w, next)) {
                    ++inFlight_;
                    current_ = next.folder;
                    listing_[w].store(next.folder, std::memory_order_relaxed);
                    break;
                }
                if (inFlight_ == 0) {
                    condition_.notify_all();
                    return;
                }
                ++waiting_;
                const bool timedOut = condition_.wait_for(lock, kStallCheck) == std::cv_status::timeout;
                --waiting_;
                if (signalled_ > 0) --signalled_;
                if (timedOut && cancelCheck_ && cancelCheck_()) cancelled_.store(true, std::memory_order_relaxed);
            }
        }
        if (help) {
            readParts(*help, arena);
            std::lock_guard lock(mutex_);
            if (--help->helpers == 0) helpersDone_.notify_all();
            continue;
        }
        if (helpSort) {
            runSteps(*helpSort);
            std::lock_guard lock(mutex_);
            if (--helpSort->helpers == 0) helpersDone_.notify_all();
            continue;
        }
        listFolder(w, next, arena, buffer.get(), entries, names);
        listing_[w].store(nullptr, std::memory_order_relaxed);
    }
}

// With the lock held: the next folder for worker `w`, false when none is waiting.
bool DiskScanRun::takeLocked(size_t w, Pending& next) {
    if (waitingFolders_ == 0) return false;
    std::deque<Listing>* from = &stacks_[w];
    const bool own = !from->empty();
    if (!own) {
        from = nullptr;
        for (std::deque<Listing>& stack : stacks_)
            if (!stack.empty() && (!from || stack.front().order < from->front().order)) from = &stack;
    }
    Listing& listing = own ? from->back() : from->front();
    next = listing.waiting.back();
    listing.waiting.pop_back();
    if (listing.waiting.empty()) {
        spareLists_.push_back(std::move(listing.waiting));
        if (own) from->pop_back();
        else from->pop_front();
    }
    --waitingFolders_;
    return true;
}

// Called with the lock held after folders were added or a folder was done. This worker takes
// a waiting folder itself next: one idle worker is woken for each folder beyond it that no
// woken worker is coming for yet (waking them all would have most find nothing and sleep
// again); all of them for the end of the walk.
void DiskScanRun::wakeForStack() {
    if (inFlight_ == 0 && waitingFolders_ == 0) {
        condition_.notify_all();
        return;
    }
    const int64_t forOthers = int64_t(waitingFolders_) - 1 - signalled_;
    const int64_t idle = waiting_ - signalled_;
    for (int64_t n = std::min(forOthers, idle); n > 0; --n) {
        ++signalled_;
        condition_.notify_one();
    }
}

void DiskScanRun::release(OpenFolder* folder) {
    if (folder->users.fetch_sub(1, std::memory_order_acq_rel) != 1) return;
    ::close(folder->fd);
    delete folder;
    openFolders_.fetch_sub(1, std::memory_order_relaxed);
}

void DiskScanRun::listFolder(size_t w, const Pending& pending, NodeArena& arena, char* buffer, Entries& entries,
                             Names& names) {
    entries.clear();
    mounts_.lookAgain();

    DirectoryReader reader(openFolder(pending), buffer, kBufferSize);
    // Hard links are recorded only once the listing stands: nodes of a listing that fails are
    // never attached, and a link among them must not take the count from one that is. The
    // folder counts as an entry for the cancel check, so that a walk of empty folders asks it.
    const bool listed = !stopping(entries.sinceCancelCheck) &&
                        (pending.listingBytes < kLongListingBytes ? readListing(reader, pending, arena, entries)
                                                                   : readLongListing(reader, pending, arena, entries, names));
    std::vector<FileNode*>& children = entries.children;
    std::vector<Pending>& subfolders = entries.subfolders;
    const bool walkCancelled = cancelled();
    if (!listed || walkCancelled) {
        // Unreadable: the folder stays, empty. Nodes already built are never attached. A walk
        // cancelled meanwhile is dropped whole, so its listing is not joined to the tree (and
        // a folder of millions of entries is not sorted) either.
        if (!walkCancelled) {
            arena.dropNodes(children.size());
            completeListing(pending.folder);
        }
        std::lock_guard lock(mutex_);
        --inFlight_;
        if (inFlight_ == 0 && waitingFolders_ == 0) condition_.notify_all();
        return;
    }
    for (const HardLinkIdentity& link : entries.hardLinks) arena.addHardLink(link);
    // The largest listing is taken first, the last on the stack.
    std::sort(subfolders.begin(), subfolders.end(),
              [](const Pending& a, const Pending& b) { return a.listingBytes < b.listingBytes; });
    if (!subfolders.empty() && openFolders_.load(std::memory_order_relaxed) < maxOpenFolders_) {
        openFolders_.fetch_add(1, std::memory_order_relaxed);
        auto* open = new OpenFolder{reader.release(), int32_t(subfolders.size())};
        for (Pending& p : subfolders) p.parent = open;
    }

    const int64_t base = nextId_.fetch_add(int64_t(children.size()), std::memory_order_relaxed);
    for (size_t i = 0; i < children.size(); ++i) children[i]->setId(base + int64_t(i));
    // Subfolders that will not be listed (pseudo file systems) are finished as they are.
    for (FileNode* c : children)
        if (c->isDirectory() && c->folder()->pendingWork.load(std::memory_order_relaxed) == kNotListed) {
            c->folder()->pendingWork.store(0, std::memory_order_relaxed);
            c->finalizeFolder();
        }
    pending.folder->folder()->pendingWork.store(int32_t(subfolders.size()) + 1, std::memory_order_relaxed);
    FileNode** childList = arena.storeChildren(children);
    {
        std::lock_guard nodeLock(pending.folder->lock());
        pending.folder->folder()->children.adopt(childList, children.size());
    }

    // The listing counts as done before its subfolders are waiting, as they hold the folder
    // unfinished; a listing without subfolders finishes its folder here, and so maybe an
    // ancestor of very many children, whose sort idle workers share: this worker still counts
    // as in flight meanwhile, so that none of them ends the walk before the sort's steps come.
    completeListing(pending.folder);
    bool report = false;
    ScanProgress progress;
    const FileNode* reportFolder = nullptr;
    {
        std::lock_guard lock(mutex_);
        if (!subfolders.empty()) {
            waitingFolders_ += subfolders.size();
            // The list goes onto the stack and this worker keeps an emptied one.
            std::vector<Pending> list;
            if (!spareLists_.empty()) {
                list = std::move(spareLists_.back());
                spareLists_.pop_back();
            }
            list.swap(subfolders);
            stacks_[w].push_back({order_++, std::move(list)});
        }
        countLocked(entries);
        --inFlight_;
        report = reportDueLocked(progress, reportFolder);
        wakeForStack();
    }
    if (report) give(progress, reportFolder);
}

// Opens the folder without following any link on the way (it may have been swapped for
// one since it was listed); -1 when it cannot be opened, which leaves it empty like an
// unreadable one. Once the mount table changed, a folder on which a network or FUSE mount was
// made since its parent was listed is not opened (the open would wait on its server): it is
// marked as passed over and stays empty.
int DiskScanRun::openFolder(const Pending& pending) {
    int fd = -1;
    if (pending.parent) {
        // The name goes to the kernel from a copy on the stack: the node's memory is fresh,
        // and on some virtual machines the kernel's first read of each fresh page costs
        // several times the call itself.
        const std::string_view name = pending.folder->name();
        char copy[NAME_MAX + 1];
        const char* path = pending.folder->nameData();
        if (name.size() < sizeof copy) {
            std::memcpy(copy, name.data(), name.size());
            copy[name.size()] = 0;
            path = copy;
        }
        const bool mounted = mounts_.becameNetworkMount(pending.parent->fd, path, pending.identity.device);
        if (!mounted) fd = ::openat(pending.parent->fd, path, O_RDONLY | O_DIRECTORY | O_CLOEXEC | O_NOFOLLOW);
        release(pending.parent);
        if (mounted) return passOver(pending.folder);
    }
    if (fd < 0 && rootFd_.valid()) {
        const std::string relative = pending.folder->relativePath();
        if (mounts_.becameNetworkMount(rootFd_.get(), relative.c_str(), pending.identity.device))
            return passOver(pending.folder);
        fd = FileSystem::openBeneath(rootFd_.get(), relative, O_RDONLY | O_DIRECTORY);
    }
    return fd;
}

// Marks a folder as a mount the walk leaves out; -1, for a folder that is not opened.
int DiskScanRun::passOver(FileNode* folder) {
    folder->folder()->passedOverMount = true;
    return -1;
}

// Whether the open folder is still the one listed, so that a folder swapped for another
// since is not listed under its name. The listing's own "." entry says so without a status
// call; the status decides where it does not (a file system that gives "." another number
// or none). A folder swapped for another one after its listing began is taken as unreadable.
bool DiskScanRun::isListedFolder(const DirectoryReader& reader, const Pending& pending) {
    if (reader.dotInode() == pending.identity.inode) return true;
    struct stat st {};
    return ::fstat(reader.fd(), &st) == 0 && pending.identity.matches(st);
}

// Reads a listing entry by entry, the status of each as its name comes; false when the
// folder cannot be listed or is no longer the folder listed. A cancel stops it early.
bool DiskScanRun::readListing(DirectoryReader& reader, const Pending& pending, NodeArena& arena, Entries& entries) {
    const int dirfd = reader.fd();
    const bool listed = reader.isOpen() && reader.forEachWithType([&](const char* name, size_t length, unsigned char type) {
        return addEntry(dirfd, name, length, type, pending, arena, entries);
    });
    // Checked once the whole listing is read, since "." may come anywhere in it.
    return listed && isListedFolder(reader, pending);
}

// Reads a long listing: its names first, so that it is known to stand before any node is
// made, then the status of each, in parts shared with idle workers when there are several.
bool DiskScanRun::readLongListing(DirectoryReader& reader, const Pending& pending, NodeArena& arena, Entries& entries,
                                  Names& names) {
    names.clear();
    const bool listed = reader.isOpen() && reader.forEachWithType([&](const char* name, size_t length, unsigned char type) {
        if (stopping(entries.sinceCancelCheck)) return false;
        names.starts.push_back(names.text.size());
        names.text.insert(names.text.end(), name, name + length + 1);
        names.types.push_back(type);
        return true;
    });
    if (!listed || !isListedFolder(reader, pending)) return false;
    const int dirfd = reader.fd();
    if (names.size() > kPartEntries) {
        readShared(pending, dirfd, names, arena, entries);
    } else {
        for (size_t i = 0; i < names.size(); ++i)
            if (!addEntry(dirfd, names.name(i), names.length(i), names.types[i], pending, arena, entries)) break;
    }
    return true;
}

// Reads the status of every name of a long listing, sharing the parts with idle workers.
void DiskScanRun::readShared(const Pending& pending, int dirfd, const Names& names, NodeArena& arena, Entries& entries) {
    SharedListing listing {pending, dirfd, names, {}, {}, 0};
    listing.parts.resize((names.size() + kPartEntries - 1) / kPartEntries);
    {
        std::lock_guard lock(mutex_);
        sharedListings_.push_back(&listing);
        for (int64_t n = std::min<int64_t>(int64_t(listing.parts.size()) - 1, waiting_ - signalled_); n > 0; --n) {
            ++signalled_;
            condition_.notify_one();
        }
    }
    readParts(listing, arena);
    {
        std::unique_lock lock(mutex_);
        sharedListings_.erase(std::find(sharedListings_.begin(), sharedListings_.end(), &listing));
        helpersDone_.wait(lock, [&] { return listing.helpers == 0; });
    }
    if (cancelled()) return;  // the walk's tree is dropped
    for (const Entries& part : listing.parts) entries.append(part);
}

// Reads parts of a shared listing until none is left or the walk is cancelled. Each part
// counts in the running totals as soon as it is read, so that progress goes on inside a long
// listing.
void DiskScanRun::readParts(SharedListing& listing, NodeArena& arena) {
    for (;;) {
        const size_t part = listing.nextPart.fetch_add(1, std::memory_order_relaxed);
        if (part >= listing.parts.size()) return;
        if (partHook_) partHook_(part);
        const size_t end = std::min(listing.names.size(), (part + 1) * kPartEntries);
        Entries& out = listing.parts[part];
        for (size_t i = part * kPartEntries; i < end; ++i)
            if (!addEntry(listing.dirfd, listing.names.name(i), listing.names.length(i), listing.names.types[i],
                          listing.pending, arena, out))
                return;
        ScanProgress progress;
        const FileNode* reportFolder = nullptr;
        bool report;
        {
            std::lock_guard lock(mutex_);
            countLocked(out);
            report = reportDueLocked(progress, reportFolder);
        }
        if (report) give(progress, reportFolder);
    }
}

// Reads one entry's status into a new node of `out`; false once the walk is cancelled. `type`
// is the entry's type as the listing gives it.
bool DiskScanRun::addEntry(int dirfd, const char* name, size_t length, unsigned char type, const Pending& pending,
                           NodeArena& arena, Entries& out) {
    if (stopping(out.sinceCancelCheck)) return false;
    const std::string_view leaf(name, length);
    const MountTree::Node* below = pending.mounts ? pending.mounts->child(leaf) : nullptr;
    if (mounts_.passesOver(below, dirfd, name, type, pending.identity.device)) {
        // A network or FUSE mount: its status may never come back, so it is not asked; the
        // folder stays, empty and without sizes.
        FileNode::Init init;
        init.name = leaf;
        init.isDirectory = true;
        FileNode* node = arena.newNode(init);
        node->setParent(pending.folder);
        node->folder()->pendingWork.store(kNotListed, std::memory_order_relaxed);
        node->folder()->passedOverMount = true;
        out.children.push_back(node);
        ++out.folders;
        return true;
    }
    struct stat st {};
    if (::fstatat(dirfd, name, &st, AT_SYMLINK_NOFOLLOW) != 0) return true;  // gone meanwhile
    const ItemMetadata meta = ItemMetadata::fromStat(st);
    FileNode* node = arena.newNode(nodeInit(leaf, meta, st));
    node->setParent(pending.folder);
    out.children.push_back(node);
    if (meta.isDirectory) {
        ++out.folders;
        node->folder()->device = st.st_dev;
        node->folder()->inode = st.st_ino;
        if (mounts_.enters(below, st, pending.folder, pending.identity.device)) {
            node->folder()->pendingWork.store(1, std::memory_order_relaxed);  // its own listing
            out.subfolders.push_back({node, FileIdentity::of(st), nullptr, int64_t(st.st_size),
                                      below && !below->children.empty() ? below : nullptr});
        } else {
            node->folder()->pendingWork.store(kNotListed, std::memory_order_relaxed);
        }
    } else if (meta.isRegularFile) {
        ++out.files;
        out.bytes += meta.logicalSize;
        if (st.st_nlink > 1) out.hardLinks.push_back({node, FileIdentity::of(st)});
    }
    return true;
}

// Counts one piece of a folder's work as done; the folder whose work is all done is finished,
// and so, in turn, is every ancestor that it completes. Each folder is finished once, by
// whichever worker completes it, so the finishing pass runs in parallel with the walk.
// A cancel stops it: the tree is dropped unfinished.
// A folder of very many children is sorted in rounds of steps that idle workers share. Called
// while the listing that completes the folder still counts as in flight, so that no worker
// ends the walk before or between two rounds.
void DiskScanRun::completeListing(FileNode* folder) {
    while (folder && folder->folder()->pendingWork.fetch_sub(1, std::memory_order_acq_rel) == 1) {
        const bool shared = folder->folder()->children.size() > FileNode::kSortStep;
        const bool finished = shared ? folder->finalizeFolder({}, shareSteps_) : folder->finalizeFolder(stopNow_);
        if (!finished) return;
        folder = folder->parent();
    }
}

// Runs one round of a long folder's sort, sharing its steps with idle workers; false once the
// walk is cancelled.
bool DiskScanRun::runShared(size_t count, const std::function<void(size_t)>& step) {
    SharedSteps steps {step, count};
    {
        std::lock_guard lock(mutex_);
        sharedSteps_.push_back(&steps);
        for (int64_t n = std::min<int64_t>(int64_t(count) - 1, waiting_ - signalled_); n > 0; --n) {
            ++signalled_;
            condition_.notify_one();
        }
    }
    runSteps(steps);
    {
        std::unique_lock lock(mutex_);
        sharedSteps_.erase(std::find(sharedSteps_.begin(), sharedSteps_.end(), &steps));
        helpersDone_.wait(lock, [&] { return steps.helpers == 0; });
    }
    return !cancelled();
}

// Runs steps of a shared round until none is left or the walk is cancelled, the cancel check
// asked before each.
void DiskScanRun::runSteps(SharedSteps& steps) {
    for (;;) {
        const size_t s = steps.next.fetch_add(1, std::memory_order_relaxed);
        if (s >= steps.count) return;
        if (stoppingNow()) {
            steps.next.store(steps.count, std::memory_order_relaxed);
            return;
        }
        if (stepHook_) stepHook_(s);
        steps.step(s);
    }
}

// With the lock held: the running totals, without a folder.
ScanProgress DiskScanRun::countsLocked() const {
    ScanProgress p;
    p.filesScanned = files_;
    p.directoriesScanned = folders_;
    p.bytesSeen = bytes_;
    return p;
}

ScanProgress DiskScanRun::progressLocked() const {
    ScanProgress p = countsLocked();
    if (current_) p.currentPath = current_->path();
    return p;
}

// With the lock held: adds what `entries` counted to the running totals.
void DiskScanRun::countLocked(Entries& entries) {
    files_ += entries.files;
    folders_ += entries.folders;
    bytes_ += entries.bytes;
    entries.files = entries.folders = entries.bytes = 0;
}

// With the lock held: whether a report is due, and then its totals and the folder it names
// (whose path is made outside the lock).
bool DiskScanRun::reportDueLocked(ScanProgress& progress, const FileNode*& folder) {
    if (!callback_) return false;
    const double now = clock_();
    // A clock seen going back (one replaced by a caller) restarts the interval rather than
    // silencing the reports until it catches up.
    if (now - lastReport_ < DiskScanner::kReportInterval && now >= lastReport_) return false;
    lastReport_ = now;
    watch_.reported();
    progress = countsLocked();
    folder = current_;
    return true;
}

// Gives a report that was due; a callback answering false cancels the walk.
void DiskScanRun::give(ScanProgress& progress, const FileNode* folder) {
    if (folder) progress.currentPath = folder->path();
    if (!callback_(progress)) cancel();
}

// The totals, with the folder the walk waits on when it was held up: the folders being listed
// (a long one, or one on a slow mount or one that stopped answering, whose listing may never
// end), whether or not some worker is idle, name one. Nothing while no folder is listed.
std::optional<ScanProgress> DiskScanRun::waitedOn() {
    std::lock_guard lock(mutex_);
    if (inFlight_ == 0 || cancelled()) return std::nullopt;
    FileNode* folder = nullptr;
    for (size_t i = 0; i < workers_ && !folder; ++i) folder = listing_[i].load(std::memory_order_relaxed);
    if (!folder) return std::nullopt;
    ScanProgress progress = countsLocked();
    progress.currentPath = folder->path();
    return progress;
}

void DiskScanRun::cancel() {
    std::lock_guard lock(mutex_);
    cancelled_.store(true, std::memory_order_relaxed);
    condition_.notify_all();
}

// Whether the walk stops here: it was cancelled, or the caller's cancel check says so now. The
// check is asked at the first of every kCancelCheckEvery entries a worker reads (`since`
// counts them; a part of a long listing counts from its first entry).
bool DiskScanRun::stopping(unsigned& since) {
    if (cancelled()) return true;
    if (!cancelCheck_ || since++ % kCancelCheckEvery != 0 || !cancelCheck_()) return false;
    cancel();
    return true;
}

// The same, the caller's check asked now: between the steps of finishing a long listing.
bool DiskScanRun::stoppingNow() {
    unsigned first = 0;
    return stopping(first);
}

}  // namespace kestrova
