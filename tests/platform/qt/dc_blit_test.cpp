// Block transfers with ternary raster operations, monochrome conversions and
// device-independent pictures.

#include "platform/dc.h"

#include <gtest/gtest.h>

#include <atomic>
#include <random>
#include <vector>

#include "platform/surface.h"
#include "platform/worker_pool.h"
#include "tests/platform/qt/support/pixels.h"

namespace dc_blit_test {

namespace {

constexpr ColorRef kWhite = Rgb(255, 255, 255);
constexpr ColorRef kBlack = Rgb(0, 0, 0);
constexpr ColorRef kRed = Rgb(255, 0, 0);
constexpr ColorRef kGreen = Rgb(0, 255, 0);
constexpr ColorRef kBlue = Rgb(0, 0, 255);
constexpr ColorRef kGrey = Rgb(192, 192, 192);

void Randomise(Surface& s, unsigned seed)
{
    std::mt19937 rng(seed);
    for (int y = 0; y < s.Height(); ++y)
        for (int x = 0; x < s.Width(); ++x)
            s.Row(y)[x] = 0xFF000000u | (rng() & 0xFFFFFF);
}

// Every ternary operation, applied by BitBlt with a solid brush, gives per
// pixel what the operation's truth table gives for the three operands.
TEST(Blit, EveryTernaryOperationFollowsItsTruthTable)
{
    Surface src(9, 5), dst(9, 5);
    Randomise(src, 1);
    Dc sdc(&src), ddc(&dst);
    const ColorRef brush = Rgb(0x35, 0xC6, 0x5A);
    ddc.SelectBrush(SolidBrush(brush));
    for (int code = 0; code < 256; ++code) {
        Randomise(dst, 100 + code);
        const Surface before = dst.Clone();
        ASSERT_TRUE(ddc.BitBlt(0, 0, 9, 5, sdc, 0, 0, static_cast<std::uint32_t>(code) << 16));
        const Rop3 op(static_cast<std::uint8_t>(code));
        for (int y = 0; y < 5; ++y)
            for (int x = 0; x < 9; ++x) {
                const std::uint32_t expect =
                    (op.Apply(PixelOf(brush), src.Row(y)[x], before.Row(y)[x]) & 0xFFFFFF) | 0xFF000000u;
                ASSERT_EQ(dst.Row(y)[x], expect) << "code " << code << " at " << x << "," << y;
            }
    }
}

TEST(Blit, SourceInvertTwiceRestores)
{
    Surface src(16, 16), dst(16, 16);
    Randomise(src, 5);
    Randomise(dst, 6);
    const Surface before = dst.Clone();
    Dc sdc(&src), ddc(&dst);
    ddc.BitBlt(2, 3, 10, 9, sdc, 4, 1, SRCINVERT);
    EXPECT_FALSE(SamePixels(dst, before));
    ddc.BitBlt(2, 3, 10, 9, sdc, 4, 1, SRCINVERT);
    EXPECT_TRUE(SamePixels(dst, before));
}

// Disabled pictures: the brush where the monochrome mask is 0, the destination
// where it is 1, with the brush's pattern aligned to the destination surface.
TEST(Blit, DisabledPictureOperationPaintsTheBrushThroughMaskZeros)
{
    Surface mask(8, 4, true), dst(12, 8);
    Dc mdc(&mask), ddc(&dst);
    mdc.FillRect(R(0, 0, 8, 4), SolidBrush(kWhite));
    mdc.FillRect(R(2, 1, 5, 3), SolidBrush(kBlack));
    dst.Fill(kGrey);
    ddc.SelectBrush(SolidBrush(kBlue));
    ddc.SetTextColor(kBlack);
    ddc.SetBkColor(kWhite);
    ddc.BitBlt(3, 2, 8, 4, mdc, 0, 0, kRopPSDPxax);
    EXPECT_EQ(BoundsOfChange(dst, kGrey), R(5, 3, 8, 5));
    EXPECT_EQ(CountColor(dst, kBlue), 6);

    dst.Fill(kGrey);
    ddc.SelectBrush(HatchBrush(HS_VERTICAL, kRed));
    ddc.BitBlt(0, 0, 8, 4, mdc, 0, 0, kRopPSDPxax);
    for (int x = 2; x < 5; ++x)
        for (int y = 1; y < 3; ++y)
            EXPECT_EQ(dst.GetPixel(x, y), (x & 7) == 7 ? kRed : kWhite) << x;
}

TEST(Blit, MonochromeSourceTakesTheDestinationColours)
{
    Surface mono(4, 1, true), dst(4, 1);
    Dc mdc(&mono), ddc(&dst);
    mdc.FillRect(R(0, 0, 2, 1), SolidBrush(kWhite));  // 1 1 0 0
    ddc.SetBkColor(kRed);     // 1-bits
    ddc.SetTextColor(kBlue);  // 0-bits
    ddc.BitBlt(0, 0, 4, 1, mdc, 0, 0, SRCCOPY);
    EXPECT_EQ(dst.GetPixel(0, 0), kRed);
    EXPECT_EQ(dst.GetPixel(1, 0), kRed);
    EXPECT_EQ(dst.GetPixel(2, 0), kBlue);
    EXPECT_EQ(dst.GetPixel(3, 0), kBlue);
}

TEST(Blit, ColourSourceIntoMonochromeMarksTheSourceBackground)
{
    Surface colour(4, 1), mono(4, 1, true);
    colour.Fill(kGreen);
    Dc cdc(&colour), mdc(&mono);
    cdc.SetPixel(1, 0, kGrey);
    cdc.SetPixel(3, 0, kGrey);
    cdc.SetBkColor(kGrey);
    mdc.BitBlt(0, 0, 4, 1, cdc, 0, 0, SRCCOPY);
    EXPECT_EQ(Picture(mono, R(0, 0, 4, 1), kWhite), ".#.#\n");
}

// The transparent-drawing sequence: XOR the picture, AND the mask, XOR again.
TEST(Blit, MaskSequenceKeepsTheDestinationUnderTransparentPixels)
{
    Surface pic(6, 6), mask(6, 6, true), dst(6, 6), work(6, 6);
    pic.Fill(kRed);
    Dc pdc(&pic), mdc(&mask), ddc(&dst), wdc(&work);
    pdc.FillRect(R(0, 0, 3, 6), SolidBrush(kGrey));  // left half transparent
    pdc.SetBkColor(kGrey);
    mdc.BitBlt(0, 0, 6, 6, pdc, 0, 0, SRCCOPY);  // 1 where grey
    Randomise(dst, 9);
    const Surface before = dst.Clone();
    wdc.BitBlt(0, 0, 6, 6, ddc, 0, 0, SRCCOPY);
    wdc.BitBlt(0, 0, 6, 6, pdc, 0, 0, SRCINVERT);
    wdc.SetTextColor(kBlack);
    wdc.SetBkColor(kWhite);
    wdc.BitBlt(0, 0, 6, 6, mdc, 0, 0, SRCAND);
    wdc.BitBlt(0, 0, 6, 6, pdc, 0, 0, SRCINVERT);
    ddc.BitBlt(0, 0, 6, 6, wdc, 0, 0, SRCCOPY);
    for (int y = 0; y < 6; ++y)
        for (int x = 0; x < 6; ++x)
            ASSERT_EQ(dst.Row(y)[x], x < 3 ? before.Row(y)[x] : PixelOf(kRed)) << x << "," << y;
}

TEST(Blit, OverlappingCopyOnOneSurfaceScrollsCleanly)
{
    Surface s(6, 6);
    for (int y = 0; y < 6; ++y)
        for (int x = 0; x < 6; ++x)
            s.Row(y)[x] = 0xFF000000u | static_cast<std::uint32_t>(y * 16 + x);
    const Surface before = s.Clone();
    Dc dc(&s);
    dc.BitBlt(1, 2, 5, 4, dc, 0, 0, SRCCOPY);  // down-right by (1, 2)
    for (int y = 2; y < 6; ++y)
        for (int x = 1; x < 6; ++x)
            ASSERT_EQ(s.Row(y)[x], before.Row(y - 2)[x - 1]) << x << "," << y;
    dc.BitBlt(0, 0, 5, 4, dc, 1, 2, SRCCOPY);  // and back up-left
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 5; ++x)
            ASSERT_EQ(s.Row(y)[x], before.Row(y)[x]) << x << "," << y;
}

TEST(Blit, SourceOutsideItsSurfaceLeavesTheDestination)
{
    Surface src(4, 4), dst(10, 10);
    src.Fill(kRed);
    dst.Fill(kWhite);
    Dc sdc(&src), ddc(&dst);
    ddc.BitBlt(0, 0, 10, 10, sdc, -2, -3, SRCCOPY);
    EXPECT_EQ(BoundsOfChange(dst, kWhite), R(2, 3, 6, 7));
}

TEST(Blit, PatBltUsesTheBrushAlignedToTheSurface)
{
    Surface s(16, 8);
    s.Fill(kWhite);
    Dc dc(&s);
    dc.SetBkColor(kWhite);
    dc.SelectBrush(HatchBrush(HS_VERTICAL, kBlack));
    dc.PatBlt(3, 0, 10, 8, PATCOPY);
    for (int x = 0; x < 16; ++x)
        EXPECT_EQ(s.GetPixel(x, 4), (x == 7) ? kBlack : kWhite) << x;
    dc.PatBlt(3, 0, 10, 8, PATINVERT);  // the pattern over itself: all bits clear
    EXPECT_EQ(CountColor(s, kBlack), 10 * 8);
    EXPECT_EQ(BoundsOfChange(s, kWhite), R(3, 0, 13, 8));
    s.Fill(kWhite);
    dc.PatBlt(12, 7, -4, -2, DSTINVERT);  // negative sizes grow from the other corner
    EXPECT_EQ(BoundsOfChange(s, kWhite), R(8, 5, 12, 7));
}

// --- device-independent pictures --------------------------------------------

struct DibCase {
    const char* name;
    int bitCount;
    int height;  // negative: top-down
    std::vector<std::uint8_t> colors;
    std::vector<std::uint8_t> rows;  // as stored
};

// The same 3 × 2 picture (top row: red, green, blue; bottom: blue, blue, red)
// at every depth and in both row orders.
TEST(Dib, TransferShowsTheSamePictureFromEveryDepth)
{
    const std::vector<std::uint8_t> table = {0, 0, 255, 0, 0, 255, 0, 0, 255, 0, 0, 0};  // red, green, blue
    const DibCase cases[] = {
        {"4-bit bottom-up", 4, 2, table, {0x22, 0x00, 0, 0, 0x01, 0x20, 0, 0}},
        {"4-bit top-down", 4, -2, table, {0x01, 0x20, 0, 0, 0x22, 0x00, 0, 0}},
        {"8-bit bottom-up", 8, 2, table, {2, 2, 0, 0, 0, 1, 2, 0}},
        {"8-bit top-down", 8, -2, table, {0, 1, 2, 0, 2, 2, 0, 0}},
        {"24-bit bottom-up", 24, 2, {}, {255, 0, 0, 255, 0, 0, 0, 0, 255, 0, 0, 0,  //
                                         0, 0, 255, 0, 255, 0, 255, 0, 0, 0, 0, 0}},
        {"24-bit top-down", 24, -2, {}, {0, 0, 255, 0, 255, 0, 255, 0, 0, 0, 0, 0,  //
                                         255, 0, 0, 255, 0, 0, 0, 0, 255, 0, 0, 0}},
    };
    for (const DibCase& c : cases) {
        DibView v;
        ASSERT_EQ(DibMake(3, c.height, c.bitCount, std::as_bytes(std::span(c.colors)), std::as_bytes(std::span(c.rows)), v),
                  kStatusOk)
            << c.name;
        Surface s(6, 5);
        s.Fill(kWhite);
        Dc dc(&s);
        EXPECT_EQ(dc.SetDIBitsToDevice(2, 1, 3, 2, 0, 0, v), 2) << c.name;
        EXPECT_EQ(s.GetPixel(2, 1), kRed) << c.name;
        EXPECT_EQ(s.GetPixel(3, 1), kGreen) << c.name;
        EXPECT_EQ(s.GetPixel(4, 1), kBlue) << c.name;
        EXPECT_EQ(s.GetPixel(2, 2), kBlue) << c.name;
        EXPECT_EQ(s.GetPixel(3, 2), kBlue) << c.name;
        EXPECT_EQ(s.GetPixel(4, 2), kRed) << c.name;
        EXPECT_EQ(BoundsOfChange(s, kWhite), R(2, 1, 5, 3)) << c.name;
    }
}

TEST(Dib, OneBitRowsUseTheirColourTable)
{
    const std::vector<std::uint8_t> table = {0, 0, 255, 0, 255, 0, 0, 0};  // 0 red, 1 blue
    const std::vector<std::uint8_t> rows = {0xA0, 0, 0, 0};                 // 1 0 1 0
    DibView v;
    ASSERT_EQ(DibMake(4, 1, 1, std::as_bytes(std::span(table)), std::as_bytes(std::span(rows)), v), kStatusOk);
    Surface s(4, 1);
    Dc dc(&s);
    dc.SetDIBitsToDevice(0, 0, 4, 1, 0, 0, v);
    EXPECT_EQ(s.GetPixel(0, 0), kBlue);
    EXPECT_EQ(s.GetPixel(1, 0), kRed);
    EXPECT_EQ(s.GetPixel(2, 0), kBlue);
    EXPECT_EQ(s.GetPixel(3, 0), kRed);
}

// A band from the middle of a bottom-up picture: the source y counts from the
// bottom, so the band of rows 1..2 from the top of a 4-row picture is y = 1.
TEST(Dib, SourceOffsetsCountFromTheBottomOfBottomUpPictures)
{
    std::vector<std::uint8_t> rows;
    for (int stored = 0; stored < 4; ++stored) {  // stored row 0 is the bottom (top-down row 3)
        const int top = 3 - stored;
        for (int x = 0; x < 4; ++x)
            rows.push_back(static_cast<std::uint8_t>(top * 4 + x));
    }
    std::vector<std::uint8_t> table;
    for (int i = 0; i < 16; ++i)
        table.insert(table.end(), {static_cast<std::uint8_t>(i), 0, 0, 0});
    DibView v;
    ASSERT_EQ(DibMake(4, 4, 8, std::as_bytes(std::span(table)), std::as_bytes(std::span(rows)), v), kStatusOk);
    Surface s(4, 4);
    s.Fill(kWhite);
    Dc dc(&s);
    EXPECT_EQ(dc.SetDIBitsToDevice(0, 0, 2, 2, 1, 1, v), 2);
    EXPECT_EQ(s.GetPixel(0, 0), Rgb(0, 0, 1 * 4 + 1));  // top-down row 1, column 1
    EXPECT_EQ(s.GetPixel(1, 1), Rgb(0, 0, 2 * 4 + 2));
    EXPECT_EQ(s.GetPixel(2, 0), kWhite);
}

TEST(Dib, StretchRepeatsPixelsAndHonoursTheOperation)
{
    const std::vector<std::uint8_t> rows = {0, 0, 255, 255, 0, 0, 0, 0};  // red, blue
    DibView v;
    ASSERT_EQ(DibMake(2, -1, 24, {}, std::as_bytes(std::span(rows)), v), kStatusOk);
    Surface s(8, 4);
    s.Fill(kWhite);
    Dc dc(&s);
    EXPECT_EQ(dc.StretchDIBits(0, 0, 4, 2, 0, 0, 2, 1, v, SRCCOPY), 2);
    EXPECT_EQ(Picture(s, R(0, 0, 5, 3), kRed), "##...\n##...\n.....\n");
    EXPECT_EQ(CountColor(s, kBlue), 4);
    dc.StretchDIBits(0, 0, 4, 2, 0, 0, 2, 1, v, SRCINVERT);
    EXPECT_EQ(CountColor(s, kBlack), 8);
}

TEST(Dib, HugeRectanglesOnlyTouchTheSurface)
{
    const std::vector<std::uint8_t> rows = {0, 0, 255, 255, 0, 0, 0, 0};  // red, blue
    DibView v;
    ASSERT_EQ(DibMake(2, -1, 24, {}, std::as_bytes(std::span(rows)), v), kStatusOk);
    Surface s(8, 4);
    s.Fill(kWhite);
    Dc dc(&s);
    EXPECT_EQ(dc.StretchDIBits(-1000000000, 0, 2000000000, 4, 0, 0, 2, 1, v, SRCCOPY), 4);
    EXPECT_EQ(CountColor(s, kBlue), 8 * 4);  // the right half of the picture covers the surface
    EXPECT_EQ(dc.SetDIBitsToDevice(0, 0, 2000000000, 2000000000, -2000000000, 2000000000, v), 0);
    EXPECT_EQ(CountColor(s, kBlue), 8 * 4);
}

TEST(Dib, SurfaceFromPicture)
{
    const std::vector<std::uint8_t> rows = {0, 0, 255, 0, 255, 0, 0, 0, /*row 2*/ 255, 0, 0, 0, 0, 0, 0, 0};
    DibView v;
    ASSERT_EQ(DibMake(2, 2, 24, {}, std::as_bytes(std::span(rows)), v), kStatusOk);
    Surface s;
    ASSERT_EQ(s.CreateFromDib(v), kStatusOk);
    EXPECT_EQ(s.Width(), 2);
    EXPECT_EQ(s.GetPixel(0, 0), kBlue);   // stored last = top
    EXPECT_EQ(s.GetPixel(0, 1), kRed);
    EXPECT_EQ(s.GetPixel(1, 1), kGreen);
}

}  // namespace

namespace {

// An unscaled copy of a 32-bit picture through a clip of two boxes, partly off
// the surface and partly beyond the picture's rows: every pixel is the
// picture's (made opaque) inside the clip, the destination rectangle, the
// surface and the picture, and untouched elsewhere; the dirty area covers
// exactly what changed.
TEST(Dib, UnscaledCopyKeepsToTheClipThePictureAndTheSurface)
{
    constexpr int kW = 7, kH = 5;
    std::vector<std::uint8_t> rows(4 * kW * kH);
    std::mt19937 rng(7);
    for (auto& b : rows)
        b = static_cast<std::uint8_t>(rng());
    DibView v;
    ASSERT_EQ(DibMake(kW, -kH, 32, {}, std::as_bytes(std::span(rows)), v), kStatusOk);
    Region clip = Region::FromRect(R(0, 0, 4, 3));
    clip.Combine(Region::FromRect(R(5, 2, 12, 9)), RegionOp::Or);
    struct Case {
        const char* name;
        int x, y, width, height, sx, sy;
    };
    const Case cases[] = {
        {"inside", 1, 1, 6, 4, 1, 1},
        {"off the left and top", -2, -1, 7, 5, 0, 0},
        {"past the surface's right and bottom", 6, 5, 7, 5, 0, 0},
        {"more rows than the picture", 0, 0, 7, 9, 0, 0},
    };
    for (const Case& c : cases) {
        Surface s(10, 8);
        Randomise(s, 3);
        const Surface before = s.Clone();
        (void)s.TakeDirty();
        Dc dc(&s);
        dc.SelectClipRgn(&clip);
        dc.SetDIBitsToDevice(c.x, c.y, c.width, c.height, c.sx, c.sy, v);
        Rect16 changed{};
        for (int y = 0; y < s.Height(); ++y)
            for (int x = 0; x < s.Width(); ++x) {
                const int px = c.sx + x - c.x, py = c.sy + y - c.y;
                const bool inClip = (x < 4 && y < 3) || (x >= 5 && y >= 2);
                const bool inRect = x >= c.x && x < c.x + c.width && y >= c.y && y < c.y + c.height;
                std::uint32_t want = before.Row(y)[x];
                if (inClip && inRect && px >= 0 && px < kW && py >= 0 && py < kH) {
                    const std::uint8_t* p = rows.data() + 4 * (py * kW + px);
                    want = 0xFF000000u | (p[2] << 16) | (p[1] << 8) | p[0];
                    changed.Union(R(x, y, x + 1, y + 1));
                }
                ASSERT_EQ(s.Row(y)[x], want) << c.name << " at " << x << "," << y;
            }
        EXPECT_EQ(s.Dirty(), changed) << c.name;
    }
}

}  // namespace

namespace {

// Rows made in place: each pixel inside the clip, the rectangle and the
// surface is asked for exactly once, with its row and column in the
// rectangle, and nothing else changes; a monochrome surface gets black and
// white.
TEST(PutRows, MakesEachVisiblePixelOnceInPlace)
{
    struct Asked {
        std::vector<int> count;  // per surface pixel
        int width = 0, x = 0, y = 0;
    };
    auto make = [](void* user, int row, int column, int count, std::uint32_t* out) {
        auto& a = *static_cast<Asked*>(user);
        for (int i = 0; i < count; ++i) {
            ++a.count[static_cast<std::size_t>((a.y + row) * a.width + a.x + column + i)];
            out[i] = 0xFF000000u | static_cast<std::uint32_t>((row << 8) | (column + i));
        }
    };
    Region clip = Region::FromRect(R(0, 0, 4, 3));
    clip.Combine(Region::FromRect(R(5, 2, 12, 9)), RegionOp::Or);
    struct Case {
        const char* name;
        int x, y, width, height;
    };
    const Case cases[] = {
        {"inside", 1, 1, 6, 4},
        {"off the left and top", -2, -1, 7, 5},
        {"past the right and bottom", 6, 5, 7, 5},
    };
    for (const Case& c : cases) {
        Surface s(10, 8);
        Randomise(s, 4);
        const Surface before = s.Clone();
        (void)s.TakeDirty();
        Dc dc(&s);
        dc.SelectClipRgn(&clip);
        // Pixels off the surface are never asked for, so the count covers the surface only.
        Asked asked{std::vector<int>(10 * 8), 10, c.x, c.y};
        EXPECT_EQ(dc.PutRows(c.x, c.y, c.width, c.height, make, &asked),
                  std::min(c.y + c.height, 8) - std::max(c.y, 0))
            << c.name;
        Rect16 changed{};
        for (int y = 0; y < 8; ++y)
            for (int x = 0; x < 10; ++x) {
                const bool shown = ((x < 4 && y < 3) || (x >= 5 && y >= 2)) && x >= c.x && x < c.x + c.width &&
                                   y >= c.y && y < c.y + c.height;
                ASSERT_EQ(asked.count[static_cast<std::size_t>(y * 10 + x)], shown ? 1 : 0)
                    << c.name << " at " << x << "," << y;
                const std::uint32_t want =
                    shown ? 0xFF000000u | static_cast<std::uint32_t>(((y - c.y) << 8) | (x - c.x)) : before.Row(y)[x];
                ASSERT_EQ(s.Row(y)[x], want) << c.name << " at " << x << "," << y;
                if (shown)
                    changed.Union(R(x, y, x + 1, y + 1));
            }
        EXPECT_EQ(s.Dirty(), changed) << c.name;
    }

    Surface mono(4, 1, true);
    Dc monoDc(&mono);
    auto light = [](void*, int, int column, int count, std::uint32_t* out) {
        for (int i = 0; i < count; ++i)
            out[i] = (column + i) % 2 ? 0xFFF0F0F0u : 0xFF101010u;
    };
    EXPECT_EQ(monoDc.PutRows(0, 0, 4, 1, light, nullptr), 1);
    EXPECT_EQ(mono.GetPixel(0, 0), kBlack);
    EXPECT_EQ(mono.GetPixel(1, 0), kWhite);
    EXPECT_EQ(mono.GetPixel(3, 0), kWhite);
}

// A rectangle large enough to be made across the workers: every pixel asked
// for once (the counts are atomic, as the workers count at once), in place,
// with any number of workers.
TEST(PutRows, ALargeRectangleIsMadeOnceAcrossTheWorkers)
{
    constexpr int kW = 700, kH = 400;
    struct Asked {
        std::vector<std::atomic<int>> count = std::vector<std::atomic<int>>(kW * kH);
    };
    auto make = [](void* user, int row, int column, int count, std::uint32_t* out) {
        auto& a = *static_cast<Asked*>(user);
        for (int i = 0; i < count; ++i) {
            ++a.count[static_cast<std::size_t>(row * kW + column + i)];
            out[i] = 0xFF000000u | static_cast<std::uint32_t>((row << 10) | (column + i));
        }
    };
    for (int workers : {1, 2, 8}) {
        WorkersSetCount(workers);
        Surface s(kW, kH);
        Dc dc(&s);
        Asked asked;
        EXPECT_EQ(dc.PutRows(0, 0, kW, kH, make, &asked), kH);
        for (int y = 0; y < kH; ++y)
            for (int x = 0; x < kW; ++x) {
                ASSERT_EQ(asked.count[static_cast<std::size_t>(y * kW + x)].load(), 1) << x << "," << y;
                // The surface answers red in the low byte.
                const auto v = static_cast<std::uint32_t>((y << 10) | x);
                ASSERT_EQ(s.GetPixel(x, y) & 0xFFFFFFu, ((v & 0xFFu) << 16) | (v & 0xFF00u) | ((v >> 16) & 0xFFu))
                    << workers << " workers at " << x << "," << y;
            }
    }
    WorkersSetCount(0);
}

}  // namespace

}  // namespace dc_blit_test
