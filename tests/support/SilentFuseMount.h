#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <initializer_list>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace kestrova::test {

// A FUSE file system mounted on a folder, whose daemon never answers: every status call,
// opening or listing that reaches the mount waits, as on a network mount whose server went away.
// Made only inside the test's own mount namespace. When the object goes away the connection is
// aborted, which fails every call still waiting on it, and the mount is taken away.
class SilentFuseMount {
public:
    explicit SilentFuseMount(const std::string& at);
    ~SilentFuseMount();
    SilentFuseMount(const SilentFuseMount&) = delete;
    SilentFuseMount& operator=(const SilentFuseMount&) = delete;

    // Whether the mount was made; otherwise reason() says why not (for a test's skip).
    bool available() const { return mounted_; }
    const std::string& reason() const { return reason_; }
    const std::string& path() const { return path_; }

    // Aborts the connection: every call waiting on the mount, and every later one, fails at once.
    // Safe from any thread.
    void abort();

private:
    std::string path_;
    std::atomic<int> device_ {-1};
    bool mounted_ = false;
    std::string reason_;
};

// Aborts the connection of the given mounts when the test still runs `limit` after this object
// was made, so that a call stuck on them ends and the test fails instead of hanging the test run.
class MountDeadline {
public:
    MountDeadline(std::chrono::seconds limit, std::initializer_list<SilentFuseMount*> mounts);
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
