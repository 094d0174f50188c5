#include "formats/wmf_player.h"

#include <algorithm>
#include <cmath>
#include <new>
#include <numbers>
#include <optional>
#include <string>
#include <variant>

#include "platform/byte_io.h"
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
// Raster operations of PatBlt that need no brush.
constexpr std::uint32_t kRopBlackness = 0x00000042u;
constexpr std::uint32_t kRopWhiteness = 0x00FF0062u;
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
        f(function, std::span<std::int16_t>(params));
        at += std::size_t(sizeWords) * 2;
    }
}

std::size_t Unsigned(std::int16_t word) { return static_cast<std::uint16_t>(word); }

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
        // Without a bitmap the record has a reserved word after the source.
        at(3, 2);
        if (n == 9)
            at(8, 7);
        else
            at(7, 6);
        break;
    case kWmfStretchBlt:
    case kWmfDibStretchBlt:
        at(5, 4);
        if (n == 11)
            at(10, 9);
        else
            at(9, 8);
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

struct OtherObject {};
using GdiObject = std::variant<std::monostate, Pen, Brush, LogFont, OtherObject>;

struct DrawState {
    Pen pen = MakeDefaultPen();
    Brush brush = Brush{BS_SOLID, Rgb(255, 255, 255), 0, {}};
    LogFont font;
    ColorRef textColor = Rgb(0, 0, 0);
    ColorRef bkColor = Rgb(255, 255, 255);
    int bkMode = OPAQUE;
    int rop2 = R2_COPYPEN;
    FillMode fillMode = FillMode::Alternate;
    unsigned textAlign = 0;
    std::optional<Rect16> clip;

    static Pen MakeDefaultPen() { return Pen{PS_SOLID, 1, Rgb(0, 0, 0)}; }
};

class Player {
public:
    Player(const WmfMetafile& metafile, const WmfLayout& layout, MetafileCanvas& canvas)
        : layout_(layout), canvas_(canvas), objects_(metafile.objectCount)
    {
    }

    void Record(std::uint16_t function, std::span<std::int16_t> p)
    {
        switch (function) {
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
            Attribute(function, p);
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
    std::int16_t Map(std::int16_t value, std::int32_t origin, std::int32_t size, Flip flip) const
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
        case kWmfSetPixel: return 4;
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
        case kWmfIntersectClipRect: {
            Rect16 r = Normalised(p[3], p[2], p[1], p[0]);
            if (state_.clip) {
                r.left = std::max(r.left, state_.clip->left);
                r.top = std::max(r.top, state_.clip->top);
                r.right = std::max(r.left, std::min(r.right, state_.clip->right));
                r.bottom = std::max(r.top, std::min(r.bottom, state_.clip->bottom));
            }
            state_.clip = r;
            canvas_.SetClip(&*state_.clip);
            break;
        }
        default:
            // Excluded clip rectangles, moved clip regions, flood fills and
            // bitmaps are measured but not drawn.
            break;
        }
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
        int width = Scaled(p[3], INT16_MAX);
        int height = Scaled(p[2], INT16_MAX);
        if (flipX_ == kFlip)
            width = -width;
        if (flipY_ == kFlip)
            height = -height;
        const Rect16 r = Normalised(p[5], p[4], static_cast<std::int16_t>(std::clamp(p[5] + width, INT16_MIN + 0, INT16_MAX + 0)),
                                    static_cast<std::int16_t>(std::clamp(p[4] + height, INT16_MIN + 0, INT16_MAX + 0)));
        if (rop == kRopWhiteness)
            canvas_.FillRect(r, Rgb(255, 255, 255));
        else if (rop == kRopBlackness)
            canvas_.FillRect(r, Rgb(0, 0, 0));
        else if (state_.brush.style == BS_SOLID)
            canvas_.FillRect(r, state_.brush.color);
    }

    void Attribute(std::uint16_t function, std::span<const std::int16_t> p)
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
                brush = Brush{BS_SOLID, ColorAt(p, 1), 0, {}};
            } else if (style == kBrushStyleHatched && p.size() >= 4 && p[3] >= 0 && p[3] <= kLastHatch) {
                brush = Brush{BS_HATCHED, ColorAt(p, 1), p[3], {}};
            }
            Create(brush);
            break;
        }
        case kWmfCreateFontIndirect: Create(FontOf(p)); break;
        case kWmfCreatePalette:
        case kWmfCreatePatternBrush:
        case kWmfDibCreatePatternBrush:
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

    static Brush NoBrush() { return Brush{BS_NULL, 0, 0, {}}; }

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
        } else if (std::holds_alternative<OtherObject>(object)) {
            // Pattern brushes are not drawn: the shapes go unfilled rather
            // than filled with a colour the drawing does not have.
            canvas_.SetBrush(state_.brush = NoBrush());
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
        canvas_.SetClip(state_.clip ? &*state_.clip : nullptr);
    }

    const WmfLayout& layout_;
    MetafileCanvas& canvas_;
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
    ForEachRecord(metafile, [&](std::uint16_t function, std::span<std::int16_t> p) {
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
    ForEachRecord(metafile,
                  [&](std::uint16_t function, std::span<std::int16_t> p) { player.Record(function, p); });
}
