#pragma once
// The content grid: finds where a picture lies on a lighter background (a
// photograph on a scanner bed). It measures the darkness of every 16 x 16
// cell of the image, classifies the cells as content or background, cleans
// that up (holes, specks, spurs, gaps inside rows and columns), marks the
// content cells on the boundary with the sides the background lies on, and
// writes a selection mask of the content into the image's mask plane,
// refining the boundary cells pixel by pixel. One grid at a time.

#include <cstdint>
#include <span>

#include "document/image_record.h"
#include "platform/geometry.h"
#include "platform/status.h"

constexpr int kContentCell = 16;
constexpr int kContentBorderCells = 2;
// A cell's mean darkness (above the background) from which it is content.
constexpr int kContentDarkness = 30;
// A pixel is dark when any channel is below this.
constexpr int kContentEdgeThreshold = 220;
// The refining scan stops after this many light pixels past a dark one.
constexpr int kContentLightRun = 7;

// Cell codes: background, content, a marked neighbour of a boundary cell,
// and the sides of a boundary cell the background lies on.
constexpr std::uint8_t kCellBackground = 0;
constexpr std::uint8_t kCellContent = 255;
constexpr std::uint8_t kCellMarked = 8;
constexpr std::uint8_t kSideLeft = 0x80;
constexpr std::uint8_t kSideRight = 0x40;
constexpr std::uint8_t kSideAbove = 0x20;
constexpr std::uint8_t kSideBelow = 0x10;

// Builds the grid for the image's main buffer: 0, or -7001 with nothing kept.
Status ContentGridAlloc(const ImageRecord* image);
// Adds a block's darkness: pixels with the mask byte first (2 bytes a pixel
// for grey images, 4 for colour), rect the block's place in the image.
void ContentGridAccumulate(const std::uint8_t* pixels, const Rect16& rect);
// Classifies the cells against the background level (0..255).
void ContentGridClassify(int background);
// Writes the content mask into the buffer's mask plane and answers the
// content's bounding rectangle (the whole image when nothing was found);
// frees the grid. 0 or -7001.
Status ContentGridBounds(const ImageBuffer& buffer, Rect16* bounds);
// Frees the grid without writing anything.
void ContentGridFree();

// The whole run on the image's main buffer: measure, classify against the
// background level, write the mask. 0 or -7001.
Status ContentGridRun(ImageRecord* image, int background, Rect16* bounds);

// The grid's columns and rows (border cells included) and a cell's code;
// for tests and the automatic crop.
int ContentGridColumns();
int ContentGridRows();
std::uint8_t ContentGridCode(int row, int column);

// Refines one boundary block: pixels with the mask byte first and
// channels - 1 colour bytes, width x height of them; code the cell's sides.
void ContentEdgeRefine(std::uint8_t* pixels, int width, int height, int channels, std::uint8_t code);
