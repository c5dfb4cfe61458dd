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
#include <string>
#include <vector>

namespace kestrova {

// Runs the two developer-cache searches of the home folder in the background, one at a time,
// and hands their items back to the caller: the screen keeps the list, this class keeps none.
class DevCacheState : public QObject {
    Q_OBJECT

public:
    // Receives a search's items on the GUI thread.
    using Done = std::function<void(std::vector<DevCacheCleaner::CacheItem>)>;

    explicit DevCacheState(ToolHost& host, QObject* parent = nullptr);
    ~DevCacheState() override;

    // Measures the well-known cache folders of the home folder; `done` gets the items, largest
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

    // True exactly while a search runs.
    bool devCleanupTask() const { return devCleanupTask_.has_value(); }
    // The cancellation request of the search in progress, read by the deep search.
    const std::shared_ptr<LockedFlag>& devCleanupCancelFlag() const { return devCleanupCancelFlag_; }

private:
    using Items = std::vector<DevCacheCleaner::CacheItem>;
    void run(bool deep, QObject* context, Done done);

    ToolHost& host_;
    std::optional<uint64_t> devCleanupTask_;
    std::shared_ptr<LockedFlag> devCleanupCancelFlag_ = std::make_shared<LockedFlag>();
    RunSlot devCleanupRun_;
};

}  // namespace kestrova
