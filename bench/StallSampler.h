#pragma once

// What a thread waits on while it is late. A sampler thread looks, every couple of milliseconds
// while the watched thread's last sign of life (beat()) is older than a threshold, at the kernel's
// view of it (/proc/self/task/<tid>: its state, the function it sleeps in and its kernel stack;
// root only for the stack) and, twice a gap, at its own stack, which a signal makes it write
// down. Each gap's distinct samples are kept with their counts. A thread in state R runs or waits
// for a processor: its kernel stack is then the one it last slept in; S or D with a lock's wait
// (futex, rwsem) or a page read (filemap_fault) is a thread held up by something else.

#include <dlfcn.h>
#include <execinfo.h>
#include <pthread.h>
#include <sched.h>
#include <signal.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <map>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace kestrova::bench {

class StallSampler {
public:
    // The samples of one gap, keyed by its start (the beat before it).
    struct Gap {
        int64_t start = 0;
        int samples = 0;
        std::map<std::string, int> seen;  // state, sleeping function and stack -> samples
    };

    // Watches the calling thread.
    explicit StallSampler(std::chrono::milliseconds threshold = std::chrono::milliseconds(30))
        : tid_(pid_t(::syscall(SYS_gettid))), thread_(pthread_self()), threshold_(threshold.count() * 1000000) {
        struct sigaction action {};
        action.sa_handler = &StallSampler::writeDownStack;
        action.sa_flags = SA_RESTART;
        sigemptyset(&action.sa_mask);
        ::sigaction(SIGUSR2, &action, nullptr);
        void* warm[4];
        ::backtrace(warm, 4);  // loads the unwinder before any signal needs it
        beat();
        sampler_ = std::thread([this] { sample(); });
    }
    ~StallSampler() {
        stop_ = true;
        sampler_.join();
    }
    StallSampler(const StallSampler&) = delete;
    StallSampler& operator=(const StallSampler&) = delete;

    // The watched thread is alive now.
    void beat() { last_.store(now(), std::memory_order_release); }
    // The time of the last beat, on the sampler's clock.
    int64_t lastBeat() const { return last_.load(std::memory_order_acquire); }
    static int64_t now() {
        return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch()).count();
    }
    // Samples only while on.
    void setOn(bool on) { on_ = on; }
    // Prints each gap on the standard error as soon as it ends.
    void setLive(bool live) { live_ = live; }
    // The gaps sampled since the last call.
    std::vector<Gap> take() {
        std::lock_guard lock(mutex_);
        return std::exchange(gaps_, {});
    }

    // The samples of `gap`, most frequent first, one line each.
    static void print(const Gap& gap, std::FILE* out) {
        std::vector<std::pair<int, std::string>> byCount;
        for (const auto& [what, n] : gap.seen) byCount.emplace_back(n, what);
        std::sort(byCount.rbegin(), byCount.rend());
        std::fprintf(out, "    %d samples in the gap\n", gap.samples);
        for (const auto& [n, what] : byCount) std::fprintf(out, "    %3d x %s\n", n, what.c_str());
    }

private:
    static std::string read(const std::string& path) {
        std::ifstream in(path);
        return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }

    // "[<0>] rwsem_down_read_slowpath+0x2a/0x470" lines as "rwsem_down_read_slowpath < ...".
    static std::string kernelStack(const std::string& text) {
        std::istringstream lines(text);
        std::string line, out;
        while (std::getline(lines, line)) {
            const size_t name = line.find("] ");
            if (name == std::string::npos) continue;
            std::string fn = line.substr(name + 2);
            fn = fn.substr(0, fn.find('+'));
            if (fn.rfind("entry_SYSCALL", 0) == 0) break;
            out += (out.empty() ? "" : " < ") + fn;
        }
        return out;
    }

    static std::string frameName(void* address) {
        Dl_info info {};
        char text[512];
        if (::dladdr(address, &info) && info.dli_fname) {
            const char* file = std::strrchr(info.dli_fname, '/');
            std::snprintf(text, sizeof text, "%s+0x%zx(%s)", file ? file + 1 : info.dli_fname,
                          size_t(static_cast<char*>(address) - static_cast<char*>(info.dli_fbase)),
                          info.dli_sname ? info.dli_sname : "?");
        } else {
            std::snprintf(text, sizeof text, "%p", address);
        }
        return text;
    }

    static void writeDownStack(int) {
        if (depth_.load() != 0) return;
        depth_.store(::backtrace(frames_, kFrames));
    }

    void sample() {
        // Sampled on time even on a loaded machine.
        sched_param fifo {};
        fifo.sched_priority = 1;
        ::pthread_setschedparam(pthread_self(), SCHED_FIFO, &fifo);
        const std::string task = "/proc/self/task/" + std::to_string(tid_) + "/";
        int64_t signalled = 0;  // the gap whose stack was asked for
        int64_t sampledGap = 0;  // the start of the last gap sampled
        while (!stop_) {
            // Every 2 ms while on; off, only often enough to notice being switched on.
            std::this_thread::sleep_for(std::chrono::milliseconds(on_ ? 2 : 50));
            const int64_t last = lastBeat();
            if (signalled && depth_.load() > 0) {
                std::string user = std::string("user stack (signalled at ") + state_ + "):";
                for (int i = 2; i < depth_.load() && i < 26; ++i) user += " < " + frameName(frames_[i]);
                std::lock_guard lock(mutex_);
                if (!gaps_.empty() && gaps_.back().start == signalled) ++gaps_.back().seen[user];
                depth_.store(-1);
            }
            if (live_ && sampledGap && last != sampledGap) {
                // The gap ended: printed at once, so that a long scan shows its gaps as they come.
                std::lock_guard lock(mutex_);
                for (const Gap& g : gaps_)
                    if (g.start == sampledGap && last - sampledGap > 50000000) {
                        std::fprintf(stderr, "gap of %.1f ms (sampled):\n", double(last - sampledGap) / 1e6);
                        print(g, stderr);
                    }
                sampledGap = 0;
            }
            if (!on_ || now() - last < threshold_) continue;
            sampledGap = last;
            const std::string stat = read(task + "stat");
            const size_t close = stat.rfind(')');
            const char state = close != std::string::npos && close + 2 < stat.size() ? stat[close + 2] : '?';
            const std::string stack = kernelStack(read(task + "stack"));
            std::string key = std::string(1, state) + " " + read(task + "wchan") + ": " + stack;
            int samples = 0;
            {
                std::lock_guard lock(mutex_);
                if (gaps_.empty() || gaps_.back().start != last) gaps_.push_back({last, 0, {}});
                samples = ++gaps_.back().samples;
                ++gaps_.back().seen[key];
            }
            // Its own stack twice a gap: where it runs, or which wait it sleeps in (an event
            // loop's poll, a lock).
            if ((samples == 1 || samples == 20) && depth_.load() <= 0) {
                signalled = last;
                state_ = state;
                depth_.store(0);
                ::pthread_kill(thread_, SIGUSR2);
            }
        }
    }

    static constexpr int kFrames = 40;
    static inline void* frames_[kFrames];
    static inline std::atomic<int> depth_ {-1};

    char state_ = '?';  // the thread's state when its stack was asked for
    pid_t tid_;
    pthread_t thread_;
    int64_t threshold_;
    std::atomic<int64_t> last_ {0};
    std::atomic<bool> on_ {false};
    std::atomic<bool> live_ {false};
    std::atomic<bool> stop_ {false};
    std::mutex mutex_;
    std::vector<Gap> gaps_;
    std::thread sampler_;
};

}  // namespace kestrova::bench
