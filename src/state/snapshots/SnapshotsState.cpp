#include "state/snapshots/SnapshotsState.h"

#include <QMetaObject>
#include <QRunnable>
#include <algorithm>
#include <memory>
#include <system_error>
#include <thread>
#include <utility>

namespace kestrova {

SnapshotsState::SnapshotsState(ToolHost& host, QObject* parent)
    : QObject(parent), host_(host), presence_(std::make_shared<Presence>()) {
    presence_->state = this;
}

SnapshotsState::~SnapshotsState() {
    std::lock_guard guard(presence_->lock);
    presence_->state = nullptr;
}

template <typename Result>
void SnapshotsState::inBackground(std::function<Result()> work, std::function<void(Result)> done, bool ownThread) {
    auto run = [presence = presence_, work = std::move(work), done = std::move(done)]() mutable {
        auto result = std::make_shared<Result>(work());
        // Dropped when the state is gone by then; a call posted before it went is dropped by Qt.
        std::lock_guard guard(presence->lock);
        if (presence->state)
            QMetaObject::invokeMethod(presence->state, [done = std::move(done), result] { done(std::move(*result)); },
                                      Qt::QueuedConnection);
    };
    if (ownThread) {
        try {
            std::thread(run).detach();
            return;
        } catch (const std::system_error&) {
            // Out of threads: on the pool.
        }
    }
    host_.pool().start(QRunnable::create(std::move(run)));
}

uint64_t SnapshotsState::begin(const QString& status) {
    running_.emplace_back(++nextToken_, status);
    updateBusy();
    return nextToken_;
}

void SnapshotsState::finish(uint64_t token) {
    std::erase_if(running_, [token](const auto& run) { return run.first == token; });
    updateBusy();
}

void SnapshotsState::updateBusy() {
    emit isSnapshotBusyChanged();
    if (running_.empty())
        snapshotStatus_.reset();
    else
        snapshotStatus_ = running_.back().second;
    emit snapshotStatusChanged();
}

void SnapshotsState::loadSnapshots() {
    if (isSnapshotBusy()) return;
    startLoad();
}

void SnapshotsState::refreshSnapshots() {
    if (isSnapshotBusy() && running_.size() > loadTokens_.size()) return;
    if (isSnapshotLoading()) {
        // The running read is left to itself; nothing of it shows any more.
        stoppedLoadsGoing_ += loadsRunning_;
        loadsRunning_ = 0;
        ++loadGeneration_;
        for (const uint64_t token : std::exchange(loadTokens_, {})) finish(token);
    }
    if (stoppedLoadsGoing_ > 0) {
        host_.flash(QStringLiteral("The snapshot list is still being read from a folder that does not answer; "
                                   "refresh again once it does."));
        return;
    }
    startLoad();
}

void SnapshotsState::startLoad() {
    ++loadsRunning_;
    const uint64_t token = begin(QStringLiteral("Loading snapshots\u2026"));
    loadTokens_.push_back(token);
    const uint64_t generation = loadGeneration_;
    const uint64_t startedAt = ++clock_;
    inBackground<std::vector<ScanSnapshot>>([] { return SnapshotStore::load(); },
                                            [this, token, generation, startedAt](std::vector<ScanSnapshot> loaded) {
                                                if (generation != loadGeneration_) {
                                                    --stoppedLoadsGoing_;
                                                    return;
                                                }
                                                std::erase(loadTokens_, token);
                                                // A delete that had not ended when the load began may
                                                // not have removed the file before it was read.
                                                std::erase_if(loaded, [&](const ScanSnapshot& s) {
                                                    const auto it = deleted_.constFind(s.id);
                                                    return it != deleted_.constEnd() && (*it == 0 || *it > startedAt);
                                                });
                                                --loadsRunning_;
                                                setSnapshots(std::move(loaded));
                                                finish(token);
                                            },
                                            true);
}

void SnapshotsState::saveCurrentSnapshot() {
    const FileNode* root = host_.rootNode();
    if (!root || isSnapshotBusy()) return;
    const uint64_t token = begin(QStringLiteral("Saving snapshot\u2026"));
    // Captured now, so that the record is the tree as it is at the moment of the call.
    auto snapshot = std::make_shared<const ScanSnapshot>(SnapshotStore::capture(root));
    inBackground<std::optional<std::string>>(
        [snapshot]() -> std::optional<std::string> {
            std::string error;
            if (SnapshotStore::save(*snapshot, &error)) return std::nullopt;
            return error;
        },
        [this, token](std::optional<std::string> error) {
            if (error) host_.flashFailure(QStringLiteral("Couldn't save the snapshot: ") + QString::fromStdString(*error));
            // The reload starts before the save counts as ended, so the flag stays up between.
            startLoad();
            finish(token);
        });
}

void SnapshotsState::deleteSnapshot(const ScanSnapshot& snapshot) {
    const QUuid id = snapshot.id;
    // Only which file to move goes to the background: the listed snapshot's own file when the
    // one given was not read from a file.
    auto victim = std::make_shared<ScanSnapshot>();
    victim->id = id;
    victim->file = snapshot.file;
    if (!victim->file)
        for (const ScanSnapshot& s : snapshots_)
            if (s.id == id && s.file) victim->file = s.file;
    const uint64_t token = begin(QStringLiteral("Deleting snapshot\u2026"));
    deleted_.insert(id, 0);
    // The row as listed, put back should its file stay.
    std::optional<ScanSnapshot> row;
    auto kept = snapshots_;
    for (auto it = kept.begin(); it != kept.end();) {
        if (it->id != id) {
            ++it;
            continue;
        }
        if (!row) row = std::move(*it);
        it = kept.erase(it);
    }
    setSnapshots(std::move(kept));
    // A file that is already gone is not reported: the row is gone either way. One that stays
    // is, and its row comes back, since the snapshot is still there.
    inBackground<std::optional<std::string>>(
        [victim]() -> std::optional<std::string> {
            std::string error;
            if (SnapshotStore::delete_(*victim, &error) == SnapshotStore::Deletion::failed) return error;
            return std::nullopt;
        },
        [this, token, id, row = std::move(row)](std::optional<std::string> error) {
            if (!error) {
                deleted_.insert(id, ++clock_);
                finish(token);
                emit snapshotDeleteEnded(id, true);
                return;
            }
            host_.flashFailure(QStringLiteral("Couldn't move the snapshot to the Trash: ") + QString::fromStdString(*error));
            deleted_.remove(id);
            const bool listed = std::any_of(snapshots_.begin(), snapshots_.end(), [&](const ScanSnapshot& s) { return s.id == id; });
            if (row && !listed) {
                auto restored = snapshots_;
                // Newest first, as loaded; among equal dates after those already listed.
                const auto at = std::find_if(restored.begin(), restored.end(),
                                             [&](const ScanSnapshot& s) { return s.date < row->date; });
                restored.insert(at, *row);
                setSnapshots(std::move(restored));
            }
            finish(token);
            emit snapshotDeleteEnded(id, false);
        });
}

std::vector<SnapshotDiff> SnapshotsState::snapshotDiff(const ScanSnapshot& past, const ScanSnapshot& present) const {
    return SnapshotStore::diff(past, present);
}

std::optional<ScanSnapshot> SnapshotsState::withItems(const ScanSnapshot& snapshot) const {
    return SnapshotStore::withItems(snapshot);
}

ScanSnapshot SnapshotsState::captureToday(const FileNode* root) const { return SnapshotStore::capture(root); }

void SnapshotsState::setSnapshots(std::vector<ScanSnapshot> snapshots) {
    snapshots_ = std::move(snapshots);
    emit snapshotsChanged();
}

}  // namespace kestrova
