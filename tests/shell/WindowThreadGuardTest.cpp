// The guard of the view, search and state tests: it catches a file-system call the window's
// thread makes, names it with its stack, and leaves alone what a worker thread or the test's own
// code does.
#include "state/devcache/DevCacheState.h"
#include "support/OwnCalls.h"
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

using namespace kestrova;
using kestrova::test::WindowThreadGuard;
using kestrova::test::fileCallRecord;

namespace {

// A function local to this file that makes a status call: never inlined, and the call is not its
// last step, so that a stack holds it in every build.
[[gnu::noinline]] bool rootAnswers() {
    struct stat st {};
    return ::lstat("/", &st) == 0;
}

// A state's function that looks at the disk on the caller's thread (the screens call it on a
// worker): the window's own code, however a test reaches it.
void lookForAGoneFolder(const char* path) {
    DevCacheCleaner::CacheItem item;
    item.path = path;
    (void)DevCacheState::goneFolders({item});
}

// Whether the calls recorded since the last look hold one of `path`.
bool caught(const std::string& path) {
    bool found = false;
    for (const std::string& call : fileCallRecord().take()) found = found || call.find("(" + path + ")\n") != std::string::npos;
    return found;
}

TEST(WindowThreadGuardTest, CatchesTheWindowThreadsCallsWithTheirStacksAndNoWorkers) {
    if (!WindowThreadGuard::catches()) GTEST_SKIP() << "this build does not replace the C library's file functions";
    WindowThreadGuard guard;
    std::thread worker([] { (void)rootAnswers(); });
    worker.join();
    EXPECT_TRUE(guard.take().empty());

    (void)rootAnswers();
    (void)QFile::exists(QStringLiteral("/tmp"));
    std::vector<std::string> calls = guard.take();
    ASSERT_EQ(calls.size(), 2u);
    EXPECT_EQ(calls[0].rfind("lstat(/)\n", 0), 0u) << calls[0];
    // Named from the program's full table, a function local to a file too.
    EXPECT_NE(calls[0].find("rootAnswers()"), std::string::npos) << calls[0];
    EXPECT_NE(calls[1].find("(/tmp)\n"), std::string::npos) << calls[1];
    EXPECT_NE(calls[1].find("QFileInfo::exists"), std::string::npos) << calls[1];

    // The project's own code is named in the stack.
    lookForAGoneFolder("/tmp/a-folder");
    calls = guard.take();
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_NE(calls[0].find("kestrova::DevCacheState::goneFolders"), std::string::npos) << calls[0];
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

// Every test of the program is watched without a guard of its own, its fixture included: what
// the window's thread does while it delivers an event (a click, a queued call), and what the
// window's own code does however the test reached it (a click() that emits no event, a function
// called directly), is caught; what the test itself does to make its fixture or look at the disk
// is not, nor what it marks as its own.
TEST(WindowThreadGuardTest, EveryTestCatchesWhatTheWindowDoesAndNotTheTestsOwnCalls) {
    if (!WindowThreadGuard::catches()) GTEST_SKIP() << "this build does not replace the C library's file functions";
    ASSERT_TRUE(fileCallRecord().watchingWindow());
    (void)rootAnswers();
    EXPECT_FALSE(caught("/"));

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

    // The window's code reached with no event: a click() and a direct call.
    QPushButton direct;
    QObject::connect(&direct, &QPushButton::clicked, [] { lookForAGoneFolder("/tmp/direct-click"); });
    direct.click();
    EXPECT_TRUE(caught("/tmp/direct-click"));
    lookForAGoneFolder("/tmp/direct-call");
    EXPECT_TRUE(caught("/tmp/direct-call"));

    test::asOwn([] { lookForAGoneFolder("/tmp/own"); });
    EXPECT_FALSE(caught("/tmp/own"));
}

}  // namespace
