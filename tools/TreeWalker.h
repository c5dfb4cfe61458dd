#pragma once

#include <atomic>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <string>
#include <string_view>
#include <sys/stat.h>
#include <sys/types.h>
#include <vector>

namespace kestrova {

// Walks a folder tree on several threads, handing every entry below the root to a visitor.
// It never follows a symbolic link, does not descend into pseudo file systems, Trash folders
// or folders whose name holds a line feed, and skips entries it cannot read.
class TreeWalker {
public:
    // Called for every entry with the path of its folder and its name, from any worker thread
    // at once; returns false to stop the walk. Without `needStatus`, `st` holds only st_mode's
    // file type for entries that are not folders.
    using Visitor = std::function<bool(const std::string& folder, std::string_view name, const struct stat& st)>;

    // `skippedFolders`: absolute paths not to descend into (the home Trash). `needStatus`: every
    // entry's full status is read (sizes, times); otherwise only folders' (the type from the
    // listing serves for the rest).
    TreeWalker(std::vector<std::string> skippedFolders, bool needStatus, int threads = 0);

    // Walks below `root` until done or a visitor stops it. Returns false when the root cannot be opened.
    bool walk(const std::string& root, const Visitor& visit);

private:
    struct Pending {
        std::string path;
        dev_t device;
    };
    void work(const Visitor& visit);
    void listFolder(const Pending& folder, const Visitor& visit, char* buffer, std::vector<Pending>& found);
    bool skipFolder(std::string_view name, const std::string& path) const;

    std::vector<std::string> skippedFolders_;
    bool needStatus_;
    int threads_;
    std::mutex mutex_;
    std::condition_variable condition_;
    std::vector<Pending> stack_;
    int inFlight_ = 0;
    std::atomic<bool> stopped_{false};
};

}  // namespace kestrova
