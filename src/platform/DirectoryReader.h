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

    // Calls fn(name, length) for every entry but "." and "..", in listing order, until fn
    // returns false. Returns false when reading the folder failed (entries already handed
    // out stay handed out).
    template <typename Fn>
    bool forEach(Fn&& fn) {
        for (;;) {
            long n = fill();
            if (n < 0) return false;
            if (n == 0) return true;
            long pos = 0;
            while (pos < n) {
                const char* name;
                size_t len;
                pos = next(pos, name, len);
                if (name && !fn(name, len)) return true;
            }
        }
    }

private:
    long fill();
    long next(long pos, const char*& name, size_t& len);

    UniqueFd fd_;
    uint64_t dotInode_ = 0;
    std::unique_ptr<char[]> ownBuffer_;
    char* buffer_;
    size_t bufferSize_;

public:
    // Like forEach, with the entry's type from the listing as a third argument (DT_DIR, DT_LNK,
    // DT_REG, ... or DT_UNKNOWN when the file system does not say), so that callers need a
    // status call only for the entries they measure.
    template <typename Fn>
    bool forEachWithType(Fn&& fn) {
        return forEachWithTypeAndInode([&](const char* name, size_t length, unsigned char type, uint64_t) {
            return fn(name, length, type);
        });
    }

    // Like forEachWithType, with the entry's inode number from the listing as a fourth argument.
    // On a mount point it is the inode of the folder underneath, not of the mounted root, and
    // some file systems (overlays, FUSE, subvolumes) list numbers their status does not give.
    template <typename Fn>
    bool forEachWithTypeAndInode(Fn&& fn) {
        for (;;) {
            long n = fill();
            if (n < 0) return false;
            if (n == 0) return true;
            long pos = 0;
            while (pos < n) {
                const char* name;
                size_t len;
                const unsigned char type = typeAt(pos);
                const uint64_t inode = inodeAt(pos);
                pos = next(pos, name, len);
                if (name && !fn(name, len, type, inode)) return true;
            }
        }
    }

private:
    unsigned char typeAt(long pos) const;
    uint64_t inodeAt(long pos) const;
};

}  // namespace kestrova
