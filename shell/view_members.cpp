#include "shell/view_members.h"

#include <algorithm>
#include <utility>

#include "image_document/image_document_data.h"
#include "document/image_record.h"
#include "document/selection_mask.h"
#include "paint/outline_tracker.h"
#include "paint/paint_tool_mouse.h"
#include "paint/tool_manager.h"
#include "platform/clock.h"
#include "platform/qt/message_loop.h"
#include "platform/system_metrics.h"
#include "core/option_record.h"
#include "core/progress.h"
#include "core/ui_state.h"
#include "services/app_services.h"
#include "view/band_draw.h"
#include "view/display_cache.h"
#include "view/display_device.h"
#include "shell/handle_tools.h"
#include "shell/image_window.h"
#include "shell/shape_tools.h"
#include "shell/view_commands.h"
#include "tools/ui/palette_window.h"
#include "tools/ui/text_tool.h"

namespace {

CImageViewMembers*& Current()
{
    static CImageViewMembers* current = nullptr;
    return current;
}

}  // namespace

std::uint16_t NaturalDisplayMode(int bitsPerPixel)
{
    if (bitsPerPixel >= 32)
        return kModeNatural32;
    if (bitsPerPixel >= 24)
        return kModeNatural24;
    return kModeNatural;
}

CImageViewMembers::CImageViewMembers()
{
    // All contexts in use: the view stays without one and shows nothing,
    // instead of writing through a null context.
    context_ = CreateViewContext(this);
    if (context_) {
        context_->image = nullptr;
        context_->owner = this;
        DisplayCacheAttach(context_);
    }
}

Rect16 CImageViewMembers::FitRoom(bool scrolled) const
{
    return context_ ? ClientRoom(*context_, scrolled) : Rect16{};
}

Rect16 CImageViewMembers::ClientRoom(const ViewContext& context, bool scrolled)
{
    Rect16 room{0, 0, static_cast<std::int16_t>(context.frame.right - context.frame.left),
                static_cast<std::int16_t>(context.frame.bottom - context.frame.top)};
    if (scrolled)
        room.right = static_cast<std::int16_t>(std::max(room.right - GetSystemMetrics(SM_CXVSCROLL), 0));
    return room;
}

namespace {

// Whether the registry still holds the context: at shut-down the registry
// frees every context before the last windows go.
bool StillRegistered(const ViewContext* context)
{
    for (int i = 0;; ++i) {
        const ViewContext* c = GetViewContextAt(i);
        if (!c)
            return false;
        if (c == context)
            return true;
    }
}

}  // namespace

CImageViewMembers::~CImageViewMembers()
{
    if (Current() == this)
        Current() = nullptr;
    // The cache is keyed by the context's address: it goes with the view,
    // even when the registry already freed the context.
    DisplayCacheDetach(context_);
    if (context_)
        ShapeToolViewClosing(context_);
    if (context_)
        ViewMouseLost(context_, true);
    if (context_)
        TextToolViewClosing(context_);
    if (context_)
        HandleToolViewClosing(context_);
    if (context_ && StillRegistered(context_)) {
        (void)ViewCoreCommand(context_, kViewCodeRelease);
        FreeViewContext(context_);
        context_ = nullptr;
    }
    // No picture's window left: the palette window no longer shows the
    // last one's colours (a window that comes to the front shows its own).
    if (!GetCurrentViewContext())
        PalWindowSyncImage(nullptr);
}

void CImageViewMembers::SetCurrent(CImageViewMembers* members) { Current() = members; }
CImageViewMembers* CImageViewMembers::GetCurrent() { return Current(); }

void CImageViewMembers::SetImage(CImageDocumentData* documentData, int)
{
    SetDocumentData(documentData);
    if (!documentData || !context_)
        return;
    ViewContext* c = context_;
    c->image = documentData->Image();
    if (!c->image)
        return;
    c->displayMode = NaturalDisplayMode(c->image->bitsPerPixel);
    if (OptionsGetViewFlags() & kViewFlagMarqueeBit0)
        c->displayMode |= kModeOverlayBit;
    c->offsetFlag = 0;
    c->repaintPending = 0;
    (void)ViewSetupZoom(c);
    NoteLayout();
    DisplayPaletteRebuild(c);
    (void)DisplaySelectPalette(c);
}

void CImageViewMembers::NoteLayout()
{
    if (!context_ || !context_->image)
        return;
    lastImageWidth_ = context_->image->width;
    lastImageHeight_ = context_->image->height;
    lastImageType_ = static_cast<std::uint16_t>(context_->image->imageType);
}

bool CImageViewMembers::IsInStep() const
{
    if (!context_ || !context_->image || !documentData_)
        return false;
    if (context_->image != documentData_->Image())
        return false;
    return context_->displayMode != 0 && context_->image->imageType == lastImageType_;
}

void CImageViewMembers::Draw(Rect16 rect, bool complete)
{
    ViewContext* c = context_;
    if (!c || !c->image || !IsDrawingEnabled())
        return;
    if (c->repaintPending)
        rect.Union(c->dirty);
    NoteLayout();
    if (complete)
        ProgressUpdate(kProgressBegin, 0);
    paintedOverLines_.Union(rect);
    const std::int32_t previous = BandModeSwap(complete ? 0 : 1);
    const int result = BandDraw(c, &rect);
    BandModeSwap(previous);
    if (complete)
        ProgressUpdate(kProgressEnd, 100);
    c->deviceContext = nullptr;
    c->repaintPending = result != 0;
    c->dirty = rect;
    if (!c->repaintPending)
        PutLinesBack();
    // What the interruption left is drawn at the next idle turns: the loop
    // must be told, or it waits for the next input and the rest of the window
    // keeps its old pixels until then.
    if (c->repaintPending)
        IdleScheduler::Instance().Wake();
}

void CImageViewMembers::PutLinesBack()
{
    const Rect16 area = std::exchange(paintedOverLines_, Rect16{});
    ToolTrackRepaint(context_, area);
}

void CImageViewMembers::Tick(int)
{
    ViewContext* c = context_;
    if (!c || ViewMouseCaptured())
        return;
    const std::uint32_t now = TickCount();
    if (c->repaintPending && IsDrawingEnabled()) {
        Rect16 rect = c->dirty;
        paintedOverLines_.Union(rect);
        if (BandDraw(c, &rect) == 0)
            c->repaintPending = 0;
        c->dirty = rect;
        if (!c->repaintPending)
            PutLinesBack();
    }
    if (now - lastMarqueeTick_ >= kMarqueeTickMs) {
        if (GetCurrentViewContext() == c && c->image)
            MarqueeDrawIfShown(c);
        lastMarqueeTick_ = now;
    }
}

void CImageViewMembers::Activate()
{
    CViewMembers::Activate();
    ViewContext* current = GetCurrentViewContext();
    if (current && current != context_)
        (void)ViewCoreCommand(current, kViewCodeDeactivate);
    if (context_)
        (void)ViewCoreCommand(context_, kViewCodeActivate);
    SetCurrent(this);
}

void CImageViewMembers::Deactivate()
{
    CViewMembers::Deactivate();
    if (!context_)
        return;
    ToolFinishCurrent(context_);
    if (context_->image) {
        MarqueeInvalidate(context_);
        if (context_ != GetStaticViewContext())
            SelectionFreeMask(context_->image);
    }
}

void CImageViewMembers::NotifyChanged(int, int) { OnImageChanged(); }

void ViewImageChanged(ViewContext* context, int)
{
    if (!context || !context->image)
        return;
    if (CImageDocumentData* document = ImageDocumentOf(context->image))
        document->RefreshViews();
    else if (auto* owner = static_cast<CImageViewMembers*>(context->owner))
        owner->OnImageChanged();
}

// ---- the mouse road ----

namespace {

// Status hints of the tools while the pointer moves with no button down.
int HintFor(int kind, const ViewContext* view)
{
    switch (kind) {
    case 1: return 1912;
    case 2: return 1908;
    case 3: return 1910;
    case 4: return 1913;
    case 5: return 1934;
    case 6: return 1933;
    case 7: return 1917;
    case 8: return 1920;
    case 9: return 1921;
    case 10: return 1923;
    case 11: return PaintToolSourceReady(view) ? 1936 : 1925;
    case 12: return 1931;
    case 13: return 1907;
    case 14: return 1909;
    case 15: return 1911;
    case 16: return 1916;
    case 17: return 1935;
    case 18: return 1905;
    case 19: return 1918;
    case 20: return 1919;
    case 21: return 1922;
    case 22: return 1924;
    case 23: return 1929;
    case 24: return PaintToolSourceReady(view) ? 1928 : 1927;
    case 25: return 1937;
    case 26: return 1932;
    case 27: return 1906;
    case 29: return 1902;
    case 30: return 1904;
    case 31: return 1903;
    case 33: return 1933;
    case 34: return 1926;
    case 35: return 1938;
    case 48: return 1915;
    case 52: return 1930;
    case 53: return 1914;
    case 257: return 1900;
    case 258: return 1901;
    default: return 0;
    }
}

bool SelectionKind(int kind) { return kind == 2 || kind == 3 || kind == 13 || kind == 14 || kind == 15; }

}  // namespace

int CImageViewMembers::OnButtonDown(Point16 point, int code, int flags)
{
    if (ViewMouseCaptured() || !context_)
        return 0;
    // A press of another tool ends the text being typed.
    if (CurrentToolKind() != kTextToolKind && TextEditBoxGet())
        (void)TextEditBoxCommit(context_);
    SetCurrent(this);
    const int result = ImageWindowProc(context_, code | flags, point.x, point.y);
    if (result) {
        // A stroke keeps the marquee off until its release.
        if (context_->image && !ViewPaintButtonDown())
            (void)SelectionSetMaskField(context_->image, 1);
        ViewSetMouseCaptured(true);
    }
    return result;
}

int CImageViewMembers::OnButtonUp(Point16 point, int code, int flags)
{
    if (!ViewMouseCaptured() || !context_)
        return 0;
    ViewSetMouseCaptured(false);
    SetCurrent(this);
    const int result = ImageWindowProc(context_, code | flags, point.x, point.y);
    if (context_->image) {
        (void)SelectionSetMaskField(context_->image, 1);
        const std::uint16_t mode = context_->displayMode;
        if (SelectionKind(CurrentToolKind()) && ((mode & 0xF) == 0 || (mode & kModeOverlayBit)))
            ViewInvalidateImageRectOf(context_->image, nullptr);
    }
    return result;
}

int CImageViewMembers::OnMouseMove(Point16 point, int flags)
{
    if (!context_)
        return 0;
    SetCurrent(this);
    const int result = ImageWindowProc(context_, kMouseMove | flags, point.x, point.y);
    // A handle tool (crop, straighten) holds the pointer in place of the
    // current tool while its kind is set, and its hint is the one shown.
    const int handle = HandleToolGetKind();
    if (!ViewMouseCaptured())
        if (const int hint = HintFor(handle != 0 ? handle : CurrentToolKind(), context_))
            if (HVAppServices* services = AppServices())
                services->ShowStatusId(static_cast<std::uint32_t>(hint));
    return result;
}

int CImageViewMembers::OnTimerTick(Point16 point, int flags)
{
    if (!context_)
        return 0;
    SetCurrent(this);
    // The ticks carry the keys as the moves do, so that a held stroke or drag
    // sees Shift and Ctrl between moves too.
    return ImageWindowProc(context_, kMouseTimer | (flags & (kMouseFlagShift | kMouseFlagCtrl)), point.x, point.y);
}

int CImageViewMembers::OnDoubleClick(Point16 point, int code, int flags)
{
    if (!context_)
        return 0;
    SetCurrent(this);
    return ImageWindowProc(context_, code | flags, point.x, point.y);
}
