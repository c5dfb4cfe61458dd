// The guard of the view tests catches a status call the window's thread makes, names it with its
// stack, and leaves alone what a worker thread does.
#include "state/AppState.h"
#include "support/guard/FileCallRecord.h"
#include "support/guard/WindowThreadGuard.h"

#include <QFile>
#include <QPushButton>
#include <QTest>
#include <gtest/gtest.h>

#include <string>
#include <sys/stat.h>
#include <thread>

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
