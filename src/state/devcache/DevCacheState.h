#pragma once

#include "core/devcache/DevCacheCleaner.h"
#include "state/LockedFlag.h"
#include "state/RunSlot.h"
#include "state/ToolHost.h"

#include <QObject>
#include <QPointer>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace kestrova {

// Runs the two developer-cache searches of the home folder in the background, one at a time,
// and hands their items back to the caller. It keeps the list the screen showed last, so that the
// screen shows it again when it comes back, until a scan starts, as the other tools' results go.
class DevCacheState : public QObject {
    Q_OBJECT

public:
    // Receives a search's items on the GUI thread.
    using Done = std::function<void(std::vector<DevCacheCleaner::CacheItem>)>;

    explicit DevCacheState(ToolHost& host, QObject* parent = nullptr);
    ~DevCacheState() override;

    // Measures the well-known cache folders of the home folder (those of ~/.cache in
    // $XDG_CACHE_HOME and those of ~/.local/share in $XDG_DATA_HOME where they are set); `done`
    // gets the items, largest
    // first. While either search runs, `done` gets an empty list at once (queued). `done` is not
    // called once `context` is gone; the search still ends normally.
    void scanDevCaches(QObject* context, Done done);
    // Searches the whole home folder for build folders; `done` gets the items, largest first, or
    // an empty list when the search was cancelled. Refused like scanDevCaches while one runs.
    void deepScanBuildDirs(QObject* context, Done done);
    // Asks the running deep search to stop at its next folder; returns at once. The curated scan
    // does not stop, and the next search clears the request.
    void cancelDevCleanupScan();

    // Moves the items' folders to the Trash on the pool, each only while it is the folder that
    // was found; `done` gets what came of each, in order, on the GUI thread, whether or not the
    // screen that asked is still there.
    void trash(std::vector<DevCacheCleaner::CacheItem> items,
               std::function<void(std::vector<DevCacheCleaner::TrashResult>)> done);

    // Receives the progress of a move: folders done so far, of all.
    using MoveProgress = std::function<void(size_t done, size_t total)>;
    // Receives what came of a move: the items tried and, in the same order, what came of each.
    using MoveDone = std::function<void(const std::vector<DevCacheCleaner::CacheItem>& tried,
                                        const std::vector<DevCacheCleaner::TrashResult>& results)>;
    // Moves the items to the Trash one per background call, in order, so that progress advances
    // per folder: `progress` after each, then `done`, both on the GUI thread and only while
    // `context` is there. The move goes on to the end when `context` is gone.
    void trashInTurn(std::vector<DevCacheCleaner::CacheItem> items, QObject* context, MoveProgress progress, MoveDone done);

    // The list after a search: found items replace the listed ones with the same id, the others
    // stay, largest first (the found list as it is when nothing was listed). Items whose folder
    // is gone by now (moved while the search ran) are dropped.
    static std::vector<DevCacheCleaner::CacheItem> merge(const std::vector<DevCacheCleaner::CacheItem>& listed,
                                                         const std::vector<DevCacheCleaner::CacheItem>& found);
    // The same without a status call: the folders in `gone` (paths) are the ones dropped.
    static std::vector<DevCacheCleaner::CacheItem> merge(const std::vector<DevCacheCleaner::CacheItem>& listed,
                                                         const std::vector<DevCacheCleaner::CacheItem>& found,
                                                         const std::set<std::string>& gone);
    // The paths of the items whose folder is gone by now. Status calls: for a worker thread.
    static std::set<std::string> goneFolders(const std::vector<DevCacheCleaner::CacheItem>& items);

    // A folder a move left in place: its name (raw bytes) and why.
    struct MoveFailure {
        std::string name;
        std::string reason;
    };
    // What a move came to: the ids moved, and each folder left in place, in order.
    struct MoveOutcome {
        std::set<std::string> moved;
        std::vector<MoveFailure> failures;
    };
    // Sorts a move's results into what moved and why the rest stayed.
    static MoveOutcome outcome(const std::vector<DevCacheCleaner::CacheItem>& tried,
                               const std::vector<DevCacheCleaner::TrashResult>& results);

    // The list the screen showed last, as it was then; empty after a scan starts.
    const std::vector<DevCacheCleaner::CacheItem>& listedItems() const { return listedItems_; }
    // Keeps the list the screen shows now.
    void setListedItems(std::vector<DevCacheCleaner::CacheItem> items) { listedItems_ = std::move(items); }

    // Why the last search could not read the home ("This folder could not be read: <path>:
    // <reason>"); empty when it could, or while a search runs. Set before its `done` is called.
    const std::string& lastFailure() const { return lastFailure_; }
    // True exactly while a search runs.
    bool devCleanupTask() const { return devCleanupTask_.has_value(); }
    // The cancellation request of the search in progress, read by the deep search.
    const std::shared_ptr<LockedFlag>& devCleanupCancelFlag() const { return devCleanupCancelFlag_; }

private:
    struct MoveRun;
    static void continueMove(const std::shared_ptr<MoveRun>& run);
    using Items = std::vector<DevCacheCleaner::CacheItem>;
    void run(bool deep, QObject* context, Done done);

    ToolHost& host_;
    std::optional<uint64_t> devCleanupTask_;
    std::shared_ptr<LockedFlag> devCleanupCancelFlag_ = std::make_shared<LockedFlag>();
    RunSlot devCleanupRun_;
    std::vector<DevCacheCleaner::CacheItem> listedItems_;
    std::string lastFailure_;
};

}  // namespace kestrova
