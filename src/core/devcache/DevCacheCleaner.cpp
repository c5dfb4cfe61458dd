#include "core/devcache/DevCacheCleaner.h"

#include "core/scan/ByteFormatter.h"
#include "platform/BeneathWalk.h"
#include "platform/DirectoryReader.h"
#include "platform/DiskUsage.h"
#include "platform/FileSystem.h"
#include "platform/MountKinds.h"
#include "platform/MountTable.h"
#include "platform/MountTree.h"
#include "platform/Processors.h"
#include "platform/Trash.h"
#include "platform/UniqueFd.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cerrno>
#include <condition_variable>
#include <dirent.h>
#include <fcntl.h>
#include <memory>
#include <mutex>
#include <sys/stat.h>
#include <system_error>
#include <thread>
#include <unistd.h>
#include <unordered_map>
#include <unordered_set>

namespace kestrova {

namespace {

bool byBytesDescending(const DevCacheCleaner::CacheItem& a, const DevCacheCleaner::CacheItem& b) {
    return a.bytes > b.bytes;
}

std::optional<DevCacheCleaner::Metrics> metricsOf(const std::optional<DiskUsage::Totals>& totals) {
    if (!totals) return std::nullopt;
    return DevCacheCleaner::Metrics {totals->bytes, totals->files, totals->newestModified};
}

// Opens `relative` below the open folder `rootFd` as a folder without following a link, and
// measures it; `expected`, when given, is the identity it must still have.
std::optional<DevCacheCleaner::Metrics> measureBelow(int rootFd, std::string_view relative, struct stat& st,
                                                     const std::optional<FileIdentity>& expected,
                                                     const std::atomic<bool>* cancel, MountKinds& mounts) {
    const UniqueFd fd(FileSystem::openBeneath(rootFd, relative, O_RDONLY | O_DIRECTORY));
    if (!fd.valid() || ::fstat(fd.get(), &st) != 0) return std::nullopt;
    if (expected && !expected->matches(st)) return std::nullopt;  // replaced since it was listed
    return metricsOf(DiskUsage::ofFolder(fd.get(), st, cancel, &mounts));
}

// Whether the folder `name` of the open folder `dirfd`, still the one `st` describes, holds a
// file named like one of the rule's markers at its top (a link only where the rule counts one).
bool holdsMarker(int dirfd, const std::string& name, const struct stat& st, const DevCacheCleaner::MarkedName& rule) {
    const UniqueFd fd(::openat(dirfd, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    struct stat now {};
    if (!fd.valid() || ::fstat(fd.get(), &now) != 0 || !FileIdentity::of(st).matches(now)) return false;
    return std::any_of(rule.markers.begin(), rule.markers.end(), [&](const std::string& marker) {
        struct stat m {};
        return ::fstatat(fd.get(), marker.c_str(), &m, AT_SYMLINK_NOFOLLOW) == 0 &&
               (S_ISREG(m.st_mode) || (S_ISLNK(m.st_mode) && rule.linkMarks()));
    });
}

}  // namespace

// ---- Category ----------------------------------------------------------------------------------

std::string DevCacheCleaner::Category::rawValue() const {
    switch (value_) {
    case nativeBuilds: return "xcode";
    case packageManagers: return "packageManagers";
    case languageCaches: return "languageCaches";
    case buildDirs: return "buildDirs";
    }
    return {};
}

std::string DevCacheCleaner::Category::displayName() const {
    switch (value_) {
    // Named after what it holds on Linux: the build output of native projects.
    case nativeBuilds: return "Native builds";
    case packageManagers: return "Package managers";
    case languageCaches: return "Language caches";
    case buildDirs: return "Build folders";
    }
    return {};
}

std::string DevCacheCleaner::Category::systemImage() const {
    switch (value_) {
    case nativeBuilds: return "macwindow.badge.plus";
    case packageManagers: return "shippingbox";
    case languageCaches: return "chevron.left.forwardslash.chevron.right";
    case buildDirs: return "wrench.and.screwdriver";
    }
    return {};
}

const std::array<DevCacheCleaner::Category, 4>& DevCacheCleaner::Category::allCases() {
    static const std::array<Category, 4> cases {nativeBuilds, packageManagers, languageCaches, buildDirs};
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
    // Per-user caches live under ~/.cache here. The native rows are the compiler and indexer
    // caches a C, C++ or Rust developer on Linux accumulates; each is made again on the next build.
    static const std::vector<Location> table {
        {"ccache", ".cache/ccache", Category::nativeBuilds},
        {"sccache", ".cache/sccache", Category::nativeBuilds},
        {"clangd Index", ".cache/clangd", Category::nativeBuilds},
        {"Bazel Cache", ".cache/bazel", Category::nativeBuilds},
        {"vcpkg Archives", ".cache/vcpkg/archives", Category::nativeBuilds},
        {"SwiftPM Cache", ".cache/org.swift.swiftpm", Category::packageManagers},
        {"CocoaPods Cache", ".cache/CocoaPods", Category::packageManagers},
        {"Carthage Cache", ".cache/org.carthage.Carthage", Category::packageManagers},
        {"Gradle Caches", ".gradle/caches", Category::packageManagers},
        {"Maven Repository", ".m2/repository", Category::packageManagers},
        {"npm Cache", ".npm/_cacache", Category::packageManagers},
        {"Yarn Cache", ".yarn", Category::packageManagers},
        {"Yarn 1 Cache", ".cache/yarn", Category::packageManagers},
        {"pnpm Store", ".cache/pnpm", Category::packageManagers},
        {"NuGet Packages", ".nuget/packages", Category::packageManagers},
        {"pip Cache", ".cache/pip", Category::languageCaches},
        {"go Build Cache", ".cache/go-build", Category::languageCaches},
        {"go Module Cache", "go/pkg/mod", Category::languageCaches},
        {"Cargo Registry", ".cargo/registry", Category::languageCaches},
        {"Cargo Git Cache", ".cargo/git", Category::languageCaches},
        // The gems RubyGems downloaded, kept per Ruby version in its gem folder: the XDG one, or
        // ~/.gem where that already exists. Not the whole gem folder: it also holds the
        // credentials for publishing gems.
        {"Ruby Gems Cache", ".local/share/gem/ruby/*/cache", Category::languageCaches, {".gem/ruby/*/cache"}},
    };
    return table;
}

const std::vector<std::string>& DevCacheCleaner::buildDirectoryNames() {
    static const std::vector<std::string> names {"node_modules",  ".build",       "DerivedData", "Pods",
                                                 "__pycache__",   ".venv",        "vendor/bundle", ".swiftpm",
                                                 ".pytest_cache", ".mypy_cache",  ".tox"};
    return names;
}

const std::vector<DevCacheCleaner::MarkedName>& DevCacheCleaner::markedBuildDirectories() {
    static const std::vector<MarkedName> table = BuildFolderMarkers::select({"target", "build", ".gradle"});
    return table;
}

const std::vector<std::string>& DevCacheCleaner::neverEnteredNames() {
    static const std::vector<std::string> names {".git", ".Trash", "Library"};
    return names;
}

// ---- Measuring ---------------------------------------------------------------------------------

std::optional<DevCacheCleaner::Metrics> DevCacheCleaner::metrics(const std::string& path) {
    struct stat st {};
    if (!FileSystem::statPath(path, st) || !S_ISDIR(st.st_mode)) return std::nullopt;
    return metricsOf(DiskUsage::ofPath(path));
}

namespace {

// The measured item of the folder `relative` below the open folder `rootFd` (the folder `root`
// names), or nothing when it is not a folder reached without a link, or is a mount point or holds
// one as the mount table names them (moving one would fail, or carry the mounted volume into the
// Trash).
std::optional<DevCacheCleaner::CacheItem> itemIn(int rootFd, const std::string& root, const MountTree::Node* rootMounts,
                                                 const std::string& relative, const std::string& name,
                                                 DevCacheCleaner::Category category) {
    struct stat rootStat {};
    if (rootFd < 0 || ::fstat(rootFd, &rootStat) != 0) return std::nullopt;
    if (MountTree::holdsMountBelow(rootMounts, relative)) return std::nullopt;
    MountKinds mounts;
    // A network or FUSE mount on the way is not asked: its server may no longer answer.
    if (mounts.passedOverBelow(rootFd, relative)) return std::nullopt;
    struct stat st {};
    const auto m = measureBelow(rootFd, relative, st, std::nullopt, nullptr, mounts);
    if (!m) return std::nullopt;
    const std::string path = FileSystem::join(root, relative);
    return DevCacheCleaner::CacheItem {path,     name,       path, category, m->bytes, m->count, m->modified, root,
                                       FileIdentity::of(rootStat), FileIdentity::of(st)};
}

// The folder a curated place starts from, and the place below it: its tool's own folder, the
// first folder of its subpath under the home, or the XDG folder the subpath begins with
// (".cache/", ".local/share/"), wherever that is. A start is taken as the folder it names, as the
// home is, so that a cache moved to another disk and linked back is still searched; below it no
// link is followed. A single name starts from the home itself.
std::pair<std::string, std::string> startOfPlace(const std::string& subpath, const std::string& home,
                                                 const std::string& cacheFolder, const std::string& dataFolder) {
    for (const auto& [prefix, folder] : {std::pair<std::string_view, const std::string*> {".cache/", &cacheFolder},
                                         std::pair<std::string_view, const std::string*> {".local/share/", &dataFolder}})
        if (subpath.starts_with(prefix)) return {*folder, subpath.substr(prefix.size())};
    const size_t slash = subpath.find('/');
    if (slash == std::string::npos) return {home, subpath};
    return {FileSystem::join(home, subpath.substr(0, slash)), subpath.substr(slash + 1)};
}

}  // namespace

std::optional<DevCacheCleaner::CacheItem> DevCacheCleaner::itemBelow(const std::string& root, const std::string& relative,
                                                                     const std::string& name, Category category) {
    const UniqueFd rootFd(FileSystem::openStartFolder(root));
    const MountTree mountTree {MountTable()};
    return itemIn(rootFd.get(), root, mountTree.atFolder(rootFd.get()), relative, name, category);
}

std::optional<DevCacheCleaner::CacheItem> DevCacheCleaner::item(const Location& location, const std::string& home) {
    const auto [root, relative] = startOfPlace(location.subpath, home, FileSystem::join(home, ".cache"),
                                               FileSystem::join(home, ".local/share"));
    return itemBelow(root, relative, location.name, location.category);
}

namespace {

// The places a subpath names below the open folder `rootFd`: itself, or where it holds a
// component "*", one per folder standing there, in name order (hidden ones and links left out).
std::vector<std::string> expandSubpath(int rootFd, const std::string& subpath) {
    const size_t star = subpath.find("/*/");
    if (star == std::string::npos) return {subpath};
    const std::string parent = subpath.substr(0, star), rest = subpath.substr(star + 3);
    if (rootFd < 0 || MountKinds().passedOverBelow(rootFd, parent)) return {};
    DirectoryReader reader(FileSystem::openBeneath(rootFd, parent, O_RDONLY | O_DIRECTORY));
    if (!reader.isOpen()) return {};
    std::vector<std::string> names;
    reader.forEachWithType([&](const char* name, size_t length, unsigned char type) {
        if (name[0] != '.' && (type == DT_DIR || type == DT_UNKNOWN)) names.emplace_back(name, length);
        return true;
    });
    std::sort(names.begin(), names.end());
    std::vector<std::string> places;
    for (const std::string& name : names) places.push_back(parent + "/" + name + "/" + rest);
    return places;
}

}  // namespace

std::vector<DevCacheCleaner::CacheItem> DevCacheCleaner::scanCurated(const std::string& home, const Progress& progress,
                                                                     const std::string& cacheHome,
                                                                     const std::string& dataHome, std::string* failure) {
    const auto& rows = curatedLocations();
    const size_t n = rows.size();
    const double d = n < 2 ? 1.0 : double(n);
    const std::string cacheFolder = cacheHome.empty() ? FileSystem::join(home, ".cache") : cacheHome;
    const std::string dataFolder = dataHome.empty() ? FileSystem::join(home, ".local/share") : dataHome;
    // Each start opened once, as the folder it names: the home by its path, a start inside it
    // from the home as opened (a home that cannot be read holds back all it holds), one elsewhere
    // (a moved XDG folder) by its path. The home must be readable, another start only when it is
    // there at all (a tool not installed has none).
    struct Start {
        UniqueFd fd;
        const MountTree::Node* mounts = nullptr;
    };
    const MountTree mountTree {MountTable()};
    std::unordered_map<std::string, Start> starts;
    const std::string homePrefix = home.ends_with('/') ? home : home + "/";
    auto startAt = [&](const std::string& root) -> const Start& {
        auto [it, added] = starts.try_emplace(root);
        if (!added) return it->second;
        const bool inHome = root != home && root.starts_with(homePrefix);
        const Start* homeStart = inHome ? &starts.at(home) : nullptr;
        if (homeStart && !homeStart->fd.valid()) return it->second;  // the home's failure says it
        it->second.fd.reset(homeStart ? ::openat(homeStart->fd.get(), root.c_str() + homePrefix.size(),
                                                 O_RDONLY | O_DIRECTORY | O_CLOEXEC)
                                      : FileSystem::openStartFolder(root));
        const int error = errno;
        if (it->second.fd.valid()) it->second.mounts = mountTree.atFolder(it->second.fd.get());
        else if (failure && failure->empty() && (root == home || (error != ENOENT && error != ENOTDIR)))
            *failure = FileSystem::startFolderFailure(root, error);
        return it->second;
    };
    startAt(home);
    std::vector<CacheItem> items;
    for (size_t i = 0; i < n; ++i) {
        const Location& row = rows[i];
        std::vector<std::string> subpaths {row.subpath};
        subpaths.insert(subpaths.end(), row.alsoAt.begin(), row.alsoAt.end());
        for (const std::string& subpath : subpaths) {
            const auto [root, relative] = startOfPlace(subpath, home, cacheFolder, dataFolder);
            const Start& start = startAt(root);
            for (const std::string& place : expandSubpath(start.fd.get(), relative))
                if (auto it = itemIn(start.fd.get(), root, start.mounts, place, row.name, row.category))
                    items.push_back(std::move(*it));
        }
        if (i % 5 == 0 && progress) progress(double(i) / d);
    }
    if (progress) progress(1.0);
    std::stable_sort(items.begin(), items.end(), byBytesDescending);
    return items;
}

// ---- The deep search ---------------------------------------------------------------------------

namespace {

DevCacheCleaner::MeasuringHook& measuringHook() {
    static DevCacheCleaner::MeasuringHook hook;
    return hook;
}

// Measures the folders the walk finds on threads of its own while the walk goes on, in the
// order found; a cancellation stops every measurement at once.
class FoundFolders {
public:
    struct Entry {
        std::string relative;
        std::string name;
        FileIdentity identity;
        std::optional<DevCacheCleaner::Metrics> metrics;  // set by the measuring thread
    };

    FoundFolders(int rootFd, MountKinds& mounts) : rootFd_(rootFd), mounts_(mounts) {}
    ~FoundFolders() {
        stop();
        join();
    }

    // Queues a found folder; the first one starts the measuring threads.
    void add(std::string relative, std::string name, const struct stat& st) {
        {
            std::lock_guard lock(mutex_);
            entries_.push_back(std::make_unique<Entry>(Entry {std::move(relative), std::move(name), FileIdentity::of(st), {}}));
        }
        if (threads_.empty()) start();
        wake_.notify_one();
    }

    // Stops every measurement now; what was not measured stays unmeasured.
    void stop() {
        cancel_.store(true, std::memory_order_relaxed);
        std::lock_guard lock(mutex_);
        closed_ = true;
        wake_.notify_all();
    }

    // Waits until every queued folder is measured, asking `isCancelled` now and then; false
    // when it answered true (the measuring then stopped at once).
    bool finish(const DevCacheCleaner::CancelTest& isCancelled) {
        std::unique_lock lock(mutex_);
        closed_ = true;
        wake_.notify_all();
        while (busyThreads_ > 0 || next_ < entries_.size()) {
            if (threads_.empty()) break;  // no thread could be started: the walking thread measures
            lock.unlock();
            if (isCancelled && isCancelled()) {
                stop();
                join();
                return false;
            }
            lock.lock();
            done_.wait_for(lock, std::chrono::milliseconds(10));
        }
        lock.unlock();
        join();
        return true;
    }

    // Waits for the measuring threads to end (after stop() or finish()).
    void join() {
        for (auto& t : threads_)
            if (t.joinable()) t.join();
        if (fallback_ && !cancel_.load(std::memory_order_relaxed)) {
            fallback_ = false;
            for (; next_ < entries_.size(); ++next_) {
                struct stat st {};
                Entry& entry = *entries_[next_];
                entry.metrics = measureBelow(rootFd_, entry.relative, st, entry.identity, &cancel_, mounts_);
            }
        }
    }

    // The found folders, in the order found; read once the measuring has ended.
    const std::vector<std::unique_ptr<Entry>>& entries() const { return entries_; }

private:
    void start() {
        const int count = std::clamp(Processors::usable(), 2, 8);
        for (int i = 0; i < count; ++i) {
            try {
                threads_.emplace_back([this] { work(); });
            } catch (const std::system_error&) {
                break;  // out of threads: those started do the work
            }
        }
        // With no thread at all the walking thread measures each folder itself, at the end.
        if (threads_.empty()) fallback_ = true;
    }

    void work() {
        std::unique_lock lock(mutex_);
        ++busyThreads_;
        for (;;) {
            if (cancel_.load(std::memory_order_relaxed)) break;
            if (next_ < entries_.size()) {
                Entry* entry = entries_[next_++].get();
                lock.unlock();
                if (const auto& hook = measuringHook())
                    hook([this] { return cancel_.load(std::memory_order_relaxed); });
                struct stat st {};
                auto m = measureBelow(rootFd_, entry->relative, st, entry->identity, &cancel_, mounts_);
                lock.lock();
                entry->metrics = std::move(m);
                continue;
            }
            if (closed_) break;
            --busyThreads_;
            done_.notify_all();
            wake_.wait(lock);
            ++busyThreads_;
        }
        --busyThreads_;
        done_.notify_all();
    }

    const int rootFd_;
    MountKinds& mounts_;
    std::atomic<bool> cancel_ {false};
    std::mutex mutex_;
    std::condition_variable wake_, done_;
    std::vector<std::unique_ptr<Entry>> entries_;
    size_t next_ = 0;
    int busyThreads_ = 0;
    bool closed_ = false;
    bool fallback_ = false;
    std::vector<std::thread> threads_;
};

}  // namespace

std::vector<DevCacheCleaner::CacheItem> DevCacheCleaner::findBuildDirectories(const std::string& root,
                                                                              const std::vector<std::string>& names,
                                                                              const Progress& progress,
                                                                              const CancelTest& isCancelled,
                                                                              const std::vector<MarkedName>& marked,
                                                                              std::string* failure) {
    const std::unordered_set<std::string_view> wanted(names.begin(), names.end());
    const auto& never = neverEnteredNames();
    const std::unordered_set<std::string_view> skipped(never.begin(), never.end());
    // The names that count only where a marker marks them: those of `marked`, and every wanted
    // name that the shared table gives a marker (".venv" only holding pyvenv.cfg).
    std::unordered_map<std::string_view, const MarkedName*> markedByName;
    for (const MarkedName& m : marked) markedByName.emplace(m.name, &m);
    for (const std::string& name : names)
        if (const MarkedName* row = BuildFolderMarkers::find(name)) markedByName.emplace(row->name, row);
    std::unordered_set<std::string_view> markerNames;  // the files looked for beside a folder
    for (const auto& [name, rule] : markedByName)
        if (rule->placement == BuildFolderMarkers::Placement::beside)
            for (const std::string& marker : rule->markers) markerNames.insert(marker);
    auto askCancelled = [&] { return isCancelled && isCancelled(); };

    // The root is the one folder opened by its path (a link to a folder is the folder it names);
    // everything below opens beneath it.
    std::string why;
    const UniqueFd rootFd(FileSystem::openStartFolder(root, &why));
    struct stat rootStat {};
    if (rootFd.valid() && ::fstat(rootFd.get(), &rootStat) != 0) why = FileSystem::startFolderFailure(root, errno);
    if (!rootFd.valid() || !why.empty()) {
        if (failure) *failure = why;  // unreadable: said so, never "nothing found"
        if (askCancelled()) return {};
        if (progress) progress(1.0);
        return {};
    }

    // A folder that is a mount point or holds one is never offered: the table names them by
    // path, so no mount is touched.
    const MountTree mountTree {MountTable()};
    auto holdsMount = [&](int dirfd, std::string_view name) {
        return MountTree::holdsMountBelow(mountTree.atFolder(dirfd), name);
    };
    MountKinds mounts;
    FoundFolders found(rootFd.get(), mounts);
    BeneathWalk walk(rootFd.get(), rootStat, mounts);
    // Per folder: the marker files seen, and the folders that count only beside one.
    std::unordered_set<std::string_view> markersSeen;
    std::vector<std::pair<std::string, struct stat>> candidates;
    auto relativeOf = [](const std::string& folder, std::string_view name) {
        std::string rel = folder;
        if (!rel.empty()) rel += '/';
        rel += name;
        return rel;
    };

    const bool walked = walk.run(askCancelled, [&](const BeneathWalk::Folder& folder) {
        markersSeen.clear();
        candidates.clear();
        const int dirfd = folder.reader.fd();
        folder.reader.forEachWithType([&](const char* name, size_t length, unsigned char type) {
            const std::string_view own(name, length);
            if (type != DT_DIR && type != DT_UNKNOWN) {
                if ((type == DT_REG || type == DT_LNK) && markerNames.count(own)) markersSeen.insert(*markerNames.find(own));
                return true;
            }
            const bool isWanted = wanted.count(own) > 0;
            const bool isMarked = markedByName.count(own) > 0;
            if (!isWanted && !isMarked && (own.front() == '.' || skipped.count(own))) return true;  // never entered
            if (BeneathWalk::passedOver(folder, own)) return true;
            struct stat st {};
            if (::fstatat(dirfd, name, &st, AT_SYMLINK_NOFOLLOW) != 0) return true;  // gone, or unreadable
            if (!S_ISDIR(st.st_mode)) {  // a link, or a file of a file system that does not give types
                if ((S_ISREG(st.st_mode) || S_ISLNK(st.st_mode)) && markerNames.count(own))
                    markersSeen.insert(*markerNames.find(own));
                return true;
            }
            if (isMarked) candidates.emplace_back(std::string(own), st);
            else if (isWanted && !holdsMount(dirfd, own)) found.add(relativeOf(folder.relative, own), std::string(own), st);
            else if (isWanted) return true;
            else walk.enter(folder, own, st);
            return true;
        });
        // A marked name counts where its marker marks it; elsewhere it is an ordinary folder.
        for (const auto& [name, st] : candidates) {
            const MarkedName& rule = *markedByName.at(name);
            const bool isMarked = rule.placement == BuildFolderMarkers::Placement::inside
                                      ? holdsMarker(dirfd, name, st, rule)
                                      : std::any_of(rule.markers.begin(), rule.markers.end(),
                                                    [&](const std::string& m) { return markersSeen.count(m) > 0; });
            if (isMarked && !holdsMount(dirfd, name)) found.add(relativeOf(folder.relative, name), name, st);
            else if (isMarked) continue;
            else if (name.front() != '.' && !skipped.count(name)) walk.enter(folder, name, st);
        }
    });

    bool cancelled = !walked;
    if (cancelled) {
        found.stop();
        found.join();  // the measuring threads end before the entries are read
    } else {
        cancelled = !found.finish(isCancelled);
    }

    std::vector<CacheItem> items;
    const FileIdentity rootIdentity = FileIdentity::of(rootStat);
    for (const auto& entry : found.entries()) {
        if (!entry->metrics) continue;  // gone or replaced meanwhile, or not measured before a cancel
        const std::string path = FileSystem::join(root, entry->relative);
        items.push_back(CacheItem {path, entry->name, path, Category::buildDirs, entry->metrics->bytes, entry->metrics->count,
                                   entry->metrics->modified, root, rootIdentity, entry->identity});
    }
    if (cancelled) return items;
    if (progress) progress(1.0);
    std::stable_sort(items.begin(), items.end(), byBytesDescending);
    return items;
}

void DevCacheCleaner::setMeasuringHook(MeasuringHook hook) {
    measuringHook() = std::move(hook);
}

// ---- The Trash ---------------------------------------------------------------------------------

DevCacheCleaner::TrashResult DevCacheCleaner::trashItem(const CacheItem& item) {
    TrashResult result {item.id, false, {}};
    // Only what a search found, below the folder it searched, is moved.
    const std::string& top = item.foundIn;
    const bool below = !top.empty() && item.path.size() > top.size() + 1 && item.path.compare(0, top.size(), top) == 0 &&
                       (item.path[top.size()] == '/' || top == "/");
    if (!below || !item.identity || !item.foundInIdentity) {
        result.reason = "it was not found by a search";
        return result;
    }
    const std::string relative = item.path.substr(top == "/" ? 1 : top.size() + 1);
    const FileIdentity topIdentity = *item.foundInIdentity, itemIdentity = *item.identity;
    const Trash::Outcome outcome =
        Trash::moveBelow(top, relative, [topIdentity](const struct stat& st) { return topIdentity.matches(st); },
                         [itemIdentity](const struct stat& st) { return itemIdentity.matches(st); });
    result.moved = outcome.moved;
    result.reason = outcome.reason;
    return result;
}

std::vector<std::string> DevCacheCleaner::trash(const std::vector<CacheItem>& items) {
    std::vector<std::string> moved;
    for (const CacheItem& item : items)
        if (trashItem(item).moved) moved.push_back(item.id);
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
