#pragma once
// The effect layer: the one road by which a whole-image filter or effect
// reaches the pixels. A filter command of the image window (an operation code)
// becomes an effect id and a parameter block, at once for the fixed presets or
// after a parameter dialog; RunEffect applies an effect id to the current
// buffer of an image record inside an undo version, stepping back when the
// effect fails or is cancelled, and repaints; ApplyEffectById builds the
// filter context and calls the effect's kernel; JournalRecordEffect writes an
// applied effect into the image's journal so that it can be replayed.
//
// Parameter blocks are byte spans. Blocks that are recorded in journals are
// little-endian and packed; the blocks of effects 16 and 22 carry pointers
// and are the in-memory records of operations/tile_driver.h (EffectBlockOf).
//
// The kernels of other modules (convolutions, blurs, distortions, rank
// filters, transforms) and the view's services come in through registration
// points set at start-up; an effect whose kernel is not registered is refused
// (status 1: rolled back, nothing recorded, nothing shown).

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>

#include "document/image_record.h"
#include "operations/filter_context.h"
#include "platform/status.h"
#include "platform/geometry.h"

using EffectBlock = std::span<const std::byte>;

template <class T>
EffectBlock EffectBlockOf(const T& record)
{
    return std::as_bytes(std::span<const T, 1>(&record, 1));
}

// Effect ids.
constexpr std::int16_t kEffectMatrix = 1;
constexpr std::int16_t kEffectSobel = 2;
constexpr std::int16_t kEffectEmboss = 3;
constexpr std::int16_t kEffectTables = 4;
constexpr std::int16_t kEffectMosaic = 5;
constexpr std::int16_t kEffectZigZag = 6;
constexpr std::int16_t kEffectQuake = 7;
constexpr std::int16_t kEffectAntique = 8;
constexpr std::int16_t kEffectSolidFill = 9;
constexpr std::int16_t kEffectAddNoise = 10;
constexpr std::int16_t kEffectFlipHorizontal = 11;
constexpr std::int16_t kEffectFlipVertical = 12;
constexpr std::int16_t kEffectGaussianBlur = 13;
constexpr std::int16_t kEffectUnsharpMask = 14;
constexpr std::int16_t kEffectCrop = 15;
constexpr std::int16_t kEffectRowCallback = 16;
constexpr std::int16_t kEffectBucketFill = 19;
constexpr std::int16_t kEffectFountainFill = 20;
constexpr std::int16_t kEffectMaskHistogram = 22;
constexpr std::int16_t kEffectMirrorHorizontal = 23;
constexpr std::int16_t kEffectRotate270 = 27;
constexpr std::int16_t kEffectTileShuffle = 30;
constexpr std::int16_t kEffectTileRotate = 31;
constexpr std::int16_t kEffectColorReplace = 40;
constexpr std::int16_t kEffectVariation = 44;
constexpr std::int16_t kEffectLastId = 44;

// Operation codes of the filter commands.
constexpr std::int16_t kOpCutFill = 5045;
constexpr std::int16_t kOpCrop = 5051;
constexpr std::int16_t kOpSharpenLight = 5130;
constexpr std::int16_t kOpSharpenRing = 5131;
constexpr std::int16_t kOpSharpenMore = 5132;
constexpr std::int16_t kOpSharpenEdges = 5133;
constexpr std::int16_t kOpAntique = 5134;
constexpr std::int16_t kOpEmbossDialog = 5135;
constexpr std::int16_t kOpMosaicDialog = 5136;
constexpr std::int16_t kOpAddNoiseDialog = 5137;
constexpr std::int16_t kOpQuakeDialog = 5138;
constexpr std::int16_t kOpZigZagDialog = 5139;
constexpr std::int16_t kOpMatrixDialog = 5140;
constexpr std::int16_t kOpEdgesLight = 5141;
constexpr std::int16_t kOpEdgesStrong = 5142;
constexpr std::int16_t kOpGaussianBlur = 5143;
constexpr std::int16_t kOpUnsharpMask = 5144;
constexpr std::int16_t kOpFlipHorizontal = 5162;
constexpr std::int16_t kOpFlipVertical = 5163;
constexpr std::int16_t kOpFillForeground = 5170;
constexpr std::int16_t kOpFillBackground = 5171;

// Parameter dialog kinds (matrix, emboss, mosaic, zigzag, quake, add noise).
constexpr int kDialogMatrix = 1;
constexpr int kDialogEmboss = 2;
constexpr int kDialogMosaic = 3;
constexpr int kDialogZigZag = 4;
constexpr int kDialogQuake = 5;
constexpr int kDialogAddNoise = 6;

// Which colour SelectionPlaneColor answers.
constexpr int kPlaneColorBackground = 0;
constexpr int kPlaneColorForeground = 1;

// The journal record of an effect id: category, sub-operation, payload bytes
// (for effects 1 and 4 the size comes from the block), and the name shown.
struct EffectJournalRecord {
    std::uint16_t category = 0;  // 0: not recorded
    std::uint16_t subOperation = 0;
    std::uint16_t length = 0;
};
EffectJournalRecord EffectJournalRecordFor(std::int16_t id, EffectBlock block);

// The routine a parameter dialog calls on OK.
using EffectOkRoutine = Status (*)(std::int16_t id, EffectBlock block);
// A kernel of another module, called with the context and the block.
using EffectKernel = Status (*)(FilterContext* context, EffectBlock block);

// Registers the kernel of an effect id of another module (null removes it).
void EffectRegisterKernel(std::int16_t id, EffectKernel kernel);
// The kernel registered for an effect id (null: none).
EffectKernel EffectRegisteredKernel(std::int16_t id);

// A journal entry's effect run again (the operation layer's replay of effects).
Status EffectReplay(ImageRecord* image, std::int16_t parameter, std::int16_t mode, std::int16_t flags,
                    std::int16_t effectId, EffectBlock payload);

Status ApplyFilterCommand(ImageRecord* record, std::uint16_t code, std::int16_t operation);
// Applies tone tables (effect 4) to the record's channels and records them.
Status ApplyAdjustTable(ImageRecord* record, std::uint16_t code, EffectBlock payload);
Status ApplyEffectAndRecord(std::int16_t id, EffectBlock block);
// Runs an effect on the record's current buffer as one undoable step and
// records it in the journal, as a dialog's OK does.
Status ApplyEffectToRecord(ImageRecord* record, std::uint16_t code, std::int16_t id, EffectBlock block);
Status RunEffect(ImageRecord* record, std::uint16_t code, bool showProgress, bool repaint, std::int16_t id,
                 EffectBlock block);
Status ApplyEffectById(const ImageBuffer& target, const Rect16& outputRect, const ImageBuffer& source,
                       const Rect16& filterRect, std::uint16_t code, bool showProgress, bool repaint,
                       bool hasSelection, std::int16_t id, EffectBlock block);
Status JournalRecordEffect(ImageRecord* record, std::uint16_t code, std::int16_t id, EffectBlock block);

// The view services with the plain rules when no hook is set.
std::uint16_t SelectionPlaneMode(const ImageRecord* record, std::uint16_t code);
std::uint32_t SelectionPlaneColor(const ImageRecord* record, std::uint16_t code, int which);

// Blocks of the recorded effects, little-endian.
std::array<std::byte, 2> EffectWordBlock(std::int16_t value);
std::array<std::byte, 6> SolidFillBlock(std::int16_t fillMode, std::uint32_t colour);

// The pending target of the parameter dialogs.
ImageRecord* EffectPendingRecord();
std::uint16_t EffectPendingCode();
void EffectClearPending();

// Tests: no hooks, no kernels, no pending target.
void EffectLayerResetForTests();
