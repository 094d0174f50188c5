#pragma once
// The floating piece: a part of an image lifted above it (pasted contents, or
// a selection being moved or copied). It lives in the second image buffer of
// its ImageRecord with pixel storage of its own in the store, while the base
// buffer stays untouched until the piece is merged. This module lifts, drops
// and merges pieces, composites a piece over rows of the base (for the screen
// and for the merge) with opacity and the paste controls, converts the copy
// buffer into a piece for pasting, and drags a piece with the mouse.
//
// The piece's store image joins its base image's ring, so every undo version
// covers both. Single-threaded; the paste-control options are program-wide.

#include <cstdint>

#include "document/image_record.h"
#include "document/mouse_codes.h"
#include "platform/resource_table.h"
#include "platform/status.h"
#include "platform/geometry.h"
#include "store/palette.h"

// Lift modes of ImageMakeFloating: a cut fills the vacated area.
constexpr int kFloatLiftCut = 257;
constexpr int kFloatLiftCopy = 258;

// Progress texts.
constexpr std::uint32_t kTextFloatLift = rid::str::kProgressPaste;
constexpr std::uint32_t kTextFloatMerge = rid::str::kProgressLift;
constexpr std::uint32_t kTextFloatToSelection = rid::str::kProgressMergeFloating;
constexpr std::uint32_t kTextFloatDrag = rid::str::kSpillPageUnreachable;

// Channel codes of a piece (low byte of ImageRecord::floatingFlags).
constexpr std::uint8_t kFloatCodeMaskOnly = 128;
constexpr std::uint8_t kFloatCodeSingle = 129;
constexpr std::uint8_t kFloatCodeRgb = 135;
constexpr std::uint8_t kFloatCodeCmyk = 143;

// Drag modes.
constexpr int kFloatDragMove = 1;
constexpr int kFloatDragLiftMove = 2;
constexpr int kFloatDragLiftCopy = 4;
constexpr int kFloatDragDuplicate = 8;
// A dragged piece keeps this many pixels inside the image on each axis.
constexpr int kFloatDragKeepInside = 16;
constexpr int kFloatDragCursor = 49;

// Mouse messages the tracker takes.
constexpr int kMouseLeftDown = 513;
constexpr int kMouseLeftUp = 514;
constexpr int kMouseRightDown = 516;
constexpr int kMouseRightUp = 517;

// Floating codes applied at the end of a drag.
constexpr int kFloatCodeCut = 5042;
constexpr int kFloatCodeCopy = 5043;
constexpr int kFloatCodePlaceCopy = 5046;
constexpr int kFloatCodeDelete = 5047;
constexpr int kFloatCodeOptions = 5050;
constexpr int kFloatCodePlaceEnd = 5053;
constexpr int kFloatCodePlaceSelect = 5060;
constexpr int kFloatCodeMove = 5061;

// The tool kind of the selection tools' arrow, which changes how a piece ends.
constexpr int kToolKindSelect = 1;

// Paste-control modes.
constexpr std::int16_t kFloatBlendNormal = 0;
constexpr std::int16_t kFloatBlendLighter = 1;  // only where the piece is lighter
constexpr std::int16_t kFloatBlendDarker = 2;   // only where the piece is darker

#pragma pack(push, 2)
// The paste-control options of every piece, recorded whole in the journal.
struct FloatingOptions {
    std::int32_t set;  // the defaults have been applied
    std::uint16_t opacity;  // percent
    std::int16_t reserved;
    std::int16_t mode;
    std::int16_t colourFlag;  // for the dialog; compositing ignores it
    // Pair 0 grey (or the largest channel), pairs 1..3 red, green, blue.
    std::uint16_t pieceRanges[4][2];
    std::uint16_t imageRanges[4][2];
};
#pragma pack(pop)
static_assert(sizeof(FloatingOptions) == 44);

// What this module reaches in other subsystems: DocumentEngine().floating
// (document/ports.h).

// ---- pieces --------------------------------------------------------------------

// Lifts the selected part of the base (its bounds) into a new piece: mode
// kFloatLiftCut also fills the vacated area with fillValue. -1 for a channel
// code it cannot lift or an empty selection, -7001 when storage cannot be had.
Status ImageMakeFloating(ImageRecord* image, std::int16_t channelCode, int mode, std::uint32_t fillValue);
// Frees the piece without merging it. True when the piece's opacity followed
// the image's mask and the marquee is not shown while dragging.
bool ImageDropFloating(ImageRecord* image);
// Composites the piece into the base; the piece stays.
Status ImageMergeFloating(ImageRecord* image);
// Merges the piece, drops it and makes its outline the selection.
Status ImageFloatingToSelection(ImageRecord* image);
bool ImageHasFloating(const ImageRecord* image);

// The storage seam's merge of a copied record's piece: merge, then drop.
Status FloatingMergeAndDrop(ImageRecord* copy);

// ---- paste-control options ----------------------------------------------------------
void FloatingDefaults();
void FloatingSetDefaults(const FloatingOptions& options);
const FloatingOptions& FloatingGetOptions();
static_assert(sizeof(ImageRecord::pieceOptions) == sizeof(FloatingOptions));
// The options the image's piece shows with: its own once kept, else the
// program's.
FloatingOptions FloatingOptionsOf(const ImageRecord* image);
// The paste controls set: the program's options, and the image's piece's own.
void FloatingSetOptionsOf(ImageRecord* image, const FloatingOptions& options);
// The piece keeps the options it shows with as its own (the history saves
// them with it): nothing when it keeps some already or none floats.
void FloatingKeepOptions(ImageRecord* image);
// The image's piece follows the paste controls from now on, also one that
// showed whole (kFloatFlagPlain) because a flip or a turn made it.
void FloatingFollowControls(ImageRecord* image);

// ---- compositing ---------------------------------------------------------------------

// What one composite pass knows; FloatingOverlayBegin fills the module's own.
struct FloatingComposite {
    std::uint8_t target = 0;       // destination code (128: the mask plane is shown)
    std::uint16_t codeWord = 0;    // the piece's code word (flags in the high byte)
    int pieceBytes = 2;            // bytes per piece pixel, mask first
    int destinationBytes = 2;      // bytes per destination pixel, mask first
    int depth = 8;                 // the piece's depth
    int rangePair = 0;             // the pair single values are tested against
    bool indexed = false;          // values are palette indices
    const std::uint8_t (*palette)[3] = nullptr;
    bool writeMask = false;
    bool compositeColour = true;
    FloatingOptions options{};
};

// Composites count piece pixels into count destination pixels.
void FloatingCompositeRow(const FloatingComposite& c, std::uint8_t* destination, const std::uint8_t* piece,
                          int count);

// Starts compositing the image's piece over rows of the target code. 0 (also
// when nothing will be drawn, and during a drag), or -7001.
Status FloatingOverlayBegin(ImageRecord* image, std::uint8_t targetCode);
// Composites the piece into rows that hold the band rectangle of the image:
// pixel (x, y) of the band at destination[((y - top) * rowLength + x - left) * bytes].
Status FloatingOverlayRow(ImageRecord* image, std::uint8_t* destination, int rowLength, const Rect16& band,
                          bool convert);
void FloatingOverlayEnd();
// Bytes per destination pixel the current overlay writes (0 when it draws nothing).
int FloatingOverlayDestinationBytes();
// What the window shows of the picture over the rectangle (inside the
// picture): the base's pixels in the target code (129, 135 or 143: the mask
// byte first), with the floating piece composited over them as the display
// composites it, its tones left out. out takes the rectangle's rows, the
// code's bytes per pixel. 0, -1 for an empty rectangle or a code the overlay
// does not take, or the store's failure.
Status FloatingReadShown(ImageRecord* image, std::uint8_t targetCode, const Rect16& rect, std::uint8_t* out);

// ---- pasting ------------------------------------------------------------------------

// Converts (scales) the copy buffer into the target buffer's storage, whose
// size, depth and rectangle are set. copyPalette: the copy buffer's palette
// or null; targetPalette: the target image's palette block (colour count and
// entries) or null. 0, -12345, or -7001 for any other failure.
Status FloatingConvertForPaste(ImageBuffer* target, const ImageBuffer& copy, std::int16_t channelCode,
                               const PalEntry* copyPalette, const ImageRecord* targetPalette);

// ---- dragging -----------------------------------------------------------------------

// Answers 1 when it handled the message; (x, y) is the window point.
int FloatingTrackMouse(ViewContext* view, int message, int x, int y);
bool FloatingIsTracking();
// Gives a drag up without applying it: the image it began on gets back its
// record as it was before the drag. For a release that will never come.
void FloatingCancelTrack();
void FloatingRedrawOutline(ViewContext* view);

// Tests: forget the options, the drag and the hooks.
void FloatingResetForTests();
