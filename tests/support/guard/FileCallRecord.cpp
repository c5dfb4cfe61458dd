#include "support/guard/FileCallRecord.h"

#include "support/OwnCalls.h"
#include "support/guard/ProgramSymbols.h"

#include <array>
#include <cctype>
#include <cstdint>
#include <cxxabi.h>
#include <dlfcn.h>
#include <execinfo.h>
#include <link.h>
#include <memory>
#include <string_view>
#include <unistd.h>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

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

// The window's own classes: those declared in the headers of the state, widgets,
// visualisations, search, screens and shell (listed when the tests are built).
constexpr std::array kWindowClasses {
#include "guard/WindowClasses.inc"
};

// Functions of the window's classes whose calls are let through, by the start of their mangled
// names: the state's start (its constructor), which reads the settings file once, before the
// window exists, as the application starts.
constexpr std::array kAllowedWindowCallers {"_ZN8kestrova8AppStateC"};

// Whether a mangled name is that of a member of one of the window's classes, of a lambda or other
// local entity inside one (also when the name is of a template made for it, such as the slot
// object of a connection or a std::function), or of a call through a pointer to its member:
// "N" (after "_Z", "Z" or "M", and before any qualifiers) then the namespace and the class.
bool namesWindowClass(std::string_view mangled) {
    static const std::unordered_set<std::string_view> classes(kWindowClasses.begin(), kWindowClasses.end());
    for (size_t at = mangled.find('N'); at != std::string_view::npos; at = mangled.find('N', at + 1)) {
        if (at == 0 || (mangled[at - 1] != 'Z' && mangled[at - 1] != 'M')) continue;
        size_t i = at + 1;
        while (i < mangled.size() && std::string_view("rVKRO").find(mangled[i]) != std::string_view::npos) ++i;
        // The namespace by name, or by a back reference to it (an earlier part of the name).
        if (mangled.substr(i, 9) == "8kestrova") {
            i += 9;
        } else if (i < mangled.size() && mangled[i] == 'S') {
            const size_t end = mangled.find('_', i);
            if (end == std::string_view::npos || end - i > 4) continue;
            i = end + 1;
        } else {
            continue;
        }
        size_t length = 0;
        while (i < mangled.size() && std::isdigit(static_cast<unsigned char>(mangled[i]))) length = length * 10 + size_t(mangled[i++] - '0');
        if (length > 0 && i + length <= mangled.size() && classes.contains(mangled.substr(i, length))) return true;
    }
    return false;
}

// Whether a function of the window's own classes is on the stack (what each return address of
// the program's own code names is kept: the stacks of one test repeat).
bool withinWindowClass(void* const* frames, int count) {
    static std::unordered_map<const void*, bool> known;  // the main thread's only
    const ProgramSymbols& program = ProgramSymbols::instance();
    for (int i = 0; i < count; ++i) {
        auto [entry, added] = known.try_emplace(frames[i], false);
        if (added) entry->second = namesWindowClass(program.callerAt(frames[i]));
        if (entry->second) return true;
    }
    return false;
}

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
    if (recording) return;
    const bool everything = armed();
    if ((!everything && !watchingWindow()) || OwnCalls::active() || ::gettid() != ::getpid()) return;
    recording = true;
    std::array<void*, 128> frames {};
    const int count = ::backtrace(frames.data(), int(frames.size()));
    if (!everything && !withinEvent(frames.data(), count) && !withinWindowClass(frames.data(), count)) {
        recording = false;
        return;
    }
    const ProgramSymbols& program = ProgramSymbols::instance();
    std::string stack;
    bool letThrough = false;
    bool callerSeen = false;
    // The first two frames are this function and the replacement that called it.
    for (int i = 2; i < count && !letThrough; ++i) {
        Dl_info info {};
        const bool found = ::dladdr(frames[size_t(i)], &info) != 0;
        // The program's own functions by its full table, which names those local to a file too.
        const std::string_view own = program.callerAt(frames[size_t(i)]);
        const std::string symbol = !own.empty() ? std::string(own) : found && info.dli_sname ? info.dli_sname : "";
        const std::string_view library = baseName(found && info.dli_fname ? info.dli_fname : "?");
        for (const char* caller : kQtOwnCallers) letThrough = letThrough || symbol.find(caller) != std::string::npos;
        for (const char* caller : kAllowedWindowCallers) letThrough = letThrough || symbol.starts_with(caller);
        // A library's own reading is told by the first caller outside the C library; further out
        // in the stack (the event loop runs in libglib) a library says nothing of the call.
        if (!callerSeen && !library.starts_with("libc.so")) {
            callerSeen = true;
            for (const char* lib : kQtOwnLibraries) letThrough = letThrough || library.starts_with(lib);
        }
        stack += "\n    ";
        stack += !symbol.empty() ? demangled(symbol.c_str()) : std::string("?");
        stack += " (";
        stack += library;
        stack += ")";
    }
    if (!letThrough) {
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
