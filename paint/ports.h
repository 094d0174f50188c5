#pragma once
// What the painting engine calls in the layers above it: the colour dialog
// and swatch, the views' repaint, and the main frame's tool bar and panels. The program's wiring
// file (shell/app/wiring.cpp) fills these ports.

#include <cstdint>
#include <string_view>

#include "platform/geometry.h"
#include "platform/port.h"

class CToolPanel;
struct BrushParams;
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
};

// The one set of these ports in the process.
PaintPorts& Paint();
