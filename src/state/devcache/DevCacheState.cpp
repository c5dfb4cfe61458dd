#include "state/devcache/DevCacheState.h"

#include "platform/SystemPaths.h"

namespace kestrova {

DevCacheState::DevCacheState(ToolHost& host, QObject* parent)
    : QObject(parent), host_(host), devCleanupRun_(this, &host.pool()) {
    connect(&host_, &ToolHost::shuttingDown, this, [this] { devCleanupCancelFlag_->set(true); });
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
    host_.pool().start([this, items = std::move(items), done = std::move(done)]() mutable {
        std::vector<DevCacheCleaner::TrashResult> results;
        for (const auto& item : items) results.push_back(DevCacheCleaner::trashItem(item));
        // The host waits for its pool before this object goes, so `this` is still there.
        QMetaObject::invokeMethod(
            this, [done = std::move(done), results = std::move(results)]() mutable { done(std::move(results)); },
            Qt::QueuedConnection);
    });
}

void DevCacheState::run(bool deep, QObject* context, Done done) {
    QPointer<QObject> receiver(context);
    if (devCleanupTask_) {
        // One search at a time: the second caller hears "nothing", later, like any other answer.
        QMetaObject::invokeMethod(
            this, [receiver, done = std::move(done)] { if (receiver) done({}); }, Qt::QueuedConnection);
        return;
    }
    devCleanupCancelFlag_->set(false);
    auto flag = devCleanupCancelFlag_;
    std::function<Items(const RunControl&)> work = [deep, flag](const RunControl&) {
        const std::string home = SystemPaths::home();
        if (!deep) return DevCacheCleaner::scanCurated(home);
        return DevCacheCleaner::findBuildDirectories(home, DevCacheCleaner::buildDirectoryNames(), {},
                                                     [flag] { return flag->get(); });
    };
    devCleanupTask_ = devCleanupRun_.start<Items>(
        std::move(work),
        [this, deep, flag, receiver, done = std::move(done)](Items items) {
            devCleanupTask_.reset();
            // A cancelled deep search's partial list is dropped; the curated scan ignores the flag.
            if (deep && flag->get()) items.clear();
            if (receiver) done(std::move(items));
        });
}

}  // namespace kestrova
