#pragma once
// Where the application object reaches the subsystems that start, idle and
// stop with it: the display converters, the colour palette and
// pixel-information windows, the painting engine's tool manager and tablet,
// the plug-ins, the scanner interface and the document templates. The wiring
// file of the program (shell/app/wiring.cpp) fills these ports; an empty one
// is skipped (or answers the value named beside it), so the program starts and
// stops in order whatever is built, and the wiring file lists the empty ones.

#include <cstdint>
#include <string>
#include <vector>

#include "core/ui_state.h"
#include "platform/geometry.h"
#include "platform/menu_items.h"
#include "platform/messages.h"
#include "platform/port.h"

class ContactSheetDropTarget;
struct DropRecord;
struct ImageRecord;
struct ViewContext;

struct AppSubsystemPorts {
    // Screen palette and display converters (start-up and shut-down).
    Port<void()> displayStartup{"AppSubsystems.displayStartup"};
    Port<void()> displayShutdown{"AppSubsystems.displayShutdown"};
    // The main window, once it exists, handed to the engine modules (the
    // display queries the screen through it).
    Port<void(UiWindow mainWindow)> mainWindowReady{"AppSubsystems.mainWindowReady"};

    // The painting engine: tool manager and its hooks, started with the store;
    // the stroke engine's callbacks; the paper texture; the tablet.
    Port<void()> toolManagerStartup{"AppSubsystems.toolManagerStartup"};
    Port<void()> paintColorsReset{"AppSubsystems.paintColorsReset"};
    Port<int()> loadPaperTexture{"AppSubsystems.loadPaperTexture"};  // empty: 0, nothing loaded
    Port<void()> tabletLoad{"AppSubsystems.tabletLoad"};
    Port<void()> tabletUnload{"AppSubsystems.tabletUnload"};
    // The engines' start-up with the image store: the text objects, then the
    // image operations.
    Port<void()> enginesStartup{"AppSubsystems.enginesStartup"};

    // Floating windows opened after the main frame.
    Port<void()> colorPaletteOpen{"AppSubsystems.colorPaletteOpen"};
    // Shows or hides the colour palette window at a point of the main
    // window's client area, as "PalettePos" left it.
    Port<void(bool shown, Point16 clientPos)> colorPaletteShow{"AppSubsystems.colorPaletteShow"};
    // Saves "PalettePos" and closes the colour palette window.
    Port<void()> colorPaletteClose{"AppSubsystems.colorPaletteClose"};
    Port<void()> pixelInfoCreate{"AppSubsystems.pixelInfoCreate"};
    Port<void()> pixelInfoDestroy{"AppSubsystems.pixelInfoDestroy"};

    // Plug-ins: scanned after the main window is shown; their commands come
    // first in the command routing (a nonzero answer ends the routing).
    Port<void()> pluginScan{"AppSubsystems.pluginScan"};
    Port<int(std::uint32_t id)> pluginRunCommand{"AppSubsystems.pluginRunCommand"};
    Port<int(std::uint32_t id, void* commandUi)> pluginUpdateCommand{"AppSubsystems.pluginUpdateCommand"};
    Port<void()> pluginFreeAll{"AppSubsystems.pluginFreeAll"};
    // Puts the plug-ins' items in place of their placeholders in a menu
    // loaded from the resource library.
    Port<void(std::vector<MenuItem>& menu)> pluginMenus{"AppSubsystems.pluginMenus"};

    // Scanner interface: identity (string 2), the message loop's hook before
    // translation (true: the enabled source took the message, which goes no
    // further), unload, and the Select Source and Acquire commands with
    // their enabling (empty: disabled).
    Port<void(const std::string& identity)> scannerSetIdentity{"AppSubsystems.scannerSetIdentity"};
    Port<bool(const Msg& message)> scannerForwardMessage{"AppSubsystems.scannerForwardMessage"};
    Port<void()> scannerUnload{"AppSubsystems.scannerUnload"};
    Port<bool()> scannerCommandsEnabled{"AppSubsystems.scannerCommandsEnabled"};
    Port<void()> scannerSelectSource{"AppSubsystems.scannerSelectSource"};
    Port<void()> scannerAcquire{"AppSubsystems.scannerAcquire"};

    // Document templates: opening a file as a document (empty: cannot open),
    // a new document made from an image record (empty: none made), and the
    // idle turns of the child frames, answering whether they have more to do
    // (a contact sheet loads one thumbnail a turn).
    Port<bool(const std::string& path)> openDocumentFile{"AppSubsystems.openDocumentFile"};
    Port<bool(ImageRecord* record)> openImageRecord{"AppSubsystems.openImageRecord"};
    // The New-image dialog on a fresh record (true: the user chose OK), and
    // the record made the source of the next new document.
    Port<bool(ImageRecord* record)> newImageDialog{"AppSubsystems.newImageDialog"};
    Port<void(ImageRecord* record)> setNewDocumentSource{"AppSubsystems.setNewDocumentSource"};
    Port<bool(int count)> framesIdle{"AppSubsystems.framesIdle"};

    // Contact sheets: their caption options, read with the preferences and
    // written with them;
    Port<void()> contactSheetCaptionLoad{"AppSubsystems.contactSheetCaptionLoad"};
    Port<void()> contactSheetCaptionSave{"AppSubsystems.contactSheetCaptionSave"};
    // the view (its drop interface) that owns a window, and
    // its drop handler.
    Port<ContactSheetDropTarget*(UiWindow window)> contactSheetViewOf{"AppSubsystems.contactSheetViewOf"};
    // whether a window is a contact sheet's that takes no files;
    Port<bool(UiWindow window)> contactSheetRefuses{"AppSubsystems.contactSheetRefuses"};
    Port<int(ContactSheetDropTarget* target, DropRecord& record)> contactSheetDrop{"AppSubsystems.contactSheetDrop"};

    // The display: the three colour bytes shown for a pixel of a view, in the
    // order the pixel-information window gives them; false when unknown.
    Port<bool(const ViewContext* view, Point16 point, std::uint8_t (&colour)[3])> pixelColourAt{"AppSubsystems.pixelColourAt"};
};

// The one set of these ports in the process.
AppSubsystemPorts& AppSubsystems();
