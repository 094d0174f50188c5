#pragma once
// What the tools call in the layers above them and in the parts of the text
// tool not built yet. The program's wiring file (shell/app/wiring.cpp) fills
// these ports; the tests put their own answers in them.

#include <cstdint>
#include <string>

#include "platform/geometry.h"
#include "platform/port.h"
#include "platform/status.h"

class CTextObject;
class DragFeedbackSurface;
struct FontDialogRecord;
struct ImageRecord;
struct ViewContext;

// The text objects.
struct TextObjectPorts {
    // The font dialog with its two extra check boxes (smooth edges, locked);
    // non-zero when accepted. Empty: 0, nothing chosen.
    Port<int(FontDialogRecord& record, int* smoothEdges, int* locked)> fontDialog{"TextObjects.fontDialog"};
    // Renders the object into the image's pixels (view: a view of that image,
    // or null). Empty: kStatusUnsupported.
    Port<Status(ImageRecord* image, ViewContext* view, const CTextObject& object)> renderObject{
        "TextObjects.renderObject"};
    // The text tool's edit box is open. Empty: false.
    Port<bool()> editBoxOpen{"TextObjects.editBoxOpen"};
    // The edit box's text is being committed. Empty: false.
    Port<bool()> commitRunning{"TextObjects.commitRunning"};
    // The default text object changed while the edit box is open on it: the
    // box shows its font, alignment and colour again. Empty: the box keeps
    // those it was opened with.
    Port<void()> editBoxRestyle{"TextObjects.editBoxRestyle"};
};

// The selection options: the feather and border dialogs run their command
// on the view through its core command dispatcher. Empty: nothing runs.
struct SelectionOptionPorts {
    Port<Status(ViewContext* view, int code)> viewCommand{"SelectionOptions.viewCommand"};
};

// The shape tools.
struct ShapePorts {
    // Repaints an image rectangle (null: the whole image) in every view of
    // that image. Empty: nothing repaints.
    Port<void(const ImageRecord* image, const Rect16* rect)> repaintImage{"Shapes.repaintImage"};
    // The views' inverting drawing of the drag trackers' feedback (not
    // owned). Empty or null: feedback drawing does nothing.
    Port<DragFeedbackSurface*()> dragFeedback{"Shapes.dragFeedback"};
};

// The pattern fill: the Open dialog that chooses a pattern file, started
// in startFolder; false when cancelled, else the chosen file and the format
// code of its reader. Empty: false, no pattern chosen.
struct PatternPorts {
    Port<bool(const std::string& startFolder, std::string& path, std::int16_t& formatCode)> openDialog{
        "Pattern.openDialog"};
};

// The colour tools: an indexed image's colour table changed, so the views
// of the image sample it again (the display's palette, a repaint, the
// palette window). Empty: nothing is refreshed. The tool palette's colour
// swatch is drawn again in the current colours (drawing only: the colours
// are not touched). Empty: it keeps what it showed. The bottom of the area
// of the document windows, where the minimised ones lie, in screen
// coordinates: the palette window opens above them. Empty: it opens where
// the main window's client area alone puts it.
struct ColourPorts {
    Port<void(ViewContext* view)> paletteChanged{"Colours.paletteChanged"};
    Port<void()> toolSwatchRedraw{"Colours.toolSwatchRedraw"};
    Port<int()> documentAreaBottom{"Colours.documentAreaBottom"};
};

struct ToolsPorts {
    TextObjectPorts text;
    SelectionOptionPorts selection;
    ShapePorts shapes;
    PatternPorts pattern;
    ColourPorts colours;
};

// The one set of these ports in the process.
ToolsPorts& ToolsLayer();
