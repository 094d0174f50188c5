// How the program is put together. Every layer that calls a higher one
// declares its ports in its own ports.h; this file, and only this file, fills
// them, in the order the program starts. Read it to see which subsystem
// answers which call.

#include "shell/app/wiring.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <fstream>
#include <memory>
#include <new>
#include <utility>
#include <vector>

#include "catalog/caption_options.h"
#include "catalog/date_formats.h"
#include "catalog/photo_cd_disc.h"
#include "catalog/ports.h"
#include "shell/entry_info.h"
#include "shell/file_info_dialog.h"
#include "core/ports.h"
#include "core/ui_state.h"
#include "dialogs/dialog_drawing.h"
#include "dialogs/font_dialog.h"
#include "document/clipboard.h"
#include "document/edit_commands.h"
#include "document/floating_piece.h"
#include "document/operation_layer.h"
#include "document/ports.h"
#include "view/zoom.h"
#include "document/selection_mask.h"
#include "devices/print_job.h"
#include "formats/formats_startup.h"
#include "formats/image_file.h"
#include "formats/journal_file.h"
#include "formats/open_dialog.h"
#include "formats/open_image.h"
#include "formats/ports.h"
#include "formats/thumbnail_file.h"
#include "image_document/image_document_data.h"
#include "image_document/ports.h"
#include "operations/ui/blur_dialogs.h"
#include "operations/auto_fix.h"
#include "operations/effect_layer.h"
#include "operations/gaussian_blur.h"
#include "operations/image_transform.h"
#include "operations/mode_convert.h"
#include "operations/moire.h"
#include "operations/operations_startup.h"
#include "operations/ui/option_dialogs.h"
#include "operations/ports.h"
#include "operations/selection_builder.h"
#include "operations/tone_preview.h"
#include "paint/paint_startup.h"
#include "paint/paint_tool_mouse.h"
#include "paint/paper_texture.h"
#include "paint/point_list.h"
#include "paint/selection_tool_settings.h"
#include "paint/paint_swatch.h"
#include "paint/outline_tracker.h"
#include "paint/ports.h"
#include "paint/stroke_engine.h"
#include "paint/tablet_pressure.h"
#include "paint/tool_manager.h"
#include "paint/tool_panel.h"
#include "paint/paint_colours.h"
#include "platform/commands.h"
#include "platform/clipboard.h"
#include "platform/dc.h"
#include "platform/port.h"
#include "platform/profile.h"
#include "platform/qt/doc_template.h"
#include "platform/qt/main_frame.h"
#include "platform/qt/message_loop.h"
#include "platform/window.h"
#include "platform/window_dc.h"
#include "services/app_services.h"
#include "platform/qt/metafile_canvas.h"
#include "platform/qt/scanner_dialogs.h"
#include "platform/sane_twain.h"
#include "services/ports.h"
#include "shell/app_commands.h"
#include "shell/application.h"
#include "shell/colour_swatch.h"
#include "shell/doc_templates.h"
#include "shell/held_image.h"
#include "shell/image_document.h"
#include "shell/image_view.h"
#include "shell/image_window.h"
#include "shell/main_frame.h"
#include "shell/new_image_dialog.h"
#include "document/image_record.h"
#include "shell/product_frame.h"
#include "shell/fountain_tool.h"
#include "shell/round_rect_tool.h"
#include "shell/shape_tools.h"
#include "shell/project_thumbnail.h"
#include "shell/view_commands.h"
#include "shell/view_feedback.h"
#include "shell/view_members.h"
#include "shell/text_view_surface.h"
#include "store/region_buffers.h"
#include "tools/pattern_fill.h"
#include "tools/ui/paint_tool_options.h"
#include "tools/text_object_list.h"
#include "tools/ui/text_render.h"
#include "tools/ui/text_tool.h"
#include "tools/ui/texture_dialog.h"
#include "paint/paint_tool_mouse.h"
#include "tools/bucket_fill.h"
#include "tools/ui/colour_picker.h"
#include "tools/ui/colour_wheel.h"
#include "tools/ports.h"
#include "tools/ui/selection_options.h"
#include "tools/text_object_list.h"
#include "view/band_draw.h"
#include "view/display_blit.h"
#include "view/display_device.h"
#include "view/display_rows.h"
#include "view/display_startup.h"
#include "view/image_file_placeholder.h"
#include "view/pixel_info.h"
#include "view/pattern_sample.h"
#include "view/ports.h"
#include "view/row_preview.h"
#include "tools/ui/colour_ramp.h"
#include "tools/ui/palette_window.h"
#include "shell/handle_tools.h"
#include "shell/catalog_dialogs.h"
#include "shell/contact_sheet_window.h"
#include "shell/open_chooser.h"
#include "shell/print_dialog.h"
#include "devices/plugin_list.h"
#include "devices/ports.h"
#include "devices/twain_control.h"
#include "devices/twain_transfer.h"
#include "store/file_spec.h"

namespace {

// The ports nothing fills, because the subsystem behind them is not built:
// none any more. The list stays so that the program's test keeps checking
// that every port is filled; it must stay empty.
const std::vector<std::string> kUnbuiltPorts = {};

// The application object of the running program, its main frame and the
// tool panel shown in its tool-option bar (null while there is none).
HVImageApp* RunningApp() { return dynamic_cast<HVImageApp*>(AppServices()); }

CMainFrame* RunningMainFrame()
{
    HVImageApp* program = RunningApp();
    return program ? program->mainFrame() : nullptr;
}

PaletteTool* CurrentBarTool()
{
    CMainFrame* frame = RunningMainFrame();
    return frame ? frame->GetCurrentTool() : nullptr;
}

// Draws on a view's window through a device context of its own.
template <class Draw>
void WithViewDc(ViewContext* view, Draw&& draw)
{
    if (!view || !view->window)
        return;
    const Hwnd h = static_cast<Hwnd>(reinterpret_cast<std::uintptr_t>(view->window));
    if (Dc* dc = GetDC(h)) {
        draw(*dc);
        ReleaseDC(h, dc);
    }
}

// The font dialog's colour button: the program's colour dialog on the text's
// colour, owned by the font dialog; true when the user took a colour.
bool PickTextColour(ColorRef& colour, Hwnd owner)
{
    std::uint8_t rgb[4] = {static_cast<std::uint8_t>(RedOf(colour)), static_cast<std::uint8_t>(GreenOf(colour)),
                           static_cast<std::uint8_t>(BlueOf(colour)), 0};
    std::uint8_t inks[4] = {};
    bool taken = false;
    const auto took = [&](const std::uint8_t* picked, const std::uint8_t*) {
        colour = Rgb(picked[0], picked[1], picked[2]);
        taken = true;
    };
    // The text's colour, not the paint colour: the foreground stays.
    return ColourPickFor(rgb, inks, took, false, owner) != 0 && taken;
}

}  // namespace

void WireProgram()
{
    // The display: screen palette and converters, before the image store; it
    // queries the screen through the main window once there is one.
    AppSubsystemPorts& app = AppSubsystems();
    app.displayStartup = &DisplayStartup;
    CoreLayer().paletteRebuild = &DisplayRebuildWhileStarted;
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
    ViewLayer().pixelInfo.closed = &AppPixelInfoClosed;
    // The colour palette window: opened hidden with the main window, shown
    // where "PalettePos" left it, closed at shut-down; and the palette files
    // it reads and writes.
    app.colorPaletteOpen = [] { ColorPaletteWindow(false); };
    // The crop tool lets its rectangle go when the tool manager finishes it.
    Paint().handleTool29Finish = &HandleToolEnd;
    Paint().handleTool30Finish = [](ViewContext* view, int phase) { (void)ResizeToolHook(view, phase); };
    Paint().handleTool31Finish = [](ViewContext* view, int phase) { (void)RotateToolHook(view, phase); };
    Paint().handleToolWaiting = [] { return HandleToolGetKind() != 0 && !HandleTransformToolActive(); };
    app.colorPaletteShow = &PalWindowShowAt;
    app.colorPaletteClose = &PalWindowSavePos;
    ImageDocumentLayer().paletteFileSave = &PalWindowSaveFile;
    ImageDocumentLayer().paletteFileLoad = &PalWindowLoadFile;
    // A new colour table is seen at once: the display's palette is made
    // again for the view and every view of the image repaints, and the
    // palette window shows the table, the paint colours on their entries.
    ToolsLayer().colours.paletteChanged = [](ViewContext* view) {
        DisplayPaletteRebuild(view);
        ViewInvalidateImageRectOf(view->image, nullptr);
        PalWindowTableEdited(view);
    };
    // The engines' start-up with the image store: the text objects first, then
    // the image operations.
    app.enginesStartup = [] {
        TextObjectsStartup();
        OperationsStartup();
        // The current pattern is an image of the store: it goes before the store.
        if (HVAppServices* services = AppServices())
            services->AddReleaseHook(&PatternFillRelease);
    };
    // An undo step that changed only the text objects repaints just their boxes.
    DocumentEngine().undo.sideBlockChanged = &TextObjectsUndoDiffRect;
    // The pattern command's Open dialog starts in the tile folder, titled
    // with the command's own short name.
    ToolsLayer().pattern.openDialog = [](const std::string& startFolder, std::string& path,
                                         std::int16_t& formatCode) {
        CImageFormatFile file;
        file.SetPathText(startFolder.c_str());
        if (!OpenImageDialogFor(&file, CommandTip(kCmdPatternList)))
            return false;
        path = file.GetPathText();
        formatCode = file.formatCode;
        return true;
    };
    // A long repaint yields to input waiting for any window but keys meant
    // for the main window; text objects float over the pixels, so every
    // paint of a view draws them; a zoom relayouts the view; the adjustment
    // preview runs its tone tables over the display rows.
    ViewPorts& view = ViewLayer();
    view.band.userInterrupt = [] { return InputPending(static_cast<Hwnd>(DisplayGetBitsTarget())); };
    TextViewSurfaceStartup();
    view.band.textObjectsPaint = &TextViewSurfacePaint;
    view.zoom.imageChanged = [](ViewContext* target) { ViewImageChanged(target, 0); };
    view.zoom.screenWidth = [] { return static_cast<int>(DisplayScreenWidth()); };
    view.rows.applyToneTables = &ApplyToneTablesRows;
    // The file formats, with the resource pictures that stand in for a
    // missing preview.
    FileFormatsStartup();
    Formats().loadBitmapPixels = &LoadBitmapResourcePixels;
    // The display draws the placeholder of a file without a preview.
    Formats().drawPlaceholder = &DrawImageFilePlaceholder;
    Formats().drawPlaceholderOnWindow = &DrawImageFilePlaceholderOnWindow;
    Formats().runSaveDialog = &RunSaveFileDialogOverToolkit;
    // An image file's preview rows go through the display converters.
    Formats().drawPreviewRows = &RowPreviewDrawFile;
    // An image file's preview made from its image (converted to 24 bits
    // first), and kept beside it as a thumbnail file when the user asks.
    Formats().convertTo24 = [](ImageRecord* image) { return ConvertImageMode(nullptr, image, kConvertRgb); };
    Formats().makeThumbnail = &MakeImageFileThumbnail;
    // Scaled previews hold grey on the display converters' scale, which is
    // the one the page output takes.
    Formats().printDrawPreview = [](const PreviewDescription& d, int left, int top) {
        PrintDrawPreview(PrintPreview{d.bits, d.width, d.height, d.bytesPerRow, d.bitsPerPixel}, left, top);
    };
    Formats().writeThumbnailFile = &KeepThumbnailFile;
    // Metafiles from graphics import filters are played on a memory surface.
    Formats().makeMetafileCanvas = &MakeMetafileCanvas;
    // Catalog entries show their files' times as the contact sheets do.
    Formats().formatFileTime = [](std::int64_t seconds) {
        const std::time_t time = static_cast<std::time_t>(seconds);
        std::tm local{};
        if (!localtime_r(&time, &local))
            return std::string();
        return FormatDate(local, kDateShort) + " " + FormatTime(local, 0);
    };

    // Projects: their source files come from the file formats, a missing one
    // is looked for in the Open dialog; the text objects are saved in and
    // restored from the project, and a floating piece is placed after replay;
    // the page value goes to the owning document's file object.
    ProjectPorts& project = DocumentEngine().project;
    project.makeSource = &MakeImageFileSource;
    project.openDialog = &FindProjectSourceAgain;
    // A Photo CD source is an image file of the formats like any other; its
    // disc is known by the serial number on it and looked for in the
    // mounted disc drives. Source paths are kept as recorded.
    project.makeFormatObject = &MakePhotoCdSource;
    project.mapSource = [](std::string*) { return false; };
    project.readDiscId = [](const std::string& path, DiscId* id) { return PcdReadDiscId(path, id); };
    project.discChooser = [](std::string* path, const DiscId& id) { return PcdDiscChooser(path, &id); };
    // The contact sheets' caption options go with the preferences.
    AppSubsystems().contactSheetCaptionLoad = [] { ContactSheetCaptionLoad(ProfileCurrent()); };
    AppSubsystems().contactSheetCaptionSave = [] { ContactSheetCaptionSave(ProfileCurrent()); };
    // Drops onto the contact sheets' views that take files (a catalog's and
    // a disc's do not: the pointer says so), and the list of discs to pick
    // from.
    AppSubsystems().contactSheetViewOf = [](UiWindow window) -> ContactSheetDropTarget* {
        return ContactSheetDropTargetOfWindow(static_cast<Hwnd>(window));
    };
    AppSubsystems().contactSheetRefuses = [](UiWindow window) {
        const Hwnd hwnd = static_cast<Hwnd>(window);
        return ContactSheetViewOfWindow(hwnd) != nullptr && ContactSheetDropTargetOfWindow(hwnd) == nullptr;
    };
    AppSubsystems().contactSheetDrop = [](ContactSheetDropTarget* target, DropRecord& record) {
        return target ? target->OnDrop(record) : 0;
    };
    CatalogEngine().chooseDisc = &ChooseDiscDialog;
    // The sheets' information dialogs: a failure to make one is told here.
    CatalogPorts& catalog = CatalogEngine();
    catalog.showImageInfo = &ShowSheetImageInfo;
    catalog.showProjectInfo = &ShowSheetProjectInfo;
    catalog.showNumberInfo = &ShowSheetNumberInfo;
    catalog.showLengthsInfo = &ShowSheetLengthsInfo;
    catalog.showDiscInfo = &ShowSheetDiscInfo;
    catalog.showPhotoCdImageInfo = &ShowSheetPhotoCdImageInfo;
    {
        // The information dialogs describe the sheets' image files and give
        // times in the locale's long date, as the sheets' other dates.
        FileInfoHooks hooks;
        hooks.describe = &DescribeSheetFile;
        hooks.formatDate = [](std::int64_t seconds) {
            const std::time_t time = static_cast<std::time_t>(seconds);
            std::tm local{};
            return localtime_r(&time, &local) ? FormatDate(local, 0) : std::string();
        };
        hooks.formatTime = [](std::int64_t seconds) {
            const std::time_t time = static_cast<std::time_t>(seconds);
            std::tm local{};
            return localtime_r(&time, &local) ? FormatTime(local, 0) : std::string();
        };
        FileInfoSetHooks(hooks);
    }
    OpenChooserSetPhotoCdChooser([](CFileSpec& spec) {
        std::string path;
        if (!PcdDiscChooser(&path, nullptr))
            return 0;
        spec = CFileSpec(path.c_str());
        return 1;
    });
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
    // The selection's marquee is drawn by the image views.
    edit.marqueeView = &ImageViewsMarquee;
    edit.planeColour = [](ImageRecord* image, std::int16_t code) {
        return SelectionPlaneColor(image, static_cast<std::uint16_t>(code), kPlaneColorBackground);
    };
    edit.feather = &FeatherSelection;
    // The selection tools: the builder makes the mask from the shared point
    // list with the tools' settings, which the journal keeps with each step.
    edit.selectionTool = &ConvertImageModeCommand;
    edit.featherGet = &SelFeatherGet;
    edit.borderGet = &SelBorderGet;
    edit.featherScaled = [](ImageRecord* image, int width) { return SelWidthScaled(image, width); };
    edit.borderScaled = [](ImageRecord* image, int width) { return SelWidthScaled(image, width); };
    edit.toolGetSettings = &SelToolGetJournalSettings;
    edit.toolSetSettings = &SelToolSetJournalSettings;
    edit.pointListLock = [] { return PointListLock() != nullptr; };
    edit.pointListUnlock = &PointListUnlock;
    edit.pointListCount = [] { return static_cast<int>(PointListPoints().size()); };
    edit.pointListAt = [](int index) {
        const std::span<const Point16> points = PointListPoints();
        return index >= 0 && static_cast<std::size_t>(index) < points.size() ? points[static_cast<std::size_t>(index)]
                                                                             : Point16{};
    };
    edit.pointListReset = [] { (void)PointListReset(); };
    edit.pointListAdd = [](Point16 point) { (void)PointListAdd(point); };

    // The effects repaint the views of their image; the filter commands ask
    // the parameter dialogs and the blur dialogs' last values.
    EffectPorts& effect = OperationsLayer().effect;
    effect.repaintImage = [](ImageRecord* image) { ViewInvalidateImageRectOf(image, nullptr); };
    effect.followImageSize = [](ImageRecord* image) { ViewsFollowImageSize(image); };
    effect.optionDialogs243Run = [](int kind, EffectOkRoutine onOk) { return OptionDialogs243Run(kind, onOk); };
    effect.gaussianBlurDialogValue = &GaussianBlurDialogValue;
    effect.unsharpMaskDialogValues = &UnsharpMaskDialogValues;
    effect.viewCoreCommand = [](ViewContext* target, std::int16_t operation) {
        (void)ViewCoreCommand(target, operation);
    };
    effect.paperTextureDialog = &TextureDialog;
    // The views answer for the plane an effect works on, its colours and the
    // palette serial numbers, which they share with the image ids.
    effect.selectionPlaneMode = &ViewSelectionPlaneMode;
    effect.selectionPlaneColor = &ViewSelectionPlaneColor;
    effect.nextSerialNumber = [] { return static_cast<std::int16_t>(NextSerialNumber()); };
    Formats().paletteSerialNumber = &NextSerialNumber;
    // Crop and the mirror and right-angle effects change the geometry.
    effect.cropImage = [](ImageRecord* image, std::uint16_t code) { return CropImage(image, code); };
    effect.rightAngleTransformRegion = &RightAngleTransformRegion;

    // A project's journal replayed: the effects, the selection and floating
    // piece commands, and the type conversions.
    OperationPorts& operation = DocumentEngine().operation;
    operation.clearPendingFilterCode = &EffectClearPending;
    operation.runEffect = &EffectReplay;
    operation.replaySelectionOp = &ReplaySelectionOp;
    operation.replayFloatOp = &ReplayFloatOp;
    // The geometric transforms: a free transform at the image's size, the
    // crop to the replayed selection, the right-angle effects.
    operation.replayTransform = [](ImageRecord* image, std::int16_t parameter, PayloadSpan payload) {
        return ReplayTransform(image, parameter, payload);
    };
    operation.cropImage = [](ImageRecord* image, std::int16_t parameter) {
        return CropImage(image, static_cast<std::uint16_t>(parameter));
    };
    operation.rightAngleTransform = [](ImageRecord* image, std::int16_t parameter, std::int16_t, std::int16_t,
                                       std::int16_t id, PayloadSpan) {
        return RightAngleTransform(image, static_cast<std::uint16_t>(parameter), true, id);
    };
    operation.convertMode = [](ImageRecord* image, std::int16_t, std::uint16_t code, PayloadSpan payload) {
        return ModeReplay(image, code, payload);
    };
    operation.replayAutoColour = [](ImageRecord* image, std::int16_t parameter, PayloadSpan payload) {
        return AutoColourReplay(image, parameter, payload);
    };
    // A recorded bucket or fountain fill is filled again.
    operation.blendFillApply = [](ImageRecord* image, std::int16_t parameter, std::int16_t kind,
                                  PayloadSpan settings) {
        if (kind != kFillKindBucket && kind != kFillKindFountain)
            return kReplayStatusNoOperation;
        BucketFill bucket;
        FountainFill fountain;
        if (kind == kFillKindBucket ? !BucketFillFromRecord(settings, &bucket)
                                    : !FountainFillFromRecord(settings, &fountain))
            return kReplayStatusDamaged;
        return BlendFillApply(image, static_cast<std::uint8_t>(parameter), kind, settings);
    };
    // Journal replay paints its strokes through the paint mouse handler's replay.
    operation.brushStrokeReplay = [](ImageRecord* image, std::int16_t parameter, std::int16_t toolKind,
                                     PayloadSpan brush, std::span<const Point16> points) {
        return BrushStrokeReplay(image, parameter, toolKind, brush, points);
    };
    // A recorded moire clean-up runs again over its recorded rectangle.
    operation.removeMoire = [](ImageRecord* image, std::int16_t value, Rect16 rect) {
        return RemoveMoire(image, value, &rect);
    };

    // The painting engine: the paper texture its brushes' grain reads, the
    // pen pressure the views feed it, and the colour dialog its colour
    // slots open.
    app.loadPaperTexture = &LoadPaperTexture;
    app.tabletLoad = [] { (void)TabletLoad(); };
    app.tabletUnload = &TabletUnload;
    Paint().colourPicker = &ColorPicker;

    // Documents of the image template: files opened by path through the file
    // formats, Save As, the Open dialog over the toolkit's, and the New
    // command's dialog. A project file opened by path (the recent-file list,
    // the command line, a drop) is replayed as its contact sheet entry is.
    ImageDocumentPorts& documents = ImageDocumentLayer();
    documents.openImagePath = &OpenProjectOrImagePath;
    documents.sourceOf = &ImageFileSourceOf;
    documents.makeImageFile = [] { return std::unique_ptr<CImageFileBase>(new (std::nothrow) CImageFormatFile); };
    documents.runSaveAsDialog = &RunImageSaveAs;
    // New documents are made through the template; files are opened by path
    // (openImagePath), which the template cannot name.
    documents.createDocument = [](bool fromFile) {
        DocTemplate* images = ImageTemplate();
        return !fromFile && images && images->OpenDocumentFile("") != nullptr;
    };
    Formats().runOpenDialog = &RunOpenFileDialog;
    Formats().importFilters = []() -> const ImportFilterEntry* {
        HVAppServices* services = AppServices();
        return services ? services->GetImportFilters() : nullptr;
    };
    app.newImageDialog = [](ImageRecord* record) { return NewImageDialog(record) == 1; };

    // The image views: the repaints the strokes, the adjustment preview
    // and the effects ask for, the conversions' notices, the floating
    // piece's drag, the held image and the system clipboard, the floating
    // piece in the display rows, and the document core's view services.
    OperationsLayer().tone.invalidateImageRect = [](ImageRecord* image, const Rect16* rect) {
        ViewInvalidateImageRectOf(image, rect);
    };
    TonePorts& tone = OperationsLayer().tone;
    tone.wheelBuild = [](int brightness) {
        if (const Status s = ColorWheelInit(); s < 0)
            return s;
        ColorWheelBuild(brightness);
        return kStatusOk;
    };
    tone.wheelPlace = [](std::uint32_t dialog, const Rect16& item) { ColorWheelPlace(dialog, item); };
    tone.wheelDraw = &ColorWheelDraw;
    tone.wheelDrawMarker = &ColorWheelDrawMarker;
    tone.wheelHitTest = &ColorWheelHitTest;
    tone.wheelFree = &ColorWheelFree;
    // The preview animates the display palette and repaints through the
    // display's band drawing.
    static_assert(kTonePaletteBytes == kDisplayPaletteBlockBytes);
    tone.paletteSave = [](std::span<std::uint8_t, kTonePaletteBytes> out) { DisplayPaletteSave(out); };
    tone.paletteOn = &DisplayPaletteOn;
    tone.paletteOff = &DisplayPaletteOff;
    tone.paletteCopy = &DisplayPaletteCopy;
    tone.bandDraw = [](ViewContext* target, const Rect16& windowRect) {
        Rect16 rect = windowRect;
        // An interrupted preview paint leaves the rest to the view's idle turn.
        BandDraw(target, &rect);
    };
    tone.bandModeSwap = [](int bandMode) { return static_cast<int>(BandModeSwap(bandMode)); };

    ModePorts& mode = OperationsLayer().mode;
    mode.coreCommand = [](ViewContext* view, int command) { (void)ViewCoreCommand(view, command); };
    mode.callTool = [](ViewContext* view, int code) {
        (void)ImageWindowProc(view, code, -1, -1);
    };

    FloatingPorts& floating = DocumentEngine().floating;
    floating.currentToolKind = [] { return static_cast<int>(CurrentToolKind()); };
    floating.applyToneTables = [](std::uint8_t* row, int count, int bytesPerPixel) {
        // The piece's pixels carry their mask byte first; the overlay blends
        // by it afterwards, so the tables map the values alone.
        const std::uint8_t code = bytesPerPixel == 5 ? kChannelCodeInk : bytesPerPixel == 4 ? kChannelCodeRgb
                                                                                             : kChannelCodeOne;
        const std::int16_t mode = bytesPerPixel == 5 ? kFilterModeInk : bytesPerPixel == 4 ? kFilterModeRgb
                                                                                          : kFilterModeGrey;
        if (count > 0 && bytesPerPixel >= 2 && bytesPerPixel <= 5)
            ApplyToneTables(row, 1, static_cast<std::uint16_t>(count),
                            static_cast<std::uint16_t>(count * bytesPerPixel),
                            static_cast<std::uint16_t>(bytesPerPixel), 1, mode, code, false);
    };
    // A cut fills what it leaves with the operations' solid fill through the
    // selection, and a drag ends with the floating-piece command it names.
    floating.solidFill = [](ImageRecord* image, const Rect16& rect, std::int16_t channelCode, std::int16_t fillKind,
                            std::uint32_t colour) {
        const auto block = SolidFillBlock(fillKind, colour);
        const ImageBuffer& base = image->buffers[0];
        return ApplyEffectById(base, rect, base, rect, static_cast<std::uint16_t>(channelCode), true, false, true,
                               kEffectSolidFill, block);
    };
    floating.applyCommand = &FloatApplyCommand;
    floating.pointNeedsScroll = [](ViewContext* view, Point16 p) {
        return view && (p.x < 0 || p.y < 0 || p.x >= view->frame.right || p.y >= view->frame.bottom);
    };
    floating.autoScroll = [](ViewContext* view, Point16 p) { ViewAutoScroll(view, p, nullptr, nullptr); };
    floating.xorRectangle = [](ViewContext* view, const Rect16& rect) {
        if (!view || !view->window)
            return;
        const Hwnd h = static_cast<Hwnd>(reinterpret_cast<std::uintptr_t>(view->window));
        if (Dc* dc = GetDC(h)) {
            XorRectangle(*dc, rect.left, rect.top, rect.right, rect.bottom, kXorInvert, 1);
            ReleaseDC(h, dc);
        }
    };

    // The held image is the clipboard engine's copy buffer, and the system
    // clipboard takes its pictures as packed bitmaps.
    ClipboardPorts& clip = DocumentEngine().clipboard;
    clip.copyBuffer = &ClipHeldBuffer;
    clip.releaseCopyBuffer = &ClipReleaseHeld;
    clip.open = [] { return true; };
    clip.empty = [] { ClipboardEmpty(); };
    clip.close = [] { return 1; };
    clip.hasDib = [] { return ClipboardHasImage(); };
    clip.getDib = [](std::vector<std::byte>* out) { return out ? ClipboardGetDib(*out) : kStatusFileError; };
    clip.setDib = [](std::vector<std::byte> packed) {
        return ClipboardSetPackedDib(std::move(packed), GetMainWindow());
    };
    // A palette asked of the clipboard is the display's: its lookup table and,
    // for deep images, its 226-colour cube.
    clip.displayLookup = [](std::uint8_t table[256]) { DisplayPaletteLookup(std::span<std::uint8_t, 256>(table, 256)); };
    clip.displayPalette = [](std::uint8_t entries[kClipDisplayPaletteEntries][3]) {
        std::array<std::uint8_t, 4 + kClipDisplayPaletteEntries * 3> record{};
        if (!DisplayColorCube(record, kPaletteKindCube))
            return;
        std::memcpy(entries, record.data() + 4, kClipDisplayPaletteEntries * 3);
    };
    // A BMP written in memory for the clipboard takes the same lookup, unless
    // its image turns display correction off.
    Formats().bmpDisplayLookup = [](const ImageRecord* record, std::span<std::uint8_t, 256> table) {
        if (record && record->formatDisplayWords[2] != 0)
            return false;
        DisplayPaletteLookup(table);
        return true;
    };

    // Cut, copy and paste come back from the journal through the held image.
    DocumentEngine().operation.bandRunOperation = [](ImageRecord* image, std::int16_t mode, std::uint16_t sub,
                                                     PayloadSpan) {
        return ClipReplayOperation(image, static_cast<std::uint16_t>(mode), sub);
    };

    // The floating piece is composited into the rows the view shows: in the
    // full-colour modes over the colour, in the mask mode as its coverage,
    // otherwise over the one channel.
    DisplayRowPorts& rows = ViewLayer().rows;
    rows.floatingBegin = [](ViewContext* view, int mode) {
        const std::uint8_t target = mode == kModeMask ? kFloatCodeMaskOnly
                                    : (mode == kModeRgb || mode == kModeCmyk) ? static_cast<std::uint8_t>(mode)
                                                                              : kFloatCodeSingle;
        return FloatingOverlayBegin(view->image, target);
    };
    rows.floatingRows = [](ViewContext* view, TmmRegionDesc* region, int, std::uintptr_t preview) {
        // A failed read leaves the base's pixels showing where the piece is.
        (void)FloatingOverlayRow(view->image, region->data, region->rect.Width(), region->rect, preview != 0);
    };
    rows.floatingEnd = [](ViewContext*) { FloatingOverlayEnd(); };

    ImageDocumentPorts& doc = ImageDocumentLayer();
    doc.viewSetCurrent = [](CImageViewMembers* members) { CImageViewMembers::SetCurrent(members); };
    doc.viewHoldUpdates = [](CImageViewMembers* members) {
        if (members)
            members->DisableDrawing();
    };
    doc.viewResumeUpdates = [](CImageViewMembers* members) {
        if (members)
            members->EnableDrawing();
    };
    doc.viewCoreCommand = [](ViewContext* view, int code) { return ViewCoreCommand(view, code); };
    doc.viewRepaintNow = [](ViewContext* view) {
        if (view && view->window)
            UpdateWindow(static_cast<Hwnd>(reinterpret_cast<std::uintptr_t>(view->window)));
    };

    // The painting engine starts with the tool manager, repaints the views
    // of the current image while it paints, and reaches the main frame's
    // tool bar and the panel shown in the tool-option bar; the panels'
    // activation reaches the tool manager.
    app.toolManagerStartup = [] {
        HVImageApp* program = RunningApp();
        PaintEngineStartup(program ? &program->library() : nullptr);
    };
    PaintPorts& paint = Paint();
    paint.imageRepaint = &ViewInvalidateImageRect;
    paint.pressToolButton = [](std::int16_t kind) {
        if (CMainFrame* frame = RunningMainFrame())
            frame->SelectToolByKind(kind);
    };
    paint.reactivateCurrentBar = [] {
        if (PaletteTool* tool = CurrentBarTool())
            tool->Activate();
    };
    paint.currentPanel = [] { return dynamic_cast<CToolPanel*>(CurrentBarTool()); };
    paint.paintToolOptions = &PaintToolOptions;
    paint.zoomLevelOfRatio = &ZoomLevelOfRatio;
    // The current paint colours: brought up to date and shown in the tool
    // palette's swatch and the palette window's whenever the picker or the
    // sampler changes them; the colour model starts RGB.
    Paint().paintColoursRefresh = [] {
        PaintColorsRefresh();
        PalWindowRefresh();
    };
    ToolsLayer().colours.toolSwatchRedraw = &ColourSwatchRefresh;
    ToolsLayer().colours.documentAreaBottom = [] {
        CMainFrame* frame = RunningMainFrame();
        return frame && frame->frame() ? frame->frame()->MdiClientBottomOnScreen() : 32767;
    };
    app.paintColorsReset = &PaintColorsReset;
    // A stroke's changes are drawn at once while it follows the mouse; the
    // clone source's crosshair is inverted lines on its view (the trackers'
    // inverted drawing, below), taken off before a band of that view is
    // repainted and put back after.
    ViewLayer().band.strokeInProgress = &PaintToolStrokeActive;
    ViewLayer().band.toolFeedback = &ViewToolFeedback;
    // The whiteout paints back the image as its file holds it.
    paint.whiteoutSourceLoad = &ImageLoadSavedCopy;
    // The stamp's pick takes the views' sample of the image's depth, and its
    // tile mode paints that sample in the phase it was taken at.
    paint.stampSampleTake = [](const ImageBuffer& buffer, int x, int y) -> std::int16_t {
        const Status st = SampleBufferAround(buffer, x, y);
        if (st == kStatusNoMemory)
            ShowStatusError(st);
        return st;
    };
    paint.stampSample = [](std::int16_t depth, StrokeStampSample* sample) {
        PatternSampleView held;
        if (!sample || !SampleBufferGet(depth, &held))
            return false;
        *sample = StrokeStampSample{held.block, static_cast<std::int16_t>(held.width),
                                    static_cast<std::int16_t>(held.height), held.phaseX, held.phaseY};
        return true;
    };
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

    // The feather and border dialogs run their command on the view they were
    // opened for.
    ToolsLayer().selection.viewCommand = [](ViewContext* view, int code) { return ViewCoreCommand(view, code); };

    // The shape tools draw their drag on the views, repaint the image in its
    // views once drawn, and a tool change ends a shape in progress.
    ToolsLayer().shapes.dragFeedback = &ViewDragFeedbackSurface;
    ToolsLayer().shapes.repaintImage = &ViewInvalidateImageRectOf;
    paint.shapeToolActive = [] { return ShapeToolIsActive() || FountainToolActive(); };
    paint.shapeToolCancel = [] {
        (void)ShapeToolCancel();
        (void)FountainToolCancel();
    };

    // The text tool: a tool change takes the text being typed and drops the
    // text objects' selection; the objects are drawn and measured on the
    // views' display, chosen in the font dialog and flattened by the renderer.
    paint.textEditBoxOpen = [](ViewContext*) { return TextEditBoxGet() != 0; };
    paint.textEditBoxCommit = [](ViewContext* target) { (void)TextEditBoxCommit(target); };
    paint.textHasSelection = [](ViewContext* target) { return TextObjectsViewHasSelection(target); };
    paint.textDeselect = &TextObjectsDeselect;
    TextObjectPorts& text = ToolsLayer().text;
    text.fontDialog = [](FontDialogRecord& record, int* smoothEdges, int* locked) {
        return FontDialogRun(record, smoothEdges, locked, &PickTextColour);
    };
    text.renderObject = &RenderTextObject;
    text.editBoxOpen = [] { return TextEditBoxGet() != 0; };
    text.commitRunning = &TextEditBoxCommitting;
    text.editBoxRestyle = &TextEditBoxRestyle;

    // Printing: the print dialog chooses the printer and the size; the text
    // objects of an image printed at a fitted size are rendered into the
    // job's copy of it.
    PrintPorts& print = DevicesLayer().print;
    print.chooseDevice = &PrintChooseDevice;
    print.flattenText = [](ImageRecord* image) { return TextObjectsFlatten(image, false); };
    // Otherwise they are drawn on the page over the printed image, laid out
    // as the views lay them out.
    print.paintText = [](const ImageRecord&, const ViewContext& printerView, PrintDevice& device,
                         const Rect16& placement) {
        ViewContext view = printerView;
        TextViewSurfacePrint(&view, device, placement);
    };

    // Plug-ins: the list of the plug-in folder, its menu items, and its
    // commands; the application asks without a document (acquire plug-ins),
    // image documents ask with theirs first. A filter repaints its plane in
    // every view of the image.
    AppSubsystemPorts& plugins = AppSubsystems();
    plugins.pluginScan = &PluginScan;
    plugins.pluginFreeAll = &PluginFreeAll;
    plugins.pluginMenus = &PluginMenus;
    plugins.pluginRunCommand = [](std::uint32_t id) { return PluginRunCommand(id, nullptr) ? 1 : 0; };
    plugins.pluginUpdateCommand = [](std::uint32_t id, void* ui) {
        return PluginUpdateCommand(id, static_cast<CmdUI*>(ui), nullptr) ? 1 : 0;
    };
    DevicesLayer().plugin.repaintImageRect = [](ViewContext* view, const Rect16& rect) {
        SetCurrentViewContext(view);
        ViewInvalidateImageRectOf(view ? view->image : nullptr, &rect);
    };

    // Scanning: the source manager over the system's scanner library, its
    // dialogs drawn by Qt; the main window receives the sources' events.
    DevicesLayer().scanner.loadManager = [] { return SaneSourceManagerLoad(QtScannerInterface()); };
    AppSubsystemPorts& scanner = AppSubsystems();
    scanner.scannerSetIdentity = [](const std::string& identity) {
        (void)TwainSetIdentity(GetMainWindow(), identity);
    };
    scanner.scannerForwardMessage = &TwainForwardMessage;
    scanner.scannerUnload = [] { (void)TwainUnload(); };
    scanner.scannerCommandsEnabled = &TwainCommandsEnabled;
    scanner.scannerSelectSource = &TwainSelectSourceCommand;
    scanner.scannerAcquire = &TwainAcquireCommand;

    // The selection tools' outlines are drawn inverted in the view's window
    // while the mouse shapes them, and the view scrolls when they reach its
    // edge.
    paint.trackerXorLine = [](ViewContext* target, Point16 a, Point16 b, const Rect16* clip) {
        WithViewDc(target, [&](Dc& dc) {
            if (clip)
                dc.IntersectClipRect(*clip);
            XorLine(dc, a.x, a.y, b.x, b.y, kXorInvert, 1);
        });
    };
    paint.trackerXorRectangle = [](ViewContext* target, Rect16 box) {
        WithViewDc(target,
                   [&](Dc& dc) { XorRectangle(dc, box.left, box.top, box.right, box.bottom, kXorInvert, 1); });
    };
    paint.trackerXorEllipse = [](ViewContext* target, Rect16 box) {
        WithViewDc(target, [&](Dc& dc) { XorEllipse(dc, box.left, box.top, box.right, box.bottom, kXorInvert, 1); });
    };
    paint.trackerScrollBy = [](ViewContext* target, int dx, int dy) {
        if (target && target->owner)
            static_cast<CImageViewMembers*>(target->owner)->ScrollBy(dx, dy);
    };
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
    ImageDocumentLayer();
    OperationsLayer();
    ViewLayer();
    Paint();
    ToolsLayer();
    CatalogEngine();
    CoreLayer();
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
