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

TEST(WmfPlayTest, DrawingMatchesImageMagicksMetafileRenderer)
{
    if (!HaveTool(kMagick))
        GTEST_SKIP() << kMagick << " is not installed";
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

    char folder[] = "/tmp/wmf_oracle_XXXXXX";
    ASSERT_NE(::mkdtemp(folder), nullptr);
    const std::string path = std::string(folder) + "/drawing.wmf";
    SaveFile(path, bytes);
    int width = 0, height = 0;
    const Bytes theirs =
        PnmToRgb(RunForOutput(std::string(kMagick) + " " + path + " -flatten -depth 8 ppm:- 2>/dev/null"), &width,
                 &height);
    std::remove(path.c_str());
    ::rmdir(folder);
    if (theirs.empty())
        GTEST_SKIP() << "ImageMagick here does not render metafiles";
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
