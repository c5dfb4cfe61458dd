/*
 * Fills a buffer from getdents64, and next() walks its packed records one by one, refilling the
 * buffer once used up and skipping "." and "..".
 */
#include "platform/DirectoryReader.h"

#include <cstring>
#include <dirent.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace kestrova {

namespace {

constexpr size_t kBufferSize = 64 * 1024;

// The layout of one record as getdents64 writes it; d_reclen is its full size, padding included.
struct LinuxDirent64 {
    ino64_t d_ino;
    off64_t d_off;
    unsigned short d_reclen;
    unsigned char d_type;
    char d_name[];
};

}  // namespace

DirectoryReader::DirectoryReader(int fd, char* buffer, size_t bufferSize)
    : fd_(fd), buffer_(buffer), bufferSize_(bufferSize) {
    // A missing buffer, or one under 4096 bytes, gives way to a 64 KiB one of its own.
    if (!buffer_ || bufferSize_ < 4096) {
        ownBuffer_ = std::make_unique_for_overwrite<char[]>(kBufferSize);
        buffer_ = ownBuffer_.get();
        bufferSize_ = kBufferSize;
    }
}

bool DirectoryReader::next(Entry& entry) {
    for (;;) {
        if (pos_ >= filled_) {
            if (failed_) return false;
            filled_ = fd_.valid() ? ::syscall(SYS_getdents64, fd_.get(), buffer_, bufferSize_) : -1;
            pos_ = 0;
            if (filled_ <= 0) {
                // Zero bytes mean the end of the listing; a negative count sets failed_, and later
                // calls then return false without reading.
                failed_ = filled_ < 0;
                filled_ = 0;
                return false;
            }
        }
        const auto* d = reinterpret_cast<const LinuxDirent64*>(buffer_ + pos_);
        pos_ += d->d_reclen;
        const size_t length = std::strlen(d->d_name);
        if (d->d_name[0] == '.' && (length == 1 || (length == 2 && d->d_name[1] == '.'))) {
            if (length == 1) dotInode_ = d->d_ino;
            continue;
        }
        entry = {d->d_name, length, d->d_type, d->d_ino};
        return true;
    }
}

}  // namespace kestrova
