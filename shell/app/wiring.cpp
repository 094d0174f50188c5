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

#include "dialogs/dialog_drawing.h"
#include "document/edit_commands.h"
#include "document/floating_piece.h"
#include "document/ports.h"
#include "document/selection_mask.h"
#include "formats/formats_startup.h"
#include "formats/open_image.h"
#include "formats/ports.h"
#include "image_document/image_document_data.h"
#include "operations/blur_dialogs.h"
#include "operations/effect_layer.h"
#include "operations/gaussian_blur.h"
#include "operations/mode_convert.h"
#include "operations/operations_startup.h"
#include "operations/option_dialogs.h"
#include "operations/ports.h"
#include "operations/tone_preview.h"
#include "paint/paper_texture.h"
#include "paint/ports.h"
#include "paint/tablet_pressure.h"
#include "paint/tool_manager.h"
#include "platform/port.h"
#include "platform/qt/message_loop.h"
#include "services/ports.h"
#include "shell/app_commands.h"
#include "shell/doc_templates.h"
#include "shell/image_window.h"
#include "document/image_record.h"
#include "shell/product_frame.h"
#include "shell/round_rect_tool.h"
#include "shell/project_thumbnail.h"
#include "shell/view_members.h"
#include "tools/text_object_list.h"
#include "tools/texture_dialog.h"
#include "paint/paint_tool_mouse.h"
#include "tools/colour_picker.h"
#include "view/display_device.h"
#include "view/display_startup.h"
#include "view/ports.h"
#include "view/image_file_placeholder.h"
#include "view/pixel_info.h"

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
    // An image file's preview: drawn in a view, printed, kept as a thumbnail
    // file, and the conversion and thumbnail-making it loads an image with.
    "Formats.convertTo24",
    "Formats.drawPreviewRows",
    "Formats.makeThumbnail",
    "Formats.printDrawPreview",
    "Formats.writeThumbnailFile",
    // Photo CD sources of projects: their format objects, discs and paths.
    "Project.discChooser",
    "Project.makeFormatObject",
    "Project.mapSource",
    "Project.readDiscId",
    // Journal entries of operations not built yet: the geometric transforms
    // and the crop, the clean-ups and the blend fills.
    "Operation.blendFillApply",
    "Operation.cropImage",
    "Operation.removeMoire",
    "Operation.replayTransform",
    "Operation.rightAngleTransform",
    // The selection tools' masks and settings, the feather and border widths
    // in the image's scale, and the shared point list they are drawn with.
    "Edit.borderGet",
    "Edit.borderScaled",
    "Edit.featherGet",
    "Edit.featherScaled",
    "Edit.pointListAdd",
    "Edit.pointListAt",
    "Edit.pointListCount",
    "Edit.pointListLock",
    "Edit.pointListReset",
    "Edit.pointListUnlock",
    "Edit.selectionTool",
    "Edit.toolGetSettings",
    "Edit.toolSetSettings",
    // The effect layer's crop and right-angle transforms, and the view
    // services it asks for a plane's mode and colour and a palette's serial
    // number (until the views answer, the plain rules apply).
    "Effect.cropImage",
    "Effect.nextSerialNumber",
    "Effect.rightAngleTransformRegion",
    "Effect.selectionPlaneColor",
    "Effect.selectionPlaneMode",
    // The painting tools' strokes and feedback around a view's paint, and the
    // screen width the zoom fits to (the display answers while it is empty).
    "Band.strokeInProgress",
    "Band.toolFeedback",
    "Zoom.screenWidth",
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
    // The pixel-information window, and the colour of a pixel for it and the
    // status bar.
    app.pixelInfoCreate = &PixelInfoWindowCreate;
    app.pixelInfoDestroy = &PixelInfoWindowDestroy;
    app.pixelColourAt = [](const ViewContext* view, Point16 point, std::uint8_t (&colour)[3]) {
        return PixelColourAt(view, point.x, point.y, colour);
    };
    AppCommands().pixelInfoShow = &PixelInfoWindowToggle;
    // The engines' start-up with the image store: the text objects first, then
    // the image operations.
    app.enginesStartup = [] {
        TextObjectsStartup();
        OperationsStartup();
    };
    // A long repaint yields to input waiting for any window but keys meant
    // for the main window; text objects float over the pixels, so every
    // paint of a view draws them; a zoom relayouts the view; the adjustment
    // preview runs its tone tables over the display rows.
    ViewPorts& view = ViewLayer();
    view.band.userInterrupt = [] { return InputPending(static_cast<Hwnd>(DisplayGetBitsTarget())); };
    view.band.textObjectsPaint = [](ViewContext* target, const Rect16& windowRect) {
        TextObjectsPaint(target, windowRect, false);
    };
    view.zoom.imageChanged = [](ViewContext* target) { ViewImageChanged(target, 0); };
    view.rows.applyToneTables = &ApplyToneTablesRows;
    // The file formats, with the resource pictures that stand in for a
    // missing preview.
    FileFormatsStartup();
    Formats().loadBitmapPixels = &LoadBitmapResourcePixels;
    // The display draws the placeholder of a file without a preview.
    Formats().drawPlaceholder = &DrawImageFilePlaceholder;
    Formats().drawPlaceholderOnWindow = &DrawImageFilePlaceholderOnWindow;
    Formats().runSaveDialog = &RunSaveFileDialogOverToolkit;

    // Projects: their source files come from the file formats, a missing one
    // is looked for in the Open dialog; the text objects are saved in and
    // restored from the project, and a floating piece is placed after replay;
    // the page value goes to the owning document's file object.
    ProjectPorts& project = DocumentEngine().project;
    project.makeSource = &MakeImageFileSource;
    project.openDialog = &FindProjectSourceAgain;
    project.textObjectsSave = [](ImageRecord* image, std::span<std::uint8_t> block) {
        return TextObjectsSave(image, block);
    };
    project.textObjectsExist = &TextObjectsExist;
    // A project carries a thumbnail of its image with the floating text in
    // it; the text goes in under an undo version that is stepped back and
    // dropped once the thumbnail is made.
    project.renderThumbnail = &RenderProjectThumbnail;
    project.textObjectsFlatten = &FlattenTextForThumbnail;
    project.undoStepBackAndDrop = &StepBackAfterThumbnail;
    project.textObjectsRestore = [](ImageRecord* image, std::span<const std::uint8_t> block) {
        return TextObjectsRestore(image, block, true);
    };
    project.ensureMask = [](ImageRecord* image) { return SelectionEnsureMask(image) != 0; };
    project.hasFloating = &ImageHasFloating;
    project.floatApply = &FloatApplyCommand;
    project.handOverPageValue = &ImageDocumentHandOverPageValue;

    // The selection commands repaint the views, fill a cut with the plane's
    // background colour and feather with the blur.
    EditPorts& edit = DocumentEngine().edit;
    edit.invalidateImage = &ViewInvalidateImageRect;
    edit.planeColour = [](ImageRecord* image, std::int16_t code) {
        return SelectionPlaneColor(image, static_cast<std::uint16_t>(code), kPlaneColorBackground);
    };
    edit.feather = &FeatherSelection;

    // The effects repaint the views of their image; the filter commands ask
    // the parameter dialogs and the blur dialogs' last values.
    EffectPorts& effect = OperationsLayer().effect;
    effect.repaintImage = [](ImageRecord* image) { ViewInvalidateImageRectOf(image, nullptr); };
    effect.optionDialogs243Run = [](int kind, EffectOkRoutine onOk) { return OptionDialogs243Run(kind, onOk); };
    effect.gaussianBlurDialogValue = &GaussianBlurDialogValue;
    effect.unsharpMaskDialogValues = &UnsharpMaskDialogValues;

    // A project's journal replayed: the effects, the selection and floating
    // piece commands, and the type conversions.
    OperationPorts& operation = DocumentEngine().operation;
    operation.clearPendingFilterCode = &EffectClearPending;
    operation.runEffect = &EffectReplay;
    operation.replaySelectionOp = &ReplaySelectionOp;
    operation.replayFloatOp = &ReplayFloatOp;
    operation.convertMode = [](ImageRecord* image, std::int16_t, std::uint16_t code, PayloadSpan payload) {
        return ModeReplay(image, code, payload);
    };
    // Journal replay paints its strokes through the paint mouse handler's replay.
    operation.brushStrokeReplay = [](ImageRecord* image, std::int16_t parameter, std::int16_t toolKind,
                                     PayloadSpan brush, std::span<const Point16> points) {
        return BrushStrokeReplay(image, parameter, toolKind, brush, points);
    };

    // The painting engine: the paper texture its brushes' grain reads, the
    // pen pressure the views feed it, and the colour dialog its colour
    // slots open.
    app.loadPaperTexture = &LoadPaperTexture;
    app.tabletLoad = [] { (void)TabletLoad(); };
    app.tabletUnload = &TabletUnload;
    Paint().colourPicker = &ColorPicker;
    // The text tool's panel sets the style and font of new text, and of the
    // selected text object of a view's image.
    Paint().textSettings = [](ViewContext* view, int bold, int italic, int underline, int alignment,
                              std::string_view face, int size) {
        TextObjectsSetBold(view, bold);
        TextObjectsSetItalic(view, italic);
        TextObjectsSetUnderline(view, underline);
        TextObjectsSetAlignment(view, alignment);
        (void)TextObjectsSetFontFromPanel(view, face, size);
    };

    // The tool-option bar's Texture... button opens the paper texture dialog
    // over the painting engine's texture; its Font... button and the text
    // panel's style buttons act on the current view's text objects.
    TextureSetServices({&LoadPaperTexture,
                        [](const std::string& path, int strength, int flag, int mode) {
                            return PaperTextureRead(path, strength, flag, mode);
                        },
                        [](int& width, int& height, const std::uint8_t*& pixels) {
                            return PaperTextureGet(&width, &height, &pixels);
                        }});
    ProductFrameHooks frame;
    frame.textureDialog = &TextureDialog;
    frame.textChooseFont = [] { return TextObjectsChooseFont(GetCurrentViewContext()); };
    frame.textGetBold = [] { return TextObjectsGetBold(GetCurrentViewContext()); };
    frame.textGetItalic = [] { return TextObjectsGetItalic(GetCurrentViewContext()); };
    frame.textGetUnderline = [] { return TextObjectsGetUnderline(GetCurrentViewContext()); };
    frame.textGetAlignment = [] { return TextObjectsGetAlignment(GetCurrentViewContext()); };
    frame.textSetBold = [](int on) { TextObjectsSetBold(GetCurrentViewContext(), on); };
    frame.textSetItalic = [](int on) { TextObjectsSetItalic(GetCurrentViewContext(), on); };
    frame.textSetUnderline = [](int on) { TextObjectsSetUnderline(GetCurrentViewContext(), on); };
    frame.textSetAlignment = [](int alignment) { TextObjectsSetAlignment(GetCurrentViewContext(), alignment); };
    SetProductFrameHooks(std::move(frame));

    // The rounded-rectangle tool draws its drag on the views, and a tool
    // change drops a drag in progress.
    InstallViewDragFeedback();
    ToolFinishParticipants finish;
    finish.shapeToolIsActive = &RoundRectToolActive;
    finish.shapeToolCancel = [] { (void)RoundRectToolCancel(); };
    ToolSetFinishParticipants(std::move(finish));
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
    DocumentEngine();
    Formats();
    OperationsLayer();
    ViewLayer();
    Paint();
    const std::vector<PortState> ports = AllPorts();
    const std::vector<std::string>& unbuilt = UnbuiltPorts();
    [[maybe_unused]] const auto listed = [&](const std::string& name) {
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
