#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kestrova {

// The user's base folders (home and the XDG base directories) as raw bytes without a
// trailing slash. Every call reads the environment again, so that tests can point them at
// a temporary folder per test, and so that nothing caches a value read before main(). Runs read
// them on threads of their own: every read here, and every change of the environment made
// through changeEnvironment(), holds one lock, as getenv racing setenv is undefined (setenv may
// move the table getenv walks).
class SystemPaths {
public:
    // An environment variable's value; nothing when it is not set.
    static std::optional<std::string> variable(const char* name);
    // Runs `change`, which changes the environment, while nothing reads it here.
    static void changeEnvironment(const std::function<void()>& change);
    // Runs `use` with the environment's table (as a new process is handed it), unchanged meanwhile.
    static void withEnvironment(const std::function<void(char** table)>& use);

    // $HOME when it is an absolute path, else the home folder of the password database.
    static std::string home();
    // $XDG_DATA_HOME when absolute, else home()/.local/share (where the home Trash lives).
    static std::string dataHome();
    // $XDG_CONFIG_HOME when absolute, else home()/.config.
    static std::string configHome();
    // $XDG_CACHE_HOME when absolute, else home()/.cache.
    static std::string cacheHome();
    // $XDG_STATE_HOME when absolute, else home()/.local/state.
    static std::string stateHome();
    // Where the kernel's process information is mounted: $KESTROVA_PROC_ROOT when absolute
    // (tests put fake files there), else /proc.
    static std::string procRoot();
    // Where the kernel's device and driver information is mounted: $KESTROVA_SYS_ROOT when
    // absolute (tests put fake files there), else /sys.
    static std::string sysRoot();
    // The absolute path of the running program's executable, as the kernel knows it; empty when
    // it cannot be read.
    static std::string executablePath();
    // The folder the whole-computer search index covers: $KESTROVA_INDEX_ROOT when absolute
    // (tests index a small temporary tree), else /.
    static std::string searchIndexRoot();
    // The folder holding the search helper's index and its notes: $XDG_CACHE_HOME/Kestrova.
    static std::string searchIndexFolder();
    // Where the system's own files are: $KESTROVA_SYSTEM_ROOT when absolute (tests put a fake
    // tree there), else /. Every system folder below is taken under it.
    static std::string systemRoot();
    // The "applications" folders of the system's data folders ($XDG_DATA_DIRS, by default
    // /usr/local/share:/usr/share), in order; never one in the user's home.
    static std::vector<std::string> systemApplicationFolders();
    // The folders the system installs programs in (/usr/local/sbin, /usr/local/bin, /usr/sbin,
    // /usr/bin, /sbin, /bin, /usr/games, /usr/local/games).
    static std::vector<std::string> systemBinFolders();
    // A user folder by its key ("DOWNLOAD", "DESKTOP", "DOCUMENTS", "PICTURES", …): the one
    // $XDG_CONFIG_HOME/user-dirs.dirs names, with "$HOME" expanded; else, as when xdg-user-dirs
    // has never run, its default under the home (~/Downloads, ~/Desktop, ~/Documents,
    // ~/Pictures, …). Empty only for a key that has no default.
    static std::string userDirectory(std::string_view key);

private:
    // The folder user-dirs.dirs names for the key; empty when it names none (or no usable one).
    static std::string namedUserDirectory(std::string_view key);
};

}  // namespace kestrova
