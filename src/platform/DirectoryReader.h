#pragma once

#include "platform/UniqueFd.h"

#include <cstddef>
#include <cstdint>
#include <memory>

namespace kestrova {

// Lists an open folder with getdents64, which hands back many names per system call
// without the per-entry bookkeeping of readdir. Owns the descriptor it is given.
class DirectoryReader {
public:
    // Takes ownership of `fd` (may be -1, then isOpen() is false). Reads into `buffer` when one
    // is given (a worker reuses one for every folder), else into one of its own.
    explicit DirectoryReader(int fd, char* buffer = nullptr, size_t bufferSize = 0);
    DirectoryReader(const DirectoryReader&) = delete;
    DirectoryReader& operator=(const DirectoryReader&) = delete;

    // Whether a folder is open.
    bool isOpen() const { return fd_.valid(); }
    // The folder's descriptor, for fstatat() relative to it.
    int fd() const { return fd_.get(); }
    // Gives up ownership of the descriptor and returns it.
    int release() { return fd_.release(); }

    // The inode number the listing gave for the folder itself ("."), or 0 before it came. File
    // systems list "." first, so a caller can tell which folder it is listing from its first
    // entry on without a status call of its own.
    uint64_t dotInode() const { return dotInode_; }

    // One entry of the listing: its name (NUL-terminated, valid until the next call of next()),
    // its type from the listing (DT_DIR, DT_LNK, DT_REG, ... or DT_UNKNOWN when the file system
    // does not say) and its inode number from the listing. On a mount point that number is the
    // inode of the folder underneath, not of the mounted root, and some file systems (overlays,
    // FUSE, subvolumes) list numbers their status does not give.
    struct Entry {
        const char* name = nullptr;
        size_t length = 0;
        unsigned char type = 0;
        uint64_t inode = 0;
    };

    // Moves to the next entry but "." and "..", in listing order; false at the end of the
    // listing or once reading the folder failed (then failed() is true).
    bool next(Entry& entry);
    // Whether reading the folder failed (or no folder is open).
    bool failed() const { return failed_; }

    // Calls fn(name, length) for every entry but "." and "..", in listing order, until fn
    // returns false. Returns false when reading the folder failed (entries already handed
    // out stay handed out).
    template <typename Fn>
    bool forEach(Fn&& fn) {
        return forEachWithTypeAndInode(
            [&](const char* name, size_t length, unsigned char, uint64_t) { return fn(name, length); });
    }

    // Like forEach, with the entry's type as a third argument, so that callers need a status
    // call only for the entries they measure.
    template <typename Fn>
    bool forEachWithType(Fn&& fn) {
        return forEachWithTypeAndInode(
            [&](const char* name, size_t length, unsigned char type, uint64_t) { return fn(name, length, type); });
    }

    // Like forEachWithType, with the entry's inode number as a fourth argument.
    template <typename Fn>
    bool forEachWithTypeAndInode(Fn&& fn) {
        Entry entry;
        while (next(entry))
            if (!fn(entry.name, entry.length, entry.type, entry.inode)) return true;
        return !failed_;
    }

private:
    UniqueFd fd_;
    uint64_t dotInode_ = 0;
    std::unique_ptr<char[]> ownBuffer_;
    char* buffer_;
    size_t bufferSize_;
    long filled_ = 0;  // bytes of entries in the buffer
    long pos_ = 0;  // where the next entry in the buffer begins
    bool failed_ = false;
};

}  // namespace kestrova
