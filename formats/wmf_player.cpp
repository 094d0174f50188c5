#include "formats/wmf_player.h"

#include <algorithm>
#include <cmath>
#include <new>
#include <numbers>
#include <optional>
#include <string>
#include <variant>

#include "platform/byte_io.h"
#include "platform/dib.h"
#include "platform/rop.h"

namespace {

constexpr std::uint16_t kMetafileTypeMemory = 1;
constexpr std::uint16_t kMetafileTypeDisk = 2;
constexpr std::uint16_t kHeaderWords = 9;
constexpr std::uint32_t kRecordHeaderWords = 3;
// Text options whose record carries a rectangle before the string.
constexpr std::uint16_t kTextOptionOpaque = 0x0002;
constexpr std::uint16_t kTextOptionClipped = 0x0004;
// Pen and brush styles of the metafile.
constexpr std::int16_t kPenStyleNull = 5;
constexpr std::int16_t kBrushStyleSolid = 0;
constexpr std::int16_t kBrushStyleHatched = 2;
constexpr std::int16_t kLastHatch = 5;
// Pattern brush styles of a bitmap brush record.
constexpr std::int16_t kBrushStylePattern = 3;
// The device bitmap of an old pattern brush record: its 14-byte header, 18
// bytes that hold nothing, then the bits. The bitmaps of old blit records
// have their bits straight after the header's first 10 bytes.
constexpr std::size_t kBitmap16HeaderBytes = 10;
constexpr std::size_t kPatternBrushBitsAt = 32;
// The face name field of a font record: at byte 18 of its parameters.
constexpr std::size_t kFontFaceWord = 9;
constexpr std::size_t kFontFaceBytes = 32;
// Sizes scaled into the picture stay below these, so a hostile pen or font
// cannot make one drawing call cost more than the picture itself.
constexpr int kLargestPenWidth = 1024;
constexpr int kLargestFontHeight = 2048;
// Saved drawing states kept for RestoreDC.
constexpr std::size_t kMostSavedStates = 256;
// Segments of a curve approximated by lines.
constexpr int kMostArcSegments = 720;

enum Flip : std::uint8_t { kNoFlip = 0, kFlip = 1, kUndecided = 2 };

// Calls f(function, parameters) for each record up to the end record or the
// first record whose size does not fit what is left.
template <class F>
void ForEachRecord(const WmfMetafile& metafile, F&& f)
{
    const std::span<const std::uint8_t> bytes(metafile.bytes);
    std::vector<std::int16_t> params;
    std::size_t at = metafile.firstRecord;
    while (at <= bytes.size() && bytes.size() - at >= kRecordHeaderWords * 2) {
        ByteReader header(bytes.subspan(at, kRecordHeaderWords * 2));
        const std::uint32_t sizeWords = header.U32();
        const std::uint16_t function = header.U16();
        if (function == kWmfEof || sizeWords < kRecordHeaderWords || sizeWords > (bytes.size() - at) / 2)
            return;
        const std::size_t paramWords = sizeWords - kRecordHeaderWords;
        ByteReader in(bytes.subspan(at + kRecordHeaderWords * 2, paramWords * 2));
        params.resize(paramWords);
        for (std::int16_t& word : params)
            word = in.I16();
        f(function, std::span<std::int16_t>(params), bytes.subspan(at + kRecordHeaderWords * 2, paramWords * 2));
        at += std::size_t(sizeWords) * 2;
    }
}

std::size_t Unsigned(std::int16_t word) { return static_cast<std::uint16_t>(word); }

std::int16_t Clamp16(std::int32_t v) { return static_cast<std::int16_t>(std::clamp<std::int32_t>(v, INT16_MIN, INT16_MAX)); }

// Where the fields of a blit record that carries a bitmap stand: the
// destination's corner and size, the source's corner and size, and the
// first byte of the bitmap. Records without a bitmap (their source is the
// picture itself) are the ones of one fixed length.
struct BlitFields {
    std::size_t x, y, width, height;  // destination, logical
    std::size_t sx, sy, sourceWidth, sourceHeight;
    std::size_t bitmapWord;  // first word of the bitmap
    bool stretch;            // the source has a size of its own
};

std::optional<BlitFields> BitmapBlit(std::uint16_t function, std::size_t n)
{
    switch (function) {
    case kWmfBitBlt:
    case kWmfDibBitBlt:
        // rop (2 words), source y, x, height, width, destination y, x.
        if (n == 9 || n < 8)
            return std::nullopt;
        return BlitFields{7, 6, 5, 4, 3, 2, 5, 4, 8, false};
    case kWmfStretchBlt:
    case kWmfDibStretchBlt:
        // rop, source height, width, y, x, destination height, width, y, x.
        if (n == 11 || n < 10)
            return std::nullopt;
        return BlitFields{9, 8, 7, 6, 5, 4, 3, 2, 10, true};
    case kWmfStretchDib:
        // rop, colour use, source height, width, y, x, destination height, width, y, x.
        if (n < 11)
            return std::nullopt;
        return BlitFields{10, 9, 8, 7, 6, 5, 4, 3, 11, true};
    case kWmfSetDibToDev:
        // colour use, scan count, first scan, source y, x, height, width, destination y, x.
        if (n < 9)
            return std::nullopt;
        return BlitFields{8, 7, 6, 5, 4, 3, 6, 5, 9, false};
    default: return std::nullopt;
    }
}

// Calls v(x, y) with references to each coordinate pair a drawing record
// holds; counts inside the record never reach past it.
template <class V>
void VisitPoints(std::uint16_t function, std::span<std::int16_t> p, V&& v)
{
    const std::size_t n = p.size();
    auto at = [&](std::size_t xi, std::size_t yi) {
        if (xi < n && yi < n)
            v(p[xi], p[yi]);
    };
    switch (function) {
    case kWmfMoveTo:
    case kWmfLineTo:
    case kWmfOffsetClipRgn: at(1, 0); break;
    case kWmfPolygon:
    case kWmfPolyline: {
        if (n < 1)
            return;
        const std::size_t count = std::min(Unsigned(p[0]), (n - 1) / 2);
        for (std::size_t i = 0; i < count; ++i)
            at(1 + 2 * i, 2 + 2 * i);
        break;
    }
    case kWmfPolyPolygon: {
        if (n < 1 || Unsigned(p[0]) > n - 1)
            return;
        const std::size_t polygons = Unsigned(p[0]);
        std::size_t total = 0;
        for (std::size_t i = 0; i < polygons; ++i)
            total += Unsigned(p[1 + i]);
        const std::size_t first = 1 + polygons;
        total = std::min(total, (n - first) / 2);
        for (std::size_t i = 0; i < total; ++i)
            at(first + 2 * i, first + 2 * i + 1);
        break;
    }
    case kWmfRectangle:
    case kWmfEllipse:
    case kWmfExcludeClipRect:
    case kWmfIntersectClipRect:
        at(3, 2);
        at(1, 0);
        break;
    case kWmfRoundRect:
        at(5, 4);
        at(3, 2);
        break;
    case kWmfArc:
    case kWmfPie:
    case kWmfChord:
        at(7, 6);
        at(5, 4);
        at(3, 2);
        at(1, 0);
        break;
    case kWmfSetPixel:
    case kWmfFloodFill: at(3, 2); break;
    case kWmfExtFloodFill: at(4, 3); break;
    case kWmfTextOut: {
        if (n < 1)
            return;
        const std::size_t stringWords = (Unsigned(p[0]) + 1) / 2;
        at(2 + stringWords, 1 + stringWords);
        break;
    }
    case kWmfExtTextOut:
        at(1, 0);
        if (n >= 4 && (Unsigned(p[3]) & (kTextOptionOpaque | kTextOptionClipped))) {
            at(4, 5);
            at(6, 7);
        }
        break;
    case kWmfPatBlt: at(5, 4); break;
    case kWmfBitBlt:
    case kWmfDibBitBlt:
    case kWmfStretchBlt:
    case kWmfDibStretchBlt:
    case kWmfStretchDib:
    case kWmfSetDibToDev:
        if (const std::optional<BlitFields> f = BitmapBlit(function, n)) {
            // A bitmap's source corner counts in the bitmap's own dots, so
            // the drawing is where the destination lies: both its corners.
            at(f->x, f->y);
            std::int16_t farX = Clamp16(std::int32_t{p[f->x]} + p[f->width]);
            std::int16_t farY = Clamp16(std::int32_t{p[f->y]} + p[f->height]);
            v(farX, farY);
        } else if (function == kWmfBitBlt || function == kWmfDibBitBlt) {
            // Without a bitmap the record has a reserved word after the source.
            at(3, 2);
            at(8, 7);
        } else if (function == kWmfStretchBlt || function == kWmfDibStretchBlt) {
            at(5, 4);
            at(10, 9);
        }
        break;
    default: break;
    }
}

ColorRef ColorAt(std::span<const std::int16_t> p, std::size_t i)
{
    if (i + 1 >= p.size())
        return Rgb(0, 0, 0);
    // The high byte of the second word says how the colour is chosen; the
    // picture is true colour, so only red, green and blue count.
    return static_cast<ColorRef>(Unsigned(p[i]) | ((Unsigned(p[i + 1]) & 0xFF) << 16));
}

// Latin-1 bytes as UTF-8.
std::string TextOf(std::span<const std::int16_t> p, std::size_t firstWord, std::size_t length)
{
    std::string text;
    if (firstWord > p.size())
        return text;
    length = std::min(length, (p.size() - firstWord) * 2);
    text.reserve(length);
    for (std::size_t i = 0; i < length; ++i) {
        const std::size_t word = Unsigned(p[firstWord + i / 2]);
        const unsigned char c = static_cast<unsigned char>(i % 2 ? word >> 8 : word & 0xFF);
        if (c < 0x80) {
            text.push_back(static_cast<char>(c));
        } else {
            text.push_back(static_cast<char>(0xC0 | (c >> 6)));
            text.push_back(static_cast<char>(0x80 | (c & 0x3F)));
        }
    }
    return text;
}

Brush BrushOf(int style, ColorRef color, int hatch = 0)
{
    Brush brush;
    brush.style = style;
    brush.color = color;
    brush.hatch = hatch;
    return brush;
}

struct OtherObject {};
using GdiObject = std::variant<std::monostate, Pen, Brush, LogFont, OtherObject>;

struct DrawState {
    Pen pen = MakeDefaultPen();
    Brush brush = BrushOf(BS_SOLID, Rgb(255, 255, 255));
    LogFont font;
    ColorRef textColor = Rgb(0, 0, 0);
    ColorRef bkColor = Rgb(255, 255, 255);
    int bkMode = OPAQUE;
    int rop2 = R2_COPYPEN;
    FillMode fillMode = FillMode::Alternate;
    unsigned textAlign = 0;
    std::optional<std::vector<Rect16>> clip;  // disjoint rectangles in picture dots

    static Pen MakeDefaultPen() { return Pen{PS_SOLID, 1, Rgb(0, 0, 0)}; }
};

class Player {
public:
    Player(const WmfMetafile& metafile, const WmfLayout& layout, MetafileCanvas& canvas)
        : layout_(layout), canvas_(canvas), objects_(metafile.objectCount)
    {
    }

    void Record(std::uint16_t function, std::span<std::int16_t> p, std::span<const std::uint8_t> raw)
    {
        if (const std::optional<BlitFields> blit = BitmapBlit(function, p.size())) {
            DrawBitmap(function, *blit, p, raw);
            return;
        }
        switch (function) {
        case kWmfOffsetClipRgn:
            if (p.size() >= 2)
                OffsetClip(p[1], p[0]);
            return;
        case kWmfSetMapMode:
            if (!p.empty())
                SetMapMode(p[0]);
            return;
        case kWmfSetWindowExt:
            if (p.size() >= 2) {
                Decide(flipY_, p[0]);
                Decide(flipX_, p[1]);
            }
            return;
        case kWmfSetWindowOrg:
        case kWmfSetViewportOrg:
        case kWmfSetViewportExt:
        case kWmfOffsetWindowOrg:
        case kWmfOffsetViewportOrg:
        case kWmfScaleWindowExt:
        case kWmfScaleViewportExt: return;
        default: break;
        }
        bool drawing = false;
        VisitPoints(function, p, [&](std::int16_t& x, std::int16_t& y) {
            drawing = true;
            x = Map(x, layout_.minX, layout_.width, flipX_);
            y = Map(y, layout_.minY, layout_.height, flipY_);
        });
        if (drawing)
            Draw(function, p);
        else
            Attribute(function, p, raw);
    }

private:
    void SetMapMode(std::int16_t mode)
    {
        if (mode == kWmfMapIsotropic || mode == kWmfMapAnisotropic) {
            flipX_ = flipY_ = kUndecided;
        } else if (mode == kWmfMapText) {
            flipX_ = flipY_ = kNoFlip;
        } else {
            flipX_ = kNoFlip;
            flipY_ = kFlip;
        }
    }

    static void Decide(Flip& flip, std::int16_t extent)
    {
        if (flip == kUndecided)
            flip = static_cast<std::uint16_t>(extent) > kWmfFlipExtentAbove ? kFlip : kNoFlip;
    }

    // The measured points all lie within the extent, so the result lies in
    // 0..size; the difference is taken in 32 bits, as a drawing may span more
    // than 16 bits of coordinates.
    std::int16_t Map(std::int32_t value, std::int32_t origin, std::int32_t size, Flip flip) const
    {
        std::int32_t v = (std::int32_t{value} - origin) / layout_.scale;
        if (flip == kFlip)
            v = size - v;
        return static_cast<std::int16_t>(std::clamp<std::int32_t>(v, INT16_MIN, INT16_MAX));
    }

    int Scaled(std::int32_t size, int limit) const
    {
        std::int32_t v = size / layout_.scale;
        if (size != 0 && v == 0)
            v = size < 0 ? -1 : 1;
        return std::clamp<std::int32_t>(v, -limit, limit);
    }

    static std::vector<Point16> PointsOf(std::span<const std::int16_t> p, std::size_t first, std::size_t count)
    {
        std::vector<Point16> points;
        count = std::min(count, first <= p.size() ? (p.size() - first) / 2 : 0);
        points.reserve(count);
        for (std::size_t i = 0; i < count; ++i)
            points.push_back(Point16{p[first + 2 * i], p[first + 2 * i + 1]});
        return points;
    }

    static Rect16 Normalised(std::int16_t x0, std::int16_t y0, std::int16_t x1, std::int16_t y1)
    {
        return Rect16{std::min(x0, x1), std::min(y0, y1), std::max(x0, x1), std::max(y0, y1)};
    }

    // The parameters a drawing record needs before it is drawn; a shorter
    // record had only some of its points moved, and is not drawn.
    static std::size_t WordsNeeded(std::uint16_t function)
    {
        switch (function) {
        case kWmfMoveTo:
        case kWmfLineTo: return 2;
        case kWmfRectangle:
        case kWmfEllipse:
        case kWmfIntersectClipRect:
        case kWmfExcludeClipRect:
        case kWmfSetPixel:
        case kWmfFloodFill: return 4;
        case kWmfExtFloodFill: return 5;
        case kWmfBitBlt:
        case kWmfDibBitBlt: return 9;
        case kWmfStretchBlt:
        case kWmfDibStretchBlt: return 11;
        case kWmfRoundRect:
        case kWmfPatBlt: return 6;
        case kWmfArc:
        case kWmfPie:
        case kWmfChord: return 8;
        default: return 1;
        }
    }

    void Draw(std::uint16_t function, std::span<std::int16_t> p)
    {
        if (p.size() < WordsNeeded(function))
            return;
        switch (function) {
        case kWmfMoveTo: canvas_.MoveTo(p[1], p[0]); break;
        case kWmfLineTo: canvas_.LineTo(p[1], p[0]); break;
        case kWmfPolyline: canvas_.Polyline(PointsOf(p, 1, Unsigned(p[0]))); break;
        case kWmfPolygon: canvas_.Polygon(PointsOf(p, 1, Unsigned(p[0])), state_.fillMode); break;
        case kWmfPolyPolygon: PolyPolygon(p); break;
        case kWmfRectangle: {
            const Rect16 r = Normalised(p[3], p[2], p[1], p[0]);
            canvas_.Rectangle(r.left, r.top, r.right, r.bottom);
            break;
        }
        case kWmfEllipse: {
            const Rect16 r = Normalised(p[3], p[2], p[1], p[0]);
            canvas_.Ellipse(r.left, r.top, r.right, r.bottom);
            break;
        }
        case kWmfRoundRect:
            if (p.size() >= 6) {
                const Rect16 r = Normalised(p[5], p[4], p[3], p[2]);
                canvas_.RoundRect(r.left, r.top, r.right, r.bottom, std::abs(Scaled(p[1], INT16_MAX)),
                                  std::abs(Scaled(p[0], INT16_MAX)));
            }
            break;
        case kWmfArc:
        case kWmfPie:
        case kWmfChord:
            if (p.size() >= 8)
                Curve(function, p);
            break;
        case kWmfSetPixel:
            if (p.size() >= 4)
                canvas_.SetPixel(p[3], p[2], ColorAt(p, 0));
            break;
        case kWmfTextOut: {
            const std::size_t length = Unsigned(p[0]);
            const std::size_t stringWords = (length + 1) / 2;
            if (p.size() >= 3 + stringWords)
                canvas_.TextOut(p[2 + stringWords], p[1 + stringWords], TextOf(p, 1, length), state_.textAlign);
            break;
        }
        case kWmfExtTextOut: ExtTextOut(p); break;
        case kWmfPatBlt: PatBlt(p); break;
        case kWmfIntersectClipRect: IntersectClip(Normalised(p[3], p[2], p[1], p[0])); break;
        case kWmfExcludeClipRect: ExcludeClip(Normalised(p[3], p[2], p[1], p[0])); break;
        case kWmfFloodFill: canvas_.FloodFill(p[3], p[2], ColorAt(p, 0), false); break;
        case kWmfExtFloodFill: canvas_.FloodFill(p[4], p[3], ColorAt(p, 1), p[0] == kWmfFloodSurface); break;
        case kWmfBitBlt:
        case kWmfDibBitBlt:
            // The picture as its own source: only operations without one.
            // rop, source y and x, a reserved word, height, width, y, x.
            BlitWithoutSource(p[8], p[7], p[6], p[5], p);
            break;
        case kWmfStretchBlt:
        case kWmfDibStretchBlt:
            // rop, source height, width, y, x, a reserved word, height, width, y, x.
            BlitWithoutSource(p[10], p[9], p[8], p[7], p);
            break;
        default: break;
        }
    }

    Rect16 Picture() const
    {
        return Rect16{0, 0, static_cast<std::int16_t>(canvas_.Width()), static_cast<std::int16_t>(canvas_.Height())};
    }

    static Rect16 Intersection(const Rect16& a, const Rect16& b)
    {
        Rect16 r{std::max(a.left, b.left), std::max(a.top, b.top), std::min(a.right, b.right),
                 std::min(a.bottom, b.bottom)};
        if (r.left >= r.right || r.top >= r.bottom)
            return Rect16{};
        return r;
    }

    static bool Empty(const Rect16& r) { return r.left >= r.right || r.top >= r.bottom; }

    void ApplyClip() { canvas_.SetClip(state_.clip ? &*state_.clip : nullptr); }

    void IntersectClip(const Rect16& r)
    {
        std::vector<Rect16> next;
        for (const Rect16& c : state_.clip ? *state_.clip : std::vector<Rect16>{Picture()})
            if (const Rect16 i = Intersection(c, r); !Empty(i))
                next.push_back(i);
        state_.clip = std::move(next);
        ApplyClip();
    }

    // Each clip rectangle loses the part under r: what lies above and below
    // it across the whole width, and what lies left and right of it between.
    void ExcludeClip(const Rect16& r)
    {
        std::vector<Rect16> next;
        for (const Rect16& c : state_.clip ? *state_.clip : std::vector<Rect16>{Picture()}) {
            const Rect16 cut = Intersection(c, r);
            if (Empty(cut)) {
                next.push_back(c);
                continue;
            }
            const Rect16 pieces[] = {{c.left, c.top, c.right, cut.top},
                                     {c.left, cut.bottom, c.right, c.bottom},
                                     {c.left, cut.top, cut.left, cut.bottom},
                                     {cut.right, cut.top, c.right, cut.bottom}};
            for (const Rect16& piece : pieces)
                if (!Empty(piece))
                    next.push_back(piece);
        }
        if (next.size() > kWmfMostClipRects)
            return;
        state_.clip = std::move(next);
        ApplyClip();
    }

    // The offset is a distance, so only the scale and the flips act on it.
    void OffsetClip(std::int16_t dx, std::int16_t dy)
    {
        if (!state_.clip)
            return;
        const int x = Scaled(flipX_ == kFlip ? -std::int32_t{dx} : dx, INT16_MAX);
        const int y = Scaled(flipY_ == kFlip ? -std::int32_t{dy} : dy, INT16_MAX);
        std::vector<Rect16> next;
        for (const Rect16& c : *state_.clip) {
            const Rect16 moved{Clamp16(c.left + x), Clamp16(c.top + y), Clamp16(c.right + x), Clamp16(c.bottom + y)};
            if (const Rect16 i = Intersection(moved, Picture()); !Empty(i))
                next.push_back(i);
        }
        state_.clip = std::move(next);
        ApplyClip();
    }

    // A destination corner (already moved into the picture) and a logical
    // size: the picture's rectangle, kept inside the picture.
    Rect16 DeviceRect(std::int16_t x, std::int16_t y, std::int16_t width, std::int16_t height) const
    {
        int w = Scaled(width, INT16_MAX);
        int h = Scaled(height, INT16_MAX);
        if (flipX_ == kFlip)
            w = -w;
        if (flipY_ == kFlip)
            h = -h;
        return Intersection(Normalised(x, y, Clamp16(x + w), Clamp16(y + h)), Picture());
    }

    void BlitWithoutSource(std::int16_t x, std::int16_t y, std::int16_t width, std::int16_t height,
                           std::span<const std::int16_t> p)
    {
        const std::uint32_t rop = static_cast<std::uint32_t>(Unsigned(p[0]) | (Unsigned(p[1]) << 16));
        if (Rop3(Rop3Table(rop)).UsesSource())
            return;
        if (const Rect16 r = DeviceRect(x, y, width, height); !Empty(r))
            canvas_.Blit(r, nullptr, rop);
    }

    // The bitmap of an old record: a device bitmap whose one-bit dots take
    // the text colour for 0 and the background colour for 1, as they would
    // on the device; other depths than 1 and 24 are not drawn.
    bool DeviceBitmap(std::span<const std::uint8_t> raw, std::size_t bitsAt, DibView& out)
    {
        ByteReader in(raw);
        (void)in.U16();  // type
        const int width = in.I16();
        const int height = in.I16();
        const int rowBytes = in.I16();
        const int planes = in.U8();
        const int bitCount = in.U8();
        if (!in.Ok() || planes != 1 || (bitCount != 1 && bitCount != 24) || width < 1 || height < 1 ||
            rowBytes < (width * bitCount + 7) / 8 || bitsAt > raw.size() ||
            (raw.size() - bitsAt) / static_cast<std::size_t>(rowBytes) < static_cast<std::size_t>(height))
            return false;
        for (const auto& [i, c] : {std::pair{0, state_.textColor}, std::pair{1, state_.bkColor}}) {
            monoColours_[i * 4 + 0] = BlueOf(c);
            monoColours_[i * 4 + 1] = GreenOf(c);
            monoColours_[i * 4 + 2] = RedOf(c);
            monoColours_[i * 4 + 3] = 0;
        }
        out = DibView{width, height, true, bitCount, rowBytes, bitCount == 1 ? 2 : 0, monoColours_.data(),
                      raw.data() + bitsAt};
        return true;
    }

    // The bitmap of a device-independent record: a packed picture. Colour
    // tables of palette indices have no colours to draw with here.
    static bool IndependentBitmap(std::span<const std::uint8_t> raw, bool paletteColours, DibView& out)
    {
        if (DibParse(std::as_bytes(raw), out) < 0)
            return false;
        return !(paletteColours && out.bitCount <= 8);
    }

    void DrawBitmap(std::uint16_t function, const BlitFields& f, std::span<const std::int16_t> p,
                    std::span<const std::uint8_t> raw)
    {
        const std::size_t bitmapAt = f.bitmapWord * 2;
        DibView dib;
        const bool old = function == kWmfBitBlt || function == kWmfStretchBlt;
        const bool independent = function == kWmfStretchDib || function == kWmfSetDibToDev;
        const bool paletteColours = (function == kWmfStretchDib && p[2] == kWmfDibPaletteColours) ||
                                    (function == kWmfSetDibToDev && p[0] == kWmfDibPaletteColours);
        if (old ? !DeviceBitmap(raw.subspan(bitmapAt), kBitmap16HeaderBytes, dib)
                : !IndependentBitmap(raw.subspan(bitmapAt), paletteColours, dib))
            return;
        std::uint32_t rop = SRCCOPY;
        if (function != kWmfSetDibToDev)
            rop = static_cast<std::uint32_t>(Unsigned(p[0]) | (Unsigned(p[1]) << 16));
        int sw = f.stretch ? p[f.sourceWidth] : p[f.width];
        int sh = f.stretch ? p[f.sourceHeight] : p[f.height];
        int sx = p[f.sx];
        int sy = p[f.sy];
        if (sw == 0 || sh == 0 || p[f.width] == 0 || p[f.height] == 0)
            return;
        // A negative source size runs from the corner back: the same dots,
        // mirrored.
        bool mirrorX = false, mirrorY = false;
        if (sw < 0) {
            sx += sw;
            sw = -sw;
            mirrorX = true;
        }
        if (sh < 0) {
            sy += sh;
            sh = -sh;
            mirrorY = true;
        }
        // The records that draw a packed picture count its rows from the
        // bottom, as the picture stores them; the others from the top.
        const int top = independent && !dib.topDown ? dib.height - sy - sh : sy;
        // The destination's two corners, each moved into the picture: a
        // flip turns a positive size negative, and a negative size in the
        // picture shows the bitmap mirrored.
        const std::int32_t x0 = Map(p[f.x], layout_.minX, layout_.width, flipX_);
        const std::int32_t x1 = Map(std::int32_t{p[f.x]} + p[f.width], layout_.minX, layout_.width, flipX_);
        const std::int32_t y0 = Map(p[f.y], layout_.minY, layout_.height, flipY_);
        const std::int32_t y1 = Map(std::int32_t{p[f.y]} + p[f.height], layout_.minY, layout_.height, flipY_);
        mirrorX ^= x1 < x0;
        mirrorY ^= y1 < y0;
        const std::int32_t left = std::min(x0, x1), top0 = std::min(y0, y1);
        const std::int32_t width = std::max<std::int32_t>(1, std::abs(x1 - x0));
        const std::int32_t height = std::max<std::int32_t>(1, std::abs(y1 - y0));
        // Only dots on the picture whose source lies inside the bitmap.
        auto sourceColumn = [&](std::int32_t c) {
            const std::int64_t u = mirrorX ? width - 1 - (c - left) : c - left;
            return sx + u * sw / width;
        };
        auto sourceRow = [&](std::int32_t r) {
            const std::int64_t v = mirrorY ? height - 1 - (r - top0) : r - top0;
            return top + v * sh / height;
        };
        std::int32_t c0 = std::max<std::int32_t>(left, 0), c1 = std::min<std::int32_t>(left + width, canvas_.Width());
        std::int32_t r0 = std::max<std::int32_t>(top0, 0), r1 = std::min<std::int32_t>(top0 + height, canvas_.Height());
        auto inColumns = [&](std::int32_t c) { const std::int64_t s = sourceColumn(c); return s >= 0 && s < dib.width; };
        auto inRows = [&](std::int32_t r) { const std::int64_t s = sourceRow(r); return s >= 0 && s < dib.height; };
        while (c0 < c1 && !inColumns(c0))
            ++c0;
        while (c1 > c0 && !inColumns(c1 - 1))
            --c1;
        while (r0 < r1 && !inRows(r0))
            ++r0;
        while (r1 > r0 && !inRows(r1 - 1))
            --r1;
        if (c0 >= c1 || r0 >= r1)
            return;
        const Rect16 rect{Clamp16(c0), Clamp16(r0), Clamp16(c1), Clamp16(r1)};
        if (!Rop3(Rop3Table(rop)).UsesSource()) {
            canvas_.Blit(rect, nullptr, rop);
            return;
        }
        const std::int64_t a = std::min(sourceColumn(c0), sourceColumn(c1 - 1));
        const std::int64_t b = std::max(sourceColumn(c0), sourceColumn(c1 - 1)) + 1;
        std::vector<std::uint32_t> pixels, decoded;
        try {
            pixels.resize(static_cast<std::size_t>(c1 - c0) * static_cast<std::size_t>(r1 - r0));
            decoded.resize(static_cast<std::size_t>(b - a));
        } catch (const std::bad_alloc&) {
            return;
        }
        std::int64_t decodedRow = -1;
        std::uint32_t* out = pixels.data();
        for (std::int32_t r = r0; r < r1; ++r) {
            if (const std::int64_t s = sourceRow(r); s != decodedRow) {
                DibDecodeRow(dib, static_cast<int>(s), static_cast<int>(a), static_cast<int>(b - a), decoded.data());
                decodedRow = s;
            }
            for (std::int32_t c = c0; c < c1; ++c)
                *out++ = decoded[static_cast<std::size_t>(sourceColumn(c) - a)] & 0xFFFFFFu;
        }
        canvas_.Blit(rect, pixels.data(), rop);
    }

    // The polygons filled as one outline (each ring, and back along the same
    // line to the first ring's start, so the joins enclose nothing), then
    // each ring outlined with the pen.
    void PolyPolygon(std::span<const std::int16_t> p)
    {
        const std::size_t polygons = Unsigned(p[0]);
        if (polygons == 0 || polygons > p.size() - 1)
            return;
        std::vector<Point16> all;
        std::vector<std::vector<Point16>> rings;
        std::size_t next = 1 + polygons;
        for (std::size_t i = 0; i < polygons; ++i) {
            std::vector<Point16> ring = PointsOf(p, next, Unsigned(p[1 + i]));
            next += ring.size() * 2;
            if (ring.empty())
                continue;
            all.insert(all.end(), ring.begin(), ring.end());
            all.push_back(ring.front());
            if (!rings.empty())
                all.push_back(rings.front().front());
            rings.push_back(std::move(ring));
        }
        if (rings.empty())
            return;
        canvas_.FillPolygon(all, state_.fillMode);
        if (state_.pen.style == PS_NULL)
            return;
        for (std::vector<Point16>& ring : rings) {
            ring.push_back(ring.front());
            canvas_.Polyline(ring);
        }
    }

    // Arcs run anticlockwise as seen on the picture; a flip of one axis turns
    // the drawing over, so the two ends swap.
    void Curve(std::uint16_t function, std::span<const std::int16_t> p)
    {
        const Rect16 box = Normalised(p[7], p[6], p[5], p[4]);
        double sx = p[3], sy = p[2], ex = p[1], ey = p[0];
        if ((flipX_ == kFlip) != (flipY_ == kFlip)) {
            std::swap(sx, ex);
            std::swap(sy, ey);
        }
        const double cx = (box.left + box.right) / 2.0;
        const double cy = (box.top + box.bottom) / 2.0;
        const double rx = (box.right - box.left) / 2.0;
        const double ry = (box.bottom - box.top) / 2.0;
        const double a0 = std::atan2(cy - sy, sx - cx);
        double a1 = std::atan2(cy - ey, ex - cx);
        if (a1 <= a0)
            a1 += 2 * std::numbers::pi;
        const int segments = std::clamp(static_cast<int>((rx + ry) * (a1 - a0) / 4), 8, kMostArcSegments);
        std::vector<Point16> points;
        points.reserve(static_cast<std::size_t>(segments) + 2);
        if (function == kWmfPie)
            points.push_back(Point16{static_cast<std::int16_t>(std::lround(cx)), static_cast<std::int16_t>(std::lround(cy))});
        for (int i = 0; i <= segments; ++i) {
            const double a = a0 + (a1 - a0) * i / segments;
            points.push_back(Point16{static_cast<std::int16_t>(std::lround(cx + rx * std::cos(a))),
                                     static_cast<std::int16_t>(std::lround(cy - ry * std::sin(a)))});
        }
        if (function == kWmfArc)
            canvas_.Polyline(points);
        else
            canvas_.Polygon(points, state_.fillMode);
    }

    void ExtTextOut(std::span<const std::int16_t> p)
    {
        if (p.size() < 4)
            return;
        const std::size_t length = Unsigned(p[2]);
        const std::uint16_t options = static_cast<std::uint16_t>(p[3]);
        std::size_t first = 4;
        if (options & (kTextOptionOpaque | kTextOptionClipped)) {
            if (p.size() < 8)
                return;
            if (options & kTextOptionOpaque)
                canvas_.FillRect(Normalised(p[4], p[5], p[6], p[7]), state_.bkColor);
            first = 8;
        }
        canvas_.TextOut(p[1], p[0], TextOf(p, first, length), state_.textAlign);
    }

    void PatBlt(std::span<const std::int16_t> p)
    {
        if (p.size() < 6)
            return;
        const std::uint32_t rop = static_cast<std::uint32_t>(Unsigned(p[0]) | (Unsigned(p[1]) << 16));
        if (Rop3(Rop3Table(rop)).UsesSource())
            return;
        if (const Rect16 r = DeviceRect(p[5], p[4], p[3], p[2]); !Empty(r))
            canvas_.Blit(r, nullptr, rop);
    }

    void Attribute(std::uint16_t function, std::span<const std::int16_t> p, std::span<const std::uint8_t> raw)
    {
        switch (function) {
        case kWmfSetBkMode:
            if (!p.empty() && (p[0] == TRANSPARENT || p[0] == OPAQUE))
                canvas_.SetBkMode(state_.bkMode = p[0]);
            break;
        case kWmfSetRop2:
            if (!p.empty() && p[0] >= 1 && p[0] <= 16)
                canvas_.SetROP2(state_.rop2 = p[0]);
            break;
        case kWmfSetPolyFillMode:
            if (!p.empty())
                state_.fillMode = p[0] == 2 ? FillMode::Winding : FillMode::Alternate;
            break;
        case kWmfSetTextAlign:
            if (!p.empty())
                state_.textAlign = static_cast<std::uint16_t>(p[0]);
            break;
        case kWmfSetBkColor: canvas_.SetBkColor(state_.bkColor = ColorAt(p, 0)); break;
        case kWmfSetTextColor: canvas_.SetTextColor(state_.textColor = ColorAt(p, 0)); break;
        case kWmfCreatePenIndirect: {
            Pen pen{p.size() >= 1 && p[0] == kPenStyleNull ? PS_NULL : PS_SOLID,
                    p.size() >= 2 ? std::abs(Scaled(p[1], kLargestPenWidth)) : 1, ColorAt(p, 3)};
            Create(pen);
            break;
        }
        case kWmfCreateBrushIndirect: {
            Brush brush = NoBrush();
            const std::int16_t style = p.empty() ? -1 : p[0];
            if (style == kBrushStyleSolid) {
                brush = BrushOf(BS_SOLID, ColorAt(p, 1));
            } else if (style == kBrushStyleHatched && p.size() >= 4 && p[3] >= 0 && p[3] <= kLastHatch) {
                brush = BrushOf(BS_HATCHED, ColorAt(p, 1), p[3]);
            }
            Create(brush);
            break;
        }
        case kWmfCreateFontIndirect: Create(FontOf(p)); break;
        case kWmfCreatePatternBrush: Create(OldPatternBrush(raw)); break;
        case kWmfDibCreatePatternBrush: Create(IndependentPatternBrush(p, raw)); break;
        case kWmfCreatePalette:
        case kWmfCreateRegion: Create(OtherObject{}); break;
        case kWmfSelectObject:
            if (!p.empty())
                Select(Unsigned(p[0]));
            break;
        case kWmfDeleteObject:
            if (!p.empty() && Unsigned(p[0]) < objects_.size())
                objects_[Unsigned(p[0])] = std::monostate{};
            break;
        case kWmfSaveDc:
            if (saved_.size() < kMostSavedStates)
                saved_.push_back(state_);
            break;
        case kWmfRestoreDc:
            if (!p.empty())
                Restore(p[0]);
            break;
        default: break;
        }
    }

    static Brush NoBrush() { return BrushOf(BS_NULL, 0); }

    // The pattern's top-left 8 x 8 dots, a smaller bitmap repeated; a brush
    // whose bitmap cannot be read paints nothing.
    static Brush ColoursOf(const DibView& dib)
    {
        std::array<ColorRef, 64> colours{};
        std::uint32_t row[8];
        const int across = std::min(dib.width, 8);
        for (int y = 0; y < 8; ++y) {
            DibDecodeRow(dib, y % dib.height, 0, across, row);
            for (int x = 0; x < 8; ++x) {
                const std::uint32_t c = row[x % across];
                colours[static_cast<std::size_t>(y * 8 + x)] = Rgb((c >> 16) & 0xFF, (c >> 8) & 0xFF, c & 0xFF);
            }
        }
        Brush brush = BrushOf(BS_DIBPATTERN, 0);
        brush.colors = colours;
        return brush;
    }

    // An old pattern brush: a one-bit bitmap is a two-colour pattern that
    // takes the text and background colours when it paints.
    Brush OldPatternBrush(std::span<const std::uint8_t> raw)
    {
        DibView dib;
        if (!DeviceBitmap(raw, kPatternBrushBitsAt, dib))
            return NoBrush();
        if (dib.bitCount != 1)
            return ColoursOf(dib);
        std::array<std::uint8_t, 8> rows{};
        for (int y = 0; y < 8; ++y) {
            const std::uint8_t* bits = dib.bits + static_cast<std::size_t>(y % dib.height) * dib.rowBytes;
            for (int x = 0; x < 8; ++x) {
                const int sx = x % dib.width;
                if ((bits[sx / 8] >> (7 - sx % 8)) & 1)
                    rows[static_cast<std::size_t>(y)] |= static_cast<std::uint8_t>(0x80 >> x);
            }
        }
        Brush brush = BrushOf(BS_PATTERN, 0);
        brush.pattern = rows;
        return brush;
    }

    Brush IndependentPatternBrush(std::span<const std::int16_t> p, std::span<const std::uint8_t> raw)
    {
        // Style and colour use come before the packed picture; a pattern of
        // the plain kind always has colours of its own.
        if (p.size() < 2)
            return NoBrush();
        const bool paletteColours = p[0] != kBrushStylePattern && p[1] == kWmfDibPaletteColours;
        DibView dib;
        if (!IndependentBitmap(raw.subspan(4), paletteColours, dib))
            return NoBrush();
        return ColoursOf(dib);
    }

    LogFont FontOf(std::span<const std::int16_t> p) const
    {
        LogFont font;
        if (p.size() < kFontFaceWord)
            return font;
        font.height = Scaled(p[0], kLargestFontHeight);
        font.width = std::abs(Scaled(p[1], kLargestFontHeight));
        font.escapement = p[2];
        font.orientation = p[3];
        font.weight = std::clamp<int>(p[4], 0, 1000);
        font.italic = (Unsigned(p[5]) & 0xFF) != 0;
        font.underline = (Unsigned(p[5]) >> 8) != 0;
        font.strikeOut = (Unsigned(p[6]) & 0xFF) != 0;
        font.charSet = static_cast<std::uint8_t>(Unsigned(p[6]) >> 8);
        font.pitchAndFamily = static_cast<std::uint8_t>(Unsigned(p[8]) >> 8);
        std::string face = TextOf(p, kFontFaceWord, kFontFaceBytes);
        face.resize(std::min(face.size(), face.find('\0')));
        font.face = std::move(face);
        return font;
    }

    void Create(GdiObject object)
    {
        for (GdiObject& slot : objects_) {
            if (std::holds_alternative<std::monostate>(slot)) {
                slot = std::move(object);
                return;
            }
        }
    }

    void Select(std::size_t index)
    {
        if (index >= objects_.size())
            return;
        const GdiObject& object = objects_[index];
        if (const Pen* pen = std::get_if<Pen>(&object)) {
            canvas_.SetPen(state_.pen = *pen);
        } else if (const Brush* brush = std::get_if<Brush>(&object)) {
            canvas_.SetBrush(state_.brush = *brush);
        } else if (const LogFont* font = std::get_if<LogFont>(&object)) {
            canvas_.SetFont(state_.font = *font);
        }
    }

    void Restore(std::int16_t which)
    {
        std::size_t keep;
        if (which < 0) {
            const std::size_t back = static_cast<std::size_t>(-std::int32_t{which});
            if (back > saved_.size())
                return;
            keep = saved_.size() - back;
        } else {
            if (which == 0 || static_cast<std::size_t>(which) > saved_.size())
                return;
            keep = static_cast<std::size_t>(which) - 1;
        }
        state_ = saved_[keep];
        saved_.resize(keep);
        canvas_.SetPen(state_.pen);
        canvas_.SetBrush(state_.brush);
        canvas_.SetFont(state_.font);
        canvas_.SetTextColor(state_.textColor);
        canvas_.SetBkColor(state_.bkColor);
        canvas_.SetBkMode(state_.bkMode);
        canvas_.SetROP2(state_.rop2);
        ApplyClip();
    }

    const WmfLayout& layout_;
    MetafileCanvas& canvas_;
    // The two colours of a one-bit device bitmap while it is drawn.
    std::array<std::uint8_t, 8> monoColours_{};
    std::vector<GdiObject> objects_;
    std::vector<DrawState> saved_;
    DrawState state_;
    Flip flipX_ = kUndecided;
    Flip flipY_ = kUndecided;
};

}  // namespace

Status WmfRead(std::span<const std::uint8_t> bytes, WmfMetafile* out)
{
    if (!out || bytes.size() > kWmfMaxBytes)
        return kStatusUnsupported;
    ByteReader in(bytes);
    std::size_t start = 0;
    if (in.U32() == kWmfPlaceableKey)
        start = kWmfPlaceableBytes;
    in.Seek(std::min(start, bytes.size()));
    const std::uint16_t type = in.U16();
    const std::uint16_t headerWords = in.U16();
    (void)in.U16();  // version: files of every version keep the same records
    (void)in.U32();  // size in words: the records themselves say where they end
    const std::uint16_t objectCount = in.U16();
    (void)in.U32();  // the largest record: each record is checked as it comes
    (void)in.U16();  // unused
    if (!in.Ok() ||
        (type != kMetafileTypeMemory && type != kMetafileTypeDisk) || headerWords != kHeaderWords)
        return kStatusUnsupported;
    try {
        out->bytes.assign(bytes.begin(), bytes.end());
    } catch (const std::bad_alloc&) {
        return kStatusNoMemory;
    }
    out->firstRecord = start + kWmfHeaderBytes;
    out->objectCount = objectCount;
    return kStatusOk;
}

Status WmfMeasure(const WmfMetafile& metafile, WmfLayout* out)
{
    if (!out)
        return kStatusUnsupported;
    bool any = false;
    std::int32_t minX = 0, minY = 0, maxX = 0, maxY = 0;
    ForEachRecord(metafile, [&](std::uint16_t function, std::span<std::int16_t> p, std::span<const std::uint8_t>) {
        VisitPoints(function, p, [&](std::int16_t x, std::int16_t y) {
            if (!any) {
                minX = maxX = x;
                minY = maxY = y;
                any = true;
                return;
            }
            minX = std::min<std::int32_t>(minX, x);
            maxX = std::max<std::int32_t>(maxX, x);
            minY = std::min<std::int32_t>(minY, y);
            maxY = std::max<std::int32_t>(maxY, y);
        });
    });
    if (!any)
        return kStatusUnsupported;
    WmfLayout layout;
    layout.minX = minX;
    layout.minY = minY;
    layout.maxX = maxX;
    layout.maxY = maxY;
    const std::int32_t width = maxX - minX;
    const std::int32_t height = maxY - minY;
    layout.scale = std::max<std::int32_t>(1, std::max(width, height) / kWmfScaleDivisor);
    // A drawing of one line or one point still makes a picture.
    layout.width = std::max<std::int32_t>(1, width / layout.scale);
    layout.height = std::max<std::int32_t>(1, height / layout.scale);
    *out = layout;
    return kStatusOk;
}

void WmfPlay(const WmfMetafile& metafile, const WmfLayout& layout, MetafileCanvas& canvas)
{
    if (layout.scale < 1)
        return;
    Player player(metafile, layout, canvas);
    ForEachRecord(metafile, [&](std::uint16_t function, std::span<std::int16_t> p, std::span<const std::uint8_t> raw) {
        player.Record(function, p, raw);
    });
}
