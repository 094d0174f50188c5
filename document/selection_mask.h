#pragma once
// The selection of an image: its selected pixels are the mask plane (slot 7)
// of the image buffer in the tiled store, one byte a pixel, 255 selected, 0
// not, soft edges between. Its outline, the marching-ants marquee, is kept in
// a MaskRecord: a movable block of row-span lists telling which cells of the
// image lie on the selection's edge at the current view's zoom, and on which
// of their sides. One timer on the main window animates the marquees of all
// images; it runs while at least one image holds a reference.
//
// Drawing goes through a MarqueeView that the image views install; with none
// installed nothing is drawn. Single-threaded.

#include <cstdint>

#include "document/image_record.h"
#include "platform/memory_block.h"
#include "platform/resource_table.h"
#include "platform/status.h"
#include "platform/geometry.h"

// The shared marquee timer on the main window.
constexpr std::uint16_t kMarqueeTimerId = 769;
constexpr std::uint16_t kMarqueeTimerMs = 250;

// Block sizes of a mask record by the maximum-memory setting (KB).
constexpr std::uint32_t kMaskBlockSmall = 64 * 1024;
constexpr std::uint32_t kMaskBlockMedium = 128 * 1024;
constexpr std::uint32_t kMaskBlockLarge = 256 * 1024;
constexpr std::uint32_t kMaskSmallUpToKB = 1024;
constexpr std::uint32_t kMaskMediumUpToKB = 2048;

// Span edge flags.
constexpr std::uint8_t kSpanLeft = 1;
constexpr std::uint8_t kSpanRight = 2;
constexpr std::uint8_t kSpanTop = 4;
constexpr std::uint8_t kSpanBottom = 8;
constexpr int kMaskSpanBytes = 7;

// Codes of SelectionCommand and their progress texts.
constexpr int kSelectAll = 17;
constexpr int kSelectNone = 18;
constexpr int kSelectInvert = 8;
constexpr int kSelectRebound = 513;
constexpr std::uint32_t kTextSelectAll = 5250;
constexpr std::uint32_t kTextSelectNone = 5251;
constexpr std::uint32_t kTextSelectInvert = 5252;
constexpr std::uint32_t kTextSelectBorder = rid::str::kProgressSelectBorder;

// The display flag that animates the marquee (MarqueeOptions).
constexpr int kMarqueeAnimated = 2;

// Display mode of a view that shows the mask plane alone (low byte).
constexpr std::uint16_t kDisplayMaskOnly = 128;

// Marquee bitmap tiles, and its widest extent.
constexpr int kMarqueeTileWidth = 32;
constexpr int kMarqueeTileHeight = 8;
constexpr int kMarqueeMaxWidth = 32766;

// Frame modes of the rectangle form: an inverted outline, or the dashes
// advanced one step on a timer tick.
constexpr int kMarqueeModeInvert = 2;
constexpr int kMarqueeModeDashes = 18;

// Flags of the floating piece (high byte of ImageRecord::floatingFlags).
constexpr std::uint16_t kFloatFlag0 = 0x0100;
constexpr std::uint16_t kFloatFlag1 = 0x0200;
constexpr std::uint16_t kFloatFlag2 = 0x0400;
constexpr std::uint16_t kFloatFlag3 = 0x0800;
constexpr std::uint16_t kFloatFlag4 = 0x1000;
// The piece shows and merges whole, whatever the paste controls say (what a
// flip or a turn of the selection made); the paste controls dialog takes it off.
constexpr std::uint16_t kFloatFlagPlain = 0x2000;

#pragma pack(push, 2)
// The head of a mask record block; the row table (grid rows x 16-bit index of
// each row's first span, 0 none) follows it, then the span pool.
struct MaskRecord {
    std::int32_t rectForm;  // 1: the marquee is the bounds rectangle, no spans
    std::int32_t clipped;   // the extent was cut to the zoomed image's edge
    std::int32_t built;     // 1: ready to draw; 0 asks for a rebuild
    std::int32_t animate;   // 0: timer ticks leave this marquee alone
    std::int32_t failed;    // the last build ran out of span room
    std::int32_t reserved;
    std::uint16_t gridWidth;  // cells per outline row
    std::uint16_t gridRows;
    std::uint16_t spanCapacity;
    // Where the pool starts, counted from the record's start: an address
    // would go stale when the unlocked block moves.
    std::uint32_t spanOffset;
    std::uint16_t spansUsed;  // span 0 is never used
    // The zoom the outline was built for, kept with the outline so that views
    // of several images at different zooms do not disturb each other.
    std::uint8_t buildNumerator;
    std::uint8_t buildDenominator;
};
#pragma pack(pop)
static_assert(sizeof(MaskRecord) == 38);

struct MaskSpan {
    std::uint8_t flags;
    std::uint16_t first;  // first cell
    std::uint16_t end;    // cell after the last
    std::uint16_t next;   // next span of the row, 0 ends it
};

// ---- the view's side of the marquee ------------------------------------------

// The 1-bit marquee bitmap as DrawMarquee hands it to the view: bit 7 of a
// byte is its leftmost pixel; tiles of 32 x 8 pixels; (windowX, windowY) is
// where its top-left pixel lies in the window.
struct MarqueeBitmapInfo {
    const std::uint8_t* bits;
    int rowBytes;
    int width;   // a multiple of 32
    int height;  // a multiple of 8
    int windowX;
    int windowY;
};

// What the image views do for the marquee.
class MarqueeView {
public:
    virtual ~MarqueeView() = default;
    // Frame a window rectangle with ants: mode kMarqueeModeDashes with the
    // dash phase, or kMarqueeModeInvert.
    virtual void drawMarchingFrame(ViewContext* view, const Rect16& rect, int mode, int step) = 0;
    // Prepare the 8 x 8 pattern brush and clip for the bitmap; false stops the draw.
    virtual bool patternFrame(ViewContext* view, const MarqueeBitmapInfo& bitmap, int mode, int step) = 0;
    // Blit the prepared bitmap's 32 x 8 tile whose top-left is at window (x, y).
    virtual void patternBlit(ViewContext* view, int x, int y) = 0;
    virtual void patternEnd(ViewContext* view) = 0;
    // A floating-piece drag is under way.
    virtual bool floatingIsTracking() = 0;
    // Sets the band-drawing mode flag and answers the previous one.
    virtual int bandModeSwap(int mode) = 0;
    // Repaint a window rectangle of the view from the image.
    virtual void bandDraw(ViewContext* view, const Rect16& rect) = 0;
    // The view's members object hears of a repaint under the marquee (window
    // rectangle of the bounds) before it happens.
    virtual void membersInvalidate(ViewContext* view, const Rect16& rect) = 0;
};

// The views' marquee is DocumentEngine().edit.marqueeView (document/ports.h).

// ---- selection state ---------------------------------------------------------

// The record exists, its selection-active flag is set and it has a mask record.
bool HasSelection(const ImageRecord* record);
// Set the flag; a record takes its one reference on the marquee timer when
// the flag goes from 0 to 1 (and gives it back when it goes to 0), so repeated
// activations cannot hold the timer for ever.
void SelectionActivate(ImageRecord* record);
void SelectionDeactivate(ImageRecord* record);
// The first user starts the timer on the main window, the last user's release
// stops it. A release without a user does nothing.
void MarqueeTimerAddRef();
void MarqueeTimerRelease();
int MarqueeTimerUsers();

// The mask record block size, chosen once from the maximum-memory setting.
std::uint32_t MaskBlockSizeFor(std::uint32_t maxSysMemoryKB);
std::uint32_t MaskBlockSize();

// The record's mask record, made when it has none; 0 when memory is short.
BlockHandle SelectionEnsureMask(ImageRecord* record);
void SelectionFreeMask(ImageRecord* record);
// Asks for a new outline at the current view's zoom and activates.
void SelectionReset(ImageRecord* record);
// The marquee becomes the bounds rectangle; activates.
void SelectionSetRectMode(ImageRecord* record);
// Sets the animate word, answering the one before (0 without a mask record).
std::int32_t SelectionSetMaskField(ImageRecord* record, std::int32_t value);
// The rectangle-form word, 0 without a selection.
std::int32_t SelectionMaskKind(const ImageRecord* record);
void SelectionZoomChanged(ImageRecord* record);

// Locks a mask record (releasing the one locked before); null on a bad handle.
MaskRecord* MaskLock(BlockHandle mask);
void MaskUnlock();

// Rows and spans of a locked record.
std::uint16_t MaskRowFirst(const MaskRecord* record, int row);
MaskSpan MaskGetSpan(const MaskRecord* record, std::uint16_t index);
// Spans that fit in a block of this size for a grid this tall; 0 when even
// the row table does not fit. Computed wide: tall grids must not wrap.
std::uint16_t MaskSpanCapacity(std::uint32_t blockSize, std::uint32_t gridRows);

// ---- bounds, hit test, commands ----------------------------------------------

bool SelectionGetBounds(ImageRecord* record, Rect16* bounds);
bool SelectionFloatingHasFlags(ImageRecord* record);
bool SelectionFloatingFlag0(ImageRecord* record);
bool SelectionIsEditable(ImageRecord* record);
bool SelectionHitTest(ImageRecord* record, Point16 point);
void ImgBufFullRect(Rect16* rect, const ImageBuffer* buffer);
// The buffer's bounds become the rectangle shrunk to the selected pixels of
// its mask plane; a side with no selected pixel keeps the rectangle's value.
Status SelectionMaskBounds(ImageBuffer* buffer, const Rect16& rect);
// Whether the base buffer's mask selects no pixel inside its bounds (a
// mask that cannot be read counts as selecting).
bool SelectionMaskEmpty(ImageRecord* record);
// Select all, select none, invert and rebound on the first buffer's mask
// plane. Starts the progress display and leaves it for the caller to end.
Status SelectionCommand(ImageRecord* record, int code);
// Replaces the selection of the current plane by a band `width` pixels wide
// along its edge (pixels of 128 and more count as selected; outside the
// bounds, and outside the image, counts as not selected), then rebounds and
// resets. A width below 1 changes nothing.
Status SelectionBorder(ImageRecord* record, int width);

// ---- outline and marquee -----------------------------------------------------

// Builds the outline of the current view's image at that view's zoom: 0, or
// kStatusNoMemory when the span room ran out (the failed word is then set).
Status SelectionBuildOutline(ImageRecord* record);

// Takes the display flags from the option record; answers the kept ones.
void MarqueeCacheOptions();
int MarqueeOptions();

// The step of a paint of the view (DrawMarquee): the marquee is drawn over
// what the paint put on the screen, marching on as a timer step does while
// the marquee is animated, and in dashes that stand still otherwise.
constexpr int kMarqueeStepPaint = 3;

// Draws the view's marquee; step 1 is a timer step, kMarqueeStepPaint a
// paint's: both advance the dashes while the marquee is animated and draw
// them standing still while it is not.
Status DrawMarquee(ViewContext* view, int step);
// The timer tick of an image window.
void MarqueeDrawIfShown(ViewContext* view);
// The marquee over what a paint of the view just drew.
void MarqueeDrawOnPaint(ViewContext* view);
// Repaints the screen under the marquee, animated or not.
void MarqueeInvalidate(ViewContext* view);
// Repaints a window rectangle with band drawing and the marquee switched off.
void MarqueeRepaintRect(ViewContext* view, const Rect16& rect);
// At exit: frees the cached marquee bitmap.
void SelectionShutdown();

// Tests: back to the state before first use (the timer count included; the
// timer itself is not touched).
void SelectionResetForTests();
