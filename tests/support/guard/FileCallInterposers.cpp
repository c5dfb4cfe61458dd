// Replacements of the C library's status, open, access and listing functions for the test
// programs that link them: each tells the record of the call, then makes it. Kept apart from the
// headers that declare these functions, whose attributes the replacements need not repeat.
#include "support/guard/FileCallRecord.h"

#include <cstdarg>
#include <dlfcn.h>
#include <sys/types.h>

struct stat;
struct stat64;
struct statx;
struct statvfs;
struct statvfs64;
struct __dirstream;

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
