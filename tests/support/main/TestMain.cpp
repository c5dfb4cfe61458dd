// Test entry for suites without a Qt application: GoogleTest's own, in a mount namespace of the
// process's own so that no mount a test makes outlives it.
#include "support/MountNamespace.h"

#include <gtest/gtest.h>

int main(int argc, char** argv) {
    kestrova::test::enterPrivateMountNamespace();
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
