#pragma once
// A row of equally wide small pictures cut from one strip, with a mask colour
// that marks the pixels to leave transparent (the status bar's icons, the
// image operations' icons).

#include "platform/color.h"
#include "platform/surface.h"

class Dc;

class ImageList {
public:
    // Copies the strip; images are imageWidth wide and as tall as the strip.
    // Pixels of maskColor become transparent (kClrNone: none are). A strip
    // narrower than one image, or a width below 1, gives kStatusFileError.
    Status Create(const Surface& strip, int imageWidth, ColorRef maskColor);

    int Count() const { return count_; }
    int ImageWidth() const { return imageWidth_; }
    int ImageHeight() const { return images_.Height(); }

    // Draws image index with its top-left at (x, y). Masked pixels show
    // background, or keep the destination when background is kClrNone.
    // False for an index out of range.
    bool Draw(Dc& dc, int index, int x, int y, ColorRef background = kClrNone) const;

private:
    Surface images_;  // masked pixels black, so OR-ing puts the picture on a cleared hole
    Surface mask_;    // monochrome: white where transparent
    int imageWidth_ = 0;
    int count_ = 0;
};
