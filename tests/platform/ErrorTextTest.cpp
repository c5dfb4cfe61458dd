/*
 * Checks that errorText turns errno values into fixed English messages. Codes it does not know,
 * whether too large or negative, come back as "Unknown error" followed by the number itself.
 */
#include "platform/ErrorText.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <string>

using kestrova::errorText;

TEST(ErrorText, GivesTheEnglishReasonOfEveryErrorAndNamesAnUnknownOne) {
    const struct {
        int error;
        const char* text;
    } cases[] = {
        {ENOENT, "No such file or directory"},
        {EACCES, "Permission denied"},
        {ENOSPC, "No space left on device"},
        {EXDEV, "Invalid cross-device link"},
        {ENOTCONN, "Transport endpoint is not connected"},
        {9999, "Unknown error 9999"},
        {-3, "Unknown error -3"},
    };
    // Streaming the code names the failing row in the message.
    for (const auto& c : cases) EXPECT_EQ(errorText(c.error), c.text) << c.error;
}
