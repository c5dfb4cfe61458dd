/*
 * Lists the installed applications through listRun_ and moves queued applications to the Trash
 * through uninstallRun_, both run on the host's pool. A listing empties the visible list and
 * unreadable folders first, then fills both in its completion. Queue edits copy the queue and set
 * it back in one step. An uninstall run takes the queue and empties it, moves each application's
 * bundles and then its leftovers while posting progress and status, and ends with a final text and
 * a host rescan. A successful scan starts a new listing only when a listing has already produced
 * applications.
 */
#include "state/uninstaller/UninstallerState.h"

#include "core/uninstaller/AppUninstaller.h"
#include "platform/Trash.h"
#include "state/DisplayName.h"

#include <QStringList>
#include <algorithm>

namespace kestrova {

UninstallerState::UninstallerState(ToolHost& host, QObject* parent)
    : QObject(parent), host_(host), listRun_(this, &host.pool()), uninstallRun_(this, &host.pool()) {
    connect(&host_, &ToolHost::scanSucceeded, this, [this] {
        // An empty list, whether never listed or listed empty, is not refreshed by a scan.
        if (!installedApps_.empty()) refreshInstalledApps();
    });
}

void UninstallerState::refreshInstalledApps() {
    if (isUninstallerLoading_) return;
    setIsUninstallerLoading(true);
    // Clearing before the work starts keeps unreadableLocations and installedApps empty for the
    // whole listing.
    unreadableLocations_.clear();
    setInstalledApps({});
    struct Listed {
        std::vector<UninstallableApp> apps;
        std::vector<std::string> unreadable;
    };
    // The default folders are found on the worker too: naming them reads the user's folder settings.
    std::function<Listed(const RunControl&)> work = [chosen = applicationFolders_](const RunControl&) {
        Listed listed;
        listed.apps = AppUninstaller::scanApplications(chosen.value_or(AppUninstaller::defaultLocations()), std::nullopt,
                                                       &listed.unreadable);
        return listed;
    };
    listRun_.start<Listed>(std::move(work), [this](Listed listed) {
        // Before the list: whoever answers to the list's change reads both.
        unreadableLocations_ = std::move(listed.unreadable);
        setInstalledApps(std::move(listed.apps));
        setIsUninstallerLoading(false);
    });
}

void UninstallerState::toggleUninstall(const UninstallableApp& app) {
    // The first entry with the same id is removed; otherwise the app is appended, and the queue
    // emits once.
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
    // This sums the totals stored when each app was queued, not fresh sizes.
    for (const UninstallableApp& app : uninstallQueue_) sum += app.totalBytes();
    return sum;
}

void UninstallerState::runUninstallQueue() {
    // A second run would interleave its texts and progress with this one's.
    if (isUninstalling_) return;
    // The queue is taken and emptied at once, so applications queued during the run wait for the
    // next run.
    std::vector<UninstallableApp> list = uninstallQueue_;
    setUninstallQueue({});
    setIsUninstalling(true);
    // The flag is reset without a signal; the status change that follows carries it.
    uninstallStatusIsFailure_ = false;
    setUninstallProgress(0);
    setUninstallStatus(QStringLiteral("Preparing uninstall…"));

    // What the run did, for the final text.
    struct Outcome {
        int64_t moved = 0;                 // applications of which at least one copy moved
        std::vector<std::string> stayed;  // what did not move, each with why
    };
    std::function<Outcome(const RunControl&)> work = [this, list = std::move(list)](const RunControl& run) {
        // The divisor is at least 1. With 4 apps, progress is posted as 0, 0.25, 0.5 and 0.75
        // before each app, and the completion sets it to 1. An empty list posts nothing and ends
        // with "Uninstalled 0 apps."
        const double d = double(std::max<size_t>(list.size(), 1));
        Outcome outcome;
        for (size_t i = 0; i < list.size(); ++i) {
            const UninstallableApp& app = list[i];
            // The name is captured by value, so the posted text does not point into the list.
            run.post([this, i, d, name = app.name] {
                setUninstallProgress(double(i) / d);
                setUninstallStatus(QStringLiteral("Uninstalling ") + DisplayName::of(name) +
                                   QStringLiteral("…"));
            });
            // Every copy goes, each only while it is the item that was listed; the data only
            // goes with the last copy, so an application that stays keeps it.
            bool anyMoved = false, allMoved = !app.bundles.empty();
            for (const FoundItem& bundle : app.bundles) {
                const Trash::Outcome result = bundle.moveToTrash();
                anyMoved = anyMoved || result.moved;
                if (result.moved) continue;
                allMoved = false;
                // Every bundle that fails adds its own entry. When the app has components, the
                // note says the data was kept, which follows from allMoved now being false.
                outcome.stayed.push_back(app.name + " (" + result.reason +
                                         (app.components.empty() ? ")" : "; its data was kept)"));
            }
            // For example, with 2 bundles of which 1 moved, the app counts as moved, one entry
            // stays, and its components are not touched.
            if (anyMoved) ++outcome.moved;
            if (!allMoved) continue;
            for (const UninstallComponent& c : app.components) {
                const Trash::Outcome result = c.item.moveToTrash();
                // A component that fails is listed but does not change the app's count.
                if (!result.moved) outcome.stayed.push_back(app.name + "’s " + c.label + " (" + result.reason + ")");
            }
        }
        return outcome;
    };
    uninstallRun_.start<Outcome>(std::move(work), [this](Outcome outcome) {
        setIsUninstalling(false);
        setUninstallProgress(1);
        // The failure flag is set before setUninstallStatus, so anything that reacts to the status
        // change reads the matching value.
        uninstallStatusIsFailure_ = !outcome.stayed.empty();
        setUninstallStatus(finishText(outcome.moved, outcome.stayed));
        host_.rescan();
    });
}

QString UninstallerState::finishText(int64_t moved, const std::vector<std::string>& stayed) {
    // For example, moved 1 and 5 stayed give "Uninstalled 1 app. Not moved: a; b; c and 2 more."
    QString text = QStringLiteral("Uninstalled ") + QString::number(moved) +
                   (moved == 1 ? QStringLiteral(" app.") : QStringLiteral(" apps."));
    if (stayed.empty()) return text;
    // A few named, the rest counted: the status line has room for a sentence, not a list.
    constexpr size_t kNamed = 3;
    QStringList named;
    for (size_t i = 0; i < std::min(stayed.size(), kNamed); ++i) named << DisplayName::of(stayed[i]);
    text += QStringLiteral(" Not moved: ") + named.join(QStringLiteral("; "));
    if (stayed.size() > kNamed) text += QStringLiteral(" and %1 more").arg(stayed.size() - kNamed);
    return text + QLatin1Char('.');
}

// Each setter assigns and emits, even when the value is unchanged.
void UninstallerState::setInstalledApps(std::vector<UninstallableApp> apps) { installedApps_ = std::move(apps); emit installedAppsChanged(); }
void UninstallerState::setIsUninstallerLoading(bool value) { isUninstallerLoading_ = value; emit isUninstallerLoadingChanged(); }
void UninstallerState::setUninstallQueue(std::vector<UninstallableApp> queue) { uninstallQueue_ = std::move(queue); emit uninstallQueueChanged(); }
void UninstallerState::setIsUninstalling(bool value) { isUninstalling_ = value; emit isUninstallingChanged(); }
void UninstallerState::setUninstallProgress(double value) { uninstallProgress_ = value; emit uninstallProgressChanged(); }
void UninstallerState::setUninstallStatus(std::optional<QString> value) { uninstallStatus_ = std::move(value); emit uninstallStatusChanged(); }

}  // namespace kestrova
