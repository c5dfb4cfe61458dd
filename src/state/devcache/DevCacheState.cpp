/*
 * Runs the curated cache scan and the deep build-folder search through one RunSlot, and
 * devCleanupTask_ holds the running one so a second is refused. A shared cancel flag is set by
 * host shutdown, the destructor and cancelDevCleanupScan, and only the deep search's worker reads
 * it. Trashing runs on the host's pool, and its results are queued back to this object's thread.
 * trashInTurn chains single-item trash calls through a shared MoveRun so progress can advance per
 * folder. The static merge, goneFolders and outcome helpers turn search and move results into the
 * list and messages the screen shows.
 */
#include "state/devcache/DevCacheState.h"

#include "platform/SystemPaths.h"

#include <algorithm>
#include <cerrno>
#include <map>
#include <sys/stat.h>

namespace kestrova {

namespace {

// Only ENOENT counts as gone, so a folder lstat fails on for another reason (no permission, say)
// stays listed; lstat does not follow a final symbolic link, so a dangling link still counts as
// present.
bool folderIsGone(const std::string& path) {
    struct stat st {};
    return ::lstat(path.c_str(), &st) != 0 && errno == ENOENT;
}

}  // namespace

// One move in turn: it goes on when its receiver is gone, and then only the answers are lost.
struct DevCacheState::MoveRun {
    std::vector<DevCacheCleaner::CacheItem> items;
    std::vector<DevCacheCleaner::TrashResult> results;
    // Index of the item now being moved; reaching items.size() ends the run.
    size_t next = 0;
    // Turns null when the context object is destroyed, which silences progress and done while the
    // move itself continues.
    QPointer<QObject> receiver;
    MoveProgress progress;
    MoveDone done;
    // Needed because continueMove is static and must reach trash().
    DevCacheState* state = nullptr;
};

DevCacheState::DevCacheState(ToolHost& host, QObject* parent)
    : QObject(parent), host_(host), devCleanupRun_(this, &host.pool()) {
    // Only the deep search reads this flag, so shutdown stops it; a curated scan runs to its end.
    connect(&host_, &ToolHost::shuttingDown, this, [this] { devCleanupCancelFlag_->set(true); });
    // A new disk scan drops the remembered list, so the screen does not bring back items from
    // before it.
    connect(&host_, &ToolHost::scanStarted, this, [this] { listedItems_.clear(); });
}

DevCacheState::~DevCacheState() {
    devCleanupCancelFlag_->set(true);
}

void DevCacheState::scanDevCaches(QObject* context, Done done) {
    run(false, context, std::move(done));
}

void DevCacheState::deepScanBuildDirs(QObject* context, Done done) {
    run(true, context, std::move(done));
}

void DevCacheState::cancelDevCleanupScan() {
    devCleanupCancelFlag_->set(true);
}

void DevCacheState::trash(std::vector<DevCacheCleaner::CacheItem> items,
                          std::function<void(std::vector<DevCacheCleaner::TrashResult>)> done) {
    // Items are trashed in order, so results[i] belongs to items[i]; queuing the callback on this
    // object runs `done` on its thread after the pool task has finished.
    host_.pool().start([this, items = std::move(items), done = std::move(done)]() mutable {
        std::vector<DevCacheCleaner::TrashResult> results;
        for (const auto& item : items) results.push_back(DevCacheCleaner::trashItem(item));
        // The host waits for its pool before this object goes, so `this` is still there.
        QMetaObject::invokeMethod(
            this, [done = std::move(done), results = std::move(results)]() mutable { done(std::move(results)); },
            Qt::QueuedConnection);
    });
}

void DevCacheState::trashInTurn(std::vector<DevCacheCleaner::CacheItem> items, QObject* context, MoveProgress progress,
                                MoveDone done) {
    // Every pending trash callback holds a copy of this pointer, which keeps the run alive between
    // asynchronous steps until done has been called.
    auto run = std::make_shared<MoveRun>();
    run->items = std::move(items);
    run->receiver = context;
    run->progress = std::move(progress);
    run->done = std::move(done);
    run->state = this;
    continueMove(run);
}

// At most one item is in flight, since the next trash starts only from the previous one's
// callback. For three items this gives progress(1,3), progress(2,3), progress(3,3), then done with
// three results; an empty list calls done at once, inside trashInTurn itself.
void DevCacheState::continueMove(const std::shared_ptr<MoveRun>& run) {
    const size_t n = run->items.size();
    if (run->next == n) {
        if (run->receiver && run->done) run->done(run->items, run->results);
        return;
    }
    run->state->trash({run->items[run->next]}, [run](std::vector<DevCacheCleaner::TrashResult> results) {
        run->results.insert(run->results.end(), results.begin(), results.end());
        ++run->next;
        if (run->receiver && run->progress) run->progress(run->next, run->items.size());
        continueMove(run);
    });
}

// Example: listed {a:10, b:5} and found {b:20, c:1} give b:20, a:10, c:1. The map lets found win
// on equal ids, and the stable sort keeps id order among equal sizes. With nothing listed, the
// found list is taken as it is, unsorted and with any repeated ids kept.
std::vector<DevCacheCleaner::CacheItem> DevCacheState::merge(const std::vector<DevCacheCleaner::CacheItem>& listed,
                                                             const std::vector<DevCacheCleaner::CacheItem>& found,
                                                             const std::set<std::string>& gone) {
    using Item = DevCacheCleaner::CacheItem;
    std::vector<Item> merged;
    if (listed.empty()) {
        merged = found;
    } else {
        std::map<std::string, Item> byId;
        for (const Item& item : listed) byId[item.id] = item;
        for (const Item& item : found) byId[item.id] = item;
        for (auto& [id, item] : byId) merged.push_back(std::move(item));
        std::stable_sort(merged.begin(), merged.end(), [](const Item& a, const Item& b) { return a.bytes > b.bytes; });
    }
    // Matches on path, not id, since goneFolders reports paths.
    if (!gone.empty()) std::erase_if(merged, [&](const Item& item) { return gone.contains(item.path); });
    return merged;
}

std::vector<DevCacheCleaner::CacheItem> DevCacheState::merge(const std::vector<DevCacheCleaner::CacheItem>& listed,
                                                             const std::vector<DevCacheCleaner::CacheItem>& found) {
    // Merges with no gone set, then lstats every merged path, so this overload touches the disk
    // once per item.
    std::vector<DevCacheCleaner::CacheItem> merged = merge(listed, found, {});
    // A search that ran alongside a move may still carry folders that are in the Trash by now.
    const std::set<std::string> gone = goneFolders(merged);
    std::erase_if(merged, [&](const DevCacheCleaner::CacheItem& item) { return gone.contains(item.path); });
    return merged;
}

std::set<std::string> DevCacheState::goneFolders(const std::vector<DevCacheCleaner::CacheItem>& items) {
    std::set<std::string> gone;
    for (const DevCacheCleaner::CacheItem& item : items)
        if (folderIsGone(item.path)) gone.insert(item.path);
    return gone;
}

// Failures keep the order of results. A failed id absent from `tried` is reported under the id
// itself, and an empty reason becomes the generic text.
DevCacheState::MoveOutcome DevCacheState::outcome(const std::vector<DevCacheCleaner::CacheItem>& tried,
                                                  const std::vector<DevCacheCleaner::TrashResult>& results) {
    MoveOutcome out;
    for (const auto& result : results) {
        if (result.moved) {
            out.moved.insert(result.id);
            continue;
        }
        const auto it = std::find_if(tried.begin(), tried.end(), [&](const auto& item) { return item.id == result.id; });
        const std::string& name = it == tried.end() ? result.id : it->name;
        out.failures.push_back({name, result.reason.empty() ? std::string("it could not be moved") : result.reason});
    }
    return out;
}

void DevCacheState::run(bool deep, QObject* context, Done done) {
    QPointer<QObject> receiver(context);
    // Answering through the queue keeps the caller's callback from running inside its own call,
    // just as a real result arrives later.
    if (devCleanupTask_) {
        // One search at a time: the second caller hears "nothing", later, like any other answer.
        QMetaObject::invokeMethod(
            this, [receiver, done = std::move(done)] { if (receiver) done({}); }, Qt::QueuedConnection);
        return;
    }
    // Clearing here drops any cancel asked before this search started; the worker gets its own
    // reference to the same flag, so a later cancel still reaches it.
    devCleanupCancelFlag_->set(false);
    auto flag = devCleanupCancelFlag_;
    struct Found {
        Items items;
        std::string failure;  // the home could not be read
    };
    // Runs on the RunSlot's worker and captures no `this`; the home, cache and data paths are read
    // there.
    std::function<Found(const RunControl&)> work = [deep, flag](const RunControl&) {
        const std::string home = SystemPaths::home();
        Found found;
        if (!deep)
            found.items = DevCacheCleaner::scanCurated(home, {}, SystemPaths::cacheHome(), SystemPaths::dataHome(), &found.failure);
        else
            found.items = DevCacheCleaner::findBuildDirectories(home, DevCacheCleaner::buildDirectoryNames(), {},
                                                                [flag] { return flag->get(); },
                                                                DevCacheCleaner::markedBuildDirectories(), &found.failure);
        return found;
    };
    // Cleared at the start, so lastFailure() stays empty while the search runs.
    lastFailure_.clear();
    devCleanupTask_ = devCleanupRun_.start<Found>(
        std::move(work),
        [this, deep, flag, receiver, done = std::move(done)](Found found) {
            // Reset before `done` runs, so its callback can start the next search at once.
            devCleanupTask_.reset();
            // A cancelled deep search's partial list is dropped; the curated scan ignores the flag.
            if (deep && flag->get()) found.items.clear();
            lastFailure_ = std::move(found.failure);
            if (receiver) done(std::move(found.items));
        });
}

}  // namespace kestrova
