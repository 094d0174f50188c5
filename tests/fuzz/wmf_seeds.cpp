// Writes the seed corpus of the metafile fuzzer: small drawings with every
// kind of record the measuring and the player know, in each mapping, and one
// of bitmaps, pattern brushes, flood fills and clip rectangles.
//
//   wmf_seeds <folder>

#include <fstream>
#include <string>

#include "tests/formats/support/wmf_builder.h"

namespace {

// The stream is a temporary, so the file is flushed and closed at the end of this one statement,
// before the next seed is begun.
void Save(const std::string& folder, const std::string& name, const std::vector<std::uint8_t>& bytes)
{
    std::ofstream(folder + "/" + name, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

// Most parameters stand in the order of the file, the reverse of the drawing call: the rectangle
// {100, 200, 20, 30} is bottom 100, right 200, top 20, left 30. Created objects take the lowest
// free slot, so the pen is 0, the solid brush 1, the second brush 2 and the font 3, and the select
// and delete records depend on that order.
WmfBuilder Drawing(int mapMode, int extentY)
{
    WmfBuilder w;
    w.Record(kWmfSetMapMode, {mapMode});
    // The vertical extent comes first; a negative extentY turns the vertical axis round while the
    // width stays 400.
    w.Record(kWmfSetWindowOrg, {0, 0}).Record(kWmfSetWindowExt, {extentY, 400});
    w.Record(kWmfCreatePenIndirect, {0, 3, 0, 0xFF, 0});
    w.Record(kWmfSelectObject, {0});
    w.Record(kWmfCreateBrushIndirect, {0, 0xFF00, 0, 0});
    w.Record(kWmfSelectObject, {1});
    w.Record(kWmfCreateBrushIndirect, {2, 0xFF, 0, 3});
    w.Record(kWmfCreateFontIndirect, {-20, 0, 0, 0, 700, 1, 0, 0, 0x4100, 0x7269, 0x6C61, 0});
    w.Record(kWmfSelectObject, {3});
    w.Record(kWmfSaveDc, {});
    // The clip holds only until the restore below, so the arc, pie, chord and text are played
    // without it.
    w.Record(kWmfIntersectClipRect, {300, 400, 10, 10});
    w.Record(kWmfMoveTo, {10, 10}).Record(kWmfLineTo, {300, 400});
    w.Record(kWmfRectangle, {100, 200, 20, 30});
    w.Record(kWmfEllipse, {250, 390, 150, 210});
    w.Record(kWmfRoundRect, {20, 20, 290, 180, 200, 20});
    w.Record(kWmfPolygon, {3, 10, 10, 100, 20, 50, 90});
    w.Record(kWmfPolyline, {3, 10, 110, 100, 120, 50, 190});
    // Two polygons of 4 and 3 points: the counts come first, then seven points in one run, each
    // with x before y.
    w.Record(kWmfPolyPolygon, {2, 4, 3, 0, 0, 100, 0, 100, 100, 0, 100, 20, 20, 80, 20, 50, 80});
    w.Record(kWmfRestoreDc, {-1});
    w.Record(kWmfArc, {10, 390, 290, 200, 290, 390, 200, 200});
    w.Record(kWmfPie, {10, 190, 290, 100, 290, 190, 200, 100});
    w.Record(kWmfChord, {210, 90, 290, 10, 290, 90, 200, 10});
    w.Record(kWmfSetTextColor, {0xFF, 0});
    w.Record(kWmfSetTextAlign, {0x18});
    // Five characters fill three words, low byte first; the high byte of the last word is padding.
    w.Record(kWmfTextOut, {5, 0x6548, 0x6C6C, 0x6F, 250, 20});
    w.Record(kWmfExtTextOut, {270, 20, 2, 2, 15, 255, 120, 280, 0x6948});
    w.Record(kWmfSetPixel, {0, 0xFF, 5, 5});
    w.Record(kWmfPatBlt, {0x21, 0xF0, 20, 20, 280, 370});
    // Slot 2 was never selected, so the brush deleted here is not the one in use.
    w.Record(kWmfDeleteObject, {2});
    return w;
}

// Bitmaps of each record and depth, pattern brushes, flood fills and clip
// rectangles excluded and moved.
WmfBuilder Pictures()
{
    const std::vector<std::uint8_t> quarters =
        WmfBuilder::PackedDib(2, 2, 24, {}, {0xFF0000, 0x00FF00, 0x0000FF, 0x000000});
    const std::vector<std::uint8_t> indexed = WmfBuilder::PackedDib(4, 2, 8, {0xFF0000, 0x0000FF}, {0, 1, 1, 0, 1, 0, 0, 1});
    const std::vector<std::uint8_t> mono = WmfBuilder::PackedDib(8, 8, 1, {0x000000, 0xFFFFFF},
                                                                 std::vector<std::uint32_t>(64, 1));
    const std::vector<std::uint8_t> rows(16, 0x55);
    // Joins the fixed words of a record with its bitmap, which follows them as 16-bit words.
    auto with = [](std::vector<int> head, const std::vector<std::uint8_t>& bitmap) {
        const std::vector<int> words = WmfBuilder::Words(bitmap);
        head.insert(head.end(), words.begin(), words.end());
        return head;
    };
    WmfBuilder w;
    w.Record(kWmfSetMapMode, {kWmfMapAnisotropic});
    w.Record(kWmfSetWindowExt, {-200, 200});
    w.Record(kWmfMoveTo, {0, 0}).Record(kWmfMoveTo, {200, 200});
    w.Record(kWmfStretchDib, with({0x20, 0xCC, 0, 2, 2, 0, 0, 50, 50, 10, 10}, quarters));
    // A source width of -4 starting at x 4 reads the four columns from right to left, which
    // mirrors the bitmap.
    w.Record(kWmfDibStretchBlt, with({0x20, 0xCC, 2, -4, 0, 4, 40, 60, 70, 10}, indexed));
    w.Record(kWmfDibBitBlt, with({0x20, 0xCC, 0, 0, 8, 8, 120, 120}, mono));
    w.Record(kWmfSetDibToDev, with({0, 2, 0, 0, 0, 2, 2, 150, 150}, quarters));
    w.Record(kWmfStretchBlt, with({0x86, 0xEE, 8, 8, 0, 0, 30, 30, 160, 20}, WmfBuilder::OldBitmap(8, 8, 2, rows)));
    w.Record(kWmfBitBlt, with({0x46, 0x66, 0, 0, 8, 8, 20, 160}, WmfBuilder::OldBitmap(8, 8, 2, rows)));
    // These two brushes are the only objects made here, so they are slots 0 and 1 for the selects
    // below.
    w.Record(kWmfCreatePatternBrush, WmfBuilder::Words(WmfBuilder::OldBitmap(8, 8, 2, rows, 22)));
    w.Record(kWmfDibCreatePatternBrush, with({5, 0}, quarters));
    w.Record(kWmfSelectObject, {0});
    w.Record(kWmfSaveDc, {});
    w.Record(kWmfExcludeClipRect, {90, 90, 60, 60});
    w.Record(kWmfIntersectClipRect, {190, 190, 5, 5});
    // Moves the clip by y 3 and x -4: the hole from 60 to 90 then covers x 56 to 86 and y 63 to
    // 93, inside the rectangle drawn next.
    w.Record(kWmfOffsetClipRgn, {3, -4});
    w.Record(kWmfRectangle, {100, 100, 40, 40});
    w.Record(kWmfRestoreDc, {-1});
    w.Record(kWmfSelectObject, {1});
    w.Record(kWmfPatBlt, {0x49, 0x5A, 30, 30, 100, 100});
    w.Record(kWmfFloodFill, {0, 0, 70, 70});
    w.Record(kWmfExtFloodFill, {kWmfFloodSurface, 0xFFFF, 0xFF, 195, 195});
    return w;
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc < 2)
        return 2;
    const std::string folder = argv[1];
    Save(folder, "text.wmf", Drawing(kWmfMapText, 300).Build());
    Save(folder, "metric.wmf", Drawing(2, 300).Build());
    // The extent of -300 makes y grow upwards, and the placeable header gives the frame as 400 by
    // 300 units.
    Save(folder, "anisotropic_up.wmf", Drawing(kWmfMapAnisotropic, -300).Placeable(0, 0, 400, 300, 1440).Build());
    Save(folder, "pictures.wmf", Pictures().Build());
    return 0;
}
