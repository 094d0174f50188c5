/*
 * Copies a record's first image buffer into a newly reserved target buffer by running
 * PixScaleConvert over the whole source area. The two public copy functions check their arguments
 * and share ConvertInto, which reserves storage, notes the target's handle and channel mask in a
 * static, runs the conversion and clears the note. The engine hands bands to PutBand, which finds
 * its destination in that static, so conversions must run one at a time.
 */
#include "document/image_convert.h"

#include "document/image_buffer_storage.h"
#include "store/region_buffers.h"

#include <array>

namespace {

struct ConvertTarget {
    TmmHandle image = 0;
    std::uint8_t mask = 0;
};

ConvertTarget& Target()
{
    static ConvertTarget target;
    return target;
}

// Sets low bits by depth: 7 for 24 bits, 15 for 32, and 1 for every other depth.
std::uint8_t ColourMask(int depth) { return depth == 24 ? 0x07 : depth == 32 ? 0x0F : 0x01; }

// Writes each band into the target image at the band's rectangle.
Status PutBand(TmmRegionDesc* region)
{
    const ConvertTarget& t = Target();
    if (Status s = TmmRebindRegion(region, t.image); s < 0)
        return s;
    region->requested = t.mask;
    // Only the choice between deep and native view survives; the other mode bits are dropped
    // before the put.
    region->mode = (region->mode & kTmmModeViewBits) == kTmmViewDeep ? kTmmViewDeep : kTmmViewNative;
    const Status s = TmmPutRegion(region);
    // A positive answer from the put is folded into kStatusOk, so the engine gets 0 or a negative
    // status.
    return s < 0 ? s : kStatusOk;
}

std::array<PalEntry, kPalEntries> PaletteOf(const ImageRecord& record)
{
    std::array<PalEntry, kPalEntries> entries{};
    for (int i = 0; i < kPalEntries; ++i)
        entries[static_cast<std::size_t>(i)] = {record.palette[i][0], record.palette[i][1], record.palette[i][2], 0};
    return entries;
}

Status ConvertInto(const ImageRecord& source, ImageBuffer* target, std::uint16_t key, std::uint32_t flags,
                   std::int16_t channelCode)
{
    const ImageBuffer& image = source.buffers[0];
    if (image.storeHandle <= 0 || image.width == 0 || image.height == 0)
        return kPixConvertBadArguments;
    if (ImgBufAlloc(target, false, key) < 0)
        return kStatusNoMemory;
    // The handle is read only after ImgBufAlloc has succeeded, and PutBand needs it from the first
    // band on.
    Target() = {target->storeHandle, ColourMask(target->depth)};
    const std::array<PalEntry, kPalEntries> palette = PaletteOf(source);
    const Rect16 whole{0, 0, static_cast<std::int16_t>(image.width), static_cast<std::int16_t>(image.height)};
    const Status s = ImageScaleConvert(image, whole, *target, flags, channelCode, 0, PutBand, nullptr,
                                       palette.data(), palette.data());
    Target() = {};
    return s;
}

}  // namespace

PixImageDesc ImageConvertDesc(const ImageBuffer& buffer)
{
    PixImageDesc d;
    d.type = buffer.imageType;
    d.depth = buffer.depth;
    d.handle = buffer.storeHandle;
    d.width = buffer.width;
    d.height = buffer.height;
    return d;
}

Status ImageScaleConvert(const ImageBuffer& source, const Rect16& sourceRect, const ImageBuffer& destination,
                         std::uint32_t flags, std::int16_t channelCode, int keepAspect, PixConsumer consumer,
                         const std::uint8_t* inverseMap, const PalEntry* sourcePalette,
                         const PalEntry* destinationPalette)
{
    return PixScaleConvert(ImageConvertDesc(source), sourceRect, ImageConvertDesc(destination), flags, channelCode,
                           keepAspect, consumer, inverseMap, sourcePalette, destinationPalette);
}

Status ImageConvertScaleInto(const ImageRecord& source, ImageBuffer* target, std::uint16_t key,
                             std::int32_t scaleX256, std::int32_t scaleY256)
{
    // A scale can come from a project file: 0 or less is refused, never divided by.
    if (scaleX256 <= 0 || scaleY256 <= 0 || !target)
        return kPixConvertBadArguments;
    const ImageBuffer& image = source.buffers[0];
    // The factors are only checked: the engine gets the two buffer sizes, and the ratio follows
    // from them. The channel code comes from the source's depth, so a 24-bit image passes 7.
    const std::int16_t code = static_cast<std::int16_t>(ColourMask(image.depth));
    return ConvertInto(source, target, key, 0, code);
}

Status ImageConvertToBitmap(const ImageRecord& source, ImageBuffer* target, std::uint16_t key,
                            std::int16_t channelCode)
{
    if (!target)
        return kPixConvertBadArguments;
    return ConvertInto(source, target, key, kImageBitmapCopyFlags, channelCode);
}
