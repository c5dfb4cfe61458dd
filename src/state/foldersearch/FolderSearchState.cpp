#include "state/foldersearch/FolderSearchState.h"

#include "platform/FreedMemory.h"

namespace kestrova {

FolderSearchState::FolderSearchState(ToolHost& host, QObject* parent)
    : QObject(parent), host_(host), foldRun_(this, &host.pool()) {
    connect(&host_, &ToolHost::scanStarted, this, &FolderSearchState::drop);
    connect(&host_, &ToolHost::scanSucceeded, this, [this](FileNode* root) {
        if (wanted_) prepare(root);
    });
    connect(&host_, &ToolHost::shuttingDown, this, [this] { foldRun_.invalidate(); });
}

void FolderSearchState::requestNames() {
    wanted_ = true;
    if (!names_ && !making_ && host_.rootNode()) prepare(host_.rootNode());
}

void FolderSearchState::drop() {
    foldRun_.invalidate();
    making_ = false;
    const bool had = names_ != nullptr;
    names_.reset();
    namesTree_.reset();
    if (had) emit namesChanged();
}

void FolderSearchState::prepare(FileNode* root) {
    drop();
    if (!root) return;
    auto tree = host_.scanTree();
    using Names = std::shared_ptr<const FolderSearchNames>;
    std::function<Names(const RunControl&)> work = [root, tree](const RunControl&) {
        // Tens of megabytes for millions of items: what the screen they are asked from replaced
        // freed goes back to the system first, so that the process does not hold both.
        FreedMemory::returnNow();
        return std::make_shared<const FolderSearchNames>(FolderSearchNames::build(root));
    };
    std::function<void(Names)> finish = [this, tree](Names names) {
        making_ = false;
        namesTree_ = tree;
        names_ = std::move(names);
        emit namesChanged();
        FreedMemory::returnSoon();  // the fold's growing buffer was copied and freed
    };
    making_ = true;
    foldRun_.start<Names>(std::move(work), std::move(finish));
}

}  // namespace kestrova
