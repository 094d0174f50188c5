#pragma once
// The save options: before an image is written the user chooses the options
// of its format, which become the image record's option flags. TIFF asks for
// the compression, EPS for the encoding of its data (dialogs/eps_options_dialog.h),
// JPEG (and TIFF's JPEG compression) for the quality; the other formats this
// program writes have no options and take their starting flags.

#include <cstdint>
#include <string_view>

#include "dialogs/dialog.h"
#include "document/image_record.h"
#include "platform/resource_table.h"

constexpr std::int16_t kTiffOptionsTemplate = rid::dlg::kTiffOptions;
constexpr int kTiffOptionsLabel = 4369;
// The compression buttons, in the template's order.
constexpr int kTiffOptionNone = 21254;
constexpr int kTiffOptionPackBits = 21255;
constexpr int kTiffOptionCcitt = 21256;
constexpr int kTiffOptionLzw = 21257;
constexpr int kTiffOptionLzwPredictor = 21258;
constexpr int kTiffOptionJpeg = 21259;
constexpr std::int16_t kJpegOptionsTemplate = rid::dlg::kJpegOptions;
constexpr int kJpegOptionsLabel = 21507;
constexpr int kJpegOptionQuality = 21508;
constexpr int kJpegOptionQualityValue = 21509;
constexpr int kJpegQualityMinimum = 50;
constexpr int kJpegQualityMaximum = 100;
constexpr int kJpegQualityStart = 90;

// The wallpaper's placement, asked when the image is not the screen's size.
constexpr std::int16_t kWallpaperOptionsTemplate = rid::dlg::kWallpaperOptions;
constexpr int kWallpaperOptionsLabel = 4369;
constexpr int kWallpaperOptionCentre = 21261;
constexpr int kWallpaperOptionTile = 21262;

// The command of plain Save: the options start from the image's own.
constexpr int kSaveOptionsCommandSave = 5004;

// The button a set of flags selects, and the flags a button gives.
int TiffOptionsButtonForFlags(std::uint32_t flags);
std::uint32_t TiffOptionsFlagsForButton(int button);

// The flags with the quality in bits 16..22 (bit 23 cleared).
std::uint32_t JpegFlagsWithQuality(std::uint32_t flags, int quality);
// The quality the JPEG options open at: 90 at first, then the last chosen
// while the program runs.
int JpegOptionsKeptQuality();
// Whether the image's pixels can be stored as TIFF's JPEG compression: grey
// and RGB only.
bool TiffJpegOffered(int depth, std::int16_t imageType);

// The placement chosen last for the wallpaper (0 until one is chosen,
// which centres), kept while the program runs.
int WallpaperOptionsKeptChoice();

// Runs the options of the format for the record (depth decides what TIFF
// offers): 1 with the record's option flags replaced, 0 when cancelled (the
// flags are then as they were). The flags start from the record's own for
// plain Save, else from none; a dialog that cannot be made leaves them so.
// The wallpaper asks for its placement only when the image is not exactly
// the screen's size, and otherwise takes the last one chosen. A file name
// given is named in the dialog's title, so that each of several saves in a
// row says which file it asks about.
int SaveOptionsDialog(ImageRecord* record, std::int16_t code, int command, std::string_view fileName = {});

// The options dialog's title names the file: its own caption, then the
// file's name. Nothing changes for an empty name.
void SaveOptionsNameFile(DialogHandle dialog, std::string_view fileName);

// Tests: the kept quality and wallpaper choice back to their start.
void SaveOptionsResetForTests();
