#include "core/uninstaller/AppUninstaller.h"

#include "core/scan/PathExtension.h"
#include "core/uninstaller/InfoPlist.h"
#include "platform/DirectoryReader.h"
#include "platform/DiskUsage.h"
#include "platform/FileSystem.h"
#include "platform/MountTable.h"
#include "platform/MountTree.h"
#include "platform/SharedNames.h"
#include "platform/SystemPaths.h"
#include "platform/UniqueFd.h"
#include "platform/SystemPrograms.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <map>
#include <set>
#include <sys/stat.h>
#include <unistd.h>
#include <unordered_map>

namespace kestrova {

namespace {

struct Found {
    std::string name;
    std::vector<FoundItem> bundles;
    std::vector<std::string> execPaths;  // the paths a launcher's Exec= may name a copy by
    std::set<std::string> matchNames;    // lower-case key and identifier
    int64_t bytes = 0;
};

char asciiLower(char c) {
    return c >= 'A' && c <= 'Z' ? char(c + ('a' - 'A')) : c;
}

std::string lower(std::string_view text) {
    std::string out(text);
    for (char& c : out) c = asciiLower(c);
    return out;
}

bool endsWithLower(std::string_view text, std::string_view lowerSuffix) {
    return text.size() >= lowerSuffix.size() && lower(text.substr(text.size() - lowerSuffix.size())) == lowerSuffix;
}

bool isSeparator(char c) {
    return c == '-' || c == '_' || c == ' ';
}

// Architecture and system parts of AppImage names, longest first so that "x86_64" is not cut
// as "64".
constexpr std::string_view kArchitectureParts[] = {"x86_64", "x86-64", "aarch64", "linux64", "linux32", "armv7l",
                                                   "amd64",  "arm64",  "armhf",   "armv7",   "64bit",   "32bit",
                                                   "linux",  "i386",   "i686",    "x64",     "x86"};
// Words that mark a release rather than name a program.
constexpr std::string_view kReleaseWords[] = {"alpha", "beta", "rc", "pre", "dev", "nightly", "stable", "release", "latest"};

bool isDigit(char c) {
    return c >= '0' && c <= '9';
}

// "1.4.16", "v2.0", "2024.1.0", "1.0rc1", "beta2".
bool isVersionPart(std::string_view part) {
    if (part.empty()) return false;
    std::string_view rest = part;
    if ((rest.front() == 'v' || rest.front() == 'V') && rest.size() > 1 && isDigit(rest[1])) rest.remove_prefix(1);
    if (isDigit(rest.front()))
        return std::all_of(rest.begin(), rest.end(), [](char c) {
            return isDigit(c) || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '.' || c == '+' || c == '~';
        });
    const std::string word = lower(part);
    for (std::string_view release : kReleaseWords) {
        if (word.compare(0, release.size(), release) != 0) continue;
        if (std::all_of(word.begin() + std::ptrdiff_t(release.size()), word.end(), isDigit)) return true;
    }
    return false;
}

// Reads a bundle's Contents/Info.plist below its open folder, never through a link.
std::optional<std::string> identifierBeneath(int bundleFd) {
    struct stat st {};
    const UniqueFd fd(FileSystem::openRegularFileBeneath(bundleFd, "Contents/Info.plist", &st));
    if (!fd.valid()) return std::nullopt;
    std::string data;
    bool ok = size_t(st.st_size) <= InfoPlist::kMaxBytes;
    if (ok) {
        data.resize(size_t(st.st_size));
        size_t got = 0;
        while (got < data.size()) {
            const ssize_t n = ::read(fd.get(), data.data() + got, data.size() - got);
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) break;
            got += size_t(n);
        }
        data.resize(got);
    }
    return ok ? InfoPlist::bundleIdentifier(data) : std::nullopt;
}

// The visible entries of a folder, opened through its resolved path.
struct Listing {
    std::string path;  // resolved
    UniqueFd fd;
    std::vector<std::string> names;
};

// A folder that is not there is passed over; one that is there but cannot be read is added to
// `unreadable` (when given) with its reason.
bool list(const std::string& folder, Listing& out, std::vector<std::string>* unreadable) {
    auto fail = [&](int error) {
        if (unreadable && error != ENOENT && error != ENOTDIR) unreadable->push_back(FileSystem::startFolderFailure(folder, error));
        return false;
    };
    std::optional<std::string> real = FileSystem::realPath(folder);
    if (!real) return fail(errno);
    out.path = *real;
    out.fd.reset(FileSystem::openDirectory(out.path));
    if (!out.fd.valid()) return fail(errno);
    DirectoryReader reader(::fcntl(out.fd.get(), F_DUPFD_CLOEXEC, 0));
    reader.forEach([&](const char* name, size_t len) {
        if (len > 0 && name[0] != '.') out.names.emplace_back(name, len);
        return true;
    });
    std::sort(out.names.begin(), out.names.end());
    return true;
}

// The program and arguments of a desktop entry's Exec= value, quotes and escapes undone.
std::vector<std::string> execWords(std::string_view value) {
    std::vector<std::string> words;
    std::string word;
    bool inWord = false, quoted = false;
    for (size_t i = 0; i < value.size(); ++i) {
        const char c = value[i];
        if (quoted) {
            if (c == '\\' && i + 1 < value.size()) {
                word += value[++i];
            } else if (c == '"') {
                quoted = false;
            } else {
                word += c;
            }
        } else if (c == '"') {
            quoted = inWord = true;
        } else if (c == ' ' || c == '\t') {
            if (inWord) words.push_back(std::move(word));
            word.clear();
            inWord = false;
        } else {
            word += c;
            inWord = true;
        }
    }
    if (inWord) words.push_back(std::move(word));
    return words;
}

// Every word of every Exec= line of a desktop entry file.
std::vector<std::string> execWordsOfFile(const std::string& content) {
    std::vector<std::string> out;
    FileSystem::forEachLine(content, [&](std::string_view line) {
        if (line.substr(0, 4) != "Exec") return true;
        line.remove_prefix(4);
        while (!line.empty() && line.front() == ' ') line.remove_prefix(1);
        if (line.empty() || line.front() != '=') return true;  // "ExecFoo=" or a localised key
        line.remove_prefix(1);
        for (std::string& word : execWords(line)) out.push_back(std::move(word));
        return true;
    });
    return out;
}

// Launchers are small; a larger file is not read.
constexpr int64_t kMaxLauncherBytes = 1024 * 1024;

}  // namespace

std::vector<AppUninstaller::SourceFolder> AppUninstaller::defaultLocations() {
    const std::string home = SystemPaths::home();
    std::string downloads = SystemPaths::userDirectory("DOWNLOAD");
    if (downloads.empty()) downloads = FileSystem::join(home, "Downloads");
    return {
        SourceFolder("/Applications", true, false),
        SourceFolder(FileSystem::join(home, "Applications"), true, true),
        SourceFolder(FileSystem::join(home, ".local/bin"), false, true),
        SourceFolder(downloads, false, true),
        SourceFolder("/opt", false, true),
    };
}

int64_t AppUninstaller::directoryBytes(const std::string& path) {
    // What moving the item frees, as du counts it; a link at the path is the link.
    const auto totals = DiskUsage::ofPath(path);
    return totals ? totals->bytes : 0;
}

int64_t AppUninstaller::itemBytes(const FoundItem& item) {
    // The measurement never follows a link, at the path itself included.
    return directoryBytes(item.path());
}

std::string AppUninstaller::appImageKey(std::string_view fileName) {
    std::string_view stem = fileName;
    if (endsWithLower(stem, ".appimage")) stem.remove_suffix(9);
    for (;;) {
        bool cut = false;
        for (std::string_view part : kArchitectureParts) {
            if (stem.size() > part.size() + 1 && endsWithLower(stem, part) && isSeparator(stem[stem.size() - part.size() - 1])) {
                stem.remove_suffix(part.size() + 1);
                cut = true;
                break;
            }
        }
        // A name that is an architecture part and nothing else stays whole ("x86_64", not "x86").
        if (!cut && std::find(std::begin(kArchitectureParts), std::end(kArchitectureParts), lower(stem)) !=
                        std::end(kArchitectureParts))
            break;
        if (!cut) {
            size_t sep = stem.size();
            while (sep > 0 && !isSeparator(stem[sep - 1])) --sep;
            if (sep > 1 && isVersionPart(stem.substr(sep))) {
                stem = stem.substr(0, sep - 1);
                cut = true;
            }
        }
        if (!cut) break;
    }
    return lower(stem);
}

bool AppUninstaller::isPlainComponent(std::string_view text) {
    return !text.empty() && text != "." && text != ".." && text.find('/') == std::string_view::npos &&
           text.find('\0') == std::string_view::npos;
}

std::optional<std::string> AppUninstaller::bundleIdentifier(const std::string& infoPlistPath) {
    std::string data;
    if (!FileSystem::readRegularFile(infoPlistPath, int64_t(InfoPlist::kMaxBytes), data)) return std::nullopt;
    return InfoPlist::bundleIdentifier(data);
}

namespace {

// The applications directly inside the folders, copies under one key merged, keys in the order
// first met so that the result does not depend on hashing.
std::vector<std::pair<std::string, Found>> findApplications(const std::vector<AppUninstaller::SourceFolder>& sourceDirectories,
                                                            std::vector<std::string>* unreadable) {
    std::vector<std::pair<std::string, Found>> found;
    std::unordered_map<std::string, size_t> byKey;
    for (const AppUninstaller::SourceFolder& folder : sourceDirectories) {
        Listing listing;
        if (!list(folder.path, listing, unreadable)) continue;
        for (const std::string& entry : listing.names) {
            const std::string_view ext = PathExtension::of(entry);
            const bool isBundle = folder.bundles && ext == "app";
            const bool isAppImage = folder.appImages && lower(ext) == "appimage";
            if (!isBundle && !isAppImage) continue;
            // The entry itself must be the folder or the file: a link would move as a link and
            // leave the application it points to in place, without its data.
            std::optional<FoundItem> item = FoundItem::inFolder(listing.fd.get(), listing.path, entry);
            if (!item || (isBundle && !item->isDirectory()) || (isAppImage && !S_ISREG(item->mode))) continue;
            const std::string name(PathExtension::stem(entry));
            std::optional<std::string> identifier;
            std::string key;
            if (isBundle) {
                const UniqueFd bundleFd(::openat(listing.fd.get(), entry.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
                if (bundleFd.valid()) identifier = identifierBeneath(bundleFd.get());
                key = identifier.value_or(name);
            } else {
                key = AppUninstaller::appImageKey(entry);
            }
            const int64_t bytes = AppUninstaller::itemBytes(*item);
            auto [it, inserted] = byKey.try_emplace(key, found.size());
            if (inserted) found.emplace_back(key, Found {});
            Found& app = found[it->second].second;
            app.name = name;
            app.execPaths.push_back(FileSystem::join(folder.path, entry));
            app.execPaths.push_back(item->path());
            app.bundles.push_back(std::move(*item));
            app.bytes += bytes;
            app.matchNames.insert(isBundle ? lower(name) : key);
            if (identifier) app.matchNames.insert(lower(*identifier));
        }
    }
    return found;
}

// Adds the entry of a listed folder as a component when it still is there and takes space. A
// mount point, or a folder holding one, is never offered: a move would carry the mounted volume
// into the Trash. The table names them by path, so no mount is touched.
void addComponent(std::vector<UninstallComponent>& list, const Listing& folder, const std::string& entry, const char* label,
                  const MountTree& mounts) {
    if (MountTree::holdsMountBelow(mounts.at(folder.path), entry)) return;
    std::optional<FoundItem> item = FoundItem::inFolder(folder.fd.get(), folder.path, entry);
    if (!item) return;
    const int64_t bytes = AppUninstaller::itemBytes(*item);
    if (bytes >= 1) list.push_back(UninstallComponent {item->path(), bytes, label, std::move(*item)});
}

// The four XDG folders listed once, in the order their leftovers are listed; settings also
// match "<key>rc" files.
class LeftoverFolders {
public:
    LeftoverFolders(const std::string& cache, const std::string& data, const std::string& config, const std::string& state,
                    std::vector<std::string>* unreadable)
        : folders_ {{{cache, "Caches", false}, {data, "Data", false}, {config, "Settings", true}, {state, "Logs", false}}} {
        for (size_t f = 0; f < folders_.size(); ++f) {
            if (!list(folders_[f].path, listings_[f], unreadable)) continue;
            for (const std::string& entry : listings_[f].names)
                if (!SharedNames::isShared(entry)) byName_[f][lower(entry)].push_back(entry);
        }
    }

    // The entries named like one of the lower-case names, folder by folder, each once.
    void find(const std::vector<std::string>& names, std::vector<UninstallComponent>& out, const MountTree& mounts) const {
        for (size_t f = 0; f < folders_.size(); ++f) {
            std::set<std::string> entries;
            for (const std::string& name : names) {
                for (const std::string& wanted : {name, folders_[f].rcFiles ? name + "rc" : std::string()}) {
                    if (wanted.empty()) continue;
                    auto it = byName_[f].find(wanted);
                    if (it != byName_[f].end()) entries.insert(it->second.begin(), it->second.end());
                }
            }
            for (const std::string& entry : entries) addComponent(out, listings_[f], entry, folders_[f].label, mounts);
        }
    }

private:
    struct Folder {
        std::string path;
        const char* label;
        bool rcFiles;
    };
    std::array<Folder, 4> folders_;
    std::array<Listing, 4> listings_;
    // Per folder: lower-case name to the entries of that name, shared names left out.
    std::array<std::map<std::string, std::vector<std::string>>, 4> byName_;
};

// The desktop entries of a launcher folder with the Exec= words of each.
class LauncherFolder {
public:
    LauncherFolder(const std::string& path, std::vector<std::string>* unreadable) {
        if (!list(path, listing_, unreadable)) return;
        std::string content;
        for (const std::string& entry : listing_.names) {
            if (!entry.ends_with(".desktop")) continue;
            if (!FileSystem::readRegularFile(FileSystem::join(listing_.path, entry), kMaxLauncherBytes, content)) continue;
            words_.emplace_back(entry, execWordsOfFile(content));
        }
    }

    // The launchers whose Exec= names one of the paths.
    void find(const std::vector<std::string>& execPaths, std::vector<UninstallComponent>& out, const MountTree& mounts) const {
        for (const auto& [entry, words] : words_) {
            const bool namesCopy = std::any_of(words.begin(), words.end(), [&](const std::string& word) {
                return std::find(execPaths.begin(), execPaths.end(), word) != execPaths.end();
            });
            if (namesCopy) addComponent(out, listing_, entry, "Launcher", mounts);
        }
    }

private:
    Listing listing_;
    std::vector<std::pair<std::string, std::vector<std::string>>> words_;
};

}  // namespace

std::vector<UninstallableApp> AppUninstaller::scanApplications(const std::vector<SourceFolder>& sourceDirectories,
                                                               const std::optional<std::string>& home,
                                                               std::vector<std::string>* unreadable) {
    std::vector<std::pair<std::string, Found>> found = findApplications(sourceDirectories, unreadable);

    auto xdg = [&](const char* underHome, std::string (*current)()) {
        return home ? FileSystem::join(*home, underHome) : current();
    };
    const std::string dataFolder = xdg(".local/share", &SystemPaths::dataHome);
    const std::string configFolder = xdg(".config", &SystemPaths::configHome);
    const LeftoverFolders leftovers(xdg(".cache", &SystemPaths::cacheHome), dataFolder, configFolder,
                                    xdg(".local/state", &SystemPaths::stateHome), unreadable);
    // Menu launchers, and autostart entries that would start a copy from the Trash.
    const LauncherFolder launchers[] = {LauncherFolder(FileSystem::join(dataFolder, "applications"), unreadable),
                                        LauncherFolder(FileSystem::join(configFolder, "autostart"), unreadable)};
    const SystemPrograms systemPrograms;
    const MountTree mounts {MountTable()};

    std::vector<UninstallableApp> apps;
    apps.reserve(found.size());
    for (auto& [key, app] : found) {
        UninstallableApp out;
        out.id = key;
        out.name = app.name;
        out.bundlePath = app.bundles.back().path();
        out.bundles = std::move(app.bundles);
        out.bundleBytes = app.bytes;
        // "" would be no name, ".." the folder above, "git" what the system's own git keeps:
        // such a key or identifier finds no leftovers by name. What every program shares
        // ("dconf", "applications") was left out of the folders' listings already, by its exact
        // spelling: a key "session" still finds the messenger's own "Session".
        std::vector<std::string> names;
        for (const std::string& name : app.matchNames)
            if (isPlainComponent(name) && !systemPrograms.contains(name)) names.push_back(name);
        leftovers.find(names, out.components, mounts);
        for (const LauncherFolder& folder : launchers) folder.find(app.execPaths, out.components, mounts);
        apps.push_back(std::move(out));
    }
    std::stable_sort(apps.begin(), apps.end(), [](const UninstallableApp& a, const UninstallableApp& b) {
        const int64_t ta = a.totalBytes(), tb = b.totalBytes();
        if (ta != tb) return ta > tb;
        return a.name < b.name;
    });
    return apps;
}

}  // namespace kestrova
