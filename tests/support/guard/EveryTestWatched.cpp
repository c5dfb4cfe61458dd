// Linked into a test program, watches every test: a status, open, access or listing call that the
// window's thread makes while delivering an event (a click, a key, a menu, a timer, a queued
// result, showing or painting a widget) fails the test, naming the call and its stack. What the
// test itself does outside the event loop, making its fixture files and building its widgets,
// is not watched. The calls are caught where the program replaces the C library's functions.
#include "support/guard/FileCallRecord.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace kestrova::test {

namespace {

class WatchWindowThread : public ::testing::EmptyTestEventListener {
    void OnTestStart(const ::testing::TestInfo&) override {
        (void)fileCallRecord().take();
        fileCallRecord().watchEvents(true);
    }
    // Called before the result of the test is printed, and while failures still count to it.
    void OnTestEnd(const ::testing::TestInfo&) override {
        fileCallRecord().watchEvents(false);
        for (const std::string& call : fileCallRecord().take())
            ADD_FAILURE() << "file-system call on the window's thread: " << call;
    }
};

[[maybe_unused]] const bool watching = [] {
    ::testing::UnitTest::GetInstance()->listeners().Append(new WatchWindowThread);
    return true;
}();

}  // namespace

}  // namespace kestrova::test
