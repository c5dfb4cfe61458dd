#pragma once

// The floor a scan is measured against: the least work that reads the same facts from the
// kernel, spread over the workers in the scan's order (each worker walks depth first from its own
// stack, the subfolder with the largest listing first, and one with nothing of its own takes the
// folder that has waited longest anywhere). Workers open each folder relative to its parent
// (openat), list it with getdents64 and read every entry's status with fstatat, keeping only
// counters: no tree, no names, no sorting, no checks, and every folder is entered (mount
// points too, which a scan of /usr or of the synthetic tree does not meet). Whatever a scan
// costs beyond this is its own doing.

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <cstring>
#include <deque>
#include <dirent.h>
#include <fcntl.h>
#include <memory>
#include <mutex>
#include <string>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace kestrova::bench {

struct FloorCounts {
    int64_t files = 0;    // regular files
    int64_t folders = 0;  // folders below the root
    int64_t others = 0;   // links, devices, sockets...
    int64_t bytes = 0;    // logical bytes of the regular files
    int64_t entries() const { return files + folders + others + 1; }  // with the root, as a tree counts it
};

class ScanFloor {
public:
    static FloorCounts walk(const std::string& root, int threads) {
        ScanFloor floor;
        int fd = ::open(root.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (fd < 0) return {};
        std::vector<FloorCounts> counts(size_t(std::max(1, threads)));
        floor.stacks_.resize(counts.size());
        floor.stacks_[0].push_back({std::make_shared<Folder>(fd), ".", 0, floor.order_++});
        floor.waiting_ = 1;
        std::vector<std::thread> workers;
        for (size_t i = 1; i < counts.size(); ++i) workers.emplace_back([&, i] { floor.work(i, counts[i]); });
        floor.work(0, counts[0]);
        for (auto& w : workers) w.join();
        FloorCounts total;
        for (const auto& c : counts) {
            total.files += c.files;
            total.folders += c.folders;
            total.others += c.others;
            total.bytes += c.bytes;
        }
        return total;
    }

private:
    // An open folder, closed once the last of its subfolders has been opened from it.
    struct Folder {
        explicit Folder(int f) : fd(f) {}
        ~Folder() { ::close(fd); }
        int fd;
    };
    struct Pending {
        std::shared_ptr<Folder> parent;
        std::string name;
        int64_t listingBytes = 0;
        uint64_t order = 0;
    };
    struct Dirent64 {
        ino64_t d_ino;
        off64_t d_off;
        unsigned short d_reclen;
        unsigned char d_type;
        char d_name[];
    };

    bool take(size_t w, Pending& next) {
        if (waiting_ == 0) return false;
        std::deque<Pending>* from = &stacks_[w];
        if (from->empty()) {
            from = nullptr;
            for (auto& stack : stacks_)
                if (!stack.empty() && (!from || stack.front().order < from->front().order)) from = &stack;
            next = std::move(from->front());
            from->pop_front();
        } else {
            next = std::move(from->back());
            from->pop_back();
        }
        --waiting_;
        return true;
    }

    void work(size_t w, FloorCounts& counts) {
        std::vector<char> buffer(64 * 1024);
        std::vector<Pending> found;
        for (;;) {
            Pending next;
            {
                std::unique_lock lock(mutex_);
                condition_.wait(lock, [&] { return waiting_ > 0 || busy_ == 0; });
                if (!take(w, next)) {
                    condition_.notify_all();
                    return;
                }
                ++busy_;
            }
            const int fd = ::openat(next.parent->fd, next.name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
            next.parent.reset();
            found.clear();
            if (fd >= 0) {
                auto self = std::make_shared<Folder>(fd);
                for (;;) {
                    const long n = ::syscall(SYS_getdents64, fd, buffer.data(), buffer.size());
                    if (n <= 0) break;
                    for (long pos = 0; pos < n;) {
                        const auto* d = reinterpret_cast<const Dirent64*>(buffer.data() + pos);
                        pos += d->d_reclen;
                        const char* name = d->d_name;
                        if (name[0] == '.' && (name[1] == 0 || (name[1] == '.' && name[2] == 0))) continue;
                        struct stat st {};
                        if (::fstatat(fd, name, &st, AT_SYMLINK_NOFOLLOW) != 0) continue;
                        if (S_ISDIR(st.st_mode)) {
                            ++counts.folders;
                            found.push_back({self, name, int64_t(st.st_size)});
                        } else if (S_ISREG(st.st_mode)) {
                            ++counts.files;
                            counts.bytes += st.st_size;
                        } else {
                            ++counts.others;
                        }
                    }
                }
            }
            std::sort(found.begin(), found.end(),
                      [](const Pending& a, const Pending& b) { return a.listingBytes < b.listingBytes; });
            std::lock_guard lock(mutex_);
            for (auto& p : found) {
                p.order = order_++;
                stacks_[w].push_back(std::move(p));
            }
            waiting_ += found.size();
            --busy_;
            // This worker takes one folder itself; the others are woken only for the rest.
            if (found.size() > 1 || (busy_ == 0 && waiting_ == 0)) condition_.notify_all();
        }
    }

    std::mutex mutex_;
    std::condition_variable condition_;
    std::vector<std::deque<Pending>> stacks_;
    size_t waiting_ = 0;
    uint64_t order_ = 0;
    int busy_ = 0;
};

}  // namespace kestrova::bench
