// Windows metafiles: the framing checks, the measuring of the drawing's
// extent, and the played picture, pixel by pixel on a canvas in plain memory
// that keeps the device context's pixel rules, and against ImageMagick's own
// metafile renderer.

#include "formats/wmf_player.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <unistd.h>

#include "tests/formats/support/tool_oracle.h"
#include "tests/formats/support/wmf_builder.h"
#include "tests/support/raster_canvas.h"
#include "tests/support/oracle.h"

namespace wmf_player_test {

namespace {

using Params = std::vector<int>;

Params Join(std::initializer_list<Params> parts)
{
    Params all;
    for (const Params& p : parts)
        all.insert(all.end(), p.begin(), p.end());
    return all;
}

struct Rendered {
    Status status = kStatusOk;
    WmfLayout layout;
    Bytes rgb;  // layout.width x layout.height x 3

    std::uint32_t At(int x, int y) const
    {
        const std::size_t i = (std::size_t(y) * std::size_t(layout.width) + std::size_t(x)) * 3;
        return (std::uint32_t{rgb[i]} << 16) | (std::uint32_t{rgb[i + 1]} << 8) | rgb[i + 2];
    }
};

Rendered Render(const Bytes& bytes)
{
    Rendered out;
    WmfMetafile metafile;
    out.status = WmfRead(bytes, &metafile);
    if (out.status < 0)
        return out;
    out.status = WmfMeasure(metafile, &out.layout);
    if (out.status < 0)
        return out;
    std::unique_ptr<MetafileCanvas> canvas = MakeRasterCanvas(out.layout.width, out.layout.height);
    EXPECT_NE(canvas, nullptr);
    if (!canvas)
        return out;
    WmfPlay(metafile, out.layout, *canvas);
    out.rgb.resize(std::size_t(out.layout.width) * std::size_t(out.layout.height) * 3);
    for (int y = 0; y < out.layout.height; ++y)
        canvas->ReadRow(y, out.rgb.data() + std::size_t(y) * std::size_t(out.layout.width) * 3);
    return out;
}

// A solid brush of the colour in object slot `slot`, selected, and the null pen.
void SolidFill(WmfBuilder& w, int slot, int r, int g, int b)
{
    w.Record(kWmfCreateBrushIndirect, Join({{0}, WmfBuilder::Colour(r, g, b), {0}}));
    w.Record(kWmfSelectObject, {slot});
    w.Record(kWmfCreatePenIndirect, Join({{5, 0, 0}, WmfBuilder::Colour(0, 0, 0)}));
    w.Record(kWmfSelectObject, {slot + 1});
}

constexpr std::uint32_t kWhite = 0xFFFFFF;
constexpr std::uint32_t kRed = 0xFF0000;
constexpr std::uint32_t kBlue = 0x0000FF;
constexpr std::uint32_t kGreen = 0x00FF00;
constexpr std::uint32_t kBlack = 0x000000;

// A frame that makes the drawing 0..100 x 0..100 at scale 1 in text mode.
void Frame(WmfBuilder& w)
{
    w.Record(kWmfSetMapMode, {kWmfMapText});
    w.Record(kWmfMoveTo, {0, 0}).Record(kWmfMoveTo, {100, 100});
}

// One record drawn, and the colours it leaves in the four quarters of what
// it draws (a bitmap's, a pattern's).
struct QuartersCase {
    const char* name;
    std::uint16_t function;
    Params params;
    std::uint32_t topLeft, topRight, bottomLeft, bottomRight;
};

// The record of the function drawn within the frame, and nothing else.
Rendered RenderFramed(std::uint16_t function, const Params& params)
{
    WmfBuilder w;
    Frame(w);
    w.Record(function, params);
    return Render(w.Build());
}

// An n x n picture in quarters: red, green on top; blue, black below.
Bytes Quarters24(int n = 2)
{
    std::vector<std::uint32_t> dots;
    for (int y = 0; y < n; ++y)
        for (int x = 0; x < n; ++x)
            dots.push_back(y < n / 2 ? (x < n / 2 ? kRed : kGreen) : (x < n / 2 ? kBlue : kBlack));
    return WmfBuilder::PackedDib(n, n, 24, {}, dots);
}

Params Rop(std::uint32_t rop) { return {static_cast<int>(rop & 0xFFFF), static_cast<int>(rop >> 16)}; }

TEST(WmfMeasureTest, EachDrawingRecordWidensTheExtentByItsPoints)
{
    struct Case {
        const char* name;
        std::uint16_t function;
        Params params;
        int minX, minY, maxX, maxY;
    };
    const Params text = WmfBuilder::TextWords("Hi");
    const Case cases[] = {
        {"LineTo", kWmfLineTo, {40, 30}, 30, 40, 30, 40},
        {"Polyline", kWmfPolyline, {3, 5, 6, -7, 8, 9, 100}, -7, 6, 9, 100},
        {"PolyPolygon, both rings", kWmfPolyPolygon, {2, 2, 1, 0, 0, 10, 10, 50, -5}, 0, -5, 50, 10},
        {"Rectangle: two corners", kWmfRectangle, {200, 300, 20, 10}, 10, 20, 300, 200},
        {"RoundRect: corner sizes are no points", kWmfRoundRect, {999, 999, 200, 300, 20, 10}, 10, 20, 300, 200},
        {"Arc: ends beyond the box count", kWmfArc, {500, 600, 0, 0, 200, 300, 20, 10}, 0, 0, 600, 500},
        {"SetPixel", kWmfSetPixel, Join({WmfBuilder::Colour(1, 2, 3), {77, 66}}), 66, 77, 66, 77},
        {"TextOut: the position after the text", kWmfTextOut, Join({{2}, text, {15, 25}}), 25, 15, 25, 15},
        {"ExtTextOut without a rectangle", kWmfExtTextOut, Join({{15, 25, 2, 0}, text}), 25, 15, 25, 15},
        {"ExtTextOut with its opaque rectangle", kWmfExtTextOut, Join({{15, 25, 2, 2, 5, 6, 70, 80}, text}), 5, 6,
         70, 80},
        {"PatBlt: the position only", kWmfPatBlt, {0x21, 0xF0, 500, 500, 12, 11}, 11, 12, 11, 12},
        {"BitBlt without a bitmap: source and target", kWmfBitBlt, {0, 0, 3, 4, 0, 10, 10, 30, 40}, 4, 3, 40, 30},
        {"StretchDIB: the destination's corners, not the bitmap's dots", kWmfStretchDib,
         Join({Rop(SRCCOPY), {0, 2, 2, 0, 0, 40, 50, 20, 10}, WmfBuilder::Words(Quarters24())}), 10, 20, 60, 60},
        {"DIBBitBlt with a bitmap: its size from the source", kWmfDibBitBlt,
         Join({Rop(SRCCOPY), {900, 900, 2, 2, 30, 70}, WmfBuilder::Words(Quarters24())}), 70, 30, 72, 32},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        WmfBuilder w;
        w.Record(kWmfSetWindowOrg, {-9000, -9000}).Record(kWmfSetWindowExt, {9000, 9000});
        if (c.function == kWmfLineTo)
            w.Record(kWmfMoveTo, {40, 30});
        w.Record(c.function, c.params);
        WmfMetafile metafile;
        ASSERT_EQ(WmfRead(w.Build(), &metafile), kStatusOk);
        WmfLayout layout;
        ASSERT_EQ(WmfMeasure(metafile, &layout), kStatusOk);
        EXPECT_EQ(layout.minX, c.minX);
        EXPECT_EQ(layout.minY, c.minY);
        EXPECT_EQ(layout.maxX, c.maxX);
        EXPECT_EQ(layout.maxY, c.maxY);
    }
}

TEST(WmfMeasureTest, TheLongerSideIsScaledDownByWholeSteps)
{
    struct Case {
        const char* name;
        int left, top, right, bottom;
        int scale, width, height;
    };
    const Case cases[] = {
        {"twice the divisor and more", 0, 0, 2000, 1000, 2, 1000, 500},
        {"below twice the divisor", 0, 0, 1700, 300, 1, 1700, 300},
        {"at the divisor", 0, 0, 863, 864, 1, 863, 864},
        {"a line keeps one pixel of width", 0, 0, 0, 30000, 34, 1, 882},
        {"a span past 16 bits", -30000, -30000, 30000, 30000, 69, 869, 869},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        WmfBuilder w;
        w.Record(kWmfMoveTo, {c.top, c.left}).Record(kWmfLineTo, {c.bottom, c.right});
        WmfMetafile metafile;
        ASSERT_EQ(WmfRead(w.Build(), &metafile), kStatusOk);
        WmfLayout layout;
        ASSERT_EQ(WmfMeasure(metafile, &layout), kStatusOk);
        EXPECT_EQ(layout.scale, c.scale);
        EXPECT_EQ(layout.width, c.width);
        EXPECT_EQ(layout.height, c.height);
    }
}

TEST(WmfReadTest, MalformedMetafilesAreRefusedAndCountsStayInsideTheirRecords)
{
    // Not a metafile at all, or headers that do not fit.
    for (const Bytes& bad : {Bytes{}, Bytes{1, 0, 9, 0}, Bytes(40, 0xFF), Bytes{2, 0, 8, 0, 0, 3, 0, 0, 0, 0, 0, 0,
                                                                              0, 0, 0, 0, 0, 0}}) {
        WmfMetafile metafile;
        EXPECT_EQ(WmfRead(bad, &metafile), kStatusUnsupported);
    }
    WmfMetafile huge;
    EXPECT_EQ(WmfRead(Bytes(kWmfMaxBytes + 1, 0), &huge), kStatusUnsupported);

    struct Case {
        const char* name;
        WmfBuilder builder;
        Status measured;
        int maxX;
    };
    std::vector<Case> cases;
    cases.push_back({"no drawing at all", WmfBuilder().Record(kWmfSetMapMode, {1}), kStatusUnsupported, 0});
    cases.push_back({"a polygon of 30000 points holding two",
                     WmfBuilder().Record(kWmfPolygon, {30000, 1, 1, 50, 2}), kStatusOk, 50});
    cases.push_back({"a polypolygon whose ring count passes its record",
                     WmfBuilder().Record(kWmfMoveTo, {0, 5}).Record(kWmfPolyPolygon, {900, 3, 1, 1}), kStatusOk, 5});
    cases.push_back({"a record longer than the file stops the records",
                     WmfBuilder().Record(kWmfMoveTo, {0, 7}).RawRecord(0x7FFFFFFF, kWmfLineTo, {0, 900}),
                     kStatusOk, 7});
    cases.push_back({"a record shorter than its own header stops the records",
                     WmfBuilder().Record(kWmfMoveTo, {0, 9}).RawRecord(2, kWmfLineTo, {0, 900}), kStatusOk, 9});
    cases.push_back({"an ellipse record holding one corner",
                     WmfBuilder().Record(kWmfMoveTo, {0, 8}).Record(kWmfEllipse, {5, 5}), kStatusOk, 8});
    cases.push_back({"text longer than its record",
                     WmfBuilder().Record(kWmfMoveTo, {0, 4}).Record(kWmfTextOut, {5000, 65, 3, 3000}), kStatusOk,
                     4});
    for (Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Bytes bytes = c.builder.Build(false);
        WmfMetafile metafile;
        ASSERT_EQ(WmfRead(bytes, &metafile), kStatusOk);
        WmfLayout layout;
        EXPECT_EQ(WmfMeasure(metafile, &layout), c.measured);
        if (c.measured == kStatusOk) {
            EXPECT_EQ(layout.maxX, c.maxX);
        }
        // Playing what was read stays inside the picture and the records.
        Rendered r = Render(bytes);
        EXPECT_EQ(r.status, c.measured);
    }
}

TEST(WmfPlayTest, ShapesLandWherePointsMapIntoThePicture)
{
    // A white background 0..200 x 0..100 at scale 1, a red rectangle in the
    // left half and a blue ellipse in the right half.
    WmfBuilder w;
    w.Record(kWmfSetMapMode, {kWmfMapAnisotropic});
    w.Record(kWmfSetWindowExt, {100, 200});
    SolidFill(w, 0, 255, 255, 255);
    w.Record(kWmfRectangle, {100, 200, 0, 0});
    w.Record(kWmfCreateBrushIndirect, Join({{0}, WmfBuilder::Colour(255, 0, 0), {0}}));
    w.Record(kWmfSelectObject, {2});
    w.Record(kWmfRectangle, {80, 90, 20, 10});
    w.Record(kWmfCreateBrushIndirect, Join({{0}, WmfBuilder::Colour(0, 0, 255), {0}}));
    w.Record(kWmfSelectObject, {3});
    w.Record(kWmfEllipse, {90, 190, 10, 110});
    const Rendered r = Render(w.Build());
    ASSERT_EQ(r.status, kStatusOk);
    ASSERT_EQ(r.layout.width, 200);
    ASSERT_EQ(r.layout.height, 100);
    // The reference: the rectangle covers 10..89 x 20..79 (right and bottom
    // edges outside, one more pixel off with the null pen).
    for (int y = 0; y < 100; ++y)
        for (int x = 0; x < 100; ++x) {
            const bool inside = x >= 10 && x < 89 && y >= 20 && y < 79;
            ASSERT_EQ(r.At(x, y), inside ? kRed : kWhite) << x << "," << y;
        }
    EXPECT_EQ(r.At(150, 50), kBlue) << "the ellipse's centre";
    EXPECT_EQ(r.At(112, 12), kWhite) << "outside the ellipse, inside its box";
}

TEST(WmfPlayTest, MappingModesAndNegativeWindowExtentsFlipTheAxes)
{
    struct Case {
        const char* name;
        std::vector<std::pair<std::uint16_t, Params>> mapping;
        bool flipX, flipY;
    };
    const Case cases[] = {
        {"text mode keeps both", {{kWmfSetMapMode, {kWmfMapText}}}, false, false},
        {"a metric mode turns y up", {{kWmfSetMapMode, {2}}}, false, true},
        {"no mode and a positive extent", {{kWmfSetWindowExt, {100, 100}}}, false, false},
        {"an anisotropic window of negative height",
         {{kWmfSetMapMode, {kWmfMapAnisotropic}}, {kWmfSetWindowExt, {-100, 100}}}, false, true},
        {"an isotropic window of negative width",
         {{kWmfSetMapMode, {kWmfMapIsotropic}}, {kWmfSetWindowExt, {100, -100}}}, true, false},
        {"a large negative extent is no small one", {{kWmfSetWindowExt, {-5000, 100}}}, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        WmfBuilder w;
        for (const auto& [function, params] : c.mapping)
            w.Record(function, params);
        SolidFill(w, 0, 255, 0, 0);
        // The frame of the drawing, then a red block in its top-left corner.
        w.Record(kWmfMoveTo, {0, 0}).Record(kWmfMoveTo, {100, 100});
        w.Record(kWmfRectangle, {30, 30, 0, 0});
        const Rendered r = Render(w.Build());
        ASSERT_EQ(r.status, kStatusOk);
        ASSERT_EQ(r.layout.width, 100);
        const int x = c.flipX ? 85 : 15;
        const int y = c.flipY ? 85 : 15;
        EXPECT_EQ(r.At(x, y), kRed);
        EXPECT_EQ(r.At(100 - 1 - x, 100 - 1 - y), kWhite);
    }
}

TEST(WmfPlayTest, ScaledDrawingsKeepTheirProportions)
{
    WmfBuilder w;
    SolidFill(w, 0, 255, 0, 0);
    w.Record(kWmfMoveTo, {0, 0});
    w.Record(kWmfRectangle, {2000, 4000, 1000, 2000});  // the lower right quarter
    const Rendered r = Render(w.Build());
    ASSERT_EQ(r.status, kStatusOk);
    ASSERT_EQ(r.layout.scale, 4);
    ASSERT_EQ(r.layout.width, 1000);
    ASSERT_EQ(r.layout.height, 500);
    EXPECT_EQ(r.At(750, 375), kRed);
    EXPECT_EQ(r.At(499, 249), kWhite);
    EXPECT_EQ(r.At(501, 251), kRed);
}

TEST(WmfPlayTest, PolyPolygonsLeaveTheirHolesAndOutlineEachRing)
{
    WmfBuilder w;
    w.Record(kWmfSetPolyFillMode, {1});
    w.Record(kWmfCreateBrushIndirect, Join({{0}, WmfBuilder::Colour(255, 0, 0), {0}}));
    w.Record(kWmfSelectObject, {0});
    w.Record(kWmfCreatePenIndirect, Join({{0, 1, 0}, WmfBuilder::Colour(0, 0, 255)}));
    w.Record(kWmfSelectObject, {1});
    w.Record(kWmfPolyPolygon, {2, 4, 4, 0, 0, 100, 0, 100, 100, 0, 100, 30, 30, 70, 30, 70, 70, 30, 70});
    const Rendered r = Render(w.Build());
    ASSERT_EQ(r.status, kStatusOk);
    EXPECT_EQ(r.At(15, 50), kRed) << "between the rings";
    EXPECT_EQ(r.At(50, 50), kWhite) << "the hole";
    EXPECT_EQ(r.At(50, 0), kBlue) << "the outer ring's outline";
    EXPECT_EQ(r.At(50, 30), kBlue) << "the inner ring's outline";
    EXPECT_EQ(r.At(30, 50), kBlue);
}

TEST(WmfPlayTest, ObjectsSavedStatesAndOpaqueTextRectangles)
{
    WmfBuilder w;
    w.Record(kWmfMoveTo, {0, 0}).Record(kWmfMoveTo, {100, 100});
    SolidFill(w, 0, 255, 0, 0);
    w.Record(kWmfSaveDc, {});
    w.Record(kWmfCreateBrushIndirect, Join({{0}, WmfBuilder::Colour(0, 0, 255), {0}}));
    w.Record(kWmfSelectObject, {2});
    w.Record(kWmfRectangle, {20, 20, 0, 0});  // blue
    w.Record(kWmfRestoreDc, {-1});
    w.Record(kWmfRectangle, {20, 60, 0, 40});  // red again
    w.Record(kWmfDeleteObject, {2});
    w.Record(kWmfSelectObject, {2});            // a deleted object changes nothing
    w.Record(kWmfRectangle, {20, 100, 0, 80});  // still red
    // A pen line, and an opaque text rectangle in the background colour.
    w.Record(kWmfCreatePenIndirect, Join({{0, 1, 0}, WmfBuilder::Colour(0, 0, 255)}));
    w.Record(kWmfSelectObject, {2});
    w.Record(kWmfMoveTo, {40, 0}).Record(kWmfLineTo, {40, 100});
    w.Record(kWmfSetBkColor, WmfBuilder::Colour(0, 0, 255));
    w.Record(kWmfExtTextOut, Join({{60, 10, 0, 2, 10, 60, 50, 90}}));
    const Rendered r = Render(w.Build());
    ASSERT_EQ(r.status, kStatusOk);
    EXPECT_EQ(r.At(10, 10), kBlue);
    EXPECT_EQ(r.At(50, 10), kRed);
    EXPECT_EQ(r.At(90, 10), kRed);
    EXPECT_EQ(r.At(20, 40), kBlue) << "the line";
    EXPECT_EQ(r.At(20, 45), kWhite);
    EXPECT_EQ(r.At(30, 75), kBlue) << "the opaque text rectangle";
    EXPECT_EQ(r.At(5, 75), kWhite);
}

TEST(WmfPlayTest, EachBitmapRecordDrawsItsBitmapIntoItsDestination)
{
    using Case = QuartersCase;
    const Bytes small = Quarters24(2);
    const Bytes large = Quarters24(40);
    const Bytes indexed = WmfBuilder::PackedDib(2, 2, 8, {kRed, kGreen, kBlue, kBlack}, {0, 1, 2, 3});
    const Case cases[] = {
        {"StretchDIB scales 2 x 2 to 40 x 40", kWmfStretchDib,
         Join({Rop(SRCCOPY), {0, 2, 2, 0, 0, 40, 40, 20, 20}, WmfBuilder::Words(small)}), kRed, kGreen, kBlue, kBlack},
        {"DIBStretchBlt of an indexed bitmap", kWmfDibStretchBlt,
         Join({Rop(SRCCOPY), {2, 2, 0, 0, 40, 40, 20, 20}, WmfBuilder::Words(indexed)}), kRed, kGreen, kBlue, kBlack},
        {"DIBBitBlt copies dot for dot", kWmfDibBitBlt, Join({Rop(SRCCOPY), {0, 0, 40, 40, 20, 20}, WmfBuilder::Words(large)}),
         kRed, kGreen, kBlue, kBlack},
        {"SetDIBitsToDevice copies dot for dot", kWmfSetDibToDev, Join({{0, 40, 0, 0, 0, 40, 40, 20, 20}, WmfBuilder::Words(large)}),
         kRed, kGreen, kBlue, kBlack},
        {"a negative destination height turns the bitmap upside down", kWmfStretchDib,
         Join({Rop(SRCCOPY), {0, 2, 2, 0, 0, -40, 40, 60, 20}, WmfBuilder::Words(small)}), kBlue, kBlack, kRed, kGreen},
        {"a negative source width mirrors it", kWmfDibStretchBlt,
         Join({Rop(SRCCOPY), {2, -2, 0, 2, 40, 40, 20, 20}, WmfBuilder::Words(small)}), kGreen, kRed, kBlack, kBlue},
        {"a source corner counted from the bitmap's bottom row", kWmfStretchDib,
         Join({Rop(SRCCOPY), {0, 1, 1, 0, 1, 40, 40, 20, 20}, WmfBuilder::Words(small)}), kBlack, kBlack, kBlack, kBlack},
        {"the raster operation combines the source with the picture", kWmfStretchDib,
         Join({Rop(NOTSRCCOPY), {0, 2, 2, 0, 0, 40, 40, 20, 20}, WmfBuilder::Words(small)}), 0x00FFFF, 0xFF00FF, 0xFFFF00,
         kWhite},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Rendered r = RenderFramed(c.function, c.params);
        ASSERT_EQ(r.status, kStatusOk);
        ASSERT_EQ(r.layout.width, 100);
        EXPECT_EQ(r.At(20, 20), c.topLeft);
        EXPECT_EQ(r.At(39, 39), c.topLeft);
        EXPECT_EQ(r.At(40, 20), c.topRight);
        EXPECT_EQ(r.At(59, 39), c.topRight);
        EXPECT_EQ(r.At(20, 40), c.bottomLeft);
        EXPECT_EQ(r.At(39, 59), c.bottomLeft);
        EXPECT_EQ(r.At(40, 40), c.bottomRight);
        EXPECT_EQ(r.At(59, 59), c.bottomRight);
        for (auto [x, y] : {std::pair{19, 30}, {60, 30}, {30, 19}, {30, 60}})
            EXPECT_EQ(r.At(x, y), kWhite) << "outside the destination at " << x << "," << y;
    }
}

TEST(WmfPlayTest, OldDeviceBitmapsTakeTheTextAndBackgroundColours)
{
    // One bit a dot, top row 0 1, bottom row 1 0, rows padded to two bytes.
    WmfBuilder w;
    Frame(w);
    w.Record(kWmfSetTextColor, WmfBuilder::Colour(255, 0, 0));
    w.Record(kWmfSetBkColor, WmfBuilder::Colour(0, 0, 255));
    w.Record(kWmfStretchBlt, Join({Rop(SRCCOPY), {2, 2, 0, 0, 40, 40, 20, 20},
                                   WmfBuilder::Words(WmfBuilder::OldBitmap(2, 2, 2, {0x40, 0, 0x80, 0}))}));
    w.Record(kWmfBitBlt, Join({Rop(SRCCOPY), {0, 0, 2, 2, 80, 80}, WmfBuilder::Words(WmfBuilder::OldBitmap(2, 2, 2, {0x40, 0, 0x80, 0}))}));
    const Rendered r = Render(w.Build());
    ASSERT_EQ(r.status, kStatusOk);
    EXPECT_EQ(r.At(30, 30), kRed) << "0 takes the text colour";
    EXPECT_EQ(r.At(50, 30), kBlue) << "1 takes the background colour";
    EXPECT_EQ(r.At(30, 50), kBlue);
    EXPECT_EQ(r.At(50, 50), kRed);
    EXPECT_EQ(r.At(80, 80), kRed);
    EXPECT_EQ(r.At(81, 80), kBlue);
    EXPECT_EQ(r.At(82, 80), kWhite);
}

TEST(WmfPlayTest, HostileBitmapsDrawNothingAndStayInsideTheirRecords)
{
    struct Case {
        const char* name;
        std::uint16_t function;
        Params params;
    };
    Bytes huge = Quarters24(2);
    huge[4] = 0x30;  // width 0x7530 = 30000
    huge[5] = 0x75;
    huge[8] = 0x30;  // height 30000
    huge[9] = 0x75;
    Bytes cut = Quarters24(2);
    cut.resize(cut.size() - 4);
    const Case cases[] = {
        {"a 30000 x 30000 header over four dots", kWmfStretchDib,
         Join({Rop(SRCCOPY), {0, 2, 2, 0, 0, 40, 40, 20, 20}, WmfBuilder::Words(huge)})},
        {"rows cut short", kWmfStretchDib, Join({Rop(SRCCOPY), {0, 2, 2, 0, 0, 40, 40, 20, 20}, WmfBuilder::Words(cut)})},
        {"run-length rows", kWmfStretchDib,
         Join({Rop(SRCCOPY), {0, 2, 2, 0, 0, 40, 40, 20, 20},
               WmfBuilder::Words(WmfBuilder::PackedDib(2, 2, 8, {kRed}, {0, 0, 0, 0}, 1))})},
        {"palette indices for colours", kWmfStretchDib,
         Join({Rop(SRCCOPY), {kWmfDibPaletteColours, 2, 2, 0, 0, 40, 40, 20, 20},
               WmfBuilder::Words(WmfBuilder::PackedDib(2, 2, 8, {kRed}, {0, 0, 0, 0}))})},
        {"a source beyond the bitmap", kWmfDibStretchBlt,
         Join({Rop(SRCCOPY), {2, 2, 900, 900, 40, 40, 20, 20}, WmfBuilder::Words(Quarters24(2))})},
        {"a header and no more", kWmfDibBitBlt, Join({Rop(SRCCOPY), {0, 0, 40, 40, 20, 20}, {40, 0, 2}})},
        {"a device bitmap whose rows are narrower than its width", kWmfBitBlt,
         Join({Rop(SRCCOPY), {0, 0, 2, 2, 20, 20}, WmfBuilder::Words(WmfBuilder::OldBitmap(200, 2, 2, {0, 0, 0, 0}))})},
        {"a device bitmap of more rows than it holds", kWmfBitBlt,
         Join({Rop(SRCCOPY), {0, 0, 2, 2, 20, 20}, WmfBuilder::Words(WmfBuilder::OldBitmap(2, 900, 2, {0, 0, 0, 0}))})},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Rendered r = RenderFramed(c.function, c.params);
        ASSERT_EQ(r.status, kStatusOk);
        for (int y = 0; y < r.layout.height; ++y)
            for (int x = 0; x < r.layout.width; ++x)
                ASSERT_EQ(r.At(x, y), kWhite) << x << "," << y;
    }

    // One dot stretched far past the picture fills the picture and no more.
    WmfBuilder w;
    w.Record(kWmfSetMapMode, {kWmfMapText});
    w.Record(kWmfStretchDib, Join({Rop(SRCCOPY), {0, 1, 1, 0, 0, 30000, 30000, -30000, -30000},
                                   WmfBuilder::Words(WmfBuilder::PackedDib(1, 1, 24, {}, {kRed}))}));
    const Rendered r = Render(w.Build());
    ASSERT_EQ(r.status, kStatusOk);
    EXPECT_LT(r.layout.width, 2 * kWmfScaleDivisor);
    EXPECT_EQ(r.At(0, 0), kRed);
    EXPECT_EQ(r.At(r.layout.width - 1, r.layout.height - 1), kRed);
}

TEST(WmfPlayTest, FloodFillsStopAtTheirBorderOrLeaveTheirSurface)
{
    struct Case {
        const char* name;
        std::uint16_t function;
        Params params;
        bool clipped;
        std::uint32_t inside, outside, nearCorner;
    };
    const Case cases[] = {
        {"a border fill from inside the frame", kWmfFloodFill, Join({WmfBuilder::Colour(0, 0, 255), {40, 40}}), false,
         kRed, kWhite, kWhite},
        {"a border fill of the extended kind", kWmfExtFloodFill,
         Join({{kWmfFloodBorder}, WmfBuilder::Colour(0, 0, 255), {40, 40}}), false, kRed, kWhite, kWhite},
        {"a surface fill from outside the frame", kWmfExtFloodFill,
         Join({{kWmfFloodSurface}, WmfBuilder::Colour(255, 255, 255), {5, 5}}), false, kWhite, kRed, kRed},
        {"a surface fill of another colour than the start's", kWmfExtFloodFill,
         Join({{kWmfFloodSurface}, WmfBuilder::Colour(0, 255, 0), {5, 5}}), false, kWhite, kWhite, kWhite},
        {"a surface fill stops at the clip", kWmfExtFloodFill,
         Join({{kWmfFloodSurface}, WmfBuilder::Colour(255, 255, 255), {5, 5}}), true, kWhite, kWhite, kRed},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        WmfBuilder w;
        Frame(w);
        // A blue frame around 20..60, then a red brush.
        w.Record(kWmfCreatePenIndirect, Join({{0, 1, 0}, WmfBuilder::Colour(0, 0, 255)}));
        w.Record(kWmfSelectObject, {0});
        w.Record(kWmfCreateBrushIndirect, Join({{1}, WmfBuilder::Colour(0, 0, 0), {0}}));
        w.Record(kWmfSelectObject, {1});
        w.Record(kWmfRectangle, {60, 60, 20, 20});
        w.Record(kWmfCreateBrushIndirect, Join({{0}, WmfBuilder::Colour(255, 0, 0), {0}}));
        w.Record(kWmfSelectObject, {2});
        if (c.clipped)
            w.Record(kWmfIntersectClipRect, {10, 10, 0, 0});
        w.Record(c.function, c.params);
        const Rendered r = Render(w.Build());
        ASSERT_EQ(r.status, kStatusOk);
        EXPECT_EQ(r.At(40, 40), c.inside);
        EXPECT_EQ(r.At(21, 58), c.inside);
        EXPECT_EQ(r.At(80, 80), c.outside);
        EXPECT_EQ(r.At(2, 2), c.nearCorner);
        EXPECT_EQ(r.At(20, 40), kBlue) << "the frame keeps its colour";
    }
}

TEST(WmfPlayTest, ExcludedAndMovedClipRectanglesShapeWhatIsDrawn)
{
    struct Case {
        const char* name;
        std::vector<std::pair<std::uint16_t, Params>> clip;
        std::vector<std::pair<int, int>> red, white;
    };
    const Case cases[] = {
        {"an excluded rectangle leaves a hole", {{kWmfExcludeClipRect, {60, 60, 40, 40}}},
         {{10, 10}, {39, 50}, {60, 50}, {50, 60}}, {{40, 40}, {59, 59}, {50, 50}}},
        {"exclusion inside an intersection", {{kWmfIntersectClipRect, {80, 80, 20, 20}}, {kWmfExcludeClipRect, {60, 60, 40, 40}}},
         {{20, 20}, {79, 79}, {30, 50}}, {{10, 10}, {50, 50}, {85, 85}}},
        {"a saved state brings the whole picture back",
         {{kWmfSaveDc, {}}, {kWmfExcludeClipRect, {60, 60, 40, 40}}, {kWmfRestoreDc, {-1}}}, {{50, 50}, {10, 10}}, {}},
        {"a moved clip", {{kWmfIntersectClipRect, {20, 20, 0, 0}}, {kWmfOffsetClipRgn, {50, 50}}},
         {{50, 50}, {69, 69}}, {{10, 10}, {70, 70}, {49, 49}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        WmfBuilder w;
        Frame(w);
        SolidFill(w, 0, 255, 0, 0);
        for (const auto& [function, params] : c.clip)
            w.Record(function, params);
        w.Record(kWmfRectangle, {101, 101, 0, 0});
        const Rendered r = Render(w.Build());
        ASSERT_EQ(r.status, kStatusOk);
        for (auto [x, y] : c.red)
            EXPECT_EQ(r.At(x, y), kRed) << x << "," << y;
        for (auto [x, y] : c.white)
            EXPECT_EQ(r.At(x, y), kWhite) << x << "," << y;
    }
}

TEST(WmfPlayTest, ExclusionsPastTheLimitLeaveTheClipAsItWas)
{
    WmfBuilder w;
    Frame(w);
    SolidFill(w, 0, 255, 0, 0);
    // One-dot holes spread over the picture: each splits the clip further.
    std::vector<std::pair<int, int>> holes;
    for (int gy = 0; gy < 15; ++gy)
        for (int gx = 0; gx < 20; ++gx)
            holes.emplace_back(2 + gx * 5, 2 + gy * 6);
    for (auto [x, y] : holes)
        w.Record(kWmfExcludeClipRect, {y + 1, x + 1, y, x});
    w.Record(kWmfRectangle, {101, 101, 0, 0});
    const Rendered r = Render(w.Build());
    ASSERT_EQ(r.status, kStatusOk);
    std::size_t kept = 0;
    for (auto [x, y] : holes)
        kept += r.At(x, y) == kWhite;
    EXPECT_EQ(r.At(holes[0].first, holes[0].second), kWhite) << "the first exclusions hold";
    EXPECT_GT(kept, 20u);
    EXPECT_LT(kept, holes.size()) << "exclusions past the limit are dropped";
    EXPECT_EQ(r.At(0, 0), kRed);
}

TEST(WmfPlayTest, PatternBrushesPaintTheirBitmapRepeated)
{
    using Case = QuartersCase;
    // Old brush: an 8 x 8 bitmap of rows 0xAA (1 0 1 0 ...), 16 bits a row.
    Bytes rows;
    for (int i = 0; i < 8; ++i)
        rows.insert(rows.end(), {0xAA, 0});
    const Case cases[] = {
        {"a packed picture of its own colours", kWmfDibCreatePatternBrush, Join({{5, 0}, WmfBuilder::Words(Quarters24(2))}), kRed,
         kGreen, kBlue, kBlack},
        {"a plain pattern takes its colours from its table too", kWmfDibCreatePatternBrush,
         Join({{3, kWmfDibPaletteColours}, WmfBuilder::Words(WmfBuilder::PackedDib(2, 2, 1, {kGreen, kBlue}, {0, 1, 1, 0}))}), kGreen, kBlue,
         kBlue, kGreen},
        {"an old one-bit bitmap: 1 background, 0 text", kWmfCreatePatternBrush, WmfBuilder::Words(WmfBuilder::OldBitmap(8, 8, 2, rows, 22)),
         kBlue, kRed, kBlue, kRed},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        WmfBuilder w;
        Frame(w);
        w.Record(kWmfSetTextColor, WmfBuilder::Colour(255, 0, 0));
        w.Record(kWmfSetBkColor, WmfBuilder::Colour(0, 0, 255));
        w.Record(c.function, c.params);
        w.Record(kWmfSelectObject, {0});
        w.Record(kWmfCreatePenIndirect, Join({{5, 0, 0}, WmfBuilder::Colour(0, 0, 0)}));
        w.Record(kWmfSelectObject, {1});
        w.Record(kWmfRectangle, {50, 50, 0, 0});
        w.Record(kWmfPatBlt, Join({Rop(PATCOPY), {50, 50, 50, 50}}));
        const Rendered r = Render(w.Build());
        ASSERT_EQ(r.status, kStatusOk);
        for (int base : {0, 16, 32, 64}) {
            SCOPED_TRACE(base);
            EXPECT_EQ(r.At(base, base), c.topLeft);
            EXPECT_EQ(r.At(base + 1, base), c.topRight);
            EXPECT_EQ(r.At(base, base + 1), c.bottomLeft);
            EXPECT_EQ(r.At(base + 1, base + 1), c.bottomRight);
        }
        EXPECT_EQ(r.At(30, 70), kWhite);
    }
}

TEST(WmfPlayTest, PatBltCombinesTheBrushWithThePictureByItsOperation)
{
    WmfBuilder w;
    Frame(w);
    SolidFill(w, 0, 255, 0, 0);
    w.Record(kWmfPatBlt, Join({Rop(PATCOPY), {50, 100, 0, 0}}));
    w.Record(kWmfPatBlt, Join({Rop(DSTINVERT), {50, 50, 0, 0}}));
    w.Record(kWmfPatBlt, Join({Rop(PATINVERT), {50, 50, 50, 50}}));
    w.Record(kWmfPatBlt, Join({Rop(SRCCOPY), {10, 10, 90, 90}}));  // needs a source: not drawn
    // Blits without a bitmap act on the picture alone.
    w.Record(kWmfBitBlt, Join({Rop(DSTINVERT), {0, 0, 0, 10, 20, 60, 0}}));
    w.Record(kWmfDibStretchBlt, Join({Rop(BLACKNESS), {5, 5, 0, 0, 0, 10, 20, 80, 0}}));
    const Rendered r = Render(w.Build());
    ASSERT_EQ(r.status, kStatusOk);
    EXPECT_EQ(r.At(25, 25), 0x00FFFF) << "red inverted";
    EXPECT_EQ(r.At(75, 25), kRed);
    EXPECT_EQ(r.At(75, 75), 0x00FFFF) << "white exclusive-or red";
    EXPECT_EQ(r.At(25, 75), kWhite);
    EXPECT_EQ(r.At(95, 15), kRed) << "an operation with a source draws nothing without one";
    EXPECT_EQ(r.At(19, 69), kBlack) << "white inverted";
    EXPECT_EQ(r.At(20, 65), kWhite);
    EXPECT_EQ(r.At(19, 89), kBlack);
    EXPECT_EQ(r.At(10, 90), kWhite);
}

// ImageMagick's own rendering of a metafile as red, green, blue rows; empty
// when it renders none.
Bytes MagickRender(const Bytes& bytes, int* width, int* height)
{
    char folder[] = "/tmp/wmf_oracle_XXXXXX";
    if (!::mkdtemp(folder))
        return {};
    const std::string path = std::string(folder) + "/drawing.wmf";
    SaveFile(path, bytes);
    Bytes rgb =
        PnmToRgb(RunForOutput(std::string(kMagick) + " " + path + " -flatten -depth 8 ppm:- 2>/dev/null"), width, height);
    std::remove(path.c_str());
    ::rmdir(folder);
    return rgb;
}

TEST(WmfPlayTest, DrawingMatchesImageMagicksMetafileRenderer)
{
    if (!HaveTool(kMagick))
        VISTRL_ORACLE_MISSING(kMagick);
    // A placeable metafile of 160 x 120 units at 72 units an inch, so both
    // renderers make a 160 x 120 picture at scale 1.
    WmfBuilder w;
    w.Placeable(0, 0, 160, 120, 72);
    w.Record(kWmfSetMapMode, {kWmfMapAnisotropic});
    w.Record(kWmfSetWindowOrg, {0, 0});
    w.Record(kWmfSetWindowExt, {120, 160});
    SolidFill(w, 0, 255, 255, 255);
    w.Record(kWmfRectangle, {120, 160, 0, 0});
    w.Record(kWmfCreateBrushIndirect, Join({{0}, WmfBuilder::Colour(255, 0, 0), {0}}));
    w.Record(kWmfSelectObject, {2});
    w.Record(kWmfRectangle, {60, 70, 10, 10});
    w.Record(kWmfCreateBrushIndirect, Join({{0}, WmfBuilder::Colour(0, 0, 255), {0}}));
    w.Record(kWmfSelectObject, {3});
    w.Record(kWmfPolygon, {3, 90, 100, 150, 100, 120, 20});
    w.Record(kWmfCreateBrushIndirect, Join({{0}, WmfBuilder::Colour(0, 160, 0), {0}}));
    w.Record(kWmfSelectObject, {4});
    w.Record(kWmfEllipse, {110, 70, 70, 10});
    const Bytes bytes = w.Build();
    const Rendered ours = Render(bytes);
    ASSERT_EQ(ours.status, kStatusOk);
    ASSERT_EQ(ours.layout.width, 160);
    ASSERT_EQ(ours.layout.height, 120);

    int width = 0, height = 0;
    const Bytes theirs = MagickRender(bytes, &width, &height);
    if (theirs.empty())
        VISTRL_ORACLE_MISSING("ImageMagick's metafile reader (libmagickcore-6.q16-6-extra)");
    ASSERT_EQ(width, 160);
    ASSERT_EQ(height, 120);
    // The renderers differ along the edges (anti-aliasing, the last pixel);
    // away from them every pixel agrees, and no more than a small share of
    // the pixels differ at all.
    std::size_t differing = 0;
    for (std::size_t i = 0; i < theirs.size(); i += 3) {
        int d = 0;
        for (int k = 0; k < 3; ++k)
            d = std::max(d, std::abs(int(theirs[i + k]) - int(ours.rgb[i + k])));
        differing += d > 64;
    }
    EXPECT_LT(differing, theirs.size() / 3 / 20) << "more than 5% of the pixels differ";
    for (auto [x, y] : {std::pair{30, 30}, {110, 85}, {40, 90}, {5, 115}, {155, 5}})
        for (int k = 0; k < 3; ++k)
            EXPECT_NEAR(theirs[(std::size_t(y) * 160 + x) * 3 + k], ours.rgb[(std::size_t(y) * 160 + x) * 3 + k], 8)
                << x << "," << y;
}

}  // namespace

}  // namespace wmf_player_test
