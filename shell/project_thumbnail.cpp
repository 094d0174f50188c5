/*
 * Reduces an image to a small picture by averaging boxes of pixels, and can put floating text into
 * the pixels for the time this takes. The renderer reads the plane in bands, one band of image
 * rows for each thumbnail row, so it never holds the whole image. FlattenTextForThumbnail leaves
 * the image and its store handles before and after in one static state, which
 * StepBackAfterThumbnail consumes. Rendering with text therefore goes between those two calls,
 * with no other change to the image's version in between. MakeImageFileThumbnail uses the renderer
 * alone.
 */
#include "shell/project_thumbnail.h"

#include <algorithm>
#include <vector>

#include "formats/image_file.h"
#include "platform/memory_block.h"
#include "store/plane_access.h"
#include "store/store_versions.h"
#include "store/tile_store.h"
#include "document/undo_chain.h"
#include "tools/text_object_list.h"

namespace {

// The version the text was flattened into, and the one before it.
struct FlattenState {
    // Null matches no image, so a cleared state means there is nothing to step back.
    const ImageRecord* image = nullptr;
    TmmHandle before = 0;
    TmmHandle flattened = 0;
};

// One state serves all images: flattening a second image forgets the first, which can then no
// longer be stepped back here.
FlattenState& F()
{
    static FlattenState state;
    return state;
}

// The weights add up to 256, so the shift keeps the range: white gives 255 and pure red 77 * 255
// >> 8 = 76.
int Grey(int red, int green, int blue) { return (77 * red + 150 * green + 29 * blue) >> 8; }

}  // namespace

Status RenderProjectThumbnail(ImageRecord* image, const ThumbnailGeometry& g, std::span<std::uint8_t> out)
{
    if (!image || g.width == 0 || g.height == 0 || out.size() < g.Bytes())
        return kStatusUnsupported;
    const ImageBuffer& b = image->buffers[0];
    // A buffer without a depth of its own takes the image's.
    const int depth = b.depth ? b.depth : image->bitsPerPixel;
    const int outChannels = g.bits / 8;
    const bool wide = depth == 24 || depth == 32;
    // Colour needs a thumbnail of its own depth, and all else needs 8 bits. The row length must
    // hold the pixels, since the lines below are written at that spacing: 96 RGB pixels need at
    // least 288 bytes.
    if (b.width == 0 || b.height == 0 || (wide && depth != g.bits) || (!wide && g.bits != 8) ||
        g.bytesPerRow < std::uint32_t{g.width} * static_cast<std::uint32_t>(outChannels))
        return kStatusUnsupported;
    const std::uint8_t channels = b.modeCode & 0x0F;
    const int inChannels = depth == 32 ? 4 : depth == 24 ? 3 : 1;
    // A 1-bit plane is read one byte a pixel, non-zero for a set (white) bit.
    const bool bitmap = depth == 1;
    const std::size_t rowBytes = std::size_t{b.width} * static_cast<std::size_t>(inChannels);
    const bool indexed = image->imageType == kImageTypeIndexed;

    std::vector<std::uint8_t> band;
    std::vector<std::uint32_t> sums(std::size_t{g.width} * static_cast<std::size_t>(outChannels));
    // Each thumbnail column averages the image's columns [left, right):
    // at least one, so that a thumbnail wider than the image repeats
    // columns instead of leaving empty (black) ones between them.
    std::vector<std::uint32_t> lefts(g.width), rights(g.width);
    // With 200 columns reduced to 96, column 12 covers [25, 27). With 2 columns stretched to 5,
    // the sources are 0, 0, 0, 1, 1. The last right edge is the image's width, so no read passes
    // the row's end.
    for (std::uint32_t tx = 0; tx < g.width; ++tx) {
        lefts[tx] = std::min<std::uint32_t>(std::uint32_t{tx} * b.width / g.width, b.width - 1u);
        rights[tx] = std::max<std::uint32_t>(lefts[tx] + 1u, std::uint32_t{tx + 1} * b.width / g.width);
    }
    for (std::uint32_t ty = 0; ty < g.height; ++ty) {
        // Rows are split like the columns: each band has at least one row and the last one ends at
        // the image's height.
        const auto top = static_cast<std::uint16_t>(std::uint32_t{ty} * b.height / g.height);
        const auto bottom = static_cast<std::uint16_t>(
            std::max<std::uint32_t>(top + 1u, std::uint32_t{ty + 1} * b.height / g.height));
        const auto rows = static_cast<std::uint16_t>(bottom - top);
        try {
            // Bands can differ in height, so the buffer is sized for each one; running out of
            // memory becomes a status instead of an exception.
            band.resize(rowBytes * rows);
        } catch (const std::bad_alloc&) {
            return kStatusNoMemory;
        }
        // The reads below take no handle, so they depend on this plane being the selected one.
        if (TmmSelectPlane(b.storeHandle) < 0)
            return kStatusNoMemory;
        const Status read = inChannels == 1 ? TmmReadRect(band.data(), top, 0, rows, b.width)
                                            : TmmReadMasked(band.data(), top, 0, rows, b.width, channels);
        if (read < 0)
            return read;
        // The sums are reused for each thumbnail row and must start from zero, or the rows above
        // would add to this one.
        std::fill(sums.begin(), sums.end(), 0u);
        for (std::uint16_t r = 0; r < rows; ++r) {
            const std::uint8_t* row = band.data() + rowBytes * r;
            for (std::uint32_t tx = 0; tx < g.width; ++tx) {
                std::uint32_t* sum = sums.data() + std::size_t{tx} * static_cast<std::size_t>(outChannels);
                for (std::uint32_t x = lefts[tx]; x < rights[tx]; ++x) {
                    if (wide) {
                        // The depth check made the input and output channel counts equal here, so
                        // k indexes both.
                        for (int k = 0; k < inChannels; ++k)
                            sum[k] += row[std::size_t{x} * inChannels + static_cast<std::size_t>(k)];
                    } else if (bitmap) {
                        sum[0] += row[x] ? 255u : 0u;
                    } else if (indexed) {
                        // The grey values are averaged, not the palette indexes, because
                        // neighbouring indexes need not be similar colours.
                        const std::uint8_t* c = image->palette[row[x]];
                        sum[0] += static_cast<std::uint32_t>(Grey(c[0], c[1], c[2]));
                    } else {
                        sum[0] += row[x];
                    }
                }
            }
        }
        std::uint8_t* line = out.data() + std::size_t{ty} * g.bytesPerRow;
        for (std::uint32_t tx = 0; tx < g.width; ++tx)
            for (int k = 0; k < outChannels; ++k) {
                // The box holds at least one pixel, so n is never 0. Adding half of n rounds to
                // nearest: a sum of 10 over 4 pixels gives (10 + 2) / 4 = 3.
                const std::uint32_t n = (rights[tx] - lefts[tx]) * rows;
                const std::uint32_t s = sums[std::size_t{tx} * static_cast<std::size_t>(outChannels) +
                                             static_cast<std::size_t>(k)];
                line[std::size_t{tx} * static_cast<std::size_t>(outChannels) + static_cast<std::size_t>(k)] =
                    static_cast<std::uint8_t>((s + n / 2) / n);
            }
    }
    return kStatusOk;
}

Status MakeImageFileThumbnail(CImageFileBase& file, ImageRecord* image)
{
    // The depth is found as in the renderer, with the image's own as the fallback.
    if (!image || (image->buffers[0].depth ? image->buffers[0].depth : image->bitsPerPixel) != 24)
        return kStatusUnsupported;
    const ThumbnailGeometry g = ThumbnailGeometryFor(image->buffers[0].width, image->buffers[0].height, 24);
    std::vector<std::uint8_t> pixels;
    try {
        pixels.resize(g.Bytes());
    } catch (const std::bad_alloc&) {
        return kStatusNoMemory;
    }
    if (const Status rendered = RenderProjectThumbnail(image, g, pixels); rendered != kStatusOk)
        return rendered;
    // What SetPreview answers is whether the thumbnail file was written,
    // which only matters to the user who keeps them.
    (void)file.SetPreview(pixels, g.width, g.bytesPerRow, g.height, g.bits);
    return kStatusOk;
}

// Success is judged by the store handle: only a changed handle shows that a version was pushed.
// The state is cleared first, so after any failure StepBackAfterThumbnail finds nothing to do.
Status FlattenTextForThumbnail(ImageRecord* image)
{
    FlattenState& f = F();
    f = FlattenState{};
    if (!image)
        return kStatusUnsupported;
    const TmmHandle before = image->buffers[0].storeHandle;
    const Status status = TextObjectsFlatten(image, true);
    if (status < 0)
        return status;
    // Without a version of its own there is nothing to step back: the text
    // could not be put in (and stays floating) or there was none.
    if (image->buffers[0].storeHandle == before)
        return kStatusUnsupported;
    f = FlattenState{image, before, image->buffers[0].storeHandle};
    return kStatusOk;
}

// The state is taken and cleared before anything else, so a second call does nothing. If the image
// no longer holds the flattened handle, another version is on top and an undo would take back the
// wrong change.
void StepBackAfterThumbnail(ImageRecord* image)
{
    FlattenState f = F();
    F() = FlattenState{};
    if (!image || f.image != image || image->buffers[0].storeHandle != f.flattened)
        return;
    Rect16 changed;
    // The flattened version is deleted only when the undo has really brought the earlier handle
    // back; otherwise the image might still be using it.
    if (UndoStepVersion(image, &changed, kUndoCommandUndo) < 0 || image->buffers[0].storeHandle != f.before)
        return;
    // The flattened version was only ever the thumbnail's.
    (void)TmmDeleteImage(f.flattened);  // what it answers is the version left, the image's own
    (void)TmmSelectPlane(f.before);
}
