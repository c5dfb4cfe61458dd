#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <initializer_list>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace kestrova::test {

// A FUSE mount of a test whose calls may wait for ever; a deadline aborts it.
class FuseMount {
public:
    virtual ~FuseMount() = default;
    // Aborts the connection: every call waiting on the mount, and every later one, fails at once.
    // Safe from any thread.
    virtual void abort() = 0;
};

// A FUSE file system mounted on a folder, whose daemon never answers: every status call,
// opening or listing that reaches the mount waits, as on a network mount whose server went away.
// Made only inside the test's own mount namespace. When the object goes away the connection is
// aborted, which fails every call still waiting on it, and the mount is taken away.
class SilentFuseMount : public FuseMount {
public:
    explicit SilentFuseMount(const std::string& at);
    ~SilentFuseMount() override;
    SilentFuseMount(const SilentFuseMount&) = delete;
    SilentFuseMount& operator=(const SilentFuseMount&) = delete;

    // Whether the mount was made; otherwise reason() says why not (for a test's skip).
    bool available() const { return mounted_; }
    const std::string& reason() const { return reason_; }
    const std::string& path() const { return path_; }

    void abort() override;

private:
    std::string path_;
    std::atomic<int> device_ {-1};
    bool mounted_ = false;
    std::string reason_;
};

// A FUSE file system mounted on a folder whose daemon answers look-ups, status, listings and
// opening, but never a read: a folder of regular files that scans like any other, while every
// read of a file's content waits, as on a network mount whose server stopped serving data.
// Each read goes to the daemon (no page cache), so reads() counts every reader that waits.
// Made only inside the test's own mount namespace; aborted when the object goes away.
class ReadlessFuseMount : public FuseMount {
public:
    struct File {
        std::string name;
        int64_t size;
    };
    ReadlessFuseMount(const std::string& at, std::vector<File> files);
    ~ReadlessFuseMount() override;
    ReadlessFuseMount(const ReadlessFuseMount&) = delete;
    ReadlessFuseMount& operator=(const ReadlessFuseMount&) = delete;

    bool available() const { return mounted_; }
    const std::string& reason() const { return reason_; }
    const std::string& path() const { return path_; }
    // The reads the daemon was asked for so far (none of them answered).
    int reads() const { return reads_; }
    // While held, the daemon answers nothing, as a slow mount does between two answers: every
    // call that reaches the mount waits until it is let go again (or aborted).
    void holdAnswers(bool held);

    void abort() override;

private:
    void serve(int device);

    std::string path_;
    std::vector<File> files_;
    std::atomic<int> reads_ {0};
    std::atomic<bool> stopping_ {false};
    std::mutex holdLock_;
    std::condition_variable holdChanged_;
    bool held_ = false;
    int wake_[2] = {-1, -1};
    std::thread daemon_;
    bool mounted_ = false;
    std::string reason_;
};

// The threads of this process that wait in the kernel on a FUSE mount's answer: for a test to
// know that a call has reached a mount that never answers.
int threadsWaitingOnFuse();

// Aborts the connection of the given mounts when the test still runs `limit` after this object
// was made, so that a call stuck on them ends and the test fails instead of hanging the test run.
class MountDeadline {
public:
    MountDeadline(std::chrono::seconds limit, std::initializer_list<FuseMount*> mounts);
    // Stops watching.
    ~MountDeadline();
    MountDeadline(const MountDeadline&) = delete;
    MountDeadline& operator=(const MountDeadline&) = delete;

    // Whether the deadline passed and the mounts were aborted.
    bool passed() const;

private:
    mutable std::mutex lock_;
    std::condition_variable stop_;
    bool stopped_ = false;
    bool passed_ = false;
    std::thread watch_;
};

}  // namespace kestrova::test
