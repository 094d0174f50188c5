#pragma once
// The Save As dialog's engine: the list of file types the program writes,
// the extension a path gets for its format, and the run of the dialog, which
// is the toolkit's file dialog reached through the formats' port
// runSaveDialog.

#include <cstdint>
#include <string>
#include <vector>

#include "platform/resource_table.h"

constexpr std::uint32_t kStringSaveAsTitle = rid::str::kSaveAsTitle;
// The title when several images are saved into one folder.
constexpr std::uint32_t kStringSaveSeveralTitle = rid::str::kSaveSeveralTitle;
// A command's own text: its prompt, and its name on the line after it.
constexpr std::uint32_t kStringSaveSelectionAsCommand = rid::str::kSaveSelectionAsCommand;

// One row of the type list.
struct SaveTypeRow {
    std::int16_t code = 0;
    std::string extension;    // "tif"
    std::string pattern;      // "*.tif"
    std::string description;  // the text shown for the row
};

// The text a row shows before its patterns: the description without the
// patterns it ends in, since the dialog shows the row's own after it.
std::string SaveTypeLabel(const SaveTypeRow& row);

// The rows of the formats that have a writer in this program, in the list's
// order (BMP, EPS, GIF, JPEG, PICT, PCX, Targa, TIFF), then the desktop's
// wallpaper when asked for (a BMP that the desktop then shows).
std::vector<SaveTypeRow> SaveDialogBuildTypes(bool withWallpaper = false);

// The extension of a format code ("tif"), empty for a code without one.
std::string ExtensionForFormat(std::int16_t code);

// Gives the path the extension of the format. An extension that already
// names the format, in any case, is kept as the user typed it; an extension
// of another format this program writes is replaced; any other extension is
// kept and the format's is appended after a further dot; a path without one
// (or ending in a dot) gets the format's.
void SetExtensionForFormat(std::string& path, std::int16_t code);

// ---- The depth a file is written at ----
// Depth kinds, as bits: what an image is, what a format takes and what the
// user chooses.
constexpr int kDepthColour = 1;         // 24-bit RGB
constexpr int kDepthUniformPalette = 4; // 256 colours of the uniform palette
constexpr int kDepthPalette = 8;        // 256 colours chosen for the image
constexpr int kDepthGrey = 16;          // 256 greys
constexpr int kDepthGreyLevels = 32;    // 16 greys
constexpr int kDepthBitmap = 64;        // black and white
constexpr int kDepthCmyk = 128;         // 32-bit CMYK, as it is
constexpr int kDepthNone = 0;           // the format offers no choice

// The texts of the list's items.
constexpr std::uint32_t kStringDepthColour = rid::str::kDepthColour;
constexpr std::uint32_t kStringDepthPalette = rid::str::kDepthPalette;
constexpr std::uint32_t kStringDepthGrey = rid::str::kDepthGrey;
constexpr std::uint32_t kStringDepthGreyLevels = rid::str::kDepthGreyLevels;
constexpr std::uint32_t kStringDepthBitmap = rid::str::kDepth;
constexpr std::uint32_t kStringDepthCmyk = rid::str::kDepthCmyk;
constexpr std::uint32_t kStringDepthLabel = rid::str::kDepthLabel;

// The kind of an image from its depth and type.
int ImageDepthKind(int depth, std::int16_t imageType);
// The kinds a format can be written at (bits), 0 for none.
int FormatDepthKinds(std::int16_t code);

// The depth list of the Save dialog for an image of a kind in a format.
struct DepthChoice {
    std::vector<int> kinds;  // the items, in the list's order
    int defaultKind = kDepthNone;  // what stands when nothing is chosen
    std::size_t selected = 0;      // the item shown first
};
DepthChoice ChooseDepthKinds(int imageKind, std::int16_t code);
// The item's text.
std::string DepthKindText(int kind);

// What the toolkit's dialog is asked to show, and what it answers.
struct SaveDialogRequest {
    std::string title;
    std::string folder;
    std::string fileName;
    std::vector<SaveTypeRow> types;
    std::size_t typeRow = 0;
    // The depth list of each type row (an empty list: no choice).
    std::vector<DepthChoice> depths;
};
struct SaveDialogAnswer {
    bool accepted = false;
    std::string path;
    std::size_t typeRow = 0;
    // The depth item chosen in the list of the chosen row.
    std::size_t depthItem = 0;
};

// Asks for a target for an image proposed as path in format code: true with
// the chosen path (its extension given by the chosen format unless the user
// typed that format's own) and the chosen format. The chosen file's folder
// becomes the last folder. With depthKind, the dialog offers the depths the
// chosen format takes for an image of imageKind and answers the chosen one
// (the format's default when it offers no list). withWallpaper offers the
// desktop's wallpaper among the types. When one image is saved, an existing
// file of the name written (its extension given) is asked about; No goes back
// to the dialog.
// The question before an existing file is replaced: true when there is no
// file at path or the user answered Yes.
constexpr std::uint32_t kStringReplaceFile = rid::str::kSheetTargetExists;
// Asked when one image is saved under a name typed with the extension of a
// type the program does not write (%s the name typed, %s the name the
// picture would be written under with the chosen type); No goes back to the
// dialog. A name typed with the extension of another type in the list is
// saved as that type; one of no type the program knows keeps it as part of
// the name.
constexpr std::uint32_t kStringSaveTypeNotWritten = rid::str::kSaveTypeNotWritten;
bool AskToReplace(const std::string& path);

bool RunSaveFileDialog(std::string* path, std::int16_t* code, int imageKind = kDepthColour,
                       int* depthKind = nullptr, std::uint32_t titleId = kStringSaveAsTitle,
                       bool withWallpaper = false);
