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
    // The room one entry may take in a file, on average: a path some twelve times the usual
    // length (a full snapshot of a real tree is about 1.5 MB, some 75 bytes an entry).
    static constexpr int64_t kMaximumEntryBytes = 1024;
    // Files larger than what maximumEntries entries (and the rest of the object) can take are
    // not read: decoding one costs several times its size in memory.
    static constexpr int64_t kMaximumFileBytes = (int64_t(maximumEntries) + 1) * kMaximumEntryBytes;
    // How many files load() reads and decodes at once, which bounds its memory.
    static constexpr int kFilesAtOnce = 2;
    // What came of deleting a snapshot.
    enum class Deletion { moved, missing, failed };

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
    // order), each with the file it was read from, as summaries: date, id, root and total, but
    // no items (itemsRead false). Only files named after the id they hold (`<ID>.json`) are
    // taken, so no two files stand for one snapshot; other files, and files that are not
    // snapshots, are skipped. kFilesAtOnce files are read at a time.
    static std::vector<ScanSnapshot> load();
    // The snapshot in the file `name` of the snapshot folder, with its file; nothing when the
    // file is not a snapshot named after its own id.
    static std::optional<ScanSnapshot> read(const std::string& name);
    // The summary of the snapshot in the file `name`, as load() lists it. The fields come from
    // the file's first and last bytes, which is where save() puts them; a file laid out
    // otherwise (keys in another order, spaces) is scanned once for them, its items stepped
    // over without being built.
    static std::optional<ScanSnapshot> readSummary(const std::string& name);
    // The snapshot with its items: itself when they are read, else the snapshot read again from
    // its file; nothing when that file no longer holds it.
    static std::optional<ScanSnapshot> withItems(const ScanSnapshot& snapshot);

    // Moves the snapshot's own file (for one not read from a file: the file named after its id,
    // when it holds that snapshot) to the Trash, only while it is still the file that was read.
    // Gives `missing` when no such file is there any more, and `failed` with the reason in
    // `error` when it cannot be moved.
    static Deletion delete_(const ScanSnapshot& snapshot, std::string* error = nullptr);

    // One row per path recorded in either snapshot whose bytes changed (a missing side counts 0;
    // the later of two entries of one path wins), largest change first, equal magnitudes by path.
    // Paths whose bytes are the same on both sides are left out.
    static std::vector<SnapshotDiff> diff(const ScanSnapshot& past, const ScanSnapshot& present);

    // The file's bytes: compact JSON, keys sorted, "/" written as "\/".
    static std::string encode(const ScanSnapshot& snapshot);
    // A snapshot read from a file's bytes; nothing unless every required key is present with
    // its type and there are at most maximumEntries entries. Other keys are ignored.
    static std::optional<ScanSnapshot> decode(std::string_view bytes);
};

}  // namespace kestrova
