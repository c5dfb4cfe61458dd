/*
 * Makes FUSE mounts for tests in the private mount namespace. SilentFuseMount never reads its
 * device, so the kernel's first request and everything behind it stays unanswered.
 * ReadlessFuseMount runs serve() on a thread of its own, answering from files_ but leaving every
 * read pending. abort() ends a connection and fails the calls waiting on it, and MountDeadline
 * calls it from a watcher thread once a limit passes.
 */
#include "support/SilentFuseMount.h"

#include "support/MountNamespace.h"
#include "support/OwnCalls.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <linux/fuse.h>
#include <poll.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

namespace kestrova::test {

namespace {

// Opens /dev/fuse and mounts on `at` a FUSE file system named `source`, served through it and
// owned as `owner` says ("user_id=…,group_id=…"): the device, or -1 with `reason` saying why not.
int mountFuse(const std::string& at, const char* source, const std::string& owner, std::string& reason) {
    const OwnCalls own;  // the fixture's own mount, wherever the test makes it
    if (const std::string& why = privateMountsUnavailable(); !why.empty()) {
        reason = why;
        return -1;
    }
    const int device = ::open("/dev/fuse", O_RDWR | O_CLOEXEC);
    if (device < 0) {
        reason = std::string("cannot open /dev/fuse to make a FUSE mount: ") + std::strerror(errno);
        return -1;
    }
    // fd names the opened device that serves the mount, and rootmode=40000 is the root's file type
    // in octal, a directory; owner is passed on as given.
    const std::string options = "fd=" + std::to_string(device) + ",rootmode=40000," + owner;
    if (::mount(source, at.c_str(), "fuse", MS_NOSUID | MS_NODEV, options.c_str()) != 0) {
        reason = std::string("cannot mount a FUSE file system here: ") + std::strerror(errno);
        ::close(device);
        return -1;
    }
    return device;
}

}  // namespace

// Reads each thread's kernel wait channel from /proc/self/task/<tid>/wchan and counts those naming
// fuse or request_wait_answer; 0 when the task list cannot be opened.
int threadsWaitingOnFuse() {
    int waiting = 0;
    DIR* tasks = ::opendir("/proc/self/task");
    if (!tasks) return 0;
    while (const dirent* task = ::readdir(tasks)) {
        if (task->d_name[0] == '.') continue;
        const std::string path = std::string("/proc/self/task/") + task->d_name + "/wchan";
        const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
        if (fd < 0) continue;
        char where[128] = {};
        const ssize_t got = ::read(fd, where, sizeof where - 1);
        ::close(fd);
        // fuse_get_req, request_wait_answer, fuse_wait_on_page_writeback, ...
        if (got > 0 && (std::strstr(where, "fuse") || std::strstr(where, "request_wait_answer"))) ++waiting;
    }
    ::closedir(tasks);
    return waiting;
}

SilentFuseMount::SilentFuseMount(const std::string& at) : path_(at) {
    // The kernel's first request (its greeting) is never read, so it never gets an answer and
    // every later request waits behind it.
    const int device = mountFuse(at, "kestrova-silent", "user_id=0,group_id=0", reason_);
    if (device < 0) return;
    device_ = device;
    mounted_ = true;
}

SilentFuseMount::~SilentFuseMount() {
    const OwnCalls own;
    // Aborting first fails the calls still waiting on the mount; the mount is detached after that.
    abort();
    if (mounted_) ::umount2(path_.c_str(), MNT_DETACH);
}

void SilentFuseMount::abort() {
    // exchange hands the descriptor to one caller only, so the destructor and a MountDeadline
    // thread calling abort() together close it once.
    if (const int fd = device_.exchange(-1); fd >= 0) ::close(fd);
}

namespace {

constexpr uint64_t kRootNode = FUSE_ROOT_ID;
// A request never exceeds max_write (set small below) plus its headers.
constexpr size_t kRequestBuffer = 1 << 20;

// Sends one answer: a header whose len counts header plus body and whose error is the negated
// errno, 0 for success; an ENOENT reply is the header alone. The write's result is ignored.
void reply(int device, uint64_t unique, int error, const void* body = nullptr, size_t size = 0) {
    std::vector<char> out(sizeof(fuse_out_header) + size);
    fuse_out_header header {};
    header.len = uint32_t(out.size());
    header.error = -error;
    header.unique = unique;
    std::memcpy(out.data(), &header, sizeof header);
    if (size) std::memcpy(out.data() + sizeof header, body, size);
    [[maybe_unused]] const ssize_t written = ::write(device, out.data(), out.size());
}

}  // namespace

ReadlessFuseMount::ReadlessFuseMount(const std::string& at, std::vector<File> files) : path_(at), files_(std::move(files)) {
    // The mount belongs to the test's own user and group, the same ids serve() puts into every
    // attribute.
    const std::string owner = "user_id=" + std::to_string(::getuid()) + ",group_id=" + std::to_string(::getgid());
    const int device = mountFuse(at, "kestrova-readless", owner, reason_);
    if (device < 0) return;
    // The pipe's read end lets abort() wake serve() out of poll; when it cannot be made, the mount
    // is taken away again.
    if (::pipe2(wake_, O_CLOEXEC) != 0) {
        reason_ = std::string("cannot make a pipe: ") + std::strerror(errno);
        ::close(device);
        ::umount2(at.c_str(), MNT_DETACH);
        return;
    }
    mounted_ = true;
    // Started last, once device and pipe exist; the thread owns the device and closes it when
    // serve() returns.
    daemon_ = std::thread([this, device] { serve(device); });
}

ReadlessFuseMount::~ReadlessFuseMount() {
    const OwnCalls own;
    abort();
    if (daemon_.joinable()) daemon_.join();
    for (int fd : wake_)
        if (fd >= 0) ::close(fd);
    if (mounted_) ::umount2(path_.c_str(), MNT_DETACH);
}

void ReadlessFuseMount::holdAnswers(bool held) {
    std::lock_guard lock(holdLock_);
    held_ = held;
    holdChanged_.notify_all();
}

void ReadlessFuseMount::abort() {
    bool already;
    {
        std::lock_guard lock(holdLock_);
        // Set under holdLock_ so a daemon in the hold wait cannot miss it; only the first call
        // writes the pipe byte, and none is written when the pipe was never made.
        already = stopping_.exchange(true);
        holdChanged_.notify_all();
    }
    if (already || wake_[1] < 0) return;
    const char byte = 0;
    [[maybe_unused]] const ssize_t written = ::write(wake_[1], &byte, 1);
}

void ReadlessFuseMount::serve(int device) {
    const uint32_t owner = ::getuid(), group = ::getgid();
    // Node ids: the root is FUSE_ROOT_ID and file i is root + 1 + i, so with files {a, b} a is
    // node 2 and b node 3; attrOf maps back with node - root - 1.
    auto attrOf = [&](uint64_t node) {
        fuse_attr attr {};
        attr.ino = node;
        attr.uid = owner;
        attr.gid = group;
        attr.blksize = 4096;
        if (node == kRootNode) {
            attr.mode = S_IFDIR | 0755;
            attr.nlink = 2;
        } else {
            attr.mode = S_IFREG | 0644;
            attr.nlink = 1;
            attr.size = uint64_t(files_[node - kRootNode - 1].size);
            attr.blocks = (attr.size + 511) / 512;
        }
        return attr;
    };
    auto known = [&](uint64_t node) { return node >= kRootNode && node <= kRootNode + files_.size(); };
    std::vector<char> buffer(kRequestBuffer);
    while (!stopping_) {
        pollfd waits[2] = {{device, POLLIN, 0}, {wake_[0], POLLIN, 0}};
        if (::poll(waits, 2, -1) < 0) {
            if (errno == EINTR) continue;
            break;
        }
        if (waits[1].revents || (waits[0].revents & (POLLERR | POLLHUP))) break;
        const ssize_t got = ::read(device, buffer.data(), buffer.size());
        // Shorter than a header: EINTR, EAGAIN and ENOENT are retried, while any other failure or
        // an end of data ends the loop.
        if (got < ssize_t(sizeof(fuse_in_header))) {
            if (got < 0 && (errno == EINTR || errno == EAGAIN || errno == ENOENT)) continue;
            break;
        }
        {
            // The request is already off the device here, so while held it waits unanswered, and
            // its caller with it.
            std::unique_lock lock(holdLock_);
            holdChanged_.wait(lock, [this] { return !held_ || stopping_; });
        }
        if (stopping_) break;
        fuse_in_header in {};
        std::memcpy(&in, buffer.data(), sizeof in);
        const char* body = buffer.data() + sizeof in;
        switch (in.opcode) {
        case FUSE_INIT: {
            fuse_init_in init {};
            // Copies no more than arrived, since the init body may be shorter than this struct;
            // the minor version is the lower of the two.
            std::memcpy(&init, body, std::min(sizeof init, size_t(got) - sizeof in));
            fuse_init_out out {};
            out.major = FUSE_KERNEL_VERSION;
            out.minor = std::min<uint32_t>(init.minor, FUSE_KERNEL_MINOR_VERSION);
            out.max_readahead = init.max_readahead;
            out.max_write = 65536;
            out.max_background = 16;
            out.congestion_threshold = 12;
            reply(device, in.unique, 0, &out, sizeof out);
            break;
        }
        case FUSE_LOOKUP: {
            const std::string name(body);
            const auto it = std::find_if(files_.begin(), files_.end(), [&](const File& f) { return f.name == name; });
            if (in.nodeid != kRootNode || it == files_.end()) {
                reply(device, in.unique, ENOENT);
                break;
            }
            fuse_entry_out out {};
            out.nodeid = kRootNode + 1 + uint64_t(it - files_.begin());
            out.attr = attrOf(out.nodeid);
            reply(device, in.unique, 0, &out, sizeof out);
            break;
        }
        case FUSE_GETATTR: {
            if (!known(in.nodeid)) {
                reply(device, in.unique, ENOENT);
                break;
            }
            fuse_attr_out out {};
            out.attr = attrOf(in.nodeid);
            reply(device, in.unique, 0, &out, sizeof out);
            break;
        }
        case FUSE_OPENDIR:
        case FUSE_OPEN: {
            fuse_open_out out {};
            // Every read goes to the daemon: none is served, or held up, by the page cache.
            if (in.opcode == FUSE_OPEN) out.open_flags = FOPEN_DIRECT_IO;
            reply(device, in.unique, 0, &out, sizeof out);
            break;
        }
        case FUSE_READDIR: {
            fuse_read_in read {};
            std::memcpy(&read, body, sizeof read);
            std::vector<char> out;
            // read.offset is the index of the next file, and each entry's off is i + 1, so a
            // listing resumed at an entry's off starts with the one after it; an empty answer ends
            // the listing.
            for (size_t i = size_t(read.offset); i < files_.size(); ++i) {
                const std::string& name = files_[i].name;
                const size_t size = FUSE_DIRENT_ALIGN(FUSE_NAME_OFFSET + name.size());
                if (out.size() + size > read.size) break;
                std::vector<char> entry(size, 0);
                fuse_dirent dirent {};
                dirent.ino = kRootNode + 1 + i;
                dirent.off = i + 1;
                dirent.namelen = uint32_t(name.size());
                dirent.type = DT_REG;
                std::memcpy(entry.data(), &dirent, FUSE_NAME_OFFSET);
                std::memcpy(entry.data() + FUSE_NAME_OFFSET, name.data(), name.size());
                out.insert(out.end(), entry.begin(), entry.end());
            }
            reply(device, in.unique, 0, out.data(), out.size());
            break;
        }
        case FUSE_STATFS: {
            fuse_statfs_out out {};
            out.st.blocks = 1 << 20;
            out.st.bfree = 1 << 19;
            out.st.bavail = 1 << 19;
            out.st.bsize = 4096;
            out.st.frsize = 4096;
            out.st.namelen = 255;
            reply(device, in.unique, 0, &out, sizeof out);
            break;
        }
        // Counted and left pending, so the reader stays waiting until abort() ends the connection.
        case FUSE_READ:
            ++reads_;  // never answered
            break;
        case FUSE_ACCESS:
        case FUSE_FLUSH:
        case FUSE_RELEASE:
        case FUSE_RELEASEDIR:
            reply(device, in.unique, 0);
            break;
        case FUSE_FORGET:
        case FUSE_BATCH_FORGET:
        case FUSE_INTERRUPT:
            break;
        default:
            reply(device, in.unique, ENOSYS);
            break;
        }
    }
    // Closing the device aborts the connection: every read still waiting fails.
    ::close(device);
}

MountDeadline::MountDeadline(std::chrono::seconds limit, std::initializer_list<FuseMount*> mounts) {
    // The list is copied because the initializer_list's array ends with the constructor call. The
    // thread waits up to limit for stopped_; only on a timeout does it set passed_ and abort each
    // mount, so the mounts must outlive this object.
    watch_ = std::thread([this, limit, list = std::vector<FuseMount*>(mounts)] {
        std::unique_lock guard(lock_);
        if (stop_.wait_for(guard, limit, [this] { return stopped_; })) return;
        passed_ = true;
        for (FuseMount* mount : list) mount->abort();
    });
}

MountDeadline::~MountDeadline() {
    {
        std::lock_guard guard(lock_);
        stopped_ = true;
        stop_.notify_all();
    }
    // stopped_ is set under lock_ before the notify, so the waiting thread sees it; the join then
    // waits for any abort already running.
    watch_.join();
}

bool MountDeadline::passed() const {
    std::lock_guard guard(lock_);
    return passed_;
}

}  // namespace kestrova::test
