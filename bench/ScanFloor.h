#pragma once

// The floor a scan is measured against: the least work that reads the same facts from the
// kernel, spread over the workers as the scan spreads it (each worker walks depth first from its
// own stack, of a folder's subfolders the one with the largest listing first; one with nothing of
// its own takes the largest waiting folder of the oldest listing; a long listing has its names
// read first and their status read in parts by any idle worker). Workers open each folder
// relative to its parent (openat), list it with getdents64 and read every entry's status with
// fstatat, keeping only counters: no tree, no checks, and every folder is entered (mount points
// too, which a scan of /usr or of the synthetic tree does not meet). Whatever a scan costs beyond
// this is its own doing.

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
        floor.stacks_[0].push_back({floor.order_++, {{std::make_shared<Folder>(fd), ".", 0}}});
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
    };
    // The subfolders of one listing still waiting, the largest last.
    struct Listing {
        uint64_t order;
        std::vector<Pending> waiting;
    };
    // The names of a long listing, read first and then stated in parts by any idle worker.
    struct Shared {
        std::shared_ptr<Folder> folder;
        std::vector<std::string> names;
        std::vector<std::vector<Pending>> found;  // by part
        std::vector<FloorCounts> counts;  // by part
        std::atomic<size_t> nextPart {0};
        int helpers = 0;
    };
    struct Dirent64 {
        ino64_t d_ino;
        off64_t d_off;
        unsigned short d_reclen;
        unsigned char d_type;
        char d_name[];
    };
    static constexpr int64_t kLongListingBytes = 64 * 1024;
    static constexpr size_t kPartEntries = 512;

    bool take(size_t w, Pending& next) {
        if (waiting_ == 0) return false;
        std::deque<Listing>* from = &stacks_[w];
        const bool own = !from->empty();
        if (!own) {
            from = nullptr;
            for (auto& stack : stacks_)
                if (!stack.empty() && (!from || stack.front().order < from->front().order)) from = &stack;
        }
        Listing& listing = own ? from->back() : from->front();
        next = std::move(listing.waiting.back());
        listing.waiting.pop_back();
        if (listing.waiting.empty()) {
            spare_.push_back(std::move(listing.waiting));
            if (own) from->pop_back();
            else from->pop_front();
        }
        --waiting_;
        return true;
    }

    static void stat(const std::shared_ptr<Folder>& folder, const char* name, FloorCounts& counts,
                     std::vector<Pending>& found) {
        struct stat st {};
        if (::fstatat(folder->fd, name, &st, AT_SYMLINK_NOFOLLOW) != 0) return;
        if (S_ISDIR(st.st_mode)) {
            ++counts.folders;
            found.push_back({folder, name, int64_t(st.st_size)});
        } else if (S_ISREG(st.st_mode)) {
            ++counts.files;
            counts.bytes += st.st_size;
        } else {
            ++counts.others;
        }
    }

    static void readParts(Shared& shared) {
        for (;;) {
            const size_t part = shared.nextPart.fetch_add(1);
            if (part >= shared.found.size()) return;
            const size_t end = std::min(shared.names.size(), (part + 1) * kPartEntries);
            for (size_t i = part * kPartEntries; i < end; ++i)
                stat(shared.folder, shared.names[i].c_str(), shared.counts[part], shared.found[part]);
        }
    }

    void work(size_t w, FloorCounts& counts) {
        std::vector<char> buffer(64 * 1024);
        std::vector<Pending> found;
        for (;;) {
            Pending next;
            Shared* help = nullptr;
            {
                std::unique_lock lock(mutex_);
                condition_.wait(lock, [&] {
                    for (Shared* s : shared_)
                        if (s->nextPart < s->found.size()) help = s;
                    return help || waiting_ > 0 || busy_ == 0;
                });
                if (help) {
                    ++help->helpers;
                } else {
                    if (!take(w, next)) {
                        condition_.notify_all();
                        return;
                    }
                    ++busy_;
                }
            }
            if (help) {
                readParts(*help);
                std::lock_guard lock(mutex_);
                if (--help->helpers == 0) helpersDone_.notify_all();
                continue;
            }
            const int fd = ::openat(next.parent->fd, next.name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
            next.parent.reset();
            found.clear();
            if (fd >= 0) {
                auto self = std::make_shared<Folder>(fd);
                const bool long_ = next.listingBytes >= kLongListingBytes;
                Shared shared;
                for (;;) {
                    const long n = ::syscall(SYS_getdents64, fd, buffer.data(), buffer.size());
                    if (n <= 0) break;
                    for (long pos = 0; pos < n;) {
                        const auto* d = reinterpret_cast<const Dirent64*>(buffer.data() + pos);
                        pos += d->d_reclen;
                        const char* name = d->d_name;
                        if (name[0] == '.' && (name[1] == 0 || (name[1] == '.' && name[2] == 0))) continue;
                        if (long_) shared.names.emplace_back(name);
                        else stat(self, name, counts, found);
                    }
                }
                if (long_) {
                    shared.folder = self;
                    const size_t parts = (shared.names.size() + kPartEntries - 1) / kPartEntries;
                    shared.found.resize(parts);
                    shared.counts.resize(parts);
                    {
                        std::lock_guard lock(mutex_);
                        shared_.push_back(&shared);
                        condition_.notify_all();
                    }
                    readParts(shared);
                    {
                        std::unique_lock lock(mutex_);
                        shared_.erase(std::find(shared_.begin(), shared_.end(), &shared));
                        helpersDone_.wait(lock, [&] { return shared.helpers == 0; });
                    }
                    for (size_t i = 0; i < parts; ++i) {
                        counts.files += shared.counts[i].files;
                        counts.folders += shared.counts[i].folders;
                        counts.others += shared.counts[i].others;
                        counts.bytes += shared.counts[i].bytes;
                        for (auto& p : shared.found[i]) found.push_back(std::move(p));
                    }
                }
            }
            std::sort(found.begin(), found.end(),
                      [](const Pending& a, const Pending& b) { return a.listingBytes < b.listingBytes; });
            std::lock_guard lock(mutex_);
            const size_t added = found.size();
            waiting_ += added;
            if (added) {
                std::vector<Pending> list;
                if (!spare_.empty()) {
                    list = std::move(spare_.back());
                    spare_.pop_back();
                }
                list.swap(found);
                stacks_[w].push_back({order_++, std::move(list)});
            }
            --busy_;
            // This worker takes one folder itself; the others are woken only for the rest.
            if (added > 1 || (busy_ == 0 && waiting_ == 0)) condition_.notify_all();
        }
    }

    std::mutex mutex_;
    std::condition_variable condition_;
    std::condition_variable helpersDone_;
    std::vector<std::deque<Listing>> stacks_;
    std::vector<Shared*> shared_;
    std::vector<std::vector<Pending>> spare_;
    size_t waiting_ = 0;
    uint64_t order_ = 0;
    int busy_ = 0;
};

}  // namespace kestrova::bench
