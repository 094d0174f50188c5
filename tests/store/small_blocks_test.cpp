/*
 * Checks memory routines for raw bytes, fixed blocks and blocks reached through handles.
 * Allocations are followed through a shared count of bytes in use, and failures are provoked with
 * BlockFailAfter. Those settings outlast a test, so the fixture puts them back.
 */
#include "store/small_blocks.h"

#include <gtest/gtest.h>

#include <cstring>
#include <limits>

namespace small_blocks_test {

namespace {

class MemRoutinesTest : public ::testing::Test {
protected:
    void TearDown() override
    {
        MemResetFixed();
        BlockFailAfter(0);
        BlockSetLimit(std::numeric_limits<std::size_t>::max());
    }
};

TEST_F(MemRoutinesTest, CopyMoveFill)
{
    char a[16] = "abcdefghij";
    char b[16] = {};
    EXPECT_EQ(MemCopy(b, a, 5), b);
    // The sixth byte is compared as well, to show that the copy stopped after five.
    EXPECT_EQ(std::memcmp(b, "abcde\0", 6), 0);
    EXPECT_EQ(MemCopy(b, nullptr, 0), b);

    // Overlapping both ways.
    EXPECT_EQ(MemMove(a + 2, a, 6), a + 2);
    EXPECT_STREQ(a, "ababcdefij");
    MemMove(a, a + 2, 6);
    EXPECT_STREQ(a, "abcdefefij");

    EXPECT_EQ(MemFill(b, 0xAB, 4), b);
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(static_cast<unsigned char>(b[i]), 0xAB);
    EXPECT_EQ(b[4], 'e');
}

TEST_F(MemRoutinesTest, CompareIsUnsignedAndMinusOneZeroOne)
{
    const unsigned char x[] = {1, 2, 200};
    const unsigned char y[] = {1, 2, 100};
    const unsigned char z[] = {1, 3, 0};
    EXPECT_EQ(MemCompare(x, x, 3), 0);
    EXPECT_EQ(MemCompare(x, y, 3), 1);  // 200 > 100 as unsigned
    EXPECT_EQ(MemCompare(y, x, 3), -1);
    // The second byte decides, 2 < 3; the 200 against 0 after it no longer counts.
    EXPECT_EQ(MemCompare(x, z, 3), -1);
    EXPECT_EQ(MemCompare(x, y, 2), 0);
    EXPECT_EQ(MemCompare(x, z, 0), 0);
}

TEST_F(MemRoutinesTest, FixedBlocksStayPutAndAreCounted)
{
    std::size_t before = BlockBytesInUse();
    void* p = MemAllocFixed(1000);
    ASSERT_NE(p, nullptr);
    std::memset(p, 7, 1000);
    EXPECT_EQ(BlockBytesInUse(), before + 1000);
    void* q = MemAllocFixed(65535);
    ASSERT_NE(q, nullptr);
    MemFreeFixed(p);
    // Nothing is allocated between the two frees, so the address cannot have gone to a new block
    // by then.
    MemFreeFixed(p);  // a second free is ignored
    MemFreeFixed(nullptr);
    // Only q is left; counting the repeated free would take 1000 too many off.
    EXPECT_EQ(BlockBytesInUse(), before + 65535);
    MemFreeFixed(q);
    EXPECT_EQ(BlockBytesInUse(), before);

    BlockFailAfter(1);
    EXPECT_EQ(MemAllocFixed(10), nullptr);
}

TEST_F(MemRoutinesTest, MovableFamiliesLockUnlockAndFail)
{
    struct Family {
        const char* name;
        BlockHandle (*alloc)(std::uint16_t);
        void* (*lock)(BlockHandle);
        bool (*unlock)(BlockHandle);
        void (*free)(BlockHandle);
    };
    const Family families[] = {
        {"Mem", MemAlloc, MemLock, MemUnlock, MemFree},
        {"Buf", BufAlloc, BufLock, BufUnlock, BufFree},
    };
    for (const Family& f : families) {
        SCOPED_TRACE(f.name);
        BlockHandle h = f.alloc(300);
        ASSERT_NE(h, 0u);
        EXPECT_EQ(BlockSize(h), 300u);
        auto* p = static_cast<unsigned char*>(f.lock(h));
        ASSERT_NE(p, nullptr);
        p[299] = 42;
        EXPECT_TRUE(f.unlock(h));
        // The one lock is already released, so a further unlock reports false.
        EXPECT_FALSE(f.unlock(h));
        EXPECT_EQ(static_cast<unsigned char*>(f.lock(h))[299], 42);
        f.unlock(h);
        f.free(h);
        EXPECT_EQ(f.lock(h), nullptr);

        // Makes just the next allocation fail; the second family's first allocation must succeed
        // again.
        BlockFailAfter(1);
        EXPECT_EQ(f.alloc(10), 0u);
    }
}

TEST_F(MemRoutinesTest, NullCallbackAnswersZero)
{
    int record = 5;
    EXPECT_EQ(NullCallbackZero(&record), 0);
    EXPECT_EQ(NullCallbackZero(nullptr), 0);
    EXPECT_EQ(record, 5);
}

}  // namespace

}  // namespace small_blocks_test
