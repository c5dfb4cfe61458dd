#pragma once

#include "state/NodeRef.h"
#include "state/RunSlot.h"

#include <QString>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <vector>

namespace kestrova {

// One Move to Trash of the staged items, worked through on a worker thread: each item is moved
// only while it is still the item meant, and each one that stays is named with its reason.
//
// Each item moves on a thread of its own, which the run waits for at most kAnswerMilliseconds:
// a move that gets no answer by then waits on a mount that stopped answering, and is left behind
// as a stuck scan is. That item, and every later one on the same mount (told by the mount table,
// without a file-system call), stays where it is, named with "the mount at … did not answer", and
// the run goes on with the others. While the thread left behind still waits, no later run starts
// a thread on that mount: its items there stay at once, with the same reason.
class StagedMove {
public:
    // How long one item's move may go without an answer.
    static constexpr int kAnswerMilliseconds = 3000;

    // One staged item as the move was asked for.
    struct Item {
        NodeRef ref;
        std::string path;
        // The item's path as the kernel resolves it (a scan root's links resolved), which tells
        // the mount it lives on.
        std::string place;
        bool fromScan = false;  // a node of the scan's tree, not a tool's item of its own
    };
    // An item the move left where it was, to be staged again.
    struct Stayed {
        NodeRef ref;
        std::string path;
        bool fromScan = false;
        // Its mount did not answer: nothing is known of it since the scan.
        bool unanswered = false;
        // Where the item was found after the move failed (as FileNode::isSameItem takes it).
        uint64_t device = 0;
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
    // The mounts on which a move left behind still waits; shared by the runs of one state and by
    // the threads left behind, each of which takes its mount out when it ends.
    struct StuckMounts {
        std::mutex lock;
        std::set<std::string> mounts;
    };

    StagedMove() = delete;

    // "1 item", "2 items", "1,234 items".
    static QString items(int64_t n);
    // Whether the item at `path` is the item at `outer` or lies inside it.
    static bool liesWithin(const std::string& path, const std::string& outer);

    // Moves the items in their order. An item inside one that already went (or the same item
    // staged twice) went with it and counts as moved. `itemDone(i)` is called after the i-th item;
    // `run` posts the items' unstaged marks. Once `run` is cancelled no further item is waited
    // for or started.
    static Outcome run(const std::vector<Item>& items, const RunControl& run, const std::shared_ptr<StuckMounts>& stuck,
                       const std::function<void(int64_t)>& itemDone);

    // The threads of moves that have not ended yet, those left behind included.
    static int threadsGoing();

    // A scanned item staged on its own, apart from its scan's tree: moved later below its top
    // folder and only while it is still the item the scan found, as the node itself would be.
    static NodeRef ownItem(const NodeRef& ref);

    // What moving the items frees: the bytes they take on disk. An item inside another one
    // (or the same item twice) leaves with it, so it counts once, in the outer one.
    static int64_t spaceFreed(const std::vector<NodeRef>& items);
    // The items a move left where they were, to be staged again once the scan that followed the
    // move has ended (`root` of `tree`; null when it failed or was cancelled): a scanned item as
    // that scan's node at the same path while it is still the same item, one the scan did not
    // list on its own, a tool's item as it was.
    static std::vector<NodeRef> restaged(std::vector<Stayed> stayed, const std::shared_ptr<ScanTree>& tree, FileNode* root);
};

}  // namespace kestrova
