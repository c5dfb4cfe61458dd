#pragma once

#include "core/scan/ScanTree.h"
#include "platform/FileIdentity.h"

#include <memory>
#include <optional>
#include <utility>

namespace kestrova {

// A node together with the tree that owns it, so that whoever holds the reference keeps the
// node alive (a staged item outlives the scan it came from while it is moved to the Trash).
struct NodeRef {
    NodeRef() = default;
    NodeRef(std::shared_ptr<ScanTree> tree, FileNode* node, std::optional<FileVersion> compared = std::nullopt)
        : tree(std::move(tree)), node(node), compared(compared) {}

    std::shared_ptr<ScanTree> tree;
    FileNode* node = nullptr;
    // For a copy staged as a duplicate: the file as the duplicate search read and compared it.
    // The move takes it only while it is still that file, unchanged.
    std::optional<FileVersion> compared;

    FileNode* operator->() const { return node; }
    FileNode& operator*() const { return *node; }
    explicit operator bool() const { return node != nullptr; }
};

}  // namespace kestrova
