#pragma once
// Image type and mode conversion: turns the current image into a bitmap, grey,
// indexed, RGB, four-channel or level-reduced image as one undoable version,
// with progress and cancel. The pixels go through the store's convert engine
// (depth changes, palette mapping, dithering) band by band into the new
// version; the quarter-size bitmap-to-grey reduction is done here. Also the
// palette options of the next conversion to indexed colour, the choices of the
// conversion option dialogs, and the views' channel display mode.
//
// One conversion at a time (module state). The conversions that map each
// pixel by itself run their rows across the workers on larger images.

#include <cstdint>
#include <span>

#include "document/image_record.h"
#include "platform/resource_table.h"
#include "platform/status.h"

// Operation codes.
constexpr int kConvertBitmapThreshold = 5250;
constexpr int kConvertGrey = 5251;
constexpr int kConvertRgb = 5252;
constexpr int kConvertBitmapDiffuse = 5253;
constexpr int kConvertBitmapOrdered = 5254;
constexpr int kConvertGreyQuarter = 5255;
constexpr int kConvertFourChannel = 5256;
constexpr int kConvertIndexedChoose = 5257;  // the dialog turns it into 5258..5260
constexpr int kConvertIndexedNearest = 5258;
constexpr int kConvertIndexedOrdered = 5259;
constexpr int kConvertIndexedDiffuse = 5260;
constexpr int kConvertGrey16Levels = 5261;
constexpr int kConvertRgb32Levels = 5265;

// Method words handed to the convert engine.
constexpr std::uint32_t kModeMethodThreshold = 4;
constexpr std::uint32_t kModeMethodOrdered = 8;
constexpr std::uint32_t kModeMethodDiffuse = 16;
constexpr std::uint32_t kModeMethodFull = 1;
constexpr std::uint32_t kModeMethodNone = 0;
constexpr std::uint32_t kModeMethodIndexedNearest = 9216;
constexpr std::uint32_t kModeMethodIndexedOrdered = 10240;
constexpr std::uint32_t kModeMethodIndexedDiffuse = 12288;

// Palette kinds of the options.
constexpr int kModePaletteUniform = 1;
constexpr int kModePaletteOptimised = 2;

// Progress text of a conversion.
constexpr std::uint32_t kModeProgressText = rid::str::kProgressConvert;
// The view's core command that refreshes it.
constexpr int kModeViewRefreshCommand = 8448;
// Channel display codes of a view by depth, and the flag bit a view option adds.
constexpr std::uint16_t kModeChannelsDeep = 143;
constexpr std::uint16_t kModeChannelsRgb = 135;
constexpr std::uint16_t kModeChannelsOne = 129;
constexpr std::uint16_t kModeChannelFlagBit = 0x200;

// The journal entry of a conversion (category kJournalModeConvert): the
// sub-operation is the operation code, the payload the palette options
// (colour count, palette kind; 16 bits each, low byte first).
constexpr std::size_t kModeJournalPayloadBytes = 4;

// One row of the conversion table.
struct ModeTarget {
    int code;
    std::int16_t type;
    std::int16_t depth;
    std::uint32_t method;
};
// The row of a code, null for codes that are not conversions.
const ModeTarget* ModeTargetFor(int code);

// Converts the image in place. view null: no undo step is left (saving and
// thumbnails); otherwise one undo restores type, depth, size and palette, the
// views are brought in step and the conversion is journaled. 0, or the status
// of the palette build, the store or the engine (-12345 cancelled); on any
// failure the image is as it was.
Status ConvertImageMode(ViewContext* view, ImageRecord* image, int code);

// The palette options of the next conversion to indexed colour.
void ConvertSetPaletteOptions(int count, int kind);
int ConvertPaletteCount();
int ConvertPaletteKind();

// Writes the source's pixels into the target (made already) with the method.
Status ConvertPixelRows(const ImageBuffer& source, const ImageBuffer& target, std::uint32_t method);

// The default channel code of a depth (143, 135, 129).
std::uint16_t ModeDefaultChannels(int bitsPerPixel);
void ViewSetChannelMask(ViewContext* view);
bool ViewChannelMaskIsDefault(const ImageRecord* image, const ViewContext* view);

// Replays a journaled conversion: the palette options of the entry, then the
// conversion, keeping its undo step. -2 for a payload shorter than its format.
Status ModeReplay(ImageRecord* image, std::uint16_t code, std::span<const std::byte> payload);

// ---- The option dialogs' choices ----
// Control ids.
constexpr int kModeBitmapRadioFirst = 22787;  // 22787..22789: 5250, 5254, 5253
constexpr int kModeGreyRadioFull = 22790;
constexpr int kModeGreyRadioQuarter = 22791;
constexpr int kModePresetFirst = 662;  // 662..667: 8..256 colours
constexpr int kModePresetLast = 667;
constexpr int kModeCountEdit = 668;
constexpr int kModeRenderNearest = 669;
constexpr int kModeRenderOrdered = 670;
constexpr int kModeRenderDiffuse = 671;
constexpr int kModeKindUniform = 673;
constexpr int kModeKindOptimised = 674;
constexpr int kModeCountMin = 8;
constexpr int kModeCountMax = 256;

struct ModeIndexedChoices {
    int preset = kModePresetLast;
    int kind = kModeKindUniform;
    int rendering = kModeRenderNearest;
    int count = 256;
    bool orderedEnabled = true;
    bool countEnabled = false;
};
// The preset of a typed count; 0 outside 8..256 (no preset changes).
int ModePresetForCount(int count);
int ModeCountOfPreset(int preset);
// The enabling rule for a palette kind: uniform enables the ordered rendering
// and disables the count; optimised moves ordered to nearest, disables it and
// enables the count.
void ModeApplyKind(ModeIndexedChoices* c, int kind);
// The code a rendering choice stands for.
int ModeCodeForRendering(int rendering);
// The dialog choices remembered for the process.
ModeIndexedChoices& ModeRememberedIndexed();
int& ModeRememberedBitmap();
int& ModeRememberedGreySize();
// OK of the dialogs: remembers the choices and answers the code to convert
// with (and sets the palette options for the indexed dialog).
int ModeAcceptIndexed(const ModeIndexedChoices& c);
int ModeAcceptBitmap(int radio);
int ModeAcceptGrey(int radio);

// Tests: back to the state at start-up.
void ModeConvertResetForTests();
