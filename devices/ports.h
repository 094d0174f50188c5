#pragma once
// What the print job calls in the layers above it: the print dialog that
// chooses the printer and the size, and the text objects of the printed
// image; the repaint a plug-in filter asks for; and where the scanner code
// finds its source manager. The program's wiring file (shell/app/wiring.cpp)
// fills these ports; the tests put their own answers in them.

#include <memory>

#include "platform/geometry.h"
#include "platform/port.h"
#include "platform/status.h"

class PrintDevice;
class TwainSourceManager;
struct ImageRecord;
struct ViewContext;

struct PrintPorts {
    // The print dialog: shows it for the job's first image (or none), leaves
    // the user's size choices in PrintSizeGet(), and answers the printer
    // chosen, or null when the user cancelled or there is no printer. Empty:
    // null, so no job starts.
    Port<std::unique_ptr<PrintDevice>(const ImageRecord* image)> chooseDevice{"Print.chooseDevice"};
    // Renders the image's text objects into its pixels; 0 or a status.
    // Empty: the text objects are not flattened.
    Port<Status(ImageRecord* image)> flattenText{"Print.flattenText"};
    // Draws the image's text objects that meet the placement (printer dots)
    // through the printer's view context, whose image holds the objects and
    // whose zoom and scroll put that image's pixels on the page's dots.
    // Empty: they are not drawn.
    Port<void(const ImageRecord& image, const ViewContext& printerView, PrintDevice& device, const Rect16& placement)>
        paintText{"Print.paintText"};
};

// What the plug-in hosts call above them.
struct PluginPorts {
    // Makes the view the display's current one and repaints the rectangle of
    // its image (image pixels). Empty: the view is not repainted.
    Port<void(ViewContext* view, const Rect16& rect)> repaintImageRect{"Plugin.repaintImageRect"};
};

struct ScannerPorts {
    // Loads the scanner source manager; null when the system has none, and
    // the scanner commands then stay disabled without a word.
    Port<std::unique_ptr<TwainSourceManager>()> loadManager{"Scanner.loadManager"};
};

struct DevicesPorts {
    PrintPorts print;
    PluginPorts plugin;
    ScannerPorts scanner;
};

// The one set of these ports in the process.
DevicesPorts& DevicesLayer();
