// The guard of the view tests catches a status call the window's thread makes, names it with its
// stack, and leaves alone what a worker thread does.
#include "state/AppState.h"
#include "support/guard/FileCallRecord.h"
#include "support/guard/WindowThreadGuard.h"

#include <QFile>
#include <QPushButton>
#include <QTest>
#include <gtest/gtest.h>

#include <dirent.h>
#include <fcntl.h>
#include <string>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <thread>
#include <unistd.h>
#include <vector>

using kestrova::test::WindowThreadGuard;
using kestrova::test::fileCallRecord;

namespace {

TEST(WindowThreadGuardTest, CatchesTheWindowThreadsCallsWithTheirStacksAndNoWorkers) {
    if (!WindowThreadGuard::catches()) GTEST_SKIP() << "this build does not replace the C library's file functions";
    WindowThreadGuard guard;
    std::thread worker([] {
        struct stat st {};
        (void)::lstat("/", &st);
    });
    worker.join();
    EXPECT_TRUE(guard.take().empty());

    struct stat st {};
    (void)::lstat("/", &st);
    (void)QFile::exists(QStringLiteral("/tmp"));
    std::vector<std::string> calls = guard.take();
    ASSERT_EQ(calls.size(), 2u);
    EXPECT_EQ(calls[0].rfind("lstat(/)\n", 0), 0u) << calls[0];
    EXPECT_NE(calls[1].find("(/tmp)\n"), std::string::npos) << calls[1];
    EXPECT_NE(calls[1].find("QFileInfo::exists"), std::string::npos) << calls[1];

    // The project's own code is named in the stack.
    (void)kestrova::AppState::isProtectedPath("/tmp/a-file");
    calls = guard.take();
    ASSERT_FALSE(calls.empty());
    EXPECT_NE(calls.front().find("kestrova::AppState::isProtectedPath"), std::string::npos) << calls.front();
}

// The project's own calls that are not the C library's usual file functions: a listing and an
// open made through syscall(), links read, folders made, a folder watched.
TEST(WindowThreadGuardTest, CatchesTheProjectsOwnSystemCalls) {
    if (!WindowThreadGuard::catches()) GTEST_SKIP() << "this build does not replace the C library's file functions";
    const std::string folder = "/tmp/kestrova-guard-" + std::to_string(::getpid());
    WindowThreadGuard guard;
    const int fd = ::open("/tmp", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    char buffer[4096];
    (void)::syscall(SYS_getdents64, fd, buffer, sizeof buffer);
    (void)::getdents64(fd, buffer, sizeof buffer);
    struct Openat2How {
        uint64_t flags, mode, resolve;
    } how {O_RDONLY | O_CLOEXEC, 0, 0};
    const long opened = ::syscall(SYS_openat2, fd, ".", &how, sizeof how);
    if (opened >= 0) ::close(int(opened));
    ::close(fd);
    (void)::readlink("/proc/self/exe", buffer, sizeof buffer);
    (void)::readlinkat(AT_FDCWD, "/proc/self/cwd", buffer, sizeof buffer);
    (void)::mkdir(folder.c_str(), 0700);
    (void)::mkdirat(AT_FDCWD, (folder + "/inner").c_str(), 0700);
    const int watch = ::inotify_init1(IN_CLOEXEC);
    (void)::inotify_add_watch(watch, folder.c_str(), IN_CREATE);
    ::close(watch);
    (void)::rmdir((folder + "/inner").c_str());
    (void)::rmdir(folder.c_str());
    const std::vector<std::string> calls = guard.take();
    std::vector<std::string> names;
    for (const std::string& call : calls) names.push_back(call.substr(0, call.find('\n')));
    const std::string descriptor = "(descriptor " + std::to_string(fd) + ")";
    EXPECT_EQ(names, (std::vector<std::string> {"open(/tmp)", "getdents64" + descriptor, "getdents64" + descriptor,
                                                 "openat2(.)", "readlink(/proc/self/exe)", "readlinkat(/proc/self/cwd)",
                                                 "mkdir(" + folder + ")", "mkdirat(" + folder + "/inner)",
                                                 "inotify_add_watch(" + folder + ")", "rmdir(" + folder + "/inner)",
                                                 "rmdir(" + folder + ")"}));
}

// Every test of the program is watched without a guard of its own: what the window's thread does
// while it delivers an event (a click, a queued call) is caught, what the test itself does to make
// its fixture is not.
TEST(WindowThreadGuardTest, EveryTestCatchesCallsMadeWhileAnEventIsDeliveredAndNotTheTestsOwn) {
    if (!WindowThreadGuard::catches()) GTEST_SKIP() << "this build does not replace the C library's file functions";
    ASSERT_TRUE(fileCallRecord().watchingEvents());
    struct stat st {};
    (void)::lstat("/", &st);
    EXPECT_TRUE(fileCallRecord().take().empty());

    const auto caught = [](const char* path) {
        const std::vector<std::string> calls = fileCallRecord().take();
        for (const std::string& call : calls)
            if (call.find(std::string("(") + path + ")\n") != std::string::npos) return true;
        return false;
    };
    QPushButton button;
    QObject::connect(&button, &QPushButton::clicked, [] { (void)QFile::exists(QStringLiteral("/tmp/clicked")); });
    QTest::mouseClick(&button, Qt::LeftButton);
    EXPECT_TRUE(caught("/tmp/clicked"));

    bool ran = false;
    QMetaObject::invokeMethod(
        &button,
        [&ran] {
            (void)QFile::exists(QStringLiteral("/tmp/queued"));
            ran = true;
        },
        Qt::QueuedConnection);
    EXPECT_TRUE(QTest::qWaitFor([&ran] { return ran; }, 30000));
    EXPECT_TRUE(caught("/tmp/queued"));
}

}  // namespace
