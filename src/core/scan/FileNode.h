#pragma once

#include "platform/FileIdentity.h"

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <cstring>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace kestrova {

class FileNode;

// What only folders carry: their children and the totals of their subtree. Kept apart from
// FileNode so that the far more numerous files stay small.
struct FolderData {
    // The child list: a block of the tree's arena that the scanner fills once per folder, or a
    // heap buffer grown one child at a time for a tree built by hand (addChild).
    class Children {
    public:
        Children() = default;
        Children(const Children&) = delete;
        Children& operator=(const Children&) = delete;
        ~Children() { release(); }

        FileNode** begin() const { return data_; }
        FileNode** end() const { return data_ + size_; }
        FileNode** data() const { return data_; }
        size_t size() const { return size_; }
        bool empty() const { return size_ == 0; }
        FileNode* front() const { return data_[0]; }
        FileNode*& operator[](size_t i) const { return data_[i]; }

        // Appends one child, growing a heap buffer (a list adopted from an arena is copied out first).
        void push_back(FileNode* child) {
            if (size_ == capacity_) {
                const uint32_t grown = capacity_ ? 2 * capacity_ : std::max<uint32_t>(4, size_ + 1);
                auto* bigger = new FileNode*[grown];
                const uint32_t size = size_;
                if (size) std::memcpy(bigger, data_, size * sizeof(FileNode*));
                release();
                data_ = bigger;
                size_ = size;
                capacity_ = grown;
            }
            data_[size_++] = child;
        }
        // Takes `count` children at `list`, memory that the tree's arena owns.
        void adopt(FileNode** list, size_t count) {
            release();
            data_ = list;
            size_ = uint32_t(count);
        }

    private:
        void release() {
            if (capacity_) delete[] data_;
            data_ = nullptr;
            size_ = capacity_ = 0;
        }

        FileNode** data_ = nullptr;
        uint32_t size_ = 0;
        uint32_t capacity_ = 0;  // 0 for a list the arena owns (or none)
    };

    Children children;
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
    // A network or FUSE mount that the scan passed over without reading its status: it stays
    // empty here whatever it holds, and a scan started inside it enters it.
    bool passedOverMount = false;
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

    FileNode(const FileNode&) = delete;
    FileNode& operator=(const FileNode&) = delete;

    // Identity within one tree: the root is 0, scanned items count up from 1.
    int64_t id() const { return wide_ ? wide()->id : int64_t(id_) | int64_t(idHigh_) << 32; }
    // The item's own name as raw bytes (followed by a NUL in memory).
    std::string_view name() const { return {nameData(), wide_ ? wide()->nameLength : nameLength_}; }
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
    // What isSameItem() compares a status with, to know the item again apart from its tree: a
    // folder's device and inode; for a file, its folder's device and the low 32 bits of its
    // inode (all a file keeps). Nothing for a node without identity.
    std::optional<FileIdentity> checkedIdentity() const;

    bool isDirectory() const { return kind() == Kind::Directory; }
    // Whether the folder is a mount the scan did not enter (see FolderData::passedOverMount).
    bool isPassedOverMount() const { return isDirectory() && folder()->passedOverMount; }
    bool isSymbolicLink() const { return kind() == Kind::SymbolicLink; }
    bool isRegularFile() const { return kind() == Kind::RegularFile; }

    // The item's own size as its status reports it.
    int64_t logicalSize() const { return wide_ ? wide()->logicalSize : int64_t(logicalSize_); }
    // The item's own allocated size (512-byte blocks times 512).
    int64_t sizeOnDisk() const { return wide_ ? wide()->sizeOnDisk : int64_t(blocks_) * 512; }
    // Modification time in whole seconds since 1970; nothing for synthetic nodes.
    std::optional<int64_t> dateModified() const;

    // The folder's items, largest first once the tree is finished; empty for a non-folder.
    std::span<FileNode* const> children() const;
    // The folder that holds the node; null for a root and for synthetic nodes.
    FileNode* parent() const {
        FileNode* p;
        std::memcpy(&p, parent_, sizeof p);
        return p;
    }

    // Logical bytes of the subtree (a folder's own size is not included). A file on disk counts
    // once: a hard link whose file is counted under another link of the tree has 0 here.
    int64_t scannedBytes() const { return isDirectory() ? folder()->scannedBytes : logicalSize() * counted_; }
    // Allocated bytes of the subtree, each file on disk counted once as above; a folder's own
    // blocks are included, so a total agrees with du.
    int64_t scannedBytesOnDisk() const { return isDirectory() ? folder()->scannedBytesOnDisk : sizeOnDisk() * counted_; }
    // True for a hard link whose file the tree counts under another of its links (the first of
    // them in path order): removing this link alone frees nothing.
    bool isCountedElsewhere() const { return counted_ == 0; }
    // Regular files in the subtree.
    int64_t fileCount() const { return isDirectory() ? folder()->fileCount : (isRegularFile() ? 1 : 0); }
    // Whether fileCount() and directoryCount() are real counts: false for a staged item that a
    // tool measured without listing its files.
    bool hasCounts() const { return !isDirectory() || folder()->countsKnown; }
    // Folders in the subtree, the node itself included.
    int64_t directoryCount() const { return isDirectory() ? folder()->directoryCount : 0; }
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
    // A folder of more children than this is sorted in steps (runs of this many, then pieces of
    // their merge; a few milliseconds each), so that a stop is heard within the sort and several
    // threads can share it.
    static constexpr size_t kSortStep = 32768;
    // Runs step(0) … step(count - 1) of a sort, in any order and possibly several at once; false
    // when it stopped before running them all.
    using StepRunner = std::function<bool(size_t count, const std::function<void(size_t)>& step)>;
    // Finishes this folder alone, its child folders being finished already (the scanner finishes
    // folders bottom-up this way as their subtrees complete). A folder of very many children is
    // sorted in steps: by `runSteps` when given (which asks its own stop), else one after the
    // other, `stop` asked before each. When the sort stops, the folder is left half sorted (its
    // tree is being dropped) and the answer is false.
    bool finalizeFolder(const std::function<bool()>& stop = {}, const StepRunner& runSteps = {});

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
    friend class NodeArena;
    friend class DiskScanRun;
    friend class ScanMountRule;
    friend class DiskScanner;

    enum class Kind : uint8_t { Other, Directory, SymbolicLink, RegularFile };
    Kind kind() const { return Kind(kind_); }

    // The full values of a node whose values do not all fit the compact fields: a file of
    // 4 GiB or more, a date before 1970 or after 2105, a size on disk that is not whole blocks
    // (a staged item), a synthetic id or a name longer than NAME_MAX. Rare on any disk.
    struct Wide {
        int64_t id;
        int64_t logicalSize;
        int64_t sizeOnDisk;
        int64_t dateModified;
        size_t nameLength;
    };
    static constexpr int64_t kNoDate = INT64_MIN;

    // A node is one block in its arena: these fields, then the FolderData of a folder, then
    // the Wide values when it has them, then the name and a NUL. Nothing points from the node
    // to its parts, which saves a pointer each on millions of nodes.
    static constexpr size_t kHeaderSize = 32;
    // The bytes a node with these values takes, and whether it is built 8-byte aligned.
    static size_t sizeFor(const Init& init);
    static bool needsWide(const Init& init);
    // Builds the node in `slot` (of sizeFor(init) bytes, 8-byte aligned for a folder or a
    // wide node) with its FolderData and its copy of the name.
    static FileNode* create(void* slot, const Init& init);
    explicit FileNode(const Init& init);

    std::byte* base() { return reinterpret_cast<std::byte*>(this); }
    const std::byte* base() const { return reinterpret_cast<const std::byte*>(this); }
    FolderData* folder() { return reinterpret_cast<FolderData*>(base() + kHeaderSize); }
    const FolderData* folder() const { return reinterpret_cast<const FolderData*>(base() + kHeaderSize); }
    // The folder record, or null for a non-folder.
    FolderData* folderOrNull() { return isDirectory() ? folder() : nullptr; }
    const Wide* wide() const {
        return reinterpret_cast<const Wide*>(base() + kHeaderSize + (isDirectory() ? sizeof(FolderData) : 0));
    }
    Wide* wide() { return const_cast<Wide*>(std::as_const(*this).wide()); }
    const char* nameData() const {
        return reinterpret_cast<const char*>(base() + kHeaderSize + (isDirectory() ? sizeof(FolderData) : 0) +
                                             (wide_ ? sizeof(Wide) : 0));
    }
    void setParent(FileNode* p) { std::memcpy(parent_, &p, sizeof p); }
    // Scanned ids are given once a folder's listing is complete; they count up from 1, so 40
    // bits hold any tree that fits in memory (a trillion nodes).
    void setId(int64_t id);

    // The parent's address, kept as bytes so that nodes need only 4-byte alignment: a node's
    // size is rounded up to 4 bytes instead of 8, which is on average 4 bytes less per node.
    unsigned char parent_[8] = {};
    uint32_t id_ = 0;           // the low 32 bits of the id
    uint32_t inodeLow_ = 0;     // the low 32 bits of the inode, when hasIdentity_
    uint32_t logicalSize_ = 0;  // these three unless wide_
    uint32_t blocks_ = 0;
    uint32_t dateModified_ = 0;
    uint8_t idHigh_ = 0;        // bits 32 to 39 of the id
    uint8_t nameLength_ = 0;    // unless wide_
    uint8_t kind_ : 2;          // a Kind
    uint8_t asciiName_ : 1;     // lets the child order compare plain bytes
    uint8_t hasIdentity_ : 1;
    // 1, or 0 for a link counted elsewhere: a factor rather than a test, since the child order
    // reads sizes in the scan's hottest loop.
    uint8_t counted_ : 1 = 1;
    uint8_t wide_ : 1 = 0;
    uint8_t hasDate_ : 1 = 0;
    std::atomic<bool> staged_{false};
};

}  // namespace kestrova
