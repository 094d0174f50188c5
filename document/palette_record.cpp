/*
 * Unpacks image records into the plain palettes, counts and pixel sources that the store's palette
 * calls take. PalSetupForImage sets the output palette from a record and PalStoreInImage copies it
 * back, while the other calls leave the record unchanged. Except for the null test in PalHeldGrey,
 * a record must be given.
 */
#include "document/palette_record.h"

#include <cstring>

#include "store/bit_plane.h"
#include "store/region_convert.h"

Status PalSetupForImage(const ImageRecord* record, int colourCount, int method)
{
    switch (record->imageType) {
    case kImageTypeBitmap:
        return kStatusOk;
    case kImageTypeGrey:
        return PalSetupGrey();
    case kImageTypeIndexed:
        return PalFromImagePalette(record->palette, record->colourCount);
    default: {
        // Only this branch reads pixels, and only it uses colourCount and method.
        const ImageBuffer& b = record->buffers[0];
        const TmmBlockSource source{b.storeHandle, b.width, b.height, b.depth};
        return PalBuild(source, PalDepthCodeForCount(colourCount), method);
    }
    }
}

void PalStoreInImage(ImageRecord* record)
{
    const PalEntry* palette = PalGetCurrent();
    if (record->imageType != kImageTypeIndexed || !palette)
        return;
    const int count = PalGetCount();
    record->colourCount = static_cast<std::int16_t>(count);
    for (int i = 0; i < count && i < kPaletteEntries; ++i) {
        record->palette[i][0] = palette[i].red;
        record->palette[i][1] = palette[i].green;
        record->palette[i][2] = palette[i].blue;
    }
}

std::uint8_t PalHeldGreyOf(std::int16_t imageType, int bitsPerPixel, std::uint8_t grey)
{
    // One bit per pixel counts as a bitmap whatever the type says.
    if (imageType == kImageTypeBitmap || bitsPerPixel == 1)
        return grey >= kBitPlaneSetLevel ? 255 : 0;
    // Treats the grey as a 1 by 1 block changed in place, so it follows the block routine's own
    // rounding.
    if (imageType == kImageTypeGrey16)
        PixBlockGray16Levels(&grey, 1, 1, 0, false);
    return grey;
}

std::uint8_t PalHeldGrey(const ImageRecord* record, std::uint8_t grey)
{
    return record ? PalHeldGreyOf(record->imageType, record->bitsPerPixel, grey) : grey;
}

int PalNearestIndex(const ImageRecord* record, std::uint8_t red, std::uint8_t green, std::uint8_t blue)
{
    // 0 is also a real index, so the answer does not show that the type was wrong.
    if (record->imageType != kImageTypeIndexed)
        return 0;
    return PalNearest3(record->palette, record->colourCount, red, green, blue);
}

const std::uint8_t* PalBuildInverseMap(const ImageRecord* record)
{
    return PalBuildInverseMap(record->palette, record->colourCount);
}

int PalFromImageRecord(std::span<PalEntry, kPalEntries> display,
                       std::span<std::uint8_t, kPalGreyTintEntries> greyTint, std::span<std::uint8_t, kPalEntries> index,
                       const ImageRecord* record, PalEntry tint)
{
    return PalFromImagePalette226(display, greyTint, index, record->palette, record->colourCount, tint);
}
