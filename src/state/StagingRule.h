#pragma once

#include "core/scan/ScanTree.h"
#include "platform/Trash.h"
#include "state/NodeRef.h"

#include <QString>
#include <memory>
#include <optional>
#include <string>

namespace kestrova {

// The one rule of every way to stage, decided from what the scan read (an item a tool found
// outside the scan: from the home places that tool's run or the last scan read) with no
// file-system call, so that no click waits on a mount that stopped answering: a network or FUSE
// mount the scan passed over is refused (a mount point never moves to the Trash), and so are the
// home folder and every folder that contains it. Made for each question over what the state
// holds of the current scan, which it only reads.
class StagingRule {
public:
    // `root` and `tree`: the current scan's (null without one); `resolvedRoot`: its root with links
    // resolved, read with it; `homePlaces`: the home places the last scan read.
    StagingRule(const FileNode* root, const std::shared_ptr<ScanTree>& tree, const std::optional<std::string>& resolvedRoot,
                const Trash::HomePlaces& homePlaces)
        : root_(root), tree_(tree), resolvedRoot_(resolvedRoot), homePlaces_(homePlaces) {}

    // Whether an item of the current scan (its root included) is the home folder or a folder
    // that holds it, judged from what the scan read without any status call; nothing for any
    // other item.
    std::optional<bool> isProtectedAsScanned(const FileNode& node) const;
    // The item's path as the kernel resolves it: below the current scan's root, with the root's
    // links resolved as the scan read them; any other item's path as it is.
    std::string resolvedPath(const FileNode& node) const;
    // Why the item may not be staged, as a sentence for a banner or a tooltip; nothing when it
    // may. An item found outside the scan is judged against `foundHome` (the home folder as
    // written when it is empty).
    std::optional<QString> refusal(const NodeRef& node, const Trash::HomePlaces& foundHome) const;
    // The same, judged against the home places the last scan read.
    std::optional<QString> refusal(const NodeRef& node) const { return refusal(node, homePlaces_); }
    // Whether staging is offered for an item of the current scan: never its root (what is being
    // looked at), nor an item refused.
    bool offers(const FileNode& node) const;

private:
    const FileNode* root_;
    const std::shared_ptr<ScanTree>& tree_;
    const std::optional<std::string>& resolvedRoot_;
    const Trash::HomePlaces& homePlaces_;
};

}  // namespace kestrova
