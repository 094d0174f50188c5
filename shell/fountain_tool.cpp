/*
 * Turns a press, drag and release in an image window into a fountain fill along the dragged line.
 * FountainToolMouse keeps at most one tracker, made on a press and dropped on release or cancel,
 * and it stays tied to the view it was made for. The tracker draws the line and remembers its
 * start; Fill then maps both ends into the image buffer, applies the fill, records it and
 * repaints.
 */
#include "shell/fountain_tool.h"

#include <algorithm>
#include <memory>

#include "core/ui_state.h"
#include "document/image_record.h"
#include "document/journal.h"
#include "document/mouse_codes.h"
#include "operations/effect_layer.h"
#include "shell/image_window.h"
#include "tools/bucket_fill.h"
#include "tools/drag_tracker.h"

namespace {

// The drag's line from the press's window point to the pointer.
class CFountainTracker final : public CDragTracker {
public:
    explicit CFountainTracker(ViewContext* view) : CDragTracker(view) {}
    ~CFountainTracker() override
    {
        // Done here because a virtual call from the base destructor would no longer reach this
        // class's DrawFeedback.
        Hide();
        shown_ = 0;
        active_ = 0;
    }
    void Begin(int constrain, int alternate, std::int16_t x, std::int16_t y) override
    {
        // A second press during a drag is ignored, so the line keeps its first start.
        if (IsActive())
            return;
        CDragTracker::Begin(constrain, alternate, x, y);
        // The same press in two coordinate systems: the window point anchors the drawn line, the
        // image point goes to the fill.
        anchor_ = WindowPoint();
        start_ = ImagePoint();
        MoveFeedbackToTracked();
    }
    void Update(int constrain, int alternate, std::int16_t x, std::int16_t y) override
    {
        CDragTracker::Update(constrain, alternate, x, y);
        if (IsActive())
            MoveFeedbackToTracked();
    }
    void DrawFeedback() override
    {
        if (DragFeedbackSurface* surface = DragTrackerSurface())
            surface->XorLine(View(), anchor_.x, anchor_.y, DrawnWindowPoint().x, DrawnWindowPoint().y,
                             FeedbackPen().x);
    }
    void Erase() { RemoveFeedback(); }
    Point16 Start() const { return start_; }

private:
    Point16 anchor_{};
    Point16 start_{};
};

struct Tool {
    std::unique_ptr<CFountainTracker> tracker;
};
Tool& T()
{
    static Tool tool;
    return tool;
}

// The upper bound is inclusive, so a point may lie on the far edge, at the width or height itself.
std::int16_t ClampTo(int v, int high) { return static_cast<std::int16_t>(std::clamp(v, 0, high)); }

void Fill(ViewContext* view, Point16 start, Point16 end)
{
    ImageRecord* image = view->image;
    if (!image)
        return;
    const ImageBuffer& buffer = image->CurrentBuffer();
    // Released outside the image: the line ends at its edge.
    start = Point16{ClampTo(start.x - buffer.x, buffer.width), ClampTo(start.y - buffer.y, buffer.height)};
    // With buffer.x 40 and width 100, a release at x 200 becomes 160 and is clamped to 100; one at
    // x 10 becomes -30 and is clamped to 0.
    end = Point16{ClampTo(end.x - buffer.x, buffer.width), ClampTo(end.y - buffer.y, buffer.height)};
    // Tested after clamping, so a drag lying wholly beyond one corner has no length either, just
    // like a plain click.
    if (start.x == end.x && start.y == end.y) {
        ShowStatusError(kStatusFountainNoLength);
        return;
    }
    const auto planes = static_cast<std::uint8_t>(view->displayMode & 0xFF);
    // 128 is kept as it is; other values lose their top bit, so 0x83 becomes 0x03.
    const std::uint8_t mode = planes == 128 ? planes : static_cast<std::uint8_t>(planes & 0x7F);
    FountainFill fill = FountainFromOptions();
    fill.start = start;
    fill.end = end;
    fill.colour1 = FountainColour(image, mode, false);
    fill.colour2 = FountainColour(image, mode, true);
    const Status s = FountainFillApply(image, mode, fill);
    if (s == kStatusOk) {
        // The project replays the fill at its own size.
        FountainFill recorded = fill;
        if (image->journal) {
            JournalPointToUnits(*image->journal, &recorded.start);
            JournalPointToUnits(*image->journal, &recorded.end);
        }
        // A failed recording is reported, but the fill stays in the image and is still repainted.
        if (const Status r = JournalRecordEffect(image, mode, kEffectFountainFill, FountainRecordBytes(recorded));
            r < 0)
            ShowStatusError(r);
        ViewInvalidateImageRectOf(image, nullptr);
    } else if (s != kStatusCancelled) {
        ShowStatusError(s);
    }
}

}  // namespace

int FountainToolMouse(ViewContext* view, int message, std::int16_t x, std::int16_t y)
{
    SetToolCursor(kFountainCursor);
    Tool& t = T();
    switch (message) {
    case kMousePress:
        // A tracker cannot change views, so a press elsewhere abandons the old drag first.
        if (t.tracker && t.tracker->View() != view)
            (void)FountainToolCancel();
        if (!t.tracker)
            t.tracker = std::make_unique<CFountainTracker>(view);
        t.tracker->Begin(0, 0, x, y);
        return 1;
    case kMouseMove:
        if (t.tracker && t.tracker->View() == view)
            t.tracker->Update(0, 0, x, y);
        return 1;
    case kMouseRelease: {
        if (!t.tracker || t.tracker->View() != view || !t.tracker->IsActive())
            return 1;
        (void)t.tracker->End(0, 0, x, y);
        // The line is erased before the image changes under it. Both points are copied out before
        // the tracker goes, and it goes before Fill, so the tool is already inactive while Fill
        // runs or shows an error.
        t.tracker->Erase();
        const Point16 start = t.tracker->Start();
        const Point16 end = t.tracker->ImagePoint();
        t.tracker.reset();
        Fill(view, start, end);
        return 1;
    }
    default:
        return 1;
    }
}

// Answers 1 when there was a drag to drop and 0 otherwise; no fill is made.
int FountainToolCancel()
{
    Tool& t = T();
    if (!t.tracker)
        return 0;
    t.tracker->Erase();
    t.tracker.reset();
    return 1;
}

bool FountainToolActive() { return T().tracker != nullptr; }

void FountainToolRedraw(ViewContext* view)
{
    Tool& t = T();
    // Only hides the line: the tracker and its start survive, so the drag can go on.
    if (t.tracker && t.tracker->View() == view)
        t.tracker->Hide();
}
