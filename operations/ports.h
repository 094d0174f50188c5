#pragma once
// What the image operations call in the layers above them: the views that
// repaint an image, know its current plane and take a conversion's notices, the palette serial numbers,
// the geometry transforms (crop and the right-angle effects), and the parameter dialogs the filter
// commands open. The program's wiring file (shell/app/wiring.cpp) fills these
// ports; the tests put their own answers in them.

#include <cstdint>
#include <span>

#include "operations/effect_layer.h"
#include "operations/tone_preview.h"
#include "platform/geometry.h"
#include "platform/port.h"
#include "platform/status.h"

struct ImageBuffer;
struct ImageRecord;
struct ViewContext;

// The effect layer. Empty ports: the view services take the plain rules
// written beside them, the routines refuse (1), the dialogs and remembered
// values do nothing.
struct EffectPorts {
    // Repaints the whole image in every view that shows it.
    Port<void(ImageRecord* record)> repaintImage{"Effect.repaintImage"};
    // Every view that shows the image takes its new size: the zoomed size,
    // the window's layout and its scroll bars (a step changed the size while
    // its dialog is still open).
    Port<void(ImageRecord* record)> followImageSize{"Effect.followImageSize"};
    // The view's channel code of the current plane (plain rule: 128 stays;
    // a floating piece gets 143, 135 or 129 by its depth; else the low byte).
    Port<std::uint16_t(const ImageRecord* record, std::uint16_t code)> selectionPlaneMode{
        "Effect.selectionPlaneMode"};
    // The packed colour of the plane (plain rule: the four-byte ink form for
    // four channels, the grey level or nearest palette index three times for
    // fewer than three, else RGB).
    Port<std::uint32_t(const ImageRecord* record, std::uint16_t code, int which)> selectionPlaneColor{
        "Effect.selectionPlaneColor"};
    // A new palette serial number (plain rule: the record's serial plus one).
    Port<std::int16_t()> nextSerialNumber{"Effect.nextSerialNumber"};
    Port<Status(ImageRecord* record, std::uint16_t code)> cropImage{"Effect.cropImage"};
    Port<Status(const ImageBuffer& target, const Rect16& outputRect, const ImageBuffer& source,
                const Rect16& filterRect, std::uint16_t code, std::int16_t id)>
        rightAngleTransformRegion{"Effect.rightAngleTransformRegion"};
    // Runs parameter dialog kind 1..6 and calls onOk with the effect and block.
    Port<Status(int kind, EffectOkRoutine onOk)> optionDialogs243Run{"Effect.optionDialogs243Run"};
    // The values last chosen in the blur and unsharp dialogs.
    Port<std::int16_t()> gaussianBlurDialogValue{"Effect.gaussianBlurDialogValue"};
    Port<void(std::int16_t* amount, std::int16_t* radius, std::int16_t* threshold)> unsharpMaskDialogValues{
        "Effect.unsharpMaskDialogValues"};
    // The blur and unsharp dialogs' OK sends its filter operation back to the
    // view's core command dispatcher (empty: OK only keeps the values).
    Port<void(ViewContext* view, std::int16_t operation)> viewCoreCommand{"Effect.viewCoreCommand"};
    // The paper texture dialog (the tools'), which the gallery's paper kind
    // offers for choosing the paper.
    Port<void()> paperTextureDialog{"Effect.paperTextureDialog"};
};

// The adjustment preview.
struct TonePorts {
    // Repaints an image rectangle (null: the whole image) in every view of it.
    Port<void(ImageRecord* image, const Rect16* rect)> invalidateImageRect{"Tone.invalidateImageRect"};
    // The colourize dialog's hue and saturation wheel (the colour tools'):
    // built at a brightness in percent, placed centred in a dialog item,
    // drawn with its marker, and asked for the hue and saturation under a
    // point of the dialog (1 on the wheel, with the marker moved there).
    Port<Status(int brightness)> wheelBuild{"Tone.wheelBuild"};
    Port<void(std::uint32_t dialog, const Rect16& item)> wheelPlace{"Tone.wheelPlace"};
    Port<void()> wheelDraw{"Tone.wheelDraw"};
    Port<void(int hue, int saturation)> wheelDrawMarker{"Tone.wheelDrawMarker"};
    Port<int(Point16 point, std::int16_t* hue, std::int16_t* saturation)> wheelHitTest{"Tone.wheelHitTest"};
    Port<void()> wheelFree{"Tone.wheelFree"};
    // The display palette the preview animates on palette screens: its 256
    // four-byte entries saved, the animation switched on and off, and the
    // preview colours (the kinds of tone_preview.h) copied in; the copy
    // answers nothing useful without a palette. Empty: no palette work.
    Port<void(std::span<std::uint8_t, kTonePaletteBytes> out)> paletteSave{"Tone.paletteSave"};
    Port<void()> paletteOn{"Tone.paletteOn"};
    Port<void()> paletteOff{"Tone.paletteOff"};
    Port<int(std::span<const std::uint8_t> entries, std::int16_t kind)> paletteCopy{"Tone.paletteCopy"};
    // Repaints a window rectangle of a view band by band, and swaps the
    // band mode (answering the one before). Empty: no repaint.
    Port<void(ViewContext* view, const Rect16& windowRect)> bandDraw{"Tone.bandDraw"};
    Port<int(int mode)> bandModeSwap{"Tone.bandModeSwap"};
};

// The type conversions: the view's services.
struct ModePorts {
    // The view's core command (the refresh after a conversion).
    Port<void(ViewContext* view, int command)> coreCommand{"Mode.coreCommand"};
    // Tells the view's current tool (the conversion's notice).
    Port<void(ViewContext* view, int code)> callTool{"Mode.callTool"};
};

struct OperationsPorts {
    EffectPorts effect;
    TonePorts tone;
    ModePorts mode;
};

// The one set of these ports in the process.
OperationsPorts& OperationsLayer();
