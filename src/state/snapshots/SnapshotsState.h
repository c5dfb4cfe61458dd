#pragma once

#include "core/snapshots/SnapshotStore.h"
#include "state/ToolHost.h"

#include <QHash>
#include <QObject>
#include <QString>
#include <QUuid>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

namespace kestrova {

// The saved snapshots and the runs that load, save and delete them in the background. Runs may
// overlap (a delete starts whatever else runs); the busy flag and the status follow the runs
// still going, and a load never brings back a snapshot deleted while it read.
class SnapshotsState : public QObject {
    Q_OBJECT

public:
    explicit SnapshotsState(ToolHost& host, QObject* parent = nullptr);
    ~SnapshotsState() override;

    // The saved snapshots as last loaded, newest first.
    const std::vector<ScanSnapshot>& snapshots() const { return snapshots_; }
    // True while a load, save or delete runs.
    bool isSnapshotBusy() const { return !running_.empty(); }
    // What the newest running run does ("Loading snapshots…"); nothing when none runs.
    const std::optional<QString>& snapshotStatus() const { return snapshotStatus_; }
    // True while the list is being read (a load, or the reload that ends a save).
    bool isSnapshotLoading() const { return loadsRunning_ > 0; }

    // Reads the saved snapshots again. Ignored while a run is busy.
    void loadSnapshots();
    // The Refresh of the list: reads it again, as loadSnapshots(); while the list is being read,
    // stops that read instead: its result is dropped and the screen is ready at once. A read that
    // still waits (a folder that does not answer) is left behind, and until it ends a banner says
    // the list is still being read rather than starting another beside it.
    void refreshSnapshots();
    // Captures the current tree now and saves it in the background, then reloads the list; a
    // failed save shows a banner. Does nothing without a scan or while busy.
    void saveCurrentSnapshot();
    // Removes the snapshot from the list at once and moves its own file to the Trash in the
    // background; a file that cannot be moved shows a failure banner and its row comes back.
    void deleteSnapshot(const ScanSnapshot& snapshot);
    // The snapshot with its items, read from its file when it is listed without them (as loaded
    // snapshots are); nothing when its file no longer holds it. On the caller's thread.
    std::optional<ScanSnapshot> withItems(const ScanSnapshot& snapshot) const;
    // The comparison of two snapshots, on the caller's thread.
    std::vector<SnapshotDiff> snapshotDiff(const ScanSnapshot& past, const ScanSnapshot& present) const;
    // A snapshot of the given tree, on the caller's thread.
    ScanSnapshot captureToday(const FileNode* root) const;

signals:
    void snapshotsChanged();
    void isSnapshotBusyChanged();
    void snapshotStatusChanged();
    // A delete ended: `deleted` when the snapshot's file is gone, false when it stays (its row
    // is back in the list).
    void snapshotDeleteEnded(const QUuid& id, bool deleted);

private:
    // Registers a running run with its status text; returns its token for finish().
    uint64_t begin(const QString& status);
    void finish(uint64_t token);
    void updateBusy();
    void startLoad();
    // Runs `work` on the pool and `done` with its result on the GUI thread; `ownThread` runs it on
    // a thread of its own instead, for a read of the disk that may never answer.
    template <typename Result>
    void inBackground(std::function<Result()> work, std::function<void(Result)> done, bool ownThread = false);
    void setSnapshots(std::vector<ScanSnapshot> snapshots);

    // Lets runs still on the pool know whether the state is there to take their result.
    struct Presence {
        std::mutex lock;
        SnapshotsState* state;
    };

    ToolHost& host_;
    std::shared_ptr<Presence> presence_;
    std::vector<ScanSnapshot> snapshots_;
    std::optional<QString> snapshotStatus_;
    // The running runs in start order, with their status texts.
    std::vector<std::pair<uint64_t, QString>> running_;
    uint64_t nextToken_ = 0;
    int loadsRunning_ = 0;
    // The runs of the loads running, and which loads count: a stopped load's result is dropped.
    std::vector<uint64_t> loadTokens_;
    uint64_t loadGeneration_ = 0;
    // Stopped loads whose read has not ended yet.
    int stoppedLoadsGoing_ = 0;
    // A counter of events, so that a load can tell which deletes ended before it started.
    uint64_t clock_ = 0;
    // Deleted ids and when their delete ended (0 while it runs).
    QHash<QUuid, uint64_t> deleted_;
};

}  // namespace kestrova
