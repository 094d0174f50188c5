#pragma once
// The option dialogs: the separation settings of the print record (black
// generation and strength, ink set and tone correction, ink impurities), each
// accepted change rebuilding the separation tables; and the parameter dialogs
// of the effects that take parameters, whose values are kept for the whole
// run and handed to an apply routine on OK.

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>

#include "platform/memory_block.h"
#include "platform/resource_table.h"
#include "platform/status.h"
#include "platform/geometry.h"

struct ImageBuffer;
using DialogHandle = std::uint32_t;

// Templates.
constexpr std::int16_t kSeparationTemplate = rid::dlg::kBlackGeneration;
constexpr std::int16_t kInkSetTemplate = rid::dlg::kInkSet;
constexpr std::int16_t kInkImpuritiesTemplate = rid::dlg::kInkImpurities;
constexpr std::int16_t kMosaicTemplate = rid::dlg::kMosaic;
constexpr std::int16_t kMatrixTemplate = rid::dlg::kMatrix;
constexpr std::int16_t kEmbossTemplate = rid::dlg::kEmboss;
constexpr std::int16_t kAddNoiseTemplate = rid::dlg::kAddNoise;
constexpr std::int16_t kQuakeTemplate = rid::dlg::kQuake;
constexpr std::int16_t kZigZagTemplate = rid::dlg::kZigZag;

// Controls of the separation dialogs.
constexpr int kSeparationBlackGeneration = 12371;
constexpr int kSeparationBlackStrength = 12372;
constexpr int kSeparationThirdValue = 12373;
constexpr int kInkSetCombo = 564;
constexpr int kInkSetTonePercent = 565;
constexpr int kInkImpurityFirst = 576;                  // six edits, 576..581
constexpr std::uint32_t kBlackGenerationStrings = rid::str::kBlackGeneration.first;
constexpr std::uint32_t kInkSetStrings = rid::str::kInkSets.first;
// The ink-set entry that opens the impurities dialog in place of a preset.
constexpr std::int16_t kInkSetCustom = 4;

// Controls of the parameter dialogs.
constexpr int kParamFirst = 8194;
constexpr int kMatrixDivisor = 8219;
constexpr int kMatrixOffset = 8220;
constexpr int kMatrixLabel = 8223;
constexpr int kEmbossLabel = 8206;
constexpr int kAmountValue = 8196;  // mosaic, zigzag, quake
constexpr int kAmountLabel = 8197;
constexpr int kNoiseLabel = 8198;
constexpr int kNoiseLow = 8194;
constexpr int kNoiseMedium = 8195;
constexpr int kNoiseHigh = 8196;

// What the apply routine receives: the effect id and its parameter block.
using OptionApplyCallback = Status (*)(std::int16_t id, std::span<const std::byte> block);

// The convolution block of the matrix effect, as the effect reads it.
struct MatrixParams {
    std::int16_t size = 5;
    std::int16_t offset = 0;
    std::int16_t divisor = 8;
    std::array<std::int16_t, 25> coefficients{};
};
// The emboss parameter block (seven values) filled from the dialog's four.
using EmbossParams = std::array<std::int16_t, 7>;

struct OptionDialogHooks {
    // Renders the source rectangle of a buffer at the destination's size into
    // a new block of rows (three bytes a pixel from 24 bits up, else one);
    // 0 when it cannot. Empty: the display's RenderRegion32 (the preview box
    // never scales: its destination has the source's size).
    BlockHandle (*renderRegion32)(
        const ImageBuffer& buffer, const Rect16& source, const Rect16& destination, int flag) = nullptr;
    // Fills the emboss block from size, gain, bias and angle. Empty: the
    // painting engine's SnapAngleToSteps, the taps the gallery's emboss uses.
    void (*snapAngleToSteps)(
        EmbossParams& block, std::int16_t size, std::int16_t gain, std::int16_t bias, std::int16_t angle) = nullptr;
};
// A test seam: tests put a renderer and angle steps of their own here; the
// program leaves it empty and the dialogs use the display's and the painting
// engine's.
void OptionDialogsSetHooks(const OptionDialogHooks& hooks);

// The separation dialogs; each does nothing when its dialog cannot be made.
void SeparationDialogRun();
void InkSetDialogRun();
void InkImpuritiesDialogRun();

// Runs the parameter dialog of kind 1..6 (matrix, emboss, mosaic, zigzag,
// quake, add noise). 1 after Cancel, the callback's answer after OK, -1 when
// the dialog cannot be made, 0 for any other kind or when the dialog ended
// another way.
Status OptionDialogs243Run(int kind, OptionApplyCallback apply);

// The kept parameters (tests and the journal's readers see what OK kept).
struct OptionDialogKept {
    MatrixParams matrix;
    std::array<std::int16_t, 4> emboss = {3, 100, 50, 135};
    EmbossParams embossBlock{};
    std::int16_t mosaic = 50;
    std::int16_t zigzag = 50;
    std::int16_t quake = 50;
    std::int16_t noiseButton = kNoiseLow;
    std::int16_t noiseLevel = 0;
};
const OptionDialogKept& OptionDialogsKept();

// The pixels of an image buffer shown inside one dialog item, centred when
// the item is the larger. The caller makes and deletes the box.
struct PreviewBox {
    DialogHandle dialog = 0;
    std::int16_t itemId = 0;
    const ImageBuffer* buffer = nullptr;  // not owned
    Rect16 itemRect;                      // inside the item's border
    BlockHandle pixels = 0;               // owned
    Rect16 drawRect;
    Rect16 bounds;  // the buffer's, at set-up
};
PreviewBox* PreviewBoxInit(PreviewBox* box, DialogHandle dialog, int itemId, const ImageBuffer* buffer);
// Places the picture and renders it anew; without the renderer or when it
// fails the box has no pixels.
void PreviewBoxRender(PreviewBox* box);
// Fills the item with the button face and shows the pixels; nothing without pixels.
void PreviewBoxPaint(PreviewBox* box);
void PreviewBoxFree(PreviewBox* box);

void OptionDialogsResetForTests();
