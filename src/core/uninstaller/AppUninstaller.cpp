#include "core/uninstaller/AppUninstaller.h"

#include "core/scan/PathExtension.h"
#include "platform/DirectoryReader.h"
#include "platform/DiskUsage.h"
#include "platform/FileSystem.h"
#include "platform/SystemPaths.h"

#include <plist/plist.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <memory>
#include <sys/stat.h>
#include <unistd.h>
#include <unordered_map>

namespace kestrova {

namespace {

// Info.plist files are small; a larger one is not read.
constexpr size_t kMaxInfoPlistBytes = 4 * 1024 * 1024;

struct LeftoverRow {
    const char* prefix;  // the relative path before the key or name
    const char* suffix;  // appended after it
    bool byKey;          // formed from the key (else from the name)
    const char* label;
};

// The eight places an application leaves data in, relative to the home folder.
constexpr LeftoverRow kLeftovers[] = {
    {"Library/Containers/", "", true, "Container data"},
    {"Library/Group Containers/", "", true, "Group container"},
    {"Library/Caches/", "", true, "Caches"},
    {"Library/Application Support/", "", false, "Application Support"},
    {"Library/Preferences/", ".plist", true, "Preferences"},
    {"Library/Logs/", "", false, "Logs"},
    {"Library/Saved Application State/", ".savedState", true, "Saved State"},
    {"Library/WebKit/", "", true, "WebKit data"},
};

bool isDirectoryFollowing(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

struct Found {
    std::string name;
    std::vector<std::string> paths;
    int64_t bytes = 0;
};

}  // namespace

const std::vector<std::string>& AppUninstaller::defaultLocations() {
    static const std::vector<std::string> locations = [] {
        std::vector<std::string> list{"/Applications"};
        const std::string user = FileSystem::join(SystemPaths::home(), "Applications");
        if (isDirectoryFollowing(user)) list.push_back(user);
        return list;
    }();
    return locations;
}

int64_t AppUninstaller::directoryBytes(const std::string& path) {
    // What moving the item frees, as du counts it; a link at the path is the link.
    const auto totals = DiskUsage::ofPath(path);
    return totals ? totals->bytes : 0;
}

std::string AppUninstaller::libraryPath(const std::string& home, std::string_view relative) {
    struct Mapping {
        std::string_view from;
        std::string_view to;
    };
    static constexpr Mapping kMap[] = {
        {"Library/Caches/", ".cache/"},
        {"Library/Application Support/", ".local/share/"},
        {"Library/Preferences/", ".config/"},
        {"Library/Logs/", ".local/state/"},
    };
    for (const Mapping& m : kMap) {
        if (relative.substr(0, m.from.size()) != m.from) continue;
        std::string rest(relative.substr(m.from.size()));
        if (m.from == "Library/Preferences/" && rest.size() > 6 && rest.ends_with(".plist")) rest.resize(rest.size() - 6);
        return FileSystem::join(home, std::string(m.to) + rest);
    }
    return FileSystem::join(home, relative);
}

bool AppUninstaller::isPlainComponent(std::string_view text) {
    return !text.empty() && text != "." && text != ".." && text.find('/') == std::string_view::npos &&
           text.find('\0') == std::string_view::npos;
}

std::optional<std::string> AppUninstaller::bundleIdentifier(const std::string& infoPlistPath) {
    const int fd = FileSystem::openRegularFile(infoPlistPath);
    if (fd < 0) return std::nullopt;
    std::string data;
    char buffer[65536];
    for (;;) {
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        data.append(buffer, size_t(n));
        if (data.size() > kMaxInfoPlistBytes) {
            ::close(fd);
            return std::nullopt;
        }
    }
    ::close(fd);
    if (data.empty()) return std::nullopt;
    plist_t root = nullptr;
    plist_from_memory(data.data(), uint32_t(data.size()), &root);
    if (!root) return std::nullopt;
    std::unique_ptr<void, void (*)(plist_t)> owner(root, plist_free);
    if (plist_get_node_type(root) != PLIST_DICT) return std::nullopt;
    plist_t item = plist_dict_get_item(root, "CFBundleIdentifier");
    if (!item || plist_get_node_type(item) != PLIST_STRING) return std::nullopt;
    uint64_t length = 0;
    const char* text = plist_get_string_ptr(item, &length);
    if (!text) return std::nullopt;
    return std::string(text, size_t(length));
}

void AppUninstaller::appendIfExists(const std::string& path, const std::string& label,
                                    std::vector<UninstallComponent>& list) {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) return;
    const int64_t bytes = directoryBytes(path);
    if (bytes >= 1) list.push_back(UninstallComponent{path, bytes, label});
}

std::vector<UninstallableApp> AppUninstaller::scanApplications(const std::vector<std::string>& sourceDirectories,
                                                               const std::optional<std::string>& home) {
    // Keys in the order first met, so the result does not depend on hashing.
    std::vector<std::string> order;
    std::unordered_map<std::string, Found> byKey;
    for (const std::string& folder : sourceDirectories) {
        const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (fd < 0) continue;
        DirectoryReader reader(fd);
        std::vector<std::string> names;
        reader.forEach([&](const char* name, size_t len) {
            if (len > 0 && name[0] != '.') names.emplace_back(name, len);
            return true;
        });
        for (const std::string& entry : names) {
            const std::string path = FileSystem::join(folder, entry);
            const std::string_view ext = PathExtension::of(entry);
            std::optional<std::string> identifier;
            struct stat st {};
            if (ext == "app") {
                // A bundle is a folder (reached through a link too, as the system's bundles are).
                if (::stat(path.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) continue;
                identifier = bundleIdentifier(FileSystem::join(path, "Contents/Info.plist"));
            } else if (ext == "AppImage") {
                if (::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) continue;
            } else {
                continue;
            }
            const std::string name(PathExtension::stem(entry));
            const std::string key = identifier.value_or(name);
            const int64_t bytes = directoryBytes(path);
            auto [it, inserted] = byKey.try_emplace(key);
            if (inserted) order.push_back(key);
            it->second.name = name;
            it->second.paths.push_back(path);
            it->second.bytes += bytes;
        }
    }

    const std::string homeFolder = home.value_or(SystemPaths::home());
    std::vector<UninstallableApp> apps;
    apps.reserve(order.size());
    for (const std::string& key : order) {
        Found& found = byKey[key];
        UninstallableApp app;
        app.id = key;
        app.name = found.name;
        app.bundlePath = found.paths.back();
        app.bundlePaths = std::move(found.paths);
        app.bundleBytes = found.bytes;
        for (const LeftoverRow& row : kLeftovers) {
            const std::string& part = row.byKey ? key : app.name;
            // "" would name all of Caches, ".." the folder above: such rows are not looked at.
            if (!isPlainComponent(part)) continue;
            appendIfExists(libraryPath(homeFolder, std::string(row.prefix) + part + row.suffix), row.label, app.components);
        }
        apps.push_back(std::move(app));
    }
    std::stable_sort(apps.begin(), apps.end(), [](const UninstallableApp& a, const UninstallableApp& b) {
        const int64_t ta = a.totalBytes(), tb = b.totalBytes();
        if (ta != tb) return ta > tb;
        return a.name < b.name;
    });
    return apps;
}

}  // namespace kestrova
