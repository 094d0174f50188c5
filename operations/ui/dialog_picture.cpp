/*
 * Turns interleaved store pixels into a picture of opaque colours and draws such a picture on a
 * dialog's context. Reading selects the buffer's store, copies its channels into one packed block
 * and converts that pixel by pixel; drawing packs the colours into rows again and hands them to
 * the window's row display. Failures on the reading side end in an empty picture, which the
 * drawing side skips, so callers can pass a result straight on.
 */
#include "operations/ui/dialog_picture.h"

#include <algorithm>

#include "document/image_record.h"
#include "platform/dc.h"
#include "store/plane_access.h"
#include "store/separation.h"
#include "store/tile_store.h"
#include "view/display_blit.h"

namespace {

std::uint32_t Opaque(int r, int g, int b)
{
    return 0xFF000000u | static_cast<std::uint32_t>(r) << 16 | static_cast<std::uint32_t>(g) << 8 |
           static_cast<std::uint32_t>(b);
}

}  // namespace

std::int32_t DialogPicture::At(int x, int y) const
{
    if (x < 0 || y < 0 || x >= width || y >= height)
        return -1;
    // Without the mask opaque white, stored as 0xFFFFFFFF, would read as -1, the answer for a
    // point outside.
    return static_cast<std::int32_t>(pixels[static_cast<std::size_t>(y) * width + x] & 0xFFFFFF);
}

DialogPicture DialogPictureFromBytes(const std::uint8_t* data, int width, int height, int depth, bool indexed,
                                     const ImageRecord* image)
{
    DialogPicture p;
    if (!data || width <= 0 || height <= 0)
        return p;
    // Any depth other than 24 or 32 is taken as one byte per pixel.
    const int channels = depth == 32 ? 4 : depth == 24 ? 3 : 1;
    p.width = width;
    p.height = height;
    p.pixels.resize(static_cast<std::size_t>(width) * static_cast<std::size_t>(height));
    // Without an image there is no palette, so the indices themselves are shown as greys and the
    // grey flag comes out true.
    indexed = indexed && image;
    p.grey = channels == 1 && !indexed;
    for (std::size_t i = 0; i < p.pixels.size(); ++i) {
        // Rows follow each other without padding: in an RGB picture 10 wide, pixel (2, 1) has i =
        // 12 and starts at byte 36.
        const std::uint8_t* px = &data[i * static_cast<std::size_t>(channels)];
        if (channels == 3) {
            p.pixels[i] = Opaque(px[0], px[1], px[2]);
        } else if (channels == 4) {
            // Inks as the window shows them: through the separation.
            std::uint8_t rgb[3];
            SeparatePixel(rgb, px);
            p.pixels[i] = Opaque(rgb[0], rgb[1], rgb[2]);
        } else if (indexed) {
            const std::uint8_t* rgb = image->palette[px[0]];
            p.pixels[i] = Opaque(rgb[0], rgb[1], rgb[2]);
        } else {
            p.pixels[i] = Opaque(px[0], px[0], px[0]);
        }
    }
    return p;
}

DialogPicture ReadDialogPicture(const ImageBuffer& b, const ImageRecord* image)
{
    // The read below names no store, so it depends on this selection having worked.
    if (b.storeHandle <= 0 || b.width == 0 || b.height == 0 || TmmSelectPlane(b.storeHandle) < 0)
        return {};
    const int channels = b.depth == 32 ? 4 : b.depth == 24 ? 3 : 1;
    // One bit for each channel to read, from the lowest up, matching the bytes per pixel allotted
    // below.
    const std::uint8_t set = channels == 4 ? 0x0F : channels == 3 ? 0x07 : 0x01;
    std::vector<std::uint8_t> data(std::size_t{b.width} * b.height * static_cast<std::size_t>(channels));
    if (TmmReadMasked(data.data(), 0, 0, b.height, b.width, set) != 0)
        return {};
    return DialogPictureFromBytes(data.data(), b.width, b.height, b.depth, b.imageType == kImageTypeIndexed, image);
}

void PutDialogPicture(Dc& dc, const DialogPicture& p, int x, int y)
{
    if (p.Empty())
        return;
    // The rows in the form the window's own rows take: greys as grey-and-flag
    // bytes (the grey shifted right by one), colours as red, green, blue.
    const int bytes = p.grey ? 1 : 3;
    const std::size_t rowBytes = static_cast<std::size_t>(p.width) * bytes;
    // The block's sizes are 16-bit fields and would wrap. At three bytes a pixel the widest colour
    // picture drawn is 21845 pixels.
    if (rowBytes > 0xFFFF || p.height > 0xFFFF)
        return;
    std::vector<std::uint8_t> rows(rowBytes * static_cast<std::size_t>(p.height));
    for (std::size_t i = 0; i < p.pixels.size(); ++i) {
        const std::uint32_t c = p.pixels[i];
        if (p.grey) {
            // A grey of 200 goes out as 100 and 255 as 127, so the top bit stays clear.
            rows[i] = static_cast<std::uint8_t>((c & 0xFF) >> 1);
        } else {
            rows[3 * i] = static_cast<std::uint8_t>(c >> 16);
            rows[3 * i + 1] = static_cast<std::uint8_t>(c >> 8);
            rows[3 * i + 2] = static_cast<std::uint8_t>(c);
        }
    }
    RowBlock block;
    block.width = static_cast<std::uint16_t>(p.width);
    block.rows = static_cast<std::uint16_t>(p.height);
    block.rowBytes = static_cast<std::uint16_t>(rowBytes);
    block.depth = static_cast<std::int16_t>(8 * bytes);
    block.rowMode = p.grey ? kRowModeGreyFlag : kRowModePlain;
    // The block only points at the rows, so the vector has to live until the display calls below
    // are done.
    block.data = rows.data();
    // A view made on the spot over the dialog's context, which it borrows.
    ViewContext view{};
    view.deviceContext = &dc;
    if (DisplayImageRows(&view, block, false) != kStatusOk)
        return;
    DisplayImageRowsNext(&view, block, x, y);
    DisplayImageRowsEnd(&view);
}
