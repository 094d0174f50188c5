#pragma once
// The image document's edit and image commands: each body sends one
// operation code to the core or image-view dispatcher of the document's view,
// and each has its update rule. Commands whose engines are not part of the
// program yet have no entry, so the menus show them disabled.

#include <cstdint>

#include "platform/resource_table.h"

class HVImageMFCDoc;

// Edit > Border...: the selection's border of a width the user gives.
constexpr std::uint32_t kCmdSelectionBorder = 32792;
// File > Load Palette... and Save Palette...: the palette window's colours.
constexpr std::uint32_t kCmdLoadPalette = 33115;
constexpr std::uint32_t kCmdSavePalette = 33116;
// The palette editors, each on the palette window's 256 colours (and so on an
// indexed image's colour table): adjust, edit in a colour field, blend
// between two entries, edit with three sliders.
constexpr std::uint32_t kCmdPaletteAdjust = 33111;
constexpr std::uint32_t kCmdPaletteColour = 33112;
constexpr std::uint32_t kCmdPaletteBlend = 33113;
constexpr std::uint32_t kCmdPaletteArray = 33114;
// Image > Variations...: the variation picker.
constexpr std::uint32_t kCmdVariations = 32777;
// File > Send...: the image's file by mail; asked first to save a changed image.
constexpr std::uint32_t kCmdSendImage = 32992;
constexpr std::uint32_t kMsgMailSaveFirst = rid::str::kMailSaveFirst;

// Puts the commands and their update rules into the document's command map.
void AddImageDocumentCommands(HVImageMFCDoc& doc);
// The update rule of one of those commands (false for any other id).
bool ImageDocumentCommandEnabled(HVImageMFCDoc& doc, std::uint32_t id);

// File > Print: the image on one sheet or several, at the size the print
// dialog chose. True when the job printed it to its end (false when it was
// cancelled, failed or never started).
bool PrintImageDocument(HVImageMFCDoc& doc);
