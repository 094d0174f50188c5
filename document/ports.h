#pragma once
// What the document engine calls in the layers above it: the text objects and
// the floating piece of the tools, the views and the system clipboard, the file formats' source files and Open
// dialog, the image documents, and renderers that are not built yet. The
// program's wiring file (shell/app/wiring.cpp) fills these ports.

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "document/clipboard.h"
#include "document/image_project.h"
#include "document/operation_layer.h"
#include "platform/geometry.h"
#include "platform/port.h"
#include "platform/status.h"

class MarqueeView;
struct ImageRecord;
struct SelToolSettings;
struct ViewContext;

// A project (*.jnl) when it is written, read and replayed.
struct ProjectPorts {
    // Renders the image's full rectangle into out (geometry.Bytes() bytes).
    Port<Status(ImageRecord* image, const ThumbnailGeometry& geometry, std::span<std::uint8_t> out)>
        renderThumbnail{"Project.renderThumbnail"};
    // Writes the image's text objects into block (the side block's size).
    Port<Status(ImageRecord* image, std::span<std::uint8_t> block)> textObjectsSave{"Project.textObjectsSave"};
    // True when the image has text objects; they are then rendered into its
    // pixels under a new undo version for the thumbnail, and the version is
    // stepped back and dropped once the thumbnail is made.
    Port<bool(const ImageRecord* image)> textObjectsExist{"Project.textObjectsExist"};
    Port<Status(ImageRecord* image)> textObjectsFlatten{"Project.textObjectsFlatten"};
    Port<void(ImageRecord* image)> undoStepBackAndDrop{"Project.undoStepBackAndDrop"};
    // Restores (and registers) the text objects of a block read from the file.
    Port<Status(ImageRecord* image, std::span<const std::uint8_t> block)> textObjectsRestore{
        "Project.textObjectsRestore"};
    // A new source object for an ordinary image file; null when none can be made.
    Port<std::unique_ptr<ProjectSourceFile>()> makeSource{"Project.makeSource"};
    // A source object for a described Photo CD image.
    Port<std::unique_ptr<ProjectSourceFile>(std::span<const std::uint8_t> info)> makeFormatObject{
        "Project.makeFormatObject"};
    // A replacement for a source path; false when there is none.
    Port<bool(std::string* path)> mapSource{"Project.mapSource"};
    Port<bool(const std::string& path, DiscId* id)> readDiscId{"Project.readDiscId"};
    // Looks for the disc in the drives; true and *path set when found.
    Port<bool(std::string* path, const DiscId& id)> discChooser{"Project.discChooser"};
    // The Open dialog at *path's folder and name; true and *path set when a file was picked.
    Port<bool(std::string* path)> openDialog{"Project.openDialog"};
    // Makes the image's selection mask record; false when it cannot.
    Port<bool(ImageRecord* image)> ensureMask{"Project.ensureMask"};
    Port<bool(const ImageRecord* image)> hasFloating{"Project.hasFloating"};
    Port<Status(ImageRecord* image, std::int16_t channelCode, int command, Point16 corner)> floatApply{
        "Project.floatApply"};
    // The owning document's file object takes the source's page value.
    Port<void(ImageRecord* image, std::uint32_t value)> handOverPageValue{"Project.handOverPageValue"};
};

// A journal entry turned back into the operation that made it, with
// positions in the image's pixels; an empty port fails the entry with
// kReplayStatusNoOperation.
struct OperationPorts {
    // The effect layer's pending filter target, forgotten before any replay.
    Port<void()> clearPendingFilterCode{"Operation.clearPendingFilterCode"};
    Port<Status(ImageRecord* image, std::int16_t parameter, std::int16_t mode, std::int16_t flags,
                std::int16_t effectId, PayloadSpan payload)>
        runEffect{"Operation.runEffect"};
    Port<Status(ImageRecord* image, std::int16_t parameter, PayloadSpan payload)> replayTransform{
        "Operation.replayTransform"};
    Port<Status(ImageRecord* image, std::int16_t parameter)> cropImage{"Operation.cropImage"};
    Port<Status(ImageRecord* image, std::int16_t parameter, std::uint16_t subOperation, PayloadSpan payload)>
        replaySelectionOp{"Operation.replaySelectionOp"};
    Port<Status(ImageRecord* image, std::int16_t parameter, std::uint16_t subOperation, PayloadSpan payload)>
        replayFloatOp{"Operation.replayFloatOp"};
    Port<Status(ImageRecord* image, std::int16_t parameter, std::uint16_t subOperation, PayloadSpan payload)>
        bandRunOperation{"Operation.bandRunOperation"};
    Port<Status(ImageRecord* image, std::int16_t parameter, std::int16_t mode, std::int16_t flags,
                std::int16_t effectId, PayloadSpan payload)>
        rightAngleTransform{"Operation.rightAngleTransform"};
    Port<Status(ImageRecord* image, std::int16_t value, Rect16 rect)> removeMoire{"Operation.removeMoire"};
    // settings: the fill's payload with its points in pixels.
    Port<Status(ImageRecord* image, std::int16_t parameter, std::int16_t kind, PayloadSpan settings)>
        blendFillApply{"Operation.blendFillApply"};
    // brush: the first kBrushSettingsBytes of the brush settings; points in pixels.
    Port<Status(ImageRecord* image, std::int16_t parameter, std::int16_t toolKind, PayloadSpan brush,
                std::span<const Point16> points)>
        brushStrokeReplay{"Operation.brushStrokeReplay"};
    // An image type conversion; subOperation is its operation code.
    Port<Status(ImageRecord* image, std::int16_t parameter, std::uint16_t subOperation, PayloadSpan payload)>
        convertMode{"Operation.convertMode"};
    // The automatic colour stretch: its recorded hue and saturation maps.
    Port<Status(ImageRecord* image, std::int16_t parameter, PayloadSpan payload)> replayAutoColour{
        "Operation.replayAutoColour"};
};

// The selection and floating-piece commands.
struct EditPorts {
    // The views' drawing of the selection's marquee (not owned); null or
    // empty: the marquee is not drawn.
    Port<MarqueeView*()> marqueeView{"Edit.marqueeView"};
    // Repaints an image rectangle (null: the whole image) in its views.
    Port<void(const Rect16* rect)> invalidateImage{"Edit.invalidateImage"};
    // The plane colour used to fill a cut.
    Port<std::uint32_t(ImageRecord* image, std::int16_t channelCode)> planeColour{"Edit.planeColour"};
    // Builds the new mask of a selection tool from the shared point list.
    Port<Status(ImageRecord* image, std::int16_t channelCode, std::int16_t value, std::int16_t kind,
                std::int32_t value32)>
        selectionTool{"Edit.selectionTool"};
    Port<Status(ImageRecord* image, int width)> feather{"Edit.feather"};
    Port<int(ImageRecord* image, int width)> featherScaled{"Edit.featherScaled"};
    Port<int(ImageRecord* image, int width)> borderScaled{"Edit.borderScaled"};
    Port<int()> featherGet{"Edit.featherGet"};
    Port<int()> borderGet{"Edit.borderGet"};
    Port<void(SelToolSettings* out, int kind)> toolGetSettings{"Edit.toolGetSettings"};
    Port<void(const SelToolSettings& settings, int kind)> toolSetSettings{"Edit.toolSetSettings"};
    // The shared point list.
    Port<bool()> pointListLock{"Edit.pointListLock"};
    Port<void()> pointListUnlock{"Edit.pointListUnlock"};
    Port<int()> pointListCount{"Edit.pointListCount"};
    Port<Point16(int index)> pointListAt{"Edit.pointListAt"};
    Port<void()> pointListReset{"Edit.pointListReset"};
    Port<void(Point16 point)> pointListAdd{"Edit.pointListAdd"};
};

// The floating piece, while it is dragged and dropped.
struct FloatingPorts {
    // The image operations' solid fill (effect 9) of the selected part of rect
    // in the channels of channelCode; fill kind 1, 3 or 4 (one, three or four
    // channels); channel k takes byte k of colour. Empty: the fill blends the
    // colour through the selection mask itself.
    Port<Status(ImageRecord* image, const Rect16& rect, std::int16_t channelCode, std::int16_t fillKind,
                std::uint32_t colour)>
        solidFill{"Floating.solidFill"};
    // The display tone tables over a row of pixels (the overlay's convert flag).
    Port<void(std::uint8_t* row, int count, int bytesPerPixel)> applyToneTables{"Floating.applyToneTables"};
    // The current tool kind of the tool manager (0 when unknown).
    Port<int()> currentToolKind{"Floating.currentToolKind"};
    // The floating-piece command applied at the end of a drag.
    Port<Status(ImageRecord* image, std::int16_t channelCode, int code, Point16 point)> applyCommand{
        "Floating.applyCommand"};
    // Auto-scroll while dragging: whether the view point needs a scroll, and the scroll.
    Port<bool(ViewContext* view, Point16 windowPoint)> pointNeedsScroll{"Floating.pointNeedsScroll"};
    Port<void(ViewContext* view, Point16 windowPoint)> autoScroll{"Floating.autoScroll"};
    // Inverts a window rectangle of the view (the piece's outline).
    Port<void(ViewContext* view, const Rect16& rect)> xorRectangle{"Floating.xorRectangle"};
};

// The clipboard engine: the view's copy buffer, the system clipboard and the
// display's palette.
struct ClipboardPorts {
    // The view's copy buffer and its release (frees its pixels, handle 0).
    Port<CopyBuffer*()> copyBuffer{"Clipboard.copyBuffer"};
    Port<void()> releaseCopyBuffer{"Clipboard.releaseCopyBuffer"};
    // The system clipboard, opened for the main window.
    Port<bool()> open{"Clipboard.open"};
    Port<void()> empty{"Clipboard.empty"};
    Port<int()> close{"Clipboard.close"};
    Port<bool()> hasDib{"Clipboard.hasDib"};
    Port<Status(std::vector<std::byte>* out)> getDib{"Clipboard.getDib"};
    Port<bool(std::vector<std::byte> packed)> setDib{"Clipboard.setDib"};
    // The display's lookup table and its 226-entry palette.
    Port<void(std::uint8_t table[256])> displayLookup{"Clipboard.displayLookup"};
    Port<void(std::uint8_t entries[kClipDisplayPaletteEntries][3])> displayPalette{"Clipboard.displayPalette"};
};

// Undo and redo.
struct UndoPorts {
    // A step that changed only the side block (the text objects) of the
    // current plane: the old and new blocks (null: none) narrow rect, which
    // holds the whole image, to the area whose objects changed. Empty: the
    // whole image counts as changed.
    Port<void(const void* oldBlock, const void* newBlock, Rect16* rect)> sideBlockChanged{
        "Undo.sideBlockChanged"};
};

struct DocumentPorts {
    ProjectPorts project;
    OperationPorts operation;
    EditPorts edit;
    FloatingPorts floating;
    ClipboardPorts clipboard;
    UndoPorts undo;
};

// The one set of these ports in the process.
DocumentPorts& DocumentEngine();
