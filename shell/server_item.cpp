/*
 * Gives a document's physical size and builds its picture as a bitmap in memory. The size comes
 * from the item's own values, the image or a default, in that order. The picture is made from a
 * private copy: clone, convert to 24-bit RGB, write the header, then fetch the rows one by one and
 * store them bottom up. The result reaches the caller's vector only when every row has been read.
 */
#include "shell/server_item.h"

#include <new>

#include "document/image_record.h"
#include "operations/mode_convert.h"
#include "store/region_buffers.h"

namespace {

constexpr double kHundredthsOfMillimetrePerInch = 2540.0;
constexpr double kInchesPerMetre = 39.37;
constexpr int kDefaultSize = 72;
constexpr std::uint16_t kBitsPerPixel = 24;

void Put16(std::vector<std::byte>& out, std::size_t at, std::uint32_t v)
{
    // Bytes are placed low first by shifting, so the layout does not depend on the machine's byte
    // order.
    out[at] = std::byte(v & 0xFF);
    out[at + 1] = std::byte((v >> 8) & 0xFF);
}
void Put32(std::vector<std::byte>& out, std::size_t at, std::uint32_t v)
{
    Put16(out, at, v & 0xFFFF);
    Put16(out, at + 2, v >> 16);
}

// Pixels over dots per inch in hundredths of a millimetre, truncated; a
// resolution of 0 (an image that never had one) counts as 72.
std::int32_t Hundredths(int pixels, int dpi)
{
    // The division is done in floating point: 300 pixels at 150 dots per inch are 2.0 inches,
    // hence 5080.
    return static_cast<std::int32_t>(pixels / static_cast<double>(dpi > 0 ? dpi : kDefaultSize) *
                                     kHundredthsOfMillimetrePerInch);
}

std::uint32_t PelsPerMetre(int dpi)
{
    // 72 dots per inch give 2834.64, stored as 2834.
    return static_cast<std::uint32_t>(static_cast<double>(dpi > 0 ? dpi : kDefaultSize) * kInchesPerMetre);
}

// The copy goes with its storage, whatever happened to it.
struct CopyGuard {
    ImageRecord* copy;
    ~CopyGuard()
    {
        if (copy)
            FreeImage(copy);
    }
};

}  // namespace

// Adding 3 and clearing the two low bits rounds up to a multiple of four: 5 pixels are 15 bytes
// and take 16, while 4 pixels are 12 and stay 12.
std::size_t ServerItemRowBytes(std::uint32_t width) { return (std::size_t{width} * 3 + 3) & ~std::size_t{3}; }

void HVImageDocSrvrItem::SetExtent(std::int16_t width, std::int16_t height, std::int16_t resolutionX,
                                   std::int16_t resolutionY)
{
    width_ = width;
    height_ = height;
    resolutionX_ = resolutionX;
    resolutionY_ = resolutionY;
}

void HVImageDocSrvrItem::OnGetExtent(std::int32_t* width, std::int32_t* height) const
{
    int w = kDefaultSize, h = kDefaultSize, rx = kDefaultSize, ry = kDefaultSize;
    // The sources are never mixed: one zero among the four values drops them all in favour of the
    // image.
    if (width_ != 0 && height_ != 0 && resolutionX_ != 0 && resolutionY_ != 0) {
        w = width_;
        h = height_;
        rx = resolutionX_;
        ry = resolutionY_;
    } else if (image_) {
        w = image_->width;
        h = image_->height;
        rx = image_->resolutionX;
        ry = image_->resolutionY;
    }
    // Either pointer may be null when the caller wants one dimension.
    if (width)
        *width = Hundredths(w, rx);
    if (height)
        *height = Hundredths(h, ry);
}

Status HVImageDocSrvrItem::RenderPicture(std::vector<std::byte>* out) const
{
    if (!out)
        return kStatusOk;
    // Cleared before any work, so each later failure leaves the vector empty.
    out->clear();
    if (!image_)
        return kStatusOk;
    CopyGuard guard{CloneImageRecord(image_)};
    ImageRecord* copy = guard.copy;
    if (!copy)
        return kStatusNoMemory;
    // An image already in 24-bit RGB skips the conversion. A positive status other than kStatusOk
    // is turned into -1, so that a caller testing for negative values sees the failure.
    if (!(copy->imageType == kImageTypeRgb && copy->bitsPerPixel == kBitsPerPixel))
        if (Status s = ConvertImageMode(nullptr, copy, kConvertRgb); s != kStatusOk)
            return s < 0 ? s : Status(-1);
    const ImageBuffer& b = copy->buffers[0];
    // The row length is computed in full width: in 16 bits it overflowed past
    // 10921 pixels.
    const std::size_t rowBytes = ServerItemRowBytes(b.width);
    // Built aside and moved out at the end, so a row that fails halfway leaves no partial picture
    // with the caller.
    std::vector<std::byte> dib;
    try {
        dib.assign(kServerItemHeaderBytes + rowBytes * b.height, std::byte{0});
    } catch (const std::bad_alloc&) {
        return kStatusNoMemory;
    }
    Put32(dib, 0, kServerItemHeaderBytes);
    Put32(dib, 4, b.width);
    // A positive height tells readers of the bitmap that the bottom row comes first; the
    // destination computed in the loop must agree with it.
    Put32(dib, 8, b.height);
    Put16(dib, 12, 1);
    Put16(dib, 14, kBitsPerPixel);
    Put32(dib, 16, 0);
    Put32(dib, 20, static_cast<std::uint32_t>(rowBytes * b.height));
    Put32(dib, 24, PelsPerMetre(copy->resolutionX));
    Put32(dib, 28, PelsPerMetre(copy->resolutionY));
    // No colour table: colours used and important are 0.
    for (int y = 0; y < b.height; ++y) {
        TmmRegionLoan region(b.storeHandle, static_cast<std::uint32_t>(b.width) * 3u, kTmmViewRgb);
        if (Status s = region.status(); s < 0)
            return s;
        region->requested = 0x07;
        // The rectangle's lower edge is exclusive, so y to y + 1 is a single row.
        region->rect = {0, static_cast<std::int16_t>(y), static_cast<std::int16_t>(b.width),
                        static_cast<std::int16_t>(y + 1)};
        // Rows that cannot be read make no picture rather than a picture with
        // holes.
        if (Status s = TmmGetRegion(region.get()); s < 0)
            return s;
        const auto* src = static_cast<const std::uint8_t*>(region->data);
        // With a height of 3, image row 0 goes to bitmap row 2 and image row 2 to bitmap row 0.
        std::byte* dst = dib.data() + kServerItemHeaderBytes + rowBytes * static_cast<std::size_t>(b.height - 1 - y);
        for (int x = 0; x < b.width; ++x) {
            // The bitmap wants blue, green, red, so the first and third bytes change places. The
            // padding after the last pixel keeps the zeros it was filled with.
            dst[3 * x] = std::byte{src[3 * x + 2]};
            dst[3 * x + 1] = std::byte{src[3 * x + 1]};
            dst[3 * x + 2] = std::byte{src[3 * x]};
        }
    }
    *out = std::move(dib);
    return kStatusOk;
}
