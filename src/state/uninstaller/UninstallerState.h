#pragma once

#include "core/uninstaller/AppUninstaller.h"
#include "core/uninstaller/UninstallableApp.h"
#include "state/RunSlot.h"
#include "state/ToolHost.h"

#include <QObject>
#include <QString>
#include <optional>
#include <string>
#include <vector>

namespace kestrova {

// The installed applications, the queue of those the user wants gone, and the run that moves
// each queued application and its leftovers to the Trash, one application at a time, then
// scans the current root again. Nothing is deleted; the screen confirms before the run.
class UninstallerState : public QObject {
    Q_OBJECT

public:
    explicit UninstallerState(ToolHost& host, QObject* parent = nullptr);

    // The applications of the last listing, largest total first.
    const std::vector<UninstallableApp>& installedApps() const { return installedApps_; }
    // The folders the last listing looked in but could not read, each as "This folder could not
    // be read: <path>: <reason>"; empty while a listing runs.
    const std::vector<std::string>& unreadableLocations() const { return unreadableLocations_; }
    // A listing is in progress.
    bool isUninstallerLoading() const { return isUninstallerLoading_; }
    // The queued applications as they were when queued, in queuing order.
    const std::vector<UninstallableApp>& uninstallQueue() const { return uninstallQueue_; }
    // An uninstall run is in progress.
    bool isUninstalling() const { return isUninstalling_; }
    // The fraction done of the current or last run, 0 to 1.
    double uninstallProgress() const { return uninstallProgress_; }
    // The status text of the current or last run; nothing before the first.
    const std::optional<QString>& uninstallStatus() const { return uninstallStatus_; }
    // True when the last run's final text names items that stayed (set before that text).
    bool uninstallStatusIsFailure() const { return uninstallStatusIsFailure_; }

    // Lists the installed applications in the background; ignored while a listing runs.
    void refreshInstalledApps();
    // Queues the application, or removes the queued one with the same id.
    void toggleUninstall(const UninstallableApp& app);
    // Whether an application with the same id is queued.
    bool isQueuedForUninstall(const UninstallableApp& app) const;
    // Empties the queue.
    void clearUninstallQueue();
    // The summed totals of the queue.
    int64_t uninstallQueueBytes() const;
    // Takes the queue and moves each application's bundles, then (once every copy moved) its
    // leftovers, to the Trash, each only while it is still the item that was listed; rescans
    // the root at the end. The final text counts the applications of which a copy moved and
    // names what did not move. Ignored while a run is in progress: the queue then stays for
    // the next run.
    void runUninstallQueue();

    // The folders listings read; AppUninstaller::defaultLocations() unless set (tests set a fixture).
    void setApplicationFolders(std::vector<AppUninstaller::SourceFolder> folders) { applicationFolders_ = std::move(folders); }

    // The run's final text: the applications of which a copy moved, and up to three of the
    // items that stayed (each with why), the others counted.
    static QString finishText(int64_t moved, const std::vector<std::string>& stayed);

signals:
    void installedAppsChanged();
    void isUninstallerLoadingChanged();
    void uninstallQueueChanged();
    void isUninstallingChanged();
    void uninstallProgressChanged();
    void uninstallStatusChanged();

private:
    void setInstalledApps(std::vector<UninstallableApp> apps);
    void setIsUninstallerLoading(bool value);
    void setUninstallQueue(std::vector<UninstallableApp> queue);
    void setIsUninstalling(bool value);
    void setUninstallProgress(double value);
    void setUninstallStatus(std::optional<QString> value);

    ToolHost& host_;
    std::vector<UninstallableApp> installedApps_;
    std::vector<std::string> unreadableLocations_;
    bool isUninstallerLoading_ = false;
    std::vector<UninstallableApp> uninstallQueue_;
    bool isUninstalling_ = false;
    double uninstallProgress_ = 0;
    std::optional<QString> uninstallStatus_;
    bool uninstallStatusIsFailure_ = false;
    std::optional<std::vector<AppUninstaller::SourceFolder>> applicationFolders_;
    RunSlot listRun_;
    RunSlot uninstallRun_;
};

}  // namespace kestrova
