// Test entry for suites that need a Qt application object: an event loop for queued calls and
// signal spies, and the offscreen platform so no display is needed. The process first gets a
// mount namespace of its own, before the application starts any thread.
#include "support/MountNamespace.h"

#include <QApplication>
#include <gtest/gtest.h>

int main(int argc, char** argv) {
    kestrova::test::enterPrivateMountNamespace();
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
