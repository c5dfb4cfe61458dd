// The guard of the view tests catches a status call the window's thread makes, names it with its
// stack, and leaves alone what a worker thread does.
#include "state/AppState.h"
#include "support/guard/WindowThreadGuard.h"

#include <QFile>
#include <gtest/gtest.h>

#include <string>
#include <sys/stat.h>
#include <thread>

using kestrova::test::WindowThreadGuard;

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

}  // namespace
