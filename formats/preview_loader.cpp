#include "formats/preview_loader.h"

#include <cstring>

#include "document/image_project.h"
#include "formats/format_codes.h"
#include "formats/jpeg_format.h"
#include "formats/open_image.h"
#include "formats/tiff_reader.h"
#include "platform/no_memory.h"
#include "store/file_stream.h"

namespace {

constexpr std::uint8_t kOpaque = 255;

// Rows of bytesPerRow holding depth-bit pixels (8 grey, 24 RGB, 32 CMYK) as
// RGB; false for another depth or too few bytes.
bool ToRgb(const std::uint8_t* rows, std::size_t size, int width, int height, std::size_t bytesPerRow, int depth,
           PreviewPicture* picture)
{
    const std::size_t pixelBytes = static_cast<std::size_t>(depth / 8);
    if (width <= 0 || height <= 0 || (depth != 8 && depth != 24 && depth != 32) ||
        bytesPerRow < std::size_t(width) * pixelBytes || size < bytesPerRow * std::size_t(height))
        return false;
    if (!TryAssign(picture->rgb, std::size_t(width) * std::size_t(height) * 3))
        return false;
    picture->width = width;
    picture->height = height;
    std::uint8_t* out = picture->rgb.data();
    for (int y = 0; y < height; ++y) {
        const std::uint8_t* p = rows + bytesPerRow * std::size_t(y);
        for (int x = 0; x < width; ++x, p += pixelBytes, out += 3) {
            if (depth == 8) {
                out[0] = out[1] = out[2] = p[0];
            } else if (depth == 24) {
                std::memcpy(out, p, 3);
            } else {
                // Inks as the screen shows them without a colour profile.
                const int black = p[3];
                for (int k = 0; k < 3; ++k)
                    out[k] = static_cast<std::uint8_t>(std::max(0, 255 - p[k] - black));
            }
        }
    }
    return true;
}

}  // namespace

BlockHandle LoadPreviewImage(CFileStream* file, std::int16_t code, ImageBuffer* out, bool convert)
{
    if (!file || !out)
        return 0;
    ImageBuffer geometry = *out;
    BlockHandle block = 0;
    bool loaded = false;
    switch (code) {
    case kFormatTiff:
        loaded = TiffLoadPreview(file, &geometry, &block) == 1;
        break;
    case kFormatJpeg:
        loaded = JpegDecodeToMemory(file, &geometry, &block);
        break;
    default:
        // Photo CD keeps thumbnails too, but this program has no reader for it.
        break;
    }
    if (!loaded || !block) {
        if (block)
            BlockFree(block);
        return 0;
    }
    *out = geometry;
    return convert ? PreviewToDisplayForm(*out, block) : block;
}

BlockHandle PreviewToDisplayForm(const ImageBuffer& preview, BlockHandle block)
{
    if (!block)
        return block;
    const std::size_t width = preview.width;
    const std::size_t height = preview.height;
    const std::size_t rowBytes = preview.bytesPerRow ? preview.bytesPerRow : width * (preview.depth / 8);
    if (preview.depth == 24) {
        if (BlockSize(block) < rowBytes * height || rowBytes < width * 3)
            return block;
        const BlockHandle wide = BlockAlloc(width * height * 4);
        if (!wide)
            return block;
        const auto* in = static_cast<const std::uint8_t*>(BlockLock(block));
        auto* out = static_cast<std::uint8_t*>(BlockLock(wide));
        if (!in || !out) {
            if (in)
                BlockUnlock(block);
            if (out)
                BlockUnlock(wide);
            BlockFree(wide);
            return block;
        }
        for (std::size_t y = 0; y < height; ++y)
            for (std::size_t x = 0; x < width; ++x) {
                const std::uint8_t* p = in + y * rowBytes + x * 3;
                std::uint8_t* q = out + (y * width + x) * 4;
                // The mask byte: the whole preview is shown.
                q[0] = kOpaque;
                q[1] = p[0];
                q[2] = p[1];
                q[3] = p[2];
            }
        BlockUnlock(block);
        BlockUnlock(wide);
        BlockFree(block);
        return wide;
    }
    if (preview.depth == 8) {
        auto* bytes = static_cast<std::uint8_t*>(BlockLock(block));
        if (!bytes)
            return block;
        const std::size_t n = std::min(BlockSize(block), rowBytes * height);
        for (std::size_t i = 0; i < n; ++i)
            bytes[i] = static_cast<std::uint8_t>(bytes[i] >> 1);
        BlockUnlock(block);
    }
    return block;
}

bool LoadFilePreview(const std::string& path, PreviewPicture* picture)
{
    if (!picture)
        return false;
    // A project file keeps its thumbnail behind its header.
    ThumbnailGeometry g;
    std::vector<std::uint8_t> pixels;
    if (ProjectLoadPreview(path, &g, &pixels) == kStatusOk && g.width && g.height)
        return ToRgb(pixels.data(), pixels.size(), g.width, g.height, g.bytesPerRow, g.bits, picture);

    CMfcFileStream file;
    file.SetPathText(path.c_str());
    if (!file.Open(kFileModeRead))
        return false;
    bool shown = false;
    for (std::int16_t code : {kFormatTiff, kFormatJpeg}) {
        ImageBuffer geometry{};
        file.SeekToStart();
        const BlockHandle block = LoadPreviewImage(&file, code, &geometry, false);
        if (!block)
            continue;
        const auto* rows = static_cast<const std::uint8_t*>(BlockLock(block));
        if (rows) {
            const std::size_t rowBytes =
                geometry.bytesPerRow ? geometry.bytesPerRow
                                     : std::size_t{geometry.width} * static_cast<std::size_t>(geometry.depth / 8);
            shown = ToRgb(rows, BlockSize(block), geometry.width, geometry.height, rowBytes, geometry.depth, picture);
            BlockUnlock(block);
        }
        BlockFree(block);
        if (shown)
            break;
    }
    file.Close();
    return shown;
}
