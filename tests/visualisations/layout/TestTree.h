#pragma once

#include "core/scan/ScanTree.h"

#include <memory>
#include <string>
#include <string_view>

namespace kestrova::test {

// A small scanned tree built in memory: a root folder at a given path, folders and files added
// by hand with ids counting up from 1, finished with finish() before use.
class TestTree {
public:
    explicit TestTree(std::string_view rootPath = "/scan") : tree_(ScanTree::create()) {
        FileNode::Init init;
        init.name = rootPath;
        init.isDirectory = true;
        root_ = tree_->newRoot(init, rootPath);
    }

    FileNode* root() const { return root_; }
    const std::shared_ptr<ScanTree>& tree() const { return tree_; }

    FileNode* dir(FileNode* parent, std::string_view name) {
        FileNode::Init init;
        init.name = name;
        init.isDirectory = true;
        return add(parent, init);
    }

    // A regular file; its on-disk size is its logical size unless given.
    FileNode* file(FileNode* parent, std::string_view name, int64_t bytes, int64_t onDisk = -1) {
        return add(parent, fileInit(name, bytes, onDisk));
    }

    // A regular file with a modification time (seconds since 1970); on disk as logical unless given.
    FileNode* datedFile(FileNode* parent, std::string_view name, int64_t bytes, int64_t date, int64_t onDisk = -1) {
        FileNode::Init init = fileInit(name, bytes, onDisk);
        init.dateModified = date;
        return add(parent, init);
    }

    // A symbolic link (its own size is that of its target text).
    FileNode* link(FileNode* parent, std::string_view name) {
        FileNode::Init init;
        init.name = name;
        init.isSymbolicLink = true;
        init.logicalSize = init.sizeOnDisk = 12;
        return add(parent, init);
    }

    // Totals and child order, as the scanner leaves them.
    FileNode* finish() {
        root_->finalizeTree();
        return root_;
    }

private:
    static FileNode::Init fileInit(std::string_view name, int64_t bytes, int64_t onDisk) {
        FileNode::Init init;
        init.name = name;
        init.isRegularFile = true;
        init.logicalSize = bytes;
        init.sizeOnDisk = onDisk < 0 ? bytes : onDisk;
        return init;
    }

    // The node under `parent`, with the next id.
    FileNode* add(FileNode* parent, FileNode::Init init) {
        init.id = nextId_++;
        FileNode* node = tree_->newNode(init);
        parent->addChild(node);
        return node;
    }

    std::shared_ptr<ScanTree> tree_;
    FileNode* root_;
    int64_t nextId_ = 1;
};

}  // namespace kestrova::test
