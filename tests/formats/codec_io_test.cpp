/*
 * Tests a byte buffer that sits in front of a file stream, here a MemoryFileStream. Its state is
 * global and reached through BufIo(), so the fixture resets it and calls BufIoBegin before a test
 * attaches a stream for reading or writing. Reads refill the buffer block by block; writes reach
 * the stream when a full buffer needs room or on BufFlush. Failures show both in the return value
 * and in the error field.
 */
#include "formats/codec_io.h"

#include <gtest/gtest.h>

#include <vector>

#include "tests/support/memory_stream.h"

namespace codec_io_test {

namespace {

// i * 13 alone repeats after 256 bytes; the i / 256 term shifts each run, so index 0 gives 0 and
// index 256 gives 1. A swapped or repeated block therefore shows up.
std::vector<std::uint8_t> Counting(std::size_t n)
{
    std::vector<std::uint8_t> v(n);
    for (std::size_t i = 0; i < n; ++i)
        v[i] = static_cast<std::uint8_t>(i * 13 + i / 256);
    return v;
}

class CodecIoTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Clears what an earlier test may have left in the global state before the buffer is set
        // up.
        BufIoResetForTests();
        ASSERT_EQ(BufIoBegin(), 0);
    }
    void TearDown() override { BufIoResetForTests(); }
};

TEST_F(CodecIoTest, TenByteFileEndsAfterItsLastByte)
{
    MemoryFileStream file(Counting(10));
    BufIoStartReading(&file);
    // BufFill hands out the first byte itself, so 9 of the 10 remain in count.
    EXPECT_EQ(BufFill(), Counting(10)[0]);
    EXPECT_EQ(BufIo().count, 9);
    for (int i = 1; i < 10; ++i)
        EXPECT_EQ(BufGetByte(), Counting(10)[std::size_t(i)]);
    EXPECT_EQ(BufIo().count, 0);
    EXPECT_EQ(BufIo().error, 0);
    EXPECT_EQ(BufFill(), -1);
    EXPECT_EQ(BufIo().error, -1);
    EXPECT_EQ(BufGetByte(), -1);
    EXPECT_EQ(BufIo().total, 10u);
}

TEST_F(CodecIoTest, BytesReadAcrossBlocksComeInOrder)
{
    // 4096 + 4096 + 1808 bytes make the three blocks.
    const auto bytes = Counting(10000);
    MemoryFileStream file(bytes);
    BufIoStartReading(&file);
    for (std::size_t i = 0; i < bytes.size(); ++i)
        ASSERT_EQ(BufGetByte(), bytes[i]) << i;
    EXPECT_EQ(BufGetByte(), -1);
    EXPECT_EQ(file.reads, 4);  // three blocks and the empty one at the end
}

TEST_F(CodecIoTest, BitReversalAppliesToFilledBytes)
{
    MemoryFileStream file({0x01, 0x2C, 0xF0, 0x00, 0xFF});
    BufIoStartReading(&file);
    // Set before the first byte is fetched, as bits are turned when the buffer is filled. 0x2C is
    // 00101100 and comes out as 00110100, 0x34.
    BufIo().reverseBits = 1;
    EXPECT_EQ(BufGetByte(), 0x80);
    EXPECT_EQ(BufGetByte(), 0x34);
    EXPECT_EQ(BufGetByte(), 0x0F);
    EXPECT_EQ(BufGetByte(), 0x00);
    EXPECT_EQ(BufGetByte(), 0xFF);
    for (int v = 0; v < 256; ++v)
        EXPECT_EQ(BufReverseBits(BufReverseBits(static_cast<std::uint8_t>(v))), v);
}

TEST_F(CodecIoTest, BulkReadsStopAtTheEndOfTheFile)
{
    struct Case {
        std::size_t fileBytes;
        std::size_t skipFirst;  // bytes taken one by one before the bulk read
        std::uint32_t want;
        int result;
    };
    // After 10 of 4096 bytes, 4086 are left: asking for those succeeds, asking for 4087 fails.
    // Asking for nothing succeeds even on an empty file.
    const Case cases[] = {
        {4096, 0, 5000, -1}, {4096, 0, 4096, 0}, {4096, 10, 4086, 0}, {4096, 10, 4087, -1},
        {9000, 3, 8997, 0},  {9000, 3, 8998, -1}, {0, 0, 1, -1},      {0, 0, 0, 0},
    };
    for (const Case& c : cases) {
        const auto bytes = Counting(c.fileBytes);
        MemoryFileStream file(bytes);
        BufIoStartReading(&file);
        for (std::size_t i = 0; i < c.skipFirst; ++i)
            ASSERT_EQ(BufGetByte(), bytes[i]);
        // Exactly what is asked for: a bulk read never writes past it.
        std::vector<std::uint8_t> out(c.want);
        EXPECT_EQ(BufRead(out.data(), c.want), c.result) << c.fileBytes << "/" << c.want;
        // A read that returns -1 must still deliver the bytes the file had.
        const std::size_t there = std::min<std::size_t>(c.want, c.fileBytes - c.skipFirst);
        for (std::size_t i = 0; i < there; ++i)
            ASSERT_EQ(out[i], bytes[c.skipFirst + i]) << i;
        // Starting a new stream clears the error: the second case expects 0 right after the first
        // one failed.
        EXPECT_EQ(BufIo().error, c.result) << c.fileBytes << "/" << c.want;
    }
}

TEST_F(CodecIoTest, BytesAfterABulkReadContinueFromIt)
{
    const auto bytes = Counting(6000);
    MemoryFileStream file(bytes);
    BufIoStartReading(&file);
    // 4100 bytes end just past the first block of 4096, so the next single byte must come from
    // index 4100, not from the start of a block.
    std::vector<std::uint8_t> out(4100);
    ASSERT_EQ(BufRead(out.data(), 4100), 0);
    EXPECT_EQ(BufGetByte(), bytes[4100]);
    EXPECT_EQ(BufGetByte(), bytes[4101]);
}

TEST_F(CodecIoTest, WritingFlushesWholeBlocks)
{
    MemoryFileStream file;
    BufIoStartWriting(&file);
    // While writing, count is the room left in the buffer, not the bytes waiting in it.
    EXPECT_EQ(BufIo().count, kBufIoBytes);
    const auto bytes = Counting(4097);
    for (std::size_t i = 0; i < 4096; ++i)
        ASSERT_EQ(BufPutByte(bytes[i]), 0);
    // A full buffer is not written until the next byte needs room.
    EXPECT_TRUE(file.bytes().empty());
    ASSERT_EQ(BufPutByte(bytes[4096]), 0);
    EXPECT_EQ(file.bytes().size(), 4096u);
    // BufFlush returns 1 for success and 0 for failure, unlike BufPutByte and BufWrite with 0 and
    // -1.
    EXPECT_EQ(BufFlush(), 1);
    EXPECT_EQ(file.bytes(), bytes);
    EXPECT_EQ(BufIo().total, 4097u);
}

TEST_F(CodecIoTest, BulkWritesKeepTheOrderOfBytes)
{
    MemoryFileStream file;
    BufIoStartWriting(&file);
    const auto bytes = Counting(12345);
    ASSERT_EQ(BufPutByte(bytes[0]), 0);
    ASSERT_EQ(BufWrite(bytes.data() + 1, 9000), 0);
    for (std::size_t i = 9001; i < 9100; ++i)
        ASSERT_EQ(BufPutByte(bytes[i]), 0);
    ASSERT_EQ(BufWrite(bytes.data() + 9100, 12345 - 9100), 0);
    ASSERT_EQ(BufFlush(), 1);
    EXPECT_EQ(file.bytes(), bytes);
}

TEST_F(CodecIoTest, AFullDiskFailsTheWrite)
{
    MemoryFileStream file;
    file.writeLimit = 5000;
    BufIoStartWriting(&file);
    const auto bytes = Counting(9000);
    EXPECT_EQ(BufWrite(bytes.data(), 9000), -1);
    EXPECT_EQ(BufIo().error, -1);

    // The limit of 100 goes unnoticed while 4096 bytes merely fill the buffer; the next byte
    // forces the write and gets the error.
    MemoryFileStream small;
    small.writeLimit = 100;
    BufIoStartWriting(&small);
    for (int i = 0; i < 4096; ++i)
        ASSERT_EQ(BufPutByte(1), 0);
    EXPECT_EQ(BufPutByte(1), -1);
    EXPECT_EQ(BufFlush(), 0);
}

// A plain TEST, because the fixture's SetUp would call BufIoBegin and so provide the buffer.
TEST(CodecIoNoBuffer, RoutinesRefuseWithoutTheBuffer)
{
    BufIoResetForTests();
    MemoryFileStream file(Counting(10));
    BufIoStartReading(&file);
    std::uint8_t out[4];
    EXPECT_EQ(BufFill(), -1);
    EXPECT_EQ(BufRead(out, 4), -1);
    EXPECT_EQ(BufWrite(out, 4), -1);
}

}  // namespace

}  // namespace codec_io_test
