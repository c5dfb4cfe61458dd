#pragma once

#include "core/scan/FileNode.h"
#include "core/scan/NodeArena.h"
#include "platform/FileIdentity.h"

#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace kestrova {

// Finds regular files of a finished scan tree whose contents are identical, so that the user can
// keep one copy of each and stage the others. Equality narrows in three steps: the same logical
// size, the same SHA-256 of a sample (the whole file up to 512 KiB, else its first and last
// 256 KiB), then the same SHA-256 of the whole file; both hashing passes run in parallel. Neither
// the tree nor the files are changed. A file on disk (device and inode) is one copy however many
// paths lead to it: hard links and a file reached twice through a bind mount never form a group,
// and a copy carries all its paths, since only moving every one of them frees its space. A file
// that the mount table names a mount point (bind-mounted over a path) takes no part.
class DuplicateFinder {
public:
    // Receives fractions from 0 to 1; called from the calling thread and from worker threads,
    // one call at a time.
    using ProgressCallback = std::function<void(double)>;
    // True once the search should stop; polled from the calling thread and from worker threads
    // at once, so it must be thread-safe.
    using CancelTest = std::function<bool()>;

    // Files smaller than this take no part unless the caller asks for another minimum.
    static constexpr int64_t kDefaultMinimumBytes = 1024;
    // Files up to this size are sampled whole.
    static constexpr int64_t kWholeSampleLimit = 512 * 1024;
    // Larger files are sampled by this many bytes from their start and from their end.
    static constexpr int64_t kSampleEdgeBytes = 256 * 1024;
    // The read size of whole-file hashing, which bounds the memory of each worker.
    static constexpr int64_t kFullReadChunk = 1024 * 1024;

    // One set of identical files. Every field is computed once, when the group is made.
    class Group {
    public:
        // Builds a group of files that each hold `bytes` bytes. `otherLinks`, when given, holds
        // for each file the further paths (hard links) to that same file, in the files' order;
        // `versions`, when given, each file as its content was read, in the same order.
        Group(int64_t bytes, std::vector<const FileNode*> files,
              std::vector<std::vector<const FileNode*>> otherLinks = {}, std::vector<FileVersion> versions = {});

        // "dup-<bytes>-<id of the first file, 0 without files>-<number of files>".
        const std::string& id() const { return id_; }
        // The logical size of each file of the group.
        int64_t bytes() const { return bytes_; }
        // The identical files, one path per file on disk (the first in the tree's order), in a
        // stable order: the order of the tree (larger folders first, then names).
        const std::vector<const FileNode*>& files() const { return files_; }
        // Every path of the file `files()[copy]` in the tree, that path first.
        const std::vector<const FileNode*>& links(size_t copy) const { return links_[copy]; }
        // The file `files()[copy]` as the search read and compared it; nothing for a group made
        // without it. A move of the copy as a duplicate takes it only while it is still so.
        std::optional<FileVersion> readVersion(size_t copy) const {
            return copy < versions_.size() ? std::optional<FileVersion>(versions_[copy]) : std::nullopt;
        }
        // The position in files() of the file that `node` is a path of; nothing when it is none.
        std::optional<size_t> copyOf(const FileNode* node) const;
        // bytes() as display text.
        const std::string& formattedSize() const { return formattedSize_; }
        // reclaimableBytes() as display text.
        const std::string& formattedReclaimable() const { return formattedReclaimable_; }
        // The file modified last (no date counts as the earliest); the earlier file in files()
        // on equal dates; null only without files.
        const FileNode* newestFile() const { return newestFile_; }
        // Distinct parent folders of the files, compared by full path.
        int64_t folderCount() const { return folderCount_; }
        // Names of the first two distinct parent folders in files() order (fewer when there are
        // fewer folders); two folders with one name give that name twice.
        const std::vector<std::string>& topFolders() const { return topFolders_; }
        // The space that keeping one copy frees: the allocated bytes of the other copies, so a
        // sparse or compressed copy counts what it takes on disk, not its size. The copy counted
        // as kept is the one the group proposes to keep, newestFile() ("Keep latest"), so the
        // figure is what keeping it stages. Files on disk are counted, not paths.
        int64_t reclaimableBytes() const { return reclaimableBytes_; }

    private:
        int64_t bytes_;
        int64_t reclaimableBytes_ = 0;
        std::vector<const FileNode*> files_;
        std::vector<std::vector<const FileNode*>> links_;
        std::vector<FileVersion> versions_;
        std::string id_;
        std::string formattedSize_;
        std::string formattedReclaimable_;
        const FileNode* newestFile_ = nullptr;
        int64_t folderCount_ = 0;
        std::vector<std::string> topFolders_;
    };

    // What one search did on disk, for benchmarks and tests.
    struct Stats {
        int64_t sampleBytesRead = 0;   // content bytes read by the sample pass
        int64_t fullBytesRead = 0;     // content bytes read by whole-file hashing
        int64_t filesSampled = 0;      // files whose sample was read
        int64_t filesReadInFull = 0;   // files read from start to end by the second pass
        int64_t sameFileSkipped = 0;   // further paths to a file that already takes part
        int64_t filesSkipped = 0;      // candidates left out: gone, no longer a regular file,
                                       // changed size since the scan, unreadable, or too short
        int64_t changedAfterReading = 0;  // files left out because their size, change time or
                                          // identity moved on after their content was read
        // Every content byte the search read.
        int64_t bytesRead() const { return sampleBytesRead + fullBytesRead; }
    };

    DuplicateFinder() = delete;

    // The groups of identical regular files under `root` of at least `minimumBytes` bytes,
    // largest reclaimable space first (then the larger copies, then by the name of each group's
    // first file); empty when cancelled (and then no final progress of 1 is sent). Synchronous:
    // run it off the GUI thread.
    // The caller keeps the tree alive. `knownHardLinks` (the tree's hard-link records) lets
    // paths to one file be merged before anything is read; `stats`, when given, receives what
    // the search read. `beforeRecheck`, when given, is called once the contents are hashed and
    // before each member's status is read again (tests change files there). The hashing passes
    // spread over `threads` threads (the calling one among them; 0: one per processor).
    static std::vector<Group> find(const FileNode* root, int64_t minimumBytes = kDefaultMinimumBytes,
                                   const ProgressCallback& progress = {}, const CancelTest& isCancelled = {},
                                   std::span<const HardLinkIdentity> knownHardLinks = {}, Stats* stats = nullptr,
                                   const std::function<void()>& beforeRecheck = {}, int threads = 0);
};

}  // namespace kestrova
