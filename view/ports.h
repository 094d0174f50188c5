#pragma once
// What the view calls in the layers above it: the input waiting while a paint
// runs, the painting tools and text objects drawn over the image, the view
// classes a zoom relayouts, the adjustment preview and floating piece
// composited into the display rows, and the shown state of the
// pixel-information window. The program's wiring file
// (shell/app/wiring.cpp) fills these ports; the tests put their own answers
// in them.

#include <cstdint>

#include "platform/geometry.h"
#include "platform/port.h"
#include "platform/status.h"

struct TmmRegionDesc;
struct ViewContext;

// Band drawing. Empty ports are skipped (no interruption, no stroke, nothing
// drawn over the image).
struct BandPorts {
    // User input waits (the view's paint should stop).
    Port<bool()> userInterrupt{"Band.userInterrupt"};
    // A painting tool follows the mouse: changed areas are drawn at once,
    // without interruption, and the marquee timer is left alone.
    Port<bool()> strokeInProgress{"Band.strokeInProgress"};
    // Hides (false) and shows again (true) the tools' feedback around a paint.
    Port<void(ViewContext* view, bool show)> toolFeedback{"Band.toolFeedback"};
    // Draws the text objects meeting a window rectangle over the image.
    Port<void(ViewContext* view, const Rect16& windowRect)> textObjectsPaint{"Band.textObjectsPaint"};
};

// The zoom.
struct ZoomPorts {
    // The view's image changed size on screen: relayout, scroll, repaint.
    Port<void(ViewContext* view)> imageChanged{"Zoom.imageChanged"};
    // Width of the screen in pixels; the display's answer when empty.
    Port<int()> screenWidth{"Zoom.screenWidth"};
};

// The display rows.
struct DisplayRowPorts {
    // Runs the adjustment's prepared tone tables over rows (image type, mode).
    Port<void(std::uint8_t* rows, int rowCount, int width, int rowBytes, int pixelBytes, int imageType, int mode)>
        applyToneTables{"DisplayRows.applyToneTables"};
    // Floating piece: begin compositing for the display mode (a status),
    // composite it over region rows (or its mask into mask rows for mode
    // 128), end.
    Port<Status(ViewContext* view, int mode)> floatingBegin{"DisplayRows.floatingBegin"};
    Port<void(ViewContext* view, TmmRegionDesc* region, int mode, std::uintptr_t preview)> floatingRows{
        "DisplayRows.floatingRows"};
    Port<void(ViewContext* view)> floatingEnd{"DisplayRows.floatingEnd"};
};

// The pixel-information window.
struct PixelInfoPorts {
    // The user closed the window by its close box (or the desktop's close
    // key); it is hidden already, and whoever keeps its shown state clears it.
    Port<void()> closed{"PixelInfo.closed"};
};

struct ViewPorts {
    BandPorts band;
    ZoomPorts zoom;
    DisplayRowPorts rows;
    PixelInfoPorts pixelInfo;
};

// The one set of these ports in the process.
ViewPorts& ViewLayer();
