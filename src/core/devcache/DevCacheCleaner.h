#pragma once

#include "core/devcache/BuildFolderMarkers.h"
#include "platform/FileIdentity.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kestrova {

// Finds the folders in which development tools keep data they can make again (build products,
// package downloads, language caches), measures them and moves the chosen ones to the Trash.
// Two searches: a fixed table of well-known cache folders under the home folder, and a
// cancellable walk of a whole tree for build folders with well-known names. Stateless but for the
// measuring hook that tests set: every function may be called from any thread; callbacks run on
// the calling thread.
class DevCacheCleaner {
public:
    // The kind of a cache folder; allCases() is the order of the screen's sections.
    class Category {
    public:
        enum Value : uint8_t { nativeBuilds, packageManagers, languageCaches, buildDirs };

        constexpr Category(Value v = nativeBuilds) : value_(v) {}
        // The enumeration value.
        constexpr Value value() const { return value_; }
        // Lets switch statements and == work on the category itself.
        constexpr operator Value() const { return value_; }

        // The case name ("packageManagers"); also the category's identity, kept as it always was
        // ("xcode" for the native builds).
        std::string rawValue() const;
        // The section title ("Package managers"; the first case reads "Native builds").
        std::string displayName() const;
        // The symbol shown beside the title.
        std::string systemImage() const;

        // Every case, in declaration order.
        static const std::array<Category, 4>& allCases();
        // The case with exactly this raw value, or nothing.
        static std::optional<Category> fromRawValue(std::string_view raw);

    private:
        Value value_;
    };

    // One measured folder.
    struct CacheItem {
        std::string id;                         // the folder's path
        std::string name;                       // the curated row's name, or the folder's own name
        std::string path;                       // the folder's path (raw bytes)
        Category category;
        int64_t bytes = 0;                      // what moving it frees: allocated bytes of all inside
        int64_t itemCount = 0;                  // entries counted (everything but folders)
        std::optional<int64_t> lastModified;    // newest modification among them, seconds since 1970
        // Where it was found and what it was then: the move starts from `foundIn` (the home folder
        // or the searched root), follows no link below it, and takes the folder only while both
        // still have these identities. An item without them is never moved.
        std::string foundIn;
        std::optional<FileIdentity> foundInIdentity;
        std::optional<FileIdentity> identity;

        bool operator==(const CacheItem&) const = default;

        // bytes as display text, one decimal ("1.5 KB").
        std::string formattedBytes() const;
        // "1 item", "0 items", "1,204 items".
        std::string formattedItems() const;
    };

    // One row of the curated table.
    struct Location {
        std::string name;
        // Relative to the home folder; ".cache/…" lies in the cache folder, ".local/share/…" in
        // the data folder. A component "*" stands for every folder there (a tool's version).
        std::string subpath;
        Category category;
        // Further places where the same tool keeps it, written like `subpath`; each folder found
        // at any of them is an item of its own.
        std::vector<std::string> alsoAt = {};
    };

    // A build folder name that counts only where one of its marker files marks it ("target"
    // beside "Cargo.toml"); elsewhere a folder of that name is an ordinary folder.
    using MarkedName = BuildFolderMarkers::MarkedName;

    // What came of moving one item to the Trash.
    struct TrashResult {
        std::string id;
        bool moved = false;
        std::string reason;  // why it was not moved; empty when it was
    };

    // What measuring a folder tree gives.
    struct Metrics {
        int64_t bytes = 0;
        int64_t count = 0;
        std::optional<int64_t> modified;

        bool operator==(const Metrics&) const = default;
    };

    using Progress = std::function<void(double)>;
    using CancelTest = std::function<bool()>;

    // The twenty-one well-known cache folders, in the order they are measured.
    static const std::vector<Location>& curatedLocations();
    // The folder names the deep search reports. The two-level "vendor/bundle" is kept in the
    // list, but a folder's own name never holds a slash, so it matches nothing.
    static const std::vector<std::string>& buildDirectoryNames();
    // The build folders that the deep search reports only beside their markers: "target",
    // "build" and ".gradle", with the markers of the shared table.
    static const std::vector<MarkedName>& markedBuildDirectories();
    // The folder names the deep search never enters.
    static const std::vector<std::string>& neverEnteredNames();

    // What moving the folder at `path` frees (allocated bytes of everything inside it and of the
    // folder itself, hidden entries included, each inode once, as du counts), the number of
    // entries that are not folders and the newest modification among them. Links are counted,
    // never followed; pseudo file systems are not entered. Nothing when the path is not a folder
    // (a link to one included) or cannot be listed; an empty folder gives its own blocks.
    static std::optional<Metrics> metrics(const std::string& path);

    // The item of one curated row's `subpath` under `home`, started from its tool's folder as
    // scanCurated() does (the XDG folders under the home); nothing when the folder is not there,
    // or is reached through a link below that start or is one, or is a mount point or holds one.
    static std::optional<CacheItem> item(const Location& location, const std::string& home);

    // The measured item of the folder `relative` below `root`, opened without following a link
    // and recorded with both identities, as the searches make them; nothing when it is not a
    // folder reached that way.
    static std::optional<CacheItem> itemBelow(const std::string& root, const std::string& relative, const std::string& name,
                                              Category category);

    // Measures every place of every curated row that exists under `home`; largest first, equal
    // sizes in table order. Progress is reported after rows 1, 6, 11, 16 and 21, then 1.0 at the
    // end. Each place is looked for below its tool's own folder, the first folder of its subpath
    // (~/.npm, ~/.cargo, ~/go, ...), found in it as the folder it was found in; the places under
    // ".cache/" below `cacheHome` (home/.cache when empty), those under ".local/share/" below
    // `dataHome` alike; a single name below the home. Each of those folders, and the home, may be
    // a link to a folder: it is searched as the folder it names; no link below it is followed. A
    // folder that is a mount point or holds one is left out. When the home, or another of those
    // folders that is there, cannot be read, `failure` (when given) gets the first "This folder
    // could not be read: <path>: <reason>".
    static std::vector<CacheItem> scanCurated(const std::string& home, const Progress& progress = {},
                                              const std::string& cacheHome = {}, const std::string& dataHome = {},
                                              std::string* failure = nullptr);

    // Walks the tree under `root` depth first for folders named in `names`, and for those of
    // `marked` that stand beside a marker, and measures each one found (on other threads while
    // the walk goes on), without entering it. Every folder is opened beneath the root without
    // following a link and only while it is still the folder listed. Links, dot-folders, pseudo
    // file systems and the never-entered names are not entered. `isCancelled` is asked on the
    // calling thread once per folder before it is listed, and while the last measurements run;
    // when it answers true, measuring stops at once, the folders measured so far come back
    // unsorted and `progress` is not called. Otherwise progress(1.0), and the items largest
    // first, equal sizes in the order found. A name of `names` that the shared marker table
    // lists counts only where its marker marks it, as those of `marked` do (".venv" only
    // holding pyvenv.cfg). A root that is a link to a folder is searched as the folder it names.
    // A found folder that the mount table names a mount point, or that holds one, is left out. A
    // root that cannot be read gives no items and, in `failure` when given, "This folder could not
    // be read: <path>: <reason>".
    static std::vector<CacheItem> findBuildDirectories(const std::string& root,
                                                       const std::vector<std::string>& names = buildDirectoryNames(),
                                                       const Progress& progress = {}, const CancelTest& isCancelled = {},
                                                       const std::vector<MarkedName>& marked = markedBuildDirectories(),
                                                       std::string* failure = nullptr);

    // Called by a measuring thread of findBuildDirectories() as it takes a found folder, before it
    // measures it, with a test of whether the search has been stopped, so that tests can hold the
    // thread there; nothing is called when it is unset. Set it only while no search runs.
    using MeasuringHook = std::function<void(const std::function<bool()>& stopped)>;
    static void setMeasuringHook(MeasuringHook hook);

    // Moves the item's folder to the Trash through the folder it was found in, only while it is
    // the folder that was found; says why when it does not.
    static TrashResult trashItem(const CacheItem& item);
    // Moves each item's folder to the Trash as trashItem() does, in order; the ids of those
    // moved, in input order.
    static std::vector<std::string> trash(const std::vector<CacheItem>& items);
};

}  // namespace kestrova

template <>
struct std::hash<kestrova::DevCacheCleaner::CacheItem> {
    std::size_t operator()(const kestrova::DevCacheCleaner::CacheItem& item) const noexcept;
};
