#pragma once
// Turning a floating text object into image pixels (flattening): the object's
// display text is laid out in its box exactly as the view draws it, with the
// font at the image's current height, into a mask of the box, and the text
// colour is put into the image through that mask. With smooth edges the
// mask's edge pixels are softened, so the text blends into the picture there.

#include <cstdint>
#include <vector>

#include "platform/dc.h"
#include "platform/geometry.h"
#include "platform/status.h"

class CTextObject;
struct ImageRecord;
struct ViewContext;

// A mask of a text object's box: one byte a pixel, rows top to bottom, 255
// where the text has ink and 0 elsewhere (softened values with smooth edges).
struct TextMask {
    int width = 0;
    int height = 0;
    std::vector<std::uint8_t> bytes;
};

// The font the object is laid out in to be merged: styled, at its height for
// an image of imageHeight rows, hard-edged unless the object has smooth edges.
LogFont TextMergeFont(const CTextObject& object, int imageHeight);
// Lays the object's display text out in a box of its size with the font at
// imageHeight (the height the object's font refers to is its image height at
// creation). False when the box is empty, no font or memory can be had.
bool TextGlyphMask(const CTextObject& object, int imageHeight, TextMask* mask);
// Softens a mask's edges: each byte becomes itself AND the mean of its four
// neighbours (outside the mask counts as 0).
void TextMaskErodeEdges(TextMask* mask);
// The mask the object is merged into the picture through: its glyph mask at
// imageHeight, softened when the object has smooth edges. The view shows a
// zoomed object through the same mask, so that merging it changes no pixel
// the user saw. False as TextGlyphMask.
bool TextMergeMask(const CTextObject& object, int imageHeight, TextMask* mask);

// Renders the object into the image's pixels inside its box (clipped to the
// image): the nearest palette colour on an indexed image, the grey level on a
// grey one, the colour itself on a colour one. 0, kStatusNoMemory, or the
// store's failure; on failure the pixels are as they were or partly written
// (the caller's undo version restores them). The view is not used: the
// object is rendered at the image's scale, not the view's.
Status RenderTextObject(ImageRecord* image, ViewContext* view, const CTextObject& object);
