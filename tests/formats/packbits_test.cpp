/*
 * Checks the run-length encoder and decoder against hand-worked codes, random round trips,
 * malformed input and a failing writer. Encode and Decode each wrap one codec call in a buffered
 * I/O session over an in-memory file, so a test only handles byte vectors. The I/O state and the
 * installed source outlive a test, so the fixture resets them around each one. The last test
 * bypasses that I/O and feeds the decoder from two functions sharing one cursor.
 */
#include "formats/packbits.h"

#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "formats/codec_io.h"
#include "tests/support/memory_stream.h"

namespace packbits_test {

namespace {

using Bytes = std::vector<std::uint8_t>;

class PackBitsTest : public ::testing::Test {
protected:
    void SetUp() override { BufIoResetForTests(); }
    void TearDown() override
    {
        // A test may leave a source installed whose bytes were its own local vector, so it must
        // not reach the next test.
        PackBitsSetSource({});
        BufIoResetForTests();
    }

    // The codes of rows of the given length.
    static Bytes Encode(const Bytes& data, std::uint32_t rowLength, std::int32_t* answer = nullptr)
    {
        MemoryFileStream file;
        EXPECT_EQ(BufIoBegin(), 0);
        BufIoStartWriting(&file);
        // A row length of 0 gives no rows instead of a division by zero; bytes after the last full
        // row are not encoded.
        const std::uint32_t rows = rowLength ? static_cast<std::uint32_t>(data.size()) / rowLength : 0;
        const std::int32_t n = PackBitsEncode(data.data(), rowLength, rows);
        // Codes may still sit in the buffer, so the flush has to come before the file's size is
        // compared with the returned count.
        EXPECT_EQ(BufFlush(), 1);
        BufIoEnd();
        EXPECT_EQ(static_cast<std::size_t>(n), file.bytes().size());
        if (answer)
            *answer = n;
        return file.bytes();
    }

    static std::int32_t Decode(const Bytes& codes, Bytes* out, std::uint32_t rowLength, std::uint32_t rows)
    {
        MemoryFileStream file(codes);
        EXPECT_EQ(BufIoBegin(), 0);
        BufIoStartReading(&file);
        out->assign(std::size_t{rowLength} * rows, 0);
        const std::int32_t n = PackBitsDecode(out->data(), rowLength, rows);
        BufIoEnd();
        return n;
    }
};

TEST_F(PackBitsTest, CodesFollowTheRunRules)
{
    const std::uint8_t A = 'A', B = 'B', C = 'C';
    struct Case {
        const char* name;
        Bytes row;
        Bytes codes;
    };
    // A code byte n up to 0x7F announces n + 1 literal bytes; above 0x80, read as signed, it
    // repeats the next byte 1 - n times. So 0x02 precedes three literals, and 0xFD (-3) gives four
    // copies.
    std::vector<Case> cases = {
        {"pair joins the single byte", {A, A, B, C, C, C, C}, {0x02, A, A, B, 0xFD, C}},
        {"pair then run", {A, A, C, C, C}, {0xFF, A, 0xFE, C}},
        {"pair and byte at the end", {A, A, B}, {0x02, A, A, B}},
        {"pair then pair", {A, A, B, B}, {0xFF, A, 0xFF, B}},
        {"one byte", {A}, {0x00, A}},
    };
    Bytes same(300, 0x5A);
    // Runs stop at 127 copies: 0x82 is -126, so 127 + 127, and 0xD3 is -45, so 46 more make 300.
    cases.push_back({"300 equal bytes", same, {0x82, 0x5A, 0x82, 0x5A, 0xD3, 0x5A}});
    Bytes distinct(200);
    for (int i = 0; i < 200; ++i)
        distinct[static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(i);
    // Literals stop at 128 bytes: 0x7F covers the first 128 and 0x47 (71) the other 72.
    Bytes codes = {0x7F};
    codes.insert(codes.end(), distinct.begin(), distinct.begin() + 128);
    codes.push_back(0x47);
    codes.insert(codes.end(), distinct.begin() + 128, distinct.end());
    cases.push_back({"200 distinct bytes", distinct, codes});
    for (const Case& c : cases)
        EXPECT_EQ(Encode(c.row, static_cast<std::uint32_t>(c.row.size())), c.codes) << c.name;
}

TEST_F(PackBitsTest, RowsAreCodedApart)
{
    // Two rows of four equal bytes: no run crosses the row boundary.
    EXPECT_EQ(Encode(Bytes(8, 7), 4), (Bytes{0xFD, 7, 0xFD, 7}));
}

TEST_F(PackBitsTest, RandomRowsRoundTrip)
{
    std::mt19937 random(12345);
    for (int trial = 0; trial < 50; ++trial) {
        const std::uint32_t rowLength = 1 + random() % 700;
        const std::uint32_t rows = 1 + random() % 4;
        Bytes data(std::size_t{rowLength} * rows);
        // Runs of random length of few values, so runs, pairs and literals all occur.
        for (std::size_t i = 0; i < data.size();) {
            // Runs of up to 3 mix with runs of up to 200, which can exceed the 127 limit or
            // straddle a row end.
            const std::size_t run = 1 + random() % (random() % 2 ? 3 : 200);
            const auto value = static_cast<std::uint8_t>(random() % 4);
            for (std::size_t k = 0; k < run && i < data.size(); ++k)
                data[i++] = value;
        }
        const Bytes codes = Encode(data, rowLength);
        Bytes back;
        ASSERT_EQ(Decode(codes, &back, rowLength, rows), static_cast<std::int32_t>(data.size()));
        ASSERT_EQ(back, data) << trial;
    }
}

TEST_F(PackBitsTest, DecoderSkipsTheNoOpAndCrossesRows)
{
    Bytes out;
    // 0x80 yields nothing, the four nines fill row 0 and spill one byte into row 1, and two
    // literals complete the 6 bytes.
    EXPECT_EQ(Decode({0x80, 0xFD, 9, 0x01, 1, 2}, &out, 3, 2), 6);
    EXPECT_EQ(out, (Bytes{9, 9, 9, 9, 1, 2}));
}

TEST_F(PackBitsTest, DecoderRefusesRunsPastTheWantedBytesAndShortData)
{
    Bytes out;
    EXPECT_EQ(Decode({0xFD, 9}, &out, 4, 1), 4);
    EXPECT_EQ(Decode({0xFC, 9}, &out, 4, 1), -1);            // a run of 5 for 4 bytes
    EXPECT_EQ(Decode({0x04, 1, 2, 3, 4, 5}, &out, 4, 1), -1);  // a literal of 5
    // Sixteen literals would fit the 16 wanted bytes, so only the missing data can cause this
    // failure.
    EXPECT_EQ(Decode({0x0F, 1, 2}, &out, 16, 1), -1);         // the data ends
    EXPECT_EQ(Decode({0xFD}, &out, 4, 1), -1);  // no byte to repeat
    EXPECT_EQ(Decode({}, &out, 4, 1), -1);
}

TEST_F(PackBitsTest, EncoderReportsAFailedWriter)
{
    MemoryFileStream file;
    file.writeLimit = 10;
    ASSERT_EQ(BufIoBegin(), 0);
    BufIoStartWriting(&file);
    // Neighbouring bytes differ, so nothing shrinks and the codes far exceed the 10-byte limit.
    Bytes data(20000);
    for (std::size_t i = 0; i < data.size(); ++i)
        data[i] = static_cast<std::uint8_t>(i * 13);
    EXPECT_EQ(PackBitsEncode(data.data(), 1000, 20), 0);
    BufIoEnd();
}

// A source in memory, as a codec reading from memory installs one.
const Bytes* g_memory = nullptr;
// Both readers advance this position, so single-byte and block reads continue from one another.
std::size_t g_at = 0;
int MemoryGetByte() { return g_at < g_memory->size() ? (*g_memory)[g_at++] : -1; }
int MemoryRead(std::uint8_t* d, std::uint32_t n)
{
    // A request beyond the end copies nothing and leaves the position unchanged.
    if (g_at + n > g_memory->size())
        return -1;
    std::copy(g_memory->begin() + static_cast<std::ptrdiff_t>(g_at), g_memory->begin() + static_cast<std::ptrdiff_t>(g_at + n), d);
    g_at += n;
    return 0;
}

TEST_F(PackBitsTest, AnInstalledSourceIsReadInstead)
{
    // Ten literals (0x09), then three copies of 4 (0xFE), make the 13 bytes.
    const Bytes codes = {0x09, 0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 0xFE, 4};
    g_memory = &codes;
    g_at = 0;
    PackBitsSetSource({MemoryGetByte, MemoryRead});
    Bytes out(13);
    ASSERT_EQ(PackBitsDecode(out.data(), 13, 1), 13);
    EXPECT_EQ(out, (Bytes{0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 4, 4, 4}));
}

}  // namespace

}  // namespace packbits_test
