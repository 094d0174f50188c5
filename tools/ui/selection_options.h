#pragma once
// The selection tools' options dialogs, one per tool kind, and the one-value
// dialogs of the feather and border commands. The dialogs edit the records of
// paint/selection_tool_settings; OK stores what the open dialog shows, Cancel
// keeps everything. The feather and border dialogs then run their command on
// the view through the view's core command dispatcher (ToolsLayer().selection).

#include <cstdint>

#include "dialogs/dialog.h"
#include "platform/resource_table.h"

struct ViewContext;

// Templates.
constexpr std::int16_t kSelOptRectangleTemplate = rid::dlg::kSelectionRectangleOptions;
constexpr std::int16_t kSelOptEllipseTemplate = rid::dlg::kSelectionEllipseOptions;
constexpr std::int16_t kSelOptPolygonTemplate = rid::dlg::kSelectionPolygonOptions;
constexpr std::int16_t kSelOptLassoTemplate = rid::dlg::kSelectionLassoOptions;
constexpr std::int16_t kSelOptColourTemplate = rid::dlg::kSelectionColourOptions;
constexpr std::int16_t kSelOptWandTemplate = rid::dlg::kMagicWandOptions;
constexpr std::int16_t kSelFeatherTemplate = rid::dlg::kSelectionFeather;
constexpr std::int16_t kSelBorderTemplate = rid::dlg::kSelectionBorder;

// Items of the rectangle (292) and ellipse (293) dialogs: the radio group's
// first id, then free, fixed ratio and fixed size; the ratio pair, the size
// pair, the edge width and (293 only) the smoothing box follow.
constexpr int kSelOptRectFree = 1059;
constexpr int kSelOptRectRatio = 1060;
constexpr int kSelOptRectSize = 1061;
constexpr int kSelOptRectRatioWidth = 1062;
constexpr int kSelOptRectRatioHeight = 1063;
constexpr int kSelOptRectFixedWidth = 1064;
constexpr int kSelOptRectFixedHeight = 1065;
constexpr int kSelOptRectEdge = 1066;
constexpr int kSelOptEllipseFree = 1075;
constexpr int kSelOptEllipseRatio = 1076;
constexpr int kSelOptEllipseSize = 1077;
constexpr int kSelOptEllipseRatioWidth = 1078;
constexpr int kSelOptEllipseRatioHeight = 1079;
constexpr int kSelOptEllipseFixedWidth = 1080;
constexpr int kSelOptEllipseFixedHeight = 1081;
constexpr int kSelOptEllipseEdge = 1082;
constexpr int kSelOptEllipseSmooth = 1083;
// The polygon (294) and lasso (295) dialogs: edge width and smoothing box.
constexpr int kSelOptPolygonEdge = 1091;
constexpr int kSelOptPolygonSmooth = 1092;
constexpr int kSelOptLassoEdge = 1107;
constexpr int kSelOptLassoSmooth = 1108;
// The colour selection dialog (297): values it alone shows and keeps.
constexpr int kSelOptColourTolerance = 1139;
constexpr int kSelOptColourEdge = 1140;
constexpr int kSelOptColourSmooth = 1141;
// The magic wand (343): the six tolerances (below and above, channel by
// channel), their sliders in the same order, and "link all".
constexpr int kSelOptWandHelp = 9;
constexpr int kSelOptWandFirstTolerance = 2099;
constexpr int kSelOptWandFirstSlider = 2105;
constexpr int kSelOptWandLinkAll = 2111;
// The width fields of the feather (218) and border (298) dialogs.
constexpr int kSelFeatherWidth = 21251;
constexpr int kSelBorderWidth = 1155;

// The options dialog of a tool kind (2, 14, 3, 15, 4, 13), modal; any other
// kind reopens the dialog shown last. The dialog's result, 0 when it could
// not be created.
std::int16_t SelectionToolOptions(int kind);

// The feather and border dialogs: OK stores the width and runs the command
// (5077, 5090) on the view.
std::int16_t SelFeatherDialog(ViewContext* view);
std::int16_t SelBorderDialog(ViewContext* view);

// The three values of the colour selection dialog (297).
struct SelColourOptions {
    int tolerance = 32;
    int edge = 0;
    int smooth = 1;
};
SelColourOptions SelColourOptionsGet();

// The open dialog of this module (0 when none).
DialogHandle SelectionOptionsHandle();

// Tests: the first values, no dialog shown last.
void SelectionOptionsResetForTests();
