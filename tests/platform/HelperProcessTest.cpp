#include "platform/HelperProcess.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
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

// A detached start outlives its starter as nobody's child to reap: in a session of its own, with
// its input on /dev/null. A program that cannot be run is reported.
TEST(HelperProcessTest, ADetachedStartIsInASessionOfItsOwn) {
    TempDir dir;
    const std::string fifo = dir / "report";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    const std::string script =
        dir.writeFile("report.sh", "#!/bin/sh\n"
                                   "echo \"$PPID $(cut -d' ' -f6 /proc/$$/stat) $(readlink /proc/$$/fd/0)\" > \"$1\"\n");
    ASSERT_EQ(::chmod(script.c_str(), 0755), 0);
    // Opened first without waiting, so that a start that never happened fails the test, not hangs it.
    const int in = ::open(fifo.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    ASSERT_GE(in, 0);
    ASSERT_TRUE(HelperProcess::startDetached({script, fifo}));
    pollfd readable{in, POLLIN, 0};
    ASSERT_EQ(::poll(&readable, 1, 20000), 1);
    char buffer[256] = {};
    const ssize_t n = ::read(in, buffer, sizeof buffer - 1);
    ::close(in);
    ASSERT_GT(n, 0);
    long parent = 0, session = 0;
    char input[64] = {};
    ASSERT_EQ(std::sscanf(buffer, "%ld %ld %63s", &parent, &session, input), 3) << buffer;
    EXPECT_NE(parent, long(::getpid()));
    EXPECT_NE(session, long(::getsid(0)));
    EXPECT_STREQ(input, "/dev/null");

    EXPECT_FALSE(HelperProcess::startDetached({dir / "missing"}));
    EXPECT_FALSE(HelperProcess::startDetached({dir.writeFile("not-executable", "#!/bin/sh\n")}));
}
