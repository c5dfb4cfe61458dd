/*
 * Owns one scanned tree: a NodeStore, one NodeArena per worker sharing it, and the root node. It
 * also builds small trees for a single staged item. After a scan, countEachFileOnce takes repeated
 * hard links out of the folder totals. Totals such as nodeCount and hardLinks are gathered by
 * walking every arena.
 */
#include "core/scan/ScanTree.h"

#include <algorithm>
#include <unordered_set>

namespace kestrova {

// newRoot stores the path through arenas_.front(), so one arena has to exist before any root is
// made.
ScanTree::ScanTree() : store_(std::make_unique<NodeStore>()) {
    arenas_.push_back(std::make_unique<NodeArena>(*store_));
}

std::shared_ptr<ScanTree> ScanTree::create() {
    return std::shared_ptr<ScanTree>(new ScanTree());
}

FileNode* ScanTree::newRoot(const FileNode::Init& init, std::string_view fullPath) {
    root_ = newNode(init);
    // Only a folder root keeps its full path; storeString copies it into the arena followed by a
    // NUL.
    if (root_->isDirectory()) root_->folder()->fullPath = arenas_.front()->storeString(fullPath);
    return root_;
}

// A one-node tree: a folder root sized at `bytes`, with countsKnown cleared.
std::shared_ptr<ScanTree> ScanTree::makeStagedItem(std::string_view name, std::string_view path, int64_t bytes) {
    auto tree = create();
    FileNode::Init init;
    // The id comes from the path's file URL string, always taken here as a folder.
    init.id = FileNode::stagedItemId(FileNode::fileUrlString(path, true));
    init.name = name;
    init.isDirectory = true;
    init.logicalSize = bytes;
    init.sizeOnDisk = bytes;
    FileNode* root = tree->newRoot(init, path);
    root->folder()->countsKnown = false;
    return tree;
}

std::pair<std::shared_ptr<ScanTree>, FileNode*> ScanTree::makeStagedItem(const FoundItem& found, int64_t bytes) {
    auto tree = create();
    const std::string fullPath = found.path();
    FileNode::Init top;
    // The top gets id 0 and the folders on the way get 1, 2, …, while the leaf gets the
    // staged-item id of its own URL.
    top.id = 0;
    const size_t slash = found.top.rfind('/');
    // The name is what follows the last '/' of found.top: "/home/u" gives "u".
    top.name = slash == std::string::npos ? std::string_view(found.top) : std::string_view(found.top).substr(slash + 1);
    top.isDirectory = true;
    top.hasIdentity = true;
    top.device = found.topIdentity.device;
    top.inode = found.topIdentity.inode;
    FileNode* node = tree->newRoot(top, found.top);
    node->folder()->device = found.topIdentity.device;
    node->folder()->inode = found.topIdentity.inode;
    node->folder()->countsKnown = false;

    // The folders on the way carry the item's device, which a file's identity is checked on.
    std::string_view rest(found.relative);
    int64_t id = 1;
    // Each '/' in `rest` ends one folder on the way: "a/b/c.txt" makes "a" (id 1) and "b" (id 2)
    // and leaves "c.txt" for the leaf. With no '/', the item hangs directly under the top.
    for (size_t next = rest.find('/'); next != std::string_view::npos; next = rest.find('/')) {
        FileNode::Init way;
        way.id = id++;
        way.name = rest.substr(0, next);
        way.isDirectory = true;
        FileNode* folder = tree->newNode(way);
        folder->folder()->device = found.identity.device;
        folder->folder()->countsKnown = false;
        node->addChild(folder);
        node = folder;
        rest.remove_prefix(next + 1);
    }

    FileNode::Init leaf;
    leaf.id = FileNode::stagedItemId(FileNode::fileUrlString(fullPath, found.isDirectory()));
    leaf.name = rest;
    leaf.isDirectory = found.isDirectory();
    leaf.isSymbolicLink = found.isSymbolicLink();
    leaf.isRegularFile = S_ISREG(found.mode);
    leaf.logicalSize = bytes;
    leaf.sizeOnDisk = bytes;
    leaf.hasIdentity = true;
    leaf.device = found.identity.device;
    leaf.inode = found.identity.inode;
    FileNode* item = tree->newNode(leaf);
    // A folder item also carries `bytes` as its scanned totals, along with the device and inode in
    // its folder record.
    if (item->isDirectory()) {
        item->folder()->device = found.identity.device;
        item->folder()->inode = found.identity.inode;
        item->folder()->scannedBytes = bytes;
        item->folder()->scannedBytesOnDisk = bytes;
        item->folder()->countsKnown = false;
    }
    node->addChild(item);
    return {std::move(tree), item};
}

// The list only grows: arenas already made, and their nodes, stay, and every new one shares
// store_.
void ScanTree::reserveArenas(size_t count) {
    while (arenas_.size() < count) arenas_.push_back(std::make_unique<NodeArena>(*store_));
}

// Copies the records of every arena, in arena order.
std::vector<HardLinkIdentity> ScanTree::hardLinks() const {
    std::vector<HardLinkIdentity> out;
    for (const auto& a : arenas_) out.insert(out.end(), a->hardLinks().begin(), a->hardLinks().end());
    return out;
}

namespace {

// The names from the top of the tree down to the node: compared in order, they give the path
// order (the order of a walk that visits names in byte order).
std::vector<std::string_view> components(const FileNode* node) {
    std::vector<std::string_view> out;
    // Collected from the node up to the top, then reversed.
    for (; node; node = node->parent()) out.push_back(node->name());
    std::reverse(out.begin(), out.end());
    return out;
}

}  // namespace

void ScanTree::countEachFileOnce() {
    std::vector<HardLinkIdentity> links = hardLinks();
    // Fewer than two records cannot share a file.
    if (links.size() < 2) return;
    // Sorting by identity puts all links to one file side by side, so each run [begin, end) below
    // is one file.
    std::sort(links.begin(), links.end(),
              [](const HardLinkIdentity& a, const HardLinkIdentity& b) { return a.identity < b.identity; });

    std::unordered_set<FileNode*> changed;
    for (size_t begin = 0, end = 0; begin < links.size(); begin = end) {
        end = begin + 1;
        while (end < links.size() && links[end].identity == links[begin].identity) ++end;
        if (end - begin < 2) continue;
        // Workers list folders in no fixed order, so the carrier is chosen by path, never by
        // which link was met first.
        size_t carrier = begin;
        std::vector<std::string_view> carrierPath = components(links[begin].node);
        for (size_t i = begin + 1; i < end; ++i) {
            std::vector<std::string_view> path = components(links[i].node);
            // The comparison goes name by name from the top: ["r","a","x"] comes before
            // ["r","b","x"], and a shorter prefix comes first.
            if (path < carrierPath) {
                carrier = i;
                carrierPath = std::move(path);
            }
        }
        for (size_t i = begin; i < end; ++i) {
            if (i == carrier) continue;
            auto* node = const_cast<FileNode*>(links[i].node);
            const int64_t bytes = node->scannedBytes(), onDisk = node->scannedBytesOnDisk();
            // Every link except the carrier has its counted_ zeroed.
            node->counted_ = 0;
            // Each ancestor up to the top loses the link's bytes. For 4096 bytes linked at r/a/f
            // and r/b/f, r/a/f carries them, r/b and r each lose 4096, and r ends up counting the
            // file once.
            for (FileNode* folder = node->parent(); folder; folder = folder->parent()) {
                folder->folder()->scannedBytes -= bytes;
                folder->folder()->scannedBytesOnDisk -= onDisk;
                // A set, so a folder that several links pass through is sorted once.
                changed.insert(folder);
            }
        }
    }
    // Sizes changed, so the child order of every folder on the way may have too.
    for (FileNode* folder : changed)
        std::stable_sort(folder->folder()->children.begin(), folder->folder()->children.end(), FileNode::comesBefore);
}

// Summed over every arena, so a dropNodes call in any of them shows here.
size_t ScanTree::nodeCount() const {
    size_t n = 0;
    for (const auto& a : arenas_) n += a->nodeCount();
    return n;
}

}  // namespace kestrova
