#include "platform/LargePages.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

using namespace kestrova;

TEST(LargePages, ReserveKeepsTheElementsAndGrowsAtLeastTwofold) {
    const struct {
        size_t size, capacity, count, minCapacity;
    } cases[] = {
        {0, 0, 0, 0},            // nothing asked, nothing allocated
        {0, 0, 10, 10},          // an empty vector gets what is asked
        {3, 8, 8, 8},            // room enough: untouched
        {8, 8, 9, 16},           // a step past: doubles
        {8, 8, 100, 100},        // a leap: what is asked
        {5, 8, 1 << 20, 1 << 20},  // megabytes: advised on the way
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.size << "/" << c.capacity << " → " << c.count);
        std::vector<std::string> v;
        v.reserve(c.capacity);
        for (size_t i = 0; i < c.size; ++i) v.push_back("item " + std::to_string(i));
        const std::string* before = v.data();
        LargePages::reserve(v, c.count);
        EXPECT_GE(v.capacity(), c.minCapacity);
        if (c.count <= c.capacity) {
            EXPECT_EQ(v.data(), before);
        }
        ASSERT_EQ(v.size(), c.size);
        for (size_t i = 0; i < c.size; ++i) EXPECT_EQ(v[i], "item " + std::to_string(i));
    }
    // Elements that can only move come along too.
    std::vector<std::unique_ptr<int>> owned;
    owned.push_back(std::make_unique<int>(7));
    LargePages::reserve(owned, 3 << 20);
    ASSERT_EQ(owned.size(), 1u);
    EXPECT_EQ(*owned[0], 7);
}

TEST(LargePages, AdviceLeavesTheContentsAlone) {
    LargePages::advise(nullptr, 0);
    std::vector<char> bytes(5 << 20, 'x');
    LargePages::advise(bytes.data() + 1, bytes.size() - 1);  // unaligned, already touched
    LargePages::advise(bytes.data(), 100);                   // under a page
    EXPECT_EQ(bytes.front(), 'x');
    EXPECT_EQ(bytes[bytes.size() / 2], 'x');
    EXPECT_EQ(bytes.back(), 'x');
}

TEST(LargePages, AdviceIsTakenOnlyWhereNoTouchWaitsForCompaction) {
    using Advice = LargePages::Advice;
    const struct {
        const char* enabled;
        const char* defrag;
        Advice advice;
    } cases[] = {
        {"[always] madvise never\n", "always defer defer+madvise [madvise] never\n", Advice::Needless},
        {"always madvise [never]\n", "always defer defer+madvise [madvise] never\n", Advice::Needless},
        {"always [madvise] never\n", "always defer defer+madvise [madvise] never\n", Advice::Stalls},
        {"always [madvise] never\n", "[always] defer defer+madvise madvise never\n", Advice::Stalls},
        {"always [madvise] never\n", "always defer [defer+madvise] madvise never\n", Advice::Stalls},
        {"always [madvise] never\n", "always [defer] defer+madvise madvise never\n", Advice::AtTouch},
        {"always [madvise] never\n", "always defer defer+madvise madvise [never]\n", Advice::AtTouch},
        {"always [madvise] never\n", "", Advice::Stalls},  // unreadable: taken to stall
        {"", "always [defer] defer+madvise madvise never\n", Advice::Needless},  // no huge pages here
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.enabled) + " / " + c.defrag);
        EXPECT_EQ(LargePages::adviceUnder(c.enabled, c.defrag), c.advice);
    }
}
