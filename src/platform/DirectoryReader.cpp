#include "platform/DirectoryReader.h"

#include <cstring>
#include <dirent.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace kestrova {

namespace {

constexpr size_t kBufferSize = 64 * 1024;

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
    if (!buffer_ || bufferSize_ < 4096) {
        ownBuffer_ = std::make_unique_for_overwrite<char[]>(kBufferSize);
        buffer_ = ownBuffer_.get();
        bufferSize_ = kBufferSize;
    }
}

long DirectoryReader::fill() {
    if (!fd_.valid()) return -1;
    return ::syscall(SYS_getdents64, fd_.get(), buffer_, bufferSize_);
}

long DirectoryReader::next(long pos, const char*& name, size_t& len) {
    const auto* d = reinterpret_cast<const LinuxDirent64*>(buffer_ + pos);
    name = d->d_name;
    len = std::strlen(d->d_name);
    if (len == 1 && name[0] == '.') {
        dotInode_ = d->d_ino;
        name = nullptr;
    } else if (len == 2 && name[0] == '.' && name[1] == '.') {
        name = nullptr;
    }
    return pos + d->d_reclen;
}

unsigned char DirectoryReader::typeAt(long pos) const {
    return reinterpret_cast<const LinuxDirent64*>(buffer_ + pos)->d_type;
}

uint64_t DirectoryReader::inodeAt(long pos) const {
    return reinterpret_cast<const LinuxDirent64*>(buffer_ + pos)->d_ino;
}

}  // namespace kestrova
