#include "operations/ui/dialog_picture.h"

#include <algorithm>

#include "document/image_record.h"
#include "platform/dc.h"
#include "store/plane_access.h"
#include "store/tile_store.h"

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
    return static_cast<std::int32_t>(pixels[static_cast<std::size_t>(y) * width + x] & 0xFFFFFF);
}

DialogPicture DialogPictureFromBytes(const std::uint8_t* data, int width, int height, int depth, bool indexed,
                                     const ImageRecord* image)
{
    DialogPicture p;
    if (!data || width <= 0 || height <= 0)
        return p;
    const int channels = depth == 32 ? 4 : depth == 24 ? 3 : 1;
    p.width = width;
    p.height = height;
    p.pixels.resize(static_cast<std::size_t>(width) * static_cast<std::size_t>(height));
    indexed = indexed && image;
    for (std::size_t i = 0; i < p.pixels.size(); ++i) {
        const std::uint8_t* px = &data[i * static_cast<std::size_t>(channels)];
        if (channels == 3) {
            p.pixels[i] = Opaque(px[0], px[1], px[2]);
        } else if (channels == 4) {
            p.pixels[i] = Opaque(std::max(0, 255 - px[0] - px[3]), std::max(0, 255 - px[1] - px[3]),
                                 std::max(0, 255 - px[2] - px[3]));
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
    if (b.storeHandle <= 0 || b.width == 0 || b.height == 0 || TmmSelectPlane(b.storeHandle) < 0)
        return {};
    const int channels = b.depth == 32 ? 4 : b.depth == 24 ? 3 : 1;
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
    dc.PutRows(
        x, y, p.width, p.height,
        [](void* user, int row, int column, int count, std::uint32_t* out) {
            const auto* pic = static_cast<const DialogPicture*>(user);
            const std::uint32_t* from = &pic->pixels[static_cast<std::size_t>(row) * pic->width + column];
            std::copy(from, from + count, out);
        },
        const_cast<DialogPicture*>(&p));
}
