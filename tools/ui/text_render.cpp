#include "tools/ui/text_render.h"

#include <algorithm>
#include <cstdlib>
#include <new>

#include "document/image_record.h"
#include "document/palette_record.h"
#include "platform/dc.h"
#include "platform/surface.h"
#include "store/region_buffers.h"
#include "tools/text_object.h"

namespace {

// Pixels moved through the region buffer at a time.
constexpr int kRenderBandPixels = 16384;
// A laid-out pixel darker than this is ink.
constexpr int kInkThreshold = 128;

unsigned LayoutFormat(const CTextObject& object)
{
    unsigned format = DT_NOPREFIX | DT_WORDBREAK;
    if (object.alignment == kTextAlignCentre)
        format |= DT_CENTER;
    else if (object.alignment == kTextAlignRight)
        format |= DT_RIGHT;
    return format;
}

}  // namespace

bool TextGlyphMask(const CTextObject& object, int imageHeight, TextMask* mask)
{
    const int width = object.box.right - object.box.left;
    const int height = object.box.bottom - object.box.top;
    if (width <= 0 || height <= 0)
        return false;
    Surface surface;
    if (surface.Create(width, height) < 0)
        return false;
    surface.Fill(Rgb(255, 255, 255));
    CTextObject styled(object);
    LogFont font = styled.StyledFont();
    font.height = styled.ScaledFontHeight(imageHeight, 1, 1);
    {
        Dc dc;
        dc.SelectBitmap(&surface);
        dc.SelectFont(font);
        dc.SetBkMode(TRANSPARENT);
        dc.SetTextColor(Rgb(0, 0, 0));
        Rect16 rect{0, 0, static_cast<std::int16_t>(width), static_cast<std::int16_t>(height)};
        (void)dc.DrawText(styled.GetDisplayText(), rect, LayoutFormat(object));
        dc.SelectBitmap(nullptr);
    }
    try {
        mask->bytes.assign(static_cast<std::size_t>(width) * static_cast<std::size_t>(height), 0);
    } catch (const std::bad_alloc&) {
        return false;
    }
    mask->width = width;
    mask->height = height;
    for (int y = 0; y < height; ++y) {
        const std::uint32_t* row = surface.Row(y);
        std::uint8_t* out = mask->bytes.data() + static_cast<std::size_t>(y) * width;
        for (int x = 0; x < width; ++x) {
            const ColorRef c = ColorOfPixel(row[x]);
            const int light = (RedOf(c) + GreenOf(c) + BlueOf(c)) / 3;
            out[x] = light < kInkThreshold ? 255 : 0;
        }
    }
    return true;
}

void TextMaskErodeEdges(TextMask* mask)
{
    const int w = mask->width, h = mask->height;
    if (w <= 0 || h <= 0)
        return;
    const std::vector<std::uint8_t> source = mask->bytes;
    const auto at = [&](int x, int y) -> int {
        return x < 0 || y < 0 || x >= w || y >= h ? 0 : source[static_cast<std::size_t>(y) * w + x];
    };
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const int mean = (at(x - 1, y) + at(x + 1, y) + at(x, y - 1) + at(x, y + 1)) / 4;
            std::uint8_t& b = mask->bytes[static_cast<std::size_t>(y) * w + x];
            b = static_cast<std::uint8_t>(b & mean);
        }
}

Status RenderTextObject(ImageRecord* image, ViewContext*, const CTextObject& object)
{
    if (!image)
        return kStatusUnsupported;
    const ImageBuffer& buffer = image->buffers[0];
    TextMask mask;
    if (!TextGlyphMask(object, static_cast<int>(image->height), &mask))
        return object.box.IsEmpty() ? kStatusOk : kStatusNoMemory;
    if (object.smoothEdges)
        TextMaskErodeEdges(&mask);

    Rect16 area = object.box;
    const Rect16 bounds{0, 0, static_cast<std::int16_t>(buffer.width), static_cast<std::int16_t>(buffer.height)};
    if (!area.Intersect(bounds))
        return kStatusOk;
    const int w = area.right - area.left;
    const bool colour = buffer.depth >= 24;
    const bool indexed = image->imageType == kImageTypeIndexed;
    const int bytes = colour ? 3 : 1;
    const std::uint8_t requested = colour ? 7 : 1;
    const std::uint8_t viewMode = colour ? kTmmViewRgb : kTmmViewNative;
    std::uint8_t ink[3] = {object.colour[0], object.colour[1], object.colour[2]};
    if (indexed)
        ink[0] = static_cast<std::uint8_t>(PalNearestIndex(image, ink[0], ink[1], ink[2]));
    else if (!colour)
        ink[0] = static_cast<std::uint8_t>((ink[0] * 77 + ink[1] * 150 + ink[2] * 29) >> 8);

    const int rowsPerBand = std::max(1, kRenderBandPixels / std::max(w, 1));
    TmmRegionLoan region(static_cast<TmmHandle>(buffer.storeHandle),
                         static_cast<std::uint32_t>(bytes * w * rowsPerBand), viewMode);
    if (!region || region.status() < 0)
        return kStatusNoMemory;
    for (int top = area.top; top < area.bottom; top += rowsPerBand) {
        const int rows = std::min(rowsPerBand, area.bottom - top);
        region->requested = requested;
        region->rect = Rect16{area.left, static_cast<std::int16_t>(top), area.right,
                              static_cast<std::int16_t>(top + rows)};
        if (const Status s = TmmGetRegion(region.get()); s < 0)
            return s;
        for (int r = 0; r < rows; ++r) {
            const std::uint8_t* m =
                mask.bytes.data() + static_cast<std::size_t>(top + r - object.box.top) * mask.width +
                (area.left - object.box.left);
            std::uint8_t* px = region->data + static_cast<std::size_t>(r) * w * bytes;
            for (int x = 0; x < w; ++x) {
                const int a = m[x];
                if (a == 0)
                    continue;
                if (indexed) {
                    // Palette indices do not mix: the ink is all or nothing.
                    if (a >= kInkThreshold)
                        px[x] = ink[0];
                    continue;
                }
                for (int k = 0; k < bytes; ++k) {
                    std::uint8_t& v = px[x * bytes + k];
                    v = static_cast<std::uint8_t>((ink[k] * a + v * (255 - a) + 127) / 255);
                }
            }
        }
        if (const Status s = TmmPutRegion(region.get()); s < 0)
            return s;
    }
    image->modified = 1;
    return kStatusOk;
}
