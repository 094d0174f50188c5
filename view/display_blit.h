#pragma once
// Putting prepared rows on the screen: a run picks a row converter from the
// source depth, the display depth and the row mode, converts the rows into a
// 128 x 128 work bitmap and puts that into the view's window, tile by tile.
// Sources that do not match the screen first go through a staging converter
// that expands or dithers them into screen-format rows. Also the animated
// pattern outline of the selection marquee.
//
// The view context's window holds the platform window handle (Hwnd) and its
// device context, when set, a Dc of that window.

#include <cstdint>

#include "platform/status.h"
#include "view/display_convert.h"

struct ViewContext;

constexpr int kWorkWidth = 128;
constexpr int kWorkRows = 128;
// Staging buffer sizes, tried in turn.
constexpr int kStageBytesLarge = 16384;
constexpr int kStageBytesMiddle = 8192;
constexpr int kStageBytesSmall = 4096;
// Display mode bit: tinted pixels shown tinted on 16-colour and monochrome screens.
constexpr std::uint16_t kDisplayModeOverlay = 0x200;

// Pattern outline kinds and their raster operations.
constexpr int kPatternInvert = 17;
constexpr int kPatternThrough = 18;
constexpr std::uint32_t kRopSourceInvert = 0x660046;
constexpr std::uint32_t kRopPatternWhereSource = 0xE20746;
constexpr std::uint32_t kRopCopy = 0xCC0020;
constexpr std::uint8_t kPatternByteStart = 0xF0;

// Builds the converter state; 1 when the work rows could be had, else 0.
int DisplayInit();
void DisplayExit();

// Begins a run for rows like block (width, depth, row mode, palette); draws
// the view's white frame when asked. 0, kStatusNoMemory when no staging
// buffer can be had, kStatusUnsupported for rows no converter takes.
Status DisplayImageRows(ViewContext* view, const RowBlock& block, bool whiteFrame);
// Draws a band of the run with its top-left pixel at window point (x, y).
void DisplayImageRowsNext(ViewContext* view, const RowBlock& block, int x, int y);
// Ends the run: frees its buffers and releases a context obtained for it.
void DisplayImageRowsEnd(ViewContext* view);

// Whether the rows of the run begun by DisplayImageRows go straight onto a
// true-colour surface: whole-byte pixels, no staging, no row hook watching.
bool DisplayRunIsStraight();
// Puts the width x height rectangle at window point (x, y) of a straight
// run through Dc::PutRows (its rows made across the workers when it is
// large): make fills each part of a row it is asked for with the run's
// source pixels converted by DisplayStraightRow.
void DisplayPutStraightRows(ViewContext* view, int x, int y, int width, int height,
                            void (*make)(void*, int, int, int, std::uint32_t*), void* user);
// Converts count source pixels of the run into surface words. Safe on the
// workers while the run lasts: it reads the run's tables only.
void DisplayStraightRow(const std::uint8_t* source, int count, std::uint32_t* out);

// Obtains the view's device context when it has none, draws the white frame
// and chooses the direct converter for rows like block.
Status DisplayBlitRows(ViewContext* view, const RowBlock& block, bool whiteFrame);
// Converts and puts the rows at window point (x, y) in tiles of at most 128 x 128.
void DisplayBlitBlock(ViewContext* view, const RowBlock& block, int x, int y);
// Releases a context obtained by DisplayBlitRows and clears the view's field.
void DisplayReleaseDC(ViewContext* view);

std::int16_t DisplayScreenDepth();
std::int16_t DisplayScreenWidth();
int DisplayIsPaletteDevice();

// A bitmap for the pattern outline: top-down rows of 1 or 24 bits per pixel
// (a set bit is white; 24-bit pixels are blue, green, red).
struct PatternBitmap {
    int width = 0;
    int height = 0;
    int rowBytes = 0;
    int bitsPerPixel = 1;
    const std::uint8_t* data = nullptr;
};

// Prepares pattern drawing into the view's window; 1, or 0 after cleaning up
// when a context or the bitmap cannot be had.
int DrawPatternFrame(ViewContext* view, const PatternBitmap& bitmap, int kind, bool animate);
// Loads the bits and transfers them to window point (x, y) with the kind's
// raster operation.
void DrawPatternBlit(ViewContext* view, const PatternBitmap& bitmap, int x, int y);
void DrawPatternEnd(ViewContext* view);

// Tests: what the last tiled blit did, tile by tile (width x rows).
struct BlitTile {
    int x, y, width, rows;
};
int DisplayBlitTileCount();
BlitTile DisplayBlitTileAt(int n);
// Tests: the staging pass size of the current run (0 when direct).
int DisplayStageRowsPerPass();
// Tests: back to the state before DisplayInit.
void DisplayConvertReset();
