// Linked into a test program, watches every test, its fixture included: a file-system call that
// the window's thread makes for the window — while Qt delivers an event (a click, a key, a menu, a
// timer, a queued result, showing or painting a widget), or in a function of the window's own
// classes, however the test reached it (a click(), a trigger(), a slot or a state's method called
// directly) — fails the test, naming the call and its stack. What the test itself does with none
// of those, making its fixture files and checking the disk, is not watched. The calls are caught
// where the program replaces the C library's functions.
#include "support/guard/FileCallRecord.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace kestrova::test {

namespace {

class WatchWindowThread : public ::testing::EmptyTestEventListener {
    void OnTestStart(const ::testing::TestInfo&) override {
        (void)fileCallRecord().take();
        fileCallRecord().watchWindow(true);
    }
    // Called before the result of the test is printed, and while failures still count to it.
    void OnTestEnd(const ::testing::TestInfo&) override {
        fileCallRecord().watchWindow(false);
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
