#pragma once
// The text tool: a box dragged on empty canvas opens an in-place multi-line
// edit box over it in the settings of DefaultTextObject; a click elsewhere (or
// a tool change) takes the typed text and makes it a text object. A click on
// an object selects it with handles; its corners resize it, its edge band
// moves it, and a click inside the selected object's text edits it again. Esc
// in the edit box cancels.
//
// The state is the program's: one mouse, one edit box at a time. The edit
// box is the platform layer's edit window, a child of the view's window.

#include <cstdint>

#include "platform/geometry.h"
#include "platform/status.h"

class CTextObject;
struct ViewContext;

constexpr int kTextToolKind = 54;
// The other tool kinds the view routes to the text tool's mouse.
constexpr int kTextMaskToolKind = 53;
constexpr int kTextToolKind48 = 48;
// The edit box's control id.
constexpr int kTextEditBoxId = 23299;
// The edit box takes at most this many characters.
constexpr int kTextEditLimit = 512;
// A new box must reach this many window pixels in one direction; a resized
// one keeps at least this many window pixels (and image pixels of height).
constexpr int kTextMinBox = 12;
// A band no larger than this (both ways) is a click that only commits.
constexpr int kTextClickBand = 5;

// Zones of a window point against a window box.
constexpr int kZoneOutside = 0;
constexpr int kZoneText = 1;
constexpr int kZoneTopLeft = 2;
constexpr int kZoneTopRight = 3;
constexpr int kZoneBottomRight = 4;
constexpr int kZoneBottomLeft = 5;
constexpr int kZoneEdge = 6;

// Cursors of the tool.
constexpr int kTextCursorArrow = 0;
constexpr int kTextCursorCreating = 10;
constexpr int kTextCursorText = 23;
constexpr int kTextCursorNwse = 32;
constexpr int kTextCursorNesw = 30;
constexpr int kTextCursorMove = 35;
constexpr int kTextCursorIdle = 36;

// 1 inside the box; in the band of kTextHandleSize around it the corners
// (2 top-left, 3 top-right, 4 bottom-right, 5 bottom-left) or 6 the edges;
// 0 beyond. Points on the right or bottom line are in the band.
int TextBoxHitZone(const Rect16& windowBox, Point16 point);

// Window rectangle to image rectangle of the view (left and top truncate,
// right and bottom round up), and back.
Rect16 TextWindowToImage(const ViewContext* view, const Rect16& window);
Rect16 TextImageToWindow(const ViewContext* view, const Rect16& image);

// The text tool's mouse: 512 move, 513 press, 514 release at a window point.
// 1 when the event is part of a drag (a press is then captured), else 0.
int TextToolMouse(ViewContext* view, int message, int x, int y);
// A character typed on the view while a text object is selected and no text
// is being typed: the edit box opens on the object, as a click in its text
// opens it, with the caret after its text, and the character goes in; the
// next press in the view ends the edit. Control characters and Delete are
// not taken. Non-zero when the character was taken.
int TextToolTypeChar(ViewContext* view, char32_t character);
// Gets the default object ready for new text at the window point (image
// point imageTopLeft): refused with -7068 when the image holds eight objects.
void TextToolClickAt(ViewContext* view, Point16 windowTopLeft, Point16 imageTopLeft, int kind);

// Text is about to be typed on an image with a floating piece: the piece is
// put down into the picture (an undoable step) and its outline selected,
// then, unless the piece keeps its selection, everything is selected and the
// selection put away.
void TextMaskRefresh(ViewContext* view);
// Opens the edit box over the window rectangle, on the selected object or,
// without one, for new text; an open one is committed first. Non-zero when open.
int TextEditBoxOpen(ViewContext* view, const Rect16& windowRect, const Rect16& imageRect, const CTextObject* object);
// Non-zero while text is being typed.
int TextEditBoxGet();
// Gives the keyboard to the edit box open in the view; false (and the focus
// unchanged) when no text is being typed in it.
bool TextEditBoxFocus(const ViewContext* view);
// The open edit box shows the default object's font (at its view's zoom),
// alignment and colour again; nothing when no edit box is open.
void TextEditBoxRestyle();
// The view's zoom or scroll position changed (a zoom command, a window
// maximised or restored, a scroll): the open edit box goes with the picture,
// over the part of it where its text will go, its letters at the new zoom.
// Nothing when no edit box is open in the view.
void TextEditBoxFollowView(const ViewContext* view);
// Takes the typed text into a text object and closes the edit box (safe
// against re-entry). 0.
int TextEditBoxCommit(ViewContext* view);
// Esc in the edit box: closes it and changes nothing.
void TextEditBoxCancel(ViewContext* view);
// Whether a commit is running.
bool TextEditBoxCommitting();
// The view is going away: its edit box closes without taking the text.
void TextToolViewClosing(ViewContext* view);
// The view lost the mouse in the middle of a press or drag begun in it (a
// message box took the mouse, so no release comes): the drag is given up,
// changing nothing, and its feedback taken off the view unless the view is
// closing; the next press starts afresh.
void TextToolMouseLost(ViewContext* view, bool closing);
// The view of the open edit box; null when no text is being typed.
ViewContext* TextEditBoxView();
// Whether the open edit box holds anything but blanks.
bool TextEditBoxHoldsText();

// Tests: the tool's state back to the start (an open edit box is destroyed).
void TextToolResetForTests();
