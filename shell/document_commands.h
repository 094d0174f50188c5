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
// Asked before a picture never saved is sent: it is saved first.
constexpr std::uint32_t kMsgMailSaveUntitled = rid::str::kMailSaveUntitled;

// Edit > Paste From File...: an image file read and pasted as a floating piece.
constexpr std::uint32_t kCmdPasteFromFile = 32903;
// File > Save Selection As...: the selected rectangle saved as a file of its own.
constexpr std::uint32_t kCmdSaveSelectionAs = 33121;
// Edit > Paste Within Selection: the held image pasted centred on the
// selection, showing through it only (the piece takes flag 1 where Paste
// Into Selection's takes flag 2).
constexpr std::uint32_t kCmdPasteVariant = 32906;
// Edit > Float Whole Image: the whole picture lifted as the floating piece.
constexpr std::uint32_t kCmdFloatWholeImage = 33330;
// The text objects drawn into the pixels: all of them, or the selected one.
constexpr std::uint32_t kCmdFlattenAllText = 1143;
constexpr std::uint32_t kCmdFlattenSelectedText = 1144;
// The colour eraser's Replace All button: every pixel of the foreground colour
// (within the panel's tolerance) takes the background colour.
constexpr std::uint32_t kCmdColourReplace = 1605;
// The colour eraser's tolerance slider, read by Replace All.
constexpr int kCtlColourTolerance = 1142;
// Replace All's answer for an image or a view whose channels it cannot take.
constexpr std::uint32_t kMsgColourReplaceRefused = rid::str::kColourReplaceRefused;
// Replace All's tolerance when the option bar shows no slider.
constexpr int kColourReplaceDefaultLevel = 32;
// The selection loaded from channel 5, 6 or 7, and stored into it.
constexpr std::uint32_t kCmdChannelToSelectionFirst = 32926;  // ..32928
constexpr std::uint32_t kCmdSelectionToChannelFirst = 32929;  // ..32931
// The direct tone commands: negative, lighten, darken, triangle map, and
// automatic levels.
constexpr std::uint32_t kCmdNegative = 32849;
constexpr std::uint32_t kCmdLighten = 32949;
constexpr std::uint32_t kCmdDarken = 32950;
constexpr std::uint32_t kCmdTriangleMap = 32951;
constexpr std::uint32_t kCmdAutoLevels = 32850;

// Puts the commands and their update rules into the document's command map.
void AddImageDocumentCommands(HVImageMFCDoc& doc);
// The update rule of one of those commands (false for any other id).
bool ImageDocumentCommandEnabled(HVImageMFCDoc& doc, std::uint32_t id);

// Whether the command acts on the picture as the user sees it, so that a
// floating piece goes down before it runs (a crop, a new canvas, a mode
// conversion, the gallery...); the commands that act on the piece itself
// (a flip, a turn, an effect, Copy) and those that put it down within their
// own step (the selection commands, Paste) are not among them.
bool ImageDocumentCommandPutsPieceDown(std::uint32_t id);

// File > Print: the image on one sheet or several, at the size the print
// dialog chose. True when the job printed it to its end (false when it was
// cancelled, failed or never started).
bool PrintImageDocument(HVImageMFCDoc& doc);
