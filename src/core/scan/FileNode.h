#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace kestrova {

class FileNode;

// What only folders carry: their children and the totals of their subtree. Kept apart from
// FileNode so that the far more numerous files stay small.
struct FolderData {
    std::vector<FileNode*> children;
    int64_t scannedBytes = 0;
    int64_t scannedBytesOnDisk = 0;
    int64_t fileCount = 0;
    int64_t directoryCount = 1;
    std::string_view fullPath;  // set only on a node without a parent (a scan root, a staged item)
    // Where the folder is on disk, set by the scanner: a folder met again below itself (a bind
    // mount of an ancestor) is not entered a second time, and an item is checked against it
    // before it is moved (its files are on the same device).
    uint64_t device = 0;
    uint64_t inode = 0;
    // Used by the scanner while it runs: the folder's own listing plus its subfolders still to
    // finish. The worker that brings it to zero finishes the folder.
    std::atomic<int32_t> pendingWork {0};
    // False for a staged item that was measured rather than listed: its counts are unknown.
    bool countsKnown = true;
};

// One scanned item. Nodes live in the arenas of their ScanTree and are never copied; whoever
// holds the tree (a std::shared_ptr<ScanTree>) may read its nodes from any thread once the
// scanner has finished it. Apart from the staged mark nothing changes after that.
class FileNode {
public:
    // Where a node's fields come from; `name` and `folder` storage is owned by the tree.
    struct Init {
        int64_t id = 0;
        std::string_view name;
        bool isDirectory = false;
        bool isSymbolicLink = false;
        bool isRegularFile = false;
        int64_t logicalSize = 0;
        int64_t sizeOnDisk = 0;
        std::optional<int64_t> dateModified;
        // Where the scan found the item; a node made without them (a staged quick win) cannot
        // be checked against the disk later.
        bool hasIdentity = false;
        uint64_t device = 0;
        uint64_t inode = 0;
    };

    // Builds a node as it is at creation; a folder must be given its FolderData.
    FileNode(const Init& init, FolderData* folder);
    FileNode(const FileNode&) = delete;
    FileNode& operator=(const FileNode&) = delete;

    // Identity within one tree: the root is 0, scanned items count up from 1.
    int64_t id() const { return id_; }
    // The item's own name as raw bytes.
    std::string_view name() const { return {name_, nameLength_}; }
    // Full path, derived from the parents (no node stores it).
    std::string path() const;
    // The topmost ancestor (the scan root for a scanned item); the node itself without a parent.
    const FileNode* top() const;
    // The path below top(): the names joined by '/', empty for the top itself. Opened relative
    // to the top folder, it reaches the item without going through any folder above it.
    std::string relativePath() const;

    // Whether a file status (device and inode) still describes the item the scan listed, so
    // that nothing acts on another item that took its place. Folders keep their full device and
    // inode; a file keeps its inode's low 32 bits and is taken to be on its folder's device.
    // False for a node without identity.
    bool isSameItem(uint64_t device, uint64_t inode) const;
    // Whether the node records where the scan found it (see isSameItem).
    bool hasIdentity() const { return hasIdentity_; }

    bool isDirectory() const { return kind() == Kind::Directory; }
    bool isSymbolicLink() const { return kind() == Kind::SymbolicLink; }
    bool isRegularFile() const { return kind() == Kind::RegularFile; }

    // The item's own size as its status reports it.
    int64_t logicalSize() const { return logicalSize_; }
    // The item's own allocated size (512-byte blocks times 512).
    int64_t sizeOnDisk() const { return sizeOnDisk_; }
    // Modification time in whole seconds since 1970; nothing for synthetic nodes.
    std::optional<int64_t> dateModified() const;

    // The folder's items, largest first once the tree is finished; empty for a non-folder.
    std::span<FileNode* const> children() const;
    // The folder that holds the node; null for a root and for synthetic nodes.
    FileNode* parent() const { return parent_; }

    // Logical bytes of the subtree (a folder's own size is not included). A file on disk counts
    // once: a hard link whose file is counted under another link of the tree has 0 here.
    int64_t scannedBytes() const { return folder_ ? folder_->scannedBytes : logicalSize_ * counted_; }
    // Allocated bytes of the subtree, each file on disk counted once as above; a folder's own
    // blocks are included, so a total agrees with du.
    int64_t scannedBytesOnDisk() const { return folder_ ? folder_->scannedBytesOnDisk : sizeOnDisk_ * counted_; }
    // True for a hard link whose file the tree counts under another of its links (the first of
    // them in path order): removing this link alone frees nothing.
    bool isCountedElsewhere() const { return counted_ == 0; }
    // Regular files in the subtree.
    int64_t fileCount() const { return folder_ ? folder_->fileCount : (isRegularFile() ? 1 : 0); }
    // Whether fileCount() and directoryCount() are real counts: false for a staged item that a
    // tool measured without listing its files.
    bool hasCounts() const { return !folder_ || folder_->countsKnown; }
    // Folders in the subtree, the node itself included.
    int64_t directoryCount() const { return folder_ ? folder_->directoryCount : 0; }
    // The first child in child order; null for an empty folder and every non-folder.
    FileNode* largestChild() const;

    // Whether the item is on the Trash staging list. Written on the GUI thread only.
    bool isStagedForTrash() const { return staged_.load(std::memory_order_relaxed); }
    void setStagedForTrash(bool staged) { staged_.store(staged, std::memory_order_relaxed); }

    // Guards children while the scanner attaches them; nobody else takes it.
    std::mutex& lock() const;

    // Sets the child's parent to this node and appends it. The caller holds lock().
    void addChild(FileNode* child);

    // The finishing pass: totals, child order and largest child for the whole subtree.
    // Iterative, so arbitrarily deep trees finish without exhausting the stack.
    void finalizeTree();
    // Finishes this folder alone, its child folders being finished already (the scanner finishes
    // folders bottom-up this way as their subtrees complete).
    void finalizeFolder();

    // The subtree's logical bytes as display text ("1.5 MB").
    std::string formattedBytes() const;
    // The subtree's allocated bytes as display text.
    std::string formattedBytesOnDisk() const;
    // The key of the developer-bloat category the name falls in, if any.
    std::optional<std::string_view> bloatCategory() const;
    // True when the set is not empty and holds the node's bloat category.
    bool isBloatHidden(const std::set<std::string, std::less<>>& hidden) const;
    // The children in stored order without those hidden by the set.
    std::vector<FileNode*> visibleChildren(const std::set<std::string, std::less<>>& hidden) const;

    // The child order: larger subtree first, then name order.
    static bool comesBefore(const FileNode* a, const FileNode* b);
    // The name order of the file tree: Unicode scalar values after canonical normalisation,
    // case-sensitive and not localised. Returns <0, 0 or >0.
    static int compareNames(std::string_view a, std::string_view b);

    // The id of a synthetic node for a staged item: a hash of its URL text, always 2 or more.
    static int64_t stagedItemId(std::string_view urlText);
    // The URL text ("file://" and the percent-encoded path, with a trailing slash for a folder)
    // that staged ids are hashed from.
    static std::string fileUrlString(std::string_view path, bool isDirectory);

private:
    friend class ScanTree;
    friend class DiskScanRun;
    friend class DiskScanner;

    enum class Kind : uint8_t { Other, Directory, SymbolicLink, RegularFile };
    static constexpr int64_t kNoDate = INT64_MIN;
    Kind kind() const { return Kind(kind_); }

    int64_t id_;
    const char* name_;
    FileNode* parent_ = nullptr;
    FolderData* folder_;
    int64_t logicalSize_;
    int64_t sizeOnDisk_;
    int64_t dateModified_;
    uint32_t inodeLow_;     // the low 32 bits of the inode, when hasIdentity_
    uint16_t nameLength_;   // names are at most NAME_MAX (255) bytes
    uint8_t kind_ : 2;      // a Kind
    uint8_t asciiName_ : 1; // lets the child order compare plain bytes
    uint8_t hasIdentity_ : 1;
    // 1, or 0 for a link counted elsewhere: a factor rather than a test, since the child order
    // reads sizes in the scan's hottest loop.
    uint8_t counted_ : 1 = 1;
    std::atomic<bool> staged_{false};
};

}  // namespace kestrova
