#pragma once

#include "core/parallel/ParallelFor.h"
#include "platform/MountTable.h"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <sys/syscall.h>
#include <unistd.h>
#include <vector>

namespace kestrova {

// Descriptors closed a few at a time: close_range() closes a run of neighbouring numbers in one
// system call, and the folders of a deep chain are opened one after another at neighbouring
// numbers, so a chain costs one call to close per batch, not one per folder. Each thread keeps
// its own batch (a shared one would make the workers of a wide walk wait on each other), which
// it closes when it ends, when full, or when flushed.
class DescriptorBatch {
public:
    explicit DescriptorBatch(size_t size) : size_(std::max<size_t>(size, 1)) {}
    // What the thread that ends the walk's last use of this batch holds back.
    ~DescriptorBatch() { flush(); }
    DescriptorBatch(const DescriptorBatch&) = delete;
    DescriptorBatch& operator=(const DescriptorBatch&) = delete;

    // Closes `fd` now or with this thread's next batch.
    void close(int fd) const {
        std::vector<int>& held = local().fds;
        held.push_back(fd);
        if (held.size() >= size_) closeAll(held);
    }
    // Closes what this thread holds back.
    void flush() const { closeAll(local().fds); }

private:
    struct Held {
        std::vector<int> fds;
        ~Held() { closeAll(fds); }
    };
    static Held& local() {
        thread_local Held held;
        return held;
    }
    static void closeAll(std::vector<int>& fds) {
        std::sort(fds.begin(), fds.end());
        for (size_t first = 0, last = 0; first < fds.size(); first = ++last) {
            while (last + 1 < fds.size() && fds[last + 1] == fds[last] + 1) ++last;
            // Every number in the run is one of ours: a kernel without close_range closes them one by one.
            if (last == first || ::syscall(SYS_close_range, unsigned(fds[first]), unsigned(fds[last]), 0u) != 0)
                for (size_t i = first; i <= last; ++i) ::close(fds[i]);
        }
        fds.clear();
    }

    const size_t size_;
};

// An open folder whose subfolders are still waiting: they are opened relative to it, so that a
// folder thousands of levels down costs one open, not a walk down its whole path. It closes
// once the last of them has let go of it. Its descriptor stays raw: it is counted in the walk's
// budget of held folders and goes to the thread's batch, not closed on its own.
struct HeldFolder {
    HeldFolder(int fd, std::atomic<int>& held, const DescriptorBatch* closer = nullptr) : fd(fd), held(held), closer(closer) {
        held.fetch_add(1);
    }
    ~HeldFolder() {
        if (closer) closer->close(fd);
        else ::close(fd);
        held.fetch_sub(1);
    }
    HeldFolder(const HeldFolder&) = delete;
    HeldFolder& operator=(const HeldFolder&) = delete;
    int fd;
    std::atomic<int>& held;
    const DescriptorBatch* closer;
};

// How many folders a walk keeps open at once: 256, or a quarter of a lower descriptor limit;
// past it, folders are opened from the top of the walk.
inline int heldFolderLimit() {
    return MountTable::heldFolderBudget(256);
}

// The folders of a walk still to be listed, shared by its worker threads: each takes the
// newest, lists it and hands back the subfolders it found, until none is left and no worker
// is listing, or the walk is stopped.
template <typename Item>
class FolderStack {
public:
    // Runs `list(item, found)` on `threads` threads for `first` and everything it finds.
    template <typename List>
    void run(Item first, int threads, const std::atomic<bool>& stopped, List list) {
        std::vector<Item> items;
        items.push_back(std::move(first));
        run(std::move(items), threads, stopped, std::move(list));
    }
    // The same for several items to start from.
    template <typename List>
    void run(std::vector<Item> first, int threads, const std::atomic<bool>& stopped, List list) {
        for (Item& item : first) stack_.push_back(std::move(item));
        parallelFor(size_t(threads), [&](size_t) {
            std::vector<Item> found;
            for (;;) {
                Item next;
                {
                    std::unique_lock lock(mutex_);
                    for (;;) {
                        if (stopped) return;
                        if (!stack_.empty()) {
                            next = std::move(stack_.back());
                            stack_.pop_back();
                            ++inFlight_;
                            break;
                        }
                        if (inFlight_ == 0) {
                            condition_.notify_all();
                            return;
                        }
                        condition_.wait(lock);
                    }
                }
                found.clear();
                list(next, found);
                std::lock_guard lock(mutex_);
                --inFlight_;
                for (auto& f : found) stack_.push_back(std::move(f));
                // A single subfolder (a chain of folders) is taken by this thread itself next:
                // waking the others for it would hand every level from thread to thread.
                if (found.size() > 1 || (inFlight_ == 0 && stack_.empty()) || stopped) condition_.notify_all();
            }
        }, threads);
    }

private:
    std::mutex mutex_;
    std::condition_variable condition_;
    std::vector<Item> stack_;
    int inFlight_ = 0;
};

}  // namespace kestrova
