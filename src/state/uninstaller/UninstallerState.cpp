#include "state/uninstaller/UninstallerState.h"

#include "core/uninstaller/AppUninstaller.h"
#include "platform/Trash.h"

#include <QFile>
#include <algorithm>

namespace kestrova {

UninstallerState::UninstallerState(ToolHost& host, QObject* parent)
    : QObject(parent), host_(host), listRun_(this, &host.pool()), uninstallRun_(this, &host.pool()) {
    connect(&host_, &ToolHost::scanSucceeded, this, [this] {
        if (!installedApps_.empty()) refreshInstalledApps();
    });
}

void UninstallerState::refreshInstalledApps() {
    if (isUninstallerLoading_) return;
    setIsUninstallerLoading(true);
    setInstalledApps({});
    std::function<std::vector<UninstallableApp>(const RunControl&)> work =
        [folders = applicationFolders_.value_or(AppUninstaller::defaultLocations())](const RunControl&) {
            return AppUninstaller::scanApplications(folders);
        };
    listRun_.start<std::vector<UninstallableApp>>(std::move(work), [this](std::vector<UninstallableApp> apps) {
        setInstalledApps(std::move(apps));
        setIsUninstallerLoading(false);
    });
}

void UninstallerState::toggleUninstall(const UninstallableApp& app) {
    auto queue = uninstallQueue_;
    auto it = std::find_if(queue.begin(), queue.end(), [&](const UninstallableApp& q) { return q.id == app.id; });
    if (it != queue.end())
        queue.erase(it);
    else
        queue.push_back(app);
    setUninstallQueue(std::move(queue));
}

bool UninstallerState::isQueuedForUninstall(const UninstallableApp& app) const {
    return std::any_of(uninstallQueue_.begin(), uninstallQueue_.end(),
                       [&](const UninstallableApp& q) { return q.id == app.id; });
}

void UninstallerState::clearUninstallQueue() {
    setUninstallQueue({});
}

int64_t UninstallerState::uninstallQueueBytes() const {
    int64_t sum = 0;
    for (const UninstallableApp& app : uninstallQueue_) sum += app.totalBytes();
    return sum;
}

void UninstallerState::runUninstallQueue() {
    // A second run would interleave its texts and progress with this one's.
    if (isUninstalling_) return;
    std::vector<UninstallableApp> list = uninstallQueue_;
    setUninstallQueue({});
    setIsUninstalling(true);
    setUninstallProgress(0);
    setUninstallStatus(QStringLiteral("Preparing uninstall…"));

    std::function<int64_t(const RunControl&)> work = [this, list = std::move(list)](const RunControl& run) {
        const double d = double(std::max<size_t>(list.size(), 1));
        int64_t moved = 0;
        for (size_t i = 0; i < list.size(); ++i) {
            const UninstallableApp& app = list[i];
            run.post([this, i, d, name = app.name] {
                setUninstallProgress(double(i) / d);
                setUninstallStatus(QStringLiteral("Uninstalling ") + QFile::decodeName(QByteArray::fromStdString(name)) +
                                   QStringLiteral("…"));
            });
            // Every copy goes; the data only goes with the last one, so an app that stays keeps it.
            bool allMoved = !app.bundlePaths.empty();
            for (const std::string& bundle : app.bundlePaths)
                if (!Trash::moveToTrash(bundle)) allMoved = false;
            if (!allMoved) continue;
            ++moved;
            for (const UninstallComponent& c : app.components) Trash::moveToTrash(c.path);
        }
        return moved;
    };
    uninstallRun_.start<int64_t>(std::move(work), [this](int64_t moved) {
        setIsUninstalling(false);
        setUninstallProgress(1);
        setUninstallStatus(QStringLiteral("Uninstalled ") + QString::number(moved) +
                           (moved == 1 ? QStringLiteral(" app.") : QStringLiteral(" apps.")));
        host_.rescan();
    });
}

void UninstallerState::setInstalledApps(std::vector<UninstallableApp> apps) { installedApps_ = std::move(apps); emit installedAppsChanged(); }
void UninstallerState::setIsUninstallerLoading(bool value) { isUninstallerLoading_ = value; emit isUninstallerLoadingChanged(); }
void UninstallerState::setUninstallQueue(std::vector<UninstallableApp> queue) { uninstallQueue_ = std::move(queue); emit uninstallQueueChanged(); }
void UninstallerState::setIsUninstalling(bool value) { isUninstalling_ = value; emit isUninstallingChanged(); }
void UninstallerState::setUninstallProgress(double value) { uninstallProgress_ = value; emit uninstallProgressChanged(); }
void UninstallerState::setUninstallStatus(std::optional<QString> value) { uninstallStatus_ = std::move(value); emit uninstallStatusChanged(); }

}  // namespace kestrova
