#pragma once
// The separable Gaussian blur and what is built on it: the Gaussian blur
// effect, the unsharp mask (blur, then push every pixel away from its blurred
// value) and the feathering of the selection (the same blur on the mask
// plane). The blur works through the store row by row, then column by column,
// with the rectangle's border pixels replicated into the margins, so pixels
// outside the rectangle are never read. Progress runs in two halves and the
// user may cancel at any row or column.
//
// The kernel: radius r clamped to 2..64, centre weight 64, weight i
// trunc(64 x 2^(-(i x i) / c[r])) from the spread table, total
// 64 + 2 x (w[1] + ... + w[r]); every output is the weighted sum of its
// neighbours divided by the total, truncated, in each pass.
//
// Statuses: 0, -7001 out of memory, 27 cancelled, 1 refused, or a store status.
// One blur at a time (the kernel is module state). Its passes run across
// the worker threads (platform/worker_pool.h) on tiles the store lends them;
// the row routine may run on several workers at once.

#include <cstdint>

#include "document/image_record.h"
#include "platform/cpu_level.h"
#include "platform/resource_table.h"
#include "platform/status.h"
#include "platform/geometry.h"
#include "store/tile_store.h"

constexpr int kBlurMinRadius = 2;
constexpr int kBlurMaxRadius = 64;
constexpr int kBlurCentreWeight = 64;

// Progress texts.
constexpr std::uint32_t kTextGaussianBlur = rid::str::kProgressGaussianBlur;
constexpr std::uint32_t kTextUnsharpMask = rid::str::kProgressUnsharpMask;
constexpr std::uint32_t kTextFeather = rid::str::kProgressFeather;

// The unsharp mask's amount runs 0..100.
constexpr int kUnsharpMaxAmount = 100;

// A row routine: out receives length pixels; in holds the row with its margins
// (in[0] is the first pixel of the left margin).
using BlurRowRoutine = void (*)(std::uint8_t* out, const std::uint8_t* in, int length);

// The kernel. Build answers 0 or -7001; the weights and total are those of the
// radius clamped to 2..64.
Status BlurBuildKernel(int radius);
void BlurFreeKernel();
int BlurGaussWeight(int i, int j, int c);
int BlurKernelRadius();
int BlurKernelWeight(int i);  // i = 0 the centre, 1..radius
int BlurKernelTotal();
// The spread c[r] of the table, r = 0..64.
int BlurSpread(int r);
// The row routine of the built kernel for 1..4 bytes a pixel (null
// otherwise), compiled for the machine's best instruction set; At names the
// level (every level gives the same bytes).
BlurRowRoutine BlurRowRoutineFor(int bytesPerPixel);
BlurRowRoutine BlurRowRoutineAt(CpuLevel level, int bytesPerPixel);

// Runs routine over the rectangle of the buffer's channels named by the code
// (128: the mask plane), first every row, then every column, each read with
// the margins filled by its first and last pixel. Image channels are written
// through the selection mask, the mask plane as it is.
Status BlurSeparableRegion(const ImageBuffer& buffer, std::uint16_t channelCode, const Rect16& rect, int leftMargin,
                           int rightMargin, int topMargin, int bottomMargin, BlurRowRoutine routine);
// Blurs the rectangle with the radius (clamped to 2..64). The pages the blur
// takes from an older version (the image as it was, kept for undo) go to the
// spill file as the passes leave them.
Status BlurRegion(const ImageBuffer& buffer, std::uint16_t channelCode, const Rect16& rect, int radius);
// Blurs the current buffer's working rectangle; the mask plane's rectangle is
// grown by the radius and clipped to the image, and the selection is rebuilt
// from the blurred mask.
Status BlurImagePlane(ImageRecord* record, std::uint16_t channelCode, int radius);

// Effect 13 (the radius already scaled to the image).
Status GaussianBlurRun(ImageRecord* record, std::uint16_t channelCode, std::int16_t radius);
// The feather command: the mask plane blurred by the radius.
Status SelectionFeather(ImageRecord* record, std::uint16_t channelCode, int radius);
// The feather command of the selection: the mask plane blurred by width.
Status FeatherSelection(ImageRecord* image, int width);
// Effect 14: inside an undo version taken by the caller, whose previous version
// is the image before the operation.
Status UnsharpMaskRun(ImageRecord* record, std::uint16_t channelCode, std::int16_t amount, std::int16_t radius,
                      std::int16_t threshold);

// The unsharp mask's factor a = 100 - 49 x amount / 100 (amount clamped to 0..100).
int UnsharpAmountFactor(int amount);
// One byte of the combine: o unblurred, b blurred.
std::uint8_t UnsharpCombine(int original, int blurred, int factor, int threshold);

// A 3 x 3 row filter over one 8-bit plane with three rolling rows, for the
// erosion and edge work of the type conversion and the selection. Every row
// carries one border byte at each end: a border byte of 0 or 255 is a constant
// border all round, any other value replicates the rectangle's edge pixels.
// prepare (may be null) gets each row from its left border byte (width + 2
// bytes), border rows included, before the filter sees it; filter gets the
// rows above, at and below from their first pixel (the border bytes at [-1]
// and [width]) and writes out[0..width). 0, -7001, or the progress
// call's cancel answer (the rows not yet written keep their values).
using Filter3x3Prepare = void (*)(std::uint8_t* row, int width);
using Filter3x3Routine = void (*)(std::uint8_t* out, const std::uint8_t* above, const std::uint8_t* row,
                                  const std::uint8_t* below, int width);
Status Filter3x3Rows(TmmHandle plane, const Rect16& rect, std::uint8_t border, Filter3x3Prepare prepare,
                     Filter3x3Routine filter);

// Tests: the kernel freed, the module state back to its start.
void BlurResetForTests();
