#include "shell/image_view.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <string>
#include <utility>

#include "dialogs/dialog.h"
#include "dialogs/dialog_drawing.h"
#include "document/clipboard.h"
#include "document/edit_commands.h"
#include "document/floating_piece.h"
#include "image_document/image_document_data.h"
#include "image_document/ports.h"
#include "document/image_record.h"
#include "document/operation_layer.h"
#include "document/ports.h"
#include "document/selection_mask.h"
#include "operations/effect_layer.h"
#include "operations/mode_convert.h"
#include "operations/ports.h"
#include "operations/tone_preview.h"
#include "paint/outline_tracker.h"
#include "paint/paint_startup.h"
#include "paint/paint_tool_mouse.h"
#include "paint/selection_tool_settings.h"
#include "paint/tool_panel.h"
#include "paint/tablet_pressure.h"
#include "paint/tool_manager.h"
#include "platform/qt/doc_template.h"
#include "shell/handle_tools.h"
#include "platform/qt/main_frame.h"
#include "platform/qt/menus.h"
#include "platform/resource_menus.h"
#include "platform/clipboard.h"
#include "platform/dc.h"
#include "platform/pen_input.h"
#include "platform/rop.h"
#include "platform/system_metrics.h"
#include "platform/window.h"
#include "platform/window_dc.h"
#include "store/store_versions.h"
#include "platform/window_ops.h"
#include "core/option_record.h"
#include "core/ui_state.h"
#include "services/app_services.h"
#include "shell/image_frame.h"
#include "shell/image_window.h"
#include "shell/view_commands.h"
#include "tools/ui/text_tool.h"
#include "view/band_draw.h"
#include "view/display_cache.h"
#include "view/display_device.h"
#include "view/display_rows.h"
#include "view/ports.h"
#include "view/zoom.h"
#include "view/zoom_dialog.h"

namespace {

std::int16_t Clamp16(std::int64_t v) { return static_cast<std::int16_t>(std::clamp<std::int64_t>(v, -32768, 32767)); }

int Width(const Rect16& r) { return r.right - r.left; }
int Height(const Rect16& r) { return r.bottom - r.top; }

}  // namespace

namespace {

// The tints of the view's commands, in their order.
constexpr std::array<std::uint8_t, 3> kViewTints[] = {{128, 0, 0}, {0, 128, 0}, {0, 0, 128},
                                                      {0, 128, 128}, {128, 0, 128}, {128, 128, 0}};

// The display-mode commands: the view operation that sets the mode, the
// mode's low byte (0: the image's natural one) and the images it suits.
constexpr int kViewDisplayNatural = 5240;
constexpr int kDisplayMaskOverlay = 640;
struct DisplayModeCommand {
    enum Needs { kAny, kRgb, kFourChannels, kNotBitmapOrIndexed };
    std::uint32_t id;
    int code;
    int mode;
    Needs needs;
};
constexpr DisplayModeCommand kDisplayModeCommands[] = {
    {32936, kViewDisplayNatural, 0, DisplayModeCommand::kAny},
    {32937, 5242, 1, DisplayModeCommand::kRgb},
    {32938, 5243, 2, DisplayModeCommand::kRgb},
    {32939, 5244, 4, DisplayModeCommand::kRgb},
    {32940, 5245, 1, DisplayModeCommand::kFourChannels},
    {32941, 5246, 2, DisplayModeCommand::kFourChannels},
    {32942, 5247, 4, DisplayModeCommand::kFourChannels},
    {32943, 5248, 8, DisplayModeCommand::kFourChannels},
    {32944, 5268, 16, DisplayModeCommand::kNotBitmapOrIndexed},
    {32945, 5269, 32, DisplayModeCommand::kNotBitmapOrIndexed},
    {32946, 5270, 64, DisplayModeCommand::kNotBitmapOrIndexed},
    {32947, 5241, 128, DisplayModeCommand::kNotBitmapOrIndexed},
    {32948, 5249, kDisplayMaskOverlay, DisplayModeCommand::kNotBitmapOrIndexed},
};

// Zoom presets: command, level.
constexpr struct {
    std::uint32_t id;
    int level;
} kZoomPresets[] = {{33147, 1}, {33146, 2}, {33134, 3}, {33133, 4},  {33132, 5},  {33131, 6},  {33139, 7},
                    {33135, 8}, {33136, 9}, {33137, 10}, {33138, 11}, {33130, 12}, {33148, 13}, {33149, 14}};

}  // namespace

VistrlImageMFCView::VistrlImageMFCView() { AddViewCommands(); }

void VistrlImageMFCView::AddViewCommands()
{
    CommandMap& map = commands();
    // While text is typed the box lies on the picture at the zoom it was
    // opened at; a text object only selected is drawn at any zoom.
    auto zoomUi = [this](CmdUI& ui, bool enabled) {
        const ViewContext* c = GetContext();
        ui.Enable(c && c->image && enabled && TextEditBoxGet() == 0);
    };
    auto afterZoom = [this] {
        OnImageChanged();
        UpdateTitle();
    };
    map.On(kCmdZoomIn, [this, afterZoom](std::uint32_t) {
        if (ViewContext* c = GetContext(); c && ZoomCommand(c, kZoomCmdIn))
            afterZoom();
    });
    // The rules read the ratio the view shows: a fit keeps the window's and
    // the image's widths (800 : 800 is 1 : 1, which may be zoomed into).
    map.OnUpdate(kCmdZoomIn, [this, zoomUi](CmdUI& ui) {
        const ViewContext* c = GetContext();
        const ZoomRatio r = ZoomShownRatio(c);
        zoomUi(ui, c && (r.num < kZoomMaxEnlarge || r.den > 1) && !ZoomRatioInvalid(c, r.num + 1, r.den));
    });
    map.On(kCmdZoomOut, [this, afterZoom](std::uint32_t) {
        if (ViewContext* c = GetContext(); c && ZoomCommand(c, kZoomCmdOut))
            afterZoom();
    });
    map.OnUpdate(kCmdZoomOut, [this, zoomUi](CmdUI& ui) {
        const ViewContext* c = GetContext();
        const ZoomRatio r = ZoomShownRatio(c);
        zoomUi(ui, c && (r.den < kZoomMaxReduce || r.num > 1));
    });
    map.On(kCmdZoomFit, [this](std::uint32_t) {
        if (ViewContext* c = GetContext(); c && c->image) {
            // One fit at a time: a fit to the width left ticked would fit the
            // picture to the width again at the window's next change.
            c->displayMode = static_cast<std::uint16_t>((c->displayMode & ~kModeFitWidth) | kModeFitWindow);
            RecalcLayout();
        }
    });
    map.OnUpdate(kCmdZoomFit, [this, zoomUi](CmdUI& ui) {
        const ViewContext* c = GetContext();
        zoomUi(ui, true);
        ui.SetCheck(c && (c->displayMode & kModeFitWindow) ? 1 : 0);
    });
    map.On(kCmdZoomActual, [this, afterZoom](std::uint32_t) {
        if (ViewContext* c = GetContext(); c && ZoomCommand(c, kZoomCmdActual))
            afterZoom();
    });
    map.OnUpdate(kCmdZoomActual, [this, zoomUi](CmdUI& ui) {
        const ViewContext* c = GetContext();
        zoomUi(ui, c && c->zoomNumerator != c->zoomDenominator);
    });
    for (const auto& preset : kZoomPresets) {
        map.On(preset.id, [this, level = preset.level, afterZoom](std::uint32_t) {
            ViewContext* c = GetContext();
            if (!c || !ZoomPreset(c, level))
                UiBeep();
            else
                afterZoom();
        });
        map.OnUpdate(preset.id, [this, level = preset.level, zoomUi](CmdUI& ui) {
            const ViewContext* c = GetContext();
            ZoomRatio r;
            if (!c || !ZoomRatioOfLevel(level, &r)) {
                ui.Enable(false);
                return;
            }
            const bool exact = level == kZoomPresetActual ? c->zoomNumerator == c->zoomDenominator
                                                          : ZoomShownRatio(c) == r;
            zoomUi(ui, r.num == 1 || !ZoomRatioInvalid(c, r.num, 1));
            ui.SetCheck(exact ? 1 : 0);
        });
    }
    AddDisplayCommands();
    // Scrolling this view to a corner or the centre.
    for (std::uint32_t id = kCmdScrollTopLeft; id <= kCmdScrollCentre; ++id)
        map.On(id, [this](std::uint32_t which) { ScrollToCorner(which - kCmdScrollTopLeft); });
    // The second navigation tool's buttons do the same, in the same order,
    // in every view of the document.
    for (std::uint32_t corner = 0; corner < std::size(kCmdScrollSecond); ++corner)
        map.On(kCmdScrollSecond[corner], [this, corner](std::uint32_t) {
            Document* doc = document();
            if (!doc) {
                ScrollToCorner(corner);
                return;
            }
            for (View* v : doc->views())
                if (auto* view = dynamic_cast<VistrlImageMFCView*>(v))
                    view->ScrollToCorner(corner);
        });
    // The zoom dialog's ratio, and the fit to the window's width.
    map.On(kCmdZoomDialog, [this, afterZoom](std::uint32_t) {
        if (ViewContext* c = GetContext(); c && c->image && ZoomDialog(c) == 1)
            afterZoom();
    });
    map.OnUpdate(kCmdZoomDialog, [this, zoomUi](CmdUI& ui) { zoomUi(ui, true); });
    map.On(kCmdZoomFitWidth, [this](std::uint32_t) {
        ViewContext* c = GetContext();
        if (!c || !c->image)
            return;
        // Chosen again, the fit goes and the view returns to 1:1.
        (void)ImageViewCommand(c, (c->displayMode & kModeFitWidth) ? kViewFitNone : kViewFitWidth);
        RecalcLayout();
    });
    map.OnUpdate(kCmdZoomFitWidth, [this, zoomUi](CmdUI& ui) {
        const ViewContext* c = GetContext();
        zoomUi(ui, true);
        ui.SetCheck(c && (c->displayMode & kModeFitWidth) ? 1 : 0);
    });
    map.On(kCmdBoxFilter, [this](std::uint32_t) {
        if (ViewContext* c = GetContext(); c && c->image)
            (void)ImageViewCommand(c, kViewBoxFilter);
    });
    map.OnUpdate(kCmdBoxFilter, [this](CmdUI& ui) {
        const ViewContext* c = GetContext();
        ui.Enable(c && c->image);
        ui.SetCheck(c && (c->displayMode & kModeBoxFilter) ? 1 : 0);
    });
    // The zoom tools' commands: the pointer zooms in (or out) at each click
    // until the command is chosen again.
    for (const auto& [id, kind] : {std::pair{kCmdZoomInTool, kHandleToolZoomIn},
                                   std::pair{kCmdZoomOutTool, kHandleToolZoomOut}}) {
        map.On(id, [this, kind](std::uint32_t) {
            ViewContext* c = GetContext();
            if (HandleToolGetKind() == kind) {
                HandleToolEnd(c);
                return;
            }
            ToolFinishCurrent(c);
            HandleToolEnd(c);
            (void)ToolPressButton(kind);
            HandleToolSetKind(kind);
        });
        map.OnUpdate(id, [this, kind, zoomUi](CmdUI& ui) {
            zoomUi(ui, true);
            ui.SetCheck(HandleToolGetKind() == kind ? 1 : 0);
        });
    }
    // Another window on the document, while views are few enough.
    map.On(kCmdNewWindow, [this](std::uint32_t) {
        if (ViewContextCount() < kMaxNewWindowViews && document() && document()->docTemplate())
            document()->docTemplate()->CreateView(*document());
    });
    map.OnUpdate(kCmdNewWindow, [](CmdUI& ui) { ui.Enable(ViewContextCount() < kMaxNewWindowViews); });
}

void VistrlImageMFCView::AddDisplayCommands()
{
    CommandMap& map = commands();
    auto indexed = [](const ViewContext* c) { return c->image->imageType == kImageTypeIndexed; };
    // The marquee's animation and the overlay of the unselected parts go for
    // every view.
    map.On(kCmdAnimateMarquee, [this](std::uint32_t) { (void)ImageViewCommand(GetContext(), kViewMarqueeRepaint); });
    map.OnUpdate(kCmdAnimateMarquee, [this](CmdUI& ui) {
        const ViewContext* c = GetContext();
        ui.Enable(c && c->image);
        ui.SetCheck((OptionsGetViewFlags() & kViewFlagMarquee) ? 1 : 0);
    });
    map.On(kCmdMaskOverlay, [this](std::uint32_t) { (void)ImageViewCommand(GetContext(), kViewOverlayToggle); });
    map.OnUpdate(kCmdMaskOverlay, [this, indexed](CmdUI& ui) {
        const ViewContext* c = GetContext();
        const bool enabled = c && c->image && !indexed(c);
        ui.Enable(enabled);
        ui.SetCheck(enabled && (OptionsGetViewFlags() & kViewFlagMarqueeBit0) ? 1 : 0);
    });
    // The tint of this view, which views opened later start with.
    for (std::uint32_t id = kCmdTintFirst; id <= kCmdTintLast; ++id) {
        const std::array<std::uint8_t, 3> tint = kViewTints[id - kCmdTintFirst];
        map.On(id, [this, tint](std::uint32_t) {
            ViewContext* c = GetContext();
            if (!c || std::equal(tint.begin(), tint.end(), c->overlayColour))
                return;
            std::copy(tint.begin(), tint.end(), c->overlayColour);
            OptionRecord* options = OptionsGet();
            options->viewByte = tint[0];
            options->twoBytes[0] = tint[1];
            options->twoBytes[1] = tint[2];
            Invalidate(nullptr);
        });
        map.OnUpdate(id, [this, tint, indexed](CmdUI& ui) {
            const ViewContext* c = GetContext();
            const bool enabled = c && c->image && !indexed(c);
            ui.Enable(enabled);
            ui.SetCheck(enabled && std::equal(tint.begin(), tint.end(), c->overlayColour) ? 1 : 0);
        });
    }
    // The planes this view shows: all colour channels, one channel, or the
    // selection mask alone or over the picture.
    for (const DisplayModeCommand& m : kDisplayModeCommands) {
        map.On(m.id, [this, code = m.code](std::uint32_t) {
            ViewContext* c = GetContext();
            if (!c || !c->image)
                return;
            (void)ImageViewCommand(c, code);
            RecalcLayout();
        });
        map.OnUpdate(m.id, [this, m](CmdUI& ui) {
            const ViewContext* c = GetContext();
            if (!c || !c->image) {
                ui.Enable(false);
                return;
            }
            const ImageRecord* image = c->image;
            const int bits = image->bitsPerPixel;
            bool enabled = true;
            if (m.needs == DisplayModeCommand::kRgb)
                enabled = bits == 24;
            else if (m.needs == DisplayModeCommand::kFourChannels)
                enabled = bits == 32;
            else if (m.needs == DisplayModeCommand::kNotBitmapOrIndexed)
                enabled = bits > 1 && image->imageType != kImageTypeIndexed;
            const int mode = m.code == kViewDisplayNatural ? NaturalDisplayMode(bits) : m.mode;
            const bool checked = m.mode == kDisplayMaskOverlay
                                     ? (c->displayMode & (kModeLowByte | kModeBitOverlay)) == kDisplayMaskOverlay
                                     : (c->displayMode & kModeLowByte) == mode;
            ui.Enable(enabled);
            ui.SetCheck(enabled && checked ? 1 : 0);
        });
    }
}

void VistrlImageMFCView::ScrollToCorner(std::uint32_t which)
{
    const ViewContext* c = GetContext();
    if (!c)
        return;
    const int totalW = c->clientWidth, totalH = c->clientHeight;
    switch (which) {
    case 0: ScrollToPosition(0, 0); break;
    case 1: ScrollToPosition(totalW, 0); break;
    case 2: ScrollToPosition(0, totalH); break;
    case 3: ScrollToPosition(totalW, totalH); break;
    default:
        ScrollToPosition((totalW - (c->frame.right - c->frame.left)) / 2,
                         (totalH - (c->frame.bottom - c->frame.top)) / 2);
        break;
    }
}

VistrlImageMFCView::~VistrlImageMFCView()
{
    if (IsWindow(hwnd()) && GetCapture() == hwnd())
        ReleaseCapture();
    EndStrokeAction();
}

void VistrlImageMFCView::BeginStrokeAction()
{
    // A press whose release never came ends with the next press.
    EndStrokeAction();
    strokeAction_ = true;
    UndoActionBegin();
}

void VistrlImageMFCView::EndStrokeAction()
{
    if (std::exchange(strokeAction_, false))
        UndoActionEnd();
}

HVImageMFCDoc* VistrlImageMFCView::ImageDocument() const { return dynamic_cast<HVImageMFCDoc*>(document()); }

void VistrlImageMFCView::OnInitialUpdate()
{
    if (ViewContext* c = GetContext()) {
        c->window = reinterpret_cast<void*>(static_cast<std::uintptr_t>(hwnd()));
        c->deviceContext = nullptr;
        c->frame = GetClientRect(hwnd());
        SetImage(ImageDocument(), 0);
    }
    // The frame lays its view out (and fits itself to the image) once the
    // view is in it.
    HVImageMFCView::OnInitialUpdate();
    UpdateScrollSizes();
    UpdateTitle();
    // The frame became active before its view existed: the activation is
    // told now, so the view and the menus follow it.
    if (ChildFrame* f = frame())
        if (MainFrame* main = f->mainFrame(); main && main->MdiGetActive() == f)
            f->NotifyActivation(true);
}

void VistrlImageMFCView::OnUpdate(View*, std::intptr_t) { Invalidate(nullptr); }

void VistrlImageMFCView::Invalidate(const Rect16* rect)
{
    // What is repainted on request may have changed: the cache shows it anew.
    DisplayCacheInvalidateWindowRect(GetContext(), rect);
    if (IsWindow(hwnd()))
        InvalidateRect(hwnd(), rect, true);
}

bool VistrlImageMFCView::OnIdleTurn(int count)
{
    Tick(count);
    const ViewContext* c = GetContext();
    return c && c->repaintPending;
}

void VistrlImageMFCView::Tick(int count)
{
    CImageViewMembers::Tick(count);
    HVImageMFCDoc* doc = ImageDocument();
    const bool modified = doc && doc->ImageModified();
    if (modified != titleModified_) {
        titleModified_ = modified;
        UpdateTitle();
    }
}

void VistrlImageMFCView::OnActivateView(bool activate)
{
    if (activate && !activated_)
        Activate();
    else if (!activate)
        Deactivate();
    activated_ = activate;
    // Coming to the front while text is typed in it, the window gives the
    // keyboard back to the edit box, so typing goes on where it stopped.
    if (activate && IsWindow(hwnd()) && !TextEditBoxFocus(GetContext()))
        (void)SetFocus(hwnd());
}

namespace {

// A view's title: the document's name, "*" while it is modified, the
// window's number among several windows of the image, and the view's zoom.
std::string ViewTitle(HVImageMFCDoc& doc, const ViewContext* c, int number)
{
    std::string title = doc.GetName().Text();
    if (doc.ImageModified())
        title += "*";
    if (number > 0)
        title += ":" + std::to_string(number);
    if (c && c->zoomDenominator != 0) {
        char percent[32];
        std::snprintf(percent, sizeof percent, "  %d%%", c->zoomNumerator * 100 / c->zoomDenominator);
        title += percent;
    }
    return title;
}

}  // namespace

void VistrlImageMFCView::UpdateTitle()
{
    HVImageMFCDoc* doc = ImageDocument();
    if (!doc)
        return;
    doc->SetTitle(ViewTitle(*doc, GetContext(), 0));
    // Each window of the image shows its own zoom: with several windows the
    // document's one title would give them all the zoom of the last one
    // changed, so each frame is named for its own view, numbered.
    const std::vector<View*>& views = doc->views();
    if (views.size() < 2)
        return;
    int number = 0;
    for (View* v : views) {
        ++number;
        auto* view = dynamic_cast<VistrlImageMFCView*>(v);
        if (view && v->frame())
            v->frame()->setWindowTitle(QString::fromStdString(ViewTitle(*doc, view->GetContext(), number)));
    }
}

void VistrlImageMFCView::FollowVersion()
{
    ViewContext* c = GetContext();
    const ImageBuffer& b = c->image->buffers[0];
    const TmmHandle version = b.storeHandle;
    if (shown_.version <= 0 || version == shown_.version || (b.width == shown_.width && b.height == shown_.height))
        return;
    // An Undo comes to the version before the one shown; a change or a Redo
    // to a newer one. The versions between may be gone (a floating piece put
    // down for the change is one step with it), so what is kept is how to
    // step away from a version, not where to arrive.
    const bool undoing = TmmNextVersion(version) == shown_.version;
    // A handle is used again by a later version: places kept for versions
    // gone go first.
    std::erase_if(keptPlaces_, [](const KeptPlace& k) { return TmmVersionCheck(k.from) != 0; });
    std::optional<Place> back;
    for (const KeptPlace& k : keptPlaces_)
        if (k.from == shown_.version && k.undo == undoing && k.place.width == b.width &&
            k.place.height == b.height && k.place.num == c->zoomNumerator && k.place.den == c->zoomDenominator)
            back = k.place;
    // Stepping back the other way from the version now shown comes back to
    // where the view stood before this step.
    std::erase_if(keptPlaces_, [&](const KeptPlace& k) { return k.from == version && k.undo == !undoing; });
    constexpr std::size_t kPlacesKept = 16;
    if (keptPlaces_.size() >= kPlacesKept)
        keptPlaces_.erase(keptPlaces_.begin());
    keptPlaces_.push_back(KeptPlace{version, !undoing, shown_});
    // The view comes back where it stood on that picture, when it shows it
    // at the zoom it had then.
    if (back) {
        c->visible.left = Clamp16(back->left);
        c->visible.top = Clamp16(back->top);
    }
}

void VistrlImageMFCView::NoteShownPlace()
{
    const ViewContext* c = GetContext();
    if (!c || !c->image)
        return;
    const ImageBuffer& b = c->image->buffers[0];
    shown_ = Place{b.storeHandle, b.width, b.height, c->zoomNumerator, c->zoomDenominator, c->visible.left, c->visible.top};
}

void VistrlImageMFCView::UpdateScrollSizes()
{
    ViewContext* c = GetContext();
    const Hwnd h = hwnd();
    if (!c || !c->image || !IsWindow(h) || inScrollSizes_)
        return;
    inScrollSizes_ = true;
    FollowVersion();
    // The bars are chosen from the window's whole area, so showing one (which
    // takes room from the client) cannot make the choice change back.
    const Rect16 client = GetClientRect(h);
    const int thickV = GetSystemMetrics(SM_CXVSCROLL), thickH = GetSystemMetrics(SM_CYHSCROLL);
    const int fullW = Width(client) + (IsScrollBarShown(h, SB_VERT) ? thickV : 0);
    const int fullH = Height(client) + (IsScrollBarShown(h, SB_HORZ) ? thickH : 0);
    const int extW = c->clientWidth, extH = c->clientHeight;
    bool needH = extW > fullW, needV = extH > fullH;
    if (needH && !needV)
        needV = extH > fullH - thickH;
    if (needV && !needH)
        needH = extW > fullW - thickV;
    ShowScrollBar(h, SB_HORZ, needH);
    ShowScrollBar(h, SB_VERT, needV);
    const Rect16 now = GetClientRect(h);
    c->frame = Rect16{0, 0, Clamp16(Width(now)), Clamp16(Height(now))};
    const int left = std::clamp<int>(c->visible.left, 0, std::max(0, extW - Width(now)));
    const int top = std::clamp<int>(c->visible.top, 0, std::max(0, extH - Height(now)));
    c->visible = Rect16{Clamp16(left), Clamp16(top), Clamp16(std::min(left + Width(now), extW)),
                        Clamp16(std::min(top + Height(now), extH))};
    SetScrollInfo(h, SB_HORZ, ScrollInfo{0, std::max(extW - 1, 0), Width(now), left});
    SetScrollInfo(h, SB_VERT, ScrollInfo{0, std::max(extH - 1, 0), Height(now), top});
    NoteShownPlace();
    inScrollSizes_ = false;
    // A zoom, or a window grown or shrunk, moves the picture under an open
    // text box: the box goes with it.
    TextEditBoxFollowView(c);
}

void VistrlImageMFCView::ScrollToPosition(int x, int y)
{
    ViewContext* c = GetContext();
    if (!c || !c->image)
        return;
    FollowVersion();
    const int maxX = std::max(0, c->clientWidth - Width(c->frame));
    const int maxY = std::max(0, c->clientHeight - Height(c->frame));
    x = std::clamp(x, 0, maxX);
    y = std::clamp(y, 0, maxY);
    const int dx = x - c->visible.left, dy = y - c->visible.top;
    if (dx == 0 && dy == 0)
        return;
    c->visible.left = Clamp16(x);
    c->visible.top = Clamp16(y);
    c->visible.right = Clamp16(std::min<int>(x + Width(c->frame), c->clientWidth));
    c->visible.bottom = Clamp16(std::min<int>(y + Height(c->frame), c->clientHeight));
    SetScrollInfo(hwnd(), SB_HORZ, ScrollInfo{0, std::max(c->clientWidth - 1, 0), Width(c->frame), x});
    SetScrollInfo(hwnd(), SB_VERT, ScrollInfo{0, std::max(c->clientHeight - 1, 0), Height(c->frame), y});
    NoteShownPlace();
    // What a paint that input interrupted left to draw is held in window
    // coordinates: it moves with the picture, or the rows it names are
    // drawn where they no longer are, and the rows it meant keep what lay
    // there before the scroll (the picture without the text over it).
    if (c->repaintPending) {
        const Rect16& f = c->frame;
        auto moved = [](int v, int by, int low, int high) { return Clamp16(std::clamp(v - by, low, high)); };
        c->dirty = Rect16{moved(c->dirty.left, dx, f.left, f.right), moved(c->dirty.top, dy, f.top, f.bottom),
                          moved(c->dirty.right, dx, f.left, f.right), moved(c->dirty.bottom, dy, f.top, f.bottom)};
        // Scrolled wholly out of the window, it has nothing left to draw.
        if (c->dirty.IsEmpty()) {
            c->dirty = Rect16{};
            c->repaintPending = 0;
        }
    }
    // The picture moves with the scroll; only the uncovered strips repaint.
    ScrollWindowContents(hwnd(), -dx, -dy);
    TextEditBoxFollowView(c);
}

void VistrlImageMFCView::ScrollBy(int dx, int dy)
{
    ViewContext* c = GetContext();
    if (!c)
        return;
    ScrollToPosition(c->visible.left + dx, c->visible.top + dy);
    UpdateWindow(hwnd());
}

void VistrlImageMFCView::OnScroll(int bar, int position)
{
    const ViewContext* c = GetContext();
    if (!c)
        return;
    if (bar == SB_HORZ)
        ScrollToPosition(position, c->visible.top);
    else
        ScrollToPosition(c->visible.left, position);
}

void VistrlImageMFCView::OnImageChanged()
{
    ViewContext* c = GetContext();
    HVImageMFCDoc* doc = ImageDocument();
    if (!c || !doc)
        return;
    c->image = doc->Image();
    if (!c->image)
        return;
    if (c->image->width != lastImageWidth_ || c->image->height != lastImageHeight_) {
        lastImageWidth_ = c->image->width;
        lastImageHeight_ = c->image->height;
    }
    if (c->image->imageType != lastImageType_) {
        lastImageType_ = static_cast<std::uint16_t>(c->image->imageType);
        c->displayMode = NaturalDisplayMode(c->image->bitsPerPixel);
    }
    UpdateTitle();
    // The frame fits the view to the new extent, and the scroll bars follow.
    HVImageMFCView::OnInitialUpdate();
    UpdateScrollSizes();
    Invalidate(nullptr);
}

void VistrlImageMFCView::RecalcLayout()
{
    OnImageChanged();
    UpdateTitle();
    Invalidate(nullptr);
}

Rect16 VistrlImageMFCView::FitRoom(bool scrolled) const
{
    // The view's window is cut to the picture it shows now, and a picture
    // fitted to that would stay as it is: the frame tells what it may have.
    if (const Rect16 room = ImageFrameViewRoom(frame(), scrolled); room.right > 0 && room.bottom > 0)
        return room;
    const Hwnd h = hwnd();
    if (!IsWindow(h))
        return CImageViewMembers::FitRoom(scrolled);
    // Without a frame the window's own client is the room, the bars it shows
    // now given back.
    const Rect16 client = GetClientRect(h);
    const int bar = GetSystemMetrics(SM_CXVSCROLL);
    const int width = Width(client) + (IsScrollBarShown(h, SB_VERT) ? bar : 0) - (scrolled ? bar : 0);
    return Rect16{0, 0, Clamp16(std::max(width, 0)),
                  Clamp16(Height(client) + (IsScrollBarShown(h, SB_HORZ) ? GetSystemMetrics(SM_CYHSCROLL) : 0))};
}

void VistrlImageMFCView::ShowContextMenu(Point16 screenPoint, int menuId)
{
    const ResourceLibrary* library = DlgGetLibrary();
    std::vector<MenuItem> items;
    if (!library || LoadMenuItems(*library, static_cast<std::uint32_t>(menuId), items) != kStatusOk || items.empty() ||
        items.front().kind != MenuItem::Kind::Popup)
        return;
    // The items are enabled by this view's and its document's rules; the
    // chosen one then goes to the main window like any menu command.
    CommandRouter local;
    Document* doc = document();
    local.SetChain([this, doc] {
        std::vector<CommandTarget*> chain{this};
        if (doc)
            chain.push_back(doc);
        return chain;
    });
    const std::uint32_t id = TrackPopupMenu(items.front(), QPoint(screenPoint.x, screenPoint.y), &local, false);
    const Hwnd main = GetMainWindow();
    if (id != 0 && main != kNoWindow)
        SendMsg(main, MakeCommand(id));
}

void VistrlImageMFCView::OnRightDown(const Msg& msg)
{
    // A right press while the left button drags belongs to that drag.
    if ((msg.keyFlags & MK_LBUTTON) || !IsInStep())
        return;
    ShowStateMenu(msg.pt);
}

void VistrlImageMFCView::OnContextMenuKey()
{
    // Not in the middle of a drag the mouse holds, as for the right button.
    if (ViewMouseCaptured() || !IsInStep())
        return;
    ShowStateMenu(KeyboardMenuPoint(hwnd()));
}

void VistrlImageMFCView::ShowStateMenu(Point16 clientPoint)
{
    HVImageMFCDoc* doc = ImageDocument();
    const int menuId = doc && doc->HasSelection() ? kContextMenuSelection : kContextMenuImage;
    ShowContextMenu(ClientToScreen(hwnd(), clientPoint), menuId);
}

void VistrlImageMFCView::OnSize(int width, int height)
{
    ViewContext* c = GetContext();
    if (!c || !c->image)
        return;
    c->frame = Rect16{0, 0, Clamp16(width), Clamp16(height)};
    c->visible.right = Clamp16(std::min<int>(c->visible.left + width, c->clientWidth));
    c->visible.bottom = Clamp16(std::min<int>(c->visible.top + height, c->clientHeight));
    UpdateScrollSizes();
}

void VistrlImageMFCView::OnDraw(const Rect16& update)
{
    ViewContext* c = GetContext();
    if (!c || !IsDrawingEnabled())
        return;
    HVImageMFCDoc* doc = ImageDocument();
    if (!IsInStep() && doc) {
        c->image = doc->Image();
        if (!c->image)
            return;
        ViewSetChannelMask(c);
        UpdateScrollSizes();
    }
    if (!c->image)
        return;
    (void)DisplaySelectPalette(c);
    const Rect16 rect = update.IsEmpty() ? c->frame : update;
    Draw(rect, UiIsModalActive() != 0);
}

void VistrlImageMFCView::EraseOutside(Dc* dc, const Rect16& update)
{
    const ViewContext* c = GetContext();
    if (!dc || !c)
        return;
    const Rect16 client = GetClientRect(hwnd());
    const Brush grey = SolidBrush(Rgb(kOutsideGrey, kOutsideGrey, kOutsideGrey));
    if (!c->image) {
        dc->FillRect(client, grey);
        return;
    }
    // What lies beyond the zoomed image, right of it and below it.
    const int right = c->clientWidth - c->visible.left, bottom = c->clientHeight - c->visible.top;
    Rect16 beside{Clamp16(std::max(right, 0)), 0, client.right, client.bottom};
    Rect16 below{0, Clamp16(std::max(bottom, 0)), client.right, client.bottom};
    for (Rect16 r : {beside, below})
        if (r.Intersect(update.IsEmpty() ? client : update))
            dc->FillRect(r, grey);
}

bool VistrlImageMFCView::OnWheelZoom(const Msg& msg)
{
    // Ctrl and the wheel zoom in (turned away) or out at the pointer, as the
    // zoom tool's click does; a turn the view cannot take changes nothing.
    ViewContext* c = GetContext();
    if (!c || !c->image || !(msg.keyFlags & MK_CONTROL) || msg.value == 0 || TextEditBoxGet() != 0)
        return false;
    if (ZoomAtPoint(c, msg.value > 0 ? kMousePress : kMouseAltPress, msg.pt.x, msg.pt.y)) {
        OnImageChanged();
        UpdateTitle();
    }
    return true;
}

std::intptr_t VistrlImageMFCView::WindowProc(const Msg& msg)
{
    // A view taken from its document (its window closes later) handles
    // nothing more but the end of a press it holds: what it would show or
    // act on is going.
    if (!document() && msg.kind != MsgKind::CaptureChanged)
        return HVImageMFCView::WindowProc(msg);
    switch (msg.kind) {
    case MsgKind::Paint:
        OnDraw(msg.rect);
        return 0;
    case MsgKind::EraseBkgnd:
        EraseOutside(msg.dc, msg.rect);
        return 1;
    case MsgKind::Size:
        OnSize(msg.pt.x, msg.pt.y);
        return 0;
    case MsgKind::HScroll:
        OnScroll(SB_HORZ, msg.value);
        return 0;
    case MsgKind::VScroll:
        OnScroll(SB_VERT, msg.value);
        return 0;
    case MsgKind::LButtonDown:
        OnLeftDown(msg);
        return 0;
    case MsgKind::LButtonUp:
        OnLeftUp(msg);
        return 0;
    case MsgKind::LButtonDblClk:
        OnLeftDouble(msg);
        return 0;
    case MsgKind::MouseMove:
        OnMove(msg);
        return 0;
    case MsgKind::RButtonDown:
        OnRightDown(msg);
        return 0;
    case MsgKind::ContextMenu:
        OnContextMenuKey();
        return 0;
    case MsgKind::MouseWheel:
        return OnWheelZoom(msg) ? 1 : 0;
    case MsgKind::Timer:
        OnTimer();
        return 0;
    case MsgKind::KeyDown:
    case MsgKind::KeyUp:
        OnKey(msg, msg.kind == MsgKind::KeyDown);
        return 0;
    case MsgKind::Char:
        if (OnChar(msg))
            return 0;
        return HVImageMFCView::WindowProc(msg);
    case MsgKind::CaptureChanged:
        // The release will not come here: what the press began ends now.
        if (ViewMouseCaptured())
            if (ViewContext* c = GetContext())
                ViewMouseLost(c, false);
        altPress_ = false;
        if (!inPress_)
            EndStrokeAction();
        return 0;
    case MsgKind::CancelMode:
        // A modal window has the mouse: the release goes to it. A press at
        // work ends when its handler is done; a drag ends now.
        if (inPress_) {
            pressCancelled_ = true;
        } else if (ViewMouseCaptured()) {
            if (ViewContext* c = GetContext())
                ViewMouseLost(c, false);
            if (GetCapture() == hwnd())
                ReleaseCapture();
            altPress_ = false;
            EndStrokeAction();
        }
        return 0;
    default:
        return HVImageMFCView::WindowProc(msg);
    }
}

// ---- the mouse ----

bool VistrlImageMFCView::SelectionToolCurrent() const
{
    switch (CurrentToolKind()) {
    case 2: case 3: case 13: case 14: case 15:
        return true;
    default:
        return false;
    }
}

namespace {

// The kinds Shift holds to a square box or to the axes and diagonals.
bool ConstrainedKind(int kind) { return kind == 2 || kind == 3 || kind == 14 || kind == 15; }
// The kinds whose outline the space bar switches between keeping the row
// and keeping the column.
bool AlternateKind(int kind) { return kind == 3 || kind == 15; }

// The selection tools' combine mode (0 new, 1 add, 2 subtract) and the
// further selection flag of the option bar's buttons.
int CombineMode()
{
    const HVAppServices* services = AppServices();
    return services ? services->LatchedClickMode() : 0;
}
bool FurtherSelectionFlag()
{
    const HVAppServices* services = AppServices();
    return services && services->LatchedOption() != 0;
}

constexpr int kKindLocator = 33;

}  // namespace

void VistrlImageMFCView::OnLeftDown(const Msg& msg)
{
    (void)SetFocus(hwnd());
    // The drawing and fill tools read the option record at this press.
    if (CToolPanel* panel = PaintToolCurrentPanel())
        panel->ApplySettings();
    if (!IsInStep())
        return;
    const bool ctrl = msg.keyFlags & MK_CONTROL, shift = msg.keyFlags & MK_SHIFT;
    int code = ctrl ? kMouseAltPress : kMousePress;
    if (SelectionToolCurrent()) {
        const int kind = CurrentToolKind();
        SelToolSetConstrain(kind, shift ? 1 : 0);
        altPress_ = ctrl;
        // The option bar's Add and Subtract buttons make a plain press add
        // to the selection or take from it.
        if (!ctrl) {
            const int mode = CombineMode();
            if (mode == 2)
                code = kMouseAltPress;
            if (mode != 0)
                code |= kMouseFlagShift;
        }
    } else {
        // Each press starts the pen's smoothing afresh, from its own pressure.
        const int pressure = PenPressure();
        if (pressure != kPenNoPressure)
            TabletNotePen();
        if (TabletLoad()) {
            TabletResetAverage();
            TabletAddSample(pressure > 0 ? pressure : -1);
        }
        if (shift)
            code |= kMouseFlagShift;
    }
    inPress_ = true;
    pressCancelled_ = false;
    BeginStrokeAction();
    const int handled = OnButtonDown(msg.pt, code, 0);
    inPress_ = false;
    // The press showed a message box (the bucket's "No pattern has been
    // chosen.") and the user let go of the button to answer it: no release
    // comes, so the press ends here, and the next press is a press again.
    if (std::exchange(pressCancelled_, false) && !releaseDuringPress_) {
        if (ViewContext* c = GetContext())
            ViewMouseLost(c, false);
        altPress_ = false;
        EndStrokeAction();
        return;
    }
    if (handled)
        SetCapture(hwnd());
    // The release came while the press was still at work: the tool gets it
    // now, after its press, as it would have.
    if (releaseDuringPress_) {
        const Msg up = *releaseDuringPress_;
        releaseDuringPress_.reset();
        OnLeftUp(up);
    }
}

void VistrlImageMFCView::OnLeftUp(const Msg& msg)
{
    if (inPress_) {
        releaseDuringPress_ = msg;
        return;
    }
    if (IsInStep()) {
        int code = kMouseRelease;
        if (SelectionToolCurrent()) {
            // The release takes the box with the keys it carries, as a move does.
            SelToolSetConstrain(CurrentToolKind(), (msg.keyFlags & MK_SHIFT) ? 1 : 0);
            const int mode = CombineMode();
            if (altPress_ || mode == 2)
                code = kMouseAltRelease;
            if (!altPress_ && mode != 0)
                code |= kMouseFlagShift;
        } else {
            if (msg.keyFlags & MK_CONTROL)
                code = kMouseAltRelease;
            if (msg.keyFlags & MK_SHIFT)
                code |= kMouseFlagShift;
        }
        const bool captured = ViewMouseCaptured();
        (void)OnButtonUp(msg.pt, code, 0);
        if (GetCapture() == hwnd())
            ReleaseCapture();
        EndStrokeAction();
        // The locator centres the other windows of the image on the point
        // released over.
        if (captured && CurrentToolKind() == kKindLocator)
            if (const ViewContext* c = GetContext())
                CentreOtherViews(ViewImagePoint(c, msg.pt.x, msg.pt.y));
    }
    altPress_ = false;
}

void VistrlImageMFCView::CentreOtherViews(Point16 imagePoint)
{
    HVImageMFCDoc* doc = ImageDocument();
    if (!doc)
        return;
    for (View* v : doc->views()) {
        auto* other = dynamic_cast<VistrlImageMFCView*>(v);
        const ViewContext* c = other ? other->GetContext() : nullptr;
        if (!other || other == this || !c || !c->image)
            continue;
        const int num = std::max<int>(c->zoomNumerator, 1), den = std::max<int>(c->zoomDenominator, 1);
        const int x = static_cast<int>(std::int64_t{imagePoint.x} * num / den) - Width(c->frame) / 2;
        const int y = static_cast<int>(std::int64_t{imagePoint.y} * num / den) - Height(c->frame) / 2;
        other->ScrollToPosition(x, y);
        UpdateWindow(other->hwnd());
    }
}

void VistrlImageMFCView::OnLeftDouble(const Msg& msg)
{
    if (!IsInStep())
        return;
    if (SelectionToolCurrent()) {
        (void)OnDoubleClick(msg.pt, kMouseDouble, 0);
        return;
    }
    int code = (msg.keyFlags & MK_CONTROL) ? kMouseAltDouble : kMouseDouble;
    if (msg.keyFlags & MK_SHIFT)
        code |= kMouseFlagShift;
    (void)OnDoubleClick(msg.pt, code, 0);
}

int VistrlImageMFCView::MoveFlags(std::uint16_t keyFlags) const
{
    // For the selection tools Shift only holds the shape (their constrain
    // flag); adding to the selection is the option bar's Add button.
    int flags = 0;
    if (SelectionToolCurrent()) {
        const int mode = CombineMode();
        if (altPress_ || (keyFlags & MK_CONTROL) || mode == 2)
            flags |= kMouseFlagCtrl;
        if (mode != 0)
            flags |= kMouseFlagShift;
        return flags;
    }
    if (keyFlags & MK_CONTROL)
        flags |= kMouseFlagCtrl;
    if (keyFlags & MK_SHIFT)
        flags |= kMouseFlagShift;
    return flags;
}

void VistrlImageMFCView::OnMove(const Msg& msg)
{
    if (!IsInStep())
        return;
    if (SelectionToolCurrent()) {
        SelToolSetConstrain(CurrentToolKind(), (msg.keyFlags & MK_SHIFT) ? 1 : 0);
    } else {
        // A pen's pressure goes with its move; a move of the mouse means no
        // pressure is known (a pen touching down without pressure adds nothing).
        if (const int pressure = PenPressure(); pressure > 0)
            TabletAddSample(pressure);
        else if (pressure == kPenNoPressure)
            TabletAddSample(-1);
    }
    (void)OnMouseMove(msg.pt, MoveFlags(msg.keyFlags));
}

void VistrlImageMFCView::OnTimer()
{
    if (!IsInStep())
        return;
    // The cursor is read now, in client coordinates of where the window is now.
    const Point16 point = ScreenToClient(hwnd(), GetCursorPos());
    int flags = 0;
    if (SelectionToolCurrent()) {
        const int mode = CombineMode();
        if (FurtherSelectionFlag() || mode == 2)
            flags |= kMouseFlagCtrl;
        if (mode != 0)
            flags |= kMouseFlagShift;
    } else {
        const std::uint16_t keys = GetModifierKeyFlags();
        if (keys & MK_CONTROL)
            flags |= kMouseFlagCtrl;
        if (keys & MK_SHIFT)
            flags |= kMouseFlagShift;
    }
    (void)OnTimerTick(point, flags);
}

void VistrlImageMFCView::OnKey(const Msg& msg, bool down)
{
    const int kind = CurrentToolKind();
    // Esc ends a handle tool (the crop box, Straighten waiting for its line,
    // the resize or rotate tool's handles, which place their piece): the
    // option bar's tool takes the pointer back. A drag under way ends first,
    // so that its release does not reach the next tool.
    if (msg.id == VK_ESCAPE && down && HandleToolArmed() != 0 && !ViewMouseCaptured()) {
        HandleToolDisarm(GetContext());
        return;
    }
    // Esc gives up a polygon still being clicked out: no button is held
    // between its clicks, so without it only a double click or another tool
    // would end it. Its lines go and it selects nothing. (A drag holding the
    // mouse is left to its release.)
    if (msg.id == VK_ESCAPE && down && SelectionToolCurrent() && TrackerIsTracking() && !ViewMouseCaptured()) {
        ToolTrackCancel();
        return;
    }
    if (msg.id == VK_SHIFT && ConstrainedKind(kind))
        SelToolSetConstrain(kind, down ? 1 : 0);
    else if (msg.id == VK_SPACE && down && AlternateKind(kind))
        SelToolSetAuxValue(kind, SelToolGetAuxValue(kind) ? 0 : 1);
    // A modifier changes what the tool does at the pointer (its cursor, a
    // box held square): the tool hears of it at once, as a move where the
    // pointer is, rather than at the next move of the mouse.
    if ((msg.id != VK_SHIFT && msg.id != VK_CONTROL && msg.id != VK_MENU) || !IsInStep())
        return;
    // Where the pointer was last seen over this view (the pointer device's
    // own position may lag behind the events already handled).
    Point16 point{};
    if (!ViewLastPoint(GetContext(), &point))
        point = ScreenToClient(hwnd(), GetCursorPos());
    const Rect16 client = GetClientRect(hwnd());
    if (point.x < client.left || point.y < client.top || point.x >= client.right || point.y >= client.bottom)
        if (!ViewMouseCaptured())
            return;
    std::uint16_t keys = msg.keyFlags & (MK_SHIFT | MK_CONTROL);
    const std::uint16_t changed = msg.id == VK_SHIFT ? MK_SHIFT : msg.id == VK_CONTROL ? MK_CONTROL : 0;
    keys = static_cast<std::uint16_t>(down ? (keys | changed) : (keys & ~changed));
    (void)OnMouseMove(point, MoveFlags(keys));
}

bool VistrlImageMFCView::OnChar(const Msg& msg)
{
    // Letters typed with a text object selected are that object's text: the
    // user sees its box and types on. Ctrl with a letter is a command's.
    switch (CurrentToolKind()) {
    case kTextToolKind48: case kTextMaskToolKind: case kTextToolKind:
        break;
    default:
        return false;
    }
    if (msg.keyFlags & MK_CONTROL)
        return false;
    return TextToolTypeChar(GetContext(), static_cast<char32_t>(msg.id)) != 0;
}

// ---- what the running program connects ----

namespace {

// The marquee's drawing on the views' surfaces.
class ViewMarquee final : public MarqueeView {
public:
    void drawMarchingFrame(ViewContext* view, const Rect16& rect, int mode, int step) override
    {
        Dc* dc = DcOf(view);
        if (!dc)
            return;
        if (mode == kMarqueeModeInvert) {
            dc->PatBlt(rect.left, rect.top, rect.right - rect.left, rect.bottom - rect.top, DSTINVERT);
        } else {
            // Dashes of four pixels that move with the step.
            const std::array<std::uint8_t, 8> rows = DashRows(step);
            dc->SelectBrush(PatternBrush(rows));
            dc->SetTextColor(Rgb(0, 0, 0));
            dc->SetBkColor(Rgb(255, 255, 255));
            const int w = rect.right - rect.left, h = rect.bottom - rect.top;
            dc->PatBlt(rect.left, rect.top, w, 1, PATCOPY);
            dc->PatBlt(rect.left, rect.bottom - 1, w, 1, PATCOPY);
            dc->PatBlt(rect.left, rect.top, 1, h, PATCOPY);
            dc->PatBlt(rect.right - 1, rect.top, 1, h, PATCOPY);
        }
        Release(view, dc);
    }
    bool patternFrame(ViewContext* view, const MarqueeBitmapInfo& bitmap, int, int step) override
    {
        bitmap_ = bitmap;
        step_ = step;
        dc_ = DcOf(view);
        return dc_ != nullptr;
    }
    void patternBlit(ViewContext*, int x, int y) override
    {
        if (!dc_)
            return;
        // A set bit of the marquee bitmap shows the dash pattern, a clear one
        // leaves the picture.
        const std::array<std::uint8_t, 8> dash = DashRows(step_);
        const int col = x - bitmap_.windowX, row = y - bitmap_.windowY;
        for (int j = 0; j < 8; ++j) {
            const int by = row + j;
            if (by < 0 || by >= bitmap_.height)
                continue;
            const std::uint8_t* bits = bitmap_.bits + static_cast<std::size_t>(by) * bitmap_.rowBytes;
            for (int i = 0; i < 32; ++i) {
                const int bx = col + i;
                if (bx < 0 || bx >= bitmap_.width || !(bits[bx >> 3] & (0x80 >> (bx & 7))))
                    continue;
                const bool black = dash[(y + j) & 7] & (0x80 >> ((x + i) & 7));
                dc_->SetPixel(x + i, y + j, black ? Rgb(0, 0, 0) : Rgb(255, 255, 255));
            }
        }
    }
    void patternEnd(ViewContext* view) override
    {
        if (dc_)
            Release(view, dc_);
        dc_ = nullptr;
    }
    bool floatingIsTracking() override { return FloatingIsTracking(); }
    int bandModeSwap(int mode) override { return static_cast<int>(BandModeSwap(mode)); }
    void bandDraw(ViewContext* view, const Rect16& rect) override
    {
        Rect16 r = rect;
        BandDraw(view, &r);
    }
    void membersInvalidate(ViewContext* view, const Rect16& rect) override
    {
        if (auto* owner = static_cast<CImageViewMembers*>(view->owner))
            owner->Invalidate(&rect);
    }

private:
    static Dc* DcOf(ViewContext* view)
    {
        if (!view || !view->window)
            return nullptr;
        return GetDC(static_cast<Hwnd>(reinterpret_cast<std::uintptr_t>(view->window)));
    }
    static void Release(ViewContext* view, Dc* dc)
    {
        ReleaseDC(static_cast<Hwnd>(reinterpret_cast<std::uintptr_t>(view->window)), dc);
    }
    static std::array<std::uint8_t, 8> DashRows(int step)
    {
        std::array<std::uint8_t, 8> rows{};
        for (int y = 0; y < 8; ++y) {
            const int shift = (y + step) & 7;
            rows[y] = static_cast<std::uint8_t>((0xF0F0u >> shift) & 0xFF);
        }
        return rows;
    }
    MarqueeBitmapInfo bitmap_{};
    int step_ = 0;
    Dc* dc_ = nullptr;
};

ViewMarquee& Marquee()
{
    static ViewMarquee marquee;
    return marquee;
}

}  // namespace

MarqueeView* ImageViewsMarquee() { return &Marquee(); }
