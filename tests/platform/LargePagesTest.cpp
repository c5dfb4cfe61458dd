#include "platform/LargePages.h"

#include <gtest/gtest.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cerrno>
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

TEST(LargePages, FreeHugePagesAreCountedFromTheKernelsFreeLists) {
    // Orders 0..10 of 4 KiB pages: order 9 is a 2 MiB block, order 10 two of them.
    const std::string machine =
        "Node 0, zone      DMA      0      0      0      0      0      0      0      0      1      1      3 \n"
        "Node 0, zone    DMA32      2      3      5      2      5      5      2      1      2      1    752 \n"
        "Node 0, zone   Normal  25828  15244   5735   4219   2638    355     64     13      6     17     62 \n";
    const struct {
        std::string text;
        unsigned order;
        size_t blocks;
    } cases[] = {
        {machine, 9, 1 + 2 * 752 + 17 + 2 * 62},           // DMA left out
        {machine, 10, 752 + 62},                           // a smaller free block is no use
        {machine, 8, 2 + 2 * 1 + 4 * 752 + 6 + 2 * 17 + 4 * 62},
        {"Node 0, zone   Normal  5 0 0 0 0 0 0 0 0 0 0\n", 9, 0},  // fragmented: only small blocks
        {"Node 0, zone   Normal  0 0 0 0 0 0 0 0 0 4 1\n"         // two nodes add up, the last line
         "Node 1, zone   Normal  0 0 0 0 0 0 0 0 0 3 0",           // without a newline
         9, 4 + 2 + 3},
        {"Node 0, zone  Movable  0 0 0 0 0 0 0 0 0 0 2\n", 9, 4},
        {"Node 0, zone   Normal  0 0 0 0 0 0 0 0 0 7 x 1\n", 9, 7},  // unreadable from there on
        {"", 9, 0},                                                // not readable at all
        {"garbage\n", 9, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text + " order " + std::to_string(c.order));
        EXPECT_EQ(LargePages::freeBlocksIn(c.text, c.order), c.blocks);
    }
}

TEST(LargePages, MappedMemoryOfAHugePageOrMoreStartsOnAHugePage) {
    for (size_t bytes : {size_t(64) << 10, LargePages::kMinimumBytes, size_t(3) << 20, size_t(8) << 20}) {
        SCOPED_TRACE(bytes);
        auto* data = static_cast<char*>(LargePages::map(bytes));
        ASSERT_NE(data, nullptr);
        if (bytes >= LargePages::kMinimumBytes) {
            EXPECT_EQ(reinterpret_cast<uintptr_t>(data) % LargePages::kMinimumBytes, 0u);
        }
        EXPECT_EQ(data[0], 0);
        EXPECT_EQ(data[bytes - 1], 0);
        data[0] = data[bytes - 1] = 'x';
        EXPECT_EQ(::munmap(data, bytes), 0);
    }
}

// A size that is no whole number of pages keeps no slack mapped after its last page.
TEST(LargePages, MappedMemoryKeepsNothingPastItsLastPage) {
    const size_t page = size_t(sysconf(_SC_PAGESIZE));
    for (size_t bytes : {LargePages::kMinimumBytes + 1, LargePages::kMinimumBytes + 12345, (size_t(5) << 20) - 7}) {
        SCOPED_TRACE(bytes);
        auto* data = static_cast<char*>(LargePages::map(bytes));
        ASSERT_NE(data, nullptr);
        char* end = data + ((bytes + page - 1) & ~(page - 1));
        unsigned char resident = 0;
        // mincore() fails with ENOMEM on an address no mapping holds.
        EXPECT_EQ(::mincore(end - page, page, &resident), 0);
        errno = 0;
        EXPECT_EQ(::mincore(end, page, &resident), -1);
        EXPECT_EQ(errno, ENOMEM);
        EXPECT_EQ(::munmap(data, bytes), 0);
    }
}
