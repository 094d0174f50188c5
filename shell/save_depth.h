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
// image itself takes the depth of the file, so that what the windows show is
// what the file holds; each a step the user can undo when view is given.
// 0, -12345 when the conversion was cancelled, or the failure (the image
// then keeps its depth).
Status PrepareImageForSave(ImageRecord* image, ViewContext* view, const DepthConversion& conversion);
// The conversion alone (a piece floating on the image is put down first).
Status ConvertImageForFile(ImageRecord* image, ViewContext* view, const DepthConversion& conversion);

// The pixels an open image's file is written from: the image itself when no
// piece floats on it, else a copy with the piece put down, which the caller
// frees (FreeImage); the document's piece floats on as it was. Null with
// *status set when no copy can be made.
ImageRecord* ImageForFile(ImageRecord* image, Status* status);
