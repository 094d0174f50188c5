#include "shell/image_frame.h"

#include <algorithm>
#include <map>
#include <memory>

#include "document/image_record.h"
#include "dialogs/dialog.h"
#include "platform/frame_host.h"
#include "platform/qt/doc_template.h"
#include "platform/qt/main_frame.h"
#include "platform/resource_table.h"
#include "platform/system_metrics.h"
#include "platform/window.h"
#include "platform/window_ops.h"
#include "shell/image_document.h"
#include "shell/image_view.h"

namespace {

// The menus of the main frame with and without an active image window.
constexpr std::uint32_t kImageMenuResource = rid::menu::kImage;
constexpr std::uint32_t kMainMenuResource = rid::menu::kMain;
inline constexpr const char* kImageMenuMark = "&Edit";

std::int16_t Clamp16(int value)
{
    return static_cast<std::int16_t>(std::clamp(value, -32768, 32767));
}

// One image frame: what its layout and its one fitting need.
struct FrameState {
    MainFrame* mainFrame = nullptr;
    ChildFrame* frame = nullptr;
    HVImageMFCDoc* document = nullptr;
    bool fitted = false;
    bool inLayout = false;
};

struct ModuleState {
    // The image frames by frame; an entry whose frame is gone has expired.
    std::map<const ChildFrame*, std::weak_ptr<FrameState>> frames;
};

ModuleState& M()
{
    static ModuleState state;
    return state;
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

bool FrameMaximized(const FrameState& s)
{
    bool maximized = false;
    ChildFrame* active = s.mainFrame->MdiGetActive(&maximized);
    return maximized && active == s.frame;
}

bool AnyChildMaximized(const FrameState& s)
{
    bool maximized = false;
    return s.mainFrame->MdiGetActive(&maximized) && maximized;
}

// Extra width and height of a frame around its content: the view's edges on
// both sides and the frame's decoration as it is drawn.
Point16 FrameExtras(const FrameState& s)
{
    const Rect16 d = s.frame->DecorationInsets();
    return Point16{Clamp16(2 * GetSystemMetrics(SM_CXEDGE) + d.left + d.right),
                   Clamp16(2 * GetSystemMetrics(SM_CYEDGE) + d.top + d.bottom)};
}

void FitFrameToContent(FrameState& s)
{
    const ImageRecord* image = s.document ? s.document->Image() : nullptr;
    const Rect16 client = s.mainFrame->MdiClientRect();
    const int clientWidth = client.right - client.left, clientHeight = client.bottom - client.top;
    if (!image || clientWidth <= 0 || clientHeight <= 0)
        return;
    const Point16 extra = FrameExtras(s);
    const int areaWidth = clientWidth - extra.x, areaHeight = clientHeight - extra.y;
    if (areaWidth <= 0 || areaHeight <= 0)
        return;
    const int width = image->buffers[0].width, height = image->buffers[0].height;
    const int d = FitDenominator(width, height, areaWidth, areaHeight);
    const int contentWidth = std::min(width / d, areaWidth), contentHeight = std::min(height / d, areaHeight);
    s.fitted = true;
    const Rect16 at = s.frame->FrameRect();
    s.frame->MoveFrame(Rect16{at.left, at.top, Clamp16(at.left + contentWidth + extra.x),
                              Clamp16(at.top + contentHeight + extra.y)});
    // A frame that now reaches past the right or bottom of the MDI client
    // moves back just enough.
    s.frame->KeepInsideClient();
}

void RecalcLayout(FrameState& s)
{
    if (!s.frame || s.inLayout)
        return;
    s.inLayout = true;
    Rect16 client = GetClientRect(s.frame->clientHwnd());
    const bool maximized = FrameMaximized(s);
    if (maximized) {
        client.top = Clamp16(client.top + kMaximizedInset);
        client.bottom = Clamp16(client.bottom - kMaximizedInset);
    }
    const int edgeX = GetSystemMetrics(SM_CXEDGE), edgeY = GetSystemMetrics(SM_CYEDGE);
    HVImageMFCView* view = ViewOf(s);
    ViewContext* context = view ? view->Context() : nullptr;
    const Rect16 wanted = ImageFrameFitRect(context,
                                            Rect16{0, 0, Clamp16(client.right - client.left),
                                                   Clamp16(client.bottom - client.top)});
    const Rect16 available{Clamp16(client.left + edgeX), Clamp16(client.top + edgeY), Clamp16(client.right - edgeX),
                           Clamp16(client.bottom - edgeY)};
    const int wantedWidth = wanted.right - wanted.left, wantedHeight = wanted.bottom - wanted.top;
    const int left = available.left + (available.right - available.left - wantedWidth) / 2;
    const int top = available.top + (available.bottom - available.top - wantedHeight) / 2;
    if (view && IsWindow(view->hwnd()) && !context)
        MoveWindow(view->hwnd(), client);  // a view without a zoom takes the whole client
    else if (view && IsWindow(view->hwnd()))
        // Our view window draws no sunken edge of its own, so its client is
        // the wanted rectangle itself; the edges stay the frame's margin.
        MoveWindow(view->hwnd(), Rect16{Clamp16(left), Clamp16(top), Clamp16(left + wantedWidth),
                                        Clamp16(top + wantedHeight)});
    if (!s.fitted && !maximized && !IsIconic(s.frame->clientHwnd()) && !AnyChildMaximized(s))
        FitFrameToContent(s);
    s.inLayout = false;
}

void ShowMenuFor(MainFrame& mainFrame, bool imageActive)
{
    // Only the image menu has an Edit menu: that tells which one is shown.
    const std::vector<std::string> titles = FrameMenuTitles(&mainFrame);
    const bool showingImage = std::find(titles.begin(), titles.end(), kImageMenuMark) != titles.end();
    const ResourceLibrary* library = DlgGetLibrary();
    if (showingImage == imageActive || !library)
        return;
    (void)FrameLoadMenu(&mainFrame, *library, imageActive ? kImageMenuResource : kMainMenuResource);
}

}  // namespace

ZoomFit ProductZoomFit(int imageWidth, int imageHeight, int areaWidth, int areaHeight)
{
    ZoomFit fit{};
    for (const ZoomStep& step : kProductZoomSteps) {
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

Point16 ImageFrameMinTrackSize(const Rect16& decoration)
{
    return Point16{Clamp16(kMinContentSide + decoration.left + decoration.right + GetSystemMetrics(SM_CXVSCROLL)),
                   Clamp16(kMinContentSide + decoration.top + decoration.bottom + GetSystemMetrics(SM_CYHSCROLL))};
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
        case MsgKind::GetMinMaxInfo:
            if (m.minMax && state->frame)
                m.minMax->minTrackSize = ImageFrameMinTrackSize(state->frame->DecorationInsets());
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
    });
    frame->ApplyMinMaxInfo();
    M().frames[frame] = state;
    return frame;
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
