#pragma once
// What the painting engine calls in the layers above it: the colour dialog
// and swatch, the views' repaint and inverted drawing, the main frame's tool
// bar and panels, the tools that finish with the tool manager, and the
// sources of the whiteout and the stamp. The program's wiring file
// (shell/app/wiring.cpp) fills these ports.

#include <cstdint>
#include <string_view>

#include "platform/geometry.h"
#include "platform/port.h"

class CToolPanel;
struct BrushParams;
struct ImageBuffer;
struct ImageRecord;
struct StrokeStampSample;
struct ViewContext;

struct PaintPorts {
    // The colour picker dialog on an RGB slot and an ink slot (four bytes
    // each); result(rgb, inks, accepted) when it closes. 1 when it opened.
    Port<int(std::uint8_t* rgb, std::uint8_t* inks, int inksFirst,
             void (*result)(std::uint8_t* rgb, std::uint8_t* inks, int accepted), std::uint32_t owner)>
        colourPicker{"Paint.colourPicker"};
    // The options dialog of the painting tools on a tool kind's brush record.
    Port<void(std::int16_t kind, BrushParams* brush)> paintToolOptions{"Paint.paintToolOptions"};
    // The zoom level 1..14 of a ratio of the views, 0 for none.
    Port<int(int num, int den)> zoomLevelOfRatio{"Paint.zoomLevelOfRatio"};
    // The paint colour swatch shows the option record's colours again.
    Port<void()> paintColoursRefresh{"Paint.paintColoursRefresh"};

    // Repaints an image rectangle (null: the whole image) in every view of
    // the current image, while a stroke paints. Empty: nothing repaints.
    Port<void(const Rect16* rect)> imageRepaint{"Paint.imageRepaint"};
    // The main frame: presses the tool bar button of a kind (which activates
    // its panel), activates again the panel shown in the tool-option bar, and
    // the tool panel shown there (null when none).
    Port<void(std::int16_t kind)> pressToolButton{"Paint.pressToolButton"};
    Port<void()> reactivateCurrentBar{"Paint.reactivateCurrentBar"};
    Port<CToolPanel*()> currentPanel{"Paint.currentPanel"};
    // The text tool's settings go to the text objects: with no view to the
    // defaults for new text, with a view to the selected object of its image.
    Port<void(ViewContext* view, int bold, int italic, int underline, int alignment, std::string_view face,
              int size)>
        textSettings{"Paint.textSettings"};

    // The trackers' inverted drawing in a view's window: drawing the same
    // again removes it. Rectangles and ellipses are given by their bounding
    // box, right and bottom excluded. Empty: nothing is drawn. A line with a
    // clip (window coordinates) changes only the pixels inside it.
    Port<void(ViewContext* view, Point16 from, Point16 to, const Rect16* clip)> trackerXorLine{
        "Paint.trackerXorLine"};
    Port<void(ViewContext* view, Rect16 box)> trackerXorRectangle{"Paint.trackerXorRectangle"};
    Port<void(ViewContext* view, Rect16 box)> trackerXorEllipse{"Paint.trackerXorEllipse"};
    // Scrolls the view's image by window pixels (its visible rectangle moves).
    Port<void(ViewContext* view, int dx, int dy)> trackerScrollBy{"Paint.trackerScrollBy"};

    // Finishing the current tool: the handle tools of kinds 29, 30 and 31
    // finish what they hold (code 0 finishes; kind 30 starts with code 1).
    Port<void(ViewContext* view)> handleTool29Finish{"Paint.handleTool29Finish"};
    Port<void(ViewContext* view, int code)> handleTool30Finish{"Paint.handleTool30Finish"};
    Port<void(ViewContext* view, int code)> handleTool31Finish{"Paint.handleTool31Finish"};
    // A handle tool taken from a menu that waits for its drag without being
    // the current tool (Straighten): choosing another tool ends it too.
    Port<bool()> handleToolWaiting{"Paint.handleToolWaiting"};
    // A shape tool with a drag in progress, and its cancel.
    Port<bool()> shapeToolActive{"Paint.shapeToolActive"};
    Port<void()> shapeToolCancel{"Paint.shapeToolCancel"};
    // The text tool: whether a view has an open in-place edit box (and its
    // commit), and whether its image's text objects have a selection (and
    // dropping it).
    Port<bool(ViewContext* view)> textEditBoxOpen{"Paint.textEditBoxOpen"};
    Port<void(ViewContext* view)> textEditBoxCommit{"Paint.textEditBoxCommit"};
    Port<bool(ViewContext* view)> textHasSelection{"Paint.textHasSelection"};
    Port<void(ViewContext* view)> textDeselect{"Paint.textDeselect"};

    // The whiteout's loader of the image's saved copy into its record's
    // extra buffer; non-zero when it left one.
    Port<int(ImageRecord* image)> whiteoutSourceLoad{"Paint.whiteoutSourceLoad"};
    // The image sample the stamp brush paints with (the views' cached 32 x 32
    // sample of an image depth): false when there is none.
    Port<bool(std::int16_t depth, StrokeStampSample* sample)> stampSample{"Paint.stampSample"};
    // Takes the 32 x 32 sample around (x, y) of a buffer as the views'
    // sample of its depth (the stamp's pick of its source); its status.
    Port<std::int16_t(const ImageBuffer& buffer, int x, int y)> stampSampleTake{"Paint.stampSampleTake"};
};

// The one set of these ports in the process.
PaintPorts& Paint();
