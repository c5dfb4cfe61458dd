/*
 * Works out the user's and the system's folders from the environment, following the XDG
 * base-folder rules, and gives each path without a trailing slash. Every environment read, change
 * or walk made through this code holds one mutex, so getenv here never runs while a change made
 * through changeEnvironment is under way. Override roots for /proc, /sys and the system replace
 * the standard ones when their variable holds an absolute path, and system folders are then placed
 * under that root. User folders come from user-dirs.dirs in the configuration folder, or else from
 * the xdg-user-dirs defaults under home.
 */
#include "platform/SystemPaths.h"

#include "platform/FileSystem.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <mutex>
#include <pwd.h>
#include <unistd.h>
#include <utility>
#include <vector>

extern char** environ;

namespace kestrova {

namespace {

std::mutex& environmentLock() {
    // A function-local static is made on first use, so the lock is ready whenever the first read
    // comes.
    static std::mutex lock;
    return lock;
}

// "/a/b//" → "/a/b"; "/" and "//" stay "/".
std::string withoutTrailingSlash(std::string path) {
    while (path.size() > 1 && path.back() == '/') path.pop_back();
    return path;
}

// The XDG rules ignore relative values: a relative path would depend on the current folder.
bool isUsableAbsolute(const std::optional<std::string>& value) {
    return value && value->starts_with('/');
}

bool isUsableAbsolute(const char* value) {
    return value != nullptr && value[0] == '/';
}

std::string join(const std::string& base, const char* rel) {
    // A base of "/" would otherwise give "//x", and home() can return "/".
    if (base == "/") return std::string("/") + rel;
    return base + "/" + rel;
}

// For example, a relative XDG_CONFIG_HOME="conf" is ignored, so with HOME=/home/u the result is
// /home/u/.config; an absolute "/srv/cfg//" gives /srv/cfg.
std::string xdgFolder(const char* variable, const char* fallbackUnderHome) {
    std::optional<std::string> value = SystemPaths::variable(variable);
    if (isUsableAbsolute(value)) return withoutTrailingSlash(std::move(*value));
    return join(SystemPaths::home(), fallbackUnderHome);
}

// A root that tests point at fake files through `variable`, else `standard`.
std::string rootFolder(const char* variable, const char* standard) {
    std::optional<std::string> value = SystemPaths::variable(variable);
    return isUsableAbsolute(value) ? withoutTrailingSlash(std::move(*value)) : std::string(standard);
}

}  // namespace

std::optional<std::string> SystemPaths::variable(const char* name) {
    std::lock_guard hold(environmentLock());
    const char* value = std::getenv(name);
    return value ? std::optional<std::string>(value) : std::nullopt;
}

void SystemPaths::changeEnvironment(const std::function<void()>& change) {
    std::lock_guard hold(environmentLock());
    change();
}

void SystemPaths::withEnvironment(const std::function<void(char** table)>& use) {
    std::lock_guard hold(environmentLock());
    // environ is walked under the same lock, so no change made through changeEnvironment alters
    // the table while `use` reads it.
    use(environ);
}

std::string SystemPaths::home() {
    std::optional<std::string> value = variable("HOME");
    if (isUsableAbsolute(value)) return withoutTrailingSlash(std::move(*value));

    // getpwuid_r rather than getpwuid: scans and trash moves call this from worker threads.
    long hint = sysconf(_SC_GETPW_R_SIZE_MAX);
    // sysconf gives -1 when it has no size to suggest, and 16384 bytes is the starting size then.
    // Each ERANGE doubles the buffer until the entry fits.
    std::vector<char> buffer(hint > 0 ? size_t(hint) : 16384);
    passwd entry {};
    passwd* found = nullptr;
    while (getpwuid_r(getuid(), &entry, buffer.data(), buffer.size(), &found) == ERANGE)
        buffer.resize(buffer.size() * 2);
    // found stays null when the user has no entry, and a relative pw_dir is ignored just like a
    // relative HOME.
    if (found && isUsableAbsolute(found->pw_dir)) return withoutTrailingSlash(found->pw_dir);
    // No home at all (a stripped container): "/" keeps every derived path absolute, and
    // "/" is a protected path, so nothing can ever be trashed as "the home folder".
    return "/";
}

std::string SystemPaths::dataHome() {
    return xdgFolder("XDG_DATA_HOME", ".local/share");
}

std::string SystemPaths::configHome() {
    return xdgFolder("XDG_CONFIG_HOME", ".config");
}

std::string SystemPaths::cacheHome() {
    return xdgFolder("XDG_CACHE_HOME", ".cache");
}

std::string SystemPaths::stateHome() {
    return xdgFolder("XDG_STATE_HOME", ".local/state");
}

std::string SystemPaths::procRoot() {
    return rootFolder("KESTROVA_PROC_ROOT", "/proc");
}

std::string SystemPaths::executablePath() {
    char self[PATH_MAX];
    const ssize_t n = ::readlink("/proc/self/exe", self, sizeof self);
    // readlink writes no terminating null and truncates silently. A result that fills the buffer
    // may be cut, so it counts as a failure and gives the empty string.
    if (n <= 0 || size_t(n) >= sizeof self) return {};
    return std::string(self, size_t(n));
}

std::string SystemPaths::searchIndexRoot() {
    return rootFolder("KESTROVA_INDEX_ROOT", "/");
}

std::string SystemPaths::searchIndexFolder() {
    return cacheHome() + "/Kestrova";
}

std::string SystemPaths::sysRoot() {
    return rootFolder("KESTROVA_SYS_ROOT", "/sys");
}

std::string SystemPaths::systemRoot() {
    return rootFolder("KESTROVA_SYSTEM_ROOT", "/");
}

namespace {

// A system folder under the system root.
std::string underSystemRoot(const std::string& folder) {
    const std::string root = SystemPaths::systemRoot();
    // With a root of /tmp/sys, /usr/bin becomes /tmp/sys/usr/bin; with the real root, the folder
    // is used as it is.
    return root == "/" ? folder : root + folder;
}

bool isUnder(const std::string& path, const std::string& folder) {
    // A folder of "/" never contains anything, so a home of "/" excludes no data folder. The slash
    // test keeps /home/ab from counting as under /home/a.
    return folder != "/" && (path == folder || (path.size() > folder.size() && path.compare(0, folder.size(), folder) == 0 &&
                                                path[folder.size()] == '/'));
}

}  // namespace

std::vector<std::string> SystemPaths::systemApplicationFolders() {
    std::vector<std::string> dataDirs;
    const std::optional<std::string> value = variable("XDG_DATA_DIRS");
    // An unset or empty XDG_DATA_DIRS takes the specification's default list.
    std::string_view list = value && !value->empty() ? std::string_view(*value) : "/usr/local/share:/usr/share";
    while (!list.empty()) {
        const size_t colon = list.find(':');
        const std::string_view entry = list.substr(0, colon);
        // The last entry has no colon: npos takes the rest and ends the loop. "a::b" gives an
        // empty entry, which is skipped below.
        list = colon == std::string_view::npos ? std::string_view() : list.substr(colon + 1);
        // The rules ignore relative entries; the user's own launchers are not the system's.
        if (entry.empty() || entry.front() != '/') continue;
        const std::string folder = withoutTrailingSlash(std::string(entry));
        if (isUnder(folder, home()) || isUnder(folder, dataHome())) continue;
        // An entry of "/" gives /applications rather than //applications, and the result is then
        // moved under the system root.
        const std::string applications = underSystemRoot(folder == "/" ? "/applications" : folder + "/applications");
        // Duplicates are dropped, and each entry keeps the place where it was first listed.
        if (std::find(dataDirs.begin(), dataDirs.end(), applications) == dataDirs.end()) dataDirs.push_back(applications);
    }
    return dataDirs;
}

std::vector<std::string> SystemPaths::systemBinFolders() {
    std::vector<std::string> folders;
    for (const char* folder : {"/usr/local/sbin", "/usr/local/bin", "/usr/sbin", "/usr/bin", "/sbin", "/bin", "/usr/games",
                               "/usr/local/games"})
        folders.push_back(underSystemRoot(folder));
    return folders;
}

namespace {

// The folders of the xdg-user-dirs defaults, by key.
std::string_view defaultUserDirectory(std::string_view key) {
    static constexpr std::pair<std::string_view, std::string_view> kDefaults[] = {
        {"DESKTOP", "Desktop"}, {"DOWNLOAD", "Downloads"}, {"TEMPLATES", "Templates"}, {"PUBLICSHARE", "Public"},
        {"DOCUMENTS", "Documents"}, {"MUSIC", "Music"}, {"PICTURES", "Pictures"}, {"VIDEOS", "Videos"}};
    for (const auto& [k, folder] : kDefaults)
        if (k == key) return folder;
    return {};
}

}  // namespace

std::string SystemPaths::userDirectory(std::string_view key) {
    const std::string named = namedUserDirectory(key);
    if (!named.empty()) return named;
    const std::string_view folder = defaultUserDirectory(key);
    if (folder.empty()) return {};
    const std::string base = home();
    // A home of "/" gives "/Desktop" rather than "//Desktop"; an unknown key gives the empty
    // string.
    return (base == "/" ? std::string() : base) + "/" + std::string(folder);
}

std::string SystemPaths::namedUserDirectory(std::string_view key) {
    std::string content;
    // readRegularFile is given a 64 KiB limit. When it fails, the key counts as unnamed and
    // userDirectory falls back to the defaults.
    if (!FileSystem::readRegularFile(configHome() + "/user-dirs.dirs", 64 * 1024, content)) return {};
    const std::string wanted = "XDG_" + std::string(key) + "_DIR=";
    std::string found;
    // The first line that names the key decides.
    FileSystem::forEachLine(content, [&](std::string_view line) {
        // Returning true moves on to the next line. Every path after the key matches returns
        // false, so a refused value also ends the search.
        if (line.substr(0, wanted.size()) != wanted) return true;
        line.remove_prefix(wanted.size());
        // The value is quoted, and may escape characters with a backslash.
        if (line.empty() || line.front() != '"') return false;
        std::string value;
        bool closed = false;
        for (size_t i = 1; i < line.size(); ++i) {
            if (line[i] == '\\' && i + 1 < line.size()) {
                // A backslash takes the next character as it is. One at the end of the line is
                // kept, and the value is left unclosed and refused.
                value += line[++i];
            } else if (line[i] == '"') {
                closed = true;
                break;
            } else {
                value += line[i];
            }
        }
        if (!closed) return false;
        // Only "$HOME" on its own or followed by a slash is replaced: "$HOME/Work" with home
        // /home/u gives /home/u/Work, while "$HOMEWORK" is kept and then refused as relative.
        if (value.rfind("$HOME", 0) == 0 && (value.size() == 5 || value[5] == '/'))
            value = home() + value.substr(5);
        if (value.empty() || value.front() != '/') return false;
        found = withoutTrailingSlash(value);
        return false;
    });
    return found;
}

}  // namespace kestrova
