#pragma once
// The Save As dialog's engine: the list of file types the program writes,
// the extension a path gets for its format, and the run of the dialog, which
// is the toolkit's file dialog reached through the formats' port
// runSaveDialog.

#include <cstdint>
#include <string>
#include <vector>

constexpr std::uint32_t kStringSaveAsTitle = 9103;

// One row of the type list.
struct SaveTypeRow {
    std::int16_t code = 0;
    std::string extension;    // "tif"
    std::string pattern;      // "*.tif"
    std::string description;  // the text shown for the row
};

// The rows of the formats that have a writer in this program, in the list's
// order (BMP, EPS, GIF, JPEG, PICT, PCX, Targa, TIFF).
std::vector<SaveTypeRow> SaveDialogBuildTypes();

// The extension of a format code ("tif"), empty for a code without one.
std::string ExtensionForFormat(std::int16_t code);

// Gives the path the extension of the format. An extension that already
// names the format, in any case, is kept as the user typed it; an extension
// of another format this program writes is replaced; any other extension is
// kept and the format's is appended after a further dot; a path without one
// (or ending in a dot) gets the format's.
void SetExtensionForFormat(std::string& path, std::int16_t code);

// What the toolkit's dialog is asked to show, and what it answers.
struct SaveDialogRequest {
    std::string title;
    std::string folder;
    std::string fileName;
    std::vector<SaveTypeRow> types;
    std::size_t typeRow = 0;
};
struct SaveDialogAnswer {
    bool accepted = false;
    std::string path;
    std::size_t typeRow = 0;
};

// Asks for a target for an image proposed as path in format code: true with
// the chosen path (its extension given by the chosen format unless the user
// typed that format's own) and the chosen format. The chosen file's folder
// becomes the last folder.
bool RunSaveFileDialog(std::string* path, std::int16_t* code);
