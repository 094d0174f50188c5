#include "formats/lzw.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <random>
#include <string>
#include <vector>

#include "formats/codec_io.h"
#include "platform/memory_block.h"
#include "tests/support/memory_stream.h"
#include "tests/support/temp_folder.h"

namespace lzw_test {

namespace {

// Packs codes of the given widths the way each mode does: most significant
// bit first for TIFF, least significant bit first (in sub-blocks) for GIF.
struct CodePacker {
    explicit CodePacker(bool gifMode) : gif(gifMode) {}
    bool gif;
    std::vector<std::uint8_t> bytes;
    std::uint32_t bits = 0;
    int count = 0;

    void Put(int code, int width)
    {
        for (int i = 0; i < width; ++i) {
            const int bit = gif ? (code >> i) & 1 : (code >> (width - 1 - i)) & 1;
            if (gif)
                bits |= static_cast<std::uint32_t>(bit) << count;
            else
                bits = (bits << 1) | static_cast<std::uint32_t>(bit);
            if (++count == 8) {
                bytes.push_back(static_cast<std::uint8_t>(bits));
                bits = 0;
                count = 0;
            }
        }
    }
    std::vector<std::uint8_t> Finish()
    {
        if (count > 0)
            bytes.push_back(static_cast<std::uint8_t>(gif ? bits : bits << (8 - count)));
        count = 0;
        if (!gif)
            return bytes;
        std::vector<std::uint8_t> blocks;
        for (std::size_t i = 0; i < bytes.size(); i += 255) {
            const std::size_t n = std::min<std::size_t>(255, bytes.size() - i);
            blocks.push_back(static_cast<std::uint8_t>(n));
            blocks.insert(blocks.end(), bytes.begin() + static_cast<std::ptrdiff_t>(i),
                          bytes.begin() + static_cast<std::ptrdiff_t>(i + n));
        }
        return blocks;
    }
};

class LzwTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        LzwResetForTests();
        BufIoResetForTests();
        ASSERT_EQ(BufIoBegin(), 0);
    }
    void TearDown() override
    {
        BlockFailAfter(0);
        LzwResetForTests();
        BufIoResetForTests();
    }

    // Encodes rows of `rowSymbols` symbols each.
    std::vector<std::uint8_t> Encode(const std::vector<std::uint8_t>& data, int codeSize, bool gif,
                                     std::uint32_t rowSymbols)
    {
        MemoryFileStream out;
        BufIoStartWriting(&out);
        EXPECT_EQ(LzwEncoderInit(codeSize, gif), 1);
        const std::uint32_t symbols = codeSize == 1 ? static_cast<std::uint32_t>(data.size() * 8)
                                                    : static_cast<std::uint32_t>(data.size());
        const std::uint32_t perByte = codeSize == 1 ? 8 : 1;
        for (std::uint32_t done = 0; done < symbols; done += rowSymbols) {
            const std::uint32_t n = std::min(rowSymbols, symbols - done);
            EXPECT_GT(LzwEncodeRow(data.data() + done / perByte, n), 0);
        }
        EXPECT_GT(LzwEncoderFinish(), 0);
        return out.bytes();
    }

    // Decodes `want` bytes in calls of at most `chunk`; the status of the
    // first failing call replaces the bytes.
    std::vector<std::uint8_t> Decode(const std::vector<std::uint8_t>& stream, int codeSize, bool gif,
                                     std::size_t want, std::size_t chunk, std::int32_t* failure = nullptr)
    {
        MemoryFileStream in(stream);
        BufIoStartReading(&in);
        EXPECT_EQ(LzwDecodeInit(codeSize, gif), 0);
        auto out = DecodeWith(nullptr, want, chunk, failure);
        LzwDecodeEnd();
        return out;
    }

    // The same for a TIFF stream of 8-bit symbols decoded from memory.
    std::vector<std::uint8_t> DecodeFromMemory(const std::vector<std::uint8_t>& stream, std::size_t want,
                                               std::size_t chunk, std::int32_t* failure = nullptr)
    {
        LzwDecoder d;
        EXPECT_EQ(LzwDecodeInitMemory(d, stream.data(), stream.size()), 0);
        auto out = DecodeWith(&d, want, chunk, failure);
        LzwDecodeEnd(d);
        return out;
    }

    // Decodes through d, or the default decoder when null.
    std::vector<std::uint8_t> DecodeWith(LzwDecoder* d, std::size_t want, std::size_t chunk, std::int32_t* failure)
    {
        std::vector<std::uint8_t> out(want);
        std::size_t got = 0;
        while (got < want) {
            const auto part = static_cast<std::uint32_t>(std::min(chunk, want - got));
            const auto n = d ? LzwDecodeRows(*d, out.data() + got, part) : LzwDecodeRows(out.data() + got, part);
            if (n < 0) {
                if (failure)
                    *failure = n;
                break;
            }
            if (n == 0)
                break;
            got += static_cast<std::size_t>(n);
        }
        out.resize(got);
        return out;
    }
};

std::vector<std::uint8_t> RandomBytes(std::size_t n, int bits, unsigned seed)
{
    std::mt19937 random(seed);
    std::vector<std::uint8_t> v(n);
    for (auto& b : v)
        b = static_cast<std::uint8_t>(random() & ((1u << bits) - 1));
    return v;
}

TEST_F(LzwTest, TiffStreamStartsWithClearCodeMostSignificantBitFirst)
{
    const auto bytes = Encode({1, 2, 3}, 8, false, 3);
    ASSERT_GE(bytes.size(), 2u);
    EXPECT_EQ(bytes[0], 0x80);
}

TEST_F(LzwTest, GifStreamStartsWithClearCodeLeastSignificantBitFirstInASubBlock)
{
    const auto bytes = Encode({1, 2, 3}, 8, true, 3);
    ASSERT_GE(bytes.size(), 3u);
    EXPECT_EQ(bytes[0], bytes.size() - 1);  // the length of the one sub-block
    EXPECT_EQ(bytes[1], 0x00);
    EXPECT_EQ(bytes[2] & 1, 1);
}

// The classic example string codes as clear, 7, 258, 8, 8, 258, 6, 6, end.
TEST_F(LzwTest, KnownStringCodesAsKnownCodeSequenceInBothModes)
{
    const std::vector<std::uint8_t> data{7, 7, 7, 8, 8, 7, 7, 6, 6};
    const int codes[] = {256, 7, 258, 8, 8, 258, 6, 6, 257};
    for (bool gif : {false, true}) {
        CodePacker packer(gif);
        for (int c : codes)
            packer.Put(c, 9);
        EXPECT_EQ(Encode(data, 8, gif, 4), packer.Finish()) << (gif ? "GIF" : "TIFF");
        EXPECT_EQ(Decode(packer.Finish(), 8, gif, data.size(), 100), data);
    }
}

TEST_F(LzwTest, CodeSizeOneUsesClearFourEndFiveAndThreeBitCodes)
{
    // One row of eight 1-bit symbols, 1 0 1 1 0 0 0 0, in one byte.
    const std::vector<std::uint8_t> data{0xB0};
    CodePacker packer(true);
    for (auto [code, width] : {std::pair{4, 3}, {1, 3}, {0, 3}, {1, 3}, {6, 4}, {0, 4}, {10, 4}, {5, 4}})
        packer.Put(code, width);
    const auto expected = packer.Finish();
    EXPECT_EQ(Encode(data, 1, true, 8), expected);
    EXPECT_EQ(Decode(expected, 1, true, 1, 1), data);
}

// Codes 1, 2, 3 ... (all characters) make the decoder add one entry per code
// from the second on; the packer switches width where each mode must.
TEST_F(LzwTest, WidthGrowsAtModeSpecificPoint)
{
    for (bool gif : {false, true}) {
        CodePacker packer(gif);
        packer.Put(256, 9);
        std::vector<std::uint8_t> expected;
        int next = 258;  // the decoder's next free code after each code
        int width = 9;
        for (int k = 0; k < 600; ++k) {
            packer.Put(k % 256, width);
            expected.push_back(static_cast<std::uint8_t>(k % 256));
            if (k > 0)
                ++next;
            // TIFF widens at 511, GIF at 512.
            if (next == (gif ? 512 : 511))
                width = 10;
        }
        packer.Put(257, width);
        EXPECT_EQ(Decode(packer.Finish(), 8, gif, expected.size(), 4096), expected) << (gif ? "GIF" : "TIFF");

        // One code later or earlier desynchronises the stream.
        CodePacker late(gif);
        late.Put(256, 9);
        next = 258;
        width = 9;
        for (int k = 0; k < 600; ++k) {
            late.Put(k % 256, width);
            if (k > 0)
                ++next;
            if (next == (gif ? 513 : 512))
                width = 10;
        }
        late.Put(257, width);
        std::int32_t failure = 0;
        EXPECT_NE(Decode(late.Finish(), 8, gif, expected.size(), 4096, &failure), expected);
    }
}

TEST_F(LzwTest, SmallDestinationsStopInsideAStringAndGoOnWithIt)
{
    // 25 equal bytes after a short prefix build long strings.
    std::vector<std::uint8_t> data(300, 'a');
    for (std::size_t i = 0; i < data.size(); i += 37)
        data[i] = 'b';
    for (bool gif : {false, true}) {
        const auto stream = Encode(data, 8, gif, 300);
        for (std::size_t chunk : {1u, 10u, 25u, 299u})
            EXPECT_EQ(Decode(stream, 8, gif, data.size(), chunk), data) << chunk;
    }
}

TEST_F(LzwTest, RoundTripsRandomDataAndLongRunsPastAFullTable)
{
    struct Case {
        int codeSize;
        std::vector<std::uint8_t> data;
        std::uint32_t row;
    };
    std::vector<Case> cases;
    for (int bits : {2, 4, 8})
        cases.push_back({bits, RandomBytes(40000, bits, 7u + unsigned(bits)), 333});
    cases.push_back({8, std::vector<std::uint8_t>(200000, 0x55), 1000});  // long runs
    std::vector<std::uint8_t> mixed = RandomBytes(30000, 8, 3);
    for (std::size_t i = 0; i < mixed.size(); ++i)
        if ((i / 500) % 2)
            mixed[i] = 9;
    cases.push_back({8, mixed, 64});
    cases.push_back({1, RandomBytes(5000, 8, 11), 80});  // 8 symbols per byte

    for (const Case& c : cases) {
        for (bool gif : {false, true}) {
            const auto stream = Encode(c.data, c.codeSize, gif, c.row);
            EXPECT_EQ(Decode(stream, c.codeSize, gif, c.data.size(), 777), c.data)
                << "code size " << c.codeSize << (gif ? " GIF" : " TIFF");
        }
    }
}

// A clear code, then the characters 0, 1, 2 ... (over again after 255) into
// packer and expected: count of them, or until the table is full when count
// is 0. Every code after the first adds an entry, and the codes widen as the
// mode's decoder widens them; answers the width reached.
int PackCharacters(CodePacker& packer, bool gif, int count, std::vector<std::uint8_t>& expected)
{
    packer.Put(256, 9);
    int next = 258;
    int width = 9;
    for (int k = 0; count > 0 ? k < count : next < 4096; ++k) {
        packer.Put(k % 256, width);
        expected.push_back(static_cast<std::uint8_t>(k % 256));
        if (k > 0 && next < 4096)
            ++next;
        const int limit = gif ? (1 << width) : (1 << width) - 1;
        if (next >= limit && width < 12)
            ++width;
    }
    return width;
}

// Characters only, in both modes, decoded whole and in pieces that end
// inside the runs of characters: the table fills at 4096 entries, then
// 12-bit codes go on without new entries.
TEST_F(LzwTest, TableFullWithoutClearKeepsDecodingWithoutNewEntries)
{
    for (bool gif : {true, false}) {
        CodePacker packer(gif);
        std::vector<std::uint8_t> expected;
        PackCharacters(packer, gif, 4200, expected);
        // The last entry added holds characters 253 254 (code 4095): still usable.
        packer.Put(4095, 12);
        expected.push_back(static_cast<std::uint8_t>((4095 - 258 + 0) % 256));
        expected.push_back(static_cast<std::uint8_t>((4095 - 258 + 1) % 256));
        packer.Put(257, 12);
        const auto stream = packer.Finish();
        for (std::size_t chunk : {std::size_t{4096}, std::size_t{77}}) {
            EXPECT_EQ(Decode(stream, 8, gif, expected.size() + 10, chunk), expected)
                << (gif ? "GIF" : "TIFF") << " in pieces of " << chunk;
        }
        if (!gif) {
            EXPECT_EQ(DecodeFromMemory(stream, expected.size() + 10, 77), expected) << "TIFF from memory";
        }
    }
}

// A table that fills to 4096 entries and then gets a clear code: the clear
// comes at 12 bits, and the codes after it are 9 bits wide again and build a
// fresh table, in both modes' ways of widening.
TEST_F(LzwTest, TableFullThenClearStartsAFreshTable)
{
    for (bool gif : {true, false}) {
        CodePacker packer(gif);
        std::vector<std::uint8_t> expected;
        const int width = PackCharacters(packer, gif, 0, expected);
        ASSERT_EQ(width, 12);
        packer.Put(256, 12);
        // After the clear: 'a' 'b', then entry 258 ("ab") at 9 bits.
        packer.Put('a', 9);
        packer.Put('b', 9);
        packer.Put(258, 9);
        packer.Put(257, 9);
        for (char ch : {'a', 'b', 'a', 'b'})
            expected.push_back(static_cast<std::uint8_t>(ch));
        EXPECT_EQ(Decode(packer.Finish(), 8, gif, expected.size() + 10, 1000), expected) << (gif ? "GIF" : "TIFF");
    }
}

TEST_F(LzwTest, CorruptStreamsFail)
{
    struct Case {
        const char* what;
        std::vector<std::pair<int, int>> codes;  // code, width
    };
    const Case cases[] = {
        {"code above the next free code", {{256, 9}, {65, 9}, {66, 9}, {260, 9}}},
        {"entry code right after a clear", {{256, 9}, {258, 9}}},
        {"entry code with no clear at the start", {{300, 9}}},
        {"the data ends before the end code", {{256, 9}, {65, 9}}},
    };
    for (bool gif : {false, true}) {
        for (const Case& c : cases) {
            CodePacker packer(gif);
            for (auto [code, width] : c.codes)
                packer.Put(code, width);
            std::int32_t failure = 0;
            Decode(packer.Finish(), 8, gif, 100, 100, &failure);
            EXPECT_EQ(failure, -1) << c.what << (gif ? " GIF" : " TIFF");
        }
    }
}

// A stream cut anywhere (in the middle of a four-byte input word, at a
// buffer refill, inside a code) gives what came before the cut and then -1
// when data is missing: never bytes the stream did not hold, never a crash.
TEST_F(LzwTest, StreamsCutAnywhereGiveAPrefixThenFail)
{
    const std::vector<std::uint8_t> data = RandomBytes(30000, 5, 21);
    for (bool gif : {false, true}) {
        const auto stream = Encode(data, 8, gif, 1000);
        ASSERT_GT(stream.size(), 3u * 4096u);
        for (std::size_t cut : {std::size_t{1}, std::size_t{2}, std::size_t{3}, std::size_t{5}, std::size_t{4095},
                                std::size_t{4096}, std::size_t{4097}, std::size_t{8191}, std::size_t{8194},
                                stream.size() / 2 + 1, stream.size() - 5, stream.size() - 1}) {
            const std::vector<std::uint8_t> part(stream.begin(), stream.begin() + static_cast<std::ptrdiff_t>(cut));
            for (std::size_t chunk : {std::size_t{7}, std::size_t{4096}, data.size()}) {
                std::int32_t failure = 0;
                const auto got = Decode(part, 8, gif, data.size(), chunk, &failure);
                // A cut in the last bytes may take only the end code away.
                if (cut <= stream.size() / 2 + 1) {
                    ASSERT_LT(got.size(), data.size()) << cut;
                }
                if (got.size() < data.size()) {
                    EXPECT_EQ(failure, -1) << cut << " " << chunk << (gif ? " GIF" : " TIFF");
                }
                ASSERT_LE(got.size(), data.size());
                EXPECT_TRUE(std::equal(got.begin(), got.end(), data.begin()))
                    << cut << " " << chunk << (gif ? " GIF" : " TIFF");
            }
        }
    }
}

// Photograph-like rows: ramps with a little noise, so that strings of every
// length from 1 to a few dozen come, some of them several times over.
std::vector<std::uint8_t> TexturedBytes(std::size_t n, unsigned seed)
{
    std::mt19937 random(seed);
    std::vector<std::uint8_t> v(n);
    for (std::size_t i = 0; i < n; ++i)
        v[i] = static_cast<std::uint8_t>((i / 300) * 3 + (i % 3) * 40 + ((random() & 7) == 0 ? random() & 3 : 0));
    return v;
}

// Decoding from memory copies each string from where it was delivered, when
// that is still in the caller's destination, and walks the table otherwise:
// every chunking (strings split between calls, the copies' 16-byte moves
// near the end of a destination, strings of 16 and 17 bytes, the string a
// code is defining) gives the bytes that were coded.
TEST_F(LzwTest, FromMemoryDecodesEveryChunkingToTheCodedBytes)
{
    struct Case {
        const char* what;
        std::vector<std::uint8_t> data;
    };
    std::vector<Case> cases;
    cases.push_back({"random", RandomBytes(50000, 8, 5)});
    cases.push_back({"textured", TexturedBytes(120000, 9)});
    cases.push_back({"one long run", std::vector<std::uint8_t>(300000, 0x33)});
    std::vector<std::uint8_t> runs;
    for (int n = 1; runs.size() < 60000; n = n % 40 + 1)
        runs.insert(runs.end(), static_cast<std::size_t>(n), static_cast<std::uint8_t>(n * 7));
    cases.push_back({"runs of 1 to 40", runs});
    for (const Case& c : cases) {
        const auto stream = Encode(c.data, 8, false, 1000);
        for (std::size_t chunk : {std::size_t{1}, std::size_t{15}, std::size_t{16}, std::size_t{17}, std::size_t{777},
                                  std::size_t{18000}, c.data.size()}) {
            std::int32_t failure = 0;
            EXPECT_EQ(DecodeFromMemory(stream, c.data.size(), chunk, &failure), c.data) << c.what << " " << chunk;
            EXPECT_EQ(failure, 0) << c.what << " " << chunk;
            // The buffered reader's decoding gives the same.
            EXPECT_EQ(Decode(stream, 8, false, c.data.size(), chunk), c.data) << c.what << " " << chunk;
        }
    }
}

// One decoder reading strip after strip from memory, as a TIFF's strips
// are read, takes a stream of noise with its decoding for single characters
// and a photograph-like stream with the other, whichever came before, and
// each gives the bytes that were coded.
TEST_F(LzwTest, FromMemoryStripsOfNoiseAndOfStringsEachTakeTheirDecoding)
{
    const std::vector<std::uint8_t> noise = RandomBytes(60000, 8, 17);
    const std::vector<std::uint8_t> textured = TexturedBytes(60000, 18);
    const auto noiseStream = Encode(noise, 8, false, 1000);
    const auto texturedStream = Encode(textured, 8, false, 1000);
    LzwDecoder d;
    for (int round = 0; round < 2; ++round) {
        for (const bool isNoise : {true, false}) {
            const auto& data = isNoise ? noise : textured;
            const auto& stream = isNoise ? noiseStream : texturedStream;
            ASSERT_EQ(LzwDecodeInitMemory(d, stream.data(), stream.size()), 0);
            std::vector<std::uint8_t> out(data.size());
            for (std::size_t got = 0; got < out.size();) {
                const auto part = static_cast<std::uint32_t>(std::min<std::size_t>(7000, out.size() - got));
                ASSERT_EQ(LzwDecodeRows(d, out.data() + got, part), static_cast<std::int32_t>(part))
                    << (isNoise ? "noise" : "textured") << " at " << got;
                got += part;
            }
            EXPECT_EQ(out, data) << (isNoise ? "noise" : "textured") << " round " << round;
            EXPECT_EQ(d.characters, isNoise) << "the decoding chosen after " << (isNoise ? "noise" : "textured");
        }
    }
    LzwDecodeEnd(d);
}

// Hostile bytes in memory: impossible codes fail, and a stream cut anywhere
// gives what came before the cut and then -1, never bytes past the source.
TEST_F(LzwTest, FromMemoryCorruptAndCutStreamsFail)
{
    const std::vector<std::vector<std::pair<int, int>>> corrupt = {
        {{256, 9}, {65, 9}, {66, 9}, {260, 9}},
        {{256, 9}, {258, 9}},
        {{300, 9}},
        {{256, 9}, {65, 9}},
    };
    for (const auto& codes : corrupt) {
        CodePacker packer(false);
        for (auto [code, width] : codes)
            packer.Put(code, width);
        std::int32_t failure = 0;
        DecodeFromMemory(packer.Finish(), 100, 100, &failure);
        EXPECT_EQ(failure, -1) << codes.size() << " codes";
    }
    const std::vector<std::uint8_t> data = TexturedBytes(40000, 4);
    const auto stream = Encode(data, 8, false, 1000);
    for (std::size_t cut : {std::size_t{0}, std::size_t{1}, std::size_t{3}, std::size_t{4}, std::size_t{5},
                            stream.size() / 3, stream.size() / 2 + 1}) {
        const std::vector<std::uint8_t> part(stream.begin(), stream.begin() + static_cast<std::ptrdiff_t>(cut));
        for (std::size_t chunk : {std::size_t{7}, data.size()}) {
            std::int32_t failure = 0;
            const auto got = DecodeFromMemory(part, data.size(), chunk, &failure);
            ASSERT_LT(got.size(), data.size()) << cut;
            EXPECT_EQ(failure, -1) << cut << " " << chunk;
            EXPECT_TRUE(std::equal(got.begin(), got.end(), data.begin())) << cut << " " << chunk;
        }
    }
}

TEST_F(LzwTest, StreamWithoutLeadingClearDecodes)
{
    CodePacker packer(false);
    for (int c : {7, 7, 258, 257})
        packer.Put(c, 9);
    EXPECT_EQ(Decode(packer.Finish(), 8, false, 10, 10), (std::vector<std::uint8_t>{7, 7, 7, 7}));
}

TEST_F(LzwTest, EndCodeStopsEarlyAndLaterCallsDeliverNothing)
{
    const std::vector<std::uint8_t> data{1, 2, 3, 4};
    const auto stream = Encode(data, 8, false, 4);
    MemoryFileStream in(stream);
    BufIoStartReading(&in);
    ASSERT_EQ(LzwDecodeInit(8, false), 0);
    std::vector<std::uint8_t> out(10);
    EXPECT_EQ(LzwDecodeRows(out.data(), 10), 4);
    EXPECT_EQ(LzwDecodeRows(out.data(), 10), 0);
    LzwDecodeEnd();
}

TEST_F(LzwTest, WriterFailureAnswersZero)
{
    MemoryFileStream out;
    out.writeLimit = 10;
    BufIoStartWriting(&out);
    ASSERT_EQ(LzwEncoderInit(8, false), 1);
    const auto data = RandomBytes(20000, 8, 5);
    std::int32_t result = 1;
    for (std::size_t i = 0; i < data.size() && result != 0; i += 1000)
        result = LzwEncodeRow(data.data() + i, 1000);
    EXPECT_EQ(result, 0);
    EXPECT_EQ(LzwEncoderFinish(), 0);
}

TEST_F(LzwTest, AllocationFailureAnswersMinusOneAndHoldsNothing)
{
    const std::size_t before = BlockCount();
    BlockFailAfter(1);
    EXPECT_EQ(LzwEncoderInit(8, false), -1);
    BlockFailAfter(1);
    EXPECT_EQ(LzwDecodeInit(8, true), -1);
    EXPECT_EQ(BlockCount(), before);
}

// A strip coded straight into memory is the stream the buffered coder
// gives for the same bytes, stays inside its bound (the bytes after it keep
// their guard), and decodes back; the coder's table serves strip after strip.
TEST_F(LzwTest, StripCoderGivesTheBufferedStreamWithinItsBound)
{
    std::vector<std::uint8_t> mixed = RandomBytes(30000, 8, 3);
    for (std::size_t i = 0; i < mixed.size(); ++i)
        if ((i / 500) % 2)
            mixed[i] = 9;
    const std::vector<std::vector<std::uint8_t>> strips{
        {},
        {42},
        {7, 7, 7, 8, 8, 7, 7, 6, 6},
        RandomBytes(3835, 8, 1),  // fills the table on its last byte
        RandomBytes(3836, 8, 2),
        RandomBytes(18000, 8, 4),  // a camera row, several fresh tables
        std::vector<std::uint8_t>(70000, 0x55),
        mixed,
        RandomBytes(40000, 2, 6),
    };
    constexpr std::size_t kGuard = 16;
    LzwEncoder coder;
    for (const auto& data : strips) {
        const auto size = static_cast<std::uint32_t>(data.size());
        const std::uint64_t bound = LzwTiffStripBound(size);
        std::vector<std::uint8_t> out(bound + kGuard, 0xA5);
        const std::uint32_t n = LzwEncodeTiffStrip(coder, data.data(), size, out.data());
        ASSERT_GT(n, 0u) << size;
        EXPECT_LE(n, bound) << size;
        EXPECT_TRUE(std::all_of(out.begin() + static_cast<std::ptrdiff_t>(bound), out.end(),
                                [](std::uint8_t b) { return b == 0xA5; }))
            << "written past the bound for " << size << " bytes";
        out.resize(n);
        EXPECT_EQ(out, Encode(data, 8, false, 1000)) << size;
        EXPECT_EQ(Decode(out, 8, false, data.size(), 4096), data) << size;
    }
    LzwEncoderFree(coder);
}

TEST_F(LzwTest, StripCoderWithoutItsTableAnswersZeroAndHoldsNothing)
{
    const std::size_t before = BlockCount();
    const std::vector<std::uint8_t> data{1, 2, 3};
    std::vector<std::uint8_t> out(LzwTiffStripBound(3));
    LzwEncoder coder;
    BlockFailAfter(1);
    EXPECT_EQ(LzwEncodeTiffStrip(coder, data.data(), 3, out.data()), 0u);
    EXPECT_EQ(BlockCount(), before);
    BlockFailAfter(0);
    EXPECT_GT(LzwEncodeTiffStrip(coder, data.data(), 3, out.data()), 0u);
    LzwEncoderFree(coder);
    EXPECT_EQ(BlockCount(), before);
}

// ---- independent decoders read what we code ----

std::string RunCapture(const std::string& command)
{
    std::string out;
    if (FILE* p = popen(command.c_str(), "r")) {
        char buf[4096];
        std::size_t n;
        while ((n = fread(buf, 1, sizeof buf, p)) > 0)
            out.append(buf, n);
        pclose(p);
    }
    return out;
}

void Put16(std::vector<std::uint8_t>& v, int x)
{
    v.push_back(static_cast<std::uint8_t>(x & 0xFF));
    v.push_back(static_cast<std::uint8_t>((x >> 8) & 0xFF));
}
void Put32(std::vector<std::uint8_t>& v, std::uint32_t x)
{
    Put16(v, static_cast<int>(x & 0xFFFF));
    Put16(v, static_cast<int>(x >> 16));
}

bool WriteFile(const std::string& path, const std::vector<std::uint8_t>& bytes)
{
    FILE* f = fopen(path.c_str(), "wb");
    if (!f)
        return false;
    const bool ok = fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
    return fclose(f) == 0 && ok;
}

TEST_F(LzwTest, LibtiffAndGiflibDecodeOurStreams)
{
    TempFolder folder;
    const int width = 300;
    const int height = 200;
    std::vector<std::uint8_t> pixels = RandomBytes(std::size_t(width) * height, 8, 21);
    for (std::size_t i = 0; i < pixels.size(); ++i)
        if ((i / 700) % 3 == 0)
            pixels[i] = static_cast<std::uint8_t>(i / 2000);

    // A grey TIFF with one LZW strip (more than 4093 entries).
    const auto strip = Encode(pixels, 8, false, width);
    std::vector<std::uint8_t> tiff{'I', 'I', 42, 0};
    Put32(tiff, 8);
    const int entries = 8;
    const std::uint32_t dataOffset = 8 + 2 + entries * 12 + 4;
    Put16(tiff, entries);
    auto entry = [&](int tag, int type, std::uint32_t count, std::uint32_t value) {
        Put16(tiff, tag);
        Put16(tiff, type);
        Put32(tiff, count);
        Put32(tiff, value);
    };
    entry(256, 3, 1, width);
    entry(257, 3, 1, height);
    entry(258, 3, 1, 8);
    entry(259, 3, 1, 5);
    entry(262, 3, 1, 1);
    entry(273, 4, 1, dataOffset);
    entry(278, 3, 1, height);
    entry(279, 4, 1, static_cast<std::uint32_t>(strip.size()));
    Put32(tiff, 0);
    tiff.insert(tiff.end(), strip.begin(), strip.end());
    const std::string tiffPath = folder.path() + "/ours.tif";
    ASSERT_TRUE(WriteFile(tiffPath, tiff));
    const std::string grey = RunCapture("convert-im6.q16 '" + tiffPath + "' -depth 8 gray:- 2>/dev/null");
    EXPECT_EQ(grey, std::string(pixels.begin(), pixels.end()));

    // A GIF with a grey ramp palette, so that indices read back as grey levels.
    const auto data = Encode(pixels, 8, true, width);
    std::vector<std::uint8_t> gif{'G', 'I', 'F', '8', '7', 'a'};
    Put16(gif, width);
    Put16(gif, height);
    gif.insert(gif.end(), {0xF7, 0, 0});
    for (int i = 0; i < 256; ++i)
        gif.insert(gif.end(), {std::uint8_t(i), std::uint8_t(i), std::uint8_t(i)});
    gif.push_back(',');
    Put16(gif, 0);
    Put16(gif, 0);
    Put16(gif, width);
    Put16(gif, height);
    gif.insert(gif.end(), {0, 8});
    gif.insert(gif.end(), data.begin(), data.end());
    gif.insert(gif.end(), {0, ';'});
    const std::string gifPath = folder.path() + "/ours.gif";
    ASSERT_TRUE(WriteFile(gifPath, gif));
    const std::string pgm = RunCapture("giftopnm '" + gifPath + "' 2>/dev/null | ppmtopgm 2>/dev/null");
    const std::string header = "P5\n" + std::to_string(width) + " " + std::to_string(height) + "\n255\n";
    ASSERT_GT(pgm.size(), header.size());
    EXPECT_EQ(pgm.substr(0, header.size()), header);
    EXPECT_EQ(pgm.substr(header.size()), std::string(pixels.begin(), pixels.end()));
}

}  // namespace

}  // namespace lzw_test
