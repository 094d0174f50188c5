// How the program is put together. Every layer that calls a higher one
// declares its ports in its own ports.h; this file, and only this file, fills
// them, in the order the program starts. Read it to see which subsystem
// answers which call. (Some modules still take their upward calls through
// hook setters of their own, `...SetHooks`; those move into their layer's
// ports.h one by one, and no new ones are added.)

#include "shell/app/wiring.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>

#include "dialogs/drawing.h"
#include "formats/formats_startup.h"
#include "formats/ports.h"
#include "operations/operations_startup.h"
#include "paint/paper_texture.h"
#include "paint/ports.h"
#include "paint/tablet_pressure.h"
#include "platform/port.h"
#include "services/ports.h"
#include "shell/doc_templates.h"
#include "tools/colour_picker.h"
#include "tools/recorder_startup.h"
#include "view/display_device.h"
#include "view/display_startup.h"
#include "view/image_file_placeholder.h"

namespace {

// The ports nothing fills yet, because the subsystem behind them is not
// built. Calling one does nothing (or answers the value its port names). This
// list only shrinks: a subsystem that gets built fills its ports here and
// leaves the list.
const std::vector<std::string> kUnbuiltPorts = {
    // The colour palette window.
    "AppSubsystems.colorPaletteClose",
    "AppSubsystems.colorPaletteOpen",
    "AppSubsystems.colorPaletteShow",
    // Contact sheets: their caption options and drops onto their views.
    "AppSubsystems.contactSheetCaptionLoad",
    "AppSubsystems.contactSheetCaptionSave",
    "AppSubsystems.contactSheetDrop",
    "AppSubsystems.contactSheetViewOf",
    // The paint colour swatch.
    "AppSubsystems.paintColorsReset",
    "Paint.paintColoursRefresh",
    // The pixel-information window and the colour it shows.
    "AppSubsystems.pixelColourAt",
    "AppSubsystems.pixelInfoCreate",
    "AppSubsystems.pixelInfoDestroy",
    // Plug-ins.
    "AppSubsystems.pluginFreeAll",
    "AppSubsystems.pluginRunCommand",
    "AppSubsystems.pluginScan",
    "AppSubsystems.pluginUpdateCommand",
    // The printer's colour tables.
    "AppSubsystems.printColorTablesFree",
    // The scanner interface.
    "AppSubsystems.scannerSetIdentity",
    "AppSubsystems.scannerUnload",
};

}  // namespace

void WireProgram()
{
    // The display: screen palette and converters, before the image store; it
    // queries the screen through the main window once there is one.
    AppSubsystemPorts& app = AppSubsystems();
    app.displayStartup = &DisplayStartup;
    app.mainWindowReady = &DisplaySetBitsTarget;
    app.displayShutdown = &DisplayShutdown;
    // The engines' start-up with the image store: the recorder first, then the
    // image operations.
    app.recorderStartup = [] {
        RecorderStartup();
        OperationsStartup();
    };
    // The file formats, with the resource pictures that stand in for a
    // missing preview.
    InstallFileFormats(&LoadBitmapResourcePixels);
    // The display draws the placeholder of a file without a preview.
    Formats().drawPlaceholder = &DrawImageFilePlaceholder;
    Formats().drawPlaceholderOnWindow = &DrawImageFilePlaceholderOnWindow;
    Formats().runSaveDialog = &RunSaveFileDialogOverToolkit;
    // The painting engine: the paper texture its brushes' grain reads, the
    // pen pressure the views feed it, and the colour dialog its colour
    // slots open.
    app.loadPaperTexture = &LoadPaperTexture;
    app.tabletLoad = [] { (void)TabletLoad(); };
    app.tabletUnload = &TabletUnload;
    Paint().colourPicker = &ColorPicker;
}

const std::vector<std::string>& UnbuiltPorts()
{
    static const std::vector<std::string> sorted = [] {
        std::vector<std::string> names = kUnbuiltPorts;
        std::sort(names.begin(), names.end());
        return names;
    }();
    return sorted;
}

void CheckPortsAfterStartup()
{
    // Every ports struct exists, so every port is listed.
    AppSubsystems();
    Formats();
    Paint();
    const std::vector<PortState> ports = AllPorts();
    const std::vector<std::string>& unbuilt = UnbuiltPorts();
    const auto listed = [&](const std::string& name) {
        return std::binary_search(unbuilt.begin(), unbuilt.end(), name);
    };
#ifndef NDEBUG
    for (const PortState& port : ports) {
        if (!port.filled && !listed(port.name))
            std::fprintf(stderr, "vistrl: port %s is empty but not listed as unbuilt\n", port.name.c_str());
        if (port.filled && listed(port.name))
            std::fprintf(stderr, "vistrl: port %s is filled but listed as unbuilt\n", port.name.c_str());
    }
#endif
    const char* reportPath = std::getenv("VISTRL_PORT_REPORT");
    if (!reportPath || !*reportPath)
        return;
    // Written beside and renamed, so a reader never sees half a report.
    const std::string partial = std::string(reportPath) + ".partial";
    {
        std::ofstream out(partial, std::ios::trunc);
        for (const PortState& port : ports)
            out << (port.filled ? "filled " : "empty ") << port.name << '\n';
        for (const std::string& name : unbuilt)
            out << "unbuilt " << name << '\n';
        if (!out.flush())
            return;
    }
    std::rename(partial.c_str(), reportPath);
}
