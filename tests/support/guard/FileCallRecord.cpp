#include "support/guard/FileCallRecord.h"

#include <array>
#include <cstring>
#include <cxxabi.h>
#include <dlfcn.h>
#include <execinfo.h>
#include <memory>
#include <string_view>
#include <utility>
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
};

// Libraries Qt loads for drawing, fonts and input, which read their own configuration.
constexpr std::array kQtOwnLibraries {
    "libfontconfig", "libfreetype", "libxkbcommon", "libEGL", "libGL", "libGLX", "libGLdispatch", "libdrm", "libgbm",
    "libX11", "libxcb", "libdbus-1", "libicu", "libglib", "libgio", "libgtk", "libgdk", "libharfbuzz",
};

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
    if (!armed() || recording) return;
    if (::syscall(SYS_gettid) != ::getpid()) return;
    recording = true;
    std::array<void*, 64> frames {};
    const int count = ::backtrace(frames.data(), int(frames.size()));
    std::string stack;
    bool qtOwn = false;
    // The first two frames are this function and the replacement that called it.
    for (int i = 2; i < count && !qtOwn; ++i) {
        Dl_info info {};
        const bool found = ::dladdr(frames[size_t(i)], &info) != 0;
        const char* symbol = found && info.dli_sname ? info.dli_sname : "";
        const std::string_view library = baseName(found && info.dli_fname ? info.dli_fname : "?");
        for (const char* caller : kQtOwnCallers) qtOwn = qtOwn || std::strstr(symbol, caller) != nullptr;
        for (const char* lib : kQtOwnLibraries) qtOwn = qtOwn || library.starts_with(lib);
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
