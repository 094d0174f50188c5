#include "shell/document_commands.h"

#include <cstring>
#include <filesystem>
#include <memory>
#include <utility>

#include "platform/sinks.h"
#include "document/image_buffer_storage.h"
#include "document/image_project.h"
#include "formats/format_codes.h"
#include "formats/open_dialog.h"
#include "formats/save_dialog.h"
#include "formats/writer_dispatch.h"
#include "image_document/ports.h"
#include "core/option_record.h"
#include "operations/effect_layer.h"
#include "operations/tile_driver.h"
#include "platform/frame_host.h"
#include "platform/dialog_box.h"
#include "services/app_services.h"
#include "services/preferences.h"
#include "shell/application.h"
#include "shell/main_frame.h"
#include "tools/text_object_list.h"
#include "tools/ui/text_tool.h"
#include "platform/strings.h"

#include "document/floating_piece.h"
#include "document/image_record.h"
#include "document/selection_mask.h"
#include "document/undo_chain.h"
#include "operations/effect_gallery.h"
#include "operations/effect_preview.h"
#include "operations/ui/effect_gallery_dialog.h"
#include "operations/ui/variations_dialog.h"
#include "operations/ui/size_dialogs.h"
#include "operations/auto_fix.h"
#include "operations/mode_convert.h"
#include "operations/moire.h"
#include "operations/gallery_textures.h"
#include "store/palette.h"
#include "core/ui_state.h"
#include "document/clipboard.h"
#include "platform/clipboard.h"
#include "shell/clipboard_owner.h"
#include "shell/held_image.h"
#include "shell/image_document.h"
#include "shell/image_window.h"
#include "shell/view_commands.h"
#include "shell/revert_dialog.h"
#include "shell/print_dialog.h"
#include "devices/mail.h"
#include "devices/print_job.h"
#include "platform/commands.h"
#include "shell/handle_tools.h"
#include "paint/tool_manager.h"
#include "store/file_spec.h"
#include "tools/palette_file.h"
#include "tools/ui/palette_adjust_dialog.h"
#include "tools/ui/palette_colour_dialog.h"
#include "tools/ui/palette_editor_dialog.h"
#include "tools/ui/palette_window.h"
#include "view/full_screen.h"

namespace {

// Which dispatcher a command goes to; Cut and Copy first take the clipboard.
// A paste first borrows a picture from the system clipboard when nothing is held.
// The mode conversions go to the conversion itself: at once, after setting
// the palette options (the code is then the palette kind), or through the
// indexed-colour options dialog.
// The gallery opens with every effect on one effect (kGallery, the code the
// effect), with one list of effects on the first (kGalleryList, the code the
// list), or on the texture from a file once one is chosen (kGalleryTexture).
enum class Route { kCore, kView, kClipboard, kPaste, kFullScreen, kConvert, kConvertPalette, kModeDialog, kRotate, kGallery, kGalleryList, kGalleryTexture, kMoire, kAutoFix };

// The update rules this table uses.
enum class Rule {
    kUndo,
    kRedo,
    kSelection,        // the image has a selection
    kViewSelection,    // likewise, read through the view
    kClear,            // a selection, or a selected text object
    kSelectAll,        // the selection does not already cover the whole image
    kAlways,
    kNotGrey,          // (view) type not 1
    kToRgb,            // (view) type not 0, 8 or 3
    kToCmyk,           // (view) type not 0, 8 or 4
    kToRgbLevels,      // (view) type not 0, 8 or 9
    kToIndexed,        // (view) type not 0, 8 or 2
    kToGreyLevels,     // (view) type not 8
    kToBitmap,         // (view) type not 0
    kToOptimised,      // (view) type not 0 or 8; an indexed image only with the uniform palette
    kToUniform,        // (view) type not 0 or 8; an indexed image only with another palette
    kPaste,            // an image is held or on the system clipboard
    kPasteSelection,   // likewise, and the image has a selection
    kDeepOrGrey,       // depth 24 or more, or type 1
    kColour8,          // depth 8 or more, and not indexed
    kDepth24,          // depth 24 or more
    kPalette,          // (view) type neither 0 nor 1
    kFixDeepOrGrey,    // (view) depth 24 or more, or type 1, and no selection
    kNoSelection,      // the image has no selection
    kFixDepth24,       // (view) depth 24 or more and no selection
    kNotIndexed,       // type not 2
    kDeepGreyOrIndexed,  // depth 24 or more, or type 1 or 2
    kFloating,         // the image has a floating piece
    kNoFloating,       // the image has no floating piece
    kGalleryUsable,    // the image can take a kind of the gallery's list (the code's, or every kind)
};

struct DocumentCommand {
    std::uint32_t id;
    Route route;
    int code;
    Rule rule;
};

constexpr std::uint32_t kCmdPaste = 57637;

// Commands whose bodies send one operation code to a dispatcher of the view.
constexpr DocumentCommand kCommands[] = {
    {57643, Route::kCore, kViewUndo, Rule::kUndo},
    {57644, Route::kCore, kViewRedo, Rule::kRedo},
    {57632, Route::kCore, kViewClear, Rule::kClear},
    {57635, Route::kClipboard, kViewCut, Rule::kSelection},
    {57634, Route::kClipboard, kViewCopy, Rule::kSelection},
    {57637, Route::kPaste, kViewPaste, Rule::kPaste},
    {32907, Route::kPaste, kViewPasteInto, Rule::kPasteSelection},
    {kCmdPasteVariant, Route::kPaste, kViewPasteVariant, Rule::kPasteSelection},
    {kCmdFloatWholeImage, Route::kCore, kViewFloatAll, Rule::kNoFloating},
    {32786, Route::kCore, kViewCrop, Rule::kSelection},
    {1112, Route::kCore, kViewCrop, Rule::kSelection},
    {32788, Route::kCore, kViewSelectAll, Rule::kSelectAll},
    {1113, Route::kCore, kViewSelectAll, Rule::kSelectAll},
    {32789, Route::kCore, kViewSelectNone, Rule::kSelection},
    {1115, Route::kCore, kViewSelectNone, Rule::kSelection},
    {32790, Route::kCore, kViewInvert, Rule::kViewSelection},
    {32915, Route::kCore, 5087, Rule::kSelection},  // grow by the selection's colours
    {32916, Route::kCore, 5088, Rule::kSelection},  // trim by the edge's colours
    {32917, Route::kCore, 5089, Rule::kSelection},  // every pixel of the selection's colours
    // The selection from channel 5, 6 or 7, and into it (the channels any
    // image keeps beside its colours).
    {32926, Route::kCore, 5091, Rule::kAlways},
    {32927, Route::kCore, 5092, Rule::kAlways},
    {32928, Route::kCore, 5093, Rule::kAlways},
    {32929, Route::kCore, 5094, Rule::kAlways},
    {32930, Route::kCore, 5095, Rule::kAlways},
    {32931, Route::kCore, 5096, Rule::kAlways},
    {32791, Route::kView, 5077, Rule::kViewSelection},  // feather, asking the width
    {1117, Route::kView, 5077, Rule::kViewSelection},
    {kCmdSelectionBorder, Route::kView, 5090, Rule::kViewSelection},  // border, asking the width
    {32837, Route::kView, 5162, Rule::kAlways},  // flip left to right
    {32838, Route::kView, 5163, Rule::kAlways},  // flip upside down
    // Grey goes through the view, which asks first for a bitmap's size or
    // before a colour image loses its colours.
    {32895, Route::kView, kConvertGrey, Rule::kNotGrey},
    {33103, Route::kFullScreen, 0, Rule::kDeepOrGrey},
    {32891, Route::kView, kConvertRgb, Rule::kToRgb},
    {32912, Route::kConvert, kConvertFourChannel, Rule::kToCmyk},
    {32892, Route::kConvert, kConvertRgb32Levels, Rule::kToRgbLevels},
    {32896, Route::kConvert, kConvertGrey16Levels, Rule::kToGreyLevels},
    {32897, Route::kConvert, kConvertBitmapDiffuse, Rule::kToBitmap},
    {33127, Route::kConvert, kConvertBitmapThreshold, Rule::kToBitmap},
    {33128, Route::kConvert, kConvertBitmapOrdered, Rule::kToBitmap},
    {33151, Route::kConvert, kConvertBitmapDiffuse, Rule::kToBitmap},
    {32893, Route::kConvertPalette, kModePaletteOptimised, Rule::kToOptimised},
    {32894, Route::kConvertPalette, kModePaletteUniform, Rule::kToUniform},
    {32910, Route::kModeDialog, kConvertIndexedChoose, Rule::kToIndexed},
    {32843, Route::kView, 5107, Rule::kColour8},  // brightness and contrast
    {32979, Route::kView, 5118, Rule::kColour8},  // gamma
    {32845, Route::kView, 5112, Rule::kColour8},  // posterize
    {32854, Route::kView, 5111, Rule::kColour8},  // threshold
    {32853, Route::kView, 5110, Rule::kDepth24},  // brightness, contrast, saturation and balance
    {32852, Route::kView, 5109, Rule::kDepth24},  // colour balance by tonal range
    {32846, Route::kView, 5114, Rule::kDepth24},  // colourize
    {32839, Route::kView, 5161, Rule::kAlways},  // rotate by an angle
    {32887, Route::kView, 5164, Rule::kAlways},  // resample
    {32958, Route::kView, 5164, Rule::kAlways},
    {32959, Route::kView, 5165, Rule::kAlways},  // canvas size
    {32960, Route::kView, 5166, Rule::kAlways},  // resolution
    {33163, Route::kView, 5169, Rule::kAlways},  // print size
    {32888, Route::kRotate, 1800, Rule::kAlways},
    {32889, Route::kRotate, -900, Rule::kAlways},
    {32890, Route::kRotate, 900, Rule::kAlways},
    {32905, Route::kGallery, 0, Rule::kGalleryUsable},  // the effect gallery with every effect, on the first
    // The gallery with the colour, transform or filter list, on the first effect.
    {32877, Route::kGalleryList, kGalleryModeColour, Rule::kGalleryUsable},
    {32878, Route::kGalleryList, kGalleryModeTransforms, Rule::kGalleryUsable},
    {32879, Route::kGalleryList, kGalleryModeFilters, Rule::kGalleryUsable},
    // The gallery with every effect, on one of them.
    {33199, Route::kGallery, 0, Rule::kColour8},  // brightness and contrast
    {33202, Route::kGallery, 1, Rule::kDepth24},  // colour ring
    {33203, Route::kGallery, 2, Rule::kNotIndexed},  // negative
    {33223, Route::kGallery, 3, Rule::kColour8},  // triangle map
    {33182, Route::kGallery, 4, Rule::kColour8},  // posterize
    {33178, Route::kGallery, 5, Rule::kColour8},  // blur shapes
    {33226, Route::kGallery, 6, Rule::kColour8},  // sharpen
    {33224, Route::kGallery, 7, Rule::kDepth24},  // antique
    {33191, Route::kGallery, 8, Rule::kColour8},  // emboss
    {33204, Route::kGallery, 9, Rule::kColour8},  // mosaic
    {33190, Route::kGallery, 13, Rule::kColour8},  // edges
    {33196, Route::kGallery, 14, Rule::kColour8},  // one edge strength
    {33201, Route::kGallery, 25, Rule::kColour8},  // shadows and highlights
    {33225, Route::kGallery, 26, Rule::kColour8},  // soften
    {33197, Route::kGalleryTexture, 27, Rule::kDeepOrGrey},  // texture from a file
    {33176, Route::kGallery, 28, Rule::kColour8},  // noise
    {33180, Route::kGallery, 29, Rule::kDeepOrGrey},  // maximum
    {33181, Route::kGallery, 30, Rule::kDeepOrGrey},  // minimum
    {33183, Route::kGallery, 31, Rule::kColour8},  // smooth
    {33184, Route::kGallery, 32, Rule::kDeepGreyOrIndexed},  // median by size
    {33186, Route::kGallery, 33, Rule::kDeepOrGrey},  // paper
    {33187, Route::kGallery, 34, Rule::kDeepOrGrey},  // pinch
    {33188, Route::kGallery, 35, Rule::kDeepOrGrey},  // wobble
    {33189, Route::kGallery, 36, Rule::kDeepGreyOrIndexed},  // mode filter
    {33192, Route::kGallery, 37, Rule::kDeepOrGrey},  // median
    {33193, Route::kGallery, 38, Rule::kDeepOrGrey},  // bulge
    {33194, Route::kGallery, 39, Rule::kDeepOrGrey},  // mosaic textures
    {33195, Route::kGallery, 40, Rule::kDeepOrGrey},  // directional blend
    {33200, Route::kGallery, 41, Rule::kDeepOrGrey},  // contrast rows
    {33198, Route::kGallery, 42, Rule::kColour8},  // tile rotate
    {33179, Route::kGallery, 43, Rule::kColour8},  // tile shuffle
    // The filters: presets at once, the others after their dialogs.
    {32807, Route::kView, 5130, Rule::kColour8},  // soften
    {32808, Route::kView, 5131, Rule::kColour8},  // average of the neighbours
    {32809, Route::kView, 5132, Rule::kColour8},  // sharpen more
    {32810, Route::kView, 5133, Rule::kColour8},  // sharpen edges
    {32817, Route::kView, 5143, Rule::kColour8},  // Gaussian blur
    {32818, Route::kView, 5144, Rule::kColour8},  // unsharp mask
    {32844, Route::kView, 5134, Rule::kDepth24},  // antique
    {32811, Route::kView, 5135, Rule::kColour8},  // emboss
    {32812, Route::kView, 5136, Rule::kColour8},  // mosaic
    {32813, Route::kView, 5138, Rule::kColour8},  // quake
    {32814, Route::kView, 5139, Rule::kColour8},  // zigzag
    {32815, Route::kView, 5141, Rule::kColour8},  // light edges
    {32816, Route::kView, 5142, Rule::kColour8},  // strong edges
    {32955, Route::kView, 5137, Rule::kColour8},  // add noise
    {32956, Route::kView, 5140, Rule::kColour8},  // 5 x 5 matrix
    {32835, Route::kMoire, kMoireCommandStrength, Rule::kColour8},  // moire clean-up
    {32851, Route::kView, 5105, Rule::kColour8},  // curves
    {32964, Route::kView, 5117, Rule::kColour8},  // five-point curves
    {32952, Route::kView, 5106, Rule::kColour8},  // levels
    {32902, Route::kView, 5113, Rule::kNotIndexed},  // histogram
    {32787, Route::kView, 5050, Rule::kFloating},  // paste controls of the floating piece
    // The tone tables of one step each, at once.
    {kCmdNegative, Route::kView, 5100, Rule::kNotIndexed},
    {kCmdLighten, Route::kView, 5101, Rule::kColour8},
    {kCmdDarken, Route::kView, 5102, Rule::kColour8},
    {kCmdTriangleMap, Route::kView, 5103, Rule::kColour8},
    {kCmdAutoLevels, Route::kView, 5104, Rule::kColour8},
    // The automatic fixes: the dialog, then each step alone.
    {33037, Route::kAutoFix, kAutoFixDialogStep, Rule::kFixDeepOrGrey},
    {33070, Route::kAutoFix, kAutoStraighten, Rule::kFixDeepOrGrey},
    {33066, Route::kAutoFix, kAutoCrop, Rule::kNoSelection},
    {33065, Route::kAutoFix, kAutoBrightness, Rule::kFixDeepOrGrey},
    {33068, Route::kAutoFix, kAutoColour, Rule::kFixDepth24},
    {33067, Route::kAutoFix, kAutoSharpen, Rule::kFixDeepOrGrey},
    {33069, Route::kAutoFix, kAutoUnsharp, Rule::kFixDeepOrGrey},
};

bool NotBitmapOrLevels(const ImageRecord* image)
{
    return image->imageType != kImageTypeBitmap && image->imageType != kImageTypeGrey16;
}

// The palette is the uniform colour cube of the image's depth.
bool HasUniformPalette(const ImageRecord* image)
{
    return PalIsUniformCube(std::span<const PalTriple>(image->palette, kPaletteEntries),
                            static_cast<std::int16_t>(image->bitsPerPixel)) != 0;
}

bool Enabled(HVImageMFCDoc& doc, Rule rule, const DocumentCommand* command = nullptr)
{
    ImageRecord* image = doc.Image();
    if (!image)
        return false;
    switch (rule) {
    case Rule::kUndo:
        return UndoCanUndo(image) != 0;
    case Rule::kRedo:
        return UndoCanRedo(image) != 0;
    case Rule::kSelection:
    case Rule::kViewSelection:
        return doc.HasSelection();
    case Rule::kClear:
        // A selected text object is deleted only while no text is typed
        // (the keys then edit the text).
        return doc.HasSelection() || (ImageHasSelectedText(image) && TextEditBoxGet() == 0);
    case Rule::kSelectAll: {
        const ImageBuffer& base = image->buffers[0];
        const bool whole = doc.HasSelection() && SelectionMaskKind(image) != 0 && image->currentPlane == kPlaneImage &&
                           base.bounds == Rect16{0, 0, static_cast<std::int16_t>(image->width),
                                                 static_cast<std::int16_t>(image->height)};
        return !whole;
    }
    case Rule::kAlways:
        return true;
    case Rule::kDeepOrGrey:
        return image->bitsPerPixel >= 24 || image->imageType == kImageTypeGrey;
    case Rule::kColour8:
        return image->bitsPerPixel >= 8 && image->imageType != kImageTypeIndexed;
    case Rule::kDepth24:
        return image->bitsPerPixel >= 24;
    case Rule::kFixDeepOrGrey:
        return (image->bitsPerPixel >= 24 || image->imageType == kImageTypeGrey) && !doc.HasSelection();
    case Rule::kNoSelection:
        return !doc.HasSelection();
    case Rule::kFixDepth24:
        return image->bitsPerPixel >= 24 && !doc.HasSelection();
    case Rule::kPaste:
        return ClipHeldExists() || ClipboardHasImage();
    case Rule::kPasteSelection:
        return (ClipHeldExists() || ClipboardHasImage()) && doc.HasSelection();
    case Rule::kNotGrey:
        return image->imageType != kImageTypeGrey;
    case Rule::kToRgb:
        return NotBitmapOrLevels(image) && image->imageType != kImageTypeRgb;
    case Rule::kToCmyk:
        return NotBitmapOrLevels(image) && image->imageType != kImageTypeCmyk;
    case Rule::kToRgbLevels:
        return NotBitmapOrLevels(image) && image->imageType != kImageTypeRgb32Level;
    case Rule::kToIndexed:
        return NotBitmapOrLevels(image) && image->imageType != kImageTypeIndexed;
    case Rule::kToGreyLevels:
        return image->imageType != kImageTypeGrey16;
    case Rule::kToBitmap:
        return image->imageType != kImageTypeBitmap;
    case Rule::kToOptimised:
        return NotBitmapOrLevels(image) && (image->imageType != kImageTypeIndexed || HasUniformPalette(image));
    case Rule::kToUniform:
        return NotBitmapOrLevels(image) && (image->imageType != kImageTypeIndexed || !HasUniformPalette(image));
    case Rule::kPalette:
        return image->imageType != kImageTypeBitmap && image->imageType != kImageTypeGrey;
    case Rule::kNotIndexed:
        return image->imageType != kImageTypeIndexed;
    case Rule::kDeepGreyOrIndexed:
        return image->bitsPerPixel >= 24 || image->imageType == kImageTypeGrey ||
               image->imageType == kImageTypeIndexed;
    case Rule::kFloating:
        return ImageHasFloating(image);
    case Rule::kNoFloating:
        return !ImageHasFloating(image);
    case Rule::kGalleryUsable: {
        const int mode = command && command->route == Route::kGalleryList ? command->code : kGalleryModeAll;
        return GalleryFirstUsableKind(image, mode, &GalleryKindBuilt) >= 0;
    }
    }
    return false;
}

// Runs one command of the table on the document's view.
void RunCommand(HVImageMFCDoc& doc, const DocumentCommand& c)
{
    if (c.route == Route::kClipboard)
        (new ClipboardOwner)->TakeOwnership();
    // A picture another program put on the clipboard is held only
    // for this paste.
    bool borrowed = false;
    if (c.route == Route::kPaste && !ClipHeldExists()) {
        if (const Status read = PasteImageFromClipboard(); read < 0) {
            if (read != kStatusCancelled)
                ShowStatusError(read);
            return;
        }
        borrowed = ClipHeldExists();
    }
    if (c.route == Route::kMoire) {
        // The clean-up works on the image as stored, not on a view.
        if (const Status s = RemoveMoire(doc.Image(), static_cast<std::int16_t>(c.code), nullptr);
            s < 0 && s != kStatusCancelled)
            ShowStatusError(s);
        ViewInvalidateImageRectOf(doc.Image(), nullptr);
        return;
    }
    doc.SyncView();
    ViewContext* view = doc.CurrentViewContext();
    if (c.route == Route::kConvert || c.route == Route::kConvertPalette) {
        if (view) {
            if (c.route == Route::kConvertPalette)
                ConvertSetPaletteOptions(kModeCountMax, c.code);
            (void)ConvertModeNow(view, c.route == Route::kConvert ? c.code : kConvertIndexedDiffuse);
        }
    } else if (c.route == Route::kModeDialog) {
        (void)ImageViewCommand(view, c.code);
        ViewInvalidateImageRectOf(doc.Image(), nullptr);
    } else if (c.route == Route::kGallery) {
        (void)EffectGalleryNow(view, kGalleryModeAll, c.code);
    } else if (c.route == Route::kGalleryList) {
        (void)EffectGalleryNow(view, c.code, 0);
    } else if (c.route == Route::kGalleryTexture) {
        // The file is chosen once; cancelling its choice opens nothing.
        if (!GalleryTextureFile().empty() || GalleryChooseTextureFile())
            (void)EffectGalleryNow(view, kGalleryModeAll, c.code);
    } else if (c.route == Route::kAutoFix) {
        (void)AutoFixNow(view, c.code);
    } else if (c.route == Route::kRotate) {
        (void)RotateRightAngleNow(view, c.code);
    } else if (c.route == Route::kFullScreen) {
        (void)FullScreenView(doc.Image(), view ? static_cast<std::uint16_t>(view->displayMode & 0xFF) : 0);
        ViewInvalidateImageRectOf(doc.Image(), nullptr);
    } else if (c.route != Route::kView)
        (void)ViewCoreCommand(view, c.code);
    else
        (void)ImageViewCommand(view, c.code);
    if (borrowed)
        ClipReleaseHeld();
}

// The held image replaced by the picture of an image file chosen in the Open
// dialog, then pasted. Cancel changes nothing; the held image is replaced only
// once the file has been read.
void PasteFromFile(HVImageMFCDoc& doc)
{
    const ImageDocumentPorts& layer = ImageDocumentLayer();
    std::unique_ptr<CImageFileBase> file = layer.makeImageFile ? layer.makeImageFile() : nullptr;
    if (!file || !OpenImageDialogFor(file.get()))
        return;
    std::unique_ptr<ProjectSourceFile> source = layer.sourceOf ? layer.sourceOf(file.get()) : nullptr;
    ImageProject project;
    Status status = source ? project.OpenSource(*source) : kStatusFileError;
    if (status == kStatusOk)
        status = project.OpenAndReplay(0, kLoadModeWhole, nullptr);
    ImageRecord* loaded = project.GetImage();
    if (status < 0 || !loaded || loaded->buffers[0].storeHandle <= 0) {
        if (status != kStatusCancelled) {
            MessageRequest tell;
            tell.text = LoadResString(kMsgImageLoadFailed);
            tell.icon = MessageIcon::kWarning;
            (void)MessageShow(tell);
        }
        return;
    }
    ClipReleaseHeld();
    CopyBuffer& copy = *ClipHeldBuffer();
    copy.buffer = loaded->buffers[0];
    copy.buffer.storeHandle = 0;
    // The held image shares the loaded pixels under no image's key, as every
    // held image is kept.
    if (ImgBufShare(loaded->buffers[0], &copy.buffer, 0) < 0) {
        copy = CopyBuffer{};
        ShowStatusError(kStatusNoMemory);
        return;
    }
    copy.hasPalette = loaded->imageType == kImageTypeIndexed;
    copy.paletteValue = copy.hasPalette ? loaded->paletteValue : 0;
    copy.colourCount = copy.hasPalette ? loaded->colourCount : 0;
    std::memcpy(copy.palette, loaded->palette, sizeof(copy.palette));
    for (const DocumentCommand& c : kCommands)
        if (c.id == kCmdPaste)
            RunCommand(doc, c);
}

// The name a part of a picture is offered under: a new untitled name, in
// the picture's folder (the last folder for a picture never saved) and its
// format where the program writes it. The picture's own name would have Enter
// and Yes replace the whole picture's file with the part.
void ProposeNameForPart(ImageRecord* part)
{
    const bool untitled = part->documentNumber != 0;
    std::filesystem::path folder = untitled ? std::filesystem::path(AppGetLastFolder())
                                            : std::filesystem::path(part->path).parent_path();
    if (!FormatHasWriter(part->formatCode))
        part->formatCode = kFormatTiff;
    // The part is a picture of its own, named by its path.
    part->documentNumber = 0;
    std::string path;
    std::error_code error;
    for (int number = 1; number < 10000; ++number) {
        std::string name = UntitledImageName(number);
        SetExtensionForFormat(name, part->formatCode);
        path = (folder / name).string();
        if (!std::filesystem::exists(std::filesystem::symlink_status(path, error)))
            break;
    }
    std::memset(part->path, 0, sizeof part->path);
    std::strncpy(part->path, path.c_str(), sizeof part->path - 1);
}

// The selected rectangle saved as a file of its own: the picture is cropped,
// copied and put back as it was; the document keeps its image and its name.
void SaveSelectionAs(HVImageMFCDoc& doc)
{
    doc.SyncView();
    ViewContext* view = doc.CurrentViewContext();
    ImageRecord* image = doc.Image();
    if (!view || !image || !doc.HasSelection())
        return;
    // The crop is a change of the action, taken back within it: the steps
    // undone before it stay to redo.
    UndoActionScope action;
    const TmmHandle before = image->buffers[0].storeHandle;
    // Only a crop that happened is undone: a refused one changed nothing.
    if (ViewCoreCommand(view, kViewCrop) != kStatusOk || image->width == 0 ||
        image->buffers[0].storeHandle == before)
        return;
    ImageRecord* copy = DuplicateImage(image);
    (void)ViewCoreCommand(view, kViewUndo);
    // The crop is gone for good, not left to redo; what was undone before
    // it is offered again while the Save dialog shows.
    ImgBufFreeNewerVersions(&image->buffers[0]);
    UndoActionGiveBackNow(image);
    if (!copy) {
        ShowStatusError(kStatusNoMemory);
        return;
    }
    // The copy belongs to no document: saving it names no document's file.
    copy->owner = nullptr;
    copy->journal = nullptr;
    copy->extraBufferPresent = 0;
    ProposeNameForPart(copy);
    (void)RunImageSaveAsTitled(copy, kSaveModeAsk, nullptr, kStringSaveSelectionAsCommand);  // a failure has been shown
    FreeImage(copy);
    doc.RefreshViews();
}

// The text objects drawn into the pixels for good: the selected one, or all.
void FlattenText(HVImageMFCDoc& doc, bool all)
{
    doc.SyncView();
    ViewContext* view = doc.CurrentViewContext();
    ImageRecord* image = doc.Image();
    if (!view || !image)
        return;
    Status status = kStatusOk;
    if (all) {
        if (TextObjectsHasSelection(image))
            (void)TextObjectsDoCommand(view, kViewSelectNone);
        status = TextObjectsFlatten(image, true);
    } else {
        status = TextObjectsFlattenSelected(image, true);
    }
    if (status < 0 && status != kStatusCancelled)
        ShowStatusError(status);
    ViewFollowNewSize(view);
    ViewInvalidateImageRectOf(image, nullptr);
}

bool TextEnabled(HVImageMFCDoc& doc, bool all)
{
    doc.SyncView();
    const ImageRecord* image = doc.Image();
    if (!doc.CurrentViewContext() || !image || TextEditBoxGet() != 0)
        return false;
    return all ? TextObjectsExist(image) : TextObjectsHasSelection(image);
}

// Every pixel of the foreground colour, within the colour eraser's tolerance,
// takes the background colour.
void ColourReplace(HVImageMFCDoc& doc)
{
    doc.SyncView();
    ViewContext* view = doc.CurrentViewContext();
    ImageRecord* image = doc.Image();
    if (!view || !image)
        return;
    int level = kColourReplaceDefaultLevel;
    Hwnd bar = kNoWindow;
    if (auto* app = dynamic_cast<HVImageApp*>(AppServices()); app && app->mainFrame())
        bar = FrameDialogBarPanel(app->mainFrame()->frame(), kToolOptionBarId);
    if (RangeControl slider(bar, kCtlColourTolerance); bar != kNoWindow && slider.Exists()) {
        slider.SetRange(0, 255);
        level = slider.GetPos();
    }
    OptionRecord* options = OptionsGet();
    const std::uint32_t bits = 0xFFu << kColorReplaceToleranceShift;
    options->toolOptionWord = (options->toolOptionWord & ~bits) |
                              (static_cast<std::uint32_t>(level) << kColorReplaceToleranceShift);
    const auto block = EffectWordBlock(static_cast<std::int16_t>(level));
    const Status status = RunEffect(image, view->displayMode, true, true, kEffectColorReplace, block);
    if (status == kKernelRefused) {
        MessageShowText({}, LoadResString(kMsgColourReplaceRefused), MessageButtons::kOk);
        return;
    }
    if (status < 0) {
        if (status != kStatusCancelled)
            ShowStatusError(status);
        return;
    }
    image->modified = 1;
    ViewInvalidateImageRectOf(image, nullptr);
}

}  // namespace

void AddImageDocumentCommands(HVImageMFCDoc& doc)
{
    CommandMap& map = doc.commands();
    for (const DocumentCommand& c : kCommands) {
        map.On(c.id, [&doc, c](std::uint32_t) { RunCommand(doc, c); });
        map.OnUpdate(c.id, [&doc, c](CmdUI& ui) { ui.Enable(Enabled(doc, c.rule, &c)); });
    }
    map.On(kCmdPasteFromFile, [&doc](std::uint32_t) { PasteFromFile(doc); });
    map.On(kCmdSaveSelectionAs, [&doc](std::uint32_t) { SaveSelectionAs(doc); });
    map.OnUpdate(kCmdSaveSelectionAs, [&doc](CmdUI& ui) { ui.Enable(Enabled(doc, Rule::kSelection)); });
    map.On(kCmdFlattenAllText, [&doc](std::uint32_t) { FlattenText(doc, true); });
    map.OnUpdate(kCmdFlattenAllText, [&doc](CmdUI& ui) { ui.Enable(TextEnabled(doc, true)); });
    map.On(kCmdFlattenSelectedText, [&doc](std::uint32_t) { FlattenText(doc, false); });
    map.OnUpdate(kCmdFlattenSelectedText, [&doc](CmdUI& ui) { ui.Enable(TextEnabled(doc, false)); });
    map.On(kCmdColourReplace, [&doc](std::uint32_t) { ColourReplace(doc); });
    map.OnUpdate(kCmdColourReplace, [](CmdUI& ui) { ui.Enable(true); });
    // Print: the image on one sheet or several, at the size the print dialog chose.
    map.On(ID_FILE_PRINT, [&doc](std::uint32_t) { (void)PrintImageDocument(doc); });
    // Send: the image's own file, saved first when it changed, goes by mail.
    map.On(kCmdSendImage, [&doc](std::uint32_t) {
        doc.SyncView();
        // A picture never saved has no file to send yet, whether it was
        // changed or not; one saved and changed since is asked about that.
        const ImageRecord* image = doc.Image();
        const bool untitled = image && image->documentNumber != 0;
        if (untitled || doc.ImageModified()) {
            const std::uint32_t question = untitled ? kMsgMailSaveUntitled : kMsgMailSaveFirst;
            MessageRequest ask;
            ask.text = LoadResString(question);
            ask.buttons = MessageButtons::kOkCancel;
            ask.icon = MessageIcon::kQuestion;  // as the program's other questions
            if (MessageShow(ask) != kAnswerOk)
                return;
            doc.Save();
            if (doc.ImageModified() || (doc.Image() && doc.Image()->documentNumber != 0))
                return;
        }
        std::string path;
        if (CImageFileBase* file = doc.FileObject(); file && file->GetPathText())
            path = file->GetPathText();
        if (path.empty() && doc.Image())
            path.assign(doc.Image()->path, ::strnlen(doc.Image()->path, kImagePathChars));
        if (!path.empty())
            (void)MailSelectedFiles({path});
    });
    // Revert to Saved.
    map.On(kCmdRevert, [&doc](std::uint32_t) {
        doc.SyncView();
        (void)ColorRestoreDialog(doc.CurrentViewContext());
    });
    map.OnUpdate(kCmdRevert, [&doc](CmdUI& ui) {
        doc.SyncView();
        ui.Enable(ColorRestoreCanRun(doc.CurrentViewContext()));
    });
    // The palette files: the palette window's colours read (and given to an
    // indexed image) or written.
    map.On(kCmdLoadPalette, [&doc](std::uint32_t) {
        CFileSpec path;
        if (doc.AskPaletteOpenPath(&path) && !doc.LoadPaletteFile(path))
            ShowStatusError(kStatusPaletteUnreadable);
    });
    map.On(kCmdSavePalette, [&doc](std::uint32_t) {
        CFileSpec path;
        if (doc.AskPaletteSavePath(&path) && !doc.SavePaletteFile(path))
            ShowStatusError(kStatusPaletteUnwritable);
    });
    // The crop tool takes the pointer until it crops or is ended; the resize
    // tool scales or moves the selection or the floating piece by its
    // handles; the rotate tool turns it (the whole image when nothing is
    // selected) by a corner dragged around its centre; Straighten turns the
    // image along the next line dragged. Each is the current tool meanwhile,
    // as the palette's are: chosen again, or Esc, or a command on the image
    // ends it, and the option bar's tool takes the pointer back.
    for (const auto& [id, kind] : {std::pair{kCmdCropTool, kHandleToolCrop},
                                   std::pair{kCmdStraighten, kHandleToolFreeRotate},
                                   std::pair{kCmdResizeTool, kHandleToolResize},
                                   std::pair{kCmdRotateTool, kHandleToolRotate}})
        map.On(id, [&doc, kind](std::uint32_t) {
            doc.SyncView();
            HandleToolChoose(doc.CurrentViewContext(), kind);
        });
    // Their states are refreshed whenever their menu opens or the program
    // idles, so they only read: a look at a menu changes nothing, and a
    // handle tool waiting for its drag still takes the next one.
    map.OnUpdate(kCmdCropTool, [](CmdUI& ui) {
        ui.Enable(true);
        ui.SetCheck(HandleToolGetKind() == kHandleToolCrop ? 1 : 0);
    });
    map.OnUpdate(kCmdStraighten, [](CmdUI& ui) {
        ui.Enable(true);
        ui.SetCheck(HandleToolGetKind() == kHandleToolFreeRotate ? 1 : 0);
    });
    map.OnUpdate(kCmdResizeTool, [&doc](CmdUI& ui) {
        doc.SyncView();
        const ViewContext* view = doc.CurrentViewContext();
        ui.Enable(view && view->image && (view->displayMode & 0x0F) != 0 &&
                  (HasSelection(view->image) || ImageHasFloating(view->image)));
        ui.SetCheck(HandleToolGetKind() == kHandleToolResize ? 1 : 0);
    });
    map.OnUpdate(kCmdRotateTool, [&doc](CmdUI& ui) {
        doc.SyncView();
        const ViewContext* view = doc.CurrentViewContext();
        ui.Enable(view && view->image && (view->displayMode & 0x0F) != 0);
        ui.SetCheck(HandleToolGetKind() == kHandleToolRotate ? 1 : 0);
    });
    // A bitmap or grey image has no palette of its own to read into or write
    // from: the palette files follow the palette editors' rule.
    for (std::uint32_t id : {kCmdLoadPalette, kCmdSavePalette})
        map.OnUpdate(id, [&doc](CmdUI& ui) { ui.Enable(Enabled(doc, Rule::kPalette)); });
    // The palette editors work on the palette window's colours, which follow
    // the view's image; OK hands an indexed image the edited table with undo.
    const struct {
        std::uint32_t id;
        PalWindowEditor editor;
    } editors[] = {
        {kCmdPaletteAdjust, PaletteAdjustDialog},
        {kCmdPaletteColour, PaletteColorDialog},
        {kCmdPaletteBlend, PaletteRemapDialog},
        {kCmdPaletteArray, ColorArrayEditor},
    };
    for (const auto& e : editors) {
        map.On(e.id, [&doc, editor = e.editor](std::uint32_t) {
            doc.SyncView();
            (void)PalWindowEdit(editor);
        });
        map.OnUpdate(e.id, [&doc](CmdUI& ui) { ui.Enable(Enabled(doc, Rule::kPalette)); });
    }
    // Variations: the picker on the image shown in the current view, whose
    // display mode names the channels, as for the filters. The variations
    // are tone and sharpness of 8-bit samples: no palette indices, no bits.
    map.On(kCmdVariations, [&doc](std::uint32_t) {
        if (!Enabled(doc, Rule::kColour8))
            return;
        doc.SyncView();
        if (ViewContext* view = doc.CurrentViewContext())
            (void)VariationsRun(doc.Image(), view->displayMode);
    });
    map.OnUpdate(kCmdVariations, [&doc](CmdUI& ui) { ui.Enable(Enabled(doc, Rule::kColour8)); });
}

bool PrintImageDocument(HVImageMFCDoc& doc)
{
    doc.SyncView();
    ImageRecord* image = doc.Image();
    if (!image)
        return false;
    PrintJobRecord job;
    MiniRecordScope scope(job);
    const CTextString name = doc.GetName();
    job.caption.Assign(name);
    PrintSetDocumentName(name.Text());
    if (!PrintJobBegin(job, kPrintLayoutImages, image))
        return false;
    const bool printed = PrintImagePage(image, 1) == 1;
    PrintJobEnd(PrintJobAborted() ? 1 : 0);
    // Asked after the end: a document that could not be finished fails there.
    return printed && !PrintJobAborted() && !PrintJobFailed();
}

bool ImageDocumentCommandPutsPieceDown(std::uint32_t id)
{
    // Save Selection As writes the selection as the window shows it; the
    // variations are previewed and applied on the picture the window shows.
    if (id == kCmdSaveSelectionAs || id == kCmdVariations)
        return true;
    for (const DocumentCommand& c : kCommands) {
        if (c.id != id)
            continue;
        switch (c.route) {
        // A mode conversion, the gallery and the moire clean-up work on the
        // whole picture. (Full screen shows the piece where it floats, as
        // the windows do.)
        case Route::kConvert:
        case Route::kConvertPalette:
        case Route::kModeDialog:
        case Route::kGallery:
        case Route::kGalleryList:
        case Route::kGalleryTexture:
        case Route::kMoire:
            return true;
        case Route::kCore:
            return c.code == kViewCrop;
        case Route::kView:
            return c.code == kSizeCanvas || c.code == kConvertGrey || c.code == kConvertRgb;
        default:
            return false;
        }
    }
    return false;
}

bool ImageDocumentCommandEnabled(HVImageMFCDoc& doc, std::uint32_t id)
{
    if (id == kCmdVariations)
        return Enabled(doc, Rule::kColour8);
    for (const DocumentCommand& c : kCommands)
        if (c.id == id)
            return Enabled(doc, c.rule, &c);
    return false;
}
