#include "view/zoom.h"

#include <algorithm>
#include <array>
#include <numeric>

#include "document/image_record.h"
#include "document/selection_mask.h"
#include "view/display_blit.h"
#include "view/ports.h"

namespace {

struct LevelEntry {
    std::int16_t num;
    std::int16_t den;
};
// Levels 1..14 in order.
constexpr std::array<LevelEntry, kZoomLastLevel> kLevels{{
    {1, 32}, {1, 16}, {1, 8}, {1, 4}, {1, 3}, {1, 2}, {1, 1},
    {2, 1}, {3, 1}, {4, 1}, {6, 1}, {8, 1}, {10, 1}, {16, 1},
}};
constexpr int kLevelOneToOne = 7;

struct ZoomState {
    ZoomRatio dialogRatio;
};

ZoomState& S()
{
    static ZoomState state;
    return state;
}

int ScreenWidth()
{
    const ZoomPorts& h = ViewLayer().zoom;
    return h.screenWidth ? h.screenWidth() : DisplayScreenWidth();
}

int ImageWidth(const ViewContext* view) { return view && view->image ? view->image->width : 0; }
int ImageHeight(const ViewContext* view) { return view && view->image ? view->image->height : 0; }

// The client area's size: its rectangle starts at the origin offset's corner.
int ClientWidth(const ViewContext* view) { return std::max<int>(view->frame.right, 0); }
int ClientHeight(const ViewContext* view) { return std::max<int>(view->frame.bottom, 0); }

// The ratio shown, in lowest terms: the steps and the dialog read the ratio
// a fit keeps (800 : 2400) as the view shows it (1 : 3), so that 800 : 800
// steps in to 2 : 1 as 1 : 1 does and is checked as 1 : 1. A stored ratio
// that is not usable (a view before its set-up) counts as 1 : 1.
ZoomRatio CurrentRatio(const ViewContext* view)
{
    if (view->zoomNumerator < 1 || view->zoomDenominator < 1)
        return {};
    const auto common = static_cast<std::int16_t>(std::gcd(view->zoomNumerator, view->zoomDenominator));
    return {static_cast<std::int16_t>(view->zoomNumerator / common),
            static_cast<std::int16_t>(view->zoomDenominator / common)};
}

ZoomRatio UnitStep(ZoomRatio r, int code)
{
    const int n = r.num, d = r.den;
    switch (code) {
    case kZoomCmdOut:
        if (d / n >= kZoomMaxReduce)
            return r;
        if (n / d >= 2)
            return {static_cast<std::int16_t>(n / d - 1), 1};
        return {1, static_cast<std::int16_t>(d / n + 1)};
    case kZoomCmdIn:
        if (n / d >= kZoomMaxEnlarge)
            return r;
        if (d / n >= 2)
            return {1, static_cast<std::int16_t>(d / n - 1)};
        return {static_cast<std::int16_t>(n / d + 1), 1};
    default:
        return r;
    }
}

ZoomRatio DoublingStep(ZoomRatio r, int code)
{
    const int n = r.num, d = r.den;
    switch (code) {
    case kZoomCmdOut:
        if (d < n) {
            // At least 1 : 1, so that ratios such as 3 : 2 left by a fit can still
            // be zoomed out of.
            const int m = std::clamp((n / d) / 2, 1, kZoomMaxEnlarge);
            return {static_cast<std::int16_t>(m), 1};
        } else {
            if (d >= kZoomMaxReduce * n)
                return r;
            int k = std::min((2 * d) / n, kZoomMaxReduce);
            // Wide screens stop the tool at 1 : 8, but a view already reduced
            // further never jumps back in.
            if (ScreenWidth() > kZoomWideScreen)
                k = std::max(std::min(k, kZoomWideScreenReduce), std::min(d / n, k));
            return {1, static_cast<std::int16_t>(k)};
        }
    case kZoomCmdIn:
        if (d <= n) {
            if (n >= kZoomMaxEnlarge * d)
                return r;
            return {static_cast<std::int16_t>(std::min(2 * (n / d), kZoomMaxEnlarge)), 1};
        }
        return {1, static_cast<std::int16_t>(std::max(std::min((d / n) / 2, kZoomMaxReduce), 1))};
    default:
        return r;
    }
}

// Rounds toward the scroll origin to a multiple of power-of-two numerators, as
// band drawing starts enlarged pixels on such boundaries.
int MaskByNumerator(int value, int num) { return value & -num; }

void Notify(ViewContext* view)
{
    SelectionZoomChanged(view->image);
    if (ViewLayer().zoom.imageChanged)
        ViewLayer().zoom.imageChanged(view);
}

// Image point under zoomed point z, rounded up.
int ImagePointOf(int zoomed, ZoomRatio r) { return (r.den * zoomed + r.num - 1) / r.num; }

bool InsideImage(const ViewContext* view, int x, int y)
{
    return x >= 0 && y >= 0 && x <= ImageWidth(view) && y <= ImageHeight(view);
}

}  // namespace

ZoomRatio ZoomShownRatio(const ViewContext* view) { return view ? CurrentRatio(view) : ZoomRatio{}; }

int ZoomRatioInvalid(const ViewContext* view, int num, int den)
{
    if (num < 1 || den < 1)
        return 1;
    if (num > kZoomMaxEnlarge * den || den > kZoomMaxReduce * num)
        return 1;
    const std::int64_t w = ImageWidth(view), h = ImageHeight(view);
    if (den >= num) {
        // Image sides may exceed the zoomed limit even at 1 : 1.
        return (num * w / den > kZoomMaxZoomedSize || num * h / den > kZoomMaxZoomedSize) ? 1 : 0;
    }
    return (num * w > kZoomMaxZoomedSize || num * h > kZoomMaxZoomedSize) ? 1 : 0;
}

int ZoomLevelOfRatio(int num, int den)
{
    if (num < 1 || den < 1)
        return 0;
    if (num == den)
        return kLevelOneToOne;
    static constexpr int kReduce[] = {2, 3, 4, 8, 16, 32};
    static constexpr int kReduceLevel[] = {6, 5, 4, 3, 2, 1};
    for (int i = 0; i < 6; ++i)
        if (den == kReduce[i] * num)
            return kReduceLevel[i];
    static constexpr int kEnlarge[] = {2, 3, 4, 6, 8, 10, 16};
    for (int i = 0; i < 7; ++i)
        if (num == kEnlarge[i] * den)
            return 8 + i;
    return 0;
}

bool ZoomRatioOfLevel(int level, ZoomRatio* ratio)
{
    if (level < kZoomFirstLevel || level > kZoomLastLevel)
        return false;
    const LevelEntry& e = kLevels[level - 1];
    if (ratio)
        *ratio = {e.num, e.den};
    return true;
}

std::int16_t ZoomIndexOf(int num, int den)
{
    if (num == den)
        return 0;
    if (den == 1) {
        switch (num) {
        case 2: return 1;
        case 4: return 2;
        case 8: return 3;
        case 16: return 4;
        default: return kZoomIndexOther;
        }
    }
    if (num == 1 && den == 2)
        return 5;
    if (num == 1 && den == 4)
        return 6;
    return kZoomIndexOther;
}

int ZoomStep(const ViewContext* view, int code, std::int16_t* num, std::int16_t* den, bool doubling)
{
    if (!view)
        return 0;
    const ZoomRatio now = CurrentRatio(view);
    ZoomRatio next;
    switch (code) {
    case kZoomCmdIn:
    case kZoomCmdOut:
        next = doubling ? DoublingStep(now, code) : UnitStep(now, code);
        break;
    case kZoomCmdActual:
        next = {1, 1};
        break;
    case kZoomCmdDialog:
        next = S().dialogRatio;
        break;
    default:
        return 0;
    }
    if (next == now || ZoomRatioInvalid(view, next.num, next.den))
        return 0;
    if (num)
        *num = next.num;
    if (den)
        *den = next.den;
    return 1;
}

void ApplyZoom(ViewContext* view, int x, int y, int num, int den)
{
    if (!view || num < 1 || den < 1)
        return;
    const int previousNum = std::max<int>(view->zoomNumerator, 1);
    const auto zoomedSide = [&](int side) {
        return static_cast<int>(std::min<std::int64_t>(std::int64_t{num} * side / den, kZoomMaxZoomedSize));
    };
    const int zoomedWidth = zoomedSide(ImageWidth(view));
    const int zoomedHeight = zoomedSide(ImageHeight(view));
    view->clientWidth = static_cast<std::uint16_t>(zoomedWidth);
    view->clientHeight = static_cast<std::uint16_t>(zoomedHeight);
    view->zoomCode = ZoomIndexOf(num, den);

    const auto place = [&](int centre, int client, int zoomed, std::int16_t* low, std::int16_t* high) {
        const std::int64_t c = std::int64_t{centre} * num / den;
        int first = static_cast<int>(std::clamp<std::int64_t>(c - client / 2, 0, kZoomMaxZoomedSize));
        first = MaskByNumerator(first, num);
        int last = first + client;
        if (last >= zoomed) {
            first = std::max(first - MaskByNumerator(last - zoomed, previousNum), 0);
            last = zoomed;
        }
        *low = static_cast<std::int16_t>(first);
        *high = static_cast<std::int16_t>(last);
    };
    place(x, ClientWidth(view), zoomedWidth, &view->visible.left, &view->visible.right);
    place(y, ClientHeight(view), zoomedHeight, &view->visible.top, &view->visible.bottom);

    view->zoomNumerator = static_cast<std::int16_t>(num);
    view->zoomDenominator = static_cast<std::int16_t>(den);
    view->displayMode = static_cast<std::uint16_t>(view->displayMode & ~kDisplayModeFitMask);
}

int ZoomStepAtPoint(ViewContext* view, int request, int x, int y)
{
    if (!view)
        return 0;
    const ZoomRatio now = CurrentRatio(view);
    const int ix = ImagePointOf(x + view->visible.left, now);
    const int iy = ImagePointOf(y + view->visible.top, now);
    if (!InsideImage(view, ix, iy))
        return 0;
    const int code = request == kZoomRequestOut      ? kZoomCmdOut
                     : request == kZoomRequestActual ? kZoomCmdActual
                                                     : kZoomCmdIn;
    std::int16_t num = 0, den = 0;
    if (!ZoomStep(view, code, &num, &den, true))
        return 0;
    ApplyZoom(view, ix, iy, num, den);
    return 1;
}

int ZoomAtPoint(ViewContext* view, int request, int x, int y)
{
    if (!view)
        return 0;
    if (request == kZoomRequestReset) {
        const std::uint16_t w = static_cast<std::uint16_t>(std::min(ImageWidth(view), kZoomMaxZoomedSize));
        const std::uint16_t h = static_cast<std::uint16_t>(std::min(ImageHeight(view), kZoomMaxZoomedSize));
        if (view->zoomNumerator == 1 && view->zoomDenominator == 1 && view->clientWidth == w
            && view->clientHeight == h && !(view->displayMode & kDisplayModeFitMask))
            return 0;
        view->zoomNumerator = 1;
        view->zoomDenominator = 1;
        view->zoomCode = 0;
        view->clientWidth = w;
        view->clientHeight = h;
        view->displayMode = static_cast<std::uint16_t>(view->displayMode & ~kDisplayModeFitMask);
    } else if (!ZoomStepAtPoint(view, request, x, y)) {
        return 0;
    }
    Notify(view);
    return 1;
}

int ZoomCommand(ViewContext* view, int code)
{
    if (!view)
        return 0;
    if (code == kZoomCmdReset)
        return ZoomAtPoint(view, kZoomRequestReset, 0, 0);
    const ZoomRatio now = CurrentRatio(view);
    const Rect16& v = view->visible;
    const int cx = ImagePointOf(v.left + (v.right - v.left) / 2, now);
    const int cy = ImagePointOf(v.top + (v.bottom - v.top) / 2, now);
    if (!InsideImage(view, cx, cy))
        return 0;
    std::int16_t num = 0, den = 0;
    if (!ZoomStep(view, code, &num, &den, false))
        return 0;
    ApplyZoom(view, cx, cy, num, den);
    Notify(view);
    return 1;
}

int ZoomPreset(ViewContext* view, int level)
{
    ZoomRatio ratio;
    if (!view || !ZoomRatioOfLevel(level, &ratio))
        return 0;
    S().dialogRatio = ratio;
    if (ZoomRatioInvalid(view, ratio.num, ratio.den))
        return 0;
    ZoomCommand(view, kZoomCmdDialog);
    return 1;
}

ZoomRatio ZoomGetDialogRatio() { return S().dialogRatio; }
void ZoomSetDialogRatio(ZoomRatio ratio) { S().dialogRatio = ratio; }

ZoomDialogStart ZoomDialogStartFor(const ViewContext* view)
{
    ZoomRatio r;
    if (view && !(view->displayMode & kDisplayModeFitWindow))
        r = CurrentRatio(view);
    // The field holds whole factors: a ratio between them (a fit's) starts
    // on the nearest, halves rounded up; one that rounds to 1 is 1 : 1.
    const int across = r.num >= r.den ? (r.num + r.den / 2) / r.den : (r.den + r.num / 2) / r.num;
    ZoomDialogStart start;
    start.enlarge = r.num >= r.den || across < 2;
    start.value = std::clamp(across, 1, kZoomDialogMaxValue);
    return start;
}

bool ZoomDialogResult(bool enlarge, int value, ZoomRatio* ratio)
{
    if (value < 1 || value > kZoomDialogMaxValue)
        return false;
    const auto v = static_cast<std::int16_t>(value);
    if (ratio)
        *ratio = enlarge ? ZoomRatio{v, 1} : ZoomRatio{1, v};
    return true;
}

Status ZoomNoRange() { return kStatusNoMemory; }
Status ZoomNoValue() { return -1; }
Status ZoomNoPreview() { return -1; }

void ZoomResetForTests()
{
    S() = ZoomState{};
    ViewLayer().zoom = {};
}
