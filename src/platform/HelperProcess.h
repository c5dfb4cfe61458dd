#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace kestrova {

// A helper program run as a child: started with an argument list (never through a shell), its
// standard output read as a stream of bytes, ended and reaped by its owner. The owner alone
// signals and waits for it, so no signal can reach a process id already reused. Free of Qt, so
// that the search helper itself can use it. One thread at a time.
class HelperProcess {
public:
    HelperProcess() = default;
    // A helper still running is killed and reaped, never left behind.
    ~HelperProcess();
    HelperProcess(const HelperProcess&) = delete;
    HelperProcess& operator=(const HelperProcess&) = delete;

    // Starts `argv[0]` with `argv`: its standard output on a pipe to this process, its input and
    // errors on /dev/null, every signal at its default whatever this process ignores or blocks.
    // False when it cannot be started (or this one was started already); errno then says why
    // (ENOENT: no such program; EACCES: not one that may be run).
    bool start(const std::vector<std::string>& argv);
    // The child's process id while it has not been reaped; 0 otherwise.
    int64_t pid() const { return reaped_ ? 0 : pid_; }

    // Reads what the helper printed into `buffer`: waits at most `waitMs` for output. Returns the
    // count of bytes read; 0 once the output has ended (or failed, or was closed); -1 when
    // nothing came in that time.
    long read(char* buffer, size_t size, int waitMs);
    // Closes the reading end: a helper still printing learns from a failed write that nobody
    // reads any more.
    void closeOutput();

    // Waits for the helper to end and reaps it. Once `stopRequested` gives true (asked about
    // every millisecond; null for never) it is sent SIGTERM, and SIGKILL when it has not ended
    // `graceMs` later.
    void reap(const std::function<bool()>& stopRequested, int graceMs);
    // Ends the helper now (SIGTERM, SIGKILL after `graceMs`) and reaps it.
    void terminate(int graceMs);

    // Starts a helper that leaves this process's session by itself (given the option to, it calls
    // detachSelf()): spawned as start() does, never forked, its output on /dev/null, and waited
    // for until its first process has left, a moment later. False when it could not be started
    // (the program is missing or cannot be run) or did not detach.
    static bool startDetaching(const std::vector<std::string>& argv);
    // Called by a helper at its start to outlive its starter as nobody's child to reap: it goes on
    // in a process of a session of its own, with its input and output on /dev/null, while the
    // process its starter waits for exits (0 once the helper has detached). False, in the
    // original process, when it cannot detach.
    static bool detachSelf();

    // Lowers the scheduling priority of the calling thread to `niceness` (threads it starts
    // inherit it).
    static void lowerThreadPriority(int niceness);
    // Lowers the scheduling priority of the whole process to `niceness`.
    static void lowerProcessPriority(int niceness);

private:
    int pid_ = 0;
    int output_ = -1;
    bool reaped_ = false;
};

}  // namespace kestrova
