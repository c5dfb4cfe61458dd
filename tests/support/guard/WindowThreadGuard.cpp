/*
 * Arms the shared file-call record for the guard's lifetime; on destruction it takes the caught
 * calls, disarms the record and adds one non-fatal failure per call to the running test.
 */
#include "support/guard/WindowThreadGuard.h"

#include "support/guard/FileCallRecord.h"

#include <gtest/gtest.h>

namespace kestrova::test {

WindowThreadGuard::WindowThreadGuard() {
    fileCallRecord().arm();
}

WindowThreadGuard::~WindowThreadGuard() {
    const std::vector<std::string> calls = take();
    fileCallRecord().disarm();
    for (const std::string& call : calls) ADD_FAILURE() << "file-system call on the window's thread: " << call;
}

std::vector<std::string> WindowThreadGuard::take() {
    return fileCallRecord().take();
}

bool WindowThreadGuard::catches() {
    return fileCallRecord().interposed();
}

}  // namespace kestrova::test
