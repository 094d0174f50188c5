#pragma once
// Where the application object reaches the subsystems that start, idle and
// stop with it but live above the shell: the display converters, the colour
// palette and pixel-information windows, the painting engine's tool manager
// and tablet, the plug-ins, the scanner interface and the document templates.
// Each subsystem fills its entries when it is linked in; an empty entry is
// skipped (or answers the value named beside it), so the program starts and
// stops in order whatever is present.

#include <cstdint>
#include <functional>
#include <string>

#include "core/ui_state.h"
#include "platform/geometry.h"

class ContactSheetDropTarget;
struct DropRecord;
struct ImageRecord;
struct ViewContext;

struct AppSubsystemHooks {
    // Screen palette and display converters (start-up and shut-down).
    std::function<void()> displayStartup;
    std::function<void()> displayShutdown;
    // The main window, once it exists, handed to the engine modules (the
    // display queries the screen through it).
    std::function<void(UiWindow mainWindow)> mainWindowReady;

    // The painting engine: tool manager and its hooks, started with the store;
    // the stroke engine's callbacks; the paper texture; the tablet.
    std::function<void()> toolManagerStartup;
    std::function<void()> paintColorsReset;
    std::function<int()> loadPaperTexture;  // empty: 0, nothing loaded
    std::function<void()> tabletLoad;
    std::function<void()> tabletUnload;
    // The operation recorder and the text objects' undo hook.
    std::function<void()> recorderStartup;

    // Floating windows opened after the main frame.
    std::function<void()> colorPaletteOpen;
    // Shows or hides the colour palette window at a point of the main
    // window's client area, as "PalettePos" left it.
    std::function<void(bool shown, Point16 clientPos)> colorPaletteShow;
    // Saves "PalettePos" and closes the colour palette window.
    std::function<void()> colorPaletteClose;
    std::function<void()> pixelInfoCreate;
    std::function<void()> pixelInfoDestroy;

    // Plug-ins: scanned after the main window is shown; their commands come
    // first in the command routing (a nonzero answer ends the routing).
    std::function<void()> pluginScan;
    std::function<int(std::uint32_t id)> pluginRunCommand;
    std::function<int(std::uint32_t id, void* commandUi)> pluginUpdateCommand;
    std::function<void()> pluginFreeAll;

    // Scanner interface: identity (string 2), pre-translation, unload.
    std::function<void(const std::string& identity)> scannerSetIdentity;
    std::function<void()> scannerUnload;

    // Printing: the printer colour tables freed at shut-down.
    std::function<void()> printColorTablesFree;

    // Document templates: opening a file as a document (empty: cannot open),
    // a new document made from an image record (empty: none made), and the
    // idle turns of the child frames, answering whether they have more to do
    // (a contact sheet loads one thumbnail a turn).
    std::function<bool(const std::string& path)> openDocumentFile;
    std::function<bool(ImageRecord* record)> openImageRecord;
    // The New-image dialog on a fresh record (true: the user chose OK), and
    // the record made the source of the next new document.
    std::function<bool(ImageRecord* record)> newImageDialog;
    std::function<void(ImageRecord* record)> setNewDocumentSource;
    std::function<bool(int count)> framesIdle;

    // Contact sheets: their caption options, read with the preferences and
    // written with them;
    std::function<void()> contactSheetCaptionLoad;
    std::function<void()> contactSheetCaptionSave;
    // the view (its drop interface) that owns a window, and
    // its drop handler.
    std::function<ContactSheetDropTarget*(UiWindow window)> contactSheetViewOf;
    std::function<int(ContactSheetDropTarget* target, DropRecord& record)> contactSheetDrop;

    // The display: the three colour bytes shown for a pixel of a view, in the
    // order the pixel-information window gives them; false when unknown.
    std::function<bool(const ViewContext* view, Point16 point, std::uint8_t (&colour)[3])> pixelColourAt;
};

// The one set of hooks of the process.
AppSubsystemHooks& AppSubsystems();
