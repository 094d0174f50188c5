#pragma once
// What the file formats call in the layers above them. The program's wiring
// file (shell/app/wiring.cpp) fills these ports; the formats library itself
// draws nothing, so it and the file readers' fuzzers build without the
// windowing layer.

#include <cstdint>
#include <memory>
#include <span>
#include <string>

#include "platform/geometry.h"
#include "platform/memory_block.h"
#include "platform/messages.h"
#include "platform/port.h"
#include "platform/status.h"

class CImageFileBase;
class Dc;
class MetafileCanvas;
struct ImageRecord;
struct ImportFilterEntry;
struct OpenDialogAnswer;
struct OpenDialogRequest;
struct PreviewDescription;
struct SaveDialogAnswer;
struct SaveDialogRequest;
struct ViewContext;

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

    // What an image file's preview needs of the display, printing,
    // thumbnail-file and conversion layers. The preview rows drawn into the
    // view context's window at (left, top):
    Port<void(ViewContext* context, const PreviewDescription& preview, int left, int top)> drawPreviewRows{
        "Formats.drawPreviewRows"};
    // the preview printed at (left, top) of the page;
    Port<void(const PreviewDescription& preview, int left, int top)> printDrawPreview{"Formats.printDrawPreview"};
    // the preview written beside the image file when thumbnails are kept (its
    // result; empty: 0);
    Port<int(CImageFileBase& file, std::span<const std::uint8_t> bits, std::uint16_t width,
             std::uint16_t bytesPerRow, std::uint16_t height, std::uint16_t bitsPerPixel)>
        writeThumbnailFile{"Formats.writeThumbnailFile"};
    // an image converted to 24 bits per pixel (0 or a failure);
    Port<Status(ImageRecord* record)> convertTo24{"Formats.convertTo24"};
    // the file's thumbnail made from the image, ending in SetPreview (0 or a
    // failure).
    Port<Status(CImageFileBase& file, ImageRecord* record)> makeThumbnail{"Formats.makeThumbnail"};

    // The Open dialog: runs the toolkit's dialog for the request and fills
    // the answer (empty: nothing is picked); the application's graphics
    // import filters for its list of types (empty: none).
    Port<void(const OpenDialogRequest& request, OpenDialogAnswer* answer)> runOpenDialog{"Formats.runOpenDialog"};
    Port<const ImportFilterEntry*()> importFilters{"Formats.importFilters"};

    // A new palette serial number for an image read from a file; empty: the
    // next image id serves.
    Port<std::uint16_t()> paletteSerialNumber{"Formats.paletteSerialNumber"};

    // The screen's correction table, copied into the colours a BMP is written
    // with in the memory form (for the clipboard); answers false (no
    // correction) when the record turns display correction off or there is
    // no screen table. Empty: colours are written as they are.
    Port<bool(const ImageRecord* record, std::span<std::uint8_t, 256> table)> bmpDisplayLookup{
        "Formats.bmpDisplayLookup"};

    // A picture of the resource library as 4-byte pixels (255, red, green,
    // blue), for a file without a stored preview; empty: no picture.
    Port<BlockHandle(std::uint32_t id, int& width, int& height)> loadBitmapPixels{"Formats.loadBitmapPixels"};

    // A white picture of this size that a metafile is played into; null when
    // the memory is refused.
    Port<std::unique_ptr<MetafileCanvas>(int width, int height)> makeMetafileCanvas{"Formats.makeMetafileCanvas"};

    // A file time (seconds since 1970) as the contact sheets show it: the
    // local short date, a blank and the local time.
    Port<std::string(std::int64_t seconds)> formatFileTime{"Formats.formatFileTime"};
};

// The one set of these ports in the process.
FormatsPorts& Formats();
