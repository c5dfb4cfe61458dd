#include "core/devcache/DevCacheCleaner.h"

#include "core/parallel/ParallelFor.h"
#include "core/scan/ByteFormatter.h"
#include "platform/DirectoryReader.h"
#include "platform/FileSystem.h"
#include "platform/Trash.h"

#include <algorithm>
#include <dirent.h>
#include <fcntl.h>
#include <memory>
#include <sys/stat.h>
#include <unistd.h>
#include <unordered_set>

namespace kestrova {

namespace {

constexpr size_t kBufferSize = 64 * 1024;

bool endsWith(std::string_view s, std::string_view suffix) {
    return s.size() >= suffix.size() && s.substr(s.size() - suffix.size()) == suffix;
}

// Whether a listed entry is a folder (links are not), asking the file system only when the
// listing does not say. Nothing when its status cannot be read.
std::optional<bool> isFolder(int dirfd, const char* name, unsigned char type) {
    if (type == DT_DIR) return true;
    if (type != DT_UNKNOWN) return false;
    struct stat st {};
    if (::fstatat(dirfd, name, &st, AT_SYMLINK_NOFOLLOW) != 0) return std::nullopt;
    return S_ISDIR(st.st_mode);
}

// Opens a folder for listing; -1 when it cannot be opened or is a pseudo file system, which
// counts as empty.
int openListable(const std::string& path) {
    int fd = FileSystem::openDirectory(path);
    if (fd >= 0 && FileSystem::isPseudoFileSystem(fd)) {
        ::close(fd);
        return -1;
    }
    return fd;
}

int64_t modificationSeconds(const struct stat& st) {
    return int64_t(st.st_mtim.tv_sec);
}

}  // namespace

// ---- Category ----------------------------------------------------------------------------------

std::string DevCacheCleaner::Category::rawValue() const {
    switch (value_) {
    case xcode: return "xcode";
    case packageManagers: return "packageManagers";
    case languageCaches: return "languageCaches";
    case buildDirs: return "buildDirs";
    }
    return {};
}

std::string DevCacheCleaner::Category::displayName() const {
    switch (value_) {
    case xcode: return "Xcode";
    case packageManagers: return "Package managers";
    case languageCaches: return "Language caches";
    case buildDirs: return "Build folders";
    }
    return {};
}

std::string DevCacheCleaner::Category::systemImage() const {
    switch (value_) {
    case xcode: return "macwindow.badge.plus";
    case packageManagers: return "shippingbox";
    case languageCaches: return "chevron.left.forwardslash.chevron.right";
    case buildDirs: return "wrench.and.screwdriver";
    }
    return {};
}

const std::array<DevCacheCleaner::Category, 4>& DevCacheCleaner::Category::allCases() {
    static const std::array<Category, 4> cases {xcode, packageManagers, languageCaches, buildDirs};
    return cases;
}

std::optional<DevCacheCleaner::Category> DevCacheCleaner::Category::fromRawValue(std::string_view raw) {
    for (Category c : allCases())
        if (c.rawValue() == raw) return c;
    return std::nullopt;
}

// ---- CacheItem ---------------------------------------------------------------------------------

std::string DevCacheCleaner::CacheItem::formattedBytes() const {
    return ByteFormatter::string(bytes, 1);
}

std::string DevCacheCleaner::CacheItem::formattedItems() const {
    return ByteFormatter::grouped(itemCount) + (itemCount == 1 ? " item" : " items");
}

// ---- Tables ------------------------------------------------------------------------------------

const std::vector<DevCacheCleaner::Location>& DevCacheCleaner::curatedLocations() {
    // Per-user caches live under ~/.cache here; the Xcode and simulator rows keep their paths
    // and find nothing on this system.
    static const std::vector<Location> table {
        {"Xcode DerivedData", "Library/Developer/Xcode/DerivedData", Category::xcode},
        {"Xcode Archives", "Library/Developer/Xcode/Archives", Category::xcode},
        {"iOS DeviceSupport", "Library/Developer/Xcode/iOS DeviceSupport", Category::xcode},
        {"CoreSimulator Devices", "Library/Developer/CoreSimulator/Devices", Category::xcode},
        {"CoreSimulator Caches", "Library/Developer/CoreSimulator/Caches", Category::xcode},
        {"SwiftPM Cache", ".cache/org.swift.swiftpm", Category::packageManagers},
        {"CocoaPods Cache", ".cache/CocoaPods", Category::packageManagers},
        {"Carthage Cache", ".cache/org.carthage.Carthage", Category::packageManagers},
        {"Gradle Caches", ".gradle/caches", Category::packageManagers},
        {"Maven Repository", ".m2/repository", Category::packageManagers},
        {"npm Cache", ".npm/_cacache", Category::packageManagers},
        {"Yarn Cache", ".yarn", Category::packageManagers},
        {"pnpm Store", ".cache/pnpm", Category::packageManagers},
        {"NuGet Packages", ".nuget/packages", Category::packageManagers},
        {"pip Cache", ".cache/pip", Category::languageCaches},
        {"go Build Cache", ".cache/go-build", Category::languageCaches},
        {"go Module Cache", "go/pkg/mod", Category::languageCaches},
        {"Cargo Registry", ".cargo/registry", Category::languageCaches},
        {"Cargo Git Cache", ".cargo/git", Category::languageCaches},
        {"Ruby Gems Cache", ".cache/com.apple.RubyGems", Category::languageCaches},
    };
    return table;
}

const std::vector<std::string>& DevCacheCleaner::buildDirectoryNames() {
    static const std::vector<std::string> names {"node_modules", ".build",        "DerivedData", "Pods",
                                                 "__pycache__",  ".venv",         "vendor/bundle", ".swiftpm"};
    return names;
}

const std::vector<std::string>& DevCacheCleaner::neverEnteredNames() {
    static const std::vector<std::string> names {".git", ".Trash", "Library"};
    return names;
}

// ---- Measuring ---------------------------------------------------------------------------------

std::optional<DevCacheCleaner::Metrics> DevCacheCleaner::metrics(const std::string& path) {
    struct stat rootStat {};
    if (!FileSystem::statPath(path, rootStat) || !S_ISDIR(rootStat.st_mode)) return std::nullopt;
    int rootFd = FileSystem::openDirectory(path);
    if (rootFd < 0) return std::nullopt;
    if (FileSystem::isPseudoFileSystem(rootFd)) {
        ::close(rootFd);
        return Metrics {};
    }

    auto buffer = std::make_unique_for_overwrite<char[]>(kBufferSize);
    Metrics m;
    std::vector<std::string> pending;
    auto list = [&](int fd, const std::string& folder) {
        DirectoryReader reader(fd, buffer.get(), kBufferSize);
        const int dirfd = reader.fd();
        reader.forEachWithType([&](const char* name, size_t length, unsigned char type) {
            if (type == DT_DIR) {
                // Bundles are measured as the folder they are, not by their contents.
                if (!endsWith(std::string_view(name, length), ".app")) pending.push_back(FileSystem::join(folder, {name, length}));
                return true;
            }
            struct stat st {};
            if (::fstatat(dirfd, name, &st, AT_SYMLINK_NOFOLLOW) != 0) return true;  // gone or unreadable
            if (S_ISDIR(st.st_mode)) {
                if (!endsWith(std::string_view(name, length), ".app")) pending.push_back(FileSystem::join(folder, {name, length}));
                return true;
            }
            ++m.count;
            m.bytes += int64_t(st.st_size);
            const int64_t modified = modificationSeconds(st);
            if (!m.modified || *m.modified < modified) m.modified = modified;
            return true;
        });
    };
    list(rootFd, path);
    while (!pending.empty()) {
        const std::string folder = std::move(pending.back());
        pending.pop_back();
        const int fd = openListable(folder);
        if (fd >= 0) list(fd, folder);
    }
    return m;
}

std::optional<DevCacheCleaner::CacheItem> DevCacheCleaner::item(const Location& location, const std::string& home) {
    const std::string path = FileSystem::join(home, location.subpath);
    const auto m = metrics(path);
    if (!m) return std::nullopt;
    return CacheItem {path, location.name, path, location.category, m->bytes, m->count, m->modified};
}

std::vector<DevCacheCleaner::CacheItem> DevCacheCleaner::scanCurated(const std::string& home, const Progress& progress) {
    const auto& rows = curatedLocations();
    const size_t n = rows.size();
    const double d = n < 2 ? 1.0 : double(n);
    std::vector<CacheItem> items;
    for (size_t i = 0; i < n; ++i) {
        if (auto it = item(rows[i], home)) items.push_back(std::move(*it));
        if (i % 5 == 0 && progress) progress(double(i) / d);
    }
    if (progress) progress(1.0);
    std::stable_sort(items.begin(), items.end(), [](const CacheItem& a, const CacheItem& b) { return a.bytes > b.bytes; });
    return items;
}

// ---- The deep search ---------------------------------------------------------------------------

std::vector<DevCacheCleaner::CacheItem> DevCacheCleaner::findBuildDirectories(const std::string& root,
                                                                              const std::vector<std::string>& names,
                                                                              const Progress& progress,
                                                                              const CancelTest& isCancelled) {
    const std::unordered_set<std::string_view> wanted(names.begin(), names.end());
    const auto& never = neverEnteredNames();
    const std::unordered_set<std::string_view> skipped(never.begin(), never.end());

    // The walk only lists folders; the found ones are measured afterwards, in parallel, and
    // kept in the order found, which is the order the sort falls back on.
    auto buffer = std::make_unique_for_overwrite<char[]>(kBufferSize);
    std::vector<std::string> found;
    std::vector<std::string> stack {root};
    bool cancelled = false;
    while (!stack.empty()) {
        const std::string folder = std::move(stack.back());
        stack.pop_back();
        if (isCancelled && isCancelled()) {
            cancelled = true;
            break;
        }
        DirectoryReader reader(openListable(folder), buffer.get(), kBufferSize);
        if (!reader.isOpen()) continue;  // unreadable: counts as empty
        const int dirfd = reader.fd();
        reader.forEachWithType([&](const char* name, size_t length, unsigned char type) {
            const auto folderEntry = isFolder(dirfd, name, type);
            if (!folderEntry || !*folderEntry) return true;  // not a folder, a link, or unreadable
            const std::string_view own(name, length);
            if (wanted.count(own)) found.push_back(FileSystem::join(folder, own));
            else if (own.front() != '.' && !skipped.count(own)) stack.push_back(FileSystem::join(folder, own));
            return true;
        });
    }

    std::vector<std::optional<Metrics>> measured(found.size());
    parallelFor(found.size(), [&](size_t i) { measured[i] = metrics(found[i]); });
    std::vector<CacheItem> items;
    items.reserve(found.size());
    for (size_t i = 0; i < found.size(); ++i) {
        if (!measured[i]) continue;  // gone meanwhile
        const std::string& path = found[i];
        const size_t slash = path.find_last_of('/');
        std::string own = slash == std::string::npos ? path : path.substr(slash + 1);
        items.push_back(CacheItem {path, std::move(own), path, Category::buildDirs, measured[i]->bytes, measured[i]->count,
                                   measured[i]->modified});
    }
    if (cancelled) return items;
    if (progress) progress(1.0);
    std::stable_sort(items.begin(), items.end(), [](const CacheItem& a, const CacheItem& b) { return a.bytes > b.bytes; });
    return items;
}

// ---- The Trash ---------------------------------------------------------------------------------

std::vector<std::string> DevCacheCleaner::trash(const std::vector<CacheItem>& items) {
    std::vector<std::string> moved;
    for (const CacheItem& item : items)
        if (Trash::moveToTrash(item.path)) moved.push_back(item.id);
    return moved;
}

}  // namespace kestrova

std::size_t std::hash<kestrova::DevCacheCleaner::CacheItem>::operator()(
    const kestrova::DevCacheCleaner::CacheItem& item) const noexcept {
    std::size_t h = 0;
    auto mix = [&h](std::size_t v) { h ^= v + 0x9e3779b97f4a7c15ULL + (h << 6) + (h >> 2); };
    mix(std::hash<std::string>{}(item.id));
    mix(std::hash<std::string>{}(item.name));
    mix(std::hash<std::string>{}(item.path));
    mix(std::hash<int>{}(int(item.category.value())));
    mix(std::hash<int64_t>{}(item.bytes));
    mix(std::hash<int64_t>{}(item.itemCount));
    mix(item.lastModified ? std::hash<int64_t>{}(*item.lastModified) : 0x51ed27);
    return h;
}
