#include "platform/UniqueFd.h"

#include <gtest/gtest.h>

#include <fcntl.h>

using kestrova::UniqueFd;

namespace {

bool isOpen(int fd) {
    return ::fcntl(fd, F_GETFD) != -1;
}

int openNull() {
    return ::open("/dev/null", O_RDONLY | O_CLOEXEC);
}

TEST(UniqueFd, ClosesOnceWhateverWayItGoes) {
    int first = -1, second = -1;
    {
        UniqueFd a(openNull());
        first = a.get();
        ASSERT_TRUE(a.valid());
        UniqueFd b(std::move(a));  // moved: only the new owner closes
        EXPECT_FALSE(a.valid());
        EXPECT_EQ(b.get(), first);
        UniqueFd c(openNull());
        second = c.get();
        c = std::move(b);  // the one it held closes now
        EXPECT_FALSE(isOpen(second));
        EXPECT_TRUE(isOpen(first));
    }
    EXPECT_FALSE(isOpen(first));

    UniqueFd d(openNull());
    const int kept = d.release();  // given up: not closed
    EXPECT_FALSE(d.valid());
    EXPECT_TRUE(isOpen(kept));
    d.reset(kept);
    d.reset();
    EXPECT_FALSE(isOpen(kept));
}

}  // namespace
