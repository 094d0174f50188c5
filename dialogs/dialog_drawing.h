#pragma once
// Drawing through a dialog handle (so that dialog callbacks and the image
// window draw through the same calls), rubber-band and outline drawing on a
// window's context while the mouse drags, and the pictures of the resource
// library: user-item bitmaps, pixels for other modules and the tool buttons.

#include <cstdint>

#include "dialogs/dialog.h"
#include "platform/color.h"
#include "platform/dib.h"
#include "platform/memory_block.h"
#include "platform/resource_table.h"
#include "platform/status.h"
#include "platform/geometry.h"

class Dc;
class ResourceLibrary;

// The pseudo bitmap of user items drawn as a plain button-face box.
constexpr int kDlgUserItemFaceBox = 512;
constexpr std::uint32_t kToolButtonBitmap = rid::bmp::kToolButton;
constexpr int kToolButtonSize = 28;
constexpr int kToolButtonPressed = 4;

// Flags of the rubber-band shapes.
constexpr int kXorInvert = 0x2;
constexpr int kXorBlackBrush = 0x100;
constexpr int kXorCopyHatch = 0x200;

constexpr std::uint8_t kMarchingPatternStart = 0xF0;

// The library the pictures come from (start-up hands it in).
void DrawSetLibrary(const ResourceLibrary* library);
// The window of the static view context, drawn into by handles of kind 5.
void DlgSetStaticViewWindow(Hwnd window);

// ---- drawing through a dialog handle -------------------------------------------
// Begin takes a context of the dialog window and keeps it in the record until
// End; answers 0 (true-colour screens change no palette entries).
int DlgBeginDraw(DialogHandle h);
void DlgEndDraw(DialogHandle h);
// The context to draw into: the record's for kind 1, a new one of the static
// view window for kind 5 (given back by DlgReleaseDC), null otherwise.
Dc* DlgGetDC(DialogHandle h);
void DlgReleaseDC(DialogHandle h, Dc* dc);

void DlgFrameRect(DialogHandle h, const Rect16& rect, ColorRef color, int penWidth);
void DlgFillRect(DialogHandle h, const Rect16& rect, ColorRef color);
// The same at once, on a context of its own of the dialog's window, outside
// any Begin and End (a colour swatch repainted when its colour changes).
void DlgPaintSolid(DialogHandle h, const Rect16& rect, ColorRef color);
void DlgFrameRectBlack(DialogHandle h, const Rect16& rect);
void DlgDraw3dFrame(DialogHandle h, const Rect16& rect, bool sunken);
void DlgRectangle(DialogHandle h, int left, int top, int right, int bottom);
void DlgFillFace(DialogHandle h, int left, int top, int right, int bottom);
void DlgMoveTo(DialogHandle h, int x, int y);
void DlgLineTo(DialogHandle h, int x, int y);
void DlgLineToColor(DialogHandle h, int x, int y, ColorRef color);
// 2: invert; anything else: copy.
void DlgSetDrawMode(DialogHandle h, int mode);
// 0 none, 1 black, 2 white (pens); 0 none, 1 black, 2 white, 3 light grey (brushes).
void DlgSelectPen(DialogHandle h, int which);
void DlgSelectBrush(DialogHandle h, int which);
void DlgPaintUserItem(DialogHandle h, int bitmapId, const Rect16& rect);

// ---- rubber bands on a window's context -----------------------------------------
void XorLine(Dc& dc, int x1, int y1, int x2, int y2, int mode, int width);
void XorRectangle(Dc& dc, int left, int top, int right, int bottom, int flags, int width);
void XorRoundRect(Dc& dc, int left, int top, int right, int bottom, int cornerWidth, int cornerHeight, int flags,
                  int width);
void XorEllipse(Dc& dc, int left, int top, int right, int bottom, int flags, int width);
void DrawLineColor(Dc& dc, int x1, int y1, int x2, int y2, ColorRef color);
void DrawRectOutlineColor(Dc& dc, int x1, int y1, int x2, int y2, ColorRef color);
// The marching frame: with animate the pattern moves one step (eight steps
// bring it back).
void DrawMarchingFrame(Dc& dc, const Rect16& rect, int mode, bool animate);
std::uint8_t MarchingPattern();

// ---- resource bitmaps --------------------------------------------------------------
Status ResourceFindBitmap(std::uint32_t id, DibView& out);
// Draws width x height pixels from (sourceX, sourceY), counted from the top.
void DrawBitmapResource(Dc& dc, const DibView& dib, int x, int y, int width, int height, int sourceX, int sourceY);
// A movable block of width x height pixels, rows top-down, each 255, red,
// green, blue; 0 when the bitmap or the memory is missing.
BlockHandle LoadBitmapResourcePixels(std::uint32_t id, int& width, int& height);

int ToolButtonWidth();
int ToolButtonHeight();
// Answers 1 when drawn, 0 without the tool-button sheet.
int ToolButtonDraw(Dc& dc, int icon, int x, int y, int state);

// Back to the state before start-up (tests).
void DrawReset();
