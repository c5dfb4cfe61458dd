#pragma once

#include "state/RunSlot.h"
#include "state/ToolHost.h"
#include "state/foldersearch/FolderSearchNames.h"

#include <QObject>
#include <memory>

namespace kestrova {

// What the folder search keeps per scan: the folded names of the current tree, made once in the
// background after each finished scan and dropped with the tree when the next scan starts.
class FolderSearchState : public QObject {
    Q_OBJECT

public:
    explicit FolderSearchState(ToolHost& host, QObject* parent = nullptr);

    // The folded names of the current tree; null while they are being made or without a scan.
    const std::shared_ptr<const FolderSearchNames>& names() const { return names_; }
    // The tree the names belong to (held so its nodes outlive every search over them).
    const std::shared_ptr<ScanTree>& namesTree() const { return namesTree_; }

signals:
    // The names were made for a new tree, or dropped.
    void namesChanged();

private:
    void prepare(FileNode* root);
    void drop();

    ToolHost& host_;
    std::shared_ptr<const FolderSearchNames> names_;
    std::shared_ptr<ScanTree> namesTree_;
    RunSlot foldRun_;
};

}  // namespace kestrova
