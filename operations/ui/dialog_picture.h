#pragma once
// A picture of store pixels as a dialog draws it: read from a buffer (RGB as
// it is, grey as grey, an indexed image through its palette, four channels
// through the separation) and put on a dialog's context at a point through
// the display's row converters, so that it shows as the image window shows
// the same pixels (the display gamma, greys as the window draws greys).

#include <cstdint>
#include <vector>

class Dc;
struct ImageBuffer;
struct ImageRecord;

// width x height opaque 0xFFRRGGBB pixels, rows top-down: the picture's
// colours, before the display shows them.
struct DialogPicture {
    int width = 0;
    int height = 0;
    std::vector<std::uint32_t> pixels;
    // One channel of greys (not a palette's colours): drawn as the window
    // draws a grey image, not as colours.
    bool grey = false;
    bool Empty() const { return pixels.empty(); }
    // 0xRRGGBB at (x, y), or -1 outside the picture.
    std::int32_t At(int x, int y) const;
};

// Interleaved store pixels of 1, 3 or 4 channels (depth 8, 24 or 32),
// rows top-down; indexed: the grey values are palette indices of image.
DialogPicture DialogPictureFromBytes(const std::uint8_t* data, int width, int height, int depth, bool indexed,
                                     const ImageRecord* image);

// The whole buffer; image gives the palette of an indexed buffer (may be
// null). Empty when the store cannot be read.
DialogPicture ReadDialogPicture(const ImageBuffer& buffer, const ImageRecord* image);

// The picture drawn with its top-left at (x, y); nothing for an empty one.
void PutDialogPicture(Dc& dc, const DialogPicture& picture, int x, int y);
