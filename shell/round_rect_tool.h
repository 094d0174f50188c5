#pragma once
// The rounded-rectangle tool: a rectangle drag whose feedback is an inverted
// rounded rectangle and whose release draws a rounded rectangle into the
// image with the line width, fill and outline of its panel (the option
// record's shape word) and the current colours, as one undoable change.
//
// The shape tools' controller (shell/shape_tools.h) makes the tool at a press
// and deletes it once its release has drawn the shape.

#include <cstdint>

#include "tools/rectangle_tool.h"

struct ImageRecord;
struct ShapeDescription;

constexpr std::int16_t kRoundRectToolKind = 80;
// The feedback's corners: the ellipse that rounds each one, in window pixels.
constexpr int kRoundRectFeedbackCorner = 28;
constexpr int kRoundRectFeedbackPen = 2;
// The shape's corner size is this many hundredths of an inch times 72 over
// the image's resolution, and the width setting is in pixels at 720 pen
// units per inch.
constexpr int kRoundRectCornerUnits = 2016;
constexpr int kRoundRectPenUnits = 720;
constexpr int kRoundRectCursor = 21;

class CRoundRectTool : public CRectangleTool {
public:
    explicit CRoundRectTool(ViewContext* view);
    ~CRoundRectTool() override;

    // Without a drag, answers 1 at once. Otherwise ends the drag, removes the
    // feedback and draws the shape (nothing when the undo version cannot be
    // taken); always answers 1: the tool is done after each drag.
    int End(int constrain, int alternate, std::int16_t x, std::int16_t y) override;
    void DrawFeedback() override;
    // The drag rectangle kept at the end of the last drag, in image pixels.
    const Rect16& KeptRect() const { return kept_; }

private:
    Rect16 kept_;
};

// The shape a finished drag hands to the rasteriser: kind, the rectangle
// ordered from its two corners, the pen width and corner size from the
// setting and the image's resolution, the flags of the shape word, and the
// colours by the image's type.
void RoundRectDescribe(const ImageRecord* image, const Rect16& rect, std::uint32_t shapeWord,
                       ShapeDescription& description);

// The inverting drawing of the drag trackers on image views (one for the
// program, never null).
DragFeedbackSurface* ViewDragFeedbackSurface();
