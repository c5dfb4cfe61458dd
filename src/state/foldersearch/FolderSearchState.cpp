#include "state/foldersearch/FolderSearchState.h"

#include "platform/FreedMemory.h"

namespace kestrova {

FolderSearchState::FolderSearchState(ToolHost& host, QObject* parent)
    : QObject(parent), host_(host), foldRun_(this, &host.pool()) {
    connect(&host_, &ToolHost::scanStarted, this, &FolderSearchState::drop);
    connect(&host_, &ToolHost::scanSucceeded, this, &FolderSearchState::prepare);
    connect(&host_, &ToolHost::shuttingDown, this, [this] { foldRun_.invalidate(); });
}

void FolderSearchState::drop() {
    foldRun_.invalidate();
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
        return std::make_shared<const FolderSearchNames>(FolderSearchNames::build(root));
    };
    std::function<void(Names)> finish = [this, tree](Names names) {
        namesTree_ = tree;
        names_ = std::move(names);
        emit namesChanged();
        FreedMemory::returnSoon();  // the fold's growing buffer was copied and freed
    };
    foldRun_.start<Names>(std::move(work), std::move(finish));
}

}  // namespace kestrova
