#pragma once
// The text objects of an image: a list of at most eight, in drawing order,
// with one of them selected or none, kept in the image record's side block.
//
// The list block is 36 bytes: count and selected index (16-bit), then eight
// 32-bit references, little-endian. The undo chain keeps a copy of exactly
// these bytes with every version, so versions share objects. To keep that
// sound an object is never changed once a list refers to it: every change
// makes a new object and puts it in the live list in place of the old one, so
// each kept version still shows the objects it had, and an undo or redo step
// that swaps lists repaints the boxes of the objects that differ. Objects are
// owned by this module; one that neither a live list nor a list kept with an
// undo version refers to any more is freed when the operation that left it
// behind ends (and when an image closes).
//
// References are never addresses: a block read back from a file names no
// object of this run, and restoring it keeps only references that do.

#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

#include "platform/status.h"
#include "platform/geometry.h"
#include "tools/text_object.h"

struct ImageRecord;
struct TransformGeometry;
struct ViewContext;

constexpr int kTextObjectsMax = 8;
// The size of the list block, which the undo chain copies with each version.
constexpr std::uint16_t kTextObjectListBytes = 36;
// An image already holds eight text objects.
constexpr Status kStatusTooManyTextObjects = -7068;
// The command that deletes the selected object.
constexpr int kTextCommandDelete = 5045;
// Width of the handles drawn round the selected object, in window pixels.
constexpr int kTextHandleSize = 6;
// A view context whose mode flag has this value takes no undo version.
constexpr std::int16_t kViewModeNoUndo = 2;
// XorRectangle flags of the handles.
constexpr int kXorFilledBlack = 0x100;
constexpr int kXorHatched = 0x200;

using TextObjectRef = std::uint32_t;  // 0 none

// The list block, decoded.
struct TextObjectList {
    std::int16_t count = 0;
    std::int16_t selected = -1;
    TextObjectRef objects[kTextObjectsMax] = {};
};

// Decodes a list block; false when it is shorter than kTextObjectListBytes
// or its count lies outside 0..8.
bool TextObjectListDecode(std::span<const std::uint8_t> bytes, TextObjectList* list);
void TextObjectListEncode(const TextObjectList& list, std::span<std::uint8_t, kTextObjectListBytes> bytes);

// The image's list; false when it has none.
bool TextObjectsGetList(const ImageRecord* image, TextObjectList* list);
// The object a reference names, or null.
const CTextObject* TextObjectFind(TextObjectRef ref);
// The object at index of the image's list, or null.
const CTextObject* TextObjectsGetAt(const ImageRecord* image, int index);
// For a change of the object at index: a new object, a copy of it, takes its
// place in the list and is answered (null on failure). Kept versions keep the old one.
CTextObject* TextObjectsEditAt(ImageRecord* image, int index);

// ---- list operations ----------------------------------------------------------

// Commits source into the view's image: empty text deletes the selected
// object; otherwise a new object is appended (nothing selected) or the
// selected one is replaced. Takes an undo version first unless the view's mode
// flag says not to. 0, kStatusTooManyTextObjects, kStatusNoMemory or the undo
// chain's failure; on failure nothing changed.
Status TextObjectAdd(ViewContext* view, const CTextObject& source);
// Replaces the text of the selected object by source's.
void TextObjectSetSelectedText(ViewContext* view, const CTextObject& source);
void TextObjectsDeleteSelected(ViewContext* view);
// kTextCommandDelete deletes the selected object; others are ignored. 0.
Status TextObjectsDoCommand(ViewContext* view, int command);
// Selects index and draws its handles; an index outside the list only clears.
void TextObjectsSelect(ViewContext* view, int index);
void TextObjectsDeselect(ViewContext* view);
void TextObjectsHideHandles(ViewContext* view);
void TextObjectsDrawHandles(ViewContext* view, int index);
void TextObjectsRepaintSelected(ViewContext* view);
// Draws every object whose window box meets the window rectangle, in list
// order, and the selected object's handles when asked and not suppressed.
void TextObjectsPaint(ViewContext* view, const Rect16& paintRect, bool withHandles);

bool TextObjectsHasSelection(const ImageRecord* image);
bool TextObjectsViewHasSelection(const ViewContext* view);
bool TextObjectsExist(const ImageRecord* image);
bool TextObjectsCanAdd(const ImageRecord* image);

// Copies the list block into destination (at least kTextObjectListBytes)
// when the image has a list. 0, or -1 when destination is too small.
Status TextObjectsSave(const ImageRecord* image, std::span<std::uint8_t> destination);
// Makes the image's list that of source, keeping only references to live
// objects; with rescale, every object's font is scaled to the current image
// height. 0, -1 for a malformed block, kStatusNoMemory; on failure nothing changed.
Status TextObjectsRestore(ImageRecord* image, std::span<const std::uint8_t> source, bool rescale);

// Renders every object into the pixels and drops the list. Without a list or
// with none in it nothing happens (0); when the undo version cannot be taken
// the objects stay floating and the failure is answered. A render failure
// steps back to the unchanged image (with undo) and keeps the list.
Status TextObjectsFlatten(ImageRecord* image, bool withUndo);
// The same for the selected object only.
Status TextObjectsFlattenSelected(ImageRecord* image, bool withUndo);
// After a crop to rect (image pixels): objects meeting it are clipped to it
// and moved by its top-left corner, the others leave the list.
void TextObjectsClipToRect(ImageRecord* image, const Rect16& rect);
// After a transform of the whole picture (resample, canvas, rotation) from
// an image of oldWidth x oldHeight: each object's box moves with the
// picture under its middle and scales with it (a turn keeps its size, the
// text is not turned), and its font keeps its size on the picture. The
// objects are copied, so the list an undo version kept stays as it was.
void TextObjectsFollowTransform(ImageRecord* image, std::int32_t oldWidth, std::int32_t oldHeight,
                                const TransformGeometry& geometry);

// What the undo chain hears when a step changed only the text objects (its
// Undo.sideBlockChanged port): the boxes of the objects that differ between
// the list left and the list reached (either may be null).
void TextObjectsUndoDiffRect(const void* before, const void* after, Rect16* rect);
// Start-up with the engines: gives DefaultTextObject the default font (the
// saved text settings may then replace it) and frees the objects when the
// application's services go.
void TextObjectsStartup();

// ---- style --------------------------------------------------------------------
// Each acts on the selected object of the view's image, or on
// DefaultTextObject when there is none (or no view).

void TextObjectsSetBold(ViewContext* view, int flag);
void TextObjectsSetItalic(ViewContext* view, int flag);
void TextObjectsSetUnderline(ViewContext* view, int flag);
void TextObjectsSetAlignment(ViewContext* view, int value);
// Answers whether anything changed.
int TextObjectsChooseFont(ViewContext* view);
int TextObjectsSetFontFromPanel(ViewContext* view, std::string_view face, int size);
// The current foreground colour by the image's type; on DefaultTextObject
// while the text tool's edit box is open.
void TextObjectsSetColor(ViewContext* view);
int TextObjectsGetBold(const ViewContext* view);
int TextObjectsGetItalic(const ViewContext* view);
int TextObjectsGetUnderline(const ViewContext* view);
int TextObjectsGetAlignment(const ViewContext* view);

// Whether changes through the view take an undo version first.
bool TextObjectsViewTakesUndo(const ViewContext* view);

// Frees the objects that no image's list, live or kept with one of its undo
// versions, refers to. Nothing is freed while a kept list cannot be read.
// The list operations above do this themselves when they end.
void TextObjectsCollect();
// How many objects are alive (tests).
std::size_t TextObjectsAlive();

// Frees every object (shut-down) and forgets the handle suppression.
void TextObjectsShutdown();
