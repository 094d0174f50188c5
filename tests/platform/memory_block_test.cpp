#include "platform/memory_block.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <limits>
#include <vector>

#include <sys/mman.h>
#include <unistd.h>

#include "tests/support/allocation_limit.h"

namespace memory_block_test {

namespace {

class MemoryBlockTest : public ::testing::Test {
protected:
    void TearDown() override
    {
        BlockSetLimit(std::numeric_limits<std::size_t>::max());
        BlockFailAfter(0);
        BlockSetRecycling(0, 0);
    }
};

TEST_F(MemoryBlockTest, LockGivesZeroFilledMemoryAndCountsLocks)
{
    BlockHandle h = BlockAlloc(100, kBlockZeroInit);
    ASSERT_NE(h, 0u);
    auto* p = static_cast<unsigned char*>(BlockLock(h));
    ASSERT_NE(p, nullptr);
    for (int i = 0; i < 100; ++i)
        EXPECT_EQ(p[i], 0);
    EXPECT_EQ(BlockLock(h), p);
    EXPECT_EQ(BlockLockCount(h), 2u);
    EXPECT_TRUE(BlockUnlock(h));
    EXPECT_TRUE(BlockUnlock(h));
    EXPECT_FALSE(BlockUnlock(h));
    EXPECT_EQ(BlockSize(h), 100u);
    BlockFree(h);
}

TEST_F(MemoryBlockTest, StaleHandleIsRefusedEvenWhenItsSlotIsReused)
{
    BlockHandle old = BlockAlloc(8);
    BlockFree(old);
    BlockHandle reused = BlockAlloc(8);
    ASSERT_NE(reused, 0u);
    EXPECT_NE(reused, old);
    EXPECT_FALSE(BlockIsValid(old));
    EXPECT_EQ(BlockLock(old), nullptr);
    EXPECT_FALSE(BlockResize(old, 16));
    BlockFree(old);  // must not free the new block
    EXPECT_TRUE(BlockIsValid(reused));
    BlockFree(reused);
    EXPECT_EQ(BlockLock(0), nullptr);
}

TEST_F(MemoryBlockTest, ResizeKeepsContentsAndZeroFillsGrowth)
{
    BlockHandle h = BlockAlloc(4);
    {
        BlockLockGuard lock(h);
        std::memcpy(lock.get(), "abcd", 4);
    }
    ASSERT_TRUE(BlockResize(h, 4096, kBlockZeroInit));
    {
        BlockLockGuard lock(h);
        auto* p = lock.as<char>();
        EXPECT_EQ(std::memcmp(p, "abcd", 4), 0);
        EXPECT_EQ(p[4], 0);
        EXPECT_EQ(p[4095], 0);
        // A locked block may not move under its holder.
        EXPECT_FALSE(BlockResize(h, 8192));
    }
    EXPECT_EQ(BlockLockCount(h), 0u);
    ASSERT_TRUE(BlockResize(h, 2));
    EXPECT_EQ(BlockSize(h), 2u);
    BlockFree(h);
}

TEST_F(MemoryBlockTest, LimitAndInjectedFailureRefuseWithoutSideEffects)
{
    const std::size_t before = BlockBytesInUse();
    BlockSetLimit(before + 1000);
    BlockHandle a = BlockAlloc(600);
    ASSERT_NE(a, 0u);
    EXPECT_EQ(BlockAlloc(600), 0u);
    EXPECT_FALSE(BlockResize(a, 1200));
    EXPECT_EQ(BlockSize(a), 600u);
    EXPECT_EQ(BlockBytesInUse(), before + 600);
    BlockFree(a);
    EXPECT_EQ(BlockBytesInUse(), before);

    BlockSetLimit(std::numeric_limits<std::size_t>::max());
    BlockFailAfter(2);
    BlockHandle first = BlockAlloc(10);
    EXPECT_NE(first, 0u);
    EXPECT_EQ(BlockAlloc(10), 0u);
    BlockHandle third = BlockAlloc(10);
    EXPECT_NE(third, 0u);
    BlockFree(first);
    BlockFree(third);
}

TEST_F(MemoryBlockTest, FreedBlocksOfTheRecycledSizeAreTakenAgainUpToTheKeepCount)
{
    constexpr std::size_t kSize = 4096;
    BlockSetRecycling(kSize, 2);
    const std::size_t before = BlockBytesInUse();
    BlockHandle blocks[3] = {BlockAlloc(kSize), BlockAlloc(kSize), BlockAlloc(kSize)};
    for (BlockHandle b : blocks)
        ASSERT_NE(b, 0u);
    void* second = BlockLock(blocks[1]);
    BlockUnlock(blocks[1]);
    for (BlockHandle b : blocks)
        BlockFree(b);
    // Only two are kept, and kept memory is not in use.
    EXPECT_EQ(BlockSpareCount(), 2u);
    EXPECT_EQ(BlockBytesInUse(), before);

    // Another size never takes a spare; the recycled size takes the latest one,
    // and a zero-filled request gets it cleared.
    BlockHandle other = BlockAlloc(kSize + 1);
    EXPECT_EQ(BlockSpareCount(), 2u);
    BlockHandle again = BlockAlloc(kSize, kBlockZeroInit);
    EXPECT_EQ(BlockSpareCount(), 1u);
    EXPECT_EQ(BlockLock(again), second);
    const auto* bytes = static_cast<const std::uint8_t*>(second);
    EXPECT_EQ(std::count(bytes, bytes + kSize, 0), static_cast<std::ptrdiff_t>(kSize));
    BlockUnlock(again);
    EXPECT_EQ(BlockBytesInUse(), before + 2 * kSize + 1);

    // A limit still counts the taken spare as new use.
    BlockFree(again);
    BlockSetLimit(BlockBytesInUse() + kSize - 1);
    EXPECT_EQ(BlockAlloc(kSize), 0u);
    EXPECT_EQ(BlockSpareCount(), 2u);
    BlockSetLimit(std::numeric_limits<std::size_t>::max());

    BlockFree(other);
    BlockSetRecycling(kSize, 0);
    EXPECT_EQ(BlockSpareCount(), 0u);
}

// Freeing gives memory back and so must never need any: every block, kept as
// a spare or not, is freed while the standard allocator refuses everything,
// and a new block then answers 0 instead of throwing.
TEST_F(MemoryBlockTest, FreeingNeverAllocatesAndAllocatingNeverThrows)
{
    constexpr std::size_t kSize = 512;
    BlockSetRecycling(kSize, 4);
    const std::size_t count = BlockCount();
    std::vector<BlockHandle> blocks;
    for (int i = 0; i < 40; ++i) {
        blocks.push_back(BlockAlloc(i % 2 ? kSize : kSize + 1));
        ASSERT_NE(blocks.back(), 0u);
    }
    // Enough new slots that the next one would grow the tables.
    bool refused = false;
    std::size_t spares = 0;
    BlockHandle fresh = 1;
    std::vector<BlockHandle> taken;
    taken.reserve(1 << 16);
    {
        AllocationLimit limit(0);
        for (BlockHandle b : blocks)
            BlockFree(b);
        spares = BlockSpareCount();
        while (fresh != 0 && taken.size() < taken.capacity()) {
            fresh = BlockAlloc(8);
            if (fresh)
                taken.push_back(fresh);
        }
        refused = AllocationLimitHit();
    }
    EXPECT_EQ(spares, 4u);
    EXPECT_TRUE(refused);
    EXPECT_EQ(fresh, 0u);
    for (BlockHandle b : taken)
        BlockFree(b);
    EXPECT_EQ(BlockCount(), count);
}

// Pages of the store's size come from chunks of their own: every block keeps
// its bytes whatever the others do, a freed block's memory is taken again, a
// block that changes size leaves its chunk with its contents, and the chunks
// go back to the system once every block and spare of them is freed.
TEST_F(MemoryBlockTest, BlocksOfTheRecycledPageSizeShareChunksAndGiveThemBack)
{
    constexpr std::size_t kPage = 49152;
    BlockSetRecycling(kPage, 3);
    const std::size_t mappedBefore = BlockPoolBytes();
    std::vector<BlockHandle> blocks;
    for (int i = 0; i < 300; ++i) {  // more than one chunk's worth
        blocks.push_back(BlockAlloc(kPage));
        ASSERT_NE(blocks.back(), 0u);
        std::memset(BlockLock(blocks.back()), i & 0xFF, kPage);
        BlockUnlock(blocks.back());
    }
    EXPECT_GE(BlockPoolBytes(), mappedBefore + 300 * kPage);
    const auto holds = [&](std::size_t i, int value) {
        const auto* p = static_cast<const std::uint8_t*>(BlockLock(blocks[i]));
        const bool ok = p && std::count(p, p + kPage, static_cast<std::uint8_t>(value)) == std::ptrdiff_t(kPage);
        BlockUnlock(blocks[i]);
        return ok;
    };
    // Every other block freed and taken again, zero-filled where asked.
    for (std::size_t i = 0; i < blocks.size(); i += 2)
        BlockFree(blocks[i]);
    const std::size_t mapped = BlockPoolBytes();
    for (std::size_t i = 0; i < blocks.size(); i += 2) {
        blocks[i] = BlockAlloc(kPage, i % 4 ? 0 : kBlockZeroInit);
        ASSERT_NE(blocks[i], 0u);
        if (i % 4 == 0) {
            EXPECT_TRUE(holds(i, 0)) << i;
        }
        std::memset(BlockLock(blocks[i]), 0xEE, kPage);
        BlockUnlock(blocks[i]);
    }
    EXPECT_EQ(BlockPoolBytes(), mapped);  // the freed memory served again
    for (std::size_t i = 0; i < blocks.size(); ++i)
        EXPECT_TRUE(holds(i, i % 2 ? int(i & 0xFF) : 0xEE)) << i;

    // Grown and shrunk out of its chunk with its bytes.
    ASSERT_TRUE(BlockResize(blocks[1], 2 * kPage, kBlockZeroInit));
    const auto* grown = static_cast<const std::uint8_t*>(BlockLock(blocks[1]));
    EXPECT_EQ(std::count(grown, grown + kPage, 1), std::ptrdiff_t(kPage));
    EXPECT_EQ(std::count(grown + kPage, grown + 2 * kPage, 0), std::ptrdiff_t(kPage));
    BlockUnlock(blocks[1]);
    ASSERT_TRUE(BlockResize(blocks[3], 100));
    const auto* shrunk = static_cast<const std::uint8_t*>(BlockLock(blocks[3]));
    EXPECT_EQ(std::count(shrunk, shrunk + 100, 3), 100);
    BlockUnlock(blocks[3]);

    for (BlockHandle b : blocks)
        BlockFree(b);
    EXPECT_EQ(BlockSpareCount(), 3u);
    EXPECT_GT(BlockPoolBytes(), mappedBefore);  // the spares hold their chunk
    BlockSetRecycling(kPage, 0);
    EXPECT_EQ(BlockPoolBytes(), mappedBefore);
}

// Freed pages beyond the spares: the latest freed is the first taken again,
// and the memory of the rest goes back to the system in batches, so that
// most of what was freed is no longer held while its chunks stay mapped.
TEST_F(MemoryBlockTest, PagesFreedBeyondTheSparesAreTakenAgainOrGivenBackToTheSystem)
{
    constexpr std::size_t kPage = 49152;
    constexpr std::size_t kBlocks = 1024;
    constexpr std::size_t kKeptOneIn = 8;  // keeps every chunk mapped
    BlockSetRecycling(kPage, 0);
    const std::size_t mappedBefore = BlockPoolBytes();
    std::vector<BlockHandle> blocks;
    std::vector<std::uint8_t*> data;
    for (std::size_t i = 0; i < kBlocks; ++i) {
        blocks.push_back(BlockAlloc(kPage));
        ASSERT_NE(blocks.back(), 0u);
        data.push_back(static_cast<std::uint8_t*>(BlockLock(blocks.back())));
        std::memset(data.back(), 0x5A, kPage);
        BlockUnlock(blocks.back());
    }
    const std::size_t mapped = BlockPoolBytes();

    // The latest freed page comes back at once.
    BlockFree(blocks[1]);
    blocks[1] = BlockAlloc(kPage, kBlockZeroInit);
    ASSERT_NE(blocks[1], 0u);
    EXPECT_EQ(BlockLock(blocks[1]), data[1]);
    const auto* zeroed = static_cast<const std::uint8_t*>(data[1]);
    EXPECT_EQ(std::count(zeroed, zeroed + kPage, 0), std::ptrdiff_t(kPage));
    BlockUnlock(blocks[1]);

    std::size_t freed = 0;
    for (std::size_t i = 0; i < kBlocks; ++i)
        if (i % kKeptOneIn != 0) {
            BlockFree(blocks[i]);
            blocks[i] = 0;
            ++freed;
        }
    EXPECT_EQ(BlockPoolBytes(), mapped);
    const long pageSize = sysconf(_SC_PAGESIZE);
    ASSERT_GT(pageSize, 0);
    std::size_t resident = 0, counted = 0;
    std::vector<unsigned char> in(kPage / static_cast<std::size_t>(pageSize) + 1);
    for (std::size_t i = 0; i < kBlocks; ++i) {
        if (i % kKeptOneIn == 0)
            continue;
        ASSERT_EQ(mincore(data[i], kPage, in.data()), 0) << i;
        for (std::size_t k = 0; k < kPage / static_cast<std::size_t>(pageSize); ++k, ++counted)
            resident += in[k] & 1;
    }
    // At most a third of the freed memory is still held.
    EXPECT_LT(resident * 3, counted) << resident << " of " << counted << " pages of " << freed << " blocks";

    for (BlockHandle b : blocks)
        BlockFree(b);
    EXPECT_EQ(BlockPoolBytes(), mappedBefore);
}

// Smaller blocks and other sizes stay with the standard allocator.
TEST_F(MemoryBlockTest, SmallAndOtherSizedBlocksTakeNoChunk)
{
    const std::size_t mappedBefore = BlockPoolBytes();
    for (auto [recycled, asked] : {std::pair<std::size_t, std::size_t>{4096, 4096}, {49152, 49153}, {0, 49152}}) {
        BlockSetRecycling(recycled, 4);
        BlockHandle b = BlockAlloc(asked);
        ASSERT_NE(b, 0u);
        EXPECT_EQ(BlockPoolBytes(), mappedBefore) << recycled << " " << asked;
        BlockFree(b);
    }
}

}  // namespace

}  // namespace memory_block_test
