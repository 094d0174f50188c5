#include "shell/save_depth.h"

#include "core/progress.h"
#include "document/floating_piece.h"
#include "formats/save_dialog.h"
#include "operations/mode_convert.h"
#include "store/dither.h"
#include "store/noise_table.h"
#include "tools/text_object_list.h"

namespace {

// The noise of an error diffusion starts where the shared stream stands, so
// the same picture saved twice would be dithered twice differently. For the
// length of a conversion made for a file the dither starts afresh, and the
// stream goes on afterwards as if no file had been written.
struct FreshDither {
    FreshDither()
    {
        NoiseSetIndex(0);
        DitherSetSerpentineParity(0);
    }
    ~FreshDither()
    {
        NoiseSetIndex(noise);
        DitherSetSerpentineParity(parity);
    }
    FreshDither(const FreshDither&) = delete;
    FreshDither& operator=(const FreshDither&) = delete;
    const int noise = NoiseIndex();
    const std::uint16_t parity = DitherSerpentineParity();
};

}  // namespace

DepthConversion DepthConversionFor(int kind, int depth, std::int16_t imageType)
{
    DepthConversion c;
    switch (kind) {
    case kDepthColour: c = {kConvertRgb, 24, kImageTypeRgb, 0}; break;
    case kDepthUniformPalette: c = {kConvertIndexedDiffuse, 8, kImageTypeIndexed, kModePaletteUniform}; break;
    case kDepthPalette: c = {kConvertIndexedDiffuse, 8, kImageTypeIndexed, kModePaletteOptimised}; break;
    case kDepthGrey: c = {kConvertGrey, 8, kImageTypeGrey, 0}; break;
    case kDepthGreyLevels: c = {kConvertGrey16Levels, 8, kImageTypeGrey16, 0}; break;
    case kDepthBitmap: c = {kConvertBitmapDiffuse, 1, kImageTypeBitmap, 0}; break;
    default: return DepthConversion{0, static_cast<std::int16_t>(depth), imageType, 0};
    }
    // An image of the kind already is written as it is (an indexed image
    // keeps its own palette).
    if (ImageDepthKind(depth, imageType) == kind || (c.imageType == imageType && c.depth == depth) ||
        (kind == kDepthUniformPalette && imageType == kImageTypeIndexed))
        return DepthConversion{0, static_cast<std::int16_t>(depth), imageType, 0};
    return c;
}

Status PrepareImageForSave(ImageRecord* image, ViewContext* view, const DepthConversion& conversion)
{
    if (!image)
        return kStatusCancelled;
    // Floating text is part of the picture the user sees.
    if (Status flattened = TextObjectsFlatten(image, view != nullptr); flattened < 0)
        return flattened;
    return ConvertImageForFile(image, view, conversion);
}

Status ConvertImageForFile(ImageRecord* image, ViewContext* view, const DepthConversion& conversion)
{
    if (!image)
        return kStatusCancelled;
    if (!conversion.operation)
        return kStatusOk;
    if (conversion.paletteKind)
        ConvertSetPaletteOptions(256, conversion.paletteKind);
    const FreshDither fresh;
    ProgressUpdate(kProgressBegin, 0);
    const Status converted = ConvertImageMode(view, image, conversion.operation);
    ProgressUpdate(kProgressEnd, 100);
    return converted;
}

ImageRecord* ImageForFile(ImageRecord* image, Status* status)
{
    *status = kStatusOk;
    if (!image) {
        *status = kStatusCancelled;
        return nullptr;
    }
    // A floating piece is part of the picture the user sees, so the file is
    // written from a copy with the piece put down; the document's piece
    // floats on as it was, to be moved or undone as before the save.
    if (!ImageHasFloating(image))
        return image;
    ImageRecord* copy = CloneImageRecord(image);
    if (!copy) {
        *status = kStatusNoMemory;
        return nullptr;
    }
    // The copy is no document's: nothing it does reaches the image's journal.
    copy->owner = nullptr;
    copy->journal = nullptr;
    return copy;
}
