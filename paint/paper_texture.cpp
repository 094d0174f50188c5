/*
 * Keeps one grey grain image in memory and hands its pointer and size to the brush code. A read
 * decodes a PCX file, copies its grey plane into a scratch buffer, passes each byte through a
 * percentage table and then overwrites the shared texture. The start-up load puts a block of zeros
 * in place first, so a failed read still leaves a flat texture to paint with. Whatever changes the
 * texture ends by handing it to the brushes again.
 */
#include "paint/paper_texture.h"

#include <algorithm>
#include <array>
#include <vector>

#include "core/progress.h"
#include "document/image_record.h"
#include "formats/format_codes.h"
#include "formats/read_image_file.h"
#include "paint/brush_setup.h"
#include "services/preferences.h"
#include "store/file_spec.h"
#include "store/file_stream.h"
#include "store/region_buffers.h"

namespace {

constexpr std::uint8_t kRegionOneByte = 0;
constexpr std::uint8_t kGreyChannel = 1;
constexpr int kPercentFull = 100;

struct Texture {
    std::vector<std::uint8_t> pixels;  // kPaperTextureBytes once loaded
    int width = kPaperTextureDefaultSide;
    int height = kPaperTextureDefaultSide;
};
Texture texture;

void HandToBrushes()
{
    if (texture.pixels.empty())
        BrushSetPaperTexture(nullptr, 0, 0);
    else
        BrushSetPaperTexture(texture.pixels.data(), texture.width, texture.height);
}

}  // namespace

int LoadPaperTexture()
{
    // The block marks the load as done, not a successful read: a missing file is not tried again,
    // and a texture already read from another file is kept, until FreePaperTexture empties the
    // block.
    if (!texture.pixels.empty())
        return 1;
    // Zeros until a file says otherwise: the grain reads every byte.
    texture.pixels.assign(kPaperTextureBytes, 0);
    texture.width = kPaperTextureDefaultSide;
    texture.height = kPaperTextureDefaultSide;
    // The read looks for Esc as it goes: on its own (at start-up) it is a
    // run of its own, ended, so that the next run's key check does not
    // wait for a clock this one started.
    const bool ownRun = !ProgressRunActive();
    if (ownRun)
        ProgressUpdate(kProgressBegin, 0);
    (void)PaperTextureRead(AppPaths().programFolder + kPaperTextureFile, kPaperTextureStartPercent, 0, 0);
    if (ownRun)
        ProgressUpdate(kProgressEnd, 0);
    // A failed read returns before its own hand-over, so this call is what gives the brushes the
    // zeros.
    HandToBrushes();
    return 1;
}

int PaperTextureRead(const std::string& path, int percent, int invert, int transpose)
{
    ImageRecord* record = ReadImageFileAs(path, kFormatPcx);
    if (!record)
        return 0;
    const ImageBuffer& b = record->buffers[0];
    const int w = b.width, h = b.height;
    // One byte a pixel and the block's size are what the grain can take.
    if (b.depth != 8 || w <= 0 || h <= 0 || static_cast<long>(w) * h > kPaperTextureBytes) {
        FreeImage(record);
        return 0;
    }
    // The shared texture is not touched until the last status check has passed, so a refused file
    // leaves the old grain in place.
    std::vector<std::uint8_t> read(static_cast<std::size_t>(w) * h);
    {
        TmmRegionLoan region(b.storeHandle, static_cast<std::uint32_t>(read.size()), kRegionOneByte);
        if (!region || region.status() < 0) {
            FreeImage(record);
            return 0;
        }
        region->requested = kGreyChannel;
        // The pixel limit also bounds each side to 16384, so both fit the rectangle's 16-bit
        // fields.
        region->rect = Rect16{0, 0, static_cast<std::int16_t>(w), static_cast<std::int16_t>(h)};
        region->xScale = kTmmScaleOne;
        region->yScale = kTmmScaleOne;
        if (TmmGetRegion(region.get()) < 0) {
            FreeImage(record);
            return 0;
        }
        std::copy(region->data, region->data + read.size(), read.begin());
    }
    FreeImage(record);
    // Integer division rounds down: at 25 percent a byte of 200 becomes 50, and inverted it is 55
    // first and becomes 13.
    std::array<std::uint8_t, 256> table{};
    for (int i = 0; i < 256; ++i)
        table[static_cast<std::size_t>(i)] =
            static_cast<std::uint8_t>((invert ? 255 - i : i) * std::clamp(percent, 0, kPercentFull) / kPercentFull);
    // The block keeps its full length for a smaller image; bytes past width x height stay 0.
    texture.pixels.assign(kPaperTextureBytes, 0);
    // Source columns become rows of length h. In an image 4 wide and 2 high, pixel (1, 0) moves
    // from index 1 to index 2.
    if (transpose) {
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x)
                texture.pixels[static_cast<std::size_t>(x) * h + y] = table[read[static_cast<std::size_t>(y) * w + x]];
        texture.width = h;
        texture.height = w;
    } else {
        for (std::size_t i = 0; i < read.size(); ++i)
            texture.pixels[i] = table[read[i]];
        texture.width = w;
        texture.height = h;
    }
    HandToBrushes();
    return 1;
}

// The pointer leads into the live block: a later read changes what it shows, and FreePaperTexture
// ends it.
bool PaperTextureGet(int* width, int* height, const std::uint8_t** pixels)
{
    if (texture.pixels.empty())
        return false;
    *width = texture.width;
    *height = texture.height;
    *pixels = texture.pixels.data();
    return true;
}

void FreePaperTexture()
{
    texture = Texture{};
    BrushSetPaperTexture(nullptr, 0, 0);
}
