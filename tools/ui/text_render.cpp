/*
 * Burns a text object into an image. The text is first drawn black on white on an off-screen
 * surface and turned into a mask of the size of its box, with softened edges if asked for.
 * RenderTextObject then settles a piece that already floats, builds a new floating piece filled
 * with the text colour and carrying that mask, and merges it into the base, so the mask decides
 * where colour lands. The piece is dropped again and the whole image ends up selected. Order
 * matters: the mask comes before any change to the image, and the piece is filled before it is
 * attached.
 */
#include "tools/ui/text_render.h"

#include <algorithm>
#include <cstdlib>
#include <new>

#include "document/floating_piece.h"
#include "document/image_buffer_storage.h"
#include "document/image_record.h"
#include "document/palette_record.h"
#include "document/selection_mask.h"
#include "platform/dc.h"
#include "platform/surface.h"
#include "store/region_buffers.h"
#include "store/separation.h"
#include "store/store_versions.h"
#include "tools/ports.h"
#include "tools/text_object.h"

namespace {

// Pixels moved through the region buffer at a time.
constexpr int kRenderBandPixels = 16384;
// A laid-out pixel darker than this is ink.
constexpr int kInkThreshold = 128;

// DT_NOPREFIX draws an ampersand as itself instead of underlining the next letter, and
// DT_WORDBREAK wraps lines at the width of the box. Left alignment needs no flag.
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

LogFont TextMergeFont(const CTextObject& object, int imageHeight)
{
    // Works on a copy, so the caller's object stays as it is.
    CTextObject styled(object);
    LogFont font = styled.StyledFont();
    font.height = styled.ScaledFontHeight(imageHeight, 1, 1);
    // Drawn as the screen draws it: glyphs rendered smooth and then cut at
    // half ink come out thinner, and hinted to other pixels, than hard ones.
    if (!object.smoothEdges)
        font.quality = kFontQualityNoSmoothing;
    return font;
}

// Gives false for an empty box as well as for a failed allocation; RenderTextObject tells the two
// apart by looking at the box.
bool TextGlyphMask(const CTextObject& object, int imageHeight, TextMask* mask)
{
    const int width = object.box.right - object.box.left;
    const int height = object.box.bottom - object.box.top;
    if (width <= 0 || height <= 0)
        return false;
    Surface surface;
    if (surface.Create(width, height) < 0)
        return false;
    // White paper and black ink let the loop below find the ink by lightness alone.
    surface.Fill(Rgb(255, 255, 255));
    {
        Dc dc;
        dc.SelectBitmap(&surface);
        dc.SelectFont(TextMergeFont(object, imageHeight));
        dc.SetBkMode(TRANSPARENT);
        dc.SetTextColor(Rgb(0, 0, 0));
        // Relative to the box, not to the image; the position is added later through the piece's x
        // and y.
        Rect16 rect{0, 0, static_cast<std::int16_t>(width), static_cast<std::int16_t>(height)};
        (void)dc.DrawText(object.GetDisplayText(), rect, LayoutFormat(object));
        // The surface is released from the device context before its rows are read.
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
            // The mask has just two values here: an average of 127 gives 255, one of 128 gives 0.
            // TextMaskErodeEdges relies on that.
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
    // Neighbours are read from a copy; reading the mask while it is rewritten would let softened
    // pixels weaken the next ones.
    const std::vector<std::uint8_t> source = mask->bytes;
    const auto at = [&](int x, int y) -> int {
        // Outside the mask counts as empty, so ink touching the border of the box is softened too.
        return x < 0 || y < 0 || x >= w || y >= h ? 0 : source[static_cast<std::size_t>(y) * w + x];
    };
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const int mean = (at(x - 1, y) + at(x + 1, y) + at(x, y - 1) + at(x, y + 1)) / 4;
            std::uint8_t& b = mask->bytes[static_cast<std::size_t>(y) * w + x];
            // With b either 0 or 255 the AND keeps empty pixels at 0 and gives ink the mean of its
            // four neighbours. Ink with one empty neighbour becomes 765 / 4 = 191, with two 127,
            // and inside a stroke it stays 255; a lone pixel disappears.
            b = static_cast<std::uint8_t>(b & mean);
        }
}

bool TextMergeMask(const CTextObject& object, int imageHeight, TextMask* mask)
{
    if (!TextGlyphMask(object, imageHeight, mask))
        return false;
    if (object.smoothEdges)
        TextMaskErodeEdges(mask);
    return true;
}

namespace {

// The channel code the text is composited in: the view's display mode, or
// the image's own channels without a view.
std::uint8_t RenderCode(const ImageRecord& image, const ViewContext* view)
{
    // The view's mode counts only if the view shows this very image and the low byte of the mode
    // is not 0.
    if (view && view->image == &image && (view->displayMode & 0xFF) != 0)
        return static_cast<std::uint8_t>(view->displayMode & 0xFF);
    const int depth = image.buffers[0].depth;
    return depth == 32 ? kFloatCodeCmyk : depth == 24 ? kFloatCodeRgb : kFloatCodeSingle;
}

// Writes the piece's pixels: every pixel the text colour, its mask byte the
// glyph mask (so the merge puts the colour in only where the text has ink).
Status FillPiece(const ImageBuffer& piece, int channels, const std::uint8_t ink[4], const TextMask& mask)
{
    const int w = piece.width, h = piece.height;
    // Each pixel in the buffer is its mask byte followed by its colour channels.
    const int bytes = 1 + channels;
    // A piece 200 pixels wide with 3 channels needs 800 bytes a row, so a band holds 16384 / 800 =
    // 20 rows. A row larger than the band size still gets a band of one.
    const int rowsPerBand = std::max(1, kRenderBandPixels / std::max(w * bytes, 1));
    // One bit for each channel, plus the mask's: three channels ask for 0x07 and the mask bit.
    const std::uint8_t requested = static_cast<std::uint8_t>(
        kTmmMaskBit | (channels == 4 ? 0x0F : channels == 3 ? 0x07 : 0x01));
    TmmRegionLoan region(static_cast<TmmHandle>(piece.storeHandle),
                         static_cast<std::uint32_t>(bytes * w * rowsPerBand), kTmmViewNative);
    if (!region || region.status() < 0)
        return kStatusNoMemory;
    const int maskWidth = std::min(mask.width, w);
    for (int top = 0; top < h; top += rowsPerBand) {
        // The last band may be shorter: 50 rows in bands of 20 go as 20, 20 and 10.
        const int rows = std::min(rowsPerBand, h - top);
        region->requested = requested;
        region->rect = Rect16{0, static_cast<std::int16_t>(top), static_cast<std::int16_t>(w),
                              static_cast<std::int16_t>(top + rows)};
        region->rows = static_cast<std::uint16_t>(rows);
        region->columns = static_cast<std::uint16_t>(w);
        for (int r = 0; r < rows; ++r) {
            std::uint8_t* px = region->data + static_cast<std::size_t>(r) * w * bytes;
            const int y = top + r;
            const std::uint8_t* m =
                y < mask.height ? mask.bytes.data() + static_cast<std::size_t>(y) * mask.width : nullptr;
            for (int x = 0; x < w; ++x, px += bytes) {
                // Pixels beyond the mask's width or height get 0, so no colour is merged there.
                px[0] = m && x < maskWidth ? m[x] : 0;
                std::copy(ink, ink + channels, px + 1);
            }
        }
        if (const Status s = TmmPutRegion(region.get()); s < 0)
            return s;
    }
    return kStatusOk;
}

}  // namespace

Status RenderTextObject(ImageRecord* image, ViewContext* view, const CTextObject& object)
{
    if (!image)
        return kStatusUnsupported;
    const std::uint8_t code = RenderCode(*image, view);
    // The mask plane alone takes no text.
    if (code == kFloatCodeMaskOnly)
        return kStatusUnsupported;
    TextMask mask;
    // Nothing in the image has changed yet, so a failure here leaves it as it was. An empty box is
    // not an error: there is simply nothing to draw.
    if (!TextMergeMask(object, static_cast<int>(image->height), &mask))
        return object.box.IsEmpty() ? kStatusOk : kStatusNoMemory;
    image->modified = 1;

    // A piece already floating goes down first, so the text lands over it;
    // either it or an active selection no longer limits where the text goes.
    Rect16 repaint{};
    if (ImageHasFloating(image)) {
        const ImageBuffer& old = image->buffers[1];
        // Worked out before the piece is merged and dropped, while its position is still there to
        // read. With either flag set the whole image is repainted, otherwise just the piece's
        // rectangle.
        repaint = (image->floatingFlags & (kFloatFlag1 | kFloatFlag2))
                      ? Rect16{0, 0, static_cast<std::int16_t>(image->width), static_cast<std::int16_t>(image->height)}
                      : Rect16{old.x, old.y, static_cast<std::int16_t>(old.x + old.width),
                               static_cast<std::int16_t>(old.y + old.height)};
        if (const Status s = ImageMergeFloating(image); s < 0)
            return s;
        (void)ImageDropFloating(image);
        if (const Status s = SelectionCommand(image, kSelectAll); s < 0)
            return s;
    } else if (HasSelection(image)) {
        Rect16 bounds{};
        if (SelectionGetBounds(image, &bounds))
            repaint = bounds;
        if (const Status s = SelectionCommand(image, kSelectAll); s < 0)
            return s;
    }

    // The piece: the object's box in the text colour, its mask the glyphs.
    const ImageBuffer& base = image->buffers[0];
    const bool colour = code == kFloatCodeRgb || code == kFloatCodeCmyk;
    ImageBuffer piece = base;
    // The copy of the base's description must not keep the base's store: the piece gets one of its
    // own below, and freeing the piece after an error must not touch the base.
    piece.storeHandle = 0;
    piece.width = static_cast<std::uint16_t>(object.box.right - object.box.left);
    piece.height = static_cast<std::uint16_t>(object.box.bottom - object.box.top);
    piece.x = object.box.left;
    piece.y = object.box.top;
    // Text for a single channel of a deeper image goes into an 8-bit grey piece.
    if (!colour && piece.depth > 8) {
        piece.depth = 8;
        piece.imageType = kImageTypeGrey;
    }
    // Rounded up to whole bytes: 10 pixels of 1 bit take (10 + 7) / 8 = 2 bytes. It has to follow
    // the depth change above.
    piece.bytesPerRow = (std::uint32_t{piece.width} * static_cast<std::uint32_t>(piece.depth) + 7) / 8;
    std::uint8_t ink[4] = {object.colour[0], object.colour[1], object.colour[2], 0};
    int channels = 1;
    if (piece.depth == 32) {
        std::uint8_t cmyk[4]{};
        SeparateRow(1, 3, object.colour, 4, cmyk, false);
        std::copy(cmyk, cmyk + 4, ink);
        channels = 4;
    } else if (piece.depth == 24) {
        channels = 3;
    } else if (image->imageType == kImageTypeIndexed) {
        // Indexed pixels hold table entries, so the ink is the entry nearest to the text colour.
        ink[0] = static_cast<std::uint8_t>(PalNearestIndex(image, ink[0], ink[1], ink[2]));
    } else {
        // The weights add up to 256, so white stays 255; pure red gives 255 * 77 >> 8 = 76, which
        // a 1-bit image then turns into 0.
        ink[0] = static_cast<std::uint8_t>((ink[0] * 77 + ink[1] * 150 + ink[2] * 29) >> 8);
        if (piece.depth == 1)
            ink[0] = ink[0] >= 128 ? 255 : 0;
    }
    if (ImgBufAlloc(&piece, true, image->imageId) <= 0 || piece.storeHandle <= 0)
        return kStatusNoMemory;
    // Until it is attached and entered in the record, the piece belongs to this function, so both
    // error paths free it.
    if (const Status s = FillPiece(piece, channels, ink, mask); s < 0) {
        ImgBufFree(&piece, true, image->imageId);
        return s;
    }
    if (const Status s = TmmAttachLayer(base.storeHandle, piece.storeHandle); s < 0) {
        ImgBufFree(&piece, true, image->imageId);
        return s;
    }
    image->buffers[1] = piece;
    image->currentPlane = kPlaneFloating;
    // The channel code shares this field with the flags.
    image->floatingFlags = static_cast<std::uint16_t>(kFloatFlag0 | kFloatFlag4 | code);
    SelectionReset(image);

    // Into the image through the glyphs, then gone: the selection covers
    // the whole image afterwards. The text goes in at the pieces' defaults
    // (whole opacity, no ranges), not at what the paste controls were set
    // to for pastes; those are the user's again afterwards.
    const FloatingOptions users = FloatingGetOptions();
    FloatingSetDefaults(FloatingOptions{});
    FloatingDefaults();
    const Status merged = ImageMergeFloating(image);
    // Put back before the merge result is looked at, so a failed merge does not cost the user the
    // paste settings; the piece is dropped in that case too.
    FloatingSetDefaults(users);
    const bool covered = ImageDropFloating(image);
    if (merged < 0)
        return merged;
    if (const Status s = SelectionCommand(image, kSelectAll); s < 0)
        return s;
    // The repaint hook may be unset. It gets no rectangle when dropping the piece reports true,
    // otherwise the text box joined with the area of the old piece or selection.
    if (const auto& repaintImage = ToolsLayer().shapes.repaintImage) {
        Rect16 changed = object.box;
        changed.Union(repaint);
        repaintImage(image, covered ? nullptr : &changed);
    }
    return kStatusOk;
}
