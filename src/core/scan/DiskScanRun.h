#pragma once

#include "core/scan/DiskScanner.h"
#include "core/scan/FileNode.h"
#include "core/scan/ItemMetadata.h"
#include "core/scan/NodeArena.h"
#include "core/scan/ScanMountRule.h"
#include "core/scan/ScanProgress.h"
#include "core/scan/ScanStallWatch.h"
#include "core/scan/ScanTree.h"
#include "platform/DirectoryReader.h"
#include "platform/FileIdentity.h"
#include "platform/MountTable.h"
#include "platform/MountTree.h"
#include "platform/UniqueFd.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <limits>
#include <memory>
#include <mutex>
#include <optional>
#include <string_view>
#include <sys/stat.h>
#include <vector>

namespace kestrova {

// One scan's walk: one lock over the folders waiting and the counters, workers that each list one
// folder at a time, and the throttled progress reports.
//
// Each worker walks depth first from a stack of its own: of the subfolders of the folder it listed
// last, the one with the largest listing first. A worker with nothing of its own takes the largest
// waiting subfolder of the oldest listing anywhere, the nearest the root, whose subtree is likely
// the largest left. A folder of thousands of entries has its names read first and the status of
// each read in parts, by every worker that has nothing else to do: one folder can hold a large
// share of a tree's entries, and wherever the walk reaches it, the other workers would otherwise
// wait for it with nothing left to do. Folders are finished as their subtrees complete, the sort of
// a folder of very many children shared out the same way.
class DiskScanRun {
public:
    // `rootFd` is the scanned folder, held open for the whole walk: every folder that is not
    // opened from its parent is opened below it. `watch` watches the whole scan; the walk tells
    // it of every report and, while it runs, what it waits on. The functions are the scanner's
    // and outlive the run.
    DiskScanRun(std::shared_ptr<ScanTree> tree, const DiskScanner::ProgressCallback& callback,
                const DiskScanner::CancelCheck& cancelCheck, UniqueFd rootFd, const DiskScanner::Clock& clock,
                ScanStallWatch& watch, const std::function<void(size_t)>& partHook,
                const std::function<void(size_t)>& stepHook);

    // A node's facts as the status of its item gives them.
    static FileNode::Init nodeInit(std::string_view name, const ItemMetadata& meta, const struct stat& st);

    // Queues the root folder, with its status, for the first listing.
    void push(FileNode* folder, const struct stat& st);
    // Walks with `workers` workers until every folder is listed and finished, or the walk is
    // cancelled. The calling thread is one of the workers: when the system refuses more threads
    // (thread or process limits), the walk goes on with those that did start, at least this one.
    void run(int workers, const DiskScanner::ThreadStarter& start);

    // Whether the walk was cancelled (a report answered false, or the cancel check said so).
    bool cancelled() const { return cancelled_.load(std::memory_order_relaxed); }
    // The running totals, naming the folder taken up last.
    ScanProgress totals();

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

    // ---- Handing out work
    // Takes folders, parts of long listings and steps of sorts until the walk is done.
    void work(size_t w, NodeArena& arena);
    // With the lock held: the next folder for worker `w`, false when none is waiting.
    bool takeLocked(size_t w, Pending& next);
    // Called with the lock held after folders were added or a folder was done: wakes idle workers.
    void wakeForStack();
    // Closes a folder held open for its subfolders once the last of them has opened.
    void release(OpenFolder* folder);

    // ---- Listing a folder
    void listFolder(size_t w, const Pending& pending, NodeArena& arena, char* buffer, Entries& entries, Names& names);
    // Opens the folder to be listed; -1 when it cannot be or is not to be opened.
    int openFolder(const Pending& pending);
    // Marks a folder as a mount the walk leaves out; -1, for a folder that is not opened.
    static int passOver(FileNode* folder);
    // Whether the open folder is still the one listed.
    static bool isListedFolder(const DirectoryReader& reader, const Pending& pending);
    bool readListing(DirectoryReader& reader, const Pending& pending, NodeArena& arena, Entries& entries);
    bool readLongListing(DirectoryReader& reader, const Pending& pending, NodeArena& arena, Entries& entries,
                         Names& names);
    void readShared(const Pending& pending, int dirfd, const Names& names, NodeArena& arena, Entries& entries);
    void readParts(SharedListing& listing, NodeArena& arena);
    bool addEntry(int dirfd, const char* name, size_t length, unsigned char type, const Pending& pending,
                  NodeArena& arena, Entries& out);

    // ---- Finishing folders
    void completeListing(FileNode* folder);
    bool runShared(size_t count, const std::function<void(size_t)>& step);
    void runSteps(SharedSteps& steps);

    // ---- Progress and cancelling
    ScanProgress countsLocked() const;
    ScanProgress progressLocked() const;
    void countLocked(Entries& entries);
    bool reportDueLocked(ScanProgress& progress, const FileNode*& folder);
    void give(ScanProgress& progress, const FileNode* folder);
    std::optional<ScanProgress> waitedOn();
    void cancel();
    bool stopping(unsigned& since);
    bool stoppingNow();

    static constexpr int32_t kNotListed = -1;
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
    const std::function<bool()> stopNow_ = [this] { return stoppingNow(); };
    const FileNode::StepRunner shareSteps_ = [this](size_t count, const std::function<void(size_t)>& step) {
        return runShared(count, step);
    };
    // Folders held open for their subfolders at most: a quarter of the descriptors the process
    // may have. The rest open by their path below the root instead.
    const int maxOpenFolders_ = MountTable::heldFolderBudget(4096);
    // Made at the start of the walk, so that a mount made during it is noticed.
    ScanMountRule mounts_;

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

}  // namespace kestrova
