// Replacements of the C library's file-system functions for the test programs that link them —
// status, open, access, listing, links, folders made, renamed and removed, the file-system
// figures, watches — and of syscall() for the calls the project makes through it (openat2 and
// getdents64): each tells the record of the call, then makes it. Kept apart from the headers
// that declare these functions, whose attributes the replacements need not repeat.
#include "support/guard/FileCallRecord.h"

#include <array>
#include <charconv>
#include <cstdarg>
#include <cstdint>
#include <dlfcn.h>
#include <sys/syscall.h>
#include <sys/types.h>

struct stat;
struct stat64;
struct statx;
struct statvfs;
struct statvfs64;
struct statfs;
struct statfs64;
struct __dirstream;
struct _IO_FILE;

namespace {

constexpr int kCreate = 0100;        // O_CREAT
constexpr int kTemporary = 020200000;  // O_TMPFILE

template <typename Function>
Function next(const char* name) {
    return reinterpret_cast<Function>(::dlsym(RTLD_NEXT, name));
}

kestrova::test::FileCallRecord& record() {
    static kestrova::test::FileCallRecord& r = [] () -> kestrova::test::FileCallRecord& {
        auto& made = kestrova::test::fileCallRecord();
        made.setInterposed();
        return made;
    }();
    return r;
}

// A listing of a folder already open names no path: the descriptor stands for it.
struct Descriptor {
    explicit Descriptor(long fd) { *std::to_chars(text.data() + 11, text.data() + text.size() - 1, fd).ptr = '\0'; }
    std::array<char, 32> text {"descriptor "};
};

mode_t modeOf(int flags, va_list& rest) {
    return (flags & kCreate) || (flags & kTemporary) == kTemporary ? mode_t(va_arg(rest, int)) : 0;
}

}  // namespace

#define KESTROVA_PATH_CALL(ret, name, params, args, path)                       \
    extern "C" ret name params {                                                \
        record().note(#name, path);                                             \
        static const auto real = next<ret(*) params>(#name);                    \
        return real args;                                                       \
    }

KESTROVA_PATH_CALL(int, stat, (const char* p, struct stat* b), (p, b), p)
KESTROVA_PATH_CALL(int, stat64, (const char* p, struct stat64* b), (p, b), p)
KESTROVA_PATH_CALL(int, lstat, (const char* p, struct stat* b), (p, b), p)
KESTROVA_PATH_CALL(int, lstat64, (const char* p, struct stat64* b), (p, b), p)
KESTROVA_PATH_CALL(int, fstatat, (int d, const char* p, struct stat* b, int f), (d, p, b, f), p)
KESTROVA_PATH_CALL(int, fstatat64, (int d, const char* p, struct stat64* b, int f), (d, p, b, f), p)
KESTROVA_PATH_CALL(int, statx, (int d, const char* p, int f, unsigned m, struct statx* b), (d, p, f, m, b), p)
KESTROVA_PATH_CALL(int, access, (const char* p, int m), (p, m), p)
KESTROVA_PATH_CALL(int, faccessat, (int d, const char* p, int m, int f), (d, p, m, f), p)
KESTROVA_PATH_CALL(int, statvfs, (const char* p, struct statvfs* b), (p, b), p)
KESTROVA_PATH_CALL(int, statvfs64, (const char* p, struct statvfs64* b), (p, b), p)
KESTROVA_PATH_CALL(char*, realpath, (const char* p, char* r), (p, r), p)
KESTROVA_PATH_CALL(__dirstream*, opendir, (const char* p), (p), p)
KESTROVA_PATH_CALL(int, statfs, (const char* p, struct statfs* b), (p, b), p)
KESTROVA_PATH_CALL(int, statfs64, (const char* p, struct statfs64* b), (p, b), p)
KESTROVA_PATH_CALL(ssize_t, readlink, (const char* p, char* b, size_t n), (p, b, n), p)
KESTROVA_PATH_CALL(ssize_t, readlinkat, (int d, const char* p, char* b, size_t n), (d, p, b, n), p)
KESTROVA_PATH_CALL(int, mkdir, (const char* p, mode_t m), (p, m), p)
KESTROVA_PATH_CALL(int, mkdirat, (int d, const char* p, mode_t m), (d, p, m), p)
KESTROVA_PATH_CALL(int, rmdir, (const char* p), (p), p)
KESTROVA_PATH_CALL(int, unlink, (const char* p), (p), p)
KESTROVA_PATH_CALL(int, unlinkat, (int d, const char* p, int f), (d, p, f), p)
KESTROVA_PATH_CALL(int, rename, (const char* p, const char* to), (p, to), p)
KESTROVA_PATH_CALL(int, renameat, (int d, const char* p, int toDir, const char* to), (d, p, toDir, to), p)
KESTROVA_PATH_CALL(int, renameat2, (int d, const char* p, int toDir, const char* to, unsigned f), (d, p, toDir, to, f), p)
KESTROVA_PATH_CALL(int, link, (const char* p, const char* to), (p, to), p)
KESTROVA_PATH_CALL(int, linkat, (int d, const char* p, int toDir, const char* to, int f), (d, p, toDir, to, f), p)
KESTROVA_PATH_CALL(int, symlink, (const char* target, const char* p), (target, p), p)
KESTROVA_PATH_CALL(int, symlinkat, (const char* target, int d, const char* p), (target, d, p), p)
KESTROVA_PATH_CALL(int, truncate, (const char* p, off_t n), (p, n), p)
KESTROVA_PATH_CALL(int, truncate64, (const char* p, off64_t n), (p, n), p)
KESTROVA_PATH_CALL(int, inotify_add_watch, (int d, const char* p, uint32_t m), (d, p, m), p)
KESTROVA_PATH_CALL(_IO_FILE*, fopen, (const char* p, const char* m), (p, m), p)
KESTROVA_PATH_CALL(_IO_FILE*, fopen64, (const char* p, const char* m), (p, m), p)

extern "C" ssize_t getdents64(int d, void* b, size_t n) {
    record().note("getdents64", Descriptor(d).text.data());
    static const auto real = next<ssize_t (*)(int, void*, size_t)>("getdents64");
    return real(d, b, n);
}

// syscall() passes its arguments on as they come: six words, whatever the call takes.
extern "C" long syscall(long number, ...) {
    va_list rest;
    va_start(rest, number);
    long a[6];
    for (long& word : a) word = va_arg(rest, long);
    va_end(rest);
    if (number == SYS_openat2) record().note("openat2", reinterpret_cast<const char*>(a[1]));
    else if (number == SYS_getdents64) record().note("getdents64", Descriptor(a[0]).text.data());
    static const auto real = next<long (*)(long, ...)>("syscall");
    return real(number, a[0], a[1], a[2], a[3], a[4], a[5]);
}

#define KESTROVA_OPEN_CALL(name)                                                \
    extern "C" int name(const char* p, int flags, ...) {                        \
        va_list rest;                                                           \
        va_start(rest, flags);                                                  \
        const mode_t mode = modeOf(flags, rest);                                \
        va_end(rest);                                                           \
        record().note(#name, p);                                                \
        static const auto real = next<int (*)(const char*, int, ...)>(#name);   \
        return real(p, flags, mode);                                            \
    }

#define KESTROVA_OPENAT_CALL(name)                                                  \
    extern "C" int name(int d, const char* p, int flags, ...) {                     \
        va_list rest;                                                               \
        va_start(rest, flags);                                                      \
        const mode_t mode = modeOf(flags, rest);                                    \
        va_end(rest);                                                               \
        record().note(#name, p);                                                    \
        static const auto real = next<int (*)(int, const char*, int, ...)>(#name);  \
        return real(d, p, flags, mode);                                             \
    }

KESTROVA_OPEN_CALL(open)
KESTROVA_OPEN_CALL(open64)
KESTROVA_OPENAT_CALL(openat)
KESTROVA_OPENAT_CALL(openat64)
