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

// A close whose result is read (a written file) leaves nothing for the owner to close again: the
// number, taken by the next open, stays with its new holder.
TEST(UniqueFd, ACheckedCloseClosesOnce) {
    UniqueFd e(openNull());
    const int number = e.get();
    EXPECT_TRUE(e.close());
    EXPECT_FALSE(e.valid());
    EXPECT_FALSE(isOpen(number));
    const int reused = openNull();
    ASSERT_EQ(reused, number);
    EXPECT_TRUE(e.close());  // none held
    e = UniqueFd();
    EXPECT_TRUE(isOpen(reused));
    ::close(reused);
}

}  // namespace
