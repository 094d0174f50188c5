#pragma once
// The image size dialogs of the image view: rotate by an angle, resample to a
// new pixel size, canvas size, resolution and print size. Rotate, resample
// and canvas answer the transform they ask for, which the view applies (it
// owns the zoom and the repaint); resolution and print size change the image
// record themselves, each as one undo step. One dialog runs at a time; the
// choices are remembered while the program runs.

#include <cstdint>

#include "operations/image_transform.h"
#include "platform/resource_table.h"

struct ViewContext;

// The view's operation codes of the size commands.
constexpr int kSizeRotate = 5161;
constexpr int kSizeResample = 5164;
constexpr int kSizeCanvas = 5165;
constexpr int kSizeResolution = 5166;
constexpr int kSizeNothing = 5168;
constexpr int kSizePrint = 5169;

constexpr std::int16_t kRotateTemplate = rid::dlg::kRotate;
constexpr std::int16_t kResampleTemplate = rid::dlg::kResample;
constexpr std::int16_t kCanvasTemplate = rid::dlg::kCanvasSize;
constexpr std::int16_t kResolutionTemplate = rid::dlg::kResolution;
constexpr std::int16_t kPrintSizeTemplate = rid::dlg::kPrintSize;

// Rotate: canvas fit, angle kind, direction, free angle (tenths of a degree).
constexpr int kRotateKeepCanvas = 22026;
constexpr int kRotateShrinkToFit = 22027;
constexpr int kRotateEnlargeCanvas = 22028;
constexpr int kRotateAngle = 22030;
constexpr int kRotateFreeAngle = 22032;
constexpr int kRotateQuarterTurn = 22033;
constexpr int kRotateHalfTurn = 22034;
constexpr int kRotateClockwise = 22043;
constexpr int kRotateCounterClockwise = 22044;
constexpr std::int32_t kRotateAngleMin = -3600;
constexpr std::int32_t kRotateAngleMax = 3600;
constexpr std::int32_t kRotateAngleInitial = 450;

// Resample: current size, new size, unit combo, unit names, proportions.
constexpr int kResampleUnits = 1268;
constexpr int kResampleOldWidth = 1269;
constexpr int kResampleOldHeight = 1270;
constexpr int kResampleWidth = 1271;
constexpr int kResampleHeight = 1272;
constexpr int kResampleKeepProportions = 1273;
constexpr int kResampleUnitNameFirst = 1274;  // .. 1277

// Canvas: anchor, unit combo, current size, new size, unit names.
constexpr int kCanvasTopLeft = 1253;
constexpr int kCanvasCentre = 1254;
constexpr int kCanvasUnits = 1255;
constexpr int kCanvasOldWidth = 1256;
constexpr int kCanvasOldHeight = 1257;
constexpr int kCanvasWidth = 1258;
constexpr int kCanvasHeight = 1259;
constexpr int kCanvasUnitNameFirst = 1260;  // .. 1263

// Resolution: unit combo, current and new resolutions, link, unit names.
constexpr int kResolutionUnits = 1268;
constexpr int kResolutionOldX = 1269;
constexpr int kResolutionOldY = 1270;
constexpr int kResolutionLinked = 1271;
constexpr int kResolutionX = 1272;
constexpr int kResolutionY = 1273;
constexpr int kResolutionUnitNameFirst = 1274;  // .. 1277
// Thousandths of pixels per inch.
constexpr std::int32_t kResolutionMin = 64000;
constexpr std::int32_t kResolutionMax = 2400000;

// Print size: unit combo, current and new size, unit names.
constexpr int kPrintUnits = 1253;
constexpr int kPrintOldWidth = 1254;
constexpr int kPrintOldHeight = 1255;
constexpr int kPrintWidth = 1256;
constexpr int kPrintHeight = 1257;
constexpr int kPrintUnitNameFirst = 1258;  // .. 1261

// New sizes in pixels; the top is the store's side.
constexpr std::int32_t kSizeMinPixels = 10;
constexpr std::int32_t kSizeMaxPixels = 32767;

// What a dialog's OK asks of the view.
struct SizeDialogResult {
    bool transform = false;  // apply geometry with RotateImageRegion
    TransformGeometry geometry;
    int progressText = 0;
};

// Runs the dialog of the operation code for the view's image (nothing for
// other codes, for the canvas while a piece floats, or when the dialog cannot
// be made). Resolution and print size are applied before it answers.
SizeDialogResult ImageSizeDialog(ViewContext* view, int code);

// The linked size of a proportional resample: (size x other old + old / 2) / old,
// whether or not it lies in the range of the sizes a dialog takes.
std::int32_t ResampleLinked(std::int32_t size, std::int32_t oldSize, std::int32_t otherOld);

// Sizes from minimum to maximum; empty when minimum > maximum.
struct SizeRange {
    std::int32_t minimum;
    std::int32_t maximum;
};

// The sizes, among those a dialog takes, whose proportional partner (as
// ResampleLinked makes it) is one too.
SizeRange ResampleProportionalRange(std::int32_t oldSize, std::int32_t otherOld);

// Sets the image's resolutions as one undo step (with its physical size);
// 0, a status, or 0 with nothing done when they are unchanged. Each is held
// to 64..2400 pixels per inch, widened to the one the picture has.
Status ImageSetResolution(ImageRecord* image, std::int32_t resolutionX, std::int32_t resolutionY);

void SizeDialogsResetForTests();
