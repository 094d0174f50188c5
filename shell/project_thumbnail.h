#pragma once
// A project's thumbnail: the image reduced to the thumbnail's size (each
// pixel the mean of the pixels it covers), with the image's floating text in
// it. The text goes into the pixels under an undo version of its own, which
// is stepped back and dropped once the thumbnail is made, so the image is as
// it was.

#include <cstdint>
#include <span>

#include "document/image_project.h"

class CImageFileBase;
#include "platform/status.h"

// Renders the image's whole picture into out (geometry.Bytes() bytes):
// 24-bit RGB and 32-bit CMYK pixels as they are, every other image as 8-bit
// grey (palette entries by their grey value; a set 1-bit pixel white).
// 0, -7001, or the store's failure; -6015 for a geometry that does not fit
// the image's depth.
Status RenderProjectThumbnail(ImageRecord* image, const ThumbnailGeometry& geometry, std::span<std::uint8_t> out);

// An image file's thumbnail made from its image, read into image and
// converted to 24 bits: 96 pixels on the longer side, handed to the file's
// SetPreview (which keeps it beside the file when the user keeps
// thumbnails). 0, -6015 for an image that is not 24-bit, or the render's
// failure.
Status MakeImageFileThumbnail(CImageFileBase& file, ImageRecord* image);

// The text objects into the pixels under a new undo version: 0 when that
// version was pushed, otherwise the failure (and nothing to step back).
Status FlattenTextForThumbnail(ImageRecord* image);
// Steps back from the version FlattenTextForThumbnail pushed and deletes it;
// nothing when it pushed none.
void StepBackAfterThumbnail(ImageRecord* image);
