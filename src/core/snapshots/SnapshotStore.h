#pragma once

#include "core/scan/FileNode.h"
#include "core/snapshots/ScanSnapshot.h"
#include "core/snapshots/SnapshotDiff.h"

#include <QUuid>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kestrova {

// Captures snapshots of a finished tree, keeps them as one JSON file each in the snapshot
// folder, and compares two of them. Synchronous and stateless; the state runs the file work in
// the background.
class SnapshotStore {
public:
    // Entries per snapshot at most.
    static constexpr int maximumEntries = 20000;
    // The smallest item recorded (inclusive).
    static constexpr int64_t minimumBytesCaptured = 65536;
    // Snapshot files larger than this are not read (a full snapshot is about 1.5 MB).
    static constexpr int64_t kMaximumFileBytes = 64 << 20;

    // The snapshot folder: the user's data folder + "/Kestrova/Snapshots" (not created here).
    static std::string snapshotsDirectory();

    // A new snapshot of the tree under `root`: the largest non-folder items of at least
    // minimumBytesCaptured (maximumEntries of them at most) with their paths below the root,
    // largest first. Reads the finished tree only; cheap enough for the GUI thread.
    static ScanSnapshot capture(const FileNode* root);

    // Writes the snapshot to its file in the snapshot folder (made when missing), replacing a
    // file of that name. The write is atomic: a failure leaves no partial file behind. Returns
    // false with the reason in `error` when it fails.
    static bool save(const ScanSnapshot& snapshot, std::string* error = nullptr);

    // Every readable snapshot of the snapshot folder, newest first (equal dates in listing
    // order). Only names ending in ".json" are read, several at a time; files that are not
    // snapshots are skipped.
    static std::vector<ScanSnapshot> load();

    // Removes the file named after `id`. Returns false with the reason when that fails, a
    // missing file included.
    static bool delete_(const QUuid& id, std::string* error = nullptr);

    // One row per path recorded in either snapshot whose bytes changed (a missing side counts 0;
    // the later of two entries of one path wins), largest change first, equal magnitudes by path.
    // Paths whose bytes are the same on both sides are left out.
    static std::vector<SnapshotDiff> diff(const ScanSnapshot& past, const ScanSnapshot& present);

    // The file's bytes: compact JSON, keys sorted, "/" written as "\/".
    static std::string encode(const ScanSnapshot& snapshot);
    // A snapshot read from a file's bytes; nothing unless every required key is present with
    // its type. Other keys are ignored.
    static std::optional<ScanSnapshot> decode(std::string_view bytes);
};

}  // namespace kestrova
