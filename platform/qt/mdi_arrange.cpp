#include "platform/qt/mdi_arrange.h"

#include <QApplication>
#include <QComboBox>
#include <QInputDialog>
#include <QMdiArea>

#include <algorithm>
#include <vector>

#include "platform/qt/main_frame.h"
#include "platform/qt/menus.h"
#include "platform/resource_table.h"
#include "platform/strings.h"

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

// Arranged frames take their places exactly: held to their minimum size,
// frames in a small client would overlap the next ones and hide their
// captions.
int Place(const std::vector<ChildFrame*>& frames, const std::vector<Rect16>& rects)
{
    const std::size_t n = std::min(frames.size(), rects.size());
    for (std::size_t i = 0; i < n; ++i) {
        frames[i]->MoveFrame(rects[i], true);
        frames[i]->SetPlaced();
        frames[i]->SetArranged(true);
        frames[i]->NotifyArranged();
    }
    return static_cast<int>(n);
}

// The largest minimum size among the frames.
Point16 MinimumOf(const std::vector<ChildFrame*>& frames)
{
    QSize least;
    for (const ChildFrame* f : frames)
        least = least.expandedTo(f->minimumSize());
    return Point16{static_cast<std::int16_t>(std::min(least.width(), 32767)),
                   static_cast<std::int16_t>(std::min(least.height(), 32767))};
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
    const int placed = Place(frames.normal, MdiCascadeLayout(area, static_cast<int>(frames.normal.size()), step,
                                                              MinimumOf(frames.normal)));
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

Rect16 MdiPlacementArea(MainFrame& frame) { return ArrangeArea(frame, Collect(frame)); }

Rect16 MdiPlaceNewFrame(MainFrame& frame, ChildFrame* child, const MdiFrameSizer& size, Point16 least,
                        bool* cutToRoom)
{
    if (!child)
        return {};
    // The frames placed already, those behind the new one and those in
    // front of it (a frame placed late may lie behind others). A minimised
    // frame comes back where it was and in front, so the new one keeps its
    // caption out from under that place too, and off its corner: else the
    // two would lie exactly one over the other once it is back.
    std::vector<Rect16> shown, above;
    std::vector<bool> arranged;
    bool inFront = false;
    for (ChildFrame* other : frame.ChildFramesBackToFront()) {
        if (other == child) {
            inFront = true;
            continue;
        }
        if (!other->IsPlaced() || !other->isVisible() || other->isMaximized())
            continue;
        if (!other->isMinimized() && inFront) {
            above.push_back(other->FrameRect());
        } else if (!other->isMinimized()) {
            shown.push_back(other->FrameRect());
            arranged.push_back(other->IsArranged());
        }
        else if (const Rect16 back = other->RestoredRect(); !back.IsEmpty())
            above.push_back(back);
    }
    const QSize smallest = child->minimumSize().expandedTo(QSize(least.x, least.y));
    const Point16 minimum{static_cast<std::int16_t>(std::min(smallest.width(), 32767)),
                          static_cast<std::int16_t>(std::min(smallest.height(), 32767))};
    const Rect16 at = MdiNewFramePlace(MdiPlacementArea(frame), shown, child->DecorationInsets().top, minimum, size,
                                       above, cutToRoom, arranged);
    child->MoveFrame(at);
    child->SetPlaced();
    child->SetArranged(false);
    return child->FrameRect();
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

namespace {

// Room a window manager's caption takes beside the title: the window's
// icon and its three buttons.
constexpr int kCaptionButtonsRoom = 160;

int ChooseFromList(const std::vector<std::string>& titles, int active)
{
    QStringList items;
    for (const std::string& t : titles)
        items << QString::fromStdString(t);
    QInputDialog dialog(QApplication::activeWindow());
    dialog.setWindowTitle(QString::fromStdString(LoadResString(rid::str::kSelectWindow)));
    dialog.setLabelText(QString::fromStdString(LoadResString(rid::str::kSelectWindowLabel)));
    dialog.setComboBoxItems(items);
    dialog.setComboBoxEditable(false);
    if (active >= 0 && active < items.size())
        dialog.setTextValue(items[active]);
    // A caption is drawn bold by most window managers; the dialog is made
    // wide enough for all of it. Its layout decides its width, so the list
    // (the widest row) is widened.
    QFont caption = dialog.font();
    caption.setBold(true);
    const int titleWidth = QFontMetrics(caption).horizontalAdvance(dialog.windowTitle());
    if (auto* list = dialog.findChild<QComboBox*>())
        list->setMinimumWidth(titleWidth + kCaptionButtonsRoom);
    if (dialog.exec() != QDialog::Accepted)
        return -1;
    return static_cast<int>(items.indexOf(dialog.textValue()));
}

MdiWindowChooser& Chooser()
{
    static MdiWindowChooser chooser = &ChooseFromList;
    return chooser;
}

}  // namespace

void MdiSetWindowChooser(MdiWindowChooser chooser) { Chooser() = chooser ? std::move(chooser) : &ChooseFromList; }

bool MdiWindowListCommand(MainFrame& frame, std::uint32_t id)
{
    if (id >= kCmdFirstMdiChild && id < kCmdMoreWindows) {
        const std::vector<ChildFrame*> listed = frame.MdiListedWindows(kMdiListedWindows);
        const std::size_t index = id - kCmdFirstMdiChild;
        if (index < listed.size())
            (void)frame.MdiActivateShown(listed[index]);
        return true;
    }
    if (id != kCmdMoreWindows)
        return false;
    const std::vector<ChildFrame*> all = frame.MdiListedWindows(0);
    std::vector<std::string> titles;
    int active = -1;
    const ChildFrame* current = frame.MdiGetActive();
    for (ChildFrame* child : all) {
        if (child == current)
            active = static_cast<int>(titles.size());
        titles.push_back(child->windowTitle().toStdString());
    }
    if (const int chosen = Chooser()(titles, active); chosen >= 0 && chosen < static_cast<int>(all.size()))
        (void)frame.MdiActivateShown(all[static_cast<std::size_t>(chosen)]);
    return true;
}
