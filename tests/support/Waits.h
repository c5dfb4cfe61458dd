#pragma once

// Waits on an object's signals (a test that includes this links Qt6::Test).

#include <QSignalSpy>
#include <gtest/gtest.h>

namespace kestrova::test {

// Waits, one `changed` signal at a time, while `busy()` holds; fails the test when no signal
// comes within `timeoutMs`.
template <typename Object, typename Busy, typename Signal>
void waitWhile(Object& object, Busy busy, Signal changed, int timeoutMs = 20000) {
    while (busy()) {
        QSignalSpy spy(&object, changed);
        ASSERT_TRUE(spy.wait(timeoutMs)) << "still busy after " << timeoutMs << " ms";
    }
}

// Waits while `(object.*running)()` holds, on its `changed` signal.
template <typename Object>
void waitUntil(Object& object, bool (Object::*running)() const, void (Object::*changed)(), int timeoutMs = 20000) {
    waitWhile(object, [&] { return (object.*running)(); }, changed, timeoutMs);
}

}  // namespace kestrova::test
