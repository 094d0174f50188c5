// Images far beyond what one screen shows: an RGB TIFF opens, blurs, converts
// to grey and to four channels, rotates by 12.5 degrees and saves, and every
// step undoes and redoes to exactly the pixels it had, while the store spills
// what does not fit its page limit. Strips as wide and as tall as the store
// takes run in every test run. The full 32000 x 2000 and 2000 x 32000 shapes
// run when VISTRL_LARGE_IMAGES is set, and a camera's 12000 x 8000 image too
// unless it is "strips": CTest sets "strips", so CI runs the wide and tall
// shapes once (about half a minute each in a sanitizer build), while a
// program run as a whole, shuffled and repeated, leaves them out.

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <bit>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "document/store_startup.h"
#include "document/undo_chain.h"
#include "formats/format_codes.h"
#include "formats/formats_startup.h"
#include "formats/reader_dispatch.h"
#include "formats/writer_dispatch.h"
#include "operations/gaussian_blur.h"
#include "operations/mode_convert.h"
#include "platform/worker_pool.h"
#include "platform/memory_block.h"
#include "store/file_spec.h"
#include "store/file_stream.h"
#include "store/plane_access.h"
#include "store/rotate_scale.h"
#include "store/store_versions.h"
#include "tests/operations/effects_fixture.h"
#include "operations/ports.h"
#include "platform/profile.h"
#include "platform/system_info.h"

namespace large_image_test {

namespace {

// A shape's page limit when it takes the one the program starts with.
constexpr int kProgramDefaultLimit = 0;

struct Shape {
    int width;
    int height;
    // Well below one version's pages, so that the shape spills; or the
    // program's default, under which only what does not fit spills.
    int pageLimit;
    // Strips run always; full shapes when VISTRL_LARGE_IMAGES is set; the
    // camera's image unless it says "strips".
    enum class Size { kStrip, kFull, kCamera } size;
};

bool Wanted(Shape::Size size)
{
    const char* asked = std::getenv("VISTRL_LARGE_IMAGES");
    switch (size) {
    case Shape::Size::kStrip:
        return true;
    case Shape::Size::kFull:
        return asked != nullptr;
    case Shape::Size::kCamera:
        return asked != nullptr && std::string(asked) != "strips";
    }
    return false;
}
constexpr std::int16_t kAngle = 125;  // tenths of a degree
// What the store may hold besides its pages: the arena, region buffers, the
// codecs' rows and the engines' work buffers.
constexpr std::size_t kWorkingSetBytes = std::size_t{64} << 20;
// And what each worker thread holds for its share of the work.
constexpr std::size_t kWorkerWorkingBytes = std::size_t{2} << 20;
#if defined(__SANITIZE_ADDRESS__)
constexpr bool kAddressSanitizer = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
constexpr bool kAddressSanitizer = true;
#else
constexpr bool kAddressSanitizer = false;
#endif
#else
constexpr bool kAddressSanitizer = false;
#endif
// What AddressSanitizer holds on top in a sanitizer build: its shadow, an
// eighth of the memory in use, and the freed blocks it keeps in quarantine.
constexpr std::size_t kSanitizerQuarantineBytes = std::size_t{256} << 20;

void Put16(std::vector<std::uint8_t>& b, std::size_t at, std::uint16_t v)
{
    b[at] = static_cast<std::uint8_t>(v);
    b[at + 1] = static_cast<std::uint8_t>(v >> 8);
}
void Put32(std::vector<std::uint8_t>& b, std::size_t at, std::uint32_t v)
{
    for (int k = 0; k < 4; ++k)
        b[at + k] = static_cast<std::uint8_t>(v >> (8 * k));
}

std::uint8_t PatternByte(int x, int y, int k)
{
    // Smooth gradients with fine texture, so the blur and the rotation have
    // something to do everywhere.
    return static_cast<std::uint8_t>((x * (k + 1) / 7 + y * (3 - k) / 5 + ((x ^ y) & 15) * (k + 1)) & 0xFF);
}

// An uncompressed little-endian RGB TIFF in strips of 64 rows, written row by row.
bool WriteTiff(const std::string& path, int width, int height)
{
    constexpr int kStripRows = 64;
    const int strips = (height + kStripRows - 1) / kStripRows;
    const std::uint32_t rowBytes = static_cast<std::uint32_t>(width) * 3;
    constexpr int kEntries = 11;
    const std::uint32_t ifd = 8;
    const std::uint32_t ifdBytes = 2 + kEntries * 12 + 4;
    const std::uint32_t bitsAt = ifd + ifdBytes;
    const std::uint32_t offsetsAt = bitsAt + 6;
    const std::uint32_t countsAt = offsetsAt + 4 * strips;
    const std::uint32_t dataAt = countsAt + 4 * strips;
    std::vector<std::uint8_t> head(dataAt, 0);
    head[0] = 'I';
    head[1] = 'I';
    Put16(head, 2, 42);
    Put32(head, 4, ifd);
    Put16(head, ifd, kEntries);
    std::size_t at = ifd + 2;
    auto entry = [&](std::uint16_t tag, std::uint16_t type, std::uint32_t count, std::uint32_t value) {
        Put16(head, at, tag);
        Put16(head, at + 2, type);
        Put32(head, at + 4, count);
        if (type == 3 && count == 1)
            Put16(head, at + 8, static_cast<std::uint16_t>(value));
        else
            Put32(head, at + 8, value);
        at += 12;
    };
    entry(256, 4, 1, static_cast<std::uint32_t>(width));   // width
    entry(257, 4, 1, static_cast<std::uint32_t>(height));  // length
    entry(258, 3, 3, bitsAt);                              // bits per sample
    entry(259, 3, 1, 1);                                   // no compression
    entry(262, 3, 1, 2);                                   // RGB
    entry(273, 4, static_cast<std::uint32_t>(strips), offsetsAt);
    entry(277, 3, 1, 3);                                   // samples per pixel
    entry(278, 4, 1, kStripRows);
    entry(279, 4, static_cast<std::uint32_t>(strips), countsAt);
    entry(284, 3, 1, 1);                                   // chunky
    entry(296, 3, 1, 1);                                   // no resolution unit
    Put32(head, at, 0);
    for (int k = 0; k < 3; ++k)
        Put16(head, bitsAt + 2 * k, 8);
    for (int s = 0; s < strips; ++s) {
        const int rows = std::min(kStripRows, height - s * kStripRows);
        Put32(head, offsetsAt + 4 * s, dataAt + static_cast<std::uint32_t>(s) * kStripRows * rowBytes);
        Put32(head, countsAt + 4 * s, static_cast<std::uint32_t>(rows) * rowBytes);
    }
    std::FILE* f = std::fopen(path.c_str(), "wb");
    if (!f)
        return false;
    bool ok = std::fwrite(head.data(), 1, head.size(), f) == head.size();
    std::vector<std::uint8_t> row(rowBytes);
    for (int y = 0; y < height && ok; ++y) {
        for (int x = 0; x < width; ++x)
            for (int k = 0; k < 3; ++k)
                row[static_cast<std::size_t>(x) * 3 + k] = PatternByte(x, y, k);
        ok = std::fwrite(row.data(), 1, row.size(), f) == row.size();
    }
    return std::fclose(f) == 0 && ok;
}

// The page limit the program starts with when nothing is set: the "Virtual
// Memory" settings read from an empty profile on this machine.
int ProgramDefaultPageLimit(const std::string& spillFolder)
{
    MemoryProfile profile;
    profile.writeString(kMemorySection, "SpillFile1", spillFolder);
    OptionRecord options;
    LoadMemorySettings(profile, &options, PhysicalMemoryFigure(PhysicalMemoryKb()));
    return TmmPageLimitFor(static_cast<std::uint64_t>(options.maxSysMemory));
}

// Starts a new high-water mark of this process's resident memory.
bool ResetPeakResident()
{
    std::FILE* f = std::fopen("/proc/self/clear_refs", "w");
    if (!f)
        return false;
    const bool ok = std::fputs("5", f) >= 0;
    return std::fclose(f) == 0 && ok;
}

// The high-water mark of this process's resident memory since the last
// reset, in bytes; 0 when the system does not say.
std::size_t PeakResidentBytes()
{
    std::FILE* f = std::fopen("/proc/self/status", "r");
    if (!f)
        return 0;
    char line[256];
    std::size_t kb = 0;
    while (std::fgets(line, sizeof line, f))
        if (std::sscanf(line, "VmHWM: %zu kB", &kb) == 1)
            break;
    std::fclose(f);
    return kb * 1024;
}

std::uint8_t ColourBitsOf(int depth) { return depth == 32 ? 0x0F : depth == 24 ? 0x07 : 0x01; }

// A digest of every pixel of the record's image (FNV-1a over its colour
// channels, band by band), with its size and depth.
std::string Digest(const ImageRecord& r)
{
    const ImageBuffer& b = r.buffers[0];
    const std::uint8_t bits = ColourBitsOf(b.depth);
    const int n = std::popcount(static_cast<unsigned>(bits));
    const int band = std::max(1, (1 << 22) / (b.width * n));
    std::vector<std::uint8_t> rows(static_cast<std::size_t>(band) * b.width * n);
    std::uint64_t h = 1469598103934665603ull;
    for (int y = 0; y < b.height; y += band) {
        const int count = std::min(band, b.height - y);
        EXPECT_EQ(TmmSelectPlane(b.storeHandle), b.storeHandle);
        EXPECT_EQ(TmmReadMasked(rows.data(), static_cast<std::uint16_t>(y), 0, static_cast<std::uint16_t>(count),
                                b.width, bits),
                  kStatusOk);
        const std::size_t bytes = static_cast<std::size_t>(count) * b.width * n;
        for (std::size_t i = 0; i < bytes; ++i)
            h = (h ^ rows[i]) * 1099511628211ull;
    }
    return std::to_string(b.width) + "x" + std::to_string(b.height) + "x" + std::to_string(b.depth) + ":" +
           std::to_string(h);
}

class LargeImageTest : public EffectsTest, public ::testing::WithParamInterface<Shape> {
protected:
    void SetUp() override
    {
        EffectsTest::SetUp();
        pageLimit_ = GetParam().pageLimit;
        if (pageLimit_ == kProgramDefaultLimit)
            pageLimit_ = ProgramDefaultPageLimit(folder_);
        StorageLimits l;
        l.minimumKB = 1024;
        l.maximumKB = static_cast<std::uint64_t>(pageLimit_) * 48;
        l.spillMinimumKB = 1024;
        ASSERT_EQ(Start(l), kStatusOk);
        ASSERT_EQ(TmmRegionPoolInit(), kStatusOk);
        FileFormatsStartup();
        ModeConvertResetForTests();
        ModePorts& hooks = OperationsLayer().mode;
        hooks.coreCommand = [](ViewContext*, int) {};
        hooks.callTool = [](ViewContext*, int) {};
        tiff_ = folder_ + "/in.tif";
        bmp_ = folder_ + "/out.bmp";
    }
    void TearDown() override
    {
        std::remove(tiff_.c_str());
        std::remove(bmp_.c_str());
        OperationsLayer().mode = {};
        ModeConvertResetForTests();
        FormatReaderResetForTests();
        FormatWriterResetForTests();
        EffectsTest::TearDown();
    }

    // The store's memory never passes its pages at the limit and a bounded
    // working set.
    void ExpectMemoryBounded(const char* step)
    {
        const std::int32_t* info = TmmGetInfo();
        EXPECT_LE(info[kTmmInfoResident], pageLimit_ + 2) << step;
        EXPECT_LE(BlockBytesInUse(), static_cast<std::size_t>(pageLimit_ + 2) * kTmmPageBytes + kWorkingSetBytes)
            << step;
        mostResident_ = std::max(mostResident_, info[kTmmInfoResident]);
        // Pages went to the spill file when the limit was set below the image.
        if (GetParam().pageLimit != kProgramDefaultLimit) {
            EXPECT_GT(info[kTmmInfoSpillUsed0], 0) << step;
        }
    }

    // The process never held more than the store's resident pages and the
    // working set on top of what it held before the sequence.
    void ExpectPeakBounded(std::size_t before)
    {
        const std::size_t peak = PeakResidentBytes();
        ASSERT_GT(peak, 0u) << "no VmHWM in /proc/self/status";
        const auto pages = static_cast<std::size_t>(std::min(pageLimit_, mostResident_) + 2);
        // Freed pages whose memory the pool holds before it tells the system.
        // Each worker holds its own rows and region buffers while an effect
        // or a conversion runs across the workers.
        const std::size_t workers = static_cast<std::size_t>(WorkerCount()) * kWorkerWorkingBytes;
        const std::size_t held = (pages + kBlockFreedHeldMost) * kTmmPageBytes + kWorkingSetBytes + workers;
        const std::size_t sanitizer = kAddressSanitizer ? held / 8 + kSanitizerQuarantineBytes : 0;
        std::printf("peak resident %zu MiB over %zu MiB before; store pages at most %d (limit %d)\n",
                    (peak - std::min(peak, before)) >> 20, before >> 20, mostResident_, pageLimit_);
        EXPECT_LE(peak, before + held + sanitizer);
    }

    // Undo gives the pixels before the step, redo those after it.
    void ExpectUndoRedo(ImageRecord* r, const std::string& before, const std::string& after, const char* step)
    {
        Rect16 rect{};
        ASSERT_EQ(UndoStepVersion(r, &rect, kUndoCommandUndo), kStatusOk) << step;
        EXPECT_EQ(Digest(*r), before) << "undo " << step;
        ASSERT_EQ(UndoStepVersion(r, &rect, kUndoCommandUndo + 1), kStatusOk) << step;
        EXPECT_EQ(Digest(*r), after) << "redo " << step;
        ExpectMemoryBounded(step);
    }

    void RunSequence(int width, int height)
    {
        ASSERT_TRUE(WriteTiff(tiff_, width, height));
        ASSERT_TRUE(ResetPeakResident());
        const std::size_t residentBefore = PeakResidentBytes();

        // Open.
        ImageRecord* r = CreateImageRecord();
        ASSERT_NE(r, nullptr);
        made_.push_back(r);
        CMfcFileStream in;
        in.SetPath(CFileSpec(tiff_.c_str()));
        ASSERT_TRUE(in.Open(0));
        r->formatCode = kFormatTiff;
        RecordSetFile(r, &in);
        ASSERT_EQ(ImgBufCreateForImage(r), kStatusOk);
        ASSERT_EQ(ImgBufFinishImage(r), kStatusOk);
        in.Close();
        RecordSetFile(r, nullptr);
        ASSERT_EQ(r->buffers[0].width, width);
        ASSERT_EQ(r->buffers[0].height, height);
        ASSERT_EQ(r->buffers[0].depth, 24);
        {
            // Spot checks of the pixels read against the file's pattern.
            const int xs[] = {0, width / 3, width - 1};
            const int ys[] = {0, height / 2, height - 1};
            for (int x : xs)
                for (int y : ys) {
                    std::uint8_t p[3];
                    ASSERT_EQ(TmmSelectPlane(r->buffers[0].storeHandle), r->buffers[0].storeHandle);
                    ASSERT_EQ(TmmReadMasked(p, static_cast<std::uint16_t>(y), static_cast<std::uint16_t>(x), 1, 1, 0x07),
                              kStatusOk);
                    for (int k = 0; k < 3; ++k)
                        EXPECT_EQ(p[k], PatternByte(x, y, k)) << x << "," << y;
                }
        }
        const std::string opened = Digest(*r);
        ExpectMemoryBounded("open");

        // Blur, radius 10.
        ASSERT_EQ(UndoBeginChangeSingle(r, 0, 0x07, true), kStatusOk);
        ASSERT_EQ(GaussianBlurRun(r, kChannelCodeRgb, 10), kStatusOk);
        const std::string blurred = Digest(*r);
        EXPECT_NE(blurred, opened);
        ExpectUndoRedo(r, opened, blurred, "blur");

        // Grey.
        ViewContext view{};
        view.image = r;
        view.displayMode = 1;
        ASSERT_EQ(ConvertImageMode(&view, r, kConvertGrey), kStatusOk);
        ASSERT_EQ(r->buffers[0].depth, 8);
        const std::string grey = Digest(*r);
        ExpectUndoRedo(r, blurred, grey, "grey");

        // Four channels.
        ASSERT_EQ(ConvertImageMode(&view, r, kConvertFourChannel), kStatusOk);
        ASSERT_EQ(r->buffers[0].depth, 32);
        const std::string cmyk = Digest(*r);
        ExpectUndoRedo(r, grey, cmyk, "four channels");

        // Rotation by 12.5 degrees about the centre, into a new version of the
        // same size (what leaves the canvas is cut; what the turn uncovers is
        // white).
        const Rect16 source{0, 0, static_cast<std::int16_t>(width), static_cast<std::int16_t>(height)};
        ImageBuffer rotated = r->buffers[0];
        ASSERT_EQ(UndoCreateImageByDepth(r, &rotated), kStatusOk);
        r->buffers[0] = rotated;
        const TmmHandle before = TmmPrevVersion(rotated.storeHandle);
        ASSERT_GT(before, 0);
        ASSERT_EQ(TmmSelectPlane(rotated.storeHandle), rotated.storeHandle);
        ASSERT_EQ(TmmFillPixel(0, 0, 0, rotated.height, rotated.width, 0x0F), kStatusOk);  // no ink: white
        Rect16 done{};
        ASSERT_EQ(TmmRotateRegion(before, 0x0F, rotated.storeHandle, 0x0F, 0, source, &done, source, width * 4,
                                  height * 4, kPixScaleOne, kPixScaleOne, kAngle, false, 0, 0, false),
                  kStatusOk);
        const std::string turned = Digest(*r);
        ExpectUndoRedo(r, cmyk, turned, "rotation");

        // Save.
        CMfcFileStream out;
        out.SetPath(CFileSpec(bmp_.c_str()));
        ASSERT_TRUE(out.Open(4098));
        r->formatCode = kFormatBmp;
        r->formatFlags = 0;
        RecordSetFile(r, &out);
        ASSERT_EQ(ImageWriterDispatch(r, 0, nullptr), kStatusOk);
        out.Close();
        RecordSetFile(r, nullptr);
        struct stat st {};
        ASSERT_EQ(stat(bmp_.c_str(), &st), 0);
        const std::uint64_t rowBytes = (std::uint64_t{rotated.width} * 3 + 3) / 4 * 4;
        EXPECT_EQ(static_cast<std::uint64_t>(st.st_size), 54 + rowBytes * rotated.height);
        EXPECT_EQ(rotated.width, width);
        EXPECT_EQ(rotated.height, height);
        ExpectMemoryBounded("save");
        EXPECT_EQ(TmmCheckInvariants(), "");
        ExpectPeakBounded(residentBefore);
    }

    std::string tiff_;
    std::string bmp_;
    int pageLimit_ = 0;
    std::int32_t mostResident_ = 0;
};

TEST_P(LargeImageTest, OpensEditsUndoesAndSavesWhileSpilling)
{
    const Shape shape = GetParam();
    if (!Wanted(shape.size))
        GTEST_SKIP() << "set VISTRL_LARGE_IMAGES to run the full-size images";
    RunSequence(shape.width, shape.height);
}

INSTANTIATE_TEST_SUITE_P(Shapes, LargeImageTest,
                         ::testing::Values(Shape{32000, 160, 100, Shape::Size::kStrip},
                                           Shape{160, 32000, 100, Shape::Size::kStrip},
                                           Shape{32000, 2000, 600, Shape::Size::kFull},
                                           Shape{2000, 32000, 600, Shape::Size::kFull},
                                           Shape{12000, 8000, kProgramDefaultLimit, Shape::Size::kCamera}),
                         [](const auto& info) {
                             return std::to_string(info.param.width) + "x" + std::to_string(info.param.height);
                         });

}  // namespace

}  // namespace large_image_test
