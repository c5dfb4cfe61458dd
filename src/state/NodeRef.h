#pragma once

#include "core/scan/ScanTree.h"

#include <memory>

namespace kestrova {

// A node together with the tree that owns it, so that whoever holds the reference keeps the
// node alive (a staged item outlives the scan it came from while it is moved to the Trash).
struct NodeRef {
    std::shared_ptr<ScanTree> tree;
    FileNode* node = nullptr;

    FileNode* operator->() const { return node; }
    FileNode& operator*() const { return *node; }
    explicit operator bool() const { return node != nullptr; }
};

}  // namespace kestrova
