#pragma once

#include <atomic>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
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
    // A folder of the walk: its name and the folder that holds it, so that a path's text is
    // only built for an entry that is printed, never kept per folder.
    struct Folder {
        std::shared_ptr<const Folder> parent;
        // The root's is the path it was given.
        std::string name;
        dev_t device;
        ino_t inode;
        // Appends the folder's absolute path to `out`.
        void appendPath(std::string& out) const;
        // The folder's absolute path.
        std::string path() const;
    };

    // Called for every entry with its folder and its name, from any worker thread at once;
    // returns false to stop the walk. Without `needStatus`, `st` holds only st_mode's file type
    // for entries that are not folders.
    using Visitor = std::function<bool(const Folder& folder, std::string_view name, const struct stat& st)>;

    // `skippedFolders`: absolute paths not to descend into (the home Trash), told by their
    // device and inode. `needStatus`: every entry's full status is read (sizes, times);
    // otherwise only folders' (the type from the listing serves for the rest).
    TreeWalker(const std::vector<std::string>& skippedFolders, bool needStatus, int threads = 0);

    // Walks below `root` until done or a visitor stops it. Returns false when the root cannot be opened.
    bool walk(const std::string& root, const Visitor& visit);

private:
    // An open folder whose subfolders are still waiting: they are opened relative to it, so
    // that a folder thousands of levels down costs one open, not a walk down its whole path.
    struct OpenFolder {
        explicit OpenFolder(int fd, std::atomic<int>& held);
        ~OpenFolder();
        OpenFolder(const OpenFolder&) = delete;
        OpenFolder& operator=(const OpenFolder&) = delete;
        int fd;
        std::atomic<int>& held;
    };
    struct Pending {
        std::shared_ptr<const Folder> folder;
        // The folder that holds it, while kept open; null means it is opened by its path.
        std::shared_ptr<const OpenFolder> parent;
    };
    // At most this many folders are kept open at once (fewer under a low descriptor limit:
    // a quarter of it); past it, folders are opened by path.
    static constexpr int kHeldFolderLimit = 256;
    int openFolder(const Pending& folder, int rootFd) const;
    void work(const Visitor& visit, int rootFd);
    void listFolder(const Pending& folder, const Visitor& visit, int rootFd, char* buffer, std::vector<Pending>& found);
    bool skipFolder(std::string_view name, const struct stat& st, const Folder& parent) const;

    std::vector<std::pair<dev_t, ino_t>> skippedFolders_;
    bool needStatus_;
    int threads_;
    int heldFolderLimit_;
    std::mutex mutex_;
    std::condition_variable condition_;
    // Declared before the stack, whose waiting folders count themselves out of it as they go.
    std::atomic<int> heldFolders_{0};
    std::vector<Pending> stack_;
    int inFlight_ = 0;
    std::atomic<bool> stopped_{false};
};

}  // namespace kestrova
