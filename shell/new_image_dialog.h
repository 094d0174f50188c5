#pragma once
// The New-image dialog: width and height in a length unit of the user's
// choice, horizontal and vertical resolution, and the image type. On OK it
// fills an image record for a blank image of that size and reserves the
// image's storage. The choices are remembered while the program runs; the
// length unit starts as the default unit at every opening.

#include <cstdint>

#include "core/units.h"
#include "platform/resource_table.h"

struct ImageRecord;

constexpr std::int16_t kNewImageTemplate = rid::dlg::kNewImage;

// Controls of the template.
constexpr int kNewImageWidth = 339;
constexpr int kNewImageHeight = 340;
constexpr int kNewImageResolutionX = 341;
constexpr int kNewImageResolutionY = 342;
constexpr int kNewImageRgb = 343;
constexpr int kNewImageGrey = 344;
constexpr int kNewImageBitmap = 345;
constexpr int kNewImageUnits = 346;
constexpr int kNewImageResolutionUnitName = 347;
constexpr int kNewImageWidthUnitName = 348;
constexpr int kNewImageHeightUnitName = 349;
constexpr int kNewImageTypeGroup = 100;

// Limits of the entries: pixels, and resolutions in thousandths of pixels
// per inch.
constexpr std::int32_t kNewImageMinPixels = 10;
constexpr std::int32_t kNewImageMaxPixels = 4095;
constexpr std::int32_t kNewImageMinResolution = 1000;
constexpr std::int32_t kNewImageMaxResolution = 2400000;

// Shown (message 7001) when the image's storage cannot be reserved.
constexpr std::int16_t kStatusNewImageNoStorage = -7001;

// What the dialog remembers between openings.
struct NewImageSettings {
    int typeChoice = kNewImageRgb;
    UnitCode lengthUnit = kUnitInches;
    UnitCode resolutionUnit = kUnitPixelsPerInch;
    std::int32_t width = 640;
    std::int32_t height = 480;
    std::int32_t resolutionX = 72;
    std::int32_t resolutionY = 72;
};
const NewImageSettings& NewImageGetSettings();

// Runs the dialog. 1 when the user chose OK and, with a record, the record
// was filled and its storage reserved; 0 otherwise (after message 7001 when
// the storage could not be had).
int NewImageDialog(ImageRecord* record);

// Fills the record and its first buffer for a blank image of the settings
// (no storage yet).
void NewImageFillRecord(ImageRecord* record, const NewImageSettings& settings);

// Physical size in twips (1/1440 inch) of a length in pixels at a resolution
// in pixels per inch; saturated to the 16-bit field that keeps it.
std::int16_t NewImageTwips(std::int32_t pixels, std::int32_t resolution);

void NewImageResetForTests();
