#pragma once

#include "core/scan/ScanProgress.h"
#include "core/scan/ScanTree.h"
#include "platform/Trash.h"
#include "state/ReadingControl.h"

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace kestrova {

// What one scan hands back to the state, read on the scan's own thread: the tree and every node
// of it by id, or why the scan failed; and what staging judges the tree's items by, read there
// rather than on the window's thread when the user stages (an item may be on a mount that hangs).
struct ScanOutcome {
    // The finished tree; null when the scan failed.
    std::shared_ptr<ScanTree> tree;
    // The scanned folder with its links resolved.
    std::optional<std::string> resolvedRoot;
    // The home folder's places, read when the scan ended.
    Trash::HomePlaces homePlaces;
    // Every node of the tree by id (ids are dense, so this is a table).
    std::vector<FileNode*> index;
    // The failure's text; DiskScanError::cancelledMessage when the run was stopped.
    std::optional<std::string> error;

    // Scans the folder at `path` as the run's work; the scan ends at the run's stop. Each report
    // of progress reaches `progress` on the scan's own threads while the run is not stopped.
    static ScanOutcome read(const std::string& path, const ReadingControl& run,
                            const std::function<void(const ScanProgress&)>& progress);
    // Every node of a finished tree by id, as the state keeps them.
    static std::vector<FileNode*> indexOf(const ScanTree& tree);
};

}  // namespace kestrova
