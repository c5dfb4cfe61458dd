#pragma once

#include "finder/FolderStack.h"
#include "finder/MountChangePoll.h"
#include "platform/FileIdentity.h"
#include "platform/MountTable.h"
#include "platform/MountTree.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <sys/stat.h>
#include <sys/types.h>
#include <vector>

namespace kestrova {

// Walks a folder tree on several threads, handing every entry below the root to a visitor.
// It never follows a symbolic link below the root (the root itself may be one: it is the
// user's choice), does not descend into pseudo file systems, Trash folders, folders whose name
// holds a line feed, or a folder that is one of its own ancestors (a bind mount looping back),
// and skips entries it cannot read.
class TreeWalker {
public:
    using MountNode = MountTree::Node;
    // A folder of the walk: its name and the folder that holds it, so that a path's text is
    // only built for an entry that is printed, never kept per folder. Every folder of a chain
    // stays while one below it waits, so each is one small block, its name inside.
    class Folder {
    public:
        // Holds a folder, and through it the folders above it.
        class Ref {
        public:
            Ref() = default;
            Ref(const Ref& other) : folder_(other.folder_) {
                if (folder_) folder_->refs_.fetch_add(1, std::memory_order_relaxed);
            }
            Ref(Ref&& other) noexcept : folder_(std::exchange(other.folder_, nullptr)) {}
            Ref& operator=(Ref other) noexcept {
                std::swap(folder_, other.folder_);
                return *this;
            }
            ~Ref() { release(folder_); }
            const Folder* get() const { return folder_; }
            const Folder& operator*() const { return *folder_; }
            const Folder* operator->() const { return folder_; }
            explicit operator bool() const { return folder_ != nullptr; }

        private:
            friend class Folder;
            explicit Ref(Folder* folder) : folder_(folder) {}
            Folder* folder_ = nullptr;
        };

        // `parent` is empty for the root, whose name is the path it was given.
        static Ref make(const Ref& parent, std::string_view name, dev_t device, ino_t inode, const MountNode* mounts,
                        bool listingTells);
        Folder(const Folder&) = delete;
        Folder& operator=(const Folder&) = delete;

        const Folder* parent() const { return parent_; }
        std::string_view name() const { return {nameData(), nameLength_}; }
        // The name with a zero byte after it.
        const char* nameData() const { return reinterpret_cast<const char*>(this + 1); }
        dev_t device() const { return device_; }
        ino_t inode() const { return inode_; }
        // Where the folder is among the mount points of the mount table: null when none lies
        // below it.
        const MountNode* mounts() const { return mounts_; }
        // Whether its subfolders' device and inode may be taken from its listing (no status
        // call): its file system lists the inode numbers its status gives, and only the
        // subfolders the mount table names may be mount points.
        bool listingTells() const { return listingTells_; }

        // Appends the folder's absolute path to `out`.
        void appendPath(std::string& out) const;
        // The folder's absolute path.
        std::string path() const;

    private:
        Folder(const Folder* parent, uint32_t nameLength, dev_t device, ino_t inode, const MountNode* mounts, bool listingTells)
            : nameLength_(nameLength), listingTells_(listingTells), parent_(parent), device_(device), inode_(inode),
              mounts_(mounts) {}
        // Lets go of a folder, and of the folders above it that nothing else holds.
        static void release(const Folder* folder);

        mutable std::atomic<uint32_t> refs_{1};
        uint32_t nameLength_ : 31;
        uint32_t listingTells_ : 1;
        // Held by this folder.
        const Folder* parent_;
        dev_t device_;
        ino_t inode_;
        const MountNode* mounts_;
    };

    // Called for every entry with its folder and its name, from any worker thread at once;
    // returns false to stop the walk. Without `needStatus`, `st` holds only st_mode's file type
    // for entries that are not folders.
    using Visitor = std::function<bool(const Folder& folder, std::string_view name, const struct stat& st)>;

    // `skippedFolders`: absolute paths not to descend into (the home Trash), told by their
    // device and inode. `needStatus`: every entry's full status is read (sizes, times);
    // otherwise only folders' (the type from the listing serves for the rest).
    TreeWalker(const std::vector<std::string>& skippedFolders, bool needStatus, int threads = 0);
    ~TreeWalker();
    TreeWalker(const TreeWalker&) = delete;
    TreeWalker& operator=(const TreeWalker&) = delete;

    // Walks below `root` until done or a visitor stops it. Returns false when the root cannot be opened.
    bool walk(const std::string& root, const Visitor& visit);

private:
    struct Pending {
        Folder::Ref folder;
        // The folder that holds it, while kept open; null means it is opened from the root.
        std::shared_ptr<const HeldFolder> parent;
    };
    int openFolder(const Pending& folder, int rootFd) const;
    void listFolder(const Pending& folder, const Visitor& visit, int rootFd, char* buffer, std::vector<Pending>& found);
    bool skipFolder(std::string_view name, const struct stat& st, const Folder& parent, const MountNode* mounts) const;
    void findListingDevices();
    bool listsTrueInodes(dev_t device) const;
    bool identityFromListing(const Folder& folder, std::string_view name, const MountNode* mounts, uint64_t inode) const;

    std::vector<FileIdentity> skippedFolders_;
    // Their names: a subfolder of another name cannot be one of them unless it is a mount point.
    std::vector<std::string> skippedNames_;
    // The mount table kept open: it reports a mount or unmount made while the walk runs, after
    // which every subfolder's status is read again.
    MountTable mountTable_{true};
    MountChangePoll mountPoll_{mountTable_};
    // Its mount points as a tree of names from "/", and the devices whose listings give true
    // inode numbers; no mount point is taken from a listing without them.
    MountTree mountTree_{mountTable_};
    std::vector<dev_t> listingDevices_;
    std::atomic<bool> mountsChanged_{false};
    // Whether the mount table tells which subfolders of this walk may be mount points.
    bool useListing_ = false;
    bool needStatus_;
    int threads_;
    int heldFolderLimit_;
    // Declared before the stack, whose waiting folders count themselves out of it as they go.
    std::atomic<int> heldFolders_{0};
    std::unique_ptr<DescriptorBatch> closer_;
    FolderStack<Pending> stack_;
    std::atomic<bool> stopped_{false};
};

}  // namespace kestrova
