#pragma once

#include "state/RunSlot.h"
#include "state/ToolHost.h"
#include "state/foldersearch/FolderSearchNames.h"

#include <QObject>
#include <memory>

namespace kestrova {

// What the folder search keeps per scan: the folded names of the current tree, made in the
// background once the folder search asks for them (and then after each finished scan), and
// dropped with the tree when the next scan starts. A scan that is never searched by folder
// spares them: for millions of items they take tens of megabytes.
class FolderSearchState : public QObject {
    Q_OBJECT

public:
    explicit FolderSearchState(ToolHost& host, QObject* parent = nullptr);

    // Has the folded names of the current tree made in the background unless they are made or
    // being made, and of every later tree as soon as it is scanned; namesChanged tells when.
    void requestNames();
    // The folded names of the current tree; null until asked for, while they are being made and
    // without a scan.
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
    bool wanted_ = false;  // the folder search asked for names
    bool making_ = false;  // names of the current tree are being made
    std::shared_ptr<const FolderSearchNames> names_;
    std::shared_ptr<ScanTree> namesTree_;
    RunSlot foldRun_;
};

}  // namespace kestrova
