#include "core/scan/DiskScanner.h"

#include "core/scan/ItemMetadata.h"
#include "core/scan/ScanStallWatch.h"
#include "platform/DirectoryReader.h"
#include "platform/FileSystem.h"
#include "platform/MountTable.h"
#include "platform/MountTree.h"
#include "platform/Processors.h"
#include "platform/UniqueFd.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <climits>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <dirent.h>
#include <exception>
#include <fcntl.h>
#include <limits>
#include <mutex>
#include <system_error>
#include <thread>
#include <unistd.h>
#include <vector>

namespace kestrova {

namespace {

// The throttle's clock: the wall clock may be stepped back (by NTP or by hand), which would
// silence the reports, and with them cancellation, until it caught up again.
double monotonicSeconds() {
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

std::thread startThread(std::function<void()> work) {
    return std::thread(std::move(work));
}

// Runs `work` on a thread of its own lowered to `niceness`, which the threads it starts inherit,
// and waits for it; the caller keeps its priority (a lowered thread could not raise itself
// again). Without a thread to spare the caller does the work at its own priority.
void runLowered(int niceness, const std::function<void()>& work) {
    std::exception_ptr error;
    std::thread lowered;
    try {
        lowered = std::thread([&] {
            lowerThreadPriority(niceness);
            try {
                work();
            } catch (...) {
                error = std::current_exception();
            }
        });
    } catch (const std::system_error&) {
        work();
        return;
    }
    lowered.join();
    if (error) std::rethrow_exception(error);
}

// The root's name: its last path component, or the whole path when that is empty ("/").
std::string_view lastComponent(std::string_view path) {
    size_t slash = path.rfind('/');
    std::string_view leaf = slash == std::string_view::npos ? path : path.substr(slash + 1);
    return leaf.empty() ? path : leaf;
}

// A node's facts as the status of its item gives them.
FileNode::Init nodeInit(std::string_view name, const ItemMetadata& meta, const struct stat& st) {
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

std::string trimTrailingSlashes(std::string path) {
    while (path.size() > 1 && path.back() == '/') path.pop_back();
    return path;
}

}  // namespace

// The shared state of one scan: one lock over the folders waiting and the counters, workers that
// each list one folder at a time, and the throttled progress reports.
//
// Each worker walks depth first from a stack of its own: of the subfolders of the folder it listed
// last, the one with the largest listing first. A worker with nothing of its own takes the largest
// waiting subfolder of the oldest listing anywhere, the nearest the root, whose subtree is likely
// the largest left. A folder of thousands of entries has its names read first and the status of
// each read in parts, by every worker that has nothing else to do: one folder can hold a large
// share of a tree's entries, and wherever the walk reaches it, the other workers would otherwise
// wait for it with nothing left to do.
class DiskScanRun {
public:
    // `rootFd` is the scanned folder, held open for the whole walk: every folder that is not
    // opened from its parent is opened below it. `watch` watches the whole scan; the walk tells
    // it of every report and, while it runs, what it waits on.
    DiskScanRun(std::shared_ptr<ScanTree> tree, const DiskScanner::ProgressCallback& callback,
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

    void push(FileNode* folder, const struct stat& st) {
        if (stacks_.empty()) stacks_.resize(1);
        // The mount points below the root, by their names; when the root's place cannot be told,
        // any folder may be one.
        const MountTree::Node* mounts = rootFd_.valid() ? mountTree_.atFolder(rootFd_.get()) : nullptr;
        if (!mounts) mountsChanged_.store(true, std::memory_order_relaxed);
        stacks_[0].push_back({order_++, {{folder, FileIdentity::of(st), nullptr, int64_t(st.st_size), mounts}}});
        ++waitingFolders_;
    }

    // The calling thread is one of the workers: when the system refuses more threads (thread or
    // process limits), the walk goes on with those that did start, at least this one.
    void run(int workers, const DiskScanner::ThreadStarter& start) {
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

    bool cancelled() const { return cancelled_.load(std::memory_order_relaxed); }

    ScanProgress totals() {
        std::lock_guard lock(mutex_);
        return progressLocked();
    }

private:
    // A listed folder kept open for its subfolders, which then open relative to it (one name
    // to look up rather than a path from the root); closed once the last of them has opened. Its
    // descriptor is raw: counted in the scan's budget of open folders, closed only by release().
    struct OpenFolder {
        int fd;
        std::atomic<int32_t> users;
    };

    struct Pending {
        FileNode* folder;
        FileIdentity identity;  // as its parent listed it
        OpenFolder* parent;  // null when the folder opens below the root by its path
        int64_t listingBytes;  // the folder's own size, which grows with the entries it holds
        const MountTree::Node* mounts;  // the mount points below it; null when there are none
    };

    // The subfolders of one listing still waiting, the largest listing last.
    struct Listing {
        uint64_t order;  // listings found earlier have lower numbers
        std::vector<Pending> waiting;
    };

    // What the entries of a listing, or of a part of one, add to the tree. The counts are those
    // not yet added to the running totals.
    struct Entries {
        std::vector<FileNode*> children;
        std::vector<Pending> subfolders;
        std::vector<HardLinkIdentity> hardLinks;
        int64_t files = 0, folders = 0, bytes = 0;
        unsigned sinceCancelCheck = 0;  // entries read since the caller's cancel check was asked

        void clear() {
            children.clear();
            subfolders.clear();
            hardLinks.clear();
            files = folders = bytes = 0;
        }
        void append(const Entries& part) {
            children.insert(children.end(), part.children.begin(), part.children.end());
            subfolders.insert(subfolders.end(), part.subfolders.begin(), part.subfolders.end());
            hardLinks.insert(hardLinks.end(), part.hardLinks.begin(), part.hardLinks.end());
            files += part.files;
            folders += part.folders;
            bytes += part.bytes;
        }
    };

    // The names of a long listing, read before any status: `starts[i]` is where the i-th
    // NUL-terminated name begins in `text`.
    struct Names {
        std::vector<char> text;
        std::vector<size_t> starts;
        std::vector<unsigned char> types;  // as the listing gives them (DT_DIR, DT_UNKNOWN, ...)

        void clear() {
            text.clear();
            starts.clear();
            types.clear();
        }
        size_t size() const { return starts.size(); }
        const char* name(size_t i) const { return text.data() + starts[i]; }
        size_t length(size_t i) const { return (i + 1 < starts.size() ? starts[i + 1] : text.size()) - starts[i] - 1; }
    };

    // A listing too long for one worker to read the status of every entry while the others may
    // have nothing left to do: workers take its names in parts, each making the nodes of its part
    // in its own arena, and the worker that listed it joins the parts in listing order.
    struct SharedListing {
        const Pending& pending;
        int dirfd;
        const Names& names;
        std::vector<Entries> parts;
        std::atomic<size_t> nextPart {0};
        int helpers = 0;  // under the lock: workers reading a part now
    };

    // One round of steps of a long folder's sort, taken by the worker that finishes the folder
    // and by every worker that has nothing else to do.
    struct SharedSteps {
        const std::function<void(size_t)>& step;
        size_t count;
        std::atomic<size_t> next {0};
        int helpers = 0;  // under the lock: workers running a step now
    };

    void release(OpenFolder* folder) {
        if (folder->users.fetch_sub(1, std::memory_order_acq_rel) != 1) return;
        ::close(folder->fd);
        delete folder;
        openFolders_.fetch_sub(1, std::memory_order_relaxed);
    }

    // With the lock held: the next folder for worker `w`, false when none is waiting.
    bool takeLocked(size_t w, Pending& next) {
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
    void wakeForStack() {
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

    ScanProgress progressLocked() const {
        ScanProgress p = countsLocked();
        if (current_) p.currentPath = current_->path();
        return p;
    }

    void work(size_t w, NodeArena& arena) {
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

    // The totals, with the folder the walk waits on when it was held up: the folders being listed
    // (a long one, or one on a slow mount or one that stopped answering, whose listing may never
    // end), whether or not some worker is idle, name one. Nothing while no folder is listed.
    std::optional<ScanProgress> waitedOn() {
        std::lock_guard lock(mutex_);
        if (inFlight_ == 0 || cancelled()) return std::nullopt;
        FileNode* folder = nullptr;
        for (size_t i = 0; i < workers_ && !folder; ++i) folder = listing_[i].load(std::memory_order_relaxed);
        if (!folder) return std::nullopt;
        ScanProgress progress = countsLocked();
        progress.currentPath = folder->path();
        return progress;
    }

    // Reads parts of a shared listing until none is left or the walk is cancelled. Each part
    // counts in the running totals as soon as it is read, so that progress goes on inside a long
    // listing.
    void readParts(SharedListing& listing, NodeArena& arena) {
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
    bool addEntry(int dirfd, const char* name, size_t length, unsigned char type, const Pending& pending,
                  NodeArena& arena, Entries& out) {
        if (stopping(out.sinceCancelCheck)) return false;
        const std::string_view leaf(name, length);
        const MountTree::Node* below = pending.mounts ? pending.mounts->child(leaf) : nullptr;
        // Told by the table read at the start, then, once it changed, also by the entry's device
        // as the kernel holds it (a mount made meanwhile, not in that table).
        const bool passedOver = (below && below->passedOver()) ||
                                ((type == DT_DIR || type == DT_UNKNOWN) && mountsChanged_.load(std::memory_order_relaxed) &&
                                 MountTable::isNetworkMountPoint(dirfd, name, dev_t(pending.identity.device)));
        if (passedOver) {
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
            if (enters(below, st, pending)) {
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

    // Reads the status of every name of a long listing, sharing the parts with idle workers.
    void readShared(const Pending& pending, int dirfd, const Names& names, NodeArena& arena, Entries& entries) {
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

    // Runs steps of a shared round until none is left or the walk is cancelled, the cancel check
    // asked before each.
    void runSteps(SharedSteps& steps) {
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

    // Runs one round of a long folder's sort, sharing its steps with idle workers; false once the
    // walk is cancelled.
    bool runShared(size_t count, const std::function<void(size_t)>& step) {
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

    // Opens the folder without following any link on the way (it may have been swapped for
    // one since it was listed); -1 when it cannot be opened, which leaves it empty like an
    // unreadable one. Once the mount table changed, a folder on which a network or FUSE mount was
    // made since its parent was listed is not opened (the open would wait on its server): it is
    // marked as passed over and stays empty.
    int openFolder(const Pending& pending) {
        const bool mountsChanged = mountsChanged_.load(std::memory_order_relaxed);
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
            const bool mounted = mountsChanged && MountTable::isNetworkMountPoint(pending.parent->fd, path,
                                                                                   dev_t(pending.identity.device));
            if (!mounted) fd = ::openat(pending.parent->fd, path, O_RDONLY | O_DIRECTORY | O_CLOEXEC | O_NOFOLLOW);
            release(pending.parent);
            if (mounted) return passOver(pending.folder);
        }
        if (fd < 0 && rootFd_.valid()) {
            const std::string relative = pending.folder->relativePath();
            if (mountsChanged && MountTable::isNetworkMountPoint(rootFd_.get(), relative.c_str(), dev_t(pending.identity.device)))
                return passOver(pending.folder);
            fd = FileSystem::openBeneath(rootFd_.get(), relative, O_RDONLY | O_DIRECTORY);
        }
        return fd;
    }
    // Marks a folder as a mount the walk leaves out; -1, for a folder that is not opened.
    static int passOver(FileNode* folder) {
        folder->folder()->passedOverMount = true;
        return -1;
    }

    // Whether the open folder is still the one listed, so that a folder swapped for another
    // since is not listed under its name. The listing's own "." entry says so without a status
    // call; the status decides where it does not (a file system that gives "." another number
    // or none). A folder swapped for another one after its listing began is taken as unreadable.
    static bool isListedFolder(const DirectoryReader& reader, const Pending& pending) {
        if (reader.dotInode() == pending.identity.inode) return true;
        struct stat st {};
        return ::fstat(reader.fd(), &st) == 0 && pending.identity.matches(st);
    }

    // Reads a listing entry by entry, the status of each as its name comes; false when the
    // folder cannot be listed or is no longer the folder listed. A cancel stops it early.
    bool readListing(DirectoryReader& reader, const Pending& pending, NodeArena& arena, Entries& entries) {
        const int dirfd = reader.fd();
        const bool listed = reader.isOpen() && reader.forEachWithType([&](const char* name, size_t length, unsigned char type) {
            return addEntry(dirfd, name, length, type, pending, arena, entries);
        });
        // Checked once the whole listing is read, since "." may come anywhere in it.
        return listed && isListedFolder(reader, pending);
    }

    // Reads a long listing: its names first, so that it is known to stand before any node is
    // made, then the status of each, in parts shared with idle workers when there are several.
    bool readLongListing(DirectoryReader& reader, const Pending& pending, NodeArena& arena, Entries& entries,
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

    void listFolder(size_t w, const Pending& pending, NodeArena& arena, char* buffer, Entries& entries, Names& names) {
        entries.clear();
        // Looked at before every listing (a poll of the table, not a read of it): a mount made
        // meanwhile is judged before anything on it is opened or asked for its status.
        if (!mountsChanged_.load(std::memory_order_relaxed) && mountTable_.changed())
            mountsChanged_.store(true, std::memory_order_relaxed);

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

    // With the lock held: the running totals, without a folder.
    ScanProgress countsLocked() const {
        ScanProgress p;
        p.filesScanned = files_;
        p.directoriesScanned = folders_;
        p.bytesSeen = bytes_;
        return p;
    }

    // With the lock held: adds what `entries` counted to the running totals.
    void countLocked(Entries& entries) {
        files_ += entries.files;
        folders_ += entries.folders;
        bytes_ += entries.bytes;
        entries.files = entries.folders = entries.bytes = 0;
    }

    // With the lock held: whether a report is due, and then its totals and the folder it names
    // (whose path is made outside the lock).
    bool reportDueLocked(ScanProgress& progress, const FileNode*& folder) {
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
    void give(ScanProgress& progress, const FileNode* folder) {
        if (folder) progress.currentPath = folder->path();
        if (!callback_(progress)) cancel();
    }

    void cancel() {
        std::lock_guard lock(mutex_);
        cancelled_.store(true, std::memory_order_relaxed);
        condition_.notify_all();
    }

    // Whether the walk stops here: it was cancelled, or the caller's cancel check says so now. The
    // check is asked at the first of every kCancelCheckEvery entries a worker reads (`since`
    // counts them; a part of a long listing counts from its first entry).
    bool stopping(unsigned& since) {
        if (cancelled()) return true;
        if (!cancelCheck_ || since++ % kCancelCheckEvery != 0 || !cancelCheck_()) return false;
        cancel();
        return true;
    }
    // The same, the caller's check asked now: between the steps of finishing a long listing.
    bool stoppingNow() {
        unsigned first = 0;
        return stopping(first);
    }
    const std::function<bool()> stopNow_ = [this] { return stoppingNow(); };
    const FileNode::StepRunner shareSteps_ = [this](size_t count, const std::function<void(size_t)>& step) {
        return runShared(count, step);
    };

    // Counts one piece of a folder's work as done; the folder whose work is all done is finished,
    // and so, in turn, is every ancestor that it completes. Each folder is finished once, by
    // whichever worker completes it, so the finishing pass runs in parallel with the walk.
    // A cancel stops it: the tree is dropped unfinished.
    // A folder of very many children is sorted in rounds of steps that idle workers share. Called
    // while the listing that completes the folder still counts as in flight, so that no worker
    // ends the walk before or between two rounds.
    void completeListing(FileNode* folder) {
        while (folder && folder->folder()->pendingWork.fetch_sub(1, std::memory_order_acq_rel) == 1) {
            const bool shared = folder->folder()->children.size() > FileNode::kSortStep;
            const bool finished = shared ? folder->finalizeFolder({}, shareSteps_) : folder->finalizeFolder(stopNow_);
            if (!finished) return;
            folder = folder->parent();
        }
    }

    static constexpr int32_t kNotListed = -1;

    // Whether the walk lists the subfolder of `pending` whose status is `st`, and which the
    // mount table names `below` (null when it names nothing there). Mount points are known by
    // their names from the table read at the start, never by touching them: a pseudo file
    // system stays an empty folder (opening an automount point would mount it), and so does a
    // bind mount of a folder above it, which would be listed again below itself without end.
    // Once a mount was made or removed during the walk (or when the root's place in the table
    // could not be told), every folder is asked, a folder on another device than its parent by
    // the table of now.
    bool enters(const MountTree::Node* below, const struct stat& st, const Pending& pending) const {
        const bool unknownMounts = mountsChanged_.load(std::memory_order_relaxed);
        const bool mountPoint = below && below->mountPoint;
        if (MountTable::loopsBack(mountPoint || unknownMounts, FileIdentity::of(st), pending.folder, parentOf,
                                  folderIdentity))
            return false;
        if (mountPoint && !unknownMounts) return !below->pseudo();
        return uint64_t(st.st_dev) == pending.identity.device || MountTable::walksIntoDevice(st.st_dev);
    }
    static const FileNode* parentOf(const FileNode* folder) { return folder->parent(); }
    static FileIdentity folderIdentity(const FileNode* folder) {
        return FileIdentity{folder->folder()->device, folder->folder()->inode};
    }
    // How long an idle worker waits before it asks the cancel check again.
    static constexpr std::chrono::milliseconds kStallCheck {250};

    static constexpr size_t kBufferSize = 64 * 1024;
    // A folder whose own size says it holds some thousands of entries or more (ext4 and most
    // others grow a folder with its entries) has its listing shared out in parts of this many.
    static constexpr int64_t kLongListingBytes = 64 * 1024;
    static constexpr size_t kPartEntries = 512;
    // Entries one worker reads between two calls of the caller's cancel check: a few hundred
    // status calls take well under a millisecond, and the check may take a lock of its own.
    static constexpr unsigned kCancelCheckEvery = 256;
    // What one processor's cache moves between processors at a time.
    static constexpr size_t kCacheLine = 64;

    // Read by the workers all the time and written at most once, so apart from the lines they
    // write: a check of cancelled_ for each entry must not miss the cache because another worker
    // just took the lock or an id.
    std::shared_ptr<ScanTree> tree_;
    const DiskScanner::ProgressCallback& callback_;
    const DiskScanner::CancelCheck& cancelCheck_;
    const UniqueFd rootFd_;
    const DiskScanner::Clock& clock_;
    ScanStallWatch& watch_;
    const std::function<void(size_t)>& partHook_;
    const std::function<void(size_t)>& stepHook_;
    std::atomic<bool> cancelled_ {false};
    // Folders held open for their subfolders at most: a quarter of the descriptors the process
    // may have. The rest open by their path below the root instead.
    const int maxOpenFolders_ = MountTable::heldFolderBudget(4096);
    // Watched from the start of the walk, so that a mount made during it is noticed.
    const MountTable mountTable_ {true};
    const MountTree mountTree_ {mountTable_};
    std::atomic<bool> mountsChanged_ {!mountTable_.readable()};

    // Changed by each listing.
    alignas(kCacheLine) std::atomic<int64_t> nextId_ {1};
    std::atomic<int> openFolders_ {0};  // held open for their subfolders now

    // The lock and what it guards.
    alignas(kCacheLine) std::mutex mutex_;
    std::condition_variable condition_;
    std::condition_variable helpersDone_;  // a shared listing's last helper is done
    std::vector<SharedListing*> sharedListings_;  // with parts left to read
    std::vector<SharedSteps*> sharedSteps_;  // rounds of sorts being run
    std::vector<std::deque<Listing>> stacks_;  // one for each worker, the oldest listing first
    std::vector<std::vector<Pending>> spareLists_;  // emptied, for the listings to come
    size_t waitingFolders_ = 0;  // on all the stacks
    uint64_t order_ = 0;
    int64_t inFlight_ = 0;
    int waiting_ = 0;
    int signalled_ = 0;  // workers woken for a folder that have not taken the lock again yet
    int64_t files_ = 0, folders_ = 0, bytes_ = 0;
    FileNode* current_ = nullptr;
    // The folder each worker lists now (null while it has none), for the report of a stuck walk.
    std::unique_ptr<std::atomic<FileNode*>[]> listing_;
    size_t workers_ = 0;
    double lastReport_ = -std::numeric_limits<double>::infinity();  // the first listing is reported
};

DiskScanner::DiskScanner(int workerCount)
    : workerCount_(resolveWorkerCount(workerCount, Processors::usable())),
      clock_(monotonicSeconds),
      startThread_(startThread) {}

int DiskScanner::resolveWorkerCount(int requested, int activeProcessors) {
    if (requested > 0) return requested;
    return std::clamp(activeProcessors, 2, 8);
}

std::shared_ptr<ScanTree> DiskScanner::scan(const std::string& rootPathIn, const ProgressCallback& onProgress,
                                            const CancelCheck& isCancelled) const {
    const std::string rootPath = trimTrailingSlashes(rootPathIn);
    // Watched from the first call on the root: a root on a slow mount, or on one that stopped
    // answering, is named as the folder the scan waits on until the walk starts.
    ScanStallWatch watch(onProgress, isCancelled);
    ScanProgress atRoot;
    atRoot.currentPath = rootPath;
    watch.watch([&atRoot] { return atRoot; }, {});
    struct stat st {};
    if (!FileSystem::statPath(rootPath, st)) throw DiskScanError("Cannot access " + rootPath);
    // A root that is a link to a folder (a home moved to another disk and linked back) is
    // scanned as the folder it names, under the name the user chose; links below it stay
    // unfollowed.
    UniqueFd linkedFd;
    if (S_ISLNK(st.st_mode)) {
        linkedFd.reset(FileSystem::openDirectoryFollowingLink(rootPath));
        const bool named = linkedFd.valid() ? ::fstat(linkedFd.get(), &st) == 0 : ::stat(rootPath.c_str(), &st) == 0;
        if (!named) throw DiskScanError("Cannot access " + rootPath);
    }
    if (!S_ISDIR(st.st_mode)) throw DiskScanError("Not a directory: " + rootPath);

    auto tree = ScanTree::create();
    FileNode::Init init = nodeInit(lastComponent(rootPath), ItemMetadata::fromStat(st), st);
    init.id = 0;
    FileNode* root = tree->newRoot(init, rootPath);
    root->folder()->device = st.st_dev;
    root->folder()->inode = st.st_ino;

    // The root is the one folder opened by its path; a folder that replaced it since its status
    // was read is not listed.
    UniqueFd rootFd(linkedFd.valid() ? linkedFd.release() : FileSystem::openDirectory(rootPath));
    struct stat opened {};
    if (rootFd.valid() && (::fstat(rootFd.get(), &opened) != 0 || !FileIdentity::of(st).matches(opened))) rootFd.reset();
    // A scan of a pseudo file system itself stays an empty folder too.
    const bool pseudoRoot = rootFd.valid() && MountTable::isPseudoFileSystem(rootFd.get());
    DiskScanRun run(tree, onProgress, isCancelled, std::move(rootFd), clock_, watch, partHook_, stepHook_);
    if (!pseudoRoot) run.push(root, st);
    root->folder()->pendingWork.store(1, std::memory_order_relaxed);  // its own listing

    // The first report names the root, which the walk lists first.
    watch.reported();
    if (watch.cancelled() || (onProgress && !onProgress(atRoot))) throw DiskScanError(DiskScanError::cancelledMessage);

    // The workers yield to the threads of ordinary priority, so that a window on as many
    // processors as there are workers still has one whenever it wants it.
    runLowered(kWorkerNiceness, [&] { run.run(workerCount_, startThread_); });

    // A cancel given while the last folders were finished, after the workers last asked, counts
    // too: a cancelled scan never gives a tree.
    const auto cancelledNow = [&] { return run.cancelled() || watch.cancelled() || (isCancelled && isCancelled()); };
    const ScanProgress final = run.totals();
    if (cancelledNow()) throw DiskScanError(DiskScanError::cancelledMessage);
    if (onProgress && !onProgress(final)) throw DiskScanError(DiskScanError::cancelledMessage);

    // Workers finish every folder once its subtree is complete; the root finishes last. A root
    // that was never listed (a pseudo file system) is finished here.
    if (pseudoRoot) root->finalizeFolder();
    tree->countEachFileOnce();
    if (cancelledNow()) throw DiskScanError(DiskScanError::cancelledMessage);
    return tree;
}

}  // namespace kestrova
