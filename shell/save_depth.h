#pragma once
// The depth an image is saved at: the conversion a depth kind of the Save
// dialog asks for, and the image made ready for its file.

#include <cstdint>

#include "document/image_record.h"
#include "platform/status.h"

struct ViewContext;

// What a depth kind of the Save dialog does to an image before it is
// written: the conversion operation (0 for none: the image is of that kind
// already), the depth and type it makes and, for 256 colours, the palette
// kind (1 uniform, 2 chosen for the image).
struct DepthConversion {
    int operation = 0;
    std::int16_t depth = 0;
    std::int16_t imageType = 0;
    int paletteKind = 0;
};
DepthConversion DepthConversionFor(int kind, int depth, std::int16_t imageType);

// Before the image is written: floating text goes into the pixels and the
// image takes the depth of the file, each a step the user can undo when view
// is given. 0, -12345 when the conversion was cancelled, or the failure.
// For images that are written and thrown away (the sheets' saves).
Status PrepareImageForSave(ImageRecord* image, ViewContext* view, const DepthConversion& conversion);

// The pixels an open image's file is written from: the image itself when its
// depth is the file's and no piece floats on it, else a copy with the piece
// put down and converted to the file's depth, which the caller frees
// (FreeImage). The open image keeps its own depth and colours:
// a GIF's 256 colours are the file's, not the picture the user goes on
// editing. Null with *status set (-12345 when the conversion was cancelled).
ImageRecord* ImageForFile(ImageRecord* image, const DepthConversion& conversion, Status* status);
