#include "support/guard/FileCallRecord.h"

#include <array>
#include <cstdint>
#include <cstring>
#include <cxxabi.h>
#include <dlfcn.h>
#include <execinfo.h>
#include <link.h>
#include <memory>
#include <string_view>
#include <utility>
#include <vector>
#include <sys/syscall.h>
#include <unistd.h>

namespace kestrova::test {

namespace {

// Set while a call is recorded, so that what the recording itself opens (the unwinder's library)
// is not recorded in turn.
thread_local bool recording = false;

// What Qt does for its own needs, found in the stack by (mangled) name: loading plugins, fonts,
// the icon and style themes, the MIME database, time zones and its logging rules.
constexpr std::array kQtOwnCallers {
    "QFactoryLoader", "QLibrary", "QPluginLoader", "QIconLoader", "QIconTheme", "QIconCacheGtkReader", "QFontDatabase",
    "QFontEngine", "QFontconfigDatabase", "QMimeDatabase", "QMimeProvider", "QMimeBinaryProvider", "QMimeXMLProvider",
    "QStyleFactory", "QPlatformThemeFactory", "QPlatformIntegrationFactory", "QGenericUnixTheme", "QKdeTheme",
    "QGnomeTheme", "QTimeZone", "QLocalTime", "QLoggingRegistry", "QLoggingSettingsParser", "tzset", "__tz_convert",
    "QMimeType",
};

// Libraries Qt loads for drawing, fonts and input, which read their own configuration: a call
// they make themselves is theirs.
constexpr std::array kQtOwnLibraries {
    "libfontconfig", "libfreetype", "libxkbcommon", "libEGL", "libGL", "libGLX", "libGLdispatch", "libdrm", "libgbm",
    "libX11", "libxcb", "libdbus-1", "libicu", "libglib", "libgio", "libgtk", "libgdk", "libharfbuzz",
};

// Where Qt delivers an event: the return addresses of a call made within an event fall inside
// one of these functions. Found once, with their sizes, so that a call outside every event is
// told apart without naming its stack.
struct Range { std::uintptr_t begin = 0, end = 0; };

std::vector<Range> eventDeliveryRanges() {
    std::vector<Range> ranges;
    for (const char* name : {"_ZN16QCoreApplication15notifyInternal2EP7QObjectP6QEvent",
                             "_ZN16QCoreApplication6notifyEP7QObjectP6QEvent",
                             "_ZN12QApplication6notifyEP7QObjectP6QEvent"}) {
        void* address = ::dlsym(RTLD_DEFAULT, name);
        Dl_info info {};
        void* entry = nullptr;
        if (!address || ::dladdr1(address, &info, &entry, RTLD_DL_SYMENT) == 0 || !entry) continue;
        const auto* symbol = static_cast<const ElfW(Sym)*>(entry);
        const auto begin = reinterpret_cast<std::uintptr_t>(address);
        ranges.push_back({begin, begin + symbol->st_size});
    }
    return ranges;
}

bool withinEvent(const void* const* frames, int count) {
    static const std::vector<Range> ranges = eventDeliveryRanges();
    for (int i = 0; i < count; ++i) {
        const auto at = reinterpret_cast<std::uintptr_t>(frames[i]);
        for (const Range& range : ranges)
            if (at > range.begin && at <= range.end) return true;
    }
    return false;
}

std::string demangled(const char* name) {
    int status = 0;
    std::unique_ptr<char, void (*)(void*)> out(abi::__cxa_demangle(name, nullptr, nullptr, &status), std::free);
    return status == 0 && out ? std::string(out.get()) : std::string(name);
}

std::string_view baseName(std::string_view path) {
    const auto slash = path.find_last_of('/');
    return slash == std::string_view::npos ? path : path.substr(slash + 1);
}

}  // namespace

FileCallRecord& fileCallRecord() {
    static FileCallRecord* const record = new FileCallRecord;
    return *record;
}

void FileCallRecord::note(const char* call, const char* path) {
    const bool everything = armed();
    if ((!everything && !watchingEvents()) || recording) return;
    if (::syscall(SYS_gettid) != ::getpid()) return;
    recording = true;
    std::array<void*, 128> frames {};
    const int count = ::backtrace(frames.data(), int(frames.size()));
    if (!everything && !withinEvent(frames.data(), count)) {
        recording = false;
        return;
    }
    std::string stack;
    bool qtOwn = false;
    bool callerSeen = false;
    // The first two frames are this function and the replacement that called it.
    for (int i = 2; i < count && !qtOwn; ++i) {
        Dl_info info {};
        const bool found = ::dladdr(frames[size_t(i)], &info) != 0;
        const char* symbol = found && info.dli_sname ? info.dli_sname : "";
        const std::string_view library = baseName(found && info.dli_fname ? info.dli_fname : "?");
        for (const char* caller : kQtOwnCallers) qtOwn = qtOwn || std::strstr(symbol, caller) != nullptr;
        // A library's own reading is told by the first caller outside the C library; further out
        // in the stack (the event loop runs in libglib) a library says nothing of the call.
        if (!callerSeen && !library.starts_with("libc.so")) {
            callerSeen = true;
            for (const char* lib : kQtOwnLibraries) qtOwn = qtOwn || library.starts_with(lib);
        }
        stack += "\n    ";
        stack += *symbol ? demangled(symbol) : std::string("?");
        stack += " (";
        stack += library;
        stack += ")";
    }
    if (!qtOwn) {
        std::lock_guard guard(lock_);
        calls_.push_back(std::string(call) + "(" + (path ? path : "") + ")" + stack);
    }
    recording = false;
}

std::vector<std::string> FileCallRecord::take() {
    std::lock_guard guard(lock_);
    return std::exchange(calls_, {});
}

}  // namespace kestrova::test
