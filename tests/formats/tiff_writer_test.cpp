// The TIFF writer through the writer dispatcher: every compression and depth
// read back by our reader and by libtiff's tools, the tags each directory
// gets, the strip layout, the CCITT coder, and failures part way through.

#include "formats/tiff_writer.h"

#include <gtest/gtest.h>

#include <array>
#include <random>
#include <string>
#include <vector>

#include "formats/codec_io.h"
#include "formats/lzw.h"
#include "formats/packbits.h"
#include "formats/tiff_jpeg.h"
#include "formats/tiff_reader.h"
#include "formats/tiff_strips.h"
#include "core/ui_state.h"
#include "tests/formats/support/tool_oracle.h"
#include "tests/support/temp_folder.h"
#include "tests/support/oracle.h"

namespace tiff_writer_test {

namespace {

constexpr std::uint32_t kNone = 0x04;
constexpr std::uint32_t kCcitt = 0x08;
constexpr std::uint32_t kPackBits = 0x20;
constexpr std::uint32_t kLzw = 0x40 | 0x100;
constexpr std::uint32_t kLzwPredictor = 0x40 | 0x200;
constexpr std::uint32_t kCompressionFlags = 0x04 | 0x08 | 0x20 | 0x40 | 0x80 | 0x100 | 0x200;

// A stream over a MemoryFileStream whose nth write (counted from 1) fails, as
// a disk that fills up in the middle of a save.
class FailingStream final : public CFileStream {
public:
    explicit FailingStream(int failAt) : failAt_(failAt) {}
    bool Open(int mode) override { return inner_.Open(mode); }
    File* GetHandle() override { return nullptr; }
    void SeekToStart() override { inner_.SeekToStart(); }
    std::int64_t SeekToEnd() override { return inner_.SeekToEnd(); }
    std::int64_t Seek(std::int64_t offset) override { return inner_.Seek(offset); }
    std::int64_t Length() override { return inner_.Length(); }
    std::uint32_t Read(void* buffer, std::uint32_t count) override { return inner_.Read(buffer, count); }
    std::uint32_t Write(const void* buffer, std::uint32_t count) override
    {
        sizes.push_back(count);
        if (++writes == failAt_) {
            SetError(-1);
            return 0;
        }
        return inner_.Write(buffer, count);
    }
    int writes = 0;
    std::vector<std::uint32_t> sizes;  // of each write, in turn

private:
    MemoryFileStream inner_;
    int failAt_;
};

class TiffWriterTest : public FormatTest {
protected:
    void SetUp() override
    {
        FormatTest::SetUp();
        Reset();
        TiffRegister();
        TiffWriterRegister();
    }
    void TearDown() override
    {
        Reset();
        FormatTest::TearDown();
    }
    static void Reset()
    {
        TiffReaderResetForTests();
        TiffWriterResetForTests();
        TiffStripResetForTests();
        LzwResetForTests();
        BufIoResetForTests();
    }

    // An image of the depth and type whose pixels have long runs, ramps and
    // noise, so that every coder meets runs and literals.
    ImageRecord* Sample(std::int16_t depth, std::int16_t type, std::uint16_t width, std::uint16_t height)
    {
        const int channels = depth == 24 ? 3 : depth == 32 ? 4 : 1;
        std::mt19937 random(width * 31 + height + depth);
        Bytes pixels(std::size_t{width} * height * static_cast<std::size_t>(channels));
        for (std::uint16_t y = 0; y < height; ++y)
            for (std::uint16_t x = 0; x < width; ++x)
                for (int k = 0; k < channels; ++k) {
                    std::uint8_t v = 0;
                    if (x < width / 3)
                        v = static_cast<std::uint8_t>(y * 3 + k * 40);  // long runs
                    else if (x < 2 * width / 3)
                        v = static_cast<std::uint8_t>(x + y + k);  // ramps
                    else
                        v = static_cast<std::uint8_t>(random());  // noise
                    if (depth == 1)
                        v = (x < width / 3) ? ((y / 5) % 2 ? 255 : 0) : ((v & 0x10) ? 255 : 0);
                    pixels[(std::size_t{y} * width + x) * static_cast<std::size_t>(channels) +
                           static_cast<std::size_t>(k)] = v;
                }
        ImageRecord* r = MakeImageWith(depth, type, width, height, pixels);
        if (r && type == kImageTypeIndexed) {
            for (int i = 0; i < 256; ++i) {
                r->palette[i][0] = static_cast<std::uint8_t>(i);
                r->palette[i][1] = static_cast<std::uint8_t>(255 - i);
                r->palette[i][2] = static_cast<std::uint8_t>(i * 7);
            }
            r->colourCount = 256;
        }
        if (r) {
            r->buffers[0].resolutionX = 150;
            r->buffers[0].resolutionY = 300;
        }
        return r;
    }

    // Every pixel as the store holds it, for any depth.
    static Bytes Raw(const ImageRecord& r)
    {
        const ImageBuffer& b = r.buffers[0];
        return b.depth >= 24 ? Pixels(b) : PlaneBytes(b, 0);
    }

    static std::string Shell(const std::string& command)
    {
        const Bytes out = RunForOutput(command);
        return std::string(out.begin(), out.end());
    }
};

struct Form {
    const char* name;
    std::int16_t depth;
    std::int16_t type;
};
constexpr Form kForms[] = {
    {"bitmap", 1, kImageTypeBitmap}, {"grey", 8, kImageTypeGrey}, {"indexed", 8, kImageTypeIndexed},
    {"rgb", 24, kImageTypeRgb},      {"cmyk", 32, kImageTypeCmyk},
};

struct Compression {
    const char* name;
    std::uint32_t flags;
};
constexpr Compression kCompressions[] = {
    {"none", kNone}, {"packbits", kPackBits}, {"lzw", kLzw}, {"lzw+predictor", kLzwPredictor}, {"ccitt", kCcitt},
};

// The compression flags the reader records for a file written with these
// flags: CCITT is for 1-bit images and the predictor for 8-bit samples, any
// other component falls back to plain LZW.
std::uint32_t ExpectedFlags(std::uint32_t flags, int depth)
{
    if (flags == kCcitt && depth != 1)
        return kLzw;
    if (flags == kLzwPredictor && depth == 1)
        return kLzw;
    return flags;
}

TEST_F(TiffWriterTest, EveryCompressionAndDepthReadsBackIdentically)
{
    for (const Form& form : kForms)
        for (const Compression& compression : kCompressions)
            for (const auto& [width, height] : {std::pair<int, int>{301, 77}, std::pair<int, int>{1000, 70}}) {
                SCOPED_TRACE(std::string(form.name) + " " + compression.name + " " + std::to_string(width));
                ImageRecord* r = Sample(form.depth, form.type, static_cast<std::uint16_t>(width),
                                        static_cast<std::uint16_t>(height));
                ASSERT_NE(r, nullptr);
                Status status = 0;
                const Bytes file = WriteImage(r, kFormatTiff, compression.flags, &status);
                ASSERT_EQ(status, kStatusOk);
                ImageRecord* back = ReadImage(file, &status, kFormatTiff);
                ASSERT_EQ(status, kStatusOk);
                ASSERT_NE(back, nullptr);
                EXPECT_EQ(back->imageType, form.type);
                EXPECT_EQ(back->buffers[0].depth, form.depth);
                EXPECT_EQ(back->buffers[0].width, width);
                EXPECT_EQ(back->buffers[0].height, height);
                EXPECT_EQ(back->buffers[0].resolutionX, 150);
                EXPECT_EQ(back->buffers[0].resolutionY, 300);
                EXPECT_EQ(back->formatFlags & kCompressionFlags, ExpectedFlags(compression.flags, form.depth));
                EXPECT_TRUE(Raw(*back) == Raw(*r));
                if (form.type == kImageTypeIndexed) {
                    EXPECT_EQ(0, std::memcmp(back->palette, r->palette, sizeof r->palette));
                }
            }
}

TEST_F(TiffWriterTest, DirectoriesCarryTheirTagsAndThePreview)
{
    UiInit(0, "Vistrl", "/tmp");
    ImageRecord* r = Sample(24, kImageTypeRgb, 200, 100);
    ASSERT_NE(r, nullptr);
    Status status = 0;
    MemoryFileStream file(WriteImage(r, kFormatTiff, kLzwPredictor | kTiffFlagPreview, &status));
    ASSERT_EQ(status, kStatusOk);
    EXPECT_EQ(file.bytes()[0], 'I');
    EXPECT_EQ(file.bytes()[1], 'I');

    TiffIfd main;
    ASSERT_TRUE(TiffLoadIfd(&file, kTiffKindMain, 0, &main));
    std::vector<std::uint16_t> tags;
    for (const TiffEntry& e : main.entries)
        tags.push_back(e.tag);
    EXPECT_EQ(tags, (std::vector<std::uint16_t>{254, 256, 257, 258, 259, 262, 273, 277, 278, 279, 282, 283, 296,
                                                305, 317}));
    struct Expect {
        std::uint16_t tag;
        std::vector<std::uint32_t> values;
    };
    for (const Expect& e : {Expect{254, {0}}, Expect{256, {200}}, Expect{257, {100}}, Expect{258, {8, 8, 8}},
                            Expect{259, {5}}, Expect{262, {2}}, Expect{277, {3}}, Expect{278, {54}},
                            Expect{282, {150, 1}}, Expect{283, {300, 1}}, Expect{296, {2}}, Expect{317, {2}}}) {
        std::vector<std::uint32_t> values;
        ASSERT_TRUE(TiffEntryValues(&file, *TiffIfdFind(main, e.tag), 16, &values)) << e.tag;
        EXPECT_EQ(values, e.values) << e.tag;
    }
    char software[16] = {};
    EXPECT_EQ(TiffReadTagValue(&file, kTiffKindMain, kTiffTagSoftware, software, sizeof software, 0), 7u);
    EXPECT_STREQ(software, "Vistrl");

    TiffIfd preview;
    ASSERT_TRUE(TiffLoadIfd(&file, kTiffKindPreview, 0, &preview));
    std::uint32_t w = 0, h = 0;
    EXPECT_TRUE(TiffIfdValue(&file, preview, kTiffTagImageWidth, &w));
    EXPECT_TRUE(TiffIfdValue(&file, preview, kTiffTagImageLength, &h));
    EXPECT_EQ(w, 96u);
    EXPECT_EQ(h, 48u);
    ImageBuffer geometry{};
    BlockHandle pixels = 0;
    ASSERT_EQ(TiffLoadPreview(&file, &geometry, &pixels), 1);
    EXPECT_EQ(geometry.depth, 24);
    BlockFree(pixels);
    UiInit(0, "", "");
}

TEST_F(TiffWriterTest, StripTablesFollowTheRowsPerStrip)
{
    struct Case {
        std::uint16_t width, height;
        std::uint32_t rowsPerStrip, strips;
    };
    // 32768 bytes a strip: a 1000-byte row gives 32 rows; a short image is one strip.
    for (const Case& c : {Case{1000, 70, 32, 3}, Case{1000, 20, 20, 1}, Case{40000 / 2, 3, 1, 3}}) {
        SCOPED_TRACE(c.width);
        ImageRecord* r = Sample(8, kImageTypeGrey, c.width, c.height);
        ASSERT_NE(r, nullptr);
        Status status = 0;
        MemoryFileStream file(WriteImage(r, kFormatTiff, kNone, &status));
        ASSERT_EQ(status, kStatusOk);
        TiffIfd ifd;
        ASSERT_TRUE(TiffLoadIfd(&file, kTiffKindMain, 0, &ifd));
        std::uint32_t rows = 0;
        EXPECT_TRUE(TiffIfdValue(&file, ifd, kTiffTagRowsPerStrip, &rows));
        EXPECT_EQ(rows, c.rowsPerStrip);
        std::vector<std::uint32_t> offsets, counts;
        ASSERT_TRUE(TiffEntryValues(&file, *TiffIfdFind(ifd, kTiffTagStripOffsets), 100, &offsets));
        ASSERT_TRUE(TiffEntryValues(&file, *TiffIfdFind(ifd, kTiffTagStripByteCounts), 100, &counts));
        ASSERT_EQ(offsets.size(), c.strips);
        ASSERT_EQ(counts.size(), c.strips);
        const Bytes raw = Raw(*r);
        for (std::uint32_t s = 0; s < c.strips; ++s) {
            const std::uint32_t first = s * c.rowsPerStrip;
            const std::uint32_t n = std::min<std::uint32_t>(c.rowsPerStrip, c.height - first);
            ASSERT_EQ(counts[s], n * c.width);
            EXPECT_TRUE(std::equal(raw.begin() + std::ptrdiff_t(first) * c.width,
                                   raw.begin() + std::ptrdiff_t(first + n) * c.width,
                                   file.bytes().begin() + offsets[s]));
        }
    }
}

TEST_F(TiffWriterTest, ColourMapAndInkSet)
{
    ImageRecord* indexed = Sample(8, kImageTypeIndexed, 9, 4);
    ASSERT_NE(indexed, nullptr);
    indexed->palette[3][0] = 255;
    Status status = 0;
    MemoryFileStream a(WriteImage(indexed, kFormatTiff, kNone, &status));
    ASSERT_EQ(status, kStatusOk);
    TiffIfd ifd;
    ASSERT_TRUE(TiffLoadIfd(&a, kTiffKindMain, 0, &ifd));
    const TiffEntry* map = TiffIfdFind(ifd, kTiffTagColorMap);
    ASSERT_NE(map, nullptr);
    EXPECT_EQ(map->count, 768u);
    std::vector<std::uint32_t> values;
    ASSERT_TRUE(TiffEntryValues(&a, *map, 768, &values));
    EXPECT_EQ(values[3], 65535u);
    EXPECT_EQ(values[256 + 3], (255u - 3u) * 257u);
    std::uint32_t photometric = 0;
    EXPECT_TRUE(TiffIfdValue(&a, ifd, kTiffTagPhotometric, &photometric));
    EXPECT_EQ(photometric, 3u);

    ImageRecord* cmyk = Sample(32, kImageTypeCmyk, 9, 4);
    ASSERT_NE(cmyk, nullptr);
    MemoryFileStream b(WriteImage(cmyk, kFormatTiff, kNone, &status));
    ASSERT_EQ(status, kStatusOk);
    ASSERT_TRUE(TiffLoadIfd(&b, kTiffKindMain, 0, &ifd));
    std::uint32_t ink = 0;
    EXPECT_TRUE(TiffIfdValue(&b, ifd, kTiffTagPhotometric, &photometric));
    EXPECT_TRUE(TiffIfdValue(&b, ifd, kTiffTagInkSet, &ink));
    EXPECT_EQ(photometric, 5u);
    EXPECT_EQ(ink, 1u);
}

TEST_F(TiffWriterTest, PreviewPassWritesTheImageAtSeventyTwoDpi)
{
    ImageRecord* r = Sample(8, kImageTypeGrey, 300, 200);
    ASSERT_NE(r, nullptr);
    r->buffers[0].resolutionX = 300;
    r->buffers[0].resolutionY = 300;
    Status status = 0;
    MemoryFileStream file(WriteImage(r, kFormatTiff, kNone | kTiffFlagPreviewPass, &status));
    ASSERT_EQ(status, kStatusOk);
    ImageRecord* back = ReadImage(file.bytes(), &status, kFormatTiff);
    ASSERT_NE(back, nullptr);
    EXPECT_EQ(back->buffers[0].width, 72);
    EXPECT_EQ(back->buffers[0].height, 48);
    EXPECT_EQ(back->buffers[0].resolutionX, 72);
    EXPECT_EQ(back->buffers[0].resolutionY, 72);
}

TEST_F(TiffWriterTest, SixteenLevelGreyIsStoredAsFourBitPixels)
{
    Bytes levels;
    for (int i = 0; i < 5 * 2; ++i)
        levels.push_back(static_cast<std::uint8_t>((i % 16) * 17));
    ImageRecord* r = MakeImageWith(8, kImageTypeGrey, 5, 2, levels);
    ASSERT_NE(r, nullptr);
    r->imageType = kImageTypeGrey16;
    r->buffers[0].imageType = kImageTypeGrey16;
    Status status = 0;
    MemoryFileStream file(WriteImage(r, kFormatTiff, kNone, &status));
    ASSERT_EQ(status, kStatusOk);
    TiffIfd ifd;
    ASSERT_TRUE(TiffLoadIfd(&file, kTiffKindMain, 0, &ifd));
    std::uint32_t bits = 0;
    EXPECT_TRUE(TiffIfdValue(&file, ifd, kTiffTagBitsPerSample, &bits));
    EXPECT_EQ(bits, 4u);
    std::vector<std::uint32_t> offsets;
    ASSERT_TRUE(TiffEntryValues(&file, *TiffIfdFind(ifd, kTiffTagStripOffsets), 1, &offsets));
    // Levels 0..4 then 5..9: pairs packed high nibble first, the odd last one alone.
    const Bytes expected = {0x01, 0x23, 0x40, 0x56, 0x78, 0x90};
    EXPECT_TRUE(std::equal(expected.begin(), expected.end(), file.bytes().begin() + offsets[0]));

    // Pixels between the levels (a soft stroke's edge) keep the level below
    // them, the second of a pair as the first: 76 is level 4 wherever it lies.
    ImageRecord* between = MakeImageWith(8, kImageTypeGrey, 5, 1, Bytes{76, 76, 200, 13, 255});
    ASSERT_NE(between, nullptr);
    between->imageType = kImageTypeGrey16;
    between->buffers[0].imageType = kImageTypeGrey16;
    MemoryFileStream second(WriteImage(between, kFormatTiff, kNone, &status));
    ASSERT_EQ(status, kStatusOk);
    TiffIfd secondIfd;
    ASSERT_TRUE(TiffLoadIfd(&second, kTiffKindMain, 0, &secondIfd));
    ASSERT_TRUE(TiffEntryValues(&second, *TiffIfdFind(secondIfd, kTiffTagStripOffsets), 1, &offsets));
    const Bytes levelsBelow = {0x44, 0xC0, 0xF0};
    EXPECT_TRUE(std::equal(levelsBelow.begin(), levelsBelow.end(), second.bytes().begin() + offsets[0]));
}

TEST_F(TiffWriterTest, CcittRowsCodeAsModifiedHuffmanRuns)
{
    struct Case {
        const char* name;
        Bytes row;
        std::uint32_t width;
        bool eol;
        Bytes coded;
    };
    // 64 zero bits: the white make-up code for 64 (11011) and the white
    // terminating code for 0 (00110101).
    const Case cases[] = {
        {"white 64", Bytes(8, 0x00), 64, false, {0xD9, 0xA8}},
        // A row starting black opens with a white run of 0; then black 8 (000101).
        {"black 8", {0xFF}, 8, false, {0x35, 0x14}},
        // Thirteen bits used: the byte with 3 zero bits is not enough, so a zero byte comes before the one.
        {"white 64 with end of line", Bytes(8, 0x00), 64, true, {0xD9, 0xA8, 0x00, 0x01}},
        // Eight bits of white 0, then black 4's three bits: five zeros are left for the end of line.
        {"black 4 with end of line", {0xF0}, 4, true, {0x35, 0x60, 0x01}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        MemoryFileStream out;
        ASSERT_EQ(BufIoBegin(), 0);
        BufIoStartWriting(&out);
        EXPECT_EQ(CcittEncodeRows(c.row.data(), c.width, static_cast<std::uint32_t>(c.row.size()),
                                  static_cast<std::uint32_t>(c.row.size()), c.eol),
                  0);
        EXPECT_EQ(BufFlush(), 1);
        BufIoEnd();
        EXPECT_EQ(out.bytes(), c.coded);
    }
}

TEST_F(TiffWriterTest, CcittRoundTripsLongRunsAndOddWidthsThroughTheDecoder)
{
    for (const std::uint32_t width : {1u, 13u, 1001u, 6000u}) {
        for (const bool eol : {false, true}) {
            SCOPED_TRACE(std::to_string(width) + (eol ? " eol" : ""));
            const std::uint32_t rowBytes = (width + 7) / 8;
            const std::uint32_t rows = 6;
            Bytes data(std::size_t{rowBytes} * rows, 0);
            std::mt19937 random(width);
            for (std::uint32_t r = 0; r < rows; ++r)
                for (std::uint32_t x = 0; x < width; ++x) {
                    // Row 0 all white, row 1 all black, then runs of every length.
                    bool bit = r == 1;
                    if (r >= 2)
                        bit = (x / (1 + random() % (r * 700))) % 2;
                    if (bit)
                        data[r * rowBytes + x / 8] |= static_cast<std::uint8_t>(0x80 >> (x % 8));
                }
            MemoryFileStream coded;
            ASSERT_EQ(BufIoBegin(), 0);
            BufIoStartWriting(&coded);
            ASSERT_EQ(CcittEncodeRows(data.data(), width, rowBytes, rowBytes * rows, eol), 0);
            ASSERT_EQ(BufFlush(), 1);
            BufIoEnd();

            TiffStripResetForTests();
            MemoryFileStream source(coded.bytes());
            ASSERT_EQ(BufIoBegin(), 0);
            BufIoStartReading(&source);
            Bytes decoded(data.size(), 0xAA);
            EXPECT_EQ(CcittDecodeRows(decoded.data(), width, rowBytes, decoded.size(), eol), 0);
            BufIoEnd();
            // Bits past the width are padding in both.
            for (std::uint32_t r = 0; r < rows; ++r)
                for (std::uint32_t x = 0; x < width; ++x) {
                    const std::uint8_t bit = static_cast<std::uint8_t>(0x80 >> (x % 8));
                    ASSERT_EQ(decoded[r * rowBytes + x / 8] & bit, data[r * rowBytes + x / 8] & bit) << r << "," << x;
                }
        }
    }
}

// Uncompressed strips go out in batches of a few megabytes, all but the last
// on a thread of their own: a picture of several batches whose strips have
// an odd length (each followed by a pad byte) lands strip by strip where the
// tables say, reads back whole, and a write failing in any batch fails the
// save.
TEST_F(TiffWriterTest, UncompressedStripsOfSeveralBatchesLandWhereTheTablesSay)
{
    // 4681 bytes a row: 7 rows, 32767 bytes, a strip; 2000 rows are 9.4 MB.
    constexpr std::uint16_t kWidth = 4681, kHeight = 2000;
    constexpr std::uint32_t kRowsPerStrip = 7;
    ImageRecord* r = Sample(8, kImageTypeGrey, kWidth, kHeight);
    ASSERT_NE(r, nullptr);
    Status status = 0;
    const Bytes written = WriteImage(r, kFormatTiff, kNone, &status);
    ASSERT_EQ(status, kStatusOk);
    MemoryFileStream file(written);
    TiffIfd ifd;
    ASSERT_TRUE(TiffLoadIfd(&file, kTiffKindMain, 0, &ifd));
    std::uint32_t rows = 0;
    EXPECT_TRUE(TiffIfdValue(&file, ifd, kTiffTagRowsPerStrip, &rows));
    ASSERT_EQ(rows, kRowsPerStrip);
    std::vector<std::uint32_t> offsets, counts;
    const std::uint32_t strips = (kHeight + kRowsPerStrip - 1) / kRowsPerStrip;
    ASSERT_TRUE(TiffEntryValues(&file, *TiffIfdFind(ifd, kTiffTagStripOffsets), strips, &offsets));
    ASSERT_TRUE(TiffEntryValues(&file, *TiffIfdFind(ifd, kTiffTagStripByteCounts), strips, &counts));
    ASSERT_EQ(offsets.size(), strips);
    const Bytes raw = Raw(*r);
    for (std::uint32_t k = 0; k < strips; ++k) {
        SCOPED_TRACE(k);
        const std::uint32_t first = k * kRowsPerStrip;
        const std::uint32_t n = std::min<std::uint32_t>(kRowsPerStrip, kHeight - first);
        ASSERT_EQ(counts[k], n * kWidth);
        EXPECT_EQ(offsets[k] % 2, 0u);
        if (k > 0) {
            // Right after the strip before and its pad byte, which is zero.
            const std::uint32_t end = offsets[k - 1] + counts[k - 1];
            EXPECT_EQ(offsets[k], end + (end & 1));
            if (end & 1) {
                EXPECT_EQ(written[end], 0);
            }
        }
        ASSERT_LE(std::size_t{offsets[k]} + counts[k], written.size());
        EXPECT_TRUE(std::equal(raw.begin() + std::ptrdiff_t(first) * kWidth,
                               raw.begin() + std::ptrdiff_t(first + n) * kWidth, written.begin() + offsets[k]));
    }
    ImageRecord* back = ReadImage(written, &status, kFormatTiff);
    ASSERT_NE(back, nullptr);
    EXPECT_TRUE(Raw(*back) == raw);

    // Each write of a batch failing in turn: the two written on their own
    // thread and the last.
    FailingStream count(0);
    r->formatCode = kFormatTiff;
    r->formatFlags = kNone;
    RecordSetFile(r, &count);
    ASSERT_EQ(ImageWriterDispatch(r, 0, nullptr), kStatusOk);
    std::vector<int> batches;
    for (int n = 1; n <= count.writes; ++n)
        if (count.sizes[static_cast<std::size_t>(n - 1)] >= kRowsPerStrip * kWidth)
            batches.push_back(n);
    ASSERT_EQ(batches.size(), 3u) << "two full batches and the last";
    for (int n : batches) {
        FailingStream failing(n);
        RecordSetFile(r, &failing);
        EXPECT_EQ(ImageWriterDispatch(r, 0, nullptr), kFormatFileFailed) << "write " << n;
        EXPECT_FALSE(FormatWriteIsOpen());
    }
    RecordSetFile(r, nullptr);
}

TEST_F(TiffWriterTest, AFailedWriteAnywhereIsReportedNeverASavedFile)
{
    for (const Compression& compression : kCompressions) {
        SCOPED_TRACE(compression.name);
        ImageRecord* r = Sample(compression.flags == kCcitt ? 1 : 24,
                                compression.flags == kCcitt ? kImageTypeBitmap : kImageTypeRgb, 700, 90);
        ASSERT_NE(r, nullptr);
        // Count the writes of a whole save, then fail each of them in turn.
        FailingStream count(0);
        r->formatCode = kFormatTiff;
        r->formatFlags = compression.flags | kTiffFlagPreview;
        RecordSetFile(r, &count);
        ASSERT_EQ(ImageWriterDispatch(r, 0, nullptr), kStatusOk);
        ASSERT_GT(count.writes, 20);
        for (int n = 1; n <= count.writes; ++n) {
            FailingStream failing(n);
            RecordSetFile(r, &failing);
            EXPECT_EQ(ImageWriterDispatch(r, 0, nullptr), kFormatFileFailed) << "write " << n;
            EXPECT_FALSE(FormatWriteIsOpen());
        }
        RecordSetFile(r, nullptr);
    }
}

TEST_F(TiffWriterTest, TwoWritesInARowLeaveNoStateBehind)
{
    ImageRecord* a = Sample(24, kImageTypeRgb, 40, 30);
    ImageRecord* b = Sample(1, kImageTypeBitmap, 33, 9);
    ASSERT_NE(a, nullptr);
    ASSERT_NE(b, nullptr);
    Status status = 0;
    const Bytes first = WriteImage(a, kFormatTiff, kLzwPredictor, &status);
    ASSERT_EQ(status, kStatusOk);
    const Bytes second = WriteImage(b, kFormatTiff, kCcitt, &status);
    ASSERT_EQ(status, kStatusOk);
    EXPECT_EQ(WriteImage(a, kFormatTiff, kLzwPredictor, &status), first);
    ImageRecord* back = ReadImage(second, &status, kFormatTiff);
    ASSERT_NE(back, nullptr);
    EXPECT_TRUE(Raw(*back) == Raw(*b));
}

// ---- libtiff's tools read what we write ----

class TiffWriterOracleTest : public TiffWriterTest {};

TEST_F(TiffWriterOracleTest, LibtiffReadsEveryFormWithoutAWarning)
{
    if (!HaveTool("tiffinfo") || !HaveTool("tifftopnm") || !HaveTool("tiffcp"))
        VISTRL_ORACLE_MISSING("libtiff-tools");
    TempFolder folder;
    ASSERT_TRUE(folder.ok());
    for (const Form& form : kForms)
        for (const Compression& compression : kCompressions) {
            SCOPED_TRACE(std::string(form.name) + " " + compression.name);
            ImageRecord* r = Sample(form.depth, form.type, 301, 77);
            ASSERT_NE(r, nullptr);
            Status status = 0;
            const Bytes ours = WriteImage(r, kFormatTiff, compression.flags | kTiffFlagPreview, &status);
            ASSERT_EQ(status, kStatusOk);
            const std::string path = folder / "ours.tif";
            SaveFile(path, ours);

            // tiffinfo reads every directory and every strip; it says nothing on stderr.
            EXPECT_EQ(Shell("tiffinfo -D '" + path + "' 2>&1 >/dev/null"), "");

            if (form.depth != 32) {
                int w = 0, h = 0;
                const Bytes rgb = PnmToRgb(RunForOutput("tifftopnm -quiet '" + path + "' 2>/dev/null"), &w, &h);
                EXPECT_EQ(w, 301);
                EXPECT_EQ(h, 77);
                EXPECT_TRUE(rgb == Rgb(*r));
            }
            // tiffcp decodes and writes it uncompressed; we read that back.
            const std::string copy = folder / "copy.tif";
            EXPECT_EQ(Shell("tiffcp -c none '" + path + "' '" + copy + "' 2>&1"), "");
            ImageRecord* back = ReadImage(LoadFile(copy), &status, kFormatTiff);
            ASSERT_NE(back, nullptr);
            EXPECT_TRUE(Raw(*back) == Raw(*r));
        }
}

// The preview page, read by an independent tool: a flat picture gives a
// flat page (the picture in every column and row, never the white or black
// of what the scaling would fill beyond it), 96 on the long side with the
// proportions kept, and a picture within 96 x 96 a page of its own size.
TEST_F(TiffWriterOracleTest, ThePreviewPageShowsThePictureInEveryColumnAndIsNeverLarger)
{
    if (!HaveTool("tiffinfo") || !HaveTool(kMagick))
        VISTRL_ORACLE_MISSING("libtiff-tools and ImageMagick");
    TempFolder folder;
    ASSERT_TRUE(folder.ok());
    struct Size {
        int width, height, previewWidth, previewHeight;
    };
    // A camera's 12000 pixels wide need more source for one preview pixel
    // than a block of the scaling usually holds.
    constexpr Size kSizes[] = {{1200, 900, 96, 72}, {1000, 333, 96, 31}, {333, 1000, 31, 96}, {97, 61, 96, 60},
                               {40, 30, 40, 30},    {96, 96, 96, 96},    {12000, 300, 96, 2}};
    for (const Form& form : kForms)
        for (const Size& size : kSizes) {
            SCOPED_TRACE(std::string(form.name) + " " + std::to_string(size.width) + "x" + std::to_string(size.height));
            const int channels = form.depth == 24 ? 3 : form.depth == 32 ? 4 : 1;
            // Mid levels, neither the white nor the black a fill would show; a
            // black-and-white picture is all black (its fill would be white).
            const std::uint8_t level[] = {90, 150, 60, 40};
            Bytes pixels(std::size_t(size.width) * size.height * channels);
            for (std::size_t i = 0; i < pixels.size(); ++i)
                pixels[i] = form.depth == 1 ? 0 : level[i % channels];
            ImageRecord* r = MakeImageWith(form.depth, form.type, static_cast<std::uint16_t>(size.width),
                                           static_cast<std::uint16_t>(size.height), pixels);
            ASSERT_NE(r, nullptr);
            if (form.type == kImageTypeIndexed) {
                for (int i = 0; i < 256; ++i) {
                    r->palette[i][0] = static_cast<std::uint8_t>(i);
                    r->palette[i][1] = static_cast<std::uint8_t>(255 - i);
                    r->palette[i][2] = 200;
                }
                r->colourCount = 256;
            }
            Status status = 0;
            const Bytes ours = WriteImage(r, kFormatTiff, kLzw | kTiffFlagPreview, &status);
            ASSERT_EQ(status, kStatusOk);
            const std::string path = folder / "preview.tif";
            SaveFile(path, ours);

            const std::string info = Shell("tiffinfo '" + path + "' 2>&1");
            EXPECT_EQ(info.find("arning"), std::string::npos) << info;
            const std::size_t second = info.find("TIFF Directory at offset", info.find("TIFF Directory at offset") + 1);
            ASSERT_NE(second, std::string::npos) << info;
            const std::string page = info.substr(second);
            EXPECT_NE(page.find("reduced-resolution image"), std::string::npos) << page;
            EXPECT_NE(page.find("Image Width: " + std::to_string(size.previewWidth) +
                                " Image Length: " + std::to_string(size.previewHeight)),
                      std::string::npos)
                << page;

            int w = 0, h = 0;
            const Bytes rgb = PnmToRgb(RunForOutput(std::string(kMagick) + " '" + path + "[1]' -depth 8 ppm:- 2>/dev/null"),
                                       &w, &h);
            ASSERT_EQ(w, size.previewWidth);
            ASSERT_EQ(h, size.previewHeight);
            ASSERT_EQ(rgb.size(), std::size_t(w) * h * 3);
            // The colour the page must show; a CMYK picture's is our own
            // conversion, so it is taken from the page's middle and must be
            // neither white nor black.
            std::array<std::uint8_t, 3> want{};
            switch (form.type) {
            case kImageTypeBitmap: want = {0, 0, 0}; break;
            case kImageTypeGrey: want = {level[0], level[0], level[0]}; break;
            case kImageTypeIndexed: want = {level[0], static_cast<std::uint8_t>(255 - level[0]), 200}; break;
            case kImageTypeRgb: want = {level[0], level[1], level[2]}; break;
            default: {
                const std::size_t middle = (std::size_t(h / 2) * w + w / 2) * 3;
                want = {rgb[middle], rgb[middle + 1], rgb[middle + 2]};
                EXPECT_FALSE(want == (std::array<std::uint8_t, 3>{0, 0, 0}));
                EXPECT_FALSE(want == (std::array<std::uint8_t, 3>{255, 255, 255}));
            }
            }
            for (int y = 0; y < h; ++y)
                for (int x = 0; x < w; ++x) {
                    const std::uint8_t* p = &rgb[(std::size_t(y) * w + x) * 3];
                    ASSERT_TRUE(p[0] == want[0] && p[1] == want[1] && p[2] == want[2])
                        << "column " << x << ", row " << y << ": " << int(p[0]) << "," << int(p[1]) << ","
                        << int(p[2]);
                }
        }
}

}  // namespace

// ---- JPEG compression ----

namespace {

constexpr std::uint32_t kJpegAt90 = 0x80 | (90u << 16);

// The largest difference of two pixel strings of one size, and the mean
// difference in hundredths.
std::pair<int, int> Difference(const Bytes& a, const Bytes& b)
{
    EXPECT_EQ(a.size(), b.size());
    int largest = 0;
    std::uint64_t sum = 0;
    for (std::size_t i = 0; i < a.size() && i < b.size(); ++i) {
        const int d = std::abs(int{a[i]} - int{b[i]});
        largest = std::max(largest, d);
        sum += static_cast<std::uint64_t>(d);
    }
    return {largest, a.empty() ? 0 : static_cast<int>(sum * 100 / a.size())};
}

std::uint32_t Le32(const Bytes& b, std::size_t at)
{
    return std::uint32_t{b[at]} | std::uint32_t{b[at + 1]} << 8 | std::uint32_t{b[at + 2]} << 16 |
           std::uint32_t{b[at + 3]} << 24;
}

// The value of a one-value LONG tag of the first directory; 0 when absent.
std::uint32_t FirstDirectoryLong(const Bytes& file, std::uint16_t tag)
{
    const std::uint32_t at = Le32(file, 4);
    const std::uint32_t n = file[at] | std::uint32_t{file[at + 1]} << 8;
    for (std::uint32_t i = 0; i < n; ++i) {
        const std::size_t e = at + 2 + 12 * std::size_t{i};
        if ((file[e] | file[e + 1] << 8) == tag)
            return Le32(file, e + 8);
    }
    return 0;
}

}  // namespace

TEST_F(TiffWriterOracleTest, JpegCompressionReadsBackHereAndInTheTools)
{
    if (!HaveTool("tiffinfo") || !HaveTool("tifftopnm") || !HaveTool("tiff2rgba") || !HaveTool("djpeg") ||
        !HaveTool("convert-im6.q16"))
        VISTRL_ORACLE_MISSING("libtiff-tools, libjpeg-turbo-progs or ImageMagick");
    TempFolder folder;
    ASSERT_TRUE(folder.ok());
    const Form forms[] = {{"grey", 8, kImageTypeGrey}, {"rgb", 24, kImageTypeRgb}};
    for (const Form& form : forms) {
        SCOPED_TRACE(form.name);
        ImageRecord* r = Sample(form.depth, form.type, 301, 77);
        ASSERT_NE(r, nullptr);
        Status status = 0;
        const Bytes ours = WriteImage(r, kFormatTiff, kJpegAt90 | kTiffFlagPreview, &status);
        ASSERT_EQ(status, kStatusOk);
        const std::string path = folder / "ours.tif";
        SaveFile(path, ours);

        // New-style JPEG in one strip of the whole image, which is a JPEG
        // file of its own.
        EXPECT_EQ(FirstDirectoryLong(ours, 259) & 0xFFFF, 7u);
        EXPECT_EQ(FirstDirectoryLong(ours, 278), 77u);
        const std::uint32_t strip = FirstDirectoryLong(ours, 273);
        const std::uint32_t length = FirstDirectoryLong(ours, 279);
        ASSERT_LE(std::size_t{strip} + length, ours.size());
        const Bytes jpeg(ours.begin() + strip, ours.begin() + strip + length);
        SaveFile(folder / "strip.jpg", jpeg);
        int w = 0, h = 0;
        const Bytes whole = PnmToRgb(RunForOutput("djpeg -pnm '" + (folder / "strip.jpg") + "'"), &w, &h);
        ASSERT_EQ(w, 301);
        ASSERT_EQ(h, 77);

        // Our reader gives exactly what djpeg makes of the strip.
        ImageRecord* back = ReadImage(ours, &status, kFormatTiff);
        ASSERT_EQ(status, kStatusOk);
        ASSERT_NE(back, nullptr);
        EXPECT_EQ(back->buffers[0].depth, form.depth);
        EXPECT_EQ(back->formatFlags & kCompressionFlags, 0x80u);
        EXPECT_TRUE(whole == Rgb(*back));
        // And that is the picture at quality 90 (the noise third of the
        // sample loses most, in colour above all).
        const auto [largest, mean] = Difference(Rgb(*back), Rgb(*r));
        EXPECT_LT(mean, form.depth == 8 ? 300 : 1800);

        // libtiff reads the directories and the data with nothing to say.
        EXPECT_EQ(Shell("tiffinfo -D '" + path + "' 2>&1 >/dev/null"), "");
        const std::string rgba = folder / "rgba.tif";
        EXPECT_EQ(Shell("tiff2rgba -c none '" + path + "' '" + rgba + "' 2>&1"), "");
        ImageRecord* decoded = ReadImage(LoadFile(rgba), &status, kFormatTiff);
        ASSERT_NE(decoded, nullptr);
        // libtiff converts colour without smoothing the chroma, so colour
        // differs a little from libjpeg's decoding (most in the noise); grey
        // is the same.
        const auto [toolLargest, toolMean] = Difference(Rgb(*decoded), Rgb(*back));
        EXPECT_LE(toolMean, form.depth == 8 ? 0 : 600);
        // tiffcp and ImageMagick take both; tifftopnm takes no YCbCr (from
        // any writer), so grey only.
        if (form.depth == 8) {
            const Bytes pnm = PnmToRgb(RunForOutput("tifftopnm -quiet '" + path + "' 2>/dev/null"), &w, &h);
            EXPECT_TRUE(pnm == Rgb(*back));
        }
        EXPECT_EQ(Shell("tiffcp -c none '" + path + "' '" + (folder / "copy.tif") + "' 2>&1"), "");
        const Bytes im =
            PnmToRgb(RunForOutput("convert-im6.q16 '" + path + "[0]' -depth 8 ppm:- 2>/dev/null"), &w, &h);
        EXPECT_LE(Difference(im, Rgb(*back)).second, form.depth == 8 ? 0 : 600);
    }
}

TEST_F(TiffWriterTest, JpegIsRefusedForPixelsItCannotHold)
{
    for (const Form& form : kForms) {
        if (form.type == kImageTypeGrey || form.type == kImageTypeRgb)
            continue;
        SCOPED_TRACE(form.name);
        ImageRecord* r = Sample(form.depth, form.type, 40, 30);
        ASSERT_NE(r, nullptr);
        Status status = 0;
        (void)WriteImage(r, kFormatTiff, kJpegAt90, &status);
        EXPECT_EQ(status, kStatusUnsupported);
        EXPECT_FALSE(FormatWriteIsOpen());
    }
}

TEST_F(TiffWriterTest, AFailedJpegWriteAnywhereIsReportedNeverASavedFile)
{
    ImageRecord* r = Sample(24, kImageTypeRgb, 200, 90);
    ASSERT_NE(r, nullptr);
    FailingStream count(0);
    r->formatCode = kFormatTiff;
    r->formatFlags = kJpegAt90 | kTiffFlagPreview;
    RecordSetFile(r, &count);
    ASSERT_EQ(ImageWriterDispatch(r, 0, nullptr), kStatusOk);
    ASSERT_GT(count.writes, 20);
    for (int n = 1; n <= count.writes; ++n) {
        FailingStream failing(n);
        RecordSetFile(r, &failing);
        EXPECT_EQ(ImageWriterDispatch(r, 0, nullptr), kFormatFileFailed) << "write " << n;
        EXPECT_FALSE(FormatWriteIsOpen());
    }
    RecordSetFile(r, nullptr);
}

}  // namespace tiff_writer_test
