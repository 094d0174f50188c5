/*
 * Turns mouse presses, drags and typed characters in an image view into text objects, which are
 * drawn, selected, moved, resized and edited through a child edit window. TextToolMouse hands
 * events to Press, Move, Release or HoverCursor; a finished band or a click inside the selected
 * object leads to TextEditBoxOpen, and TextEditBoxCommit carries the text back through Finish.
 * State lives in one TextTool shared by every view, and the text being typed and its style live in
 * DefaultTextObject. An open box must be committed before the selection changes, and a put-down
 * floating piece or a saved outline must be settled once the box closes.
 */
#include "tools/ui/text_tool.h"

#include <algorithm>
#include <cstdint>
#include <string>
#include <utility>

#include "core/ui_state.h"
#include "document/edit_commands.h"
#include "document/floating_piece.h"
#include "document/image_record.h"
#include "document/mouse_codes.h"
#include "document/selection_mask.h"
#include "document/undo_chain.h"
#include "platform/color.h"
#include "platform/dialog_box.h"
#include "platform/edit_window.h"
#include "platform/resource_table.h"
#include "platform/strings.h"
#include "platform/window.h"
#include "platform/window_ops.h"
#include "services/app_services.h"
#include "tools/ports.h"
#include "tools/text_object.h"
#include "tools/text_object_list.h"

namespace {

// The inverted frame of the tool's feedback (drawing it twice removes it).
constexpr int kXorFrame = 2;

// One drag and one edit box exist at a time whatever the number of views, so dragView and editView
// record which view each belongs to. Points and rectangles here are in window pixels, except
// editedBox, which is in image pixels, and editOnPicture, which is in zoomed picture pixels.
struct TextTool {
    bool buttonDown = false;
    bool creating = false;
    bool moving = false;
    bool resizing = false;
    bool textClick = false;
    // A locked object still takes the press, but shows no frame; the release then explains the
    // lock if lockedMoved was set on the way.
    bool lockedDrag = false;
    bool lockedMoved = false;
    // Remembers that the press closed an open box, so that a plain click beside it ends the edit
    // without going on to complain that the new box is too small.
    bool committedAtPress = false;
    ViewContext* dragView = nullptr;  // the view of the press the button is down for
    int clickedIndex = -1;
    bool editingExisting = false;
    int resizeZone = 0;
    Point16 anchor{};
    // The frame last drawn, in window pixels. It has to stay unchanged while feedbackShown is set,
    // because erasing means drawing this same rectangle again.
    Rect16 feedback{};
    bool feedbackShown = false;
    // In a resize this is the corner opposite the grabbed one, which stays put; in a move it is
    // the point of the press, from which the whole offset is measured.
    Point16 fixed{};
    Point16 current{};
    Point16 lastMove{};
    Point16 clickPoint{};
    // The image's mask field as it was before a new box set it to 0. It means something only while
    // outlineSaved is set.
    std::int32_t savedOutline = 0;
    bool outlineSaved = false;
    bool defaultsGiven = false;
    // The open edit box.
    Hwnd edit = kNoWindow;
    WindowProc editProc;  // the edit window's own procedure
    ViewContext* editView = nullptr;
    Rect16 editedBox{};  // the box of the object being edited again
    // The box over the zoomed picture (window plus scroll position) at the
    // zoom it was opened at, and the zoom and scroll it is shown for now.
    Rect16 editOnPicture{};
    // The zoom at opening is kept apart from the zoom shown now, so that TextEditBoxFollowView can
    // scale from the original box each time.
    std::int16_t editNumerator = 1, editDenominator = 1;
    std::int16_t shownNumerator = 1, shownDenominator = 1;
    Point16 shownScroll{};
    bool committing = false;
    // The floating piece put down as the box opened over it, until the box
    // closes with an object made or not.
    FloatPutDown putDown;
};

TextTool& T()
{
    static TextTool tool;
    return tool;
}

Hwnd WindowOf(const ViewContext* view)
{
    return view ? static_cast<Hwnd>(reinterpret_cast<std::uintptr_t>(view->window)) : kNoWindow;
}

// Coordinates are worked out in 64 bits and pinned to the 16-bit range here, so a far-off point
// such as 40000 becomes 32767 instead of wrapping to a negative value.
std::int16_t Clamp16(std::int64_t v) { return static_cast<std::int16_t>(std::clamp<std::int64_t>(v, -32768, 32767)); }

Rect16 Normalised(Point16 a, Point16 b)
{
    return Rect16{std::min(a.x, b.x), std::min(a.y, b.y), std::max(a.x, b.x), std::max(a.y, b.y)};
}

void ShowHint(std::uint32_t id)
{
    if (HVAppServices* services = AppServices())
        services->ShowStatusId(id);
}

void XorFrame(ViewContext* view, const Rect16& r)
{
    if (TextObjectSurface* surface = TextObjectsSurface())
        surface->XorRectangle(view, r.left, r.top, r.right, r.bottom, kXorFrame, 1);
}

// Any frame already on screen must be erased first: the rectangle is overwritten here, and the old
// frame could then no longer be removed.
void ShowFeedback(ViewContext* view, const Rect16& r)
{
    TextTool& t = T();
    t.feedback = r;
    t.feedbackShown = true;
    XorFrame(view, r);
}

// Does nothing when no frame is shown, since an extra inverted drawing would leave a frame behind
// instead of removing one.
void EraseFeedback(ViewContext* view)
{
    TextTool& t = T();
    if (t.feedbackShown)
        XorFrame(view, t.feedback);
    t.feedbackShown = false;
}

// Adds the scroll position, then undoes the zoom. At zoom 2/1 with a scroll of 4, window x 11
// gives (11 + 4) * 1 / 2 = 7. A zoom part below 1 counts as 1, which keeps the division valid.
Point16 ImagePointOf(const ViewContext* view, int x, int y)
{
    const std::int64_t n = std::max<int>(view->zoomNumerator, 1), d = std::max<int>(view->zoomDenominator, 1);
    return Point16{Clamp16((x + view->visible.left) * d / n), Clamp16((y + view->visible.top) * d / n)};
}

// The hit test: the selected object when its box grown by the handles holds
// the point, else the first object whose box holds it; -1 for none.
int HitTest(const ViewContext* view, Point16 imagePoint)
{
    TextObjectList list;
    if (!TextObjectsGetList(view->image, &list))
        return -1;
    // The selected object is asked first, so its handles win over another object lying beneath
    // them. The margin is added in image pixels here but in window pixels by TextBoxHitZone; when
    // zoomed in, a point can therefore hit the object yet lie in kZoneOutside, a case Press and
    // HoverCursor handle in their default branches.
    if (list.selected >= 0 && list.selected < list.count)
        if (const CTextObject* o = TextObjectFind(list.objects[list.selected])) {
            Rect16 grown = o->box;
            grown.Inflate(kTextHandleSize, kTextHandleSize);
            if (grown.ContainsPoint(imagePoint))
                return list.selected;
        }
    for (int k = 0; k < list.count; ++k)
        if (const CTextObject* o = TextObjectFind(list.objects[k]); o && o->box.ContainsPoint(imagePoint))
            return k;
    return -1;
}

// Gives -1 both when the image has no list and when the stored selection is out of range, so an
// index of 0 or more can be used on the list.
int SelectedIndex(const ViewContext* view)
{
    TextObjectList list;
    if (!TextObjectsGetList(view->image, &list) || list.selected < 0 || list.selected >= list.count)
        return -1;
    return list.selected;
}

void RestoreOutline(ImageRecord* image)
{
    TextTool& t = T();
    if (t.outlineSaved && image)
        (void)SelectionSetMaskField(image, t.savedOutline);
    // The flag drops even without an image to restore, so an outline saved from one image is not
    // put into another later.
    t.outlineSaved = false;
}

// The box closed: with an object made the put-down stays a step of its own;
// with none it is taken back, the piece floating as it did and the steps
// undone before it left to redo, as if the box had never opened.
void EndPutDown(bool made)
{
    // The step is moved out of the shared state before anything is called, so a second call finds
    // an empty one and cannot end the same step twice.
    const FloatPutDown step = std::exchange(T().putDown, FloatPutDown{});
    if (made)
        FloatPutDownKeep(step);
    else if (FloatPutDownTakeBack(step) && ToolsLayer().shapes.repaintImage)
        ToolsLayer().shapes.repaintImage(step.image, nullptr);
}

// Safe to call with no box open. The edit's own procedure is forgotten only after the window is
// destroyed, because messages sent during the destruction still pass through it.
void DestroyEdit()
{
    TextTool& t = T();
    if (t.edit != kNoWindow)
        (void)DestroyWindow(t.edit);
    t.edit = kNoWindow;
    t.editProc = nullptr;
    t.editView = nullptr;
    // The press that would have ended an edit of an object has nothing left
    // to end, however the box closed (Esc, a tool change): it is the user's.
    t.textClick = false;
}

// The typed text of the edit box: false when nothing is to be taken (the
// edit was cancelled or the box reports no lines).
bool TakeText()
{
    TextTool& t = T();
    CTextObject& d = DefaultTextObject;
    const int lines = EditWindowLineCount(t.edit);
    // Create sets editAccepted to 1 and TextEditBoxCancel sets it to 0, so a cancelled edit runs
    // through the same commit path and is turned back here.
    if (!d.editAccepted || lines <= 0)
        return false;
    (void)EditWindowSetSoftBreaks(t.edit, true);
    std::string text = EditWindowText(t.edit);
    if (text.size() > static_cast<std::size_t>(kTextEditLimit))
        text.resize(static_cast<std::size_t>(kTextEditLimit));
    // Trailing line breaks make no text.
    const bool blank = text.find_first_not_of(" \r\n\t") == std::string::npos;
    if (!blank) {
        d.SetText(text.c_str());
        d.lineCount = lines;
    } else {
        // Blank text still counts as taken: the result is true with an empty object, which lets
        // Finish delete an edited object whose text was wiped out. A false result leaves that
        // object as it was.
        d.SetText(nullptr);
        d.lineCount = 0;
        d.box = Rect16{};
    }
    return true;
}

// Closes the box and stores its text, as a change to the selected object when existing is set and
// as a new object otherwise. The result is 0 in each case; a failure to add is reported to the
// user here instead of being returned.
Status Finish(ViewContext* view, bool existing)
{
    TextTool& t = T();
    if (t.edit == kNoWindow)
        return 0;
    ImageRecord* image = view ? view->image : nullptr;
    // The text is read before the window goes, since TakeText asks the window for it.
    const bool taken = TakeText();
    DestroyEdit();
    // Nothing was typed to keep. A new box has to give back the outline and the floating piece it
    // took on opening; an edit of an existing object took neither.
    if (!taken || !image) {
        if (!existing) {
            RestoreOutline(image);
            EndPutDown(false);
        }
        return 0;
    }
    CTextObject& d = DefaultTextObject;
    if (existing) {
        // The object keeps its place; an emptied one goes.
        d.box = t.editedBox;
        // Deleting needs its undo version first. If that cannot be made, the object stays in the
        // image with its old text.
        if (d.IsEmpty()) {
            if (TextObjectsViewTakesUndo(view) &&
                UndoBeginChange(image, 0, image->buffers[0].modeCode & 0x0F, true) < 0)
                return 0;
            TextObjectsDeleteSelected(view);
            t.clickedIndex = -1;
            return 0;
        }
        (void)d.Measure(nullptr, view);
        const Status s = TextObjectAdd(view, d);
        if (s < 0)
            ShowStatusError(s);
        return 0;
    }
    d.imageHeightAtCreation = static_cast<std::int16_t>(image->height);
    bool made = false;
    if (!d.IsEmpty()) {
        (void)d.Measure(nullptr, view);
        const Status s = TextObjectAdd(view, d);
        if (s < 0)
            ShowStatusError(s);
        // Blank text and a failed add both leave this false, and the floating piece put down for
        // the box is then taken up again.
        made = s >= 0;
    }
    RestoreOutline(image);
    EndPutDown(made);
    return 0;
}

// The edit style of a text alignment: left for any value but centre and right.
std::uint32_t AlignmentStyle(std::int32_t alignment)
{
    return alignment == kTextAlignCentre ? ES_CENTER : alignment == kTextAlignRight ? ES_RIGHT : 0;
}

// Fills DefaultTextObject from the given object, or prepares a new one, then opens the edit window
// over it. Gives 1 when the box is open and 0 when no window could be made. Any earlier box must
// be closed already, because its handle and its text would be overwritten; TextEditBoxOpen sees to
// that.
int Create(ViewContext* view, const Rect16& windowRect, const Rect16& imageRect, const CTextObject* object)
{
    TextTool& t = T();
    CTextObject& d = DefaultTextObject;
    if (object) {
        d.CopyFrom(*object);
        t.editedBox = object->box;
    } else {
        // The current colour, by the image's kind (nothing is selected now).
        TextObjectsSetColor(view);
        d.SetText(nullptr);
        if (ImageHasFloating(view->image))
            TextMaskRefresh(view);
        else
            TextToolClickAt(view, Point16{windowRect.left, windowRect.top}, Point16{imageRect.left, imageRect.top},
                            kTextToolKind);
    }
    // For an edited object this box includes the edit margin and serves only while the box is
    // open; Finish puts editedBox back, so editing does not make the object grow.
    d.box = TextWindowToImage(view, windowRect);
    const std::uint32_t style = WS_CHILD | WS_VISIBLE | WS_BORDER | ES_MULTILINE | ES_AUTOVSCROLL | ES_WANTRETURN |
                                AlignmentStyle(d.alignment);
    const Hwnd edit = CreateEditWindow(WindowOf(view), kTextEditBoxId, style, windowRect);
    if (edit == kNoWindow) {
        // The preparation above may have cleared the outline or put a piece down, and with no box
        // to close later, this is the only place to reverse it.
        if (!object) {
            RestoreOutline(view->image);
            EndPutDown(false);
        }
        return 0;
    }
    d.editAccepted = 1;
    t.edit = edit;
    t.editView = view;
    // Adding the scroll makes the box independent of scrolling: window left 10 at a scroll of 30
    // is stored as 40, and a later scroll of 25 shows it at 15.
    t.editOnPicture = windowRect;
    t.editOnPicture.Normalize();
    t.editOnPicture.Offset(view->visible.left, view->visible.top);
    t.editNumerator = t.shownNumerator = std::max<std::int16_t>(view->zoomNumerator, 1);
    t.editDenominator = t.shownDenominator = std::max<std::int16_t>(view->zoomDenominator, 1);
    t.shownScroll = Point16{view->visible.left, view->visible.top};
    // Esc, which the edit leaves to its window, drops what was typed.
    t.editProc = SetWindowProc(edit, [view](const Msg& m) -> std::intptr_t {
        // Cancelling destroys the very window this message came to, so the handler returns at once
        // and passes nothing on to the old procedure.
        if (m.kind == MsgKind::KeyDown && m.id == VK_ESCAPE) {
            TextEditBoxCancel(view);
            return 0;
        }
        return T().editProc ? T().editProc(m) : DefWindowProc(m);
    });
    (void)SetFocus(edit);
    (void)EditWindowSetSoftBreaks(edit, true);
    (void)EditWindowSetText(edit, d.GetDisplayText());
    (void)EditWindowSelect(edit, 0, -1);
    if (!object)
        d.imageHeightAtCreation = static_cast<std::int16_t>(view->image->height);
    // Works on the edit and editView set above, so it has to come after them.
    TextEditBoxRestyle();
    (void)EditWindowSetLimit(edit, kTextEditLimit);
    return 1;
}

// Leaves buttonDown and the frame on screen alone; callers deal with those themselves, and must
// erase the frame if one is shown.
void ClearDrags()
{
    TextTool& t = T();
    t.creating = t.moving = t.resizing = t.textClick = false;
    t.lockedDrag = t.lockedMoved = false;
}

// The image rectangle of a resize or move, kept sound: at least kTextMinBox
// image rows high for a resize, its centre inside the image for a move.
Rect16 ResizeFeedback(ViewContext* view, Point16 point)
{
    // The dragged corner is first held at least kTextMinBox window pixels from the fixed one on
    // both axes, so the box cannot turn inside out. If the minimum were 10 and the fixed x 100,
    // dragging the left side to 95 would give 90.
    TextTool& t = T();
    Point16 c = point;
    const int m = kTextMinBox;
    switch (t.resizeZone) {
    case kZoneTopLeft:
        c.x = Clamp16(std::min<int>(c.x, t.fixed.x - m));
        c.y = Clamp16(std::min<int>(c.y, t.fixed.y - m));
        break;
    case kZoneTopRight:
        c.x = Clamp16(std::max<int>(c.x, t.fixed.x + m));
        c.y = Clamp16(std::min<int>(c.y, t.fixed.y - m));
        break;
    case kZoneBottomRight:
        c.x = Clamp16(std::max<int>(c.x, t.fixed.x + m));
        c.y = Clamp16(std::max<int>(c.y, t.fixed.y + m));
        break;
    // The bottom-left corner, the one zone left of the four.
    default:
        c.x = Clamp16(std::min<int>(c.x, t.fixed.x - m));
        c.y = Clamp16(std::max<int>(c.y, t.fixed.y + m));
        break;
    }
    t.current = c;
    Rect16 image = TextWindowToImage(view, Normalised(t.fixed, c));
    // The same minimum again, now in image rows: at zoom 4/1 a box of that many window pixels
    // covers only about a quarter as many rows. The side being dragged gives way, so the fixed
    // corner keeps its place.
    if (image.bottom - image.top < m) {
        if (t.resizeZone == kZoneBottomRight || t.resizeZone == kZoneBottomLeft)
            image.bottom = Clamp16(image.top + m);
        else
            image.top = Clamp16(image.bottom - m);
    }
    (void)TextBoxClampToImage(view->image, &image);
    // Going to image pixels and back makes the frame show the box the object will really get on
    // release.
    return TextImageToWindow(view, image);
}

// The object's stored box does not change during the drag, and the offset is taken from the press
// point each time, so rounding does not add up over many mouse moves. If the object cannot be had,
// the last frame is kept.
Rect16 MoveFeedback(ViewContext* view, Point16 point)
{
    TextTool& t = T();
    const CTextObject* object = TextObjectsGetAt(view->image, SelectedIndex(view));
    if (!object)
        return t.feedback;
    Rect16 w;
    object->BoxToWindow(view, &w);
    w.Offset(point.x - t.fixed.x, point.y - t.fixed.y);
    Rect16 image = TextWindowToImage(view, w);
    (void)TextBoxKeepCentreInside(view->image, &image);
    return TextImageToWindow(view, image);
}

// Opens the edit box on the selected object (at `index`) over its window box
// grown by the edit margin; the next press in the view ends the edit.
bool EditAgain(ViewContext* view, int index, const CTextObject& object)
{
    // No box may be open at this point. Opening would commit it, and DestroyEdit would then clear
    // the textClick set below, so the next press would no longer end this edit.
    TextTool& t = T();
    Rect16 w;
    object.BoxToWindow(view, &w);
    const int margin = object.EditMargin(view);
    w.right = Clamp16(w.right + margin);
    w.bottom = Clamp16(w.bottom + margin);
    t.textClick = true;
    t.editingExisting = true;
    t.clickedIndex = index;
    TextObjectsHideHandles(view);
    if (!TextEditBoxOpen(view, w, object.box, &object)) {
        t.textClick = false;
        return false;
    }
    return true;
}

// Gives 1 when a drag has begun and a release is awaited, and 0 when the press is fully dealt
// with. Paths that give 0 after buttonDown is set clear it again, or later mouse moves would be
// taken for a drag.
int Press(ViewContext* view, Point16 p, Point16 imagePoint)
{
    TextTool& t = T();
    if (t.buttonDown)
        return 0;
    t.buttonDown = true;
    t.dragView = view;
    t.committedAtPress = false;
    // The press that follows editing an object again ends that edit.
    if (t.textClick) {
        (void)TextEditBoxCommit(view);
        t.textClick = false;
        t.buttonDown = false;
        // This press only ends the edit and starts no drag. Away from the edited object it also
        // drops the selection; on it, the handles hidden by EditAgain come back.
        if (const int hit = HitTest(view, imagePoint); hit < 0 || hit != SelectedIndex(view)) {
            TextObjectsDeselect(view);
            t.clickedIndex = -1;
        } else if (t.clickedIndex >= 0) {
            TextObjectsDrawHandles(view, t.clickedIndex);
        }
        return 0;
    }
    const int hit = HitTest(view, imagePoint);
    if (hit < 0) {
        SetToolCursor(kTextCursorIdle);
        ShowHint(rid::str::kTextHintNew);
        // An edit of an object goes in while that object is still selected.
        if (TextEditBoxGet()) {
            (void)TextEditBoxCommit(view);
            t.committedAtPress = true;
        }
        TextObjectsDeselect(view);
        t.anchor = t.lastMove = p;
        ShowFeedback(view, Rect16{p.x, p.y, p.x, p.y});
        t.creating = true;
        return 1;
    }
    // A press on an unselected object only selects it. Moving or editing it takes another press,
    // when its zones count.
    if (hit != SelectedIndex(view)) {
        SetToolCursor(kTextCursorArrow);
        (void)TextEditBoxCommit(view);
        TextObjectsDeselect(view);
        TextObjectsSelect(view, hit);
        ClearDrags();
        t.buttonDown = false;
        return 0;
    }
    (void)TextEditBoxCommit(view);
    t.moving = t.resizing = t.textClick = false;
    const CTextObject* object = TextObjectsGetAt(view->image, hit);
    if (!object) {
        t.buttonDown = false;
        return 0;
    }
    Rect16 w;
    object->BoxToWindow(view, &w);
    const int zone = TextBoxHitZone(w, p);
    switch (zone) {
    // The edit box takes over from here, so no release is awaited.
    case kZoneText: {
        SetToolCursor(kTextCursorText);
        // The caret goes where the user clicked.
        if (EditAgain(view, hit, *object))
            (void)EditWindowCaretAt(t.edit, Point16{Clamp16(p.x - w.left), Clamp16(p.y - w.top)});
        t.buttonDown = false;
        return 0;
    }
    case kZoneTopLeft:
    case kZoneTopRight:
    case kZoneBottomRight:
    case kZoneBottomLeft:
        t.resizeZone = zone;
        // For a grabbed top-left corner of a box from (10, 20) to (50, 60), fixed is (50, 60) and
        // current is (10, 20).
        t.fixed = zone == kZoneTopLeft    ? Point16{w.right, w.bottom}
                  : zone == kZoneTopRight ? Point16{w.left, w.bottom}
                  : zone == kZoneBottomRight ? Point16{w.left, w.top}
                                             : Point16{w.right, w.top};
        t.current = zone == kZoneTopLeft    ? Point16{w.left, w.top}
                    : zone == kZoneTopRight ? Point16{w.right, w.top}
                    : zone == kZoneBottomRight ? Point16{w.right, w.bottom}
                                               : Point16{w.left, w.bottom};
        SetToolCursor(zone == kZoneTopLeft || zone == kZoneBottomRight ? kTextCursorNwse : kTextCursorNesw);
        t.resizing = true;
        t.feedback = Normalised(t.fixed, t.current);
        ShowHint(rid::str::kTextHintResize);
        break;
    case kZoneEdge:
        SetToolCursor(kTextCursorMove);
        t.moving = true;
        t.fixed = t.current = p;
        t.feedback = w;
        ShowHint(rid::str::kTextHintMove);
        break;
    default:
        SetToolCursor(kTextCursorArrow);
        t.buttonDown = false;
        return 0;
    }
    t.lastMove = p;
    // Recorded before any frame is drawn, so a locked object shows none and Release has nothing to
    // erase.
    if (object->locked) {
        t.lockedDrag = true;
        t.lockedMoved = false;
        return 1;
    }
    ShowFeedback(view, t.feedback);
    return 1;
}

// Follows the same order of tests as Press, so the cursor and hint foretell what a press would do;
// a change to the zones in one belongs in the other too.
void HoverCursor(ViewContext* view, Point16 p, Point16 imagePoint)
{
    const int hit = HitTest(view, imagePoint);
    if (hit < 0) {
        SetToolCursor(kTextCursorIdle);
        ShowHint(rid::str::kTextHintNew);
        return;
    }
    if (hit != SelectedIndex(view)) {
        SetToolCursor(kTextCursorArrow);
        ShowHint(rid::str::kTextHintSelect);
        return;
    }
    const CTextObject* object = TextObjectsGetAt(view->image, hit);
    if (!object)
        return;
    Rect16 w;
    object->BoxToWindow(view, &w);
    switch (TextBoxHitZone(w, p)) {
    case kZoneText:
        SetToolCursor(kTextCursorText);
        ShowHint(rid::str::kTextHintEdit);
        break;
    case kZoneTopLeft:
    case kZoneBottomRight:
        SetToolCursor(kTextCursorNwse);
        ShowHint(rid::str::kTextHintResize);
        break;
    case kZoneTopRight:
    case kZoneBottomLeft:
        SetToolCursor(kTextCursorNesw);
        ShowHint(rid::str::kTextHintResize);
        break;
    case kZoneEdge:
        SetToolCursor(kTextCursorMove);
        ShowHint(rid::str::kTextHintMove);
        break;
    default:
        SetToolCursor(kTextCursorArrow);
        break;
    }
}

// Redraws the frame for the drag under way, erasing the old one before showing the new. Gives 0
// only when the button is down but no drag is running.
int Move(ViewContext* view, Point16 p)
{
    TextTool& t = T();
    if (t.creating) {
        SetToolCursor(kTextCursorCreating);
        ShowHint(rid::str::kTextHintNew);
        EraseFeedback(view);
        Rect16 r = Normalised(t.anchor, p);
        // Inside what the window shows.
        const int visibleRight = view->visible.Width(), visibleBottom = view->visible.Height();
        // The band is in window pixels, so the visible area runs from 0 to its width and height,
        // without the scroll position.
        r.right = Clamp16(std::min<int>(r.right, visibleRight));
        r.bottom = Clamp16(std::min<int>(r.bottom, visibleBottom));
        r.left = Clamp16(std::max<int>(r.left, 0));
        r.top = Clamp16(std::max<int>(r.top, 0));
        Rect16 image = TextWindowToImage(view, r);
        // The band is taken from the image rectangle only when the call gives true; otherwise it
        // stays exactly under the pointer, without rounding to image pixels.
        if (TextBoxKeepCentreInside(view->image, &image))
            r = TextImageToWindow(view, image);
        ShowFeedback(view, r);
        t.lastMove = p;
        return 1;
    }
    if (t.lockedDrag) {
        if (p.x != 0 || p.y != 0)
            t.lockedMoved = true;
        return 1;
    }
    // Without this an unmoved pointer would erase and redraw the same frame and make it flicker.
    if (p == t.lastMove)
        return 1;
    if (t.resizing) {
        EraseFeedback(view);
        ShowFeedback(view, ResizeFeedback(view, p));
        t.lastMove = p;
        return 1;
    }
    if (t.moving) {
        EraseFeedback(view);
        ShowFeedback(view, MoveFeedback(view, p));
        t.lastMove = p;
        return 1;
    }
    return 0;
}

// Ends the drag: a new band opens an edit box, a locked object gives its message, and a move or
// resize is written to the object as one undoable change.
int Release(ViewContext* view, Point16 p)
{
    TextTool& t = T();
    if (!t.buttonDown)
        return 0;
    // Cleared before any message box or edit window opens, so that mouse events arriving meanwhile
    // are not treated as part of this drag.
    t.buttonDown = false;
    ImageRecord* image = view->image;
    if (t.creating) {
        t.creating = false;
        const Rect16 band = t.feedback;
        EraseFeedback(view);
        (void)p;
        bool onlyCommit = t.committedAtPress;
        if (TextEditBoxGet()) {
            (void)TextEditBoxCommit(view);
            onlyCommit = true;
        }
        // Both sides must be within the click band for the press to count as a mere click that
        // closed a box; a larger drag goes on to make a new one.
        if (onlyCommit && band.Width() <= kTextClickBand && band.Height() <= kTextClickBand)
            return 0;
        // Only a band short in both directions is refused, so a wide but flat one still opens a
        // box.
        if (band.Width() < kTextMinBox && band.Height() < kTextMinBox) {
            (void)UiMessageBox(LoadResString(rid::str::kTextBoxTooSmall));
            return 0;
        }
        const Rect16 imageRect = TextWindowToImage(view, band);
        // Has to be settled before the box opens, because the commit reads it to choose between
        // changing an object and adding one.
        t.editingExisting = false;
        if (TextObjectsCanAdd(image))
            (void)TextEditBoxOpen(view, band, imageRect, nullptr);
        else
            ShowStatusError(kStatusTooManyTextObjects);
        return 0;
    }
    if (t.lockedDrag) {
        if (t.lockedMoved)
            (void)UiMessageBox(LoadResString(rid::str::kTextLocked));
        ClearDrags();
        return 0;
    }
    if (!t.moving && !t.resizing)
        return 0;
    const int index = SelectedIndex(view);
    const CTextObject* object = TextObjectsGetAt(image, index);
    const Rect16 windowFeedback = t.feedback;
    EraseFeedback(view);
    // Copied out because ClearDrags resets the flag, and the box still needs to know which drag it
    // was.
    const bool resized = t.resizing;
    ClearDrags();
    if (!object)
        return 0;
    // Kept by value, since the list entry is replaced or deleted below while the repaint still
    // needs the old place.
    const Rect16 oldBox = object->box;
    Rect16 box = TextWindowToImage(view, windowFeedback);
    // A resize must leave at least one image row; a box with no height would fail the test below
    // and the object would be deleted.
    if (resized)
        box.bottom = std::max(box.bottom, Clamp16(box.top + 1));
    // The undo version first, then a new object in the list: the version
    // kept still shows the object where it was.
    if (TextObjectsViewTakesUndo(view) && UndoBeginChange(image, 0, image->buffers[0].modeCode & 0x0F, true) < 0)
        return 1;
    // Overlapping or touching the image is enough to be kept. In an image 640 pixels wide, a box
    // with left 639 stays, while one with left 640 is off the picture and its object is deleted.
    const bool inside = box.right >= 0 && box.bottom >= 0 && box.left < static_cast<int>(image->width) &&
                        box.top < static_cast<int>(image->height) && box.bottom > box.top;
    if (inside) {
        if (CTextObject* edited = TextObjectsEditAt(image, index))
            edited->SetBox(box);
    } else {
        TextObjectsDeleteSelected(view);
    }
    Rect16 changed = oldBox;
    changed.Union(box);
    // Handles have a fixed size in the window, so their reach in image pixels depends on the zoom,
    // with one pixel more for the rounding. A handle size of 6 would give 6 * 4 / 1 + 1 = 25 at
    // zoom 1/4 and 6 * 1 / 4 + 1 = 2 at 4/1.
    changed.Inflate(kTextHandleSize * std::max<int>(view->zoomDenominator, 1) / std::max<int>(view->zoomNumerator, 1) + 1,
                    kTextHandleSize * std::max<int>(view->zoomDenominator, 1) / std::max<int>(view->zoomNumerator, 1) + 1);
    if (ToolsLayer().shapes.repaintImage)
        ToolsLayer().shapes.repaintImage(image, &changed);
    image->modified = 1;
    // The object as it was lives on only in the version just taken.
    TextObjectsCollect();
    return 1;
}

}  // namespace

// Box and point are both in window pixels. The text zone leaves out the right and bottom lines,
// while the band around it includes its outer lines.
int TextBoxHitZone(const Rect16& box, Point16 p)
{
    if (p.x >= box.left && p.x < box.right && p.y >= box.top && p.y < box.bottom)
        return kZoneText;
    Rect16 band = box;
    band.Inflate(kTextHandleSize, kTextHandleSize);
    if (!(p.x >= band.left && p.x <= band.right && p.y >= band.top && p.y <= band.bottom))
        return kZoneOutside;
    // A corner needs the point strictly outside on both axes. For a box from x 10 to 50, x 50 is
    // still level with the box and gives an edge, while x 51 above the top gives the top-right
    // corner.
    const bool left = p.x < box.left, right = p.x > box.right;
    const bool above = p.y < box.top, below = p.y > box.bottom;
    if (left && above)
        return kZoneTopLeft;
    if (left && below)
        return kZoneBottomLeft;
    if (right && above)
        return kZoneTopRight;
    if (right && below)
        return kZoneBottomRight;
    return kZoneEdge;
}

// Rounds outward, so the image box covers every pixel the window box touches: at zoom 2/1 without
// scroll, 3 to 7 becomes 3 / 2 = 1 to (7 + 1) / 2 = 4. Without a usable zoom the rectangle comes
// back unchanged.
Rect16 TextWindowToImage(const ViewContext* view, const Rect16& w)
{
    if (!view || view->zoomNumerator <= 0 || view->zoomDenominator <= 0)
        return w;
    const std::int64_t n = view->zoomNumerator, d = view->zoomDenominator;
    const std::int64_t sx = view->visible.left, sy = view->visible.top;
    return Rect16{Clamp16((w.left + sx) * d / n), Clamp16((w.top + sy) * d / n),
                  Clamp16(((w.right + sx) * d + n - 1) / n), Clamp16(((w.bottom + sy) * d + n - 1) / n)};
}

Rect16 TextImageToWindow(const ViewContext* view, const Rect16& image)
{
    // A throwaway object lends its BoxToWindow, so frames are rounded just as the boxes of real
    // objects are.
    CTextObject probe;
    probe.box = image;
    Rect16 w;
    probe.BoxToWindow(view, &w);
    return w;
}

// Gives 1 while a drag goes on or has changed the image, and 0 for anything else, hovering
// included.
int TextToolMouse(ViewContext* view, int message, int x, int y)
{
    if (!view || !view->image)
        return 0;
    if (message != kMouseMove && message != kMousePress && message != kMouseRelease)
        return 0;
    const Point16 p{Clamp16(x), Clamp16(y)};
    const Point16 imagePoint = ImagePointOf(view, x, y);
    TextTool& t = T();
    switch (message) {
    case kMousePress:
        return Press(view, p, imagePoint);
    case kMouseRelease:
        return Release(view, p);
    default:
        if (!t.buttonDown) {
            HoverCursor(view, p, imagePoint);
            return 0;
        }
        return Move(view, p);
    }
}

// Typing with an object selected reopens its text and appends the character. Gives 0 when the key
// was not used, so the view can treat it as its own.
int TextToolTypeChar(ViewContext* view, char32_t character)
{
    TextTool& t = T();
    if (!view || !view->image || t.buttonDown || t.edit != kNoWindow)
        return 0;
    // Only what types text: keys that edit or move stay the view's.
    constexpr char32_t kFirstPrintable = 0x20, kDelete = 0x7F;
    if (character < kFirstPrintable || character == kDelete)
        return 0;
    const int index = SelectedIndex(view);
    const CTextObject* object = TextObjectsGetAt(view->image, index);
    if (!object || !EditAgain(view, index, *object))
        return 0;
    // After the object's text, not over it (the box opens with all of it selected).
    (void)EditWindowSelect(t.edit, static_cast<int>(EditWindowText(t.edit).size()), -1);
    (void)EditWindowTypeChar(t.edit, character);
    return 1;
}

// Readies the state for a new text box: default font once, and the image's outline put aside. The
// return comes before either if no object can be added or the corner lies past the right or bottom
// of the image.
void TextToolClickAt(ViewContext* view, Point16 windowTopLeft, Point16 imageTopLeft, int)
{
    if (!view || !view->image)
        return;
    ImageRecord* image = view->image;
    if (!TextObjectsCanAdd(image)) {
        ShowStatusError(kStatusTooManyTextObjects);
        return;
    }
    // The image point decides, whatever the zoom and scroll.
    const ImageBuffer& base = image->buffers[0];
    if (imageTopLeft.x >= static_cast<int>(base.width) || imageTopLeft.y >= static_cast<int>(base.height))
        return;
    TextTool& t = T();
    t.clickPoint = windowTopLeft;
    // Done once only, so a font picked later is not replaced each time a box is opened.
    if (!t.defaultsGiven) {
        (void)DefaultTextObject.ChooseFont(0);
        t.defaultsGiven = true;
    }
    // A second call before the outline is restored must not save again, or the 0 set here would
    // replace the real value.
    if (!t.outlineSaved) {
        t.savedOutline = SelectionSetMaskField(image, 0);
        t.outlineSaved = true;
    }
}

void TextMaskRefresh(ViewContext* view)
{
    if (!view || !view->image || !ImageHasFloating(view->image))
        return;
    ImageRecord* image = view->image;
    // Read before the piece goes: whether its outline is to stay selected.
    const bool keepSelection = (image->floatingFlags & kFloatFlag3) != 0;
    // Put down as the Edit menu puts it down, an undoable step of its own
    // once text is made of it; the steps undone before wait aside till then.
    EndPutDown(true);
    if (const Status s = FloatPutDownBegin(image, static_cast<std::int16_t>(view->displayMode & 0xFF), &T().putDown);
        s < 0) {
        ShowStatusError(s);
        return;
    }
    // The selection is made and then dropped only after the piece is down; the flag had to be read
    // earlier because the piece no longer floats here.
    if (!keepSelection) {
        (void)SelectionCommand(image, kSelectAll);
        SelectionDeactivate(image);
    }
    if (ToolsLayer().shapes.repaintImage)
        ToolsLayer().shapes.repaintImage(image, nullptr);
}

int TextEditBoxOpen(ViewContext* view, const Rect16& windowRect, const Rect16& imageRect, const CTextObject* object)
{
    if (!view || !view->image)
        return 0;
    (void)TextEditBoxCommit(view);
    return Create(view, windowRect, imageRect, object);
}

int TextEditBoxGet() { return T().edit != kNoWindow ? 1 : 0; }

// The parent check keeps the focus from going to a box that belongs to another view. False tells
// the caller that the focus was not set.
bool TextEditBoxFocus(const ViewContext* view)
{
    const TextTool& t = T();
    const Hwnd window = WindowOf(view);
    if (t.edit == kNoWindow || window == kNoWindow || !IsWindow(t.edit) || GetParent(t.edit) != window)
        return false;
    (void)SetFocus(t.edit);
    return true;
}

void TextEditBoxRestyle()
{
    TextTool& t = T();
    const ViewContext* view = t.editView;
    if (t.edit == kNoWindow || !view || !view->image)
        return;
    CTextObject& d = DefaultTextObject;
    // The text as it will float over the image: the font it is drawn in on
    // this view, every style of it (strike-out too) at the view's zoom.
    (void)EditWindowSetFont(t.edit, d.ScreenFont(view));
    (void)EditWindowSetAlignment(t.edit, AlignmentStyle(d.alignment));
    (void)EditWindowSetTextColour(t.edit, Rgb(d.colour[0], d.colour[1], d.colour[2]));
}

// Called when the view has scrolled or zoomed, to keep the box over the same part of the picture.
// Other views and an unchanged position are ignored.
void TextEditBoxFollowView(const ViewContext* view)
{
    TextTool& t = T();
    if (t.edit == kNoWindow || !view || view != t.editView || !IsWindow(t.edit))
        return;
    const std::int16_t n = std::max<std::int16_t>(view->zoomNumerator, 1);
    const std::int16_t d = std::max<std::int16_t>(view->zoomDenominator, 1);
    const Point16 scroll{view->visible.left, view->visible.top};
    const bool zoomed = n != t.shownNumerator || d != t.shownDenominator;
    if (!zoomed && scroll == t.shownScroll)
        return;
    // From the zoom it was opened at to the zoom now: its top-left corner
    // rounds down and its bottom-right one up, as a box of the picture does.
    const std::int64_t by = std::int64_t{n} * t.editDenominator, per = std::int64_t{d} * t.editNumerator;
    // The ratio is the zoom now over the zoom at opening. Opened at 1/1 and shown at 3/2, by is 3
    // and per is 2, so left 5 gives 7 and right 9 gives 14. Negative values have their own branch
    // because integer division cuts towards zero: down of -5 is -8, not -7.
    const auto down = [&](std::int64_t v) { return v >= 0 ? v * by / per : -((-v * by + per - 1) / per); };
    const auto up = [&](std::int64_t v) { return v >= 0 ? (v * by + per - 1) / per : -(-v * by / per); };
    // Scaling starts from the box as opened, not as last shown, so zooming out and back in returns
    // it to the same place.
    const Rect16& p = t.editOnPicture;
    const Rect16 box{Clamp16(down(p.left) - scroll.x), Clamp16(down(p.top) - scroll.y),
                     Clamp16(up(p.right) - scroll.x), Clamp16(up(p.bottom) - scroll.y)};
    t.shownNumerator = n;
    t.shownDenominator = d;
    t.shownScroll = scroll;
    (void)MoveWindow(t.edit, box);
    // The letters keep their size on the picture.
    if (zoomed)
        TextEditBoxRestyle();
}

bool TextEditBoxCommitting() { return T().committing; }

int TextEditBoxCommit(ViewContext* view)
{
    TextTool& t = T();
    // Closing the box can lead back here, for instance through a loss of focus, and the inner call
    // must not take the text or destroy the window a second time.
    if (t.committing)
        return 0;
    t.committing = true;
    Status result = 0;
    if (t.edit != kNoWindow) {
        // The box belongs to the view it was opened in.
        ViewContext* target = t.editView ? t.editView : view;
        result = Finish(target, t.editingExisting);
    }
    t.committing = false;
    return result;
}

void TextEditBoxCancel(ViewContext* view)
{
    if (T().edit == kNoWindow)
        return;
    // Only marks the text as unwanted; the commit then closes the box and reverses what opening a
    // new one had changed.
    DefaultTextObject.editAccepted = 0;
    (void)TextEditBoxCommit(view);
}

// The typed text is dropped, not committed, as the view is going away. The outline and the
// floating piece are restored while the image can still be reached through the view.
void TextToolViewClosing(ViewContext* view)
{
    TextTool& t = T();
    if (t.edit != kNoWindow && t.editView == view) {
        RestoreOutline(view ? view->image : nullptr);
        DestroyEdit();
        EndPutDown(false);
    }
    if (t.editView == view)
        t.editView = nullptr;
}

// Abandons a drag when the mouse is taken away, leaving the objects unchanged. A view that did not
// get the press is ignored, so it cannot end another view's drag.
void TextToolMouseLost(ViewContext* view, bool closing)
{
    TextTool& t = T();
    if (!t.buttonDown || !view || t.dragView != view)
        return;
    // A closing view is not drawn on; its frame vanishes with it, and only the flag needs
    // clearing.
    if (!closing)
        EraseFeedback(view);
    t.feedbackShown = false;
    t.dragView = nullptr;
    ClearDrags();
    t.committedAtPress = false;
    t.buttonDown = false;
}

ViewContext* TextEditBoxView()
{
    const TextTool& t = T();
    return t.edit != kNoWindow ? t.editView : nullptr;
}

// Uses the same blank characters as TakeText, so true means that a commit would find text to keep.
bool TextEditBoxHoldsText()
{
    const TextTool& t = T();
    return t.edit != kNoWindow && EditWindowText(t.edit).find_first_not_of(" \r\n\t") != std::string::npos;
}

void TextToolResetForTests()
{
    // The window and the put-down step are ended before the state is overwritten, as their handles
    // would be lost with it.
    DestroyEdit();
    EndPutDown(false);
    T() = TextTool{};
}
