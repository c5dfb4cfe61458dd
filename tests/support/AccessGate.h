#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>

namespace kestrova::test {

// Holds the first open or read of one file or folder, by any thread of any process, until the
// test lets it go, so that a test can change the file system at exactly that point (between a
// check and the read that relies on it, or while a walk waits on a folder). Or refuses every such
// access (EPERM), which file permissions cannot do for a test running as root. Built on fanotify
// permission events, which need CAP_SYS_ADMIN: available() says whether the gate could be set up.
class AccessGate {
public:
    enum class Access { open, read };
    enum class Answer { hold, deny };

    // Watches `path` (a file or a folder) for the given access.
    AccessGate(const std::string& path, Access access, Answer answer = Answer::hold);
    // Lets a held access go on and stops watching.
    ~AccessGate();
    AccessGate(const AccessGate&) = delete;
    AccessGate& operator=(const AccessGate&) = delete;

    // Whether the gate watches; otherwise reason() says why not (for a test's skip).
    bool available() const { return fd_ >= 0; }
    const std::string& reason() const { return reason_; }

    // Waits until an access is being held; false when none came within `timeout`.
    bool waitUntilHeld(std::chrono::milliseconds timeout);
    // Lets the held access, and every later one, go on.
    void release();
    // How many accesses the gate has seen, the held one included.
    int accesses() const { return accesses_.load(); }

private:
    void serve();

    Answer answer_ = Answer::hold;
    int fd_ = -1;
    int stop_ = -1;  // an eventfd that ends serve()
    std::string reason_;
    std::mutex mutex_;
    std::condition_variable changed_;
    bool held_ = false;
    bool released_ = false;
    std::atomic<int> accesses_ {0};
    std::thread thread_;
};

}  // namespace kestrova::test
