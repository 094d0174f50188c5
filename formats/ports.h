#pragma once
// What the file formats call in the layers above them. The program's wiring
// file (shell/app/wiring.cpp) fills these ports; the formats library itself
// draws nothing, so it and the file readers' fuzzers build without the
// windowing layer.

#include "platform/geometry.h"
#include "platform/messages.h"
#include "platform/port.h"

class CImageFileBase;
class Dc;
struct SaveDialogAnswer;
struct SaveDialogRequest;

struct FormatsPorts {
    // An image file's placeholder, for a file without a preview: a hatched
    // rectangle with a line of text, centred in rect (changed to where it
    // went), drawn on a device context or on a window.
    Port<void(CImageFileBase& file, Dc& dc, Rect16& rect)> drawPlaceholder{"Formats.drawPlaceholder"};
    Port<void(CImageFileBase& file, Hwnd window, Rect16& rect)> drawPlaceholderOnWindow{
        "Formats.drawPlaceholderOnWindow"};
    // The toolkit's Save dialog (asking before an existing file is
    // replaced): fills the answer.
    Port<void(const SaveDialogRequest& request, SaveDialogAnswer* answer)> runSaveDialog{"Formats.runSaveDialog"};
};

// The one set of these ports in the process.
FormatsPorts& Formats();
