#include "platform/Trash.h"

#include "platform/ErrorText.h"
#include "platform/FileIdentity.h"
#include "platform/FileSystem.h"
#include "platform/MountTable.h"
#include "platform/SystemPaths.h"
#include "platform/UniqueFd.h"

#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <fcntl.h>
#include <optional>
#include <random>
#include <set>
#include <string_view>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <system_error>
#include <unistd.h>
#include <utility>
#include <vector>

namespace kestrova {

namespace {

// The .trashinfo name adds ".trashinfo" (10 bytes) to the trashed name; both must fit NAME_MAX.
constexpr size_t kInfoSuffixLength = 10;
constexpr size_t kMaxTrashName = NAME_MAX - kInfoSuffixLength;
// After this many numbered names a random suffix is used, so that trashing hundreds of folders
// with one name (node_modules, build) does not probe every earlier number each time.
constexpr int kNumberedAttempts = 64;
constexpr int kMaxAttempts = kNumberedAttempts + 256;

std::string describeErrno(int e) {
    return errorText(e);
}

bool fail(std::string* error, std::string message) {
    if (error) *error = std::move(message);
    return false;
}

Trash::Outcome refused(std::string reason) {
    return Trash::Outcome {false, std::move(reason)};
}

std::string stripTrailingSlashes(std::string path) {
    while (path.size() > 1 && path.back() == '/') path.pop_back();
    return path;
}

// "/a/b/c" → {"/a/b", "c"}; "/c" → {"/", "c"}. The path is absolute, not "/" and has no
// trailing slash.
std::pair<std::string, std::string> splitParent(const std::string& path) {
    size_t slash = path.rfind('/');
    std::string parent = stripTrailingSlashes(path.substr(0, slash == 0 ? 1 : slash));
    return {parent, path.substr(slash + 1)};
}

std::string joinPath(const std::string& parent, const std::string& name) {
    return parent == "/" ? "/" + name : parent + "/" + name;
}

// Resolves ".", ".." and repeated slashes without looking at the disk.
std::string lexicallyNormal(const std::string& absolute) {
    std::vector<std::string_view> parts;
    std::string_view rest(absolute);
    while (!rest.empty()) {
        size_t slash = rest.find('/');
        std::string_view part = rest.substr(0, slash);
        rest = slash == std::string_view::npos ? std::string_view() : rest.substr(slash + 1);
        if (part.empty() || part == ".") continue;
        if (part == "..") {
            if (!parts.empty()) parts.pop_back();
            continue;
        }
        parts.push_back(part);
    }
    std::string result;
    for (std::string_view part : parts) {
        result += '/';
        result += part;
    }
    return result.empty() ? "/" : result;
}

std::optional<std::string> realPath(const std::string& path) {
    return FileSystem::realPath(path);
}

// True when ancestor names the same folder as path or one that contains it.
bool isSameOrAncestor(const std::string& ancestor, const std::string& path) {
    if (ancestor == "/") return !path.empty() && path[0] == '/';
    if (path.size() < ancestor.size() || path.compare(0, ancestor.size(), ancestor) != 0) return false;
    return path.size() == ancestor.size() || path[ancestor.size()] == '/';
}

// Where a file lives: its device and, where the kernel tells, the mount it was reached
// through. Two bind mounts of one file system share a device but a rename between them still
// fails with EXDEV, so the mount identifier decides too.
struct Place {
    dev_t dev = 0;
    uint64_t mountId = 0;
    bool hasMountId = false;

    bool sameAs(const Place& other) const {
        if (dev != other.dev) return false;
        return !hasMountId || !other.hasMountId || mountId == other.mountId;
    }
};

std::optional<Place> placeOf(int dirFd, const char* path, int flags) {
    struct statx sx {};
    if (::statx(dirFd, path, flags, STATX_MNT_ID, &sx) == 0) {
        Place place;
        place.dev = makedev(sx.stx_dev_major, sx.stx_dev_minor);
        place.hasMountId = (sx.stx_mask & STATX_MNT_ID) != 0;
        place.mountId = place.hasMountId ? sx.stx_mnt_id : 0;
        return place;
    }
    if (errno != ENOSYS && errno != EPERM) return std::nullopt;  // EPERM: statx filtered by seccomp
    struct stat st {};
    if (::fstatat(dirFd, path, &st, flags) != 0) return std::nullopt;
    return Place{st.st_dev, 0, false};
}

std::optional<Place> placeOfFd(int fd) {
    return placeOf(fd, "", AT_EMPTY_PATH);
}

// Creates a folder and its missing parents with mode 0700, as the XDG rules ask for
// $XDG_DATA_HOME. True when the folder exists afterwards; otherwise `why` says what is wrong.
bool makeFolders(const std::string& path, std::string& why) {
    std::string previous = "/";
    for (size_t slash = path.find('/', 1);; slash = path.find('/', slash + 1)) {
        std::string prefix = slash == std::string::npos ? path : path.substr(0, slash);
        if (::mkdir(prefix.c_str(), 0700) != 0 && errno != EEXIST) {
            // ENOTDIR: the part before it is a file (or a link to one).
            why = errno == ENOTDIR ? previous + " is not a folder" : prefix + ": " + describeErrno(errno);
            return false;
        }
        if (slash == std::string::npos) break;
        previous = std::move(prefix);
    }
    struct stat st {};
    if (::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) return true;
    why = path + " is not a folder";
    return false;
}

// The volume of $XDG_DATA_HOME, or, when it cannot be made (a file in its way), of the nearest
// part of it that exists: items on that volume belong to the home Trash all the same.
std::optional<Place> dataHomePlace(const std::string& dataHome) {
    std::string current = dataHome;
    for (;;) {
        if (std::optional<Place> place = placeOf(AT_FDCWD, current.c_str(), 0)) return place;
        if (current == "/" || current.empty()) return std::nullopt;
        current = splitParent(current).first;
    }
}

// Opens (creating with 0700 when missing) the folder `name` inside dirFd.
UniqueFd openOrMakeFolder(int dirFd, const char* name, bool followLinks) {
    if (::mkdirat(dirFd, name, 0700) != 0 && errno != EEXIST) return UniqueFd();
    int flags = O_RDONLY | O_DIRECTORY | O_CLOEXEC | (followLinks ? 0 : O_NOFOLLOW);
    return UniqueFd(::openat(dirFd, name, flags));
}

// One usable Trash: its folder and the open files/ and info/ folders inside it.
struct TrashLocation {
    std::string rootPath;  // the Trash folder itself (…/Trash, .Trash/$uid or .Trash-$uid)
    std::string topDir;    // the volume's top folder; empty for the home Trash
    UniqueFd files;
    UniqueFd info;
};

bool openSubfolders(int rootFd, bool followLinks, TrashLocation& location) {
    location.files = openOrMakeFolder(rootFd, "files", followLinks);
    location.info = openOrMakeFolder(rootFd, "info", followLinks);
    return location.files.valid() && location.info.valid();
}

// A Trash folder on a shared volume must be ours: a folder another user planted (or a link
// to one) would hand them the trashed items.
bool isOwnFolder(int fd) {
    struct stat st {};
    return ::fstat(fd, &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == ::geteuid();
}

std::optional<TrashLocation> openHomeTrash(const std::string& dataHome, std::string& why) {
    TrashLocation location;
    location.rootPath = joinPath(dataHome, "Trash");
    // The home Trash lives in the user's own folders, so links there are the user's choice
    // and are followed; the device check afterwards still refuses a Trash on another volume.
    UniqueFd dataFd(::open(dataHome.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    UniqueFd rootFd = dataFd.valid() ? openOrMakeFolder(dataFd.get(), "Trash", true) : UniqueFd();
    if (!rootFd.valid() || !openSubfolders(rootFd.get(), true, location)) {
        why = "the Trash folder " + location.rootPath + " cannot be created: " + describeErrno(errno);
        return std::nullopt;
    }
    return location;
}

// The volume Trash of the freedesktop.org standard: $topdir/.Trash/$uid when the administrator provides a
// shared .Trash (a real folder with the sticky bit), otherwise $topdir/.Trash-$uid.
std::optional<TrashLocation> openVolumeTrash(const std::string& topDir, std::string& why) {
    UniqueFd topFd(::open(topDir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!topFd.valid()) {
        why = "the volume folder " + topDir + " cannot be opened: " + describeErrno(errno);
        return std::nullopt;
    }
    const std::string uid = std::to_string(::getuid());

    struct stat shared {};
    if (::fstatat(topFd.get(), ".Trash", &shared, AT_SYMLINK_NOFOLLOW) == 0 && S_ISDIR(shared.st_mode) &&
        (shared.st_mode & S_ISVTX)) {
        UniqueFd sharedFd(::openat(topFd.get(), ".Trash", O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
        UniqueFd rootFd = sharedFd.valid() ? openOrMakeFolder(sharedFd.get(), uid.c_str(), false) : UniqueFd();
        TrashLocation location;
        location.rootPath = joinPath(topDir, ".Trash/" + uid);
        location.topDir = topDir;
        if (rootFd.valid() && isOwnFolder(rootFd.get()) && openSubfolders(rootFd.get(), false, location))
            return location;
        // The standard falls back to .Trash-$uid when the shared folder cannot be used.
    }

    TrashLocation location;
    const std::string ownName = ".Trash-" + uid;
    location.rootPath = joinPath(topDir, ownName);
    location.topDir = topDir;
    UniqueFd rootFd = openOrMakeFolder(topFd.get(), ownName.c_str(), false);
    if (!rootFd.valid()) {
        int e = errno;
        why = "the Trash folder " + location.rootPath + " cannot be used: " +
              (e == ELOOP || e == ENOTDIR ? std::string("it is not a folder") : describeErrno(e));
        return std::nullopt;
    }
    if (!isOwnFolder(rootFd.get())) {
        why = "the Trash folder " + location.rootPath + " belongs to another user";
        return std::nullopt;
    }
    if (!openSubfolders(rootFd.get(), false, location)) {
        why = "the Trash folder " + location.rootPath + " cannot be used: " + describeErrno(errno);
        return std::nullopt;
    }
    return location;
}

// The top folder of the volume (mount) that holds `folder`: walk up while the parent is in the
// same place.
std::string topDirOf(const std::string& folder, const Place& place) {
    std::string current = folder;
    while (current != "/") {
        std::string up = splitParent(current).first;
        std::optional<Place> upPlace = placeOf(AT_FDCWD, up.c_str(), 0);
        if (!upPlace || !upPlace->sameAs(place)) break;
        current = up;
    }
    return current;
}

// Length of the UTF-8 sequence a lead byte starts, or 0 for a byte that cannot start one.
size_t utf8SequenceLength(unsigned char lead) {
    if (lead < 0x80) return 1;
    if ((lead & 0xE0) == 0xC0) return 2;
    if ((lead & 0xF0) == 0xE0) return 3;
    if ((lead & 0xF8) == 0xF0) return 4;
    return 0;
}

// Cuts a name to at most `limit` bytes without leaving half of a UTF-8 character at the end.
std::string cutName(const std::string& name, size_t limit) {
    if (name.size() <= limit) return name;
    std::string cut = name.substr(0, limit);
    size_t start = cut.size();
    while (start > 0 && (static_cast<unsigned char>(cut[start - 1]) & 0xC0) == 0x80 && cut.size() - start < 3)
        --start;
    if (start > 0) {
        size_t lead = start - 1;
        size_t length = utf8SequenceLength(static_cast<unsigned char>(cut[lead]));
        if (length > 1 && lead + length > cut.size()) cut.resize(lead);
    }
    return cut;
}

// The name an item gets inside files/: its own name first, then "stem 2.ext", "stem 3.ext"…,
// then a random suffix. Folders and names without an extension get the suffix at the end.
std::string candidateName(const std::string& name, bool isFolder, int attempt, std::mt19937_64& random) {
    std::string stem = name;
    std::string extension;
    if (!isFolder) {
        size_t dot = name.rfind('.');
        if (dot != std::string::npos && dot > 0 && name.size() - dot <= 16 && dot + 1 < name.size()) {
            stem = name.substr(0, dot);
            extension = name.substr(dot);
        }
    }
    std::string suffix;
    if (attempt >= 2 && attempt <= kNumberedAttempts) {
        suffix = ' ' + std::to_string(attempt);
    } else if (attempt > kNumberedAttempts) {
        static constexpr char hex[] = "0123456789abcdef";
        uint64_t bits = random();
        suffix.push_back(' ');  // not `= " "`, which g++ 12 -O2 misreads (-Wstringop-overflow)
        for (int i = 0; i < 8; ++i) suffix += hex[(bits >> (4 * i)) & 0xF];
    }
    std::string tail = suffix + extension;
    return cutName(stem, kMaxTrashName - tail.size()) + tail;
}

std::string deletionDateNow() {
    std::time_t now = std::time(nullptr);
    std::tm local {};
    ::localtime_r(&now, &local);
    char text[64];  // room for any int the compiler can imagine in tm fields
    std::snprintf(text, sizeof text, "%04d-%02d-%02dT%02d:%02d:%02d", local.tm_year + 1900, local.tm_mon + 1,
                  local.tm_mday, local.tm_hour, local.tm_min, local.tm_sec);
    return text;
}

bool writeAll(int fd, const std::string& bytes) {
    size_t done = 0;
    while (done < bytes.size()) {
        ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        done += size_t(n);
    }
    return true;
}

}  // namespace

std::string Trash::encodeInfoPath(const std::string& rawPath) {
    static constexpr char hex[] = "0123456789ABCDEF";
    std::string out;
    out.reserve(rawPath.size());
    for (unsigned char c : rawPath) {
        bool keep = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
                    c == '_' || c == '.' || c == '!' || c == '~' || c == '*' || c == '\'' || c == '(' || c == ')' ||
                    c == '/';
        if (keep) {
            out += char(c);
        } else {
            out += '%';
            out += hex[c >> 4];
            out += hex[c & 0xF];
        }
    }
    return out;
}

std::string Trash::decodeInfoPath(const std::string& encoded) {
    auto hexValue = [](char c) -> int {
        if (c >= '0' && c <= '9') return c - '0';
        if (c >= 'a' && c <= 'f') return c - 'a' + 10;
        if (c >= 'A' && c <= 'F') return c - 'A' + 10;
        return -1;
    };
    std::string out;
    out.reserve(encoded.size());
    for (size_t i = 0; i < encoded.size(); ++i) {
        if (encoded[i] == '%' && i + 2 < encoded.size()) {
            int high = hexValue(encoded[i + 1]);
            int low = hexValue(encoded[i + 2]);
            if (high >= 0 && low >= 0) {
                out += char((high << 4) | low);
                i += 2;
                continue;
            }
        }
        out += encoded[i];
    }
    return out;
}

Trash::HomePlaces Trash::HomePlaces::read() {
    const std::string home = SystemPaths::home();
    HomePlaces places;
    places.paths.push_back(lexicallyNormal(home));
    if (auto resolvedHome = realPath(home)) places.paths.push_back(*resolvedHome);
    for (const std::string& homeForm : places.paths) {
        std::string current = homeForm;
        while (current.starts_with('/')) {
            struct stat st {};
            if (::stat(current.c_str(), &st) == 0) places.folders.push_back(FileIdentity::of(st));
            if (current == "/") break;
            current = splitParent(current).first;
        }
    }
    return places;
}

bool Trash::isProtectedForms(const std::vector<std::string>& forms, bool isHomeFolder, const HomePlaces& home) {
    if (isHomeFolder) return true;
    for (const std::string& written : forms) {
        const std::string form = lexicallyNormal(written);
        if (form == "/") return true;
        for (const std::string& homeForm : home.paths)
            if (isSameOrAncestor(form, homeForm)) return true;
    }
    return false;
}

bool Trash::isProtectedPath(const std::string& path) {
    if (path.empty() || path[0] != '/') return true;
    const std::string stripped = stripTrailingSlashes(path);
    const std::string lexical = lexicallyNormal(stripped);
    if (lexical == "/") return true;

    // The forms the path can take: as written, and as the kernel will resolve it (the parent
    // resolved through links; the item itself is moved, not followed, unless it is "." or "..").
    std::vector<std::string> forms {lexical};
    auto [parent, name] = splitParent(stripped);
    if (name == "." || name == "..") {
        if (auto resolved = realPath(stripped)) forms.push_back(*resolved);
    } else if (auto resolvedParent = realPath(parent)) {
        forms.push_back(joinPath(*resolvedParent, name));
    }

    const HomePlaces home = HomePlaces::read();
    // Same folder under another name (a bind mount of the home folder or of one of its
    // parents): compare identities of the folder and of home and each of its parents.
    bool isHomeFolder = false;
    struct stat item {};
    if (!isProtectedForms(forms, false, home) && ::lstat(stripped.c_str(), &item) == 0 && S_ISDIR(item.st_mode)) {
        for (const FileIdentity& folder : home.folders) isHomeFolder = isHomeFolder || folder == FileIdentity::of(item);
    }
    return isProtectedForms(forms, isHomeFolder, home);
}

namespace {

// Why a mount keeps the item at `itemPath` (its parent resolved, as the kernel finds it) where
// it is: it is a mount point, or a mount point lies inside it, which a rename would carry into
// the Trash, where emptying the Trash would delete the mounted volume's files. Read from the
// mount table, so no mount is touched; nothing when no mount is in the way.
std::optional<std::string> mountInTheWay(const std::string& itemPath) {
    std::optional<std::string> inside;
    const MountTable table;
    for (const MountTable::Mount& m : table.mounts()) {
        if (m.path == itemPath) return "it is a mount point";
        if (!inside && isSameOrAncestor(itemPath, m.path)) inside = "it holds a mounted volume at " + m.path;
    }
    return inside;
}

// The move itself, once the folder that holds the item is open: `parentFd` is that folder,
// `resolvedParent` its path without links, `name` the item's name in it.
Trash::Outcome moveFromFolder(const UniqueFd& parentFd, const std::string& resolvedParent, const std::string& name,
                              const Trash::IdentityCheck* itemIsExpected) {
    const std::string itemPath = joinPath(resolvedParent, name);
    struct stat item {};
    if (::fstatat(parentFd.get(), name.c_str(), &item, AT_SYMLINK_NOFOLLOW) != 0) return refused(describeErrno(errno));
    if (itemIsExpected && !(*itemIsExpected)(item)) return refused("it is no longer the item that was scanned");
    const bool isFolder = S_ISDIR(item.st_mode);

    std::optional<Place> parentPlace = placeOfFd(parentFd.get());
    std::optional<Place> itemPlace = placeOf(parentFd.get(), name.c_str(), AT_SYMLINK_NOFOLLOW);
    if (!parentPlace || !itemPlace) return refused(describeErrno(errno));
    if (!itemPlace->sameAs(*parentPlace)) return refused("it is a mount point");
    if (std::optional<std::string> why = mountInTheWay(itemPath)) return refused(std::move(*why));

    // The home Trash serves the volume that holds $XDG_DATA_HOME. The folder is created when
    // it is missing: without it there would be no home Trash at all, and a move must never
    // land in a relative "files" folder instead. When it cannot be made, items of its volume
    // are not moved at all rather than to the Trash at the top of that volume.
    const std::string dataHome = SystemPaths::dataHome();
    std::string dataHomeProblem;
    const bool haveDataHome = makeFolders(dataHome, dataHomeProblem);
    std::optional<Place> dataPlace = dataHomePlace(dataHome);

    std::string why;
    std::optional<TrashLocation> trash;
    if (dataPlace && dataPlace->sameAs(*parentPlace)) {
        if (!haveDataHome) return refused("the home Trash cannot be made: " + dataHomeProblem);
        trash = openHomeTrash(dataHome, why);
    } else {
        trash = openVolumeTrash(topDirOf(resolvedParent, *parentPlace), why);
    }
    if (!trash) return refused(why);

    std::optional<Place> filesPlace = placeOfFd(trash->files.get());
    if (!filesPlace || !filesPlace->sameAs(*parentPlace))
        return refused("the Trash folder " + trash->rootPath + " is on another volume");
    if (std::optional<std::string> resolvedRoot = realPath(trash->rootPath)) {
        if (isSameOrAncestor(*resolvedRoot, itemPath)) return refused("it is already in the Trash");
        if (isSameOrAncestor(itemPath, *resolvedRoot)) return refused("it contains the Trash");
    }

    std::string infoPath = itemPath;
    if (!trash->topDir.empty())  // the standard allows paths relative to the volume's top
        infoPath = trash->topDir == "/" ? itemPath.substr(1) : itemPath.substr(trash->topDir.size() + 1);
    const std::string info =
        "[Trash Info]\nPath=" + Trash::encodeInfoPath(infoPath) + "\nDeletionDate=" + deletionDateNow() + "\n";

    // Seeded from the clock and the process rather than std::random_device, which may throw;
    // the suffix only needs to differ between concurrent trashers, not to be unpredictable.
    timespec now {};
    ::clock_gettime(CLOCK_REALTIME, &now);
    std::mt19937_64 random(uint64_t(now.tv_nsec) ^ (uint64_t(now.tv_sec) << 20) ^ (uint64_t(::getpid()) << 40));
    for (int attempt = 1; attempt <= kMaxAttempts; ++attempt) {
        const std::string trashName = candidateName(name, isFolder, attempt, random);
        struct stat existing {};
        if (::fstatat(trash->files.get(), trashName.c_str(), &existing, AT_SYMLINK_NOFOLLOW) == 0) continue;

        // The .trashinfo is created first and exclusively: it reserves the name against any
        // other program trashing at the same moment, as the standard requires.
        const std::string infoName = trashName + ".trashinfo";
        UniqueFd infoFd(::openat(trash->info.get(), infoName.c_str(),
                                 O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
        if (!infoFd.valid()) {
            if (errno == EEXIST) continue;
            return refused("cannot write to " + trash->rootPath + "/info: " + describeErrno(errno));
        }
        bool written = writeAll(infoFd.get(), info);
        int writeError = errno;
        if (::close(infoFd.release()) != 0 && written) {
            written = false;
            writeError = errno;
        }
        if (!written) {
            ::unlinkat(trash->info.get(), infoName.c_str(), 0);
            return refused("cannot write to " + trash->rootPath + "/info: " + describeErrno(writeError));
        }

        int moveError = FileSystem::moveWithoutReplacing(parentFd.get(), name, trash->files.get(), trashName, isFolder);
        if (moveError == 0) return Trash::Outcome {true, {}};
        ::unlinkat(trash->info.get(), infoName.c_str(), 0);
        if (moveError == EEXIST) continue;
        if (moveError == EXDEV) return refused("the Trash is on another volume");
        return refused(describeErrno(moveError));
    }
    return refused("too many items with this name are in the Trash");
}

// Opens the folder that holds an absolute path through its resolved path. Nothing when the
// path does not name an item.
std::optional<Trash::Outcome> openParentByPath(const std::string& path, UniqueFd& parentFd,
                                               std::string& resolvedParent, std::string& name) {
    const std::string stripped = stripTrailingSlashes(path);
    auto [parent, leaf] = splitParent(stripped);
    if (leaf.empty() || leaf == "." || leaf == "..") return refused("the path does not name an item");
    std::optional<std::string> resolved = realPath(parent);
    if (!resolved) return refused(describeErrno(errno));
    parentFd = UniqueFd(::open(resolved->c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!parentFd.valid()) return refused(describeErrno(errno));
    resolvedParent = *resolved;
    name = leaf;
    return std::nullopt;
}

const char* const kProtectedReason = "the root, the home folder and its parents are never trashed";

}  // namespace

bool Trash::moveToTrash(const std::string& path, std::string* error) {
    const Outcome outcome = moveBelow(path, {}, {}, {});
    if (!outcome.moved) return fail(error, "Cannot move " + path + " to the Trash: " + outcome.reason);
    return true;
}

Trash::Outcome Trash::moveBelow(const std::string& topPath, const std::string& relative,
                                const IdentityCheck& topIsExpected, const IdentityCheck& itemIsExpected) {
    if (topPath.empty() || topPath[0] != '/') return refused("the path is not absolute");
    const std::string path = relative.empty() ? topPath : FileSystem::join(topPath, relative);
    if (isProtectedPath(path)) return refused(kProtectedReason);

    UniqueFd parentFd;
    std::string resolvedParent, name;
    if (relative.empty()) {
        if (std::optional<Outcome> failed = openParentByPath(topPath, parentFd, resolvedParent, name)) return *failed;
    } else {
        // The top folder is where a scan or a search started, which may be a link to a folder
        // (a home linked to another disk): it is opened as the folder it names, and only while
        // that is still the folder expected.
        UniqueFd topFd(FileSystem::openDirectoryFollowingLink(topPath));
        struct stat top {};
        if (!topFd.valid() || ::fstat(topFd.get(), &top) != 0 || (topIsExpected && !topIsExpected(top)))
            return refused("it is no longer the item that was scanned");
        // Below the top folder nothing is resolved through a link: a folder on the way that was
        // swapped for one since the scan stops the move here.
        const size_t slash = relative.rfind('/');
        const std::string_view parentRel =
            slash == std::string::npos ? std::string_view() : std::string_view(relative).substr(0, slash);
        name = slash == std::string::npos ? relative : relative.substr(slash + 1);
        std::optional<std::string> resolvedTop = realPath(topPath);
        if (!resolvedTop) return refused(describeErrno(errno));
        parentFd = UniqueFd(FileSystem::openBeneath(topFd.get(), parentRel, O_RDONLY | O_DIRECTORY));
        if (!parentFd.valid())
            return refused(errno == ELOOP || errno == ENOTDIR ? "it is no longer the item that was scanned"
                                                              : describeErrno(errno));
        resolvedParent = parentRel.empty() ? *resolvedTop : FileSystem::join(*resolvedTop, parentRel);
    }
    return moveFromFolder(parentFd, resolvedParent, name, itemIsExpected ? &itemIsExpected : nullptr);
}

}  // namespace kestrova
