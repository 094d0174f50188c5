#include "shell/image_frame.h"

#include <algorithm>
#include <map>
#include <memory>

#include "core/ui_state.h"
#include "document/image_record.h"
#include "dialogs/dialog.h"
#include "platform/clipboard.h"
#include "platform/dc.h"
#include "platform/frame_host.h"
#include "platform/sinks.h"
#include "platform/strings.h"
#include "services/app_services.h"
#include "services/ports.h"
#include "platform/qt/doc_template.h"
#include "platform/qt/main_frame.h"
#include "platform/qt/mdi_arrange.h"
#include "platform/resource_table.h"
#include "platform/system_metrics.h"
#include "platform/window.h"
#include "platform/window_ops.h"
#include "shell/application.h"
#include "shell/image_document.h"
#include "shell/image_view.h"
#include "shell/server_item.h"
#include "shell/view_commands.h"
#include "view/zoom.h"

namespace {

// The menus of the main frame with and without an active image window.
constexpr std::uint32_t kImageMenuResource = rid::menu::kImage;
constexpr std::uint32_t kMainMenuResource = rid::menu::kMain;
inline constexpr const char* kImageMenuMark = "&Edit";
// The status bar's message pane and the mode pane beside it (the pointer's
// place, a sheet's count).
constexpr int kDocumentStatusPanes = 2;

std::int16_t Clamp16(int value)
{
    return static_cast<std::int16_t>(std::clamp(value, -32768, 32767));
}

// One image frame: what its layout and its one fitting need.
// Fits a frame first shown maximised after its restore (see RecalcLayout).
constexpr std::uint32_t kRestoreFitTimer = 0x1F17;

struct FrameState {
    MainFrame* mainFrame = nullptr;
    ChildFrame* frame = nullptr;
    HVImageMFCDoc* document = nullptr;
    bool fitted = false;
    // The frame was first shown maximised: the user has seen its picture at
    // the zoom it has. A zoom the user chose there is kept when the frame is
    // restored; a picture left at the zoom it first showed at is fitted as
    // in a frame opened restored.
    bool shownMaximized = false;
    bool maximizedZoomKnown = false;
    std::int16_t maximizedNumerator = 1, maximizedDenominator = 1;
    // Its first fit waits for the windows to be restored: it was laid out
    // while a window of the area was maximised.
    bool awaitsRestore = false;
    // Its first restore is over: the area has put the frame where it goes.
    bool restoreSettled = false;
    // Its fit waits for the restore to be over (kRestoreFitTimer runs).
    bool restoreFitPending = false;
    bool inLayout = false;
    // The drag strip, and a drag from it under way.
    Rect16 strip{};
    // Where the last layout put the view, and whether it was maximised
    // (which moves the strip down and draws two lines above it).
    Rect16 viewRect{};
    bool laidOutMaximized = false;
    // The area the last layout gave the view: a picture fitted to the width
    // is fitted again when it changes.
    Rect16 viewArea{};
    bool dragging = false;
    bool dropPossible = false;
    DropRecord record{};
    // The listener that fits the frame once the MDI client has its size.
    int clientListener = 0;
};

struct ModuleState {
    // The image frames by frame; an entry whose frame is gone has expired.
    std::map<const ChildFrame*, std::weak_ptr<FrameState>> frames;
    // The frames waiting for a restore are being fitted.
    bool fittingRestored = false;
};

ModuleState& M()
{
    // Never destroyed: a document the templates still hold at exit forgets
    // its frames from its destructor, during static destruction.
    static ModuleState* const state = new ModuleState;
    return *state;
}

HVImageMFCView* ViewOf(const FrameState& s)
{
    if (!s.frame || !s.document)
        return nullptr;
    for (View* v : s.document->views())
        if (v->frame() == s.frame)
            return dynamic_cast<HVImageMFCView*>(v);
    return nullptr;
}

// The frames' own states: while the area changes which window is maximised
// (one restored, another maximised in its place) it may have no active
// window for a moment, and the layouts it causes then must still see the
// window maximised as it is.
bool FrameMaximized(const FrameState& s) { return s.frame && s.frame->isMaximized(); }

bool AnyChildMaximized(const FrameState& s)
{
    const std::vector<ChildFrame*> frames = s.mainFrame->ChildFrames();
    return std::any_of(frames.begin(), frames.end(), [](const ChildFrame* f) { return !f->isHidden() && f->isMaximized(); });
}

// The user changed the zoom of a frame first shown maximised while it was:
// that zoom is kept when the frame is restored or arranged.
bool UserZoomedWhileMaximized(const FrameState& s, const ViewContext* context)
{
    return s.shownMaximized && s.maximizedZoomKnown && context &&
           (context->zoomNumerator != s.maximizedNumerator || context->zoomDenominator != s.maximizedDenominator);
}

// Extra width and height of a frame around its content: the view's edges on
// both sides and the frame's decoration as it is drawn.
Point16 FrameExtras(const FrameState& s)
{
    const Rect16 d = s.frame->DecorationInsets();
    return Point16{Clamp16(2 * GetSystemMetrics(SM_CXEDGE) + d.left + d.right),
                   Clamp16(2 * GetSystemMetrics(SM_CYEDGE) + d.top + d.bottom + kDragStripHeight)};
}

void FitFrameToContent(FrameState& s)
{
    // A frame made while the main window was still hidden may not have laid
    // its client out inside it yet (its decoration reads negative), and its
    // minimum size was then taken from that: both are made good first.
    if (const Rect16 deco = s.frame->DecorationInsets();
        deco.left < 0 || deco.top < 0 || deco.right < 0 || deco.bottom < 0) {
        s.frame->adjustSize();
        s.frame->ApplyMinMaxInfo();
        if (const Rect16 again = s.frame->DecorationInsets();
            again.left < 0 || again.top < 0 || again.right < 0 || again.bottom < 0)
            return;
    }
    ImageRecord* image = s.document ? s.document->Image() : nullptr;
    // The row of minimised windows along the bottom stays in sight.
    const Rect16 client = MdiPlacementArea(*s.mainFrame);
    const int clientWidth = client.right - client.left, clientHeight = client.bottom - client.top;
    if (!image || clientWidth <= 0 || clientHeight <= 0)
        return;
    const Point16 extra = FrameExtras(s);
    const int areaWidth = clientWidth - extra.x, areaHeight = clientHeight - extra.y;
    if (areaWidth <= 0 || areaHeight <= 0)
        return;
    // The frame and its view's zoom are fitted together: a frame opened into
    // a settled main window is sized before its view shows the image, and
    // fitting it then would leave the view at 1:1 in a frame sized for the
    // reduction. The view asks for the layout again once it has the image.
    HVImageMFCView* view = ViewOf(s);
    if (!view || !view->Context() || view->Context()->image != image)
        return;
    const ViewContext* context = view->Context();
    const int width = image->buffers[0].width, height = image->buffers[0].height;
    // What the frame shows of the picture in an area: restored for the first
    // time after the user zoomed it while maximised, the picture at that
    // zoom, as far as the area has room; else the whole picture at a
    // whole-number reduction.
    const bool keepZoom = UserZoomedWhileMaximized(s, context);
    struct Content {
        int width = 0, height = 0, denominator = 1;
    };
    const auto contentFor = [&](int w, int h) {
        if (keepZoom)
            return Content{std::min<int>(context->clientWidth, w), std::min<int>(context->clientHeight, h), 1};
        const int d = FitDenominator(width, height, w, h);
        return Content{std::min(width / d, w), std::min(height / d, h), d};
    };
    // A new frame goes where it hides no caption of the windows already
    // placed, fitted to the room it has there: frames opened together lie
    // staggered, each title in sight. One placed already keeps its place.
    Rect16 at = s.frame->FrameRect();
    Content content = contentFor(areaWidth, areaHeight);
    if (!s.frame->IsPlaced()) {
        bool cut = false;
        at = MdiPlaceNewFrame(
            *s.mainFrame, s.frame,
            [&](Point16 room) {
                const Content c = contentFor(room.x - extra.x, room.y - extra.y);
                return Point16{Clamp16(c.width + extra.x), Clamp16(c.height + extra.y)};
            },
            {}, &cut);
        // Where no place has room for the whole window (the foot of a
        // cascade, a crowded area) the picture keeps the zoom it has in the
        // area alone, in a window cut to the room there (scrolled), so that
        // pictures opened together open alike; elsewhere it is fitted to the
        // room.
        if (cut)
            content = Content{std::min(content.width, at.Width() - extra.x),
                              std::min(content.height, at.Height() - extra.y), content.denominator};
        else
            content = contentFor(std::min(areaWidth, client.right - at.left - extra.x),
                                 std::min(areaHeight, client.bottom - at.top - extra.y));
    }
    if (content.width <= 0 || content.height <= 0)
        return;
    // The view shows the whole image at that reduction.
    if (!keepZoom)
        ApplyZoom(view->Context(), 0, 0, 1, content.denominator);
    s.fitted = true;
    s.frame->MoveFrame(Rect16{at.left, at.top, Clamp16(at.left + content.width + extra.x),
                              Clamp16(at.top + content.height + extra.y)});
    // A frame that now reaches past the right or bottom of the MDI client
    // moves back just enough.
    s.frame->KeepInsideClient();
}

void RecalcLayout(FrameState& s);

// The frame keeps its place and size; the whole picture is fitted into it
// at a whole-number reduction, as in a frame of that size opened restored
// (unless the user zoomed it while it was maximised).
void FitZoomToFrame(FrameState& s)
{
    HVImageMFCView* view = ViewOf(s);
    ViewContext* context = view ? view->Context() : nullptr;
    const ImageRecord* image = s.document ? s.document->Image() : nullptr;
    if (!context || !image || context->image != image || UserZoomedWhileMaximized(s, context))
        return;
    const Point16 extra = FrameExtras(s);
    const Rect16 r = s.frame->FrameRect();
    const int d = FitDenominator(image->buffers[0].width, image->buffers[0].height, r.Width() - extra.x,
                                 r.Height() - extra.y);
    ApplyZoom(context, 0, 0, 1, d);
    s.fitted = true;
    RecalcLayout(s);
    if (auto* product = dynamic_cast<VistrlImageMFCView*>(view)) {
        product->UpdateScrollSizes();
        product->UpdateTitle();
        product->Invalidate(nullptr);
    }
}

// The part of the frame's client the strip and the view are laid out in: a
// maximised frame gives up a little at the top and the bottom.
Rect16 LayoutClient(const FrameState& s, bool maximized)
{
    Rect16 client = GetClientRect(s.frame->clientHwnd());
    if (maximized) {
        client.top = Clamp16(client.top + kMaximizedInset);
        client.bottom = Clamp16(client.bottom - kMaximizedInset);
    }
    return client;
}

Rect16 StripOf(const Rect16& client)
{
    return Rect16{client.left, client.top, client.right,
                  Clamp16(std::min<int>(client.bottom, client.top + kDragStripHeight))};
}

// The most the view may take (left and top 0): the client below the strip.
Rect16 ViewAreaOf(const Rect16& client)
{
    const Rect16 strip = StripOf(client);
    return Rect16{0, 0, Clamp16(client.right - client.left), Clamp16(client.bottom - strip.bottom)};
}

std::shared_ptr<FrameState> StateOf(const ChildFrame* frame)
{
    auto it = M().frames.find(frame);
    return it == M().frames.end() ? nullptr : it->second.lock();
}

// The frame is fitted at a later turn, once its restore is over.
void AwaitRestoreFit(FrameState& s)
{
    s.restoreFitPending = true;
    (void)SetTimer(s.frame->clientHwnd(), kRestoreFitTimer, 0);
}

// No window of the area is maximised any more, however that came about
// (the Restore button, a window brought back from an icon and restored,
// Cascade or Tile, a maximised window closed): the frames, but the one
// given, whose first fit waited for it are fitted at their next turn, all
// together (FitRestoredFrames).
void FitWaitingFrames(MainFrame& mainFrame, const ChildFrame* except)
{
    if (M().fittingRestored)
        return;
    for (ChildFrame* frame : mainFrame.ChildFrames()) {
        std::shared_ptr<FrameState> other = frame == except ? nullptr : StateOf(frame);
        if (other && other->awaitsRestore && !other->fitted && !other->restoreFitPending && other->frame &&
            other->frame->isVisible() && !other->frame->isMinimized())
            AwaitRestoreFit(*other);
    }
}

// Every frame whose fit waits for a restore is fitted now, from the back of
// the area's stacking order to the front: each goes where it keeps clear of
// the captions of those fitted before it, which it lies in front of, and the
// window in front is fitted last, over all of them. The frames restored
// together are not all told at once (the area restores them one by one), so
// every frame first shown maximised and not fitted yet goes with them.
void FitRestoredFrames(MainFrame& mainFrame)
{
    std::vector<std::shared_ptr<FrameState>> waiting;
    for (ChildFrame* frame : mainFrame.ChildFramesBackToFront())
        if (std::shared_ptr<FrameState> s = StateOf(frame);
            s && (s->restoreFitPending || (s->awaitsRestore && !s->fitted && frame->isVisible() &&
                                           !frame->isMinimized() && !frame->isMaximized())))
            waiting.push_back(std::move(s));
    // The layouts of these fits find no window maximised: they must not
    // call for the same fits again.
    const bool outer = !M().fittingRestored;
    M().fittingRestored = true;
    for (const std::shared_ptr<FrameState>& s : waiting) {
        if (!s->frame)
            continue;
        s->restoreFitPending = false;
        (void)KillTimer(s->frame->clientHwnd(), kRestoreFitTimer);
        if (s->fitted)
            continue;
        s->restoreSettled = true;
        RecalcLayout(*s);
        s->restoreSettled = s->fitted;
    }
    if (outer)
        M().fittingRestored = false;
}

void RecalcLayout(FrameState& s)
{
    if (!s.frame || s.inLayout)
        return;
    s.inLayout = true;
    const bool maximized = FrameMaximized(s);
    const bool anyMaximized = maximized || AnyChildMaximized(s);
    if (maximized && !s.fitted)
        s.shownMaximized = true;
    if (anyMaximized && !s.fitted)
        s.awaitsRestore = true;
    // The frame is fitted to the MDI client the user sees: a frame made
    // before the main window was placed and sized (a file named at start-up)
    // waits for it, or it would be fitted to a provisional client. Fitting
    // resizes the frame, so its client is laid out afterwards.
    bool fitting = !s.fitted && !anyMaximized && !IsIconic(s.frame->clientHwnd()) && s.mainFrame->MdiClientSettled();
    // A frame first shown maximised is fitted once its restore is over: the
    // area sets the geometry it kept from before, after the sizes it passes
    // through, and would undo a fit made on the way.
    if (fitting && s.shownMaximized && !s.restoreSettled) {
        AwaitRestoreFit(s);
        fitting = false;
    }
    if (fitting)
        FitFrameToContent(s);
    Rect16 client = LayoutClient(s, maximized);
    // The strip takes the top of the client; the view is laid out below it.
    const Rect16 previousStrip = s.strip;
    s.strip = StripOf(client);
    s.laidOutMaximized = maximized;
    const Rect16 area = ViewAreaOf(client);
    client.top = s.strip.bottom;
    const int edgeX = GetSystemMetrics(SM_CXEDGE), edgeY = GetSystemMetrics(SM_CYEDGE);
    HVImageMFCView* view = ViewOf(s);
    ViewContext* context = view ? view->Context() : nullptr;
    // Fit to Width holds while it is ticked: maximised, restored or resized,
    // the window fits the picture to the width it gives now.
    const bool areaChanged = !(area == s.viewArea);
    s.viewArea = area;
    if (areaChanged && context && context->image && (context->displayMode & kModeFitWidth))
        ZoomToFit(context);
    // A picture opened into a maximised window takes the zoom it would have
    // opened at restored, alone in the area (the whole picture at a
    // whole-number reduction): opening it maximised or not shows it alike,
    // and restoring it later keeps that zoom rather than changing it.
    if (maximized && !s.fitted && !s.maximizedZoomKnown && context && context->image &&
        s.document && context->image == s.document->Image() && !(context->displayMode & kModeFitWidth) &&
        s.mainFrame->MdiClientSettled()) {
        const Rect16 placement = MdiPlacementArea(*s.mainFrame);
        const Point16 extra = FrameExtras(s);
        const int w = placement.right - placement.left - extra.x, h = placement.bottom - placement.top - extra.y;
        const ImageRecord* image = context->image;
        if (w > 0 && h > 0)
            ApplyZoom(context, 0, 0, 1, FitDenominator(image->buffers[0].width, image->buffers[0].height, w, h));
    }
    Rect16 wanted = ImageFrameFitRect(context, area);
    // The zoom the picture shows at when first seen maximised.
    if (maximized && !s.fitted && !s.maximizedZoomKnown && context && context->image) {
        s.maximizedZoomKnown = true;
        s.maximizedNumerator = context->zoomNumerator;
        s.maximizedDenominator = context->zoomDenominator;
    }
    // A picture that overflows the area either way is scrolled: its view then
    // takes the whole area, so that the scroll bars run along the window's
    // edges and a bar for one direction takes none of the picture's other
    // direction (a view cut to the picture would lose a bar's width of it).
    if (context && (context->clientWidth > area.right || context->clientHeight > area.bottom))
        wanted = area;
    const Rect16 available{Clamp16(client.left + edgeX), Clamp16(client.top + edgeY), Clamp16(client.right - edgeX),
                           Clamp16(client.bottom - edgeY)};
    const int wantedWidth = wanted.right - wanted.left, wantedHeight = wanted.bottom - wanted.top;
    const int left = available.left + (available.right - available.left - wantedWidth) / 2;
    const int top = available.top + (available.bottom - available.top - wantedHeight) / 2;
    Rect16 viewRect{};
    if (view && IsWindow(view->hwnd()) && !context)
        viewRect = client;  // a view without a zoom takes the whole client
    else if (view && IsWindow(view->hwnd()))
        // Our view window draws no sunken edge of its own, so its client is
        // the wanted rectangle itself; the edges stay the frame's margin.
        viewRect = Rect16{Clamp16(left), Clamp16(top), Clamp16(left + wantedWidth), Clamp16(top + wantedHeight)};
    if (view && IsWindow(view->hwnd()))
        MoveWindow(view->hwnd(), viewRect);
    // The frame keeps what it drew: once the strip or the view has moved (a
    // maximised frame lays them 3 pixels lower), the strip's old edges would
    // stay in the face beside the view. The whole client is drawn anew then;
    // otherwise the strip alone, whose text may have changed.
    if (!(previousStrip == s.strip) || !(s.viewRect == viewRect))
        (void)InvalidateRect(s.frame->clientHwnd(), nullptr, true);
    else
        (void)InvalidateRect(s.frame->clientHwnd(), &s.strip, true);
    s.viewRect = viewRect;
    s.inLayout = false;
    if (!anyMaximized)
        FitWaitingFrames(*s.mainFrame, s.frame);
    // The title follows the zoom the fit chose.
    if (fitting && s.fitted && view)
        if (auto* product = dynamic_cast<VistrlImageMFCView*>(view)) {
            product->UpdateScrollSizes();
            product->UpdateTitle();
            product->Invalidate(nullptr);
        }
}

bool InStrip(const FrameState& s, Point16 p)
{
    return p.x >= s.strip.left && p.x < s.strip.right && p.y >= s.strip.top && p.y < s.strip.bottom;
}

void DrawStrip(const FrameState& s, Dc& dc)
{
    const Rect16& r = s.strip;
    if (r.right <= r.left || r.bottom <= r.top)
        return;
    // Maximised, the frame's edge is gone: two lines along the top of the
    // client part it from the bars above.
    if (s.laidOutMaximized) {
        const Rect16 client = GetClientRect(s.frame->clientHwnd());
        const Pen edge = dc.SelectPen(MakePen(PS_SOLID, 1, GetSysColor(COLOR_BTNSHADOW)));
        dc.MoveTo(client.left, client.top);
        dc.LineTo(client.right, client.top);
        (void)dc.SelectPen(MakePen(PS_SOLID, 1, GetSysColor(COLOR_BTNHIGHLIGHT)));
        dc.MoveTo(client.left, client.top + 1);
        dc.LineTo(client.right, client.top + 1);
        (void)dc.SelectPen(edge);
    }
    const Pen pen = dc.SelectPen(MakePen(PS_SOLID, 1, Rgb(128, 128, 128)));
    const Brush brush = dc.SelectBrush(SolidBrush(Rgb(192, 192, 192)));
    dc.Rectangle(r.left, r.top, r.right, r.bottom);
    (void)dc.SelectPen(MakePen(PS_SOLID, 1, Rgb(255, 255, 255)));
    dc.MoveTo(r.left + 1, r.bottom - 2);
    dc.LineTo(r.left + 1, r.top + 1);
    dc.LineTo(r.right - 1, r.top + 1);
    (void)dc.SelectBrush(brush);
    (void)dc.SelectPen(pen);
    const int mode = dc.SetBkMode(OPAQUE);
    const ColorRef back = dc.SetBkColor(Rgb(192, 192, 192));
    const ColorRef text = dc.SetTextColor(Rgb(0, 0, 0));
    Rect16 box{static_cast<std::int16_t>(r.left + 2), static_cast<std::int16_t>(r.top + 2),
               static_cast<std::int16_t>(r.right - 2), static_cast<std::int16_t>(r.bottom - 1)};
    (void)dc.DrawText(LoadResString(kStringDragStrip), box, DT_CENTER | DT_VCENTER | DT_SINGLELINE);
    (void)dc.SetTextColor(text);
    (void)dc.SetBkColor(back);
    (void)dc.SetBkMode(mode);
}

// The drop goes on once the image has a file: an image never saved is
// saved first when the user agrees; a saved one changed since is asked about
// as at its closing (its file joins the sheet as it is on disk).
bool PrepareDrop(FrameState& s)
{
    HVImageMFCDoc* document = s.document;
    if (!document || !document->Image())
        return false;
    if (document->Image()->documentNumber != 0) {
        MessageRequest ask;
        ask.text = LoadResString(kMsgSaveBeforeDrag);
        ask.buttons = MessageButtons::kYesNo;
        ask.icon = MessageIcon::kQuestion;
        if (MessageShow(ask) != kAnswerYes || !document->SaveAsAndCheck())
            return false;
    } else if (document->AskToSaveModified() == 0) {
        return false;
    }
    s.record.project = document->Project();
    s.record.image = document->Image();
    return true;
}

void DeliverDrop(FrameState& s)
{
    HVAppServices* services = AppServices();
    if (!services || !PrepareDrop(s))
        return;
    s.record.delivered1 = 1;
    s.record.delivered2 = 1;
    (void)services->Drop(&s.record);
}

// The system's drag of the picture, with the drag's record held by the
// application meanwhile: a contact sheet of the program that the drag comes
// back to writes the drop into it, and the drop is delivered as if it had
// never left.
void RunSystemDrag(FrameState& s, Hwnd client, const std::vector<std::byte>& picture)
{
    auto* app = dynamic_cast<HVImageApp*>(AppServices());
    if (!app) {
        (void)DragOutPackedDib(client, picture);
        return;
    }
    DragExchangeRecord record{};
    record.source = s.record.source;
    app->SetDragRecord(record);
    (void)DragOutPackedDib(client, picture);
    app->ClearDragRecord();
    const DragExchangeRecord& back = app->GetDragRecord();
    if (back.kind == kDropKindContactSheet && back.target) {
        s.record = back;
        DeliverDrop(s);
    }
}

// The drag has left every window of the program: it goes on as the
// system's drag, carrying the document's picture as image data for other
// programs. The picture is made now, from a copy of the image, so that a
// target asking for it late finds it whatever happened to the document.
// No question about saving first: image data needs no file (a contact sheet
// of the program that takes the drag asks, as for a drop that never left).
void DragOutOfProgram(FrameState& s, Hwnd client)
{
    HVAppServices* services = AppServices();
    s.dragging = false;
    s.dropPossible = false;
    if (GetCapture() == client)
        (void)ReleaseCapture();
    if (services)
        (void)services->EndDrag(nullptr);
    StatusClear();
    if (!s.document || !s.document->Image())
        return;
    const HVImageDocSrvrItem item(s.document->Image());
    std::vector<std::byte> picture;
    if (Status status = item.RenderPicture(&picture); status < 0) {
        ShowStatusError(status, status);
        return;
    }
    // Whether another program took it changes nothing here: the image stays.
    RunSystemDrag(s, client, picture);
}

// The strip's mouse: a press starts the program's own drag to a contact
// sheet, every move looks for one under the pointer, the release drops;
// a move off every window of the program hands the drag to the system.
bool StripMouse(FrameState& s, const Msg& m)
{
    HVAppServices* services = AppServices();
    const Hwnd client = s.frame ? s.frame->clientHwnd() : kNoWindow;
    switch (m.kind) {
    case MsgKind::LButtonDown: {
        if (!InStrip(s, m.pt) || !services)
            return false;
        s.dragging = true;
        s.dropPossible = false;
        (void)SetCapture(client);
        s.record = DropRecord{};
        s.record.source = s.document ? s.document->ViewMembers() : nullptr;
        Point16 screen = ClientToScreen(client, m.pt);
        s.dropPossible = services->FindDropTarget(&screen, &s.record) != 0;
        return true;
    }
    case MsgKind::MouseMove:
        if (s.dragging && services) {
            Point16 screen = ClientToScreen(client, m.pt);
            if (WindowFromPoint(screen) == kNoWindow) {
                DragOutOfProgram(s, client);
                return true;
            }
            s.dropPossible = services->FindDropTarget(&screen, &s.record) != 0;
        } else if (InStrip(s, m.pt)) {
            StatusShowId(kStringDragStrip);
        } else {
            StatusClear();
        }
        return true;
    case MsgKind::LButtonUp:
        StatusClear();
        if (!s.dragging)
            return false;
        s.dragging = false;
        if (GetCapture() == client)
            (void)ReleaseCapture();
        if (s.dropPossible)
            DeliverDrop(s);
        else if (services)
            (void)services->EndDrag(nullptr);
        s.dropPossible = false;
        return true;
    default:
        return false;
    }
}

// Only the image menu has an Edit menu: that tells which one is shown.
bool ShowingImageMenu(MainFrame& mainFrame)
{
    const std::vector<std::string> titles = FrameMenuTitles(&mainFrame);
    return std::find(titles.begin(), titles.end(), kImageMenuMark) != titles.end();
}

void LoadMenuFor(MainFrame& mainFrame, bool imageActive)
{
    if (const ResourceLibrary* library = DlgGetLibrary())
        (void)FrameLoadMenu(&mainFrame, *library, imageActive ? kImageMenuResource : kMainMenuResource,
                            &AddPluginMenuItems);
}

void ShowMenuFor(MainFrame& mainFrame, bool imageActive)
{
    if (ShowingImageMenu(mainFrame) == imageActive)
        return;
    LoadMenuFor(mainFrame, imageActive);
    // The last document window is gone: what the status bar said of a
    // document (a sheet's count, the pointer's place) no longer holds.
    if (!imageActive)
        for (int pane = 0; pane < kDocumentStatusPanes; ++pane)
            (void)FrameSetStatusText(&mainFrame, pane, pane == 0 ? " " : "", true);
}

}  // namespace

void ShowDocumentMenu(MainFrame& mainFrame, bool documentActive) { ShowMenuFor(mainFrame, documentActive); }

void AddPluginMenuItems(std::vector<MenuItem>& items)
{
    if (auto& plugins = AppSubsystems().pluginMenus)
        plugins(items);
}

void ReloadDocumentMenu(MainFrame& mainFrame) { LoadMenuFor(mainFrame, ShowingImageMenu(mainFrame)); }

ZoomFit ProductZoomFit(int imageWidth, int imageHeight, int areaWidth, int areaHeight)
{
    ZoomFit fit{};
    for (const ProductZoomStep& step : kProductZoomSteps) {
        fit.zoom = step;
        fit.width = static_cast<int>(static_cast<double>(imageWidth) * step.numerator / step.denominator);
        fit.height = static_cast<int>(static_cast<double>(imageHeight) * step.numerator / step.denominator);
        if (fit.width < areaWidth && fit.height < areaHeight)
            break;
    }
    return fit;
}

int FitDenominator(int imageWidth, int imageHeight, int areaWidth, int areaHeight)
{
    if (areaWidth <= 0 || areaHeight <= 0)
        return kMaxFitDenominator;
    if (imageWidth <= areaWidth && imageHeight <= areaHeight)
        return 1;
    const int across = (imageWidth + areaWidth - 1) / areaWidth;
    const int down = (imageHeight + areaHeight - 1) / areaHeight;
    return std::min(std::max(across, down), kMaxFitDenominator);
}

Rect16 ImageFrameFitRect(ViewContext* context, const Rect16& available)
{
    if (!context)
        return available;
    const int w = available.right - available.left, h = available.bottom - available.top;
    if ((context->displayMode & kDisplayModeFitBit) && context->image) {
        const ImageBuffer& b = context->image->buffers[0];
        const ZoomFit fit = ProductZoomFit(b.width, b.height, w, h);
        context->displayMode = static_cast<std::uint16_t>(context->displayMode & ~kDisplayModeFitBit);
        context->visible = Rect16{0, 0, Clamp16(std::min(fit.width, w)), Clamp16(std::min(fit.height, h))};
        context->clientWidth = static_cast<std::uint16_t>(std::clamp(fit.width, 0, 65535));
        context->clientHeight = static_cast<std::uint16_t>(std::clamp(fit.height, 0, 65535));
        context->zoomNumerator = static_cast<std::int16_t>(fit.zoom.numerator);
        context->zoomDenominator = static_cast<std::int16_t>(fit.zoom.denominator);
    }
    return Rect16{0, 0, Clamp16(std::min<int>(w, context->clientWidth)),
                  Clamp16(std::min<int>(h, context->clientHeight))};
}

Point16 ImageFrameMinTrackSize(const Rect16& decoration, int stripHeight)
{
    return Point16{Clamp16(kMinContentSide + decoration.left + decoration.right + GetSystemMetrics(SM_CXVSCROLL)),
                   Clamp16(stripHeight + kMinContentSide + decoration.top + decoration.bottom +
                           GetSystemMetrics(SM_CYHSCROLL))};
}

Rect16 ImageFrameStripRect(const ChildFrame* frame)
{
    auto it = M().frames.find(frame);
    if (it == M().frames.end())
        return {};
    std::shared_ptr<FrameState> s = it->second.lock();
    return s ? s->strip : Rect16{};
}

Rect16 ImageFrameViewRoom(const ChildFrame* frame, bool scrolled)
{
    auto it = M().frames.find(frame);
    if (it == M().frames.end())
        return {};
    std::shared_ptr<FrameState> s = it->second.lock();
    if (!s || !s->frame || !s->mainFrame || !IsWindow(s->frame->clientHwnd()))
        return {};
    Rect16 room = ViewAreaOf(LayoutClient(*s, FrameMaximized(*s)));
    // A scrolled picture's view takes the whole area, its bar along the
    // frame's edge; one shown whole sits inside the frame's edges.
    if (scrolled) {
        room.right = Clamp16(std::max(room.right - GetSystemMetrics(SM_CXVSCROLL), 0));
    } else {
        room.right = Clamp16(std::max(room.right - 2 * GetSystemMetrics(SM_CXEDGE), 0));
        room.bottom = Clamp16(std::max(room.bottom - 2 * GetSystemMetrics(SM_CYEDGE), 0));
    }
    return room;
}

ChildFrame* CreateImageFrame(MainFrame& mainFrame, Document& document)
{
    auto state = std::make_shared<FrameState>();
    state->mainFrame = &mainFrame;
    state->document = dynamic_cast<HVImageMFCDoc*>(&document);
    ChildFrame* frame = mainFrame.CreateChildFrame([state](const Msg& m) -> std::intptr_t {
        switch (m.kind) {
        case MsgKind::Size:
            RecalcLayout(*state);
            break;
        case MsgKind::Timer:
            if (m.id == kRestoreFitTimer) {
                (void)KillTimer(m.hwnd, kRestoreFitTimer);
                if (state->mainFrame)
                    FitRestoredFrames(*state->mainFrame);
                return 0;
            }
            break;
        case MsgKind::GetMinMaxInfo:
            if (m.minMax && state->frame)
                m.minMax->minTrackSize = ImageFrameMinTrackSize(state->frame->DecorationInsets(), kDragStripHeight);
            break;
        case MsgKind::EraseBkgnd:
            // The frame's surface keeps what was drawn on it: what the strip
            // and the view leave goes back to the face.
            if (m.dc && state->frame)
                m.dc->FillRect(GetClientRect(state->frame->clientHwnd()), SolidBrush(GetSysColor(COLOR_BTNFACE)));
            return 1;
        case MsgKind::Paint:
            if (m.dc)
                DrawStrip(*state, *m.dc);
            break;
        case MsgKind::LButtonDown:
        case MsgKind::MouseMove:
        case MsgKind::LButtonUp:
            if (StripMouse(*state, m))
                return 0;
            break;
        default:
            break;
        }
        return DefWindowProc(m);
    });
    if (!frame)
        return nullptr;
    state->frame = frame;
    frame->SetActivationHandler([weak = std::weak_ptr<FrameState>(state)](bool active) {
        auto s = weak.lock();
        if (!s)
            return;
        if (auto* view = dynamic_cast<VistrlImageMFCView*>(ViewOf(*s)))
            view->OnActivateView(active);
        if (s->mainFrame)
            ShowMenuFor(*s->mainFrame, active || s->mainFrame->MdiGetActive() != nullptr);
        // A frame restored behind a maximised one that is closing changes no
        // size: it is fitted as it comes to the front, once the other is gone.
        if (active && !s->fitted && s->frame)
            AwaitRestoreFit(*s);
    });
    // Cascaded or tiled, the frame keeps the place it was given: a fit still
    // waiting for a restore to end would undo it. Its picture, never fitted
    // yet (it came while the windows were maximised), is fitted to the
    // window it was given instead.
    frame->SetArrangedHandler([weak = std::weak_ptr<FrameState>(state)] {
        auto s = weak.lock();
        if (!s || !s->frame)
            return;
        (void)KillTimer(s->frame->clientHwnd(), kRestoreFitTimer);
        s->restoreFitPending = false;
        if (!s->fitted)
            FitZoomToFrame(*s);
        s->fitted = true;
    });
    frame->ApplyMinMaxInfo();
    state->clientListener = mainFrame.AddClientAreaListener([weak = std::weak_ptr<FrameState>(state)] {
        auto s = weak.lock();
        if (s && !s->fitted)
            RecalcLayout(*s);
    });
    QObject::connect(frame, &QObject::destroyed, &mainFrame, [main = &mainFrame, token = state->clientListener] {
        main->RemoveClientAreaListener(token);
    });
    M().frames[frame] = state;
    return frame;
}

void ImageFramesForgetDocument(const Document* document)
{
    // The frame outlives its document by a turn of the event loop (it is
    // deleted later), and the MDI client changes meanwhile as the frame
    // leaves it: the frame must neither lay out nor fit a view of a document
    // that is gone.
    for (auto& [frame, weak] : M().frames) {
        std::shared_ptr<FrameState> s = weak.lock();
        if (!s || s->document != document)
            continue;
        s->document = nullptr;
        s->dragging = false;
        if (s->mainFrame && s->clientListener) {
            s->mainFrame->RemoveClientAreaListener(s->clientListener);
            s->clientListener = 0;
        }
    }
}

bool ImageFramesIdle(MainFrame& mainFrame, int count)
{
    std::vector<ChildFrame*> order = mainFrame.ChildFrames();
    if (ChildFrame* active = mainFrame.MdiGetActive()) {
        auto at = std::find(order.begin(), order.end(), active);
        if (at != order.end())
            std::rotate(order.begin(), at, at + 1);
    }
    bool more = false;
    for (ChildFrame* frame : order) {
        auto it = M().frames.find(frame);
        if (it == M().frames.end())
            continue;
        std::shared_ptr<FrameState> state = it->second.lock();
        if (!state)
            continue;
        if (HVImageMFCView* view = ViewOf(*state))
            more = view->OnIdleTurn(count) || more;
    }
    // Forget the frames that are gone.
    std::erase_if(M().frames, [](const auto& entry) { return entry.second.expired(); });
    return more;
}
