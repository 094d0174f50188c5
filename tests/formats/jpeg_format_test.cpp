// JPEG files through the reader and writer dispatchers: files the codec's own
// tools write decode exactly as `djpeg` decodes them, files we write read
// back in `djpeg` and ImageMagick, the header statuses, the JFIF densities,
// the thumbnail of a JFIF extension segment, and hostile input.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <string>
#include <vector>

#include "formats/jpeg_codec.h"
#include "formats/jpeg_format.h"
#include "tests/formats/support/format_fixture.h"
#include "tests/formats/support/round_trip.h"
#include "tests/formats/support/tool_oracle.h"
#include "tests/support/temp_folder.h"
#include "tests/support/oracle.h"

namespace jpeg_format_test {

namespace {

bool HaveJpegTools() { return HaveTool("cjpeg") && HaveTool("djpeg"); }

// A P6 picture of smooth ramps, hard edges and some noise: every kind of
// block the codec meets in a photo.
Bytes TestPpm(int width, int height)
{
    const std::string head = "P6\n" + std::to_string(width) + " " + std::to_string(height) + "\n255\n";
    Bytes ppm(head.begin(), head.end());
    std::uint32_t noise = 12345;
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            noise = noise * 1103515245u + 12345u;
            const int n = static_cast<int>((noise >> 16) % 24);
            ppm.push_back(static_cast<std::uint8_t>(x * 255 / std::max(1, width - 1)));
            ppm.push_back(static_cast<std::uint8_t>(std::min(255, y * 255 / std::max(1, height - 1) + n)));
            ppm.push_back(static_cast<std::uint8_t>((x / 5 + y / 7) % 2 ? 210 : 25));
        }
    return ppm;
}

// The segments of a JPEG stream up to its first scan: marker and body.
struct Segment {
    std::uint8_t marker;
    Bytes body;
};
std::vector<Segment> Segments(const Bytes& jpeg)
{
    std::vector<Segment> out;
    std::size_t at = 2;
    while (at + 4 <= jpeg.size() && jpeg[at] == 0xFF) {
        const std::uint8_t marker = jpeg[at + 1];
        const std::size_t length = (std::size_t{jpeg[at + 2]} << 8) | jpeg[at + 3];
        if (length < 2 || at + 2 + length > jpeg.size())
            break;
        out.push_back({marker, Bytes(jpeg.begin() + std::ptrdiff_t(at + 4), jpeg.begin() + std::ptrdiff_t(at + 2 + length))});
        if (marker == 0xDA)
            break;
        at += 2 + length;
    }
    return out;
}

// Every DQT table of a stream, in order.
Bytes QuantTables(const Bytes& jpeg)
{
    Bytes out;
    for (const Segment& s : Segments(jpeg))
        if (s.marker == 0xDB)
            out.insert(out.end(), s.body.begin(), s.body.end());
    return out;
}

class JpegTest : public FormatTest {
protected:
    void SetUp() override
    {
        FormatTest::SetUp();
        JpegRegister();
        ASSERT_TRUE(temp_.ok());
    }

    std::string Path(const std::string& name) const { return temp_ / name; }

    // cjpeg's file of the picture with these options.
    Bytes Cjpeg(const std::string& options, int width, int height)
    {
        SaveFile(Path("source.ppm"), TestPpm(width, height));
        const std::string command =
            "cjpeg " + options + " -outfile '" + Path("made.jpg") + "' '" + Path("source.ppm") + "' 2>/dev/null";
        EXPECT_EQ(std::system(command.c_str()), 0) << command;
        return LoadFile(Path("made.jpg"));
    }

    // djpeg's pixels of a file, as RGB triples.
    Bytes Djpeg(const Bytes& jpeg, int* width, int* height)
    {
        SaveFile(Path("decode.jpg"), jpeg);
        return PnmToRgb(RunForOutput("djpeg -pnm '" + Path("decode.jpg") + "' 2>/dev/null"), width, height);
    }

    TempFolder temp_;
};

// ---- reading ----

// Files the codec's own tools write, through the shared round trip with
// djpeg as the decoder whose pixels the read must give.
class JpegToolTest : public RoundTripTest {
protected:
    void SetUp() override
    {
        RoundTripTest::SetUp();
        JpegRegister();
    }
};

TEST_F(JpegToolTest, FilesTheCodecToolsWriteDecodeExactlyAsDjpegDoes)
{
    if (!HaveJpegTools())
        VISTRL_ORACLE_MISSING("libjpeg-turbo-progs");
    const struct {
        const char* name;
        const char* options;
        int width;
        int height;
        bool grey;
    } kinds[] = {
        {"baseline 4:2:0", "-quality 85", 83, 61, false},
        {"progressive", "-progressive", 83, 61, false},
        {"greyscale", "-grayscale", 83, 61, true},
        {"restart marker every row", "-restart 1", 83, 61, false},
        {"4:4:4", "-sample 1x1", 83, 61, false},
        {"optimised Huffman tables", "-optimize", 40, 17, false},
        {"arithmetic coding", "-arithmetic", 40, 17, false},
        {"one pixel", "", 1, 1, false},
        // Larger than several chunks of the file source.
        {"many source chunks", "-quality 98 -sample 1x1", 640, 420, false},
        // Many tile rows tall: decoded on the decoder's thread a band ahead
        // of the store.
        {"many bands", "-quality 90", 300, 1500, false},
        {"many bands, progressive", "-progressive", 300, 1500, false},
        {"many bands, greyscale", "-grayscale", 300, 1500, true},
    };
    std::vector<ToolFileCase> cases;
    for (const auto& k : kinds) {
        ToolFileCase c{std::string(k.name) + ".jpg", std::string("cjpeg ") + k.options + " -outfile $O $I",
                       kFormatJpeg, k.width, k.height};
        c.decodes = "djpeg -pnm $O";
        c.imageType = k.grey ? kImageTypeGrey : kImageTypeRgb;
        c.bitsPerPixel = k.grey ? 8 : 24;
        cases.push_back(c);
    }
    ExpectToolFilesRead(cases);
}

// CMYK files as other programs write them (ImageMagick, with the Adobe
// marker and inverted inks) read as CMYK images with the inks ImageMagick
// reports, and agree with djpeg's own conversion to RGB.
TEST_F(JpegTest, CmykFilesReadAsCmykImagesWithTheirInks)
{
    if (!HaveJpegTools() || !HaveTool(kMagick))
        VISTRL_ORACLE_MISSING("libjpeg-turbo-progs or ImageMagick");
    const int width = 37, height = 21;
    SaveFile(Path("source.ppm"), TestPpm(width, height));
    const std::string made = Path("cmyk.jpg");
    ASSERT_EQ(std::system((std::string(kMagick) + " '" + Path("source.ppm") + "' -colorspace CMYK -quality 92 '" +
                           made + "' 2>/dev/null")
                              .c_str()),
              0);
    const Bytes marked = LoadFile(made);
    const Bytes inks = RunForOutput(std::string(kMagick) + " '" + made + "' -depth 8 cmyk:- 2>/dev/null");
    ASSERT_EQ(inks.size(), std::size_t(width * height * 4));

    // ImageMagick codes the inks as YCCK, which only the Adobe segment names.
    Status status = 0;
    ImageRecord* r = ReadImage(marked, &status, kFormatJpeg);
    ASSERT_NE(r, nullptr) << status;
    EXPECT_EQ(r->bitsPerPixel, 32);
    EXPECT_EQ(r->imageType, kImageTypeCmyk);
    const Bytes ours = Pixels(r->buffers[0]);
    ASSERT_EQ(ours.size(), inks.size());
    for (std::size_t i = 0; i < ours.size(); ++i)
        ASSERT_EQ(ours[i], inks[i]) << i;

    // djpeg's RGB: each colour is the uninked share of its ink and of black.
    int w = 0, h = 0;
    const Bytes rgb = Djpeg(marked, &w, &h);
    ASSERT_EQ(rgb.size(), std::size_t(width * height * 3));
    int worst = 0;
    for (std::size_t p = 0; p < std::size_t(width * height); ++p)
        for (std::size_t k = 0; k < 3; ++k) {
            const int expected = (255 - inks[p * 4 + k]) * (255 - inks[p * 4 + 3]) / 255;
            worst = std::max(worst, std::abs(expected - int(rgb[p * 3 + k])));
        }
    EXPECT_LE(worst, 1);
}

TEST_F(JpegTest, FlatMidGreyYCbCrIsMidGreyRgb)
{
    if (!HaveJpegTools())
        VISTRL_ORACLE_MISSING("libjpeg-turbo-progs");
    const std::string head = "P6\n16 16\n255\n";
    Bytes ppm(head.begin(), head.end());
    ppm.resize(ppm.size() + 16 * 16 * 3, 128);
    SaveFile(Path("grey.ppm"), ppm);
    ASSERT_EQ(std::system(("cjpeg -outfile '" + Path("grey.jpg") + "' '" + Path("grey.ppm") + "'").c_str()), 0);
    Status status = 0;
    ImageRecord* r = ReadImage(LoadFile(Path("grey.jpg")), &status, kFormatJpeg);
    ASSERT_EQ(status, kStatusOk);
    EXPECT_EQ(Rgb(*r), Bytes(16 * 16 * 3, 128));
}

TEST_F(JpegTest, JfifDensityBecomesDotsPerInch)
{
    if (!HaveJpegTools())
        VISTRL_ORACLE_MISSING("libjpeg-turbo-progs");
    const Bytes made = Cjpeg("", 8, 8);
    // The JFIF segment follows SOI: units at 13, densities at 14 and 16.
    ASSERT_GE(made.size(), 20u);
    ASSERT_EQ(made[3], 0xE0);
    const struct {
        const char* name;
        std::uint8_t unit;
        std::uint16_t x;
        std::uint16_t y;
        std::int16_t dpiX;
        std::int16_t dpiY;
    } cases[] = {
        {"per centimetre", 2, 118, 118, 299, 299},
        {"per inch, different axes", 1, 300, 150, 300, 150},
        {"aspect ratio only", 0, 1, 1, 72, 72},
        {"zero density", 1, 0, 0, 72, 72},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Bytes jpeg = made;
        jpeg[13] = c.unit;
        jpeg[14] = static_cast<std::uint8_t>(c.x >> 8);
        jpeg[15] = static_cast<std::uint8_t>(c.x);
        jpeg[16] = static_cast<std::uint8_t>(c.y >> 8);
        jpeg[17] = static_cast<std::uint8_t>(c.y);
        Status status = 0;
        ImageRecord* r = ReadImage(jpeg, &status, kFormatJpeg);
        ASSERT_EQ(status, kStatusOk);
        EXPECT_EQ(r->resolutionX, c.dpiX);
        EXPECT_EQ(r->resolutionY, c.dpiY);
    }
}

// Hand-made streams that end or turn before the image begins.
TEST_F(JpegTest, HeaderStatusesRefuseAtOpen)
{
    const Bytes sof0Tail = {0x00, 0x0B, 8, 0, 8, 0, 8, 1, 1, 0x11, 0};
    auto with = [](Bytes head, std::uint8_t marker, const Bytes& tail) {
        head.push_back(0xFF);
        head.push_back(marker);
        head.insert(head.end(), tail.begin(), tail.end());
        return head;
    };
    const Bytes soi = {0xFF, 0xD8};
    const Bytes comment = {0xFF, 0xD8, 0xFF, 0xFE, 0x00, 0x05, 'a', 'b', 'c'};
    const struct {
        const char* name;
        Bytes file;
        Status expected;
    } cases[] = {
        {"empty file", {}, kJpegNoSoi},
        {"a BMP", {'B', 'M', 0, 0, 0, 0}, kJpegNoSoi},
        {"lossless frame", with(soi, 0xC3, sof0Tail), kJpegFrameRefused},
        {"hierarchical frame", with(comment, 0xC5, sof0Tail), kJpegFrameRefused},
        {"scan before any frame", with(soi, 0xDA, {0x00, 0x08, 1, 1, 0, 0, 63, 0}), kJpegFrameRefused},
        {"end before any frame", with(comment, 0xD9, {}), kJpegFrameRefused},
        {"file ends inside the header", Bytes(comment.begin(), comment.end() - 1), kJpegDecodeFailed},
        {"segment length below two", with(soi, 0xE1, {0x00, 0x01}), kJpegDecodeFailed},
        {"baseline frame with no tables", with(soi, 0xC0, sof0Tail), kJpegDecodeFailed},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Status status = 0;
        EXPECT_EQ(ReadImage(c.file, &status, kFormatJpeg), nullptr);
        EXPECT_EQ(status, c.expected);
        EXPECT_FALSE(FormatReadIsOpen());
    }
}

TEST_F(JpegTest, DamagedFilesFailWithAStatusAndHoldNothing)
{
    if (!HaveJpegTools())
        VISTRL_ORACLE_MISSING("libjpeg-turbo-progs");
    const Bytes good = Cjpeg("-quality 90", 120, 90);
    const Bytes progressive = Cjpeg("-progressive", 120, 90);
    const Bytes tall = Cjpeg("-quality 90", 300, 1500);
    ASSERT_GT(good.size(), 1000u);
    auto frameAt = [](const Bytes& jpeg, std::uint8_t marker) {
        for (std::size_t i = 2; i + 1 < jpeg.size(); ++i)
            if (jpeg[i] == 0xFF && jpeg[i + 1] == marker)
                return i;
        return std::size_t{0};
    };
    auto sized = [&](Bytes jpeg, std::uint8_t marker, std::uint16_t w, std::uint16_t h) {
        const std::size_t at = frameAt(jpeg, marker);
        jpeg[at + 5] = static_cast<std::uint8_t>(h >> 8);
        jpeg[at + 6] = static_cast<std::uint8_t>(h);
        jpeg[at + 7] = static_cast<std::uint8_t>(w >> 8);
        jpeg[at + 8] = static_cast<std::uint8_t>(w);
        return jpeg;
    };
    Bytes garbageMarkers = good;
    for (std::size_t i = good.size() / 2; i < good.size() / 2 + 40; i += 2) {
        garbageMarkers[i] = 0xFF;
        garbageMarkers[i + 1] = 0xC8;
    }
    const struct {
        const char* name;
        Bytes file;
        Status expected;
    } cases[] = {
        {"truncated in the scan", Bytes(good.begin(), good.begin() + std::ptrdiff_t(good.size() / 2)), kJpegDecodeFailed},
        {"truncated in a later band", Bytes(tall.begin(), tall.begin() + std::ptrdiff_t(tall.size() * 4 / 5)),
         kJpegDecodeFailed},
        {"truncated after the header", Bytes(good.begin(), good.begin() + std::ptrdiff_t(frameAt(good, 0xDA) + 14)),
         kJpegDecodeFailed},
        // A marker inside the entropy-coded data ends the data before the
        // image ends: damaged, not an image with a grey bottom.
        {"garbage markers in the scan", garbageMarkers, kJpegDecodeFailed},
        {"wider than the program holds", sized(good, 0xC0, 40000, 90), kStatusUnsupported},
        {"colour row longer than 16 bits describe", sized(good, 0xC0, 30000, 90), kStatusUnsupported},
        {"zero height", sized(good, 0xC0, 120, 0), kJpegDecodeFailed},
        {"huge progressive frame", sized(progressive, 0xC2, 30000, 30000), kStatusUnsupported},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Status status = 0;
        ImageRecord* r = ReadImage(c.file, &status, kFormatJpeg);
        EXPECT_EQ(r, nullptr);
        EXPECT_EQ(status, c.expected);
        EXPECT_FALSE(FormatReadIsOpen());
    }
}

// Cancel while the decoder runs a band ahead of the store: the read ends
// cancelled, holds nothing, and the next read of the file is whole.
TEST_F(JpegTest, ACancelledTallReadEndsCancelledAndTheNextReadIsWhole)
{
    if (!HaveJpegTools())
        VISTRL_ORACLE_MISSING("libjpeg-turbo-progs");
    const Bytes tall = Cjpeg("-quality 90", 300, 1500);
    ProgressBoxCommand();  // the user pressed Cancel
    Status status = 0;
    EXPECT_EQ(ReadImage(tall, &status, kFormatJpeg), nullptr);
    EXPECT_EQ(status, kStatusCancelled);
    EXPECT_FALSE(FormatReadIsOpen());
    ProgressReset();

    int width = 0, height = 0;
    const Bytes expected = Djpeg(tall, &width, &height);
    ImageRecord* r = ReadImage(tall, &status, kFormatJpeg);
    ASSERT_NE(r, nullptr) << status;
    EXPECT_EQ(Pixels(r->buffers[0]), expected);
}

// Read for a thumbnail, a JPEG is decoded smaller by the codec itself, by
// the largest power of two that leaves the side asked for, exactly as djpeg
// decodes it at that scale; what is left to reduce the read loop reduces.
TEST_F(JpegTest, AReducedReadDecodesSmallerAsDjpegScales)
{
    if (!HaveJpegTools())
        VISTRL_ORACLE_MISSING("libjpeg-turbo-progs");
    const Bytes photo = Cjpeg("-quality 90", 1600, 1000);
    struct Case {
        int side;
        const char* djpegScale;  // what the codec decodes at
        int width, height;       // what the store holds
    };
    const Case cases[] = {
        {192, "1/8", 200, 125},
        {400, "1/4", 400, 250},
        {1000, "1/1", 1600, 1000},
        {100, nullptr, 100, 63},  // 1/8, then halved by the read loop
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.side);
        MemoryFileStream file(photo);
        ImageRecord* r = Track(CreateImageRecord());
        r->formatCode = kFormatJpeg;
        RecordSetFile(r, &file);
        ASSERT_EQ(ImgBufCreateReduced(r, c.side), kStatusOk);
        ASSERT_EQ(ImgBufFinishImage(r), kStatusOk);
        RecordSetFile(r, nullptr);
        EXPECT_EQ(r->width, c.width);
        EXPECT_EQ(r->height, c.height);
        if (!c.djpegScale)
            continue;
        SaveFile(Path("scaled.jpg"), photo);
        int width = 0, height = 0;
        const std::string djpeg =
            std::string("djpeg -scale ") + c.djpegScale + " -pnm '" + Path("scaled.jpg") + "' 2>/dev/null";
        const Bytes expected = PnmToRgb(RunForOutput(djpeg), &width, &height);
        ASSERT_EQ(width, c.width);
        ASSERT_EQ(height, c.height);
        EXPECT_TRUE(Pixels(r->buffers[0]) == expected);
    }
}

// A grey progressive frame of the largest size opens (its header is
// small), but decoding would need gigabytes of coefficients: the codec's
// memory limit refuses it before anything that large is allocated.
TEST_F(JpegTest, HugeMultiScanImageIsRefusedByTheMemoryLimit)
{
    if (!HaveJpegTools())
        VISTRL_ORACLE_MISSING("libjpeg-turbo-progs");
    Bytes jpeg = Cjpeg("-progressive -grayscale", 64, 64);
    std::size_t at = 2;
    while (at + 1 < jpeg.size() && !(jpeg[at] == 0xFF && jpeg[at + 1] == 0xC2))
        ++at;
    ASSERT_LT(at + 9, jpeg.size());
    for (int k : {5, 7}) {
        jpeg[at + std::size_t(k)] = 0x7F;
        jpeg[at + std::size_t(k) + 1] = 0xFF;
    }
    MemoryFileStream file(jpeg);
    FormatContext context{};
    context.file = &file;
    ASSERT_EQ(JpegReadHeader(&context), kStatusOk);
    EXPECT_EQ(context.geometry.width, 32767);
    ASSERT_NE(context.jpegCodec, nullptr);
    EXPECT_EQ(JpegDecompressStart(*context.jpegCodec, kJpegDecodeFailed), kJpegDecodeFailed);
    EXPECT_LE(context.jpegCodec->memoryUsed, kJpegMemoryLimit);
    EXPECT_EQ(JpegReadClose(&context), kStatusOk);
    EXPECT_EQ(context.jpegCodec, nullptr);
}

TEST_F(JpegTest, ProbeReadsOnlyTheHeader)
{
    if (!HaveJpegTools())
        VISTRL_ORACLE_MISSING("libjpeg-turbo-progs");
    const struct {
        const char* options;
        std::int16_t depth;
        std::int16_t mode;
    } cases[] = {{"", 24, kImageTypeRgb}, {"-grayscale", 8, kImageTypeGrey}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.options);
        MemoryFileStream file(Cjpeg(c.options, 30, 20));
        ImageBuffer out{};
        ASSERT_EQ(JpegProbe(&file, &out), 1);
        EXPECT_EQ(out.serial, 1);
        EXPECT_EQ(out.width, 30);
        EXPECT_EQ(out.height, 20);
        EXPECT_EQ(out.depth, c.depth);
        EXPECT_EQ(out.imageType, c.mode);
        EXPECT_LT(file.reads, 4) << "a probe must not decode the image";
    }
    MemoryFileStream notJpeg(MakeBmp(BmpLayout{}));
    ImageBuffer out{};
    EXPECT_EQ(JpegProbe(&notJpeg, &out), 0);
}

// ---- the thumbnail of a JFIF extension segment ----

TEST_F(JpegTest, ThumbnailOfTheExtensionSegmentDecodesToMemory)
{
    if (!HaveJpegTools())
        VISTRL_ORACLE_MISSING("libjpeg-turbo-progs");
    const Bytes thumbnail = Cjpeg("-quality 70", 20, 12);
    int tw = 0, th = 0;
    const Bytes expected = Djpeg(thumbnail, &tw, &th);
    const Bytes main = Cjpeg("", 64, 48);
    // APP0 "JFXX", 0, code 0x10, then the thumbnail's stream, after the JFIF segment.
    Bytes jfxx = {0xFF, 0xE0, 0, 0, 'J', 'F', 'X', 'X', 0, 0x10};
    jfxx.insert(jfxx.end(), thumbnail.begin(), thumbnail.end());
    const std::size_t length = jfxx.size() - 2;
    jfxx[2] = static_cast<std::uint8_t>(length >> 8);
    jfxx[3] = static_cast<std::uint8_t>(length);
    const std::size_t afterJfif = 4 + ((std::size_t{main[4]} << 8) | main[5]);
    Bytes file = main;
    file.insert(file.begin() + std::ptrdiff_t(afterJfif), jfxx.begin(), jfxx.end());

    MemoryFileStream with(file);
    ImageBuffer g{};
    BlockHandle block = 0;
    ASSERT_TRUE(JpegDecodeToMemory(&with, &g, &block));
    ASSERT_NE(block, 0);
    EXPECT_EQ(g.width, tw);
    EXPECT_EQ(g.height, th);
    EXPECT_EQ(g.depth, 24);
    EXPECT_EQ(g.bytesPerRow, tw * 3);
    {
        BlockLockGuard lock(block);
        ASSERT_TRUE(lock);
        const auto* p = lock.as<const std::uint8_t>();
        EXPECT_TRUE(Bytes(p, p + expected.size()) == expected);
    }
    BlockFree(block);

    // The file with the segment still opens as its main image.
    Status status = 0;
    ImageRecord* r = ReadImage(file, &status, kFormatJpeg);
    ASSERT_EQ(status, kStatusOk);
    EXPECT_EQ(r->width, 64);

    MemoryFileStream without(main);
    block = 7;
    EXPECT_FALSE(JpegDecodeToMemory(&without, &g, &block));
    EXPECT_EQ(block, 0);

    // A thumbnail whose header claims a huge picture sizes no block.
    Bytes huge = file;
    for (std::size_t i = afterJfif + 10; i + 8 < huge.size(); ++i)
        if (huge[i] == 0xFF && huge[i + 1] == 0xC0) {
            huge[i + 5] = 0x7F;
            huge[i + 7] = 0x7F;
            break;
        }
    MemoryFileStream large(huge);
    block = 7;
    EXPECT_FALSE(JpegDecodeToMemory(&large, &g, &block));
    EXPECT_EQ(block, 0);
}

// ---- writing ----

class JpegWriteTest : public JpegTest {
protected:
    // A picture of the kind, from the test pattern.
    ImageRecord* MakeKind(std::int16_t depth, std::int16_t type, std::uint16_t width, std::uint16_t height)
    {
        int w = 0, h = 0;
        const Bytes ppm = TestPpm(width, height);
        const Bytes rgb = PnmToRgb(ppm, &w, &h);
        Bytes pixels;
        if (depth == 24) {
            pixels = rgb;
        } else {
            for (std::size_t i = 0; i < rgb.size(); i += 3)
                pixels.push_back(depth == 1 ? (rgb[i] > 127 ? 255 : 0) : rgb[i + 1]);
        }
        ImageRecord* r = MakeImageWith(depth, type, width, height, pixels);
        if (r && type == kImageTypeIndexed) {
            r->colourCount = kPaletteEntries;
            for (int i = 0; i < kPaletteEntries; ++i) {
                r->palette[i][0] = static_cast<std::uint8_t>(i);
                r->palette[i][1] = static_cast<std::uint8_t>(255 - i);
                r->palette[i][2] = static_cast<std::uint8_t>(i / 2);
            }
        }
        return r;
    }
};

TEST_F(JpegWriteTest, FilesWeWriteReadBackInDjpegImageMagickAndOurReader)
{
    if (!HaveJpegTools() || !HaveTool("convert-im6.q16"))
        VISTRL_ORACLE_MISSING("libjpeg-turbo-progs or ImageMagick");
    const struct {
        const char* name;
        std::int16_t depth;
        std::int16_t type;
        int components;
    } cases[] = {
        {"RGB", 24, kImageTypeRgb, 3},
        {"grey", 8, kImageTypeGrey, 1},
        {"indexed, written as colour", 8, kImageTypeIndexed, 3},
        {"bitmap, written as grey", 1, kImageTypeBitmap, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ImageRecord* r = MakeKind(c.depth, c.type, 77, 45);
        ASSERT_NE(r, nullptr);
        r->buffers[0].resolutionX = 200;
        r->buffers[0].resolutionY = 100;
        const Bytes source = Rgb(*r);
        Status status = 0;
        const Bytes jpeg = WriteImage(r, kFormatJpeg, 95u << 16, &status);
        ASSERT_EQ(status, kStatusOk);
        ASSERT_GT(jpeg.size(), 100u);
        const std::vector<Segment> segments = Segments(jpeg);
        ASSERT_GE(segments.size(), 3u);
        // JFIF 1.01 in dots per inch, then a baseline frame.
        const Bytes& app0 = segments[0].body;
        ASSERT_EQ(segments[0].marker, 0xE0);
        EXPECT_EQ(Bytes(app0.begin(), app0.begin() + 12), (Bytes{'J', 'F', 'I', 'F', 0, 1, 1, 1, 0, 200, 0, 100}));
        const auto frame = std::find_if(segments.begin(), segments.end(), [](const Segment& s) {
            return s.marker >= 0xC0 && s.marker <= 0xC2;
        });
        ASSERT_NE(frame, segments.end());
        EXPECT_EQ(frame->marker, 0xC0);
        EXPECT_EQ(frame->body[5], c.components);

        int w = 0, h = 0;
        const Bytes djpeg = Djpeg(jpeg, &w, &h);
        ASSERT_EQ(w, 77);
        ASSERT_EQ(h, 45);
        // The same pixels through cjpeg at the same quality decode to the
        // same pixels: the file holds what the codec makes of the image.
        const std::string head = std::string(c.components == 3 ? "P6" : "P5") + "\n77 45\n255\n";
        Bytes pnm(head.begin(), head.end());
        for (std::size_t i = 0; i < source.size(); i += 3)
            pnm.insert(pnm.end(), source.begin() + std::ptrdiff_t(i),
                       source.begin() + std::ptrdiff_t(i + std::size_t(c.components)));
        SaveFile(Path("written.pnm"), pnm);
        ASSERT_EQ(std::system(("cjpeg -quality 95 -outfile '" + Path("theirs.jpg") + "' '" + Path("written.pnm") + "'")
                                  .c_str()),
                  0);
        const Bytes theirs = LoadFile(Path("theirs.jpg"));
        EXPECT_TRUE(Djpeg(theirs, &w, &h) == djpeg);
        SaveFile(Path("decode.jpg"), jpeg);
        const Bytes magick =
            RunForOutput("convert-im6.q16 '" + Path("decode.jpg") + "' -depth 8 rgb:- 2>/dev/null");
        EXPECT_TRUE(magick == djpeg) << "ImageMagick reads the file as djpeg does";

        ImageRecord* back = ReadImage(jpeg, &status, kFormatJpeg);
        ASSERT_EQ(status, kStatusOk);
        EXPECT_TRUE(Rgb(*back) == djpeg);
        EXPECT_EQ(back->resolutionX, 200);
        EXPECT_EQ(back->resolutionY, 100);
    }
}

// Quality bits scale the codec's standard tables exactly as cjpeg's
// -quality does; no quality bits mean the program's default.
TEST_F(JpegWriteTest, QualityBitsGiveTheTablesOfThatQuality)
{
    if (!HaveJpegTools())
        VISTRL_ORACLE_MISSING("libjpeg-turbo-progs");
    const struct {
        std::uint32_t flags;
        int quality;
    } cases[] = {{75u << 16, 75}, {50u << 16, 50}, {100u << 16, 100}, {0, kJpegDefaultQuality}, {(75u << 16) | 0x80, 75}};
    ImageRecord* r = MakeKind(24, kImageTypeRgb, 32, 32);
    ASSERT_NE(r, nullptr);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.quality);
        Status status = 0;
        const Bytes ours = WriteImage(r, kFormatJpeg, c.flags, &status);
        ASSERT_EQ(status, kStatusOk);
        const Bytes theirs = Cjpeg("-baseline -quality " + std::to_string(c.quality), 32, 32);
        EXPECT_FALSE(QuantTables(theirs).empty());
        EXPECT_EQ(QuantTables(ours), QuantTables(theirs));
    }
}

TEST_F(JpegWriteTest, CancelAndShortWritesFailTheSave)
{
    ImageRecord* r = MakeKind(24, kImageTypeRgb, 300, 200);
    ASSERT_NE(r, nullptr);
    ProgressBoxCommand();  // the user pressed Cancel
    Status status = 0;
    EXPECT_TRUE(WriteImage(r, kFormatJpeg, 80u << 16, &status).empty());
    EXPECT_EQ(status, kStatusCancelled);
    EXPECT_FALSE(FormatWriteIsOpen());
    ProgressReset();

    for (std::size_t limit : {std::size_t{0}, std::size_t{5000}}) {
        SCOPED_TRACE(limit);
        MemoryFileStream file;
        file.writeLimit = limit;
        r->formatCode = kFormatJpeg;
        r->formatFlags = 80u << 16;
        RecordSetFile(r, &file);
        EXPECT_EQ(ImageWriterDispatch(r, 0, nullptr), kJpegCompressFailed);
        RecordSetFile(r, nullptr);
        EXPECT_FALSE(FormatWriteIsOpen());
    }
}

// Two files coded at once, each with its own codec: a read open while
// another file is decoded by hand does not disturb either.
TEST_F(JpegTest, TwoCodecsRunSideBySide)
{
    if (!HaveJpegTools())
        VISTRL_ORACLE_MISSING("libjpeg-turbo-progs");
    const Bytes a = Cjpeg("-grayscale", 24, 16);
    const Bytes b = Cjpeg("", 40, 8);
    MemoryFileStream fa(a);
    MemoryFileStream fb(b);
    FormatContext ca{};
    FormatContext cb{};
    ca.file = &fa;
    cb.file = &fb;
    ASSERT_EQ(JpegReadHeader(&ca), kStatusOk);
    ASSERT_EQ(JpegReadHeader(&cb), kStatusOk);
    EXPECT_EQ(ca.geometry.width, 24);
    EXPECT_EQ(cb.geometry.width, 40);
    ASSERT_NE(ca.jpegCodec, cb.jpegCodec);
    ASSERT_EQ(JpegDecompressStart(*cb.jpegCodec, kJpegDecodeFailed), kStatusOk);
    ASSERT_EQ(JpegDecompressStart(*ca.jpegCodec, kJpegDecodeFailed), kStatusOk);
    Bytes rowsA(24 * 16);
    Bytes rowsB(40 * 3 * 8);
    EXPECT_EQ(JpegDecodeIntoMemory(*cb.jpegCodec, rowsB.data(), 40 * 3, kJpegDecodeFailed), kStatusOk);
    EXPECT_EQ(JpegDecodeIntoMemory(*ca.jpegCodec, rowsA.data(), 24, kJpegDecodeFailed), kStatusOk);
    EXPECT_EQ(JpegReadClose(&ca), kStatusOk);
    EXPECT_EQ(JpegReadClose(&cb), kStatusOk);
    int w = 0, h = 0;
    Bytes expectedA;
    for (std::size_t i = 0; const std::uint8_t v : Djpeg(a, &w, &h))
        if (i++ % 3 == 0)
            expectedA.push_back(v);
    EXPECT_TRUE(rowsA == expectedA);
    EXPECT_TRUE(rowsB == Djpeg(b, &w, &h));
}

}  // namespace

}  // namespace jpeg_format_test
