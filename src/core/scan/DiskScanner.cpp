#include "core/scan/DiskScanner.h"

#include "core/scan/DiskScanRun.h"
#include "core/scan/ItemMetadata.h"
#include "core/scan/ScanStallWatch.h"
#include "platform/FileSystem.h"
#include "platform/MountTable.h"
#include "platform/Processors.h"
#include "platform/UniqueFd.h"

#include <algorithm>
#include <chrono>
#include <exception>
#include <system_error>
#include <thread>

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

std::string trimTrailingSlashes(std::string path) {
    while (path.size() > 1 && path.back() == '/') path.pop_back();
    return path;
}

}  // namespace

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
    FileNode::Init init = DiskScanRun::nodeInit(lastComponent(rootPath), ItemMetadata::fromStat(st), st);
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
