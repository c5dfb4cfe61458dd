#include "core/scan/ScanTree.h"

namespace kestrova {

ScanTree::ScanTree() {
    arenas_.push_back(std::make_unique<NodeArena>());
}

std::shared_ptr<ScanTree> ScanTree::create() {
    return std::shared_ptr<ScanTree>(new ScanTree());
}

FileNode* ScanTree::newRoot(const FileNode::Init& init, std::string_view fullPath) {
    root_ = newNode(init);
    if (root_->folder_) root_->folder_->fullPath = arenas_.front()->storeString(fullPath);
    return root_;
}

std::shared_ptr<ScanTree> ScanTree::makeStagedItem(std::string_view name, std::string_view path, int64_t bytes) {
    auto tree = create();
    FileNode::Init init;
    init.id = FileNode::stagedItemId(FileNode::fileUrlString(path, true));
    init.name = name;
    init.isDirectory = true;
    init.logicalSize = bytes;
    init.sizeOnDisk = bytes;
    tree->newRoot(init, path);
    return tree;
}

void ScanTree::reserveArenas(size_t count) {
    while (arenas_.size() < count) arenas_.push_back(std::make_unique<NodeArena>());
}

std::vector<HardLinkIdentity> ScanTree::hardLinks() const {
    std::vector<HardLinkIdentity> out;
    for (const auto& a : arenas_) out.insert(out.end(), a->hardLinks().begin(), a->hardLinks().end());
    return out;
}

size_t ScanTree::nodeCount() const {
    size_t n = 0;
    for (const auto& a : arenas_) n += a->nodeCount();
    return n;
}

}  // namespace kestrova
