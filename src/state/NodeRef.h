#pragma once

#include "core/scan/ScanTree.h"
#include "platform/FileIdentity.h"

#include <memory>
#include <optional>
#include <string>
#include <utility>

namespace kestrova {

// For a copy staged as a duplicate: its group's kept copy, where the scan found it (below its
// top folder, no link followed) and the file as the duplicate search read and compared it.
struct KeptCopy {
    std::string top;           // the scan's top folder, by its path
    FileIdentity topIdentity;  // of that folder
    std::string relative;      // the names below it, joined by '/'
    FileVersion version;
};

// A node together with the tree that owns it, so that whoever holds the reference keeps the
// node alive (a staged item outlives the scan it came from while it is moved to the Trash).
struct NodeRef {
    NodeRef() = default;
    NodeRef(std::shared_ptr<ScanTree> tree, FileNode* node, std::optional<FileVersion> compared = std::nullopt,
            std::shared_ptr<const KeptCopy> kept = nullptr)
        : tree(std::move(tree)), node(node), compared(compared), kept(std::move(kept)) {}

    std::shared_ptr<ScanTree> tree;
    FileNode* node = nullptr;
    // For a copy staged as a duplicate: the file as the duplicate search read and compared it.
    // The move takes it only while it is still that file, unchanged.
    std::optional<FileVersion> compared;
    // For a copy staged as a duplicate: its group's kept copy. The move takes it only while the
    // kept one is still the file that was compared, so that the content always keeps a copy.
    std::shared_ptr<const KeptCopy> kept;

    FileNode* operator->() const { return node; }
    FileNode& operator*() const { return *node; }
    explicit operator bool() const { return node != nullptr; }
};

}  // namespace kestrova
