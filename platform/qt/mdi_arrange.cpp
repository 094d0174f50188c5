#include "platform/qt/mdi_arrange.h"

#include <QMdiArea>

#include <algorithm>
#include <vector>

#include "platform/qt/main_frame.h"

namespace {

struct Frames {
    std::vector<ChildFrame*> normal;     // stacking order, top first
    std::vector<ChildFrame*> minimized;  // stacking order, bottom first
};

// The frames that take part, in the MDI area's stacking order.
Frames Collect(MainFrame& frame)
{
    Frames out;
    const std::vector<ChildFrame*> ours = frame.ChildFrames();
    const auto list = frame.mdiArea()->subWindowList(QMdiArea::StackingOrder);
    for (QMdiSubWindow* w : list) {
        auto* child = qobject_cast<ChildFrame*>(w);
        if (!child || std::find(ours.begin(), ours.end(), child) == ours.end() || child->isHidden())
            continue;
        if (child->isMinimized())
            out.minimized.push_back(child);
        else
            out.normal.push_back(child);
    }
    std::reverse(out.normal.begin(), out.normal.end());
    return out;
}

// A maximised frame is restored before the others are arranged around it.
void RestoreMaximized(MainFrame& frame)
{
    bool maximized = false;
    if (ChildFrame* active = frame.MdiGetActive(&maximized); active && maximized)
        active->showNormal();
    for (ChildFrame* child : frame.ChildFrames())
        if (child->isMaximized())
            child->showNormal();
}

Point16 MinimizedSize(const Frames& frames)
{
    if (frames.minimized.empty())
        return Point16{};
    const Rect16 r = frames.minimized.front()->FrameRect();
    return Point16{static_cast<std::int16_t>(r.right - r.left), static_cast<std::int16_t>(r.bottom - r.top)};
}

// The client less the rows the minimised frames take.
Rect16 ArrangeArea(MainFrame& frame, const Frames& frames)
{
    Rect16 area = frame.MdiClientRect();
    if (frames.minimized.empty())
        return area;
    const Point16 size = MinimizedSize(frames);
    int rows = 0;
    MdiIconLayout(area, static_cast<int>(frames.minimized.size()), size, &rows);
    const int reserved = rows * std::max<int>(1, size.y);
    // Never leave less than one icon row's height for the others.
    if (area.bottom - reserved - area.top >= size.y)
        area.bottom = static_cast<std::int16_t>(area.bottom - reserved);
    return area;
}

int Place(const std::vector<ChildFrame*>& frames, const std::vector<Rect16>& rects)
{
    const std::size_t n = std::min(frames.size(), rects.size());
    for (std::size_t i = 0; i < n; ++i)
        frames[i]->MoveFrame(rects[i]);
    return static_cast<int>(n);
}

}  // namespace

int MdiCascade(MainFrame& frame)
{
    RestoreMaximized(frame);
    Frames frames = Collect(frame);
    if (frames.normal.empty())
        return 0;
    // The step lets each caption show under the one before: the frame's own
    // top decoration (border plus caption) as it is drawn.
    const int step = frames.normal.front()->DecorationInsets().top;
    const Rect16 area = ArrangeArea(frame, frames);
    const int placed = Place(frames.normal, MdiCascadeLayout(area, static_cast<int>(frames.normal.size()), step));
    if (!frames.minimized.empty())
        MdiIconArrange(frame);
    return placed;
}

int MdiTile(MainFrame& frame, unsigned how)
{
    RestoreMaximized(frame);
    Frames frames = Collect(frame);
    if (frames.normal.empty())
        return 0;
    const Rect16 area = ArrangeArea(frame, frames);
    const int placed = Place(frames.normal, MdiTileLayout(area, static_cast<int>(frames.normal.size()), how));
    if (!frames.minimized.empty())
        MdiIconArrange(frame);
    return placed;
}

int MdiIconArrange(MainFrame& frame)
{
    Frames frames = Collect(frame);
    if (frames.minimized.empty())
        return 0;
    const Point16 size = MinimizedSize(frames);
    const auto rects = MdiIconLayout(frame.MdiClientRect(), static_cast<int>(frames.minimized.size()), size);
    for (std::size_t i = 0; i < rects.size(); ++i) {
        const Rect16& r = rects[i];
        frames.minimized[i]->move(r.left, r.top);
    }
    return static_cast<int>(rects.size());
}

bool MdiWindowCommand(MainFrame& frame, std::uint32_t id)
{
    switch (id) {
    case kCmdWindowArrange: MdiIconArrange(frame); return true;
    case kCmdWindowCascade: MdiCascade(frame); return true;
    case kCmdWindowTileHorz: MdiTile(frame, MDITILE_HORIZONTAL); return true;
    case kCmdWindowTileVert: MdiTile(frame, MDITILE_VERTICAL); return true;
    default: return false;
    }
}

bool MdiWindowCommandEnabled(const MainFrame& frame) { return !frame.ChildFrames().empty(); }
