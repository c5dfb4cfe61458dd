#include "platform/HelperProcess.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <fcntl.h>
#include <fstream>
#include <poll.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace kestrova;
using kestrova::test::TempDir;

namespace {

// Reads until the output ends, or until it holds `until` when that is given.
std::string readOutput(HelperProcess& helper, const std::string& until = {}) {
    std::string out;
    char buffer[256];
    for (;;) {
        const long n = helper.read(buffer, sizeof buffer, 1000);
        if (n == 0) break;
        if (n > 0) out.append(buffer, size_t(n));
        if (!until.empty() && out.find(until) != std::string::npos) break;
    }
    return out;
}

bool exists(int64_t pid) { return ::kill(pid_t(pid), 0) == 0 || errno != ESRCH; }

}  // namespace

// The helper's output comes as it prints it; once reaped it is gone, not left a zombie.
TEST(HelperProcessTest, ReadsTheOutputAndReapsTheHelper) {
    HelperProcess helper;
    ASSERT_TRUE(helper.start({"/bin/sh", "-c", "printf 'one\\ntwo\\n'; exit 3"}));
    const int64_t pid = helper.pid();
    EXPECT_GT(pid, 0);
    EXPECT_FALSE(helper.start({"/bin/true"}));  // one helper per object
    EXPECT_EQ(readOutput(helper), "one\ntwo\n");
    helper.reap(nullptr, 40);
    EXPECT_EQ(helper.pid(), 0);
    EXPECT_FALSE(exists(pid));

    HelperProcess missing;
    EXPECT_FALSE(missing.start({"/no/such/helper"}));
    EXPECT_EQ(missing.pid(), 0);
}

// A stop sends SIGTERM, and SIGKILL to a helper that ignores it; a helper still running when its
// owner goes is ended and reaped too.
TEST(HelperProcessTest, AStopEndsEvenAHelperThatIgnoresTerm) {
    for (const bool ignoresTerm : {false, true}) {
        SCOPED_TRACE(ignoresTerm ? "ignores SIGTERM" : "ends on SIGTERM");
        HelperProcess helper;
        const std::string script = std::string(ignoresTerm ? "trap '' TERM; " : "") + "echo ready; exec sleep 1000";
        ASSERT_TRUE(helper.start({"/bin/sh", "-c", script}));
        ASSERT_EQ(readOutput(helper, "ready\n"), "ready\n");
        const int64_t pid = helper.pid();
        bool asked = false;
        helper.reap([&] { return asked = true; }, 40);
        EXPECT_TRUE(asked);
        EXPECT_FALSE(exists(pid));
    }
    int64_t pid = 0;
    {
        HelperProcess helper;
        ASSERT_TRUE(helper.start({"/bin/sh", "-c", "trap '' TERM; echo ready; exec sleep 1000"}));
        ASSERT_EQ(readOutput(helper, "ready\n"), "ready\n");
        pid = helper.pid();
    }
    EXPECT_FALSE(exists(pid));
}

// A helper that detaches itself outlives its starter as nobody's child to reap: in a session of
// its own that it does not lead (so it can never take a terminal), with its input on /dev/null;
// the process its starter waits for leaves at once, with 0.
TEST(HelperProcessTest, AHelperDetachesItselfIntoASessionOfItsOwn) {
    TempDir dir;
    const std::string fifo = dir / "report";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    // Opened first without waiting, so that a helper that never reported fails the test, not hangs it.
    const int in = ::open(fifo.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    ASSERT_GE(in, 0);
    const pid_t starter = ::fork();
    ASSERT_GE(starter, 0);
    if (starter == 0) {
        if (!HelperProcess::detachSelf()) ::_exit(3);
        char input[64] = {}, line[256] = {};
        [[maybe_unused]] const ssize_t n = ::readlink("/proc/self/fd/0", input, sizeof input - 1);
        const int length = std::snprintf(line, sizeof line, "%ld %ld %ld %s\n", long(::getpid()), long(::getppid()), long(::getsid(0)), input);
        const int out = ::open(fifo.c_str(), O_WRONLY | O_CLOEXEC);
        [[maybe_unused]] const ssize_t written = ::write(out, line, size_t(length));
        ::_exit(0);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(starter, &status, 0), starter);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    pollfd readable{in, POLLIN, 0};
    ASSERT_EQ(::poll(&readable, 1, 20000), 1);
    char buffer[256] = {};
    const ssize_t n = ::read(in, buffer, sizeof buffer - 1);
    ::close(in);
    ASSERT_GT(n, 0);
    long pid = 0, parent = 0, session = 0;
    char input[64] = {};
    ASSERT_EQ(std::sscanf(buffer, "%ld %ld %ld %63s", &pid, &parent, &session, input), 4) << buffer;
    EXPECT_NE(parent, long(starter));
    EXPECT_NE(session, long(::getsid(0)));
    EXPECT_NE(session, pid);
    EXPECT_STREQ(input, "/dev/null");
}

// The start of such a helper is an ordinary spawn: the program is this process's own child
// (nothing forked in between), with its input and output on /dev/null, reaped before the start
// returns. A program that cannot be run, or whose first process fails, is reported.
TEST(HelperProcessTest, ADetachingStartSpawnsTheHelperAndWaitsOnlyForItsFirstProcess) {
    TempDir dir;
    const std::string report = dir / "report";
    const std::string script = dir.writeFile("report.sh", "#!/bin/sh\n"
                                                          "echo \"$PPID $(readlink /proc/$$/fd/0) $(readlink /proc/$$/fd/1) $*\" > '" +
                                                              report + "'\n");
    ASSERT_EQ(::chmod(script.c_str(), 0755), 0);
    ASSERT_TRUE(HelperProcess::startDetaching({script, "-refresh", "-detach"}));
    std::ifstream in(report);
    std::string line;
    std::getline(in, line);
    EXPECT_EQ(line, std::to_string(::getpid()) + " /dev/null /dev/null -refresh -detach");

    EXPECT_FALSE(HelperProcess::startDetaching({dir / "missing"}));
    EXPECT_FALSE(HelperProcess::startDetaching({dir.writeFile("not-executable", "#!/bin/sh\n")}));
    const std::string failing = dir.writeFile("failing.sh", "#!/bin/sh\nexit 1\n");
    ASSERT_EQ(::chmod(failing.c_str(), 0755), 0);
    EXPECT_FALSE(HelperProcess::startDetaching({failing}));
}
