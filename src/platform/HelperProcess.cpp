#include "platform/HelperProcess.h"

#include "platform/SystemPaths.h"

#include <cerrno>
#include <chrono>
#include <csignal>
#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace kestrova {

namespace {

// The argument list as the C array exec wants; points into `args`.
std::vector<char*> argvOf(const std::vector<std::string>& args) {
    std::vector<char*> argv;
    argv.reserve(args.size() + 1);
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    return argv;
}

// Starts `argv` as a child with its standard output on `output` (/dev/null for -1), its input
// and errors on /dev/null, every signal at its default whatever this process ignores or blocks.
// Spawned, never forked: this process may be large and threaded. Returns posix_spawn's result.
int spawn(std::vector<char*>& argv, int output, pid_t& pid) {
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    if (output >= 0)
        posix_spawn_file_actions_adddup2(&actions, output, STDOUT_FILENO);
    else
        posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    sigset_t none, defaults;
    sigemptyset(&none);
    sigemptyset(&defaults);
    sigaddset(&defaults, SIGPIPE);
    sigaddset(&defaults, SIGTERM);
    posix_spawnattr_setsigmask(&attributes, &none);
    posix_spawnattr_setsigdefault(&attributes, &defaults);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
    int rc = 0;
    SystemPaths::withEnvironment(
        [&](char** environment) { rc = ::posix_spawn(&pid, argv[0], &actions, &attributes, argv.data(), environment); });
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attributes);
    return rc;
}

}  // namespace

HelperProcess::~HelperProcess() {
    closeOutput();
    if (pid_ > 0 && !reaped_) terminate(0);
}

bool HelperProcess::start(const std::vector<std::string>& args) {
    if (pid_ > 0 || args.empty()) return false;
    int pipeFds[2];
    if (::pipe2(pipeFds, O_CLOEXEC) != 0) return false;
    std::vector<char*> argv = argvOf(args);
    pid_t pid = 0;
    const int rc = spawn(argv, pipeFds[1], pid);
    ::close(pipeFds[1]);
    if (rc != 0) {
        ::close(pipeFds[0]);
        errno = rc;
        return false;
    }
    pid_ = pid;
    output_ = pipeFds[0];
    return true;
}

long HelperProcess::read(char* buffer, size_t size, int waitMs) {
    if (output_ < 0) return 0;
    pollfd readable{output_, POLLIN, 0};
    const int ready = ::poll(&readable, 1, waitMs);
    if (ready < 0) return errno == EINTR ? -1 : 0;
    if (ready == 0) return -1;
    const ssize_t n = ::read(output_, buffer, size);
    if (n < 0) return errno == EINTR || errno == EAGAIN ? -1 : 0;
    return long(n);
}

void HelperProcess::closeOutput() {
    if (output_ < 0) return;
    ::close(output_);
    output_ = -1;
}

void HelperProcess::reap(const std::function<bool()>& stopRequested, int graceMs) {
    if (pid_ <= 0 || reaped_) return;
    using Clock = std::chrono::steady_clock;
    Clock::time_point termSent{};
    bool termed = false, killed = false;
    for (;;) {
        int status = 0;
        const pid_t r = ::waitpid(pid_, &status, WNOHANG);
        if (r == pid_ || (r < 0 && errno != EINTR)) {
            reaped_ = true;
            return;
        }
        if (!termed && stopRequested && stopRequested()) {
            ::kill(pid_, SIGTERM);
            termed = true;
            termSent = Clock::now();
        } else if (termed && !killed && Clock::now() - termSent >= std::chrono::milliseconds(graceMs)) {
            ::kill(pid_, SIGKILL);
            killed = true;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
}

void HelperProcess::terminate(int graceMs) {
    reap([] { return true; }, graceMs);
}

bool HelperProcess::startDetaching(const std::vector<std::string>& args) {
    if (args.empty()) return false;
    std::vector<char*> argv = argvOf(args);
    pid_t pid = 0;
    if (spawn(argv, -1, pid) != 0) return false;
    // Its first process leaves as soon as the helper has left this session.
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0) {
        if (errno != EINTR) return false;
    }
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

bool HelperProcess::detachSelf() {
    int ready[2];  // the detached process writes one byte here once it stands on its own
    if (::pipe2(ready, O_CLOEXEC) != 0) return false;
    const pid_t middle = ::fork();
    if (middle < 0) {
        ::close(ready[0]);
        ::close(ready[1]);
        return false;
    }
    if (middle > 0) {
        // The process the starter waits for: it leaves once the helper has detached, telling
        // whether it has.
        ::close(ready[1]);
        char byte = 0;
        ssize_t n = 0;
        do {
            n = ::read(ready[0], &byte, 1);
        } while (n < 0 && errno == EINTR);
        int status = 0;
        while (::waitpid(middle, &status, 0) < 0 && errno == EINTR) {
        }
        ::_exit(n == 1 ? 0 : 1);
    }
    // A session of its own, then a process that leads none and so can never take a terminal.
    ::close(ready[0]);
    ::setsid();
    if (::fork() != 0) ::_exit(0);
    const int null = ::open("/dev/null", O_RDWR | O_CLOEXEC);
    if (null >= 0) {
        for (int fd : {STDIN_FILENO, STDOUT_FILENO, STDERR_FILENO}) ::dup2(null, fd);
        if (null > STDERR_FILENO) ::close(null);
    }
    const char byte = 1;
    [[maybe_unused]] const ssize_t written = ::write(ready[1], &byte, 1);
    ::close(ready[1]);
    return true;
}

void HelperProcess::lowerThreadPriority(int niceness) {
    ::setpriority(PRIO_PROCESS, ::gettid(), niceness);
}

void HelperProcess::lowerProcessPriority(int niceness) {
    ::setpriority(PRIO_PROCESS, 0, niceness);
}

}  // namespace kestrova
