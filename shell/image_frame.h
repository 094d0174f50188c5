#pragma once
// The child frame of an image window. It centres its one view at the size
// the view wants, keeps a minimum size, and is fitted once to its image:
// the frame is sized so that the whole image shows at a whole-number
// reduction (at most 1:8) inside the MDI client area. While the view
// context's fit bit is set, the view takes the largest zoom step at which the
// image fits the frame with room to spare.
//
// The arithmetic is kept apart from the windows so that it can be checked
// without any.

#include <cstdint>

#include "platform/geometry.h"
#include "platform/menu_items.h"
#include "platform/resource_table.h"

class ChildFrame;
class Document;
class MainFrame;
struct ImageRecord;
struct ViewContext;

// The content of a frame is never smaller than this.
constexpr std::int16_t kMinContentSide = 128;
// Fitting a frame reduces an image by at most this.
constexpr int kMaxFitDenominator = 8;
// The fit bit of a view context's display mode: the frame fits the image anew.
constexpr std::uint16_t kDisplayModeFitBit = 1u << 14;
// A maximised frame gives up this much layout height at the top and at the bottom.
constexpr int kMaximizedInset = 3;
// The drag strip above the view, from which the image is dragged onto a
// contact sheet; its prompt, and the question for an image never saved.
constexpr int kDragStripHeight = 18;
constexpr std::uint32_t kStringDragStrip = rid::str::kDragSource;
constexpr std::uint32_t kMsgSaveBeforeDrag = rid::str::kSaveUnsavedImage;

struct ProductZoomStep {
    int numerator;
    int denominator;
};
// The zoom steps tried when the view fits its image, largest first.
inline constexpr ProductZoomStep kProductZoomSteps[] = {{16, 1}, {10, 1}, {8, 1}, {6, 1}, {4, 1}, {3, 1}, {2, 1},
                                                 {1, 1},  {1, 2},  {1, 3}, {1, 4}, {1, 8}, {1, 16}, {1, 32}};

struct ZoomFit {
    ProductZoomStep zoom;
    int width;   // the zoomed image
    int height;
};
// The first step whose zoomed image is strictly smaller than the area in
// both directions; the last step (1:32) when none is.
ZoomFit ProductZoomFit(int imageWidth, int imageHeight, int areaWidth, int areaHeight);

// The reduction that fits an image into an area: 1 when it fits, else the
// larger of the rounded-up ratios, at most kMaxFitDenominator.
int FitDenominator(int imageWidth, int imageHeight, int areaWidth, int areaHeight);

// What the view wants of an available rectangle (left and top 0). With a
// view context whose fit bit is set, the zoom step is chosen and the context
// gets its zoom, client size and visible rectangle, and loses the fit bit.
// With a context the answer is its client size cut to the rectangle; without
// one the rectangle stays as it is.
Rect16 ImageFrameFitRect(ViewContext* context, const Rect16& available);

// The minimum size of a frame (x: width, y: height) around its content, with
// the decoration insets of the frame.
Point16 ImageFrameMinTrackSize(const Rect16& decoration, int stripHeight = 0);

// The drag strip of an image frame in its client's coordinates (empty for
// any other frame).
Rect16 ImageFrameStripRect(const ChildFrame* frame);

// The room an image frame gives a fitted picture (left and top 0), whatever
// size its view has now: inside the frame's edges below the strip for a
// picture shown whole; scrolled up and down, the whole client below the
// strip less the vertical scroll bar. Empty for any other frame.
Rect16 ImageFrameViewRoom(const ChildFrame* frame, bool scrolled);

// Makes the child frame of an image document's view (the image template's
// frame factory): its client lays out the view, and the frame is fitted to
// the document's image once it has its first layout.
ChildFrame* CreateImageFrame(MainFrame& mainFrame, Document& document);

// Shows the document menu while a document window is active, else the main
// frame's own.
void ShowDocumentMenu(MainFrame& mainFrame, bool documentActive);
// The plug-ins' items in place of their placeholders of a menu being loaded.
void AddPluginMenuItems(std::vector<MenuItem>& items);
// Loads the menu shown now again (the plug-in list has changed).
void ReloadDocumentMenu(MainFrame& mainFrame);

// The document is going: its frames, which go a turn of the event loop
// later, stop reaching it.
void ImageFramesForgetDocument(const Document* document);
// Gives the active image frame's view, then every other image frame's, its
// idle turn; true when one of them has more to do.
bool ImageFramesIdle(MainFrame& mainFrame, int count);
