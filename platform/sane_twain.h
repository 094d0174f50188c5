#pragma once
// The program's scanner source manager, built over the system's scanner
// access library (libsane, loaded when the manager is opened, so a machine
// without it simply has no manager). Each device the library lists is one
// source. The manager answers the triplets the scanner control and transfer
// code sends; its two dialogs (choosing a source, and a source's own dialog
// with its scan mode and resolution) are the interface's, handed in as
// functions so the Qt side draws them.
//
// A source's dialog reaches the program through the message loop: Scan posts
// a scanner event of "transfer ready", Cancel one of "close request", to the
// window given when the manager was opened; the program hands every message
// to the manager (DAT_EVENT / MSG_PROCESSEVENT), which claims its own.
//
// The source chosen last is the default one, kept in the settings
// ([Scanner] Source).
//
// Images come as grey (1 or 8 bits) or RGB rows of 8 bits per sample (a
// three-pass device's colour frames as the planes of one image); one image
// per scan, or from a document feeder every page it holds, one after another, by memory transfer or by file transfer: the source then
// writes the whole scan to the file named at setup, as TIFF, BMP or JFIF.

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/twain.h"

// Msg::id of the scanner events the manager posts (Msg kind User).
constexpr std::uint32_t kScannerEventMessage = 0x5C4E;

// What a source's own dialog offers and where its buttons go.
struct ScannerSourceDialog {
    std::string title;  // the device's name
    std::vector<std::string> modes;
    int mode = 0;  // index into modes
    std::vector<int> resolutions;  // dots per inch
    int resolution = 0;  // index into resolutions
    // Where the paper comes from (the glass, a document feeder); empty when
    // the device has one place only.
    std::vector<std::string> paperSources;
    int paperSource = 0;  // index into paperSources
    // Scan: the chosen mode, resolution and paper source (indexes). Cancel:
    // the source asks to be closed.
    std::function<void(int mode, int resolution, int paperSource)> scan;
    std::function<void()> cancel;
};

struct ScannerInterface {
    // The source chooser: the sources' names and the current one; answers the
    // chosen index, or -1 when the user cancelled.
    std::function<int(const std::vector<std::string>& names, int current)> chooseSource;
    // Shows the source's dialog without waiting; closeSourceDialog takes it away.
    std::function<void(TW_HANDLE parent, const ScannerSourceDialog& dialog)> showSourceDialog;
    std::function<void()> closeSourceDialog;
};

// The manager over libsane ("libsane.so.1"), or null when the library or one
// of its entry points is missing.
std::unique_ptr<TwainSourceManager> SaneSourceManagerLoad(ScannerInterface ui);

// The resolutions offered for a device's range: the usual ones inside it, and
// the current value when it is none of them, in ascending order.
std::vector<int> ScannerResolutionChoices(int minimum, int maximum, int current);
