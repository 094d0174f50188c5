/*
 * Keeps one picture and derives from it what is needed to draw it plainly, with one colour left
 * out, or embossed. LoadBitmap decodes a library bitmap and hands it to Attach, which drops the
 * mask and the cached size so that both are rebuilt from the new picture on demand. The two masked
 * drawings compose in an off-screen surface and copy the result to the target in one blit, so the
 * steps in between never show there. Without a picture the drawing methods return and leave the
 * target untouched.
 */
#include "dialogs/masked_bitmap.h"

#include <span>

#include "platform/dc.h"
#include "platform/dib.h"
#include "platform/resource_library.h"
#include "platform/rop.h"
#include "platform/system_metrics.h"

namespace {

constexpr std::uint32_t kWhitePixel = 0xFFFFFFFFu;
constexpr std::uint32_t kBlackPixel = 0xFF000000u;

// Monochrome sources read 1 as the background and 0 as the text colour of the
// destination context; the masks need 1 = white, 0 = black.
void UseMonochromeColors(Dc& dc)
{
    dc.SetBkColor(Rgb(255, 255, 255));
    dc.SetTextColor(Rgb(0, 0, 0));
}

}  // namespace

Status CMaskedBitmap::LoadBitmap(const ResourceLibrary& library, std::uint32_t id)
{
    // A load that fails below returns before Attach, leaving the previous picture in place but
    // without its mask.
    mask_ = Surface();
    std::span<const std::byte> packed;
    Status status = library.bitmapDib(id, packed);
    if (status != kStatusOk)
        return status;
    DibView dib;
    status = DibParse(packed, dib);
    if (status != kStatusOk)
        return status;
    Surface picture;
    status = picture.CreateFromDib(dib);
    if (status != kStatusOk)
        return status;
    return Attach(std::move(picture));
}

Status CMaskedBitmap::Attach(Surface&& picture)
{
    mask_ = Surface();
    bitmap_ = std::move(picture);
    // Zero makes ReadSize take the new picture's size at the next request.
    width_ = height_ = 0;
    return bitmap_.IsNull() ? kStatusFileError : kStatusOk;
}

void CMaskedBitmap::ReadSize()
{
    if (width_ == 0 || height_ == 0) {
        width_ = bitmap_.Width();
        height_ = bitmap_.Height();
    }
}

int CMaskedBitmap::GetWidth()
{
    ReadSize();
    return width_;
}

int CMaskedBitmap::GetHeight()
{
    ReadSize();
    return height_;
}

void CMaskedBitmap::Draw(Dc& dc, int x, int y, std::uint32_t rop)
{
    if (bitmap_.IsNull())
        return;
    Dc source(&bitmap_);
    dc.BitBlt(x, y, GetWidth(), GetHeight(), source, 0, 0, rop);
}

bool CMaskedBitmap::CreateMask(ColorRef color)
{
    if (bitmap_.IsNull())
        return false;
    Surface mask(bitmap_.Width(), bitmap_.Height(), true);
    if (mask.IsNull())
        return false;
    const std::uint32_t key = PixelOf(color);
    for (int y = 0; y < mask.Height(); ++y) {
        const std::uint32_t* in = bitmap_.Row(y);
        std::uint32_t* out = mask.Row(y);
        for (int x = 0; x < mask.Width(); ++x)
            out[x] = in[x] == key ? kWhitePixel : kBlackPixel;
    }
    // Replaced only once complete, so a failure above leaves the previous mask in use.
    mask_ = std::move(mask);
    return true;
}

void CMaskedBitmap::DrawTransparent(Dc& dc, int x, int y, ColorRef color)
{
    if (bitmap_.IsNull() || (mask_.IsNull() && !CreateMask(color)))
        return;
    const int w = GetWidth();
    const int h = GetHeight();
    Surface work(w, h);
    if (work.IsNull())
        return;
    Dc workDc(&work);
    UseMonochromeColors(workDc);
    Dc picture(&bitmap_);
    Dc mask(&mask_);
    // With destination D and picture P, white mask pixels give (D ^ P) ^ P = D and black ones give
    // 0 ^ P = P. The mask must therefore fall between the two inversions.
    workDc.BitBlt(0, 0, w, h, dc, x, y, SRCCOPY);
    workDc.BitBlt(0, 0, w, h, picture, 0, 0, SRCINVERT);
    workDc.BitBlt(0, 0, w, h, mask, 0, 0, SRCAND);
    workDc.BitBlt(0, 0, w, h, picture, 0, 0, SRCINVERT);
    dc.BitBlt(x, y, w, h, workDc, 0, 0, SRCCOPY);
}

void CMaskedBitmap::DrawDisabled(Dc& dc, int x, int y, ColorRef color)
{
    if (bitmap_.IsNull())
        return;
    const int w = GetWidth();
    const int h = GetHeight();
    // A: 0 at background pixels with ink below-right (their shadow);
    // B: 0 at ink pixels with background below-right, or on the last row or
    // column (their highlight).
    Surface shadowMask(w, h, true);
    Surface lightMask(w, h, true);
    Surface work(w, h);
    if (shadowMask.IsNull() || lightMask.IsNull() || work.IsNull())
        return;
    const std::uint32_t key = PixelOf(color);
    for (int row = 0; row < h; ++row) {
        const std::uint32_t* in = bitmap_.Row(row);
        const std::uint32_t* below = row + 1 < h ? bitmap_.Row(row + 1) : nullptr;
        std::uint32_t* a = shadowMask.Row(row);
        std::uint32_t* b = lightMask.Row(row);
        for (int col = 0; col < w; ++col) {
            // A single ink pixel at column 1, row 1 of a 3 by 3 picture turns a black at (0, 0),
            // whose lower-right neighbour it is, and b black at (1, 1) itself. The masks never
            // claim the same pixel, since a needs background and b needs ink.
            const bool ink = in[col] != key;
            const bool edge = below == nullptr || col + 1 >= w;
            const bool nextInk = !edge && below[col + 1] != key;
            a[col] = (!edge && !ink && nextInk) ? kBlackPixel : kWhitePixel;
            b[col] = (ink && (edge || !nextInk)) ? kBlackPixel : kWhitePixel;
        }
    }
    Dc workDc(&work);
    UseMonochromeColors(workDc);
    workDc.FillRect(Rect16{0, 0, static_cast<std::int16_t>(w), static_cast<std::int16_t>(h)},
                    SolidBrush(GetSysColor(COLOR_BTNFACE)));
    Dc light(&lightMask);
    Dc shadow(&shadowMask);
    workDc.SelectBrush(SolidBrush(GetSysColor(COLOR_BTNHIGHLIGHT)));
    // This operation keeps the destination where the mask is white and lays the selected brush
    // where it is black.
    workDc.BitBlt(0, 0, w, h, light, 0, 0, kRopPSDPxax);
    workDc.SelectBrush(SolidBrush(GetSysColor(COLOR_BTNSHADOW)));
    workDc.BitBlt(0, 0, w, h, shadow, 0, 0, kRopPSDPxax);
    dc.BitBlt(x, y, w, h, workDc, 0, 0, SRCCOPY);
}
