#pragma once

#include "state/NodeRef.h"
#include "state/RunSlot.h"

#include <QString>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace kestrova {

// One Move to Trash of the staged items, worked through on a worker thread: each item is moved
// only while it is still the item meant, and each one that stays is named with its reason.
class StagedMove {
public:
    // One staged item as the move was asked for.
    struct Item {
        NodeRef ref;
        std::string path;
        bool fromScan = false;  // a node of the scan's tree, not a tool's item of its own
    };
    // An item the move left where it was, to be staged again.
    struct Stayed {
        NodeRef ref;
        std::string path;
        bool fromScan = false;
        uint64_t device = 0;  // where the item was found after the move failed
        uint64_t inode = 0;
    };
    // What the move did.
    struct Outcome {
        int64_t moved = 0;
        std::vector<std::string> failures;  // "Cannot move <path> to the Trash: <why>", in list order
        std::vector<Stayed> stayed;         // the items that are still where they were

        // The status line of the move's end: what moved, then each item that stayed with its
        // reason, one to a line.
        QString statusText() const;
        // The banner of the move's end: what moved and the first item that stayed.
        QString bannerText() const;
    };

    StagedMove() = delete;

    // "1 item", "2 items", "1,234 items".
    static QString items(int64_t n);
    // Whether the item at `path` is the item at `outer` or lies inside it.
    static bool liesWithin(const std::string& path, const std::string& outer);

    // Moves the items in their order. An item inside one that already went (or the same item
    // staged twice) went with it and counts as moved. `itemDone(i)` is called after the i-th item;
    // `run` posts the items' unstaged marks.
    static Outcome run(const std::vector<Item>& items, const RunControl& run, const std::function<void(int64_t)>& itemDone);
};

}  // namespace kestrova
