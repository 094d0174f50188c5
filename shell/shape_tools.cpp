/*
 * Routes mouse events on image views to the one shape tool that may be active. A press creates the
 * tool for the given kind, moves update it, and a release or double click ends it once the tool
 * answers non-zero; until then it stays for further events. The controller holds the tool and its
 * view for all functions here. A tool leaves either by normal destruction, which may still draw,
 * or by a drop without drawing when its view may be gone.
 */
#include "shell/shape_tools.h"

#include <memory>
#include <new>

#include "core/ui_state.h"
#include "document/mouse_codes.h"
#include "platform/resource_table.h"
#include "services/app_services.h"
#include "shell/round_rect_tool.h"
#include "tools/curve_tool.h"
#include "tools/ellipse_tool.h"
#include "tools/line_tool.h"
#include "tools/polygon_tool.h"
#include "tools/rectangle_tool.h"
#include "tools/shape_apply.h"

namespace {

// One subtraction maps the other button's codes onto the first's, so both sets must list their
// events in the same order and spacing.
constexpr int kOtherButtonShift = kMouseAltPress - kMousePress;
// Marks the other button's events once they are told as the first's.
constexpr int kModifierOtherButton = kMouseFlagCtrl;

struct ToolEntry {
    std::uint32_t hoverString;
    int statusImage;
};
// By kind from kShapeToolFirstKind: the status text over an image while no
// shape is drawn, the status bar's picture while one is.
constexpr ToolEntry kTools[] = {
    {rid::str::kRoundRectHover, 4}, {rid::str::kRegularPolygonHover, 7}, {rid::str::kPolygonHover, 3},
    {rid::str::kLineHover, 3},      {rid::str::kCurveHover, 0},          {rid::str::kRectangleHover, 4},
    {rid::str::kEllipseHover, 5},
};

// Deletes a shape whose view may be gone: nothing is drawn on its window or
// into its image.
void DropWithoutDrawing(std::unique_ptr<CDragTracker> shape)
{
    if (!shape)
        return;
    // Both steps must come before the shape is destroyed at the end of this function: a curve
    // still waiting would otherwise be drawn into an image that may no longer exist.
    shape->Unshow();
    if (auto* curve = dynamic_cast<CCurveTool*>(shape.get()))
        curve->Discard();
}

// A null shape means that no tool is active. The view is not reset when a shape ends normally, so
// it counts only while shape is set.
struct Controller {
    Controller() = default;
    Controller(const Controller&) = delete;
    Controller& operator=(const Controller&) = delete;
    // At the program's end the views may be gone before this.
    ~Controller() { DropWithoutDrawing(std::move(shape)); }

    std::unique_ptr<CDragTracker> shape;
    ViewContext* view = nullptr;
};
Controller& C()
{
    // Made at the first call and destroyed at program exit, where the destructor drops a shape
    // still held.
    static Controller controller;
    return controller;
}

void SetStatusImage(int index)
{
    if (HVAppServices* services = AppServices())
        services->SetStatusImageIndex(index);
}

void EndShape()
{
    // The shape may draw itself into the image as it goes (a waiting curve):
    // it leaves the controller first.
    std::unique_ptr<CDragTracker> shape = std::move(C().shape);
    // By now the controller is empty, so code that runs during the destruction and asks for the
    // active shape finds none.
    shape.reset();
    SetStatusImage(0);
}

// An unknown kind and a lack of memory both give null, so the press handler needs one test for
// either.
std::unique_ptr<CDragTracker> MakeShape(int kind, ViewContext* view)
{
    try {
        switch (kind) {
        case kRoundRectToolKind:
            return std::make_unique<CRoundRectTool>(view);
        case kRegPolyToolKind:
            return std::make_unique<CRegPolyTool>(view);
        case kPolygonToolKind:
            return std::make_unique<CPolygonTool>(view);
        case kLineToolKind:
            return std::make_unique<CLineTool>(view);
        case kCurveToolKind:
            return std::make_unique<CCurveTool>(view);
        case kRectangleToolKind:
            return std::make_unique<CRectangleTool>(view);
        case kEllipseToolKind:
            return std::make_unique<CEllipseTool>(view);
        default:
            return nullptr;
        }
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
}

}  // namespace

int DrawShapeProcessMouse(ViewContext* view, int kind, int message, int modifiers, std::int16_t x, std::int16_t y)
{
    Controller& c = C();
    if (message >= kMouseAltPress && message <= kMouseAltDouble) {
        message -= kOtherButtonShift;
        modifiers |= kModifierOtherButton;
    }
    const int constrain = (modifiers & kMouseFlagShift) ? 1 : 0;
    // The first button with Ctrl held sets the same bit, so it counts as alternate just like the
    // other button.
    const int alternate = (modifiers & kModifierOtherButton) ? 1 : 0;
    if (HVAppServices* services = AppServices())
        services->SetStatusIndicator(constrain);
    // Guards the index into kTools, whose entries must follow the order of the kinds.
    const bool known = kind >= kShapeToolFirstKind && kind <= kShapeToolLastKind;
    switch (message) {
    case kMouseMove:
        if (c.shape) {
            c.shape->Update(constrain, alternate, x, y);
        } else {
            (void)SetToolCursor(kShapeToolCursor);
            if (HVAppServices* services = AppServices(); services && known)
                services->ShowStatusId(kTools[kind - kShapeToolFirstKind].hoverString);
        }
        return 1;
    case kMousePress:
        // A press in another view first ends the old shape by normal destruction, so a waiting
        // curve can still go into its own image. This has to happen before the view is replaced.
        if (c.shape && c.view != view)
            (void)ShapeToolCancel();
        c.view = view;
        // A shape kept from an earlier press, such as one whose release answered 0, gets this
        // press as well, and kind is then ignored.
        if (!c.shape) {
            if (!known)
                return 1;
            c.shape = MakeShape(kind, view);
            if (!c.shape)
                return 1;
            SetStatusImage(kTools[kind - kShapeToolFirstKind].statusImage);
        }
        c.shape->Begin(constrain, alternate, x, y);
        return 1;
    case kMouseRelease:
        // The tool decides whether it is done: the rounded rectangle answers 1 to every release,
        // while an answer of 0 keeps the shape active.
        if (c.shape && c.shape->End(constrain, alternate, x, y))
            EndShape();
        return 1;
    case kMouseDouble:
        if (c.shape && c.shape->DoubleClick(constrain, alternate, x, y))
            EndShape();
        return 1;
    default:
        return 1;
    }
}

bool ShapeToolIsActive() { return C().shape != nullptr; }

// Despite the name, a waiting curve is not discarded here, since the shape goes through EndShape.
// Answers 0 when there was nothing to end.
int ShapeToolCancel()
{
    if (!C().shape)
        return 0;
    EndShape();
    return 1;
}

void ShapeToolViewClosing(ViewContext* view)
{
    Controller& c = C();
    if (!c.shape || c.view != view)
        return;
    // Moving the shape into the argument empties the controller before the drop begins. EndShape
    // would not do here, because it lets the shape draw into the closing view's image.
    DropWithoutDrawing(std::move(c.shape));
    c.view = nullptr;
    SetStatusImage(0);
}

void ShapeToolRedrawFeedback(ViewContext* view)
{
    Controller& c = C();
    // A call for a view that does not hold the shape changes nothing.
    if (c.shape && c.view == view)
        c.shape->Hide();
}
