#pragma once
// The output palette's calls that take an image record: setting the palette
// up for an image, storing it into an indexed image, nearest colours on an
// image's palette and the display tables of an image palette.

#include "document/image_record.h"
#include "store/palette.h"

// By the record's type: bitmap nothing; grey the grey ramp; indexed the
// record's palette and colour count; any other type (RGB, CMYK read as the
// colours its inks show) a build from the record's image buffer with the
// depth code for colourCount (method as PalBuild's). 0, -7001, or the
// build's status.
Status PalSetupForImage(const ImageRecord* record, int colourCount, int method);

// For an indexed record: the output palette's colour count and first entries
// become the record's. Nothing for other records or without an output palette.
void PalStoreInImage(ImageRecord* record);

// The entry of an indexed record's palette nearest to the colour; 0 for other
// records.
int PalNearestIndex(const ImageRecord* record, std::uint8_t red, std::uint8_t green, std::uint8_t blue);

// The grey level the record keeps for a paint grey: black or white on a
// bitmap (as its plane packs a byte), one of sixteen on a 16-level grey
// picture (as its conversion and its 4-bit files keep it), the grey itself on
// any other record. What paints such a picture, and what shows the colour
// that paints it, is this level.
std::uint8_t PalHeldGrey(const ImageRecord* record, std::uint8_t grey);
// The same by the record's type and bits per pixel.
std::uint8_t PalHeldGreyOf(std::int16_t imageType, int bitsPerPixel, std::uint8_t grey);

// The inverse map of the record's palette (see the store call); null when it
// cannot be allocated.
const std::uint8_t* PalBuildInverseMap(const ImageRecord* record);

// The display palette and its tables for the record's palette; answers the
// record's colour count.
int PalFromImageRecord(std::span<PalEntry, kPalEntries> display,
                       std::span<std::uint8_t, kPalGreyTintEntries> greyTint, std::span<std::uint8_t, kPalEntries> index,
                       const ImageRecord* record, PalEntry tint);
