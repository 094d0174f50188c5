/*
 * Exercises TmmFlipRegion, which moves a rectangle between stored images while mirroring or
 * turning it, and TmmClipBlock, which trims a packed block of pixels. Most tests start the store,
 * fill images with a pattern, flip, read the result back and compare it with Expected, a plain
 * pixel-by-pixel model of the same move. Others watch the progress events, cancel halfway, nest
 * one flip inside another or make allocations fail, and then check that no planes or buffers are
 * left over. A test that uses progress begins the box itself, and the flip ends it.
 */
#include "store/flip_engine.h"
#include "platform/worker_pool.h"

#include "tests/support/fake_sinks.h"
#include "tests/support/fake_views.h"
#include "core/progress.h"
#include "core/ui_state.h"
#include "store/plane_access.h"
#include "store/store_versions.h"
#include "tests/store/store_fixture.h"

#include <gtest/gtest.h>

#include <bit>
#include <cstdint>
#include <functional>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

namespace flip_engine_test {

namespace {

using Pixels = std::vector<std::uint8_t>;

// How an image is made and which of its channels a flip moves.
struct Kind {
    const char* name;
    int bits;                 // 8 or 1
    std::uint8_t imageMask;   // channels the image is created with
    std::uint8_t flipMask;    // channels the flip moves
};

// The number of bits set in flipMask is also the number of bytes per pixel in the test buffers:
// 0x07 gives 3, 0x87 gives 4 and 0x8F gives 5.
constexpr Kind kGrey{"grey", 8, 0x01, 0x01};
constexpr Kind kRgb{"rgb", 8, 0x07, 0x07};
constexpr Kind kRgbMask{"rgbMask", 8, 0x87, 0x87};
constexpr Kind kCmykMask{"cmykMask", 8, 0x8F, 0x8F};
constexpr Kind kBits{"oneBit", 1, 0x01, 0x01};
constexpr Kind kRgbGreen{"rgbGreen", 8, 0x07, 0x02};  // one channel of an interleaved plane
constexpr Kind kRgbMaskPlane{"rgbMaskPlane", 8, 0x87, 0x80};

// A handle with the facts needed to address it and size its buffers. Copying an Image copies the
// handle, not the pixels, so two copies name the same stored image.
struct Image {
    TmmHandle handle = 0;
    Kind kind;
    int rows = 0;
    int width = 0;  // pixels

    // One byte per moved channel. Pixels of 1-bit images also take a whole byte in a buffer, 0x00
    // or 0xFF.
    int PixelBytes() const { return std::popcount(kind.flipMask); }
    int Plane() const
    {
        // A single channel is addressed by the handle with the channel number in its low three
        // bits: mask 0x80 with handle 16 gives 16 + 7 = 23. Several channels go by the image
        // handle itself.
        return PixelBytes() == 1 ? (handle & ~7) + std::countr_zero(kind.flipMask) : handle;
    }
};

Image Make(const Kind& kind, int rows, int width)
{
    Image im{0, kind, rows, width};
    // One-bit images are created with their width in bytes, so the width in pixels must be a
    // multiple of 8 or the remainder would be lost: 152 becomes 19.
    const int columns = kind.bits == 1 ? width / 8 : width;
    im.handle = TmmCreateImage(static_cast<std::uint16_t>(rows), static_cast<std::uint16_t>(columns), 0, 0, kind.bits,
                               kind.imageMask);
    // ASSERT macros return without a value and cannot be used in a function that returns one, so a
    // refused image is reported here and the test goes on.
    EXPECT_GT(im.handle, 0) << kind.name;
    return im;
}

Pixels ReadAll(const Image& im)
{
    Pixels data(static_cast<std::size_t>(im.rows) * im.width * im.PixelBytes());
    // The read calls take no handle and work on the selected plane, so the selection has to come
    // first. One channel is read as a plain rectangle; several are read interleaved through the
    // mask.
    EXPECT_EQ(TmmSelectPlane(static_cast<TmmHandle>(im.Plane())), im.Plane());
    const auto r = static_cast<std::uint16_t>(im.rows), c = static_cast<std::uint16_t>(im.width);
    const Status s = im.PixelBytes() == 1 ? TmmReadRect(data.data(), 0, 0, r, c)
                                          : TmmReadMasked(data.data(), 0, 0, r, c, im.kind.flipMask);
    EXPECT_EQ(s, kStatusOk);
    return data;
}

void WriteAll(const Image& im, const Pixels& data)
{
    // A failed ASSERT leaves only this helper, not the test that called it; the test then goes on
    // with an image that was not filled.
    ASSERT_EQ(TmmSelectPlane(static_cast<TmmHandle>(im.Plane())), im.Plane());
    const auto r = static_cast<std::uint16_t>(im.rows), c = static_cast<std::uint16_t>(im.width);
    const Status s = im.PixelBytes() == 1 ? TmmWriteRect(data.data(), 0, 0, r, c)
                                          : TmmWriteMasked(data.data(), 0, 0, r, c, im.kind.flipMask);
    ASSERT_EQ(s, kStatusOk);
}

// Distinct-looking bytes everywhere; 0x00 or 0xFF on 1-bit planes.
Pixels Pattern(const Image& im, std::uint32_t seed)
{
    Pixels data(static_cast<std::size_t>(im.rows) * im.width * im.PixelBytes());
    // A linear congruential sequence: the same seed gives the same bytes on each run, and unsigned
    // overflow simply wraps.
    std::uint32_t x = seed * 2654435761u + 12345;
    for (auto& b : data) {
        x = x * 1103515245u + 12345u;
        // Takes bits 16 to 23, because the low bits of such a sequence repeat after a short
        // period.
        b = static_cast<std::uint8_t>(x >> 16);
        if (im.kind.bits == 1)
            b = (b & 1) ? 0xFF : 0x00;
    }
    return data;
}

Image MakeFilled(const Kind& kind, int rows, int width, std::uint32_t seed, Pixels* pixels)
{
    Image im = Make(kind, rows, width);
    *pixels = Pattern(im, seed);
    // The pixels are handed back as well as stored, so the caller can compute the expected result
    // without reading the image.
    WriteAll(im, *pixels);
    return im;
}

// The destination as it should be: every source pixel (column c, row r) of the
// rectangle at its place by the flags, kept only inside clip and the plane.
Pixels Expected(Pixels destination, const Image& d, const Pixels& source, const Image& s, Rect16 rect, Point16 at,
                std::uint16_t flags, Rect16 clip)
{
    // The source is cut to its plane first, and the target point then belongs to the corner of
    // what remains. {-5, -3, 20, 10} becomes {0, 0, 20, 10}, whose first pixel lands at the given
    // point, not 5 columns further on.
    rect.Intersect(Rect16{0, 0, static_cast<std::int16_t>(s.width), static_cast<std::int16_t>(s.rows)});
    const int w = rect.Width(), h = rect.Height(), p = s.PixelBytes();
    for (int r = 0; r < h; ++r)
        for (int c = 0; c < w; ++c) {
            int col, row;
            // With the exchange, source rows become columns, so the mirroring runs over h for
            // columns and over w for rows. For an image 3 wide and 2 high under flags 6, the first
            // pixel gets column 2 - 1 - 0 = 1 and row 0, the top right corner.
            if (flags & kTmmFlipExchange) {
                col = (flags & kTmmFlipColumns) ? h - 1 - r : r;
                row = (flags & kTmmFlipRows) ? w - 1 - c : c;
            } else {
                col = (flags & kTmmFlipColumns) ? w - 1 - c : c;
                row = (flags & kTmmFlipRows) ? h - 1 - r : r;
            }
            col += at.x;
            row += at.y;
            // The clip may be larger than the plane or begin at negative positions, so the plane's
            // own edges are tested too, before any index is formed.
            if (!clip.Contains(col, row) || col >= d.width || row >= d.rows || col < 0 || row < 0)
                continue;
            const std::size_t from = (static_cast<std::size_t>(rect.top + r) * s.width + rect.left + c) * p;
            const std::size_t to = (static_cast<std::size_t>(row) * d.width + col) * p;
            for (int k = 0; k < p; ++k)
                destination[to + k] = source[from + k];
        }
    return destination;
}

Rect16 Whole(const Image& im)
{
    return Rect16{0, 0, static_cast<std::int16_t>(im.width), static_cast<std::int16_t>(im.rows)};
}

Status Flip(const Image& s, Rect16 rect, const Image& d, Point16 at, std::uint16_t flags, Rect16 clip)
{
    // The last two arguments are the progress base and its span in 256ths, here the whole range
    // from 0 to 100 percent.
    return TmmFlipRegion(s.handle, s.kind.flipMask, d.handle, d.kind.flipMask, rect, clip, at, flags, 0, 256);
}

// Where the first differing pixel is, for readable failures.
std::string FirstDifference(const Pixels& got, const Pixels& want, const Image& im)
{
    const int p = im.PixelBytes();
    // Stops at the end of the shorter buffer, so a difference in size is reported only when the
    // common part agrees. An empty text means the buffers are equal.
    for (std::size_t i = 0; i < got.size() && i < want.size(); ++i)
        if (got[i] != want[i]) {
            const std::size_t pixel = i / p;
            return "first difference at column " + std::to_string(pixel % im.width) + ", row " +
                   std::to_string(pixel / im.width) + ": got " + std::to_string(got[i]) + ", want " +
                   std::to_string(want[i]);
        }
    return got.size() == want.size() ? "" : "sizes differ";
}

// A macro rather than a function, so that a failure is reported at the line of the test. The image
// argument is evaluated twice.
#define EXPECT_PIXELS(image, want)                                  \
    do {                                                            \
        const Pixels got_ = ReadAll(image);                         \
        EXPECT_EQ(FirstDifference(got_, (want), (image)), "");      \
    } while (0)

class FlipTest : public StoreTest {
protected:
    // The base fixture is set up first and torn down last, with the progress and interface state
    // reset in between, so nothing is carried over from one test to the next.
    void SetUp() override
    {
        StoreTest::SetUp();
        ProgressReset();
        UiReset();
    }
    void TearDown() override
    {
        // Some tests set the count to one worker; this undoes it for the tests that follow.
        WorkersSetCount(0);
        ProgressReset();
        UiReset();
        StoreTest::TearDown();
    }
    // Compared before and after a flip to show that a scratch image has been deleted.
    int PlanesInUse() { return TmmGetInfo()[kTmmInfoPlanesInUse]; }

    FakeProgressView view;
    FakeUiView ui;
    FakeProgressSink sink;
};

// The eight combinations of three bits: 1 reverses the rows, 2 reverses the columns and 4
// exchanges rows with columns, before the reversals are applied.
constexpr std::uint16_t kAllFlags[] = {0, 1, 2, 3, 4, 5, 6, 7};

// ---- Every flag on every plane kind, against the mapping pixel for pixel ----

struct Geometry {
    const char* name;
    Rect16 rect;   // in the 152 x 140 source
    Point16 at;    // in the 160 x 160 destination
    Rect16 clip;
};

// Covers the 16-bit positions from 0 up. It does not protect against a block outside the plane,
// which ends a flip with kTmmOutOfRange.
constexpr Rect16 kNoClip{0, 0, 32767, 32767};

// Results have to fit the destination both ways round. The first rectangle is 75 x 128; placed at
// (3, 7) it ends at column 78 and row 135, or at column 131 and row 82 after an exchange, within
// 160 x 160 either way.
const Geometry kGeometries[] = {
    // Starts at column 70: the first block is 58 wide; crosses the 128-pixel tiles.
    {"blocksAndTiles", {70, 5, 145, 133}, {3, 7}, kNoClip},
    {"onePixel", {63, 64, 64, 65}, {1, 2}, kNoClip},
    {"oddWholeCorner", {0, 0, 13, 7}, {0, 0}, kNoClip},
    {"clipCutsEverySide", {70, 5, 145, 133}, {3, 7}, {10, 12, 60, 50}},
    {"sourcePartlyOutside", {-5, -3, 20, 10}, {4, 4}, kNoClip},
    {"sourceReachesPlaneEdge", {100, 120, 200, 200}, {0, 0}, kNoClip},
};

struct KindPair {
    const char* name;
    Kind source;
    Kind destination;
};

// The last three pairs differ in kind but both sides move one byte per pixel, as the flip
// requires. A set bit arrives in the grey image as 255 and a clear one as 0.
const KindPair kKinds[] = {
    {"grey", kGrey, kGrey},
    {"rgb", kRgb, kRgb},
    {"rgbWithMask", kRgbMask, kRgbMask},
    {"cmykWithMask", kCmykMask, kCmykMask},
    {"oneBit", kBits, kBits},
    {"oneBitToGrey", kBits, kGrey},
    {"rgbChannelToGrey", kRgbGreen, kGrey},
    {"maskPlaneToGrey", kRgbMaskPlane, kGrey},
};

// GoogleTest finds these by argument-dependent lookup, so they have to stay in the namespace of
// the types. Without them a failing parameter would be printed as raw bytes.
void PrintTo(const KindPair& k, std::ostream* os) { *os << k.name; }
void PrintTo(const Geometry& g, std::ostream* os) { *os << g.name; }

class FlipMapping : public FlipTest, public ::testing::WithParamInterface<std::tuple<KindPair, Geometry>> {};

TEST_P(FlipMapping, EveryFlagMovesEachPixelToItsPlace)
{
    const auto& [kinds, g] = GetParam();
    Start(200, 0);
    Pixels src;
    // The source is made once and compared again after each flag, so a flip that writes into its
    // source is caught.
    const Image s = MakeFilled(kinds.source, 140, 152, 1, &src);
    for (std::uint16_t flags : kAllFlags) {
        SCOPED_TRACE("flags " + std::to_string(flags));
        Pixels before;
        // The destination starts with a pattern of its own, from a different seed. Pixels outside
        // the moved area must keep it, so stray writes show up as well as missing ones.
        const Image d = MakeFilled(kinds.destination, 160, 160, 2 + flags, &before);
        ASSERT_EQ(Flip(s, g.rect, d, g.at, flags, g.clip), kStatusOk);
        EXPECT_PIXELS(d, Expected(before, d, src, s, g.rect, g.at, flags, g.clip));
        EXPECT_PIXELS(s, src);
        // Without this the destinations of eight flags would pile up in the store.
        ASSERT_GE(TmmDeleteImage(d.handle), 0);
    }
    EXPECT_STORE_SOUND();
}

// Eight pairs and six geometries make 48 tests, each running through the eight flags.
INSTANTIATE_TEST_SUITE_P(KindsAndGeometries, FlipMapping,
                         ::testing::Combine(::testing::ValuesIn(kKinds), ::testing::ValuesIn(kGeometries)),
                         [](const auto& info) {
                             // Test names must be unique and may hold only letters, digits and
                             // underscores, so the two names are joined by an underscore.
                             return std::string(std::get<0>(info.param).name) + "_" + std::get<1>(info.param).name;
                         });

// ---- The turns as a user sees them, written out by hand ----

TEST_F(FlipTest, QuarterTurnsAndHalfTurnOfASmallImage)
{
    Start(16, 0);
    // 3 wide, 2 high:  1 2 3
    //                  4 5 6
    Image s = Make(kGrey, 2, 3);
    WriteAll(s, {1, 2, 3, 4, 5, 6});
    struct Case {
        std::uint16_t flags;
        int rows, width;
        Pixels want;
    };
    // For flags 6 the 4 below the 1 comes first: the bottom row becomes the left column, and the 1
    // goes to the top right. Flags 5 send the 3 at the end of the top row to the top left corner.
    const Case cases[] = {
        {3, 2, 3, {6, 5, 4, 3, 2, 1}},
        {1, 2, 3, {4, 5, 6, 1, 2, 3}},
        {2, 2, 3, {3, 2, 1, 6, 5, 4}},
        {6, 3, 2, {4, 1, 5, 2, 6, 3}},  // clockwise: the top row becomes the rightmost column
        {5, 3, 2, {3, 6, 2, 5, 1, 4}},  // counter-clockwise: the top row becomes the leftmost column
        {4, 3, 2, {1, 4, 2, 5, 3, 6}},
        {7, 3, 2, {6, 3, 5, 2, 4, 1}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE("flags " + std::to_string(c.flags));
        // The destination has the size of the result, with rows and width exchanged for flags 4 to
        // 7.
        Image d = Make(kGrey, c.rows, c.width);
        ASSERT_EQ(Flip(s, Whole(s), d, {0, 0}, c.flags, Whole(d)), kStatusOk);
        EXPECT_EQ(ReadAll(d), c.want);
        TmmDeleteImage(d.handle);
    }
}

TEST_F(FlipTest, HalfTurnOf100By70PutsTheFirstPixelAt99_69)
{
    Start(16, 0);
    Image s = Make(kRgb, 70, 100);
    Image d = Make(kRgb, 70, 100);
    ASSERT_EQ(TmmSelectPlane(s.handle), s.handle);
    // The lowest byte of the colour belongs to the first channel, so 0x332211 is read back as
    // 0x11, 0x22, 0x33. No other pixel is written, and unwritten ones read as 0.
    ASSERT_EQ(TmmFillPixel(0x332211, 0, 0, 1, 1, 0x07), kStatusOk);
    ASSERT_EQ(Flip(s, Whole(s), d, {0, 0}, 3, Whole(d)), kStatusOk);
    const Pixels got = ReadAll(d);
    // Row 69, column 99 is pixel 6999, the last one of the image, at byte 20997.
    const std::size_t at = (69 * 100 + 99) * 3;
    EXPECT_EQ((Pixels{got[at], got[at + 1], got[at + 2]}), (Pixels{0x11, 0x22, 0x33}));
    EXPECT_EQ(got[0], 0);
}

// ---- Compositions ----

TEST_F(FlipTest, CompositionsGiveTheSameImageAsOneStep)
{
    Start(300, 0);
    Pixels original;
    // The sides differ, so a step that forgot to exchange rows and width could not pass.
    const Image a = MakeFilled(kRgbMask, 130, 150, 7, &original);
    struct Case {
        const char* name;
        std::vector<std::uint16_t> steps;
        int direct;  // flags of the one step it equals; -1 the identity
    };
    // The steps run from left to right. Flags 4 and then 2 make a clockwise quarter turn, which is
    // flags 6, and three turns to the left equal one to the right.
    const Case cases[] = {
        {"rowsTwice", {1, 1}, -1},         {"columnsTwice", {2, 2}, -1},   {"halfTurnTwice", {3, 3}, -1},
        {"transposeTwice", {4, 4}, -1},    {"antiTransposeTwice", {7, 7}, -1},
        {"fourQuarterTurns", {6, 6, 6, 6}, -1},
        {"leftThenRight", {5, 6}, -1},     {"transposeThenMirror", {4, 2}, 6},
        {"transposeThenUpsideDown", {4, 1}, 5}, {"twoQuarterTurns", {6, 6}, 3},
        {"threeLeftTurns", {5, 5, 5}, 6},  {"mirrorThenUpsideDown", {2, 1}, 3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Image current = a;
        // Keeps the handles of the intermediate images, so that they can be deleted after the
        // comparison while the original stays for the next case.
        std::vector<TmmHandle> made;
        for (std::uint16_t flags : c.steps) {
            const bool exchange = flags & kTmmFlipExchange;
            // An exchange swaps the sides, so each step needs a destination shaped by the image
            // before it.
            Image next = Make(kRgbMask, exchange ? current.width : current.rows, exchange ? current.rows : current.width);
            made.push_back(next.handle);
            ASSERT_EQ(Flip(current, Whole(current), next, {0, 0}, flags, Whole(next)), kStatusOk);
            current = next;
        }
        Pixels want = original;
        if (c.direct >= 0) {
            const bool exchange = c.direct & kTmmFlipExchange;
            Image direct = Make(kRgbMask, exchange ? a.width : a.rows, exchange ? a.rows : a.width);
            made.push_back(direct.handle);
            // The one-step result is made by the same routine, starting from the untouched
            // original. The test is thus about agreement between flags; the mapping itself is
            // checked against the model elsewhere.
            ASSERT_EQ(Flip(a, Whole(a), direct, {0, 0}, static_cast<std::uint16_t>(c.direct), Whole(direct)),
                      kStatusOk);
            want = ReadAll(direct);
            ASSERT_EQ(current.rows, direct.rows);
        }
        EXPECT_PIXELS(current, want);
        for (TmmHandle h : made)
            TmmDeleteImage(h);
    }
    EXPECT_STORE_SOUND();
}

// ---- Source and destination in one image ----

TEST_F(FlipTest, OverlappingSourceAndDestinationReadNothingAlreadyOverwritten)
{
    struct Case {
        const char* name;
        Kind kind;
        Rect16 rect;
        Point16 at;
        std::uint16_t flags;
        Rect16 clip;
    };
    // In each case the source and target areas share pixels. The quarter turn uses a square, so
    // its result covers exactly the area it came from; the shifted copies overlap toward both
    // corners.
    const Case cases[] = {
        {"halfTurnInPlace", kRgb, {0, 0, 150, 130}, {0, 0}, 3, kNoClip},
        {"upsideDownInPlace", kGrey, {0, 0, 150, 130}, {0, 0}, 1, kNoClip},
        {"mirrorInPlace", kCmykMask, {0, 0, 150, 130}, {0, 0}, 2, kNoClip},
        {"quarterTurnOfASquare", kRgbMask, {10, 10, 110, 110}, {10, 10}, 6, kNoClip},
        {"copyShiftedDownRight", kRgb, {0, 0, 100, 90}, {37, 21}, 0, kNoClip},
        {"copyShiftedUpLeft", kGrey, {30, 20, 150, 130}, {3, 1}, 0, kNoClip},
        {"oneBitHalfTurn", kBits, {0, 0, 152, 130}, {0, 0}, 3, kNoClip},
        {"clippedHalfTurn", kRgb, {0, 0, 150, 130}, {0, 0}, 3, {20, 20, 100, 100}},
    };
    Start(300, 0);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Pixels before;
        const Image im = MakeFilled(c.kind, 130, c.kind.bits == 1 ? 152 : 150, 11, &before);
        // Taken after the image is made, so that a higher count afterwards can come only from a
        // plane the flip left behind.
        const int planes = PlanesInUse();
        ASSERT_EQ(Flip(im, c.rect, im, c.at, c.flags, c.clip), kStatusOk);
        // The model gets the pixels from before the flip as both source and destination, as if the
        // whole source had been read before the first write.
        EXPECT_PIXELS(im, Expected(before, im, before, im, c.rect, c.at, c.flags, c.clip));
        EXPECT_EQ(PlanesInUse(), planes) << "the scratch image is gone";
        TmmDeleteImage(im.handle);
    }
    EXPECT_STORE_SOUND();
}

TEST_F(FlipTest, DisjointAreasOfOneImageNeedNoScratchImage)
{
    Start(64, 0);
    Pixels before;
    const Image im = MakeFilled(kRgb, 100, 200, 3, &before);
    // The arena cannot take a scratch image while every handle is in use, so
    // this only succeeds when none is made.
    TmmHandle refused = 0;
    // Fills the store with tiny images until one is refused; the refusal's status is kept for
    // comparison with the overlapping flip below.
    while ((refused = TmmCreateImage(1, 1, 0, 0, 8, 0x01)) > 0) {
    }
    ASSERT_LT(refused, 0);
    // The source takes columns 0 to 99 and the result columns 100 to 199. They touch but share no
    // pixel.
    ASSERT_EQ(Flip(im, {0, 0, 100, 100}, im, {100, 0}, 3, kNoClip), kStatusOk);
    EXPECT_PIXELS(im, Expected(before, im, before, im, {0, 0, 100, 100}, {100, 0}, 3, kNoClip));
    // Overlapping, it needs one and reports why it has none.
    EXPECT_EQ(Flip(im, {0, 0, 100, 100}, im, {50, 0}, 3, kNoClip), refused);
    EXPECT_PIXELS(im, Expected(before, im, before, im, {0, 0, 100, 100}, {100, 0}, 3, kNoClip));
}

// ---- Images beyond 4096 pixels ----

TEST_F(FlipTest, WideImagesUpToTheLargestSide)
{
    struct Case {
        const char* name;
        Kind kind;
        int rows, width;
        std::uint16_t flags;
    };
    // 32767 is the largest side a 16-bit rectangle can express. The 1-bit case uses 32760, the
    // largest multiple of 8 below it.
    const Case cases[] = {
        {"greyHalfTurn32767", kGrey, 2, 32767, 3},
        {"greyQuarterTurn32767", kGrey, 2, 32767, 6},
        {"rgbLeftTurn5000", kRgb, 3, 5000, 5},
        {"oneBitMirror32760", kBits, 2, 32760, 2},
    };
    Start(600, 0);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Pixels src;
        const Image s = MakeFilled(c.kind, c.rows, c.width, 5, &src);
        const bool exchange = c.flags & kTmmFlipExchange;
        const Image d = Make(c.kind, exchange ? c.width : c.rows, exchange ? c.rows : c.width);
        // The new image has not been written; its pixels are read first so that the comparison has
        // a starting state.
        const Pixels before = ReadAll(d);
        ASSERT_EQ(Flip(s, Whole(s), d, {0, 0}, c.flags, Whole(d)), kStatusOk);
        EXPECT_PIXELS(d, Expected(before, d, src, s, Whole(s), {0, 0}, c.flags, Whole(d)));
        TmmDeleteImage(s.handle);
        TmmDeleteImage(d.handle);
    }
}

TEST_F(FlipTest, PositionsPastTheSixteenBitRangeAreClippedNotWrapped)
{
    Start(200, 0);
    Pixels src, before;
    const Image s = MakeFilled(kGrey, 2, 1000, 8, &src);
    const Image d = MakeFilled(kGrey, 2, 32767, 9, &before);
    // The mirrored result runs from column 32000 to 32999; its last 233
    // columns lie beyond the plane and the 16-bit range.
    const Rect16 clip = Whole(d);
    // Only columns 32000 to 32766 fit, 767 of the 1000. The mirroring places source column 999
    // first, so the ones dropped are source columns 0 to 232. A 16-bit position would wrap 32768
    // to -32768.
    ASSERT_EQ(Flip(s, Whole(s), d, {32000, 0}, 2, clip), kStatusOk);
    EXPECT_PIXELS(d, Expected(before, d, src, s, Whole(s), {32000, 0}, 2, clip));
}

TEST_F(FlipTest, ProgressOfAnImageAbove21MegapixelsStaysWithinItsSpan)
{
    Start(16, 0);
    // Never written: every tile is empty, so reading costs no pages; the empty
    // clip rectangle keeps every block from being written.
    const TmmHandle big = TmmCreateImage(4700, 4800, 0, 0, 8, 0x01);
    ASSERT_GT(big, 0);
    ProgressUpdate(kProgressBegin, 0);
    // The area is 22,560,000 pixels; 100 times that is more than a signed 32-bit integer holds, so
    // a percentage computed that way would overflow. The base is 10 and the span 128, half the
    // range.
    ASSERT_EQ(TmmFlipRegion(big, 0x01, big, 0x01, {0, 0, 4800, 4700}, {0, 0, 0, 0}, {0, 0}, 3, 10, 128), kStatusOk);
    int steps = 0, last = -1;
    bool inside = true, rising = true;
    for (const auto& e : sink.events)
        if (e.kind == FakeProgressSink::Kind::kStep) {
            ++steps;
            inside = inside && e.percent >= 10 && e.percent <= 60;
            rising = rising && e.percent >= last;
            last = e.percent;
        }
    // Blocks are 64 pixels a side: 4800 / 64 = 75 across and 4700 / 64, rounded up, = 74 down,
    // with one step reported for each.
    EXPECT_EQ(steps, 75 * 74);
    EXPECT_TRUE(inside);
    EXPECT_TRUE(rising);
    EXPECT_EQ(last, 10 + ((100 * 128) >> 8));
    EXPECT_EQ(sink.count(FakeProgressSink::Kind::kEnd), 1);
}

// ---- Progress and cancel ----

TEST_F(FlipTest, ProgressStepsAfterEveryBlockFromTheBaseOverTheSpan)
{
    Start(16, 0);
    Pixels src;
    // 256 columns and 64 rows make a single row of four blocks.
    const Image s = MakeFilled(kGrey, 64, 256, 1, &src);
    const Image d = Make(kGrey, 64, 256);
    ProgressUpdate(kProgressBegin, 0);
    // With base 20 and span 64 the steps are 20 + 25 * 64 / 256 = 26.25, then 32.5, 38.75 and 45,
    // each cut to a whole number.
    ASSERT_EQ(TmmFlipRegion(s.handle, 1, d.handle, 1, Whole(s), Whole(d), {0, 0}, 2, 20, 64), kStatusOk);
    std::vector<int> percents;
    for (const auto& e : sink.events)
        if (e.kind == FakeProgressSink::Kind::kStep)
            percents.push_back(e.percent);
    // Four blocks: 25, 50, 75 and 100 percent of the area, times 64/256.
    EXPECT_EQ(percents, (std::vector<int>{26, 32, 38, 45}));
    EXPECT_EQ(sink.count(FakeProgressSink::Kind::kCancelTest), 4);
    EXPECT_EQ(sink.count(FakeProgressSink::Kind::kEnd), 1);
}

// One worker moves one block between cancel tests; with more, a cancel finds
// the rest of the blocks of the group then moving moved too.
TEST_F(FlipTest, CancelEndsWith27AndKeepsTheBlocksWritten)
{
    WorkersSetCount(1);
    Start(16, 0);
    Pixels src, before;
    const Image s = MakeFilled(kRgb, 64, 320, 1, &src);  // five blocks in a row
    const Image d = MakeFilled(kRgb, 64, 320, 2, &before);
    ProgressUpdate(kProgressBegin, 0);
    // Two cancel tests pass and the third one cancels. A test follows each block, so three blocks
    // are in place by then, which is 3 * 64 = 192 columns.
    sink.cancelAfterTests(2);
    EXPECT_EQ(Flip(s, Whole(s), d, {0, 0}, 0, Whole(d)), kProgressCancelled);
    // The first three blocks were written before the third cancel test.
    EXPECT_PIXELS(d, Expected(before, d, src, s, Whole(s), {0, 0}, 0, {0, 0, 192, 64}));
    EXPECT_EQ(sink.count(FakeProgressSink::Kind::kCancelTest), 3);
    EXPECT_EQ(sink.count(FakeProgressSink::Kind::kEnd), 1);
    EXPECT_FALSE(ProgressIsCancelled()) << "the progress box was ended";
}

TEST_F(FlipTest, EscapeInTheProgressViewCancelsAfterTheFirstBlock)
{
    WorkersSetCount(1);
    Start(16, 0);
    Pixels src, before;
    // 130 pixels split into 64, 64 and 2, giving nine blocks, so plenty is left to do when the
    // cancel arrives. A half turn sends source columns 0 to 63 to columns 66 to 129, and the rows
    // likewise.
    const Image s = MakeFilled(kGrey, 130, 130, 1, &src);
    const Image d = MakeFilled(kGrey, 130, 130, 2, &before);
    ProgressUpdate(kProgressBegin, 0);
    // The key is pressed before the flip starts and is taken by the test after the first block.
    view.pressKey(kProgressKeyEscape);
    EXPECT_EQ(Flip(s, Whole(s), d, {0, 0}, 3, Whole(d)), kProgressCancelled);
    // The first source block (top-left 64 x 64) went to the bottom-right.
    EXPECT_PIXELS(d, Expected(before, d, src, s, {0, 0, 64, 64}, {66, 66}, 3, kNoClip));
    EXPECT_EQ(view.keysTaken, 1);
    EXPECT_FALSE(ProgressIsCancelled());
}

TEST_F(FlipTest, CancelWhileTakingTheSourceAsideLeavesTheImageAndNoScratch)
{
    Start(64, 0);
    Pixels before;
    const Image im = MakeFilled(kRgb, 130, 150, 4, &before);
    const int planes = PlanesInUse();
    ProgressUpdate(kProgressBegin, 0);
    // The whole image is flipped onto itself, so its source is copied to a scratch image first.
    // The cancel comes at the second test, while nothing has been written back, which is why the
    // image must be unchanged.
    sink.cancelAfterTests(1);
    EXPECT_EQ(Flip(im, Whole(im), im, {0, 0}, 3, kNoClip), kProgressCancelled);
    EXPECT_PIXELS(im, before);
    EXPECT_EQ(PlanesInUse(), planes);
    EXPECT_STORE_SOUND();
}

// A flip started from inside another's progress report (the report pumps
// the program's messages) works with buffers of its own: the outer flip goes
// on with its own, both land exactly, and nothing is left allocated.
TEST_F(FlipTest, AFlipStartedFromInsideAnotherOnesProgressLeavesItsBuffersAlone)
{
    // One worker: the outer flip's blocks move through its own two buffers.
    WorkersSetCount(1);
    Start(64, 0);
    struct Case {
        const char* name;
        bool outerInPlace;  // through a scratch image
        bool innerInPlace;
    };
    const Case cases[] = {
        {"into other images", false, false},
        {"in place, both", true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Pixels outerSource, outerBefore, innerSource, innerBefore;
        const Image os = MakeFilled(kRgb, 130, 200, 1, &outerSource);
        // In place, both names refer to one stored image, so the pixels it holds beforehand are
        // the source's own; they are copied into the before buffer below.
        const Image od = c.outerInPlace ? os : MakeFilled(kRgb, 130, 200, 2, &outerBefore);
        const Image is = MakeFilled(kGrey, 70, 90, 3, &innerSource);
        const Image id = c.innerInPlace ? is : MakeFilled(kGrey, 70, 90, 4, &innerBefore);
        if (c.outerInPlace)
            outerBefore = outerSource;
        if (c.innerInPlace)
            innerBefore = innerSource;
        // Counted after the images and before the flips, so a difference at the end comes from
        // work buffers not given back.
        const std::size_t blocks = BlockCount();
        // The nested flip overwrites this start value with its status, so finding kStatusOk
        // afterwards shows that it ran.
        Status inner = 1;
        NestingProgressSink nesting;
        // The lambda holds references to locals of this round, which all outlive the outer flip
        // that calls it.
        nesting.nested = [&] { inner = Flip(is, Whole(is), id, {0, 0}, 3, Whole(id)); };
        ProgressSink* previous = ProgressSinkSetCurrent(&nesting);
        ProgressUpdate(kProgressBegin, 0);
        const Status outer = Flip(os, Whole(os), od, {0, 0}, 3, Whole(od));
        // The nesting sink lives only for this round, so the previous one has to be back in place
        // before the round ends.
        ProgressSinkSetCurrent(previous);
        EXPECT_EQ(inner, kStatusOk) << "the nested flip ran, and well";
        EXPECT_EQ(outer, kStatusOk);
        EXPECT_PIXELS(od, Expected(outerBefore, od, outerSource, os, Whole(os), {0, 0}, 3, Whole(od)));
        EXPECT_PIXELS(id, Expected(innerBefore, id, innerSource, is, Whole(is), {0, 0}, 3, Whole(id)));
        EXPECT_EQ(BlockCount(), blocks) << "each call gave its buffers back";
        EXPECT_STORE_SOUND();
    }
}

// ---- Statuses ----

TEST_F(FlipTest, MasksThatDoNotFitGive19AndTheProgressBoxIsEnded)
{
    Start(16, 0);
    const Image rgb = Make(kRgb, 20, 20);
    const Image grey = Make(kGrey, 20, 20);
    struct Case {
        const char* name;
        TmmHandle source;
        std::uint8_t sourceMask;
        TmmHandle destination;
        std::uint8_t destinationMask;
    };
    // The two masks must name equally many channels, from one to five, and cover their planes.
    // 0x0B has three channels like 0x07 but lacks the third one, and 0x3F has six.
    const Case cases[] = {
        {"channelCountsDiffer", rgb.handle, 0x07, grey.handle, 0x01},
        {"maskMissesAChannelOfItsPlane", rgb.handle, 0x03, rgb.handle, 0x03},
        {"destinationMaskMissesAChannel", rgb.handle, 0x07, rgb.handle, 0x0B},
        {"oneChannelWithoutItsPlane", rgb.handle, 0x10, grey.handle, 0x01},
        {"channelTheImageLacks", grey.handle, 0x04, grey.handle, 0x01},
        {"noChannels", rgb.handle, 0x00, rgb.handle, 0x00},
        {"sixChannels", rgb.handle, 0x3F, rgb.handle, 0x3F},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The sink collects events over all cases; the count shows that the final end event
        // belongs to this call and not to an earlier case.
        const std::size_t ends = sink.events.size();
        ProgressUpdate(kProgressBegin, 0);
        EXPECT_EQ(TmmFlipRegion(c.source, c.sourceMask, c.destination, c.destinationMask, {0, 0, 10, 10}, kNoClip,
                                {0, 0}, 0, 0, 256),
                  kTmmFlipBadMask);
        EXPECT_EQ(sink.events.back().kind, FakeProgressSink::Kind::kEnd);
        EXPECT_GT(sink.events.size(), ends);
    }
}

TEST_F(FlipTest, HandlesAndRectanglesTheStoreRefuses)
{
    // Not started: the store's bad-handle status.
    EXPECT_EQ(TmmFlipRegion(8, 1, 16, 1, {0, 0, 4, 4}, kNoClip, {0, 0}, 0, 0, 256), kTmmBadHandle);
    // The call above must come before this line, since it tests the answer of a store that has not
    // been started.
    Start(16, 0);
    Pixels src, before;
    const Image s = MakeFilled(kGrey, 100, 100, 1, &src);
    const Image d = MakeFilled(kGrey, 100, 100, 2, &before);
    EXPECT_EQ(TmmFlipRegion(s.handle, 1, 1000, 1, {0, 0, 4, 4}, kNoClip, {0, 0}, 0, 0, 256), kTmmBadHandle);
    EXPECT_EQ(TmmFlipRegion(1000, 1, d.handle, 1, {0, 0, 4, 4}, kNoClip, {0, 0}, 0, 0, 256), kTmmBadHandle);

    // Empty after cutting to the plane: nothing happens, even with a bad destination.
    EXPECT_EQ(TmmFlipRegion(s.handle, 1, 1000, 1, {100, 0, 120, 10}, kNoClip, {0, 0}, 0, 0, 256), kStatusOk);
    // Left equals right, so the rectangle is empty before any cutting, whatever its height.
    EXPECT_EQ(TmmFlipRegion(s.handle, 1, d.handle, 1, {5, 5, 5, 50}, kNoClip, {0, 0}, 0, 0, 256), kStatusOk);
    EXPECT_PIXELS(d, before);

    // A clip rectangle larger than the destination lets a block fall outside
    // it: the store's -8 ends the flip, with the blocks before it written.
    EXPECT_EQ(Flip(s, Whole(s), d, {30, 0}, 0, kNoClip), kTmmOutOfRange);
    // The first block lands on columns 30 to 93 and fits. The next one, source columns 64 to 99,
    // would reach from 94 to 129 in a plane of 100 columns and ends the flip.
    EXPECT_PIXELS(d, Expected(before, d, src, s, {0, 0, 64, 64}, {30, 0}, 0, kNoClip));
    // Left of the plane as well, where a 16-bit unsigned position would wrap.
    EXPECT_EQ(Flip(s, Whole(s), d, {-10, 0}, 0, {-32768, -32768, 32767, 32767}), kTmmOutOfRange);
}

TEST_F(FlipTest, WorkBuffersThatCannotBeHadGive15AndLeakNothing)
{
    Start(16, 0);
    const Image s = Make(kRgb, 50, 50);
    const Image d = Make(kRgb, 50, 50);
    // Two failure points are tried, so that a buffer obtained before the failing request has to be
    // given back as well.
    for (unsigned n : {1u, 2u}) {
        SCOPED_TRACE(n);
        const std::size_t blocks = BlockCount();
        BlockFailAfter(n);
        EXPECT_EQ(Flip(s, Whole(s), d, {0, 0}, 3, Whole(d)), kTmmFlipNoBuffers);
        // Ends the forced failures before anything else allocates; the flip after the loop relies
        // on it to succeed.
        BlockFailAfter(0);
        EXPECT_EQ(BlockCount(), blocks);
    }
    EXPECT_EQ(Flip(s, Whole(s), d, {0, 0}, 3, Whole(d)), kStatusOk);
}

// ---- Clipping a packed block ----

TEST(FlipClipBlock, CutsRowsAndCompactsColumnsInPlace)
{
    // 4 rows x 5 columns of 3-byte pixels; pixel (r, c) holds r*10+c in each byte.
    Pixels block(4 * 5 * 3);
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 5; ++c)
            for (int k = 0; k < 3; ++k)
                block[(r * 5 + c) * 3 + k] = static_cast<std::uint8_t>(r * 10 + c);
    std::uint8_t* data = block.data();
    std::int32_t top = 10, left = 20, rows = 4, columns = 5;
    // The block covers rows 10 to 13 and columns 20 to 24. The clip's right and bottom edges are
    // exclusive, so rows 11 and 12 and columns 21 to 23 remain.
    ASSERT_EQ(TmmClipBlock(&data, 0x07, &top, &left, &rows, &columns, Rect16{21, 11, 24, 13}), kStatusOk);
    EXPECT_EQ(top, 11);
    EXPECT_EQ(left, 21);
    EXPECT_EQ(rows, 2);
    EXPECT_EQ(columns, 3);
    // Reads through data, which the call may have changed, and not from the start of the block.
    // The kept rows lie directly behind each other, 3 pixels or 9 bytes apart.
    Pixels kept(data, data + 2 * 3 * 3);
    EXPECT_EQ(kept, (Pixels{11, 11, 11, 12, 12, 12, 13, 13, 13, 21, 21, 21, 22, 22, 22, 23, 23, 23}));
}

TEST(FlipClipBlock, NothingLeftOrABadPixelSizeGives8)
{
    Pixels block(64 * 6);
    std::uint8_t* data = block.data();
    std::int32_t top = 0, left = 0, rows = 4, columns = 4;
    // The block ends before column 4, where the clip begins, so touching edges share no pixel.
    EXPECT_EQ(TmmClipBlock(&data, 0x01, &top, &left, &rows, &columns, Rect16{4, 0, 10, 10}), kTmmOutOfRange);
    EXPECT_EQ(TmmClipBlock(&data, 0x00, &top, &left, &rows, &columns, Rect16{0, 0, 10, 10}), kTmmOutOfRange);
    EXPECT_EQ(TmmClipBlock(&data, 0x3F, &top, &left, &rows, &columns, Rect16{0, 0, 10, 10}), kTmmOutOfRange);
    // The refused calls must leave the caller's pointer where it was.
    EXPECT_EQ(data, block.data());
    // A block far past 16-bit positions is still measured right.
    top = 40000;
    // Positions are 32-bit here, so row 40000 can be given as it is; it lies past the clip's
    // bottom edge of 32767 and nothing remains.
    EXPECT_EQ(TmmClipBlock(&data, 0x01, &top, &left, &rows, &columns, Rect16{0, 0, 32767, 32767}), kTmmOutOfRange);
}

}  // namespace

}  // namespace flip_engine_test
