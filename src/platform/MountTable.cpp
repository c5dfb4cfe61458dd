/*
 * Reads and parses /proc/self/mountinfo and answers questions from it: the type of a device, the
 * mount that holds a path, whether the table changed since it was read. The static tests build a
 * fresh, unwatched MountTable for each question, so they see mounts made since any earlier read; a
 * watched table keeps its descriptor open so that poll() can report a change. Pseudo file systems
 * are recognised by statfs magic number or by type name, network and FUSE ones by type name alone,
 * and devtmpfs, which shares the tmpfs magic, only through the table.
 */
#include "platform/MountTable.h"

#include "platform/SystemPaths.h"

#include <fcntl.h>
#include <linux/magic.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/vfs.h>
#include <unistd.h>

namespace kestrova {

namespace {

#ifndef CGROUP2_SUPER_MAGIC
// Fallback definitions for magic numbers that older kernel headers may lack.
#define CGROUP2_SUPER_MAGIC 0x63677270
#endif
#ifndef BPF_FS_MAGIC
#define BPF_FS_MAGIC 0xcafe4a11
#endif
#ifndef TRACEFS_MAGIC
#define TRACEFS_MAGIC 0x74726163
#endif
#ifndef PSTOREFS_MAGIC
#define PSTOREFS_MAGIC 0x6165676C
#endif
#ifndef CONFIGFS_MAGIC
#define CONFIGFS_MAGIC 0x62656570
#endif
#ifndef MQUEUE_MAGIC
#define MQUEUE_MAGIC 0x19800202
#endif

// The whole table, read from an open descriptor; false when reading fails.
bool readAll(int fd, std::string& text) {
    // Reads in 16 KiB chunks until end of file, since a table with many mounts spans several
    // reads.
    char chunk[16384];
    for (ssize_t n; (n = ::read(fd, chunk, sizeof chunk)) != 0;) {
        // Any error, EINTR included, fails the whole read; the caller then drops what was
        // appended.
        if (n < 0) return false;
        text.append(chunk, size_t(n));
    }
    return true;
}

bool isOctal(char c) {
    return c >= '0' && c <= '7';
}

// A field with its "\ooo" escapes decoded; a backslash not followed by three octal digits stays.
std::string decoded(std::string_view escaped) {
    std::string out;
    out.reserve(escaped.size());
    for (size_t i = 0; i < escaped.size(); ++i) {
        // Decodes only when three characters follow the backslash: "a\040b" gives "a b", since
        // 0*64 + 4*8 + 0 = 32.
        if (escaped[i] == '\\' && i + 3 < escaped.size() && isOctal(escaped[i + 1]) && isOctal(escaped[i + 2]) &&
            isOctal(escaped[i + 3])) {
            out.push_back(char((escaped[i + 1] - '0') * 64 + (escaped[i + 2] - '0') * 8 + (escaped[i + 3] - '0')));
            i += 3;
        } else {
            out.push_back(escaped[i]);
        }
    }
    return out;
}

unsigned number(std::string_view digits, bool& ok) {
    unsigned value = 0;
    // ok carries over between calls: once false it stays false, so one test after several numbers
    // covers them all; empty digits also fail.
    ok = ok && !digits.empty();
    for (char c : digits) {
        if (c < '0' || c > '9') ok = false;
        else value = value * 10 + unsigned(c - '0');
    }
    return value;
}

std::string tablePath() {
    return SystemPaths::procRoot() + "/self/mountinfo";
}

}  // namespace

// On a failed open or read, mounts_ stays empty and readable_ false; without watch the descriptor
// closes on return.
MountTable::MountTable(bool watch) {
    // Opened before it is read: a change from then on is reported by poll().
    UniqueFd fd(::open(tablePath().c_str(), O_RDONLY | O_CLOEXEC));
    if (!fd.valid()) return;
    std::string text;
    if (!readAll(fd.get(), text)) return;
    mounts_ = parse(text);
    readable_ = true;
    if (watch) watched_ = std::move(fd);
}

std::vector<MountTable::Mount> MountTable::parse(std::string_view text) {
    std::vector<Mount> mounts;
    // One line per pass; a last line without a line feed is still parsed.
    while (!text.empty()) {
        const size_t end = text.find('\n');
        const std::string_view line = text.substr(0, end);
        text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
        // "36 35 98:0 /mnt1 /mnt2 rw,noatime master:1 - ext3 /dev/root rw,errors=continue": mount
        // id, parent id, device, root, mount point, options, optional fields up to "-", then the
        // type, the source and the file system's own options.
        std::string_view fields[5];
        size_t from = 0;
        bool ok = true;
        // Splits off the first five space-separated fields; a line with fewer is skipped.
        for (std::string_view& field : fields) {
            const size_t space = line.find(' ', from);
            if (space == std::string_view::npos) {
                ok = false;
                break;
            }
            field = line.substr(from, space - from);
            from = space + 1;
        }
        // The optional fields may be many or none, so the type is found after the " - " separator,
        // searched only past the five fields.
        const size_t dash = ok ? line.find(" - ", from) : std::string_view::npos;
        const size_t colon = fields[2].find(':');
        if (dash == std::string_view::npos || colon == std::string_view::npos) continue;
        Mount m;
        m.id = int(number(fields[0], ok));
        m.parentId = int(number(fields[1], ok));
        const unsigned major = number(fields[2].substr(0, colon), ok);
        const unsigned minor = number(fields[2].substr(colon + 1), ok);
        // One test covers all four numbers, since ok stays false once any of them fails.
        if (!ok) continue;
        m.device = makedev(major, minor);
        m.root = decoded(fields[3]);
        m.path = decoded(fields[4]);
        // Skips the three characters of " - " to reach the type, then the source; a line ending
        // after the type leaves the source empty.
        std::string_view rest = line.substr(dash + 3);
        const size_t typeEnd = rest.find(' ');
        m.type = decoded(rest.substr(0, typeEnd));
        if (typeEnd != std::string_view::npos) {
            rest.remove_prefix(typeEnd + 1);
            m.source = decoded(rest.substr(0, rest.find(' ')));
        }
        mounts.push_back(std::move(m));
    }
    return mounts;
}

std::string MountTable::typeOfDevice(dev_t device) const {
    for (const Mount& m : mounts_)
        if (m.device == device) return m.type;
    return {};
}

const MountTable::Mount* MountTable::holding(std::string_view path) const {
    // Example: for "/home/a" with mounts at "/" and "/home", "/home" wins, being longer (5 against
    // 1).
    const Mount* found = nullptr;
    for (const Mount& m : mounts_) {
        const std::string_view at = m.path;
        // A mount point matches only at a whole folder: "/mnt" holds "/mnt" and "/mnt/x" but not
        // "/mntx", while "/" holds every absolute path.
        const bool above = at == "/" ? path.starts_with('/')
                                     : path.starts_with(at) && (path.size() == at.size() || path[at.size()] == '/');
        // Equal lengths: the later line is mounted over the earlier one.
        if (above && (!found || at.size() >= found->path.size())) found = &m;
    }
    return found;
}

bool MountTable::changed() const {
    if (!watched_.valid()) return false;
    // A zero timeout only asks and never waits; the kernel flags a changed mountinfo with POLLPRI
    // and POLLERR.
    pollfd event {watched_.get(), POLLPRI, 0};
    return ::poll(&event, 1, 0) > 0 && (event.revents & (POLLPRI | POLLERR));
}

bool MountTable::isPseudoDevice(dev_t device) {
    // Reads the whole table again for this one question, so mounts made during a walk are known.
    return isPseudoFileSystemName(MountTable().typeOfDevice(device));
}

bool MountTable::walksIntoDevice(dev_t device) {
    const std::string type = MountTable().typeOfDevice(device);
    // An empty type, for a device not in the table, passes both tests, so the walk goes into it.
    return !isPseudoFileSystemName(type) && !isNetworkFileSystemName(type);
}

bool MountTable::isNetworkMountPoint(int dirfd, const char* name, dev_t folderDevice) {
    struct statx sx {};
    // AT_NO_AUTOMOUNT keeps an automount point from being mounted and AT_SYMLINK_NOFOLLOW stays on
    // a link itself; a failed call or a non-folder is no network mount point.
    if (::statx(dirfd, name, AT_SYMLINK_NOFOLLOW | AT_NO_AUTOMOUNT | AT_STATX_DONT_SYNC, STATX_TYPE, &sx) != 0 || !S_ISDIR(sx.stx_mode))
        return false;
    const dev_t device = makedev(sx.stx_dev_major, sx.stx_dev_minor);
    // The folder's own device means no mount boundary, and then the table is not read.
    return device != folderDevice && isNetworkFileSystemName(MountTable().typeOfDevice(device));
}

bool MountTable::isPseudoFileSystem(int fd) {
    struct statfs sfs {};
    if (::fstatfs(fd, &sfs) != 0) return false;
    // Most pseudo kinds are told by magic number alone, without reading the table.
    if (isPseudoFileSystemType(static_cast<int64_t>(sfs.f_type))) return true;
    // Only a tmpfs magic needs the table; any other magic answers false at once.
    if (static_cast<uint32_t>(sfs.f_type) != TMPFS_MAGIC) return false;
    // devtmpfs shares the tmpfs magic; only the mount table tells them apart.
    struct stat st {};
    if (::fstat(fd, &st) != 0) return false;
    return MountTable().typeOfDevice(st.st_dev) == "devtmpfs";
}

bool MountTable::isPseudoFileSystemType(int64_t magic) {
    // Compared as 32 bits, so a magic stored as a negative signed value still matches its
    // constant.
    switch (static_cast<uint32_t>(magic)) {
    case PROC_SUPER_MAGIC:
    case SYSFS_MAGIC:
    case DEVPTS_SUPER_MAGIC:
    case CGROUP_SUPER_MAGIC:
    case CGROUP2_SUPER_MAGIC:
    case DEBUGFS_MAGIC:
    case TRACEFS_MAGIC:
    case SECURITYFS_MAGIC:
    case BPF_FS_MAGIC:
    case PSTOREFS_MAGIC:
    case CONFIGFS_MAGIC:
    case MQUEUE_MAGIC:
    case AUTOFS_SUPER_MAGIC:
        return true;
    default:
        return false;
    }
}

bool MountTable::isPseudoFileSystemName(std::string_view type) {
    // The kinds that isPseudoFileSystemType tells by magic, plus devtmpfs, which only its name
    // tells apart from tmpfs.
    static constexpr std::string_view kPseudo[] = {"proc",    "sysfs",      "devtmpfs", "devpts",   "cgroup",
                                                   "cgroup2", "debugfs",    "tracefs",  "securityfs", "bpf",
                                                   "pstore",  "configfs",   "mqueue",   "autofs"};
    for (std::string_view p : kPseudo)
        if (type == p) return true;
    return false;
}

bool MountTable::isNetworkFileSystemName(std::string_view type) {
    // FUSE mounts carry their program's name after the dot ("fuse.sshfs", "fuse.rclone"), or
    // none ("fuse"); "fuseblk" is a local disk (NTFS, exFAT) and stays in.
    if (type == "fuse" || type.substr(0, 5) == "fuse.") return true;
    static constexpr std::string_view kNetwork[] = {
        "nfs",   "nfs4",      "NFS",     "afs",  "ceph",  "cifs",  "smb3",   "smbfs",   "coda",        "9p",
        "ncpfs", "ocfs",      "ocfs2",   "shfs", "sshfs", "davfs", "ftpfs",  "curlftpfs", "fusesmb", "glusterfs",
        "lustre", "lustre_lite", "mfs", "rpc_pipefs"};
    for (std::string_view n : kNetwork)
        if (type == n) return true;
    return false;
}

int MountTable::heldFolderBudget(int most) {
    rlimit limit {};
    // With no limit, or one that cannot be read, `most` is the budget; a soft limit of 1024 with
    // most 500 gives min(500, 256) = 256.
    if (::getrlimit(RLIMIT_NOFILE, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY) return most;
    return int(std::min<rlim_t>(rlim_t(most), limit.rlim_cur / 4));
}

}  // namespace kestrova
