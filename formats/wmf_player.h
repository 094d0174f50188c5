#pragma once
// Windows metafiles (WMF): the reader that checks a metafile's framing, the
// measuring of its drawing's extent, and the player that draws its records,
// moved and scaled into a picture of at most about 1728 pixels a side, onto a
// metafile canvas. Graphics import filters hand over their pictures as
// metafiles, and .wmf files are read through the same path with no filter.
//
// A metafile from a file is hostile input: every record's size is bounded by
// the bytes left, every count inside a record by the record's size (a
// bitmap's rows too), and the player allocates nothing bigger than one record
// or the picture itself.

#include <cstdint>
#include <span>
#include <vector>

#include "platform/metafile_canvas.h"
#include "platform/status.h"

// The placeable header's key, read little-endian, and the sizes of the two
// headers in bytes.
constexpr std::uint32_t kWmfPlaceableKey = 0x9AC6CDD7u;
constexpr std::size_t kWmfPlaceableBytes = 22;
constexpr std::size_t kWmfHeaderBytes = 18;
// A metafile larger than this is refused rather than read into memory.
constexpr std::size_t kWmfMaxBytes = 32u * 1024u * 1024u;
// The picture's longer side is brought down to below twice this by an
// integer scale.
constexpr std::int32_t kWmfScaleDivisor = 864;
// The size of a picture of nothing but filler, when a filter only measures.
constexpr std::uint16_t kWmfQuickWidth = 85;
constexpr std::uint16_t kWmfQuickHeight = 110;

// Record functions the measuring and the player know.
enum WmfFunction : std::uint16_t {
    kWmfEof = 0x0000,
    kWmfSaveDc = 0x001E,
    kWmfSetBkMode = 0x0102,
    kWmfSetMapMode = 0x0103,
    kWmfSetRop2 = 0x0104,
    kWmfSetPolyFillMode = 0x0106,
    kWmfRestoreDc = 0x0127,
    kWmfSelectObject = 0x012D,
    kWmfSetTextAlign = 0x012E,
    kWmfDibCreatePatternBrush = 0x0142,
    kWmfDeleteObject = 0x01F0,
    kWmfCreatePatternBrush = 0x01F9,
    kWmfSetBkColor = 0x0201,
    kWmfSetTextColor = 0x0209,
    kWmfSetWindowOrg = 0x020B,
    kWmfSetWindowExt = 0x020C,
    kWmfSetViewportOrg = 0x020D,
    kWmfSetViewportExt = 0x020E,
    kWmfOffsetWindowOrg = 0x020F,
    kWmfOffsetViewportOrg = 0x0211,
    kWmfLineTo = 0x0213,
    kWmfMoveTo = 0x0214,
    kWmfOffsetClipRgn = 0x0220,
    kWmfCreatePenIndirect = 0x02FA,
    kWmfCreateFontIndirect = 0x02FB,
    kWmfCreateBrushIndirect = 0x02FC,
    kWmfCreatePalette = 0x00F7,
    kWmfPolygon = 0x0324,
    kWmfPolyline = 0x0325,
    kWmfScaleWindowExt = 0x0410,
    kWmfScaleViewportExt = 0x0412,
    kWmfExcludeClipRect = 0x0415,
    kWmfIntersectClipRect = 0x0416,
    kWmfEllipse = 0x0418,
    kWmfFloodFill = 0x0419,
    kWmfRectangle = 0x041B,
    kWmfSetPixel = 0x041F,
    kWmfTextOut = 0x0521,
    kWmfPolyPolygon = 0x0538,
    kWmfExtFloodFill = 0x0548,
    kWmfRoundRect = 0x061C,
    kWmfPatBlt = 0x061D,
    kWmfCreateRegion = 0x06FF,
    kWmfArc = 0x0817,
    kWmfPie = 0x081A,
    kWmfChord = 0x0830,
    kWmfBitBlt = 0x0922,
    kWmfDibBitBlt = 0x0940,
    kWmfExtTextOut = 0x0A32,
    kWmfStretchBlt = 0x0B23,
    kWmfDibStretchBlt = 0x0B41,
    kWmfSetDibToDev = 0x0D33,
    kWmfStretchDib = 0x0F43,
};

// Flood fill kinds of ExtFloodFill: up to a border colour, or over the dots
// of one colour.
constexpr std::int16_t kWmfFloodBorder = 0;
constexpr std::int16_t kWmfFloodSurface = 1;
// A bitmap's colour table holds palette indices instead of colours.
constexpr std::int16_t kWmfDibPaletteColours = 1;
// Clip rectangles kept at most: excluding more pieces from the clip than
// this leaves it as it was, so a hostile list of exclusions cannot make
// every later record cost more and more.
constexpr std::size_t kWmfMostClipRects = 256;

// Mapping modes the flips depend on.
constexpr std::int16_t kWmfMapText = 1;
constexpr std::int16_t kWmfMapIsotropic = 7;
constexpr std::int16_t kWmfMapAnisotropic = 8;
// A window extent whose 16-bit value read unsigned is above this is a small
// negative extent: that axis runs the other way.
constexpr std::uint16_t kWmfFlipExtentAbove = 0xEFFF;

// A checked metafile: its bytes and where its first record starts.
struct WmfMetafile {
    std::vector<std::uint8_t> bytes;
    std::size_t firstRecord = 0;
    std::uint16_t objectCount = 0;
};

// Copies and checks the metafile's headers (the placeable one is optional).
// 0, or kStatusUnsupported when the bytes are not a metafile (also when they
// pass kWmfMaxBytes), kStatusNoMemory when the copy is refused.
Status WmfRead(std::span<const std::uint8_t> bytes, WmfMetafile* out);

// Where the drawing lies and the picture it becomes.
struct WmfLayout {
    std::int32_t minX = 0;
    std::int32_t minY = 0;
    std::int32_t maxX = 0;
    std::int32_t maxY = 0;
    std::int32_t scale = 1;
    std::int32_t width = 0;  // picture size in pixels, at least 1
    std::int32_t height = 0;
};

// Measures every point of the drawing records; kStatusUnsupported when the
// metafile has none.
Status WmfMeasure(const WmfMetafile& metafile, WmfLayout* out);

// Plays the records onto the canvas (white, layout.width x layout.height),
// every point moved by the layout's origin, divided by its scale and flipped
// as the mapping records say.
void WmfPlay(const WmfMetafile& metafile, const WmfLayout& layout, MetafileCanvas& canvas);
