/*
 * Turns an effect id and a little-endian parameter block into a change of an image that can be
 * undone and replayed. A command stores the record and channel code in the pending pair, builds a
 * block and calls ApplyEffectAndRecord, which runs RunEffect and then journals the same block.
 * RunEffect takes an undo version, sends the work to the palette, a routine on the record, the
 * variation or a kernel run through a filter context, and steps back on failure. The pending pair
 * must be set first, because dialogs call back with only an id and a block.
 */
#include "operations/effect_layer.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstring>
#include <vector>

#include "document/image_buffer_storage.h"
#include "document/journal.h"
#include "document/operation_layer.h"
#include "operations/flip_image.h"
#include "operations/gaussian_blur.h"
#include "operations/ports.h"
#include "document/palette_record.h"
#include "document/selection_mask.h"
#include "document/undo_chain.h"
#include "operations/sharpen_soften.h"
#include "operations/tile_driver.h"
#include "operations/variations.h"
#include "core/option_record.h"
#include "core/progress.h"
#include "platform/no_memory.h"

namespace {

// Parameters entered as sizes are scaled to the image by this factor.
constexpr std::int32_t kScaleFactor = 64;
// A flip's direction codes.
constexpr int kFlipVertical = 1;
constexpr int kFlipHorizontal = 2;
// The undo version is taken quietly: a shortage shows its own message.
constexpr bool kUndoQuiet = true;

// Matrix presets: ring of eight around the centre.
constexpr std::int16_t kMatrixSize3 = 3;
constexpr std::int16_t kMatrixSize5 = 5;
// Three header words, then one word per coefficient: 6 + 9 * 2 = 24 bytes for a 3 x 3 matrix, 6 +
// 25 * 2 = 56 for a 5 x 5 one.
constexpr std::uint16_t kMatrixBytes3 = 24;
constexpr std::uint16_t kMatrixBytes5 = 56;
// Sobel presets: mode 1 is the gradient magnitude times the gain, which
// leaves the thresholds unused. Find Edges Strongly keeps the gain of 5;
// Find Edges Lightly takes 2, so that the two commands differ (with one gain
// they would give the same image).
constexpr std::int16_t kSobelGainStrong = 5;
constexpr std::int16_t kSobelGainLight = 2;
constexpr std::int32_t kSobelMagnitude = 1;

// The ink bits include the rgb bits, so a test for four channels has to come before the test for
// three.
constexpr std::uint8_t kChannelBitsInk = 0x0F;
constexpr std::uint8_t kChannelBitsRgb = 0x07;
constexpr std::uint8_t kMaskBit = 0x80;
// The clean-ups (17, 18, 21) and the fills (19, 20) are recorded elsewhere
// and never dispatched.
constexpr std::int16_t kEffectFirstRecordedElsewhere = 17;
constexpr std::int16_t kEffectLastRecordedElsewhere = 21;

// The one shared state of the layer. Kernels are indexed by effect id, and a slot nobody
// registered stays null, which DispatchKernel answers with kKernelRefused.
struct LayerState {
    std::array<EffectKernel, kEffectLastId + 1> kernels{};
    // Borrowed, never freed here. It stays set after an effect has run, until the next command or
    // EffectClearPending, so the record must outlive that time.
    ImageRecord* pendingRecord = nullptr;
    std::uint16_t pendingCode = 0;
};

LayerState layer;

// Low byte first whatever the machine's order, and only the low 16 bits: -1 is stored as FF FF,
// which Get16 reads back as -1.
void Put16(std::byte* p, std::int32_t v)
{
    p[0] = static_cast<std::byte>(v & 0xFF);
    p[1] = static_cast<std::byte>((v >> 8) & 0xFF);
}

void Put32(std::byte* p, std::uint32_t v)
{
    for (int k = 0; k < 4; ++k)
        p[k] = static_cast<std::byte>((v >> (8 * k)) & 0xFF);
}

// Does no size check of its own: the caller must know that the block holds at + 2 bytes. The cast
// brings the sign back, as FF FF is 65535 before it and -1 after.
std::int16_t Get16(EffectBlock b, std::size_t at)
{
    return static_cast<std::int16_t>(std::to_integer<int>(b[at]) | std::to_integer<int>(b[at + 1]) << 8);
}

std::uint32_t Get32(EffectBlock b, std::size_t at)
{
    std::uint32_t v = 0;
    for (int k = 0; k < 4; ++k)
        v |= std::uint32_t{std::to_integer<std::uint8_t>(b[at + k])} << (8 * k);
    return v;
}

// Copies the block as the struct's own memory, so T must be trivially copyable and the size must
// equal sizeof(T) exactly, padding included. A block that is merely long enough is refused too.
template <class T>
bool ReadRecord(EffectBlock block, T* out)
{
    if (block.size() != sizeof(T))
        return false;
    std::memcpy(out, block.data(), sizeof(T));
    return true;
}

// The first byte lands lowest: 1, 2, 3 with n = 3 gives 0x030201, the top byte zero. n may be at
// most 4.
std::uint32_t PackBytes(const std::uint8_t* bytes, int n)
{
    std::uint32_t v = 0;
    for (int k = 0; k < n; ++k)
        v |= std::uint32_t{bytes[k]} << (8 * k);
    return v;
}

bool HasFloatingPiece(const ImageRecord* r) { return r->currentPlane == kPlaneFloating; }

// A matrix preset: every coefficient ring, the centre centre.
std::array<std::byte, kMatrixBytes3> MatrixPreset(std::int16_t divisor, std::int16_t ring, std::int16_t centre)
{
    std::array<std::byte, kMatrixBytes3> b{};
    Put16(&b[0], kMatrixSize3);
    Put16(&b[2], 0);
    Put16(&b[4], divisor);
    // Nine coefficients follow the three header words from byte 6 on; index 4 is the middle one,
    // at byte 14.
    for (int i = 0; i < 9; ++i)
        Put16(&b[6 + 2 * i], i == 4 ? centre : ring);
    return b;
}

std::array<std::byte, 14> SobelPreset(std::int16_t upper, std::int16_t lower, std::int16_t gain)
{
    // The three words and the four-byte mode fill bytes 0 to 9; the last four stay zero but belong
    // to the block, whose journal length is 14.
    std::array<std::byte, 14> b{};
    Put16(&b[0], upper);
    Put16(&b[2], lower);
    Put16(&b[4], gain);
    Put32(&b[6], kSobelMagnitude);
    return b;
}

// The mask bit has to be set along with the channel bits: 0x8F gives kSolidFillFour, 0x87 gives
// kSolidFillThree, and 0x0F or a single channel falls through to kSolidFillOne.
std::int16_t SolidFillModeFor(std::uint16_t code)
{
    if ((code & (kChannelBitsInk | kMaskBit)) == (kChannelBitsInk | kMaskBit))
        return kSolidFillFour;
    if ((code & (kChannelBitsRgb | kMaskBit)) == (kChannelBitsRgb | kMaskBit))
        return kSolidFillThree;
    return kSolidFillOne;
}

// The dialog is handed ApplyEffectAndRecord as its callback, so the pending pair must already name
// the image. Without a dialog port nothing happens and the answer is the same.
Status RunDialog(int kind)
{
    // The command answers 0 after its dialog: the dialog and the effect its OK
    // runs show their own failures, and a cancel shows nothing.
    if (OperationsLayer().effect.optionDialogs243Run)
        (void)OperationsLayer().effect.optionDialogs243Run(kind, &ApplyEffectAndRecord);
    return kStatusOk;
}

// Effect 4 on an indexed image's index plane: the palette takes the tables.
Status RewritePalette(ImageRecord* record, EffectBlock block)
{
    // The type word decides how long the block must be, so its own two bytes are checked first and
    // the whole length after it.
    if (block.size() < 2)
        return kKernelRefused;
    const std::int16_t type = Get16(block, 0);
    if (block.size() < TonePayloadBytes(type))
        return kKernelRefused;
    const std::byte* tables = block.data() + 2;
    // With type kToneTypeThree the tables lie one after another, 256 bytes each: value 200 of
    // component 1 is looked up at byte 256 + 200 = 456. Any other type has one table that all
    // three components share.
    const bool three = type == kToneTypeThree;
    // Keeps the loop inside the palette array whatever colourCount holds; zero or less leaves
    // every entry as it is.
    const int count = std::clamp<int>(record->colourCount, 0, kPaletteEntries);
    for (int i = 0; i < count; ++i) {
        for (int k = 0; k < 3; ++k) {
            const std::byte* t = tables + (three ? k * 256 : 0);
            record->palette[i][k] = std::to_integer<std::uint8_t>(t[record->palette[i][k]]);
        }
    }
    const EffectPorts& h = OperationsLayer().effect;
    // The palette gets a new number after the rewrite. Without the port it is the old one plus
    // one, cut to 16 bits, so 32767 is followed by -32768.
    record->paletteValue = h.nextSerialNumber ? h.nextSerialNumber() : static_cast<std::int16_t>(record->paletteValue + 1);
    return kStatusOk;
}

// The effects whose first word is a size, which RunEffect scales in a copy of the block. Gaussian
// blur and unsharp mask are absent because RunRoutine scales their sizes itself; listing them here
// as well would have no effect, as RunEffect tests for the routines first.
bool ScaledFirstWord(std::int16_t id)
{
    return id == kEffectMosaic || id == kEffectZigZag || id == kEffectQuake || id == kEffectTileShuffle ||
           id == kEffectTileRotate;
}

std::int16_t Scaled(const ImageRecord* record, std::int16_t value)
{
    return static_cast<std::int16_t>(JournalScaleBrushFor(record, value, kScaleFactor));
}

// Runs the effects that work on the record itself and need no FilterContext. RunEffect sends only
// ids from kEffectFlipHorizontal to kEffectUnsharpMask, and the default case takes whatever the
// others leave as an unsharp mask, so a new id in that range needs its own case.
Status RunRoutine(ImageRecord* record, std::uint16_t code, std::int16_t id, EffectBlock block)
{
    switch (id) {
    case kEffectFlipHorizontal:
    case kEffectFlipVertical:
        if (block.size() < 4)
            return kKernelRefused;
        return FlipImage(record, code, id == kEffectFlipHorizontal ? kFlipHorizontal : kFlipVertical,
                           Get32(block, 0));
    case kEffectGaussianBlur:
        if (block.size() < 2)
            return kKernelRefused;
        return GaussianBlurRun(record, code, Scaled(record, Get16(block, 0)));
    default:
        if (block.size() < 6)
            return kKernelRefused;
        // The words are amount, radius and threshold; only the radius is a size and is scaled to
        // the image.
        return UnsharpMaskRun(record, code, Get16(block, 0), Scaled(record, Get16(block, 2)), Get16(block, 4));
    }
}

Status DispatchKernel(FilterContext* c, std::int16_t id, EffectBlock block)
{
    // Serves the kernels that take a single word: a block too short for it is refused before Get16
    // could read past its end, while extra bytes are ignored.
    auto word = [&](Status (*kernel)(FilterContext*, std::int16_t)) -> Status {
        if (block.size() < 2)
            return kKernelRefused;
        return kernel(c, Get16(block, 0));
    };
    switch (id) {
    case kEffectTables:
        return LutEffect(c, reinterpret_cast<const std::uint8_t*>(block.data()), block.size());
    case kEffectMosaic:
        return word(&MosaicEffect);
    case kEffectAntique:
        return AntiqueEffect(c);
    case kEffectSolidFill: {
        if (block.size() < 6)
            return kKernelRefused;
        return SolidFillEffect(c, SolidFillParams{Get16(block, 0), Get32(block, 2)});
    }
    case kEffectAddNoise:
        return word(&AddNoiseEffect);
    case kEffectRowCallback: {
        RowCallbackParams p;
        return ReadRecord(block, &p) ? RowCallbackEffect(c, p) : kKernelRefused;
    }
    case kEffectMaskHistogram: {
        HistogramParams p;
        return ReadRecord(block, &p) ? MaskHistogramEffect(c, p) : kKernelRefused;
    }
    case kEffectTileShuffle:
        return word(&TileShuffleEffect);
    case kEffectTileRotate:
        return word(&TileRotateEffect);
    case kEffectColorReplace:
        return word(&ColorReplaceEffect);
    default:
        break;
    }
    // Reached only by ids without a case above, so a kernel registered for one of those, such as
    // kEffectMosaic, is not called from here. ApplyEffectById has already passed the id through
    // Dispatched, which keeps the index inside the array.
    if (EffectKernel k = layer.kernels[static_cast<std::size_t>(id)])
        return k(c, block);
    return kKernelRefused;
}

// Whether an id goes through DispatchKernel. The flips up to the crop are left out because
// RunEffect handles them by other routes. Id 0 is left out as well, although EffectRegisterKernel
// accepts it.
bool Dispatched(std::int16_t id)
{
    return id >= 1 && id <= kEffectLastId && !(id >= kEffectFlipHorizontal && id <= kEffectCrop) &&
           !(id >= kEffectFirstRecordedElsewhere && id <= kEffectLastRecordedElsewhere);
}

}  // namespace

// A replay's parameter is the channel code, and its mode and flags switch progress and repainting
// on. It calls RunEffect directly, so the replayed step is not journalled a second time and the
// pending pair is left alone.
Status EffectReplay(ImageRecord* image, std::int16_t parameter, std::int16_t mode, std::int16_t flags,
                    std::int16_t effectId, PayloadSpan payload)
{
    return RunEffect(image, static_cast<std::uint16_t>(parameter), mode != 0, flags != 0, effectId, payload);
}


// A null kernel empties the slot, a second registration replaces the first, and an id outside the
// table is ignored.
void EffectRegisterKernel(std::int16_t id, EffectKernel kernel)
{
    if (id >= 0 && id <= kEffectLastId)
        layer.kernels[static_cast<std::size_t>(id)] = kernel;
}

EffectKernel EffectRegisteredKernel(std::int16_t id)
{
    return id >= 0 && id <= kEffectLastId ? layer.kernels[static_cast<std::size_t>(id)] : nullptr;
}

ImageRecord* EffectPendingRecord() { return layer.pendingRecord; }
std::uint16_t EffectPendingCode() { return layer.pendingCode; }
void EffectClearPending()
{
    layer.pendingRecord = nullptr;
    layer.pendingCode = 0;
}

void EffectLayerResetForTests() { layer = LayerState{}; }

std::array<std::byte, 2> EffectWordBlock(std::int16_t value)
{
    std::array<std::byte, 2> b{};
    Put16(b.data(), value);
    return b;
}

// The colour follows the mode word at byte 2 with no padding, which is why DispatchKernel reads
// the two fields by offset instead of using ReadRecord on a struct.
std::array<std::byte, 6> SolidFillBlock(std::int16_t fillMode, std::uint32_t colour)
{
    std::array<std::byte, 6> b{};
    Put16(&b[0], fillMode);
    Put32(&b[2], colour);
    return b;
}

// Settles which channels an effect really works on; a port, when set, decides alone. Otherwise the
// mask code stands, a floating piece is taken by the depth of its own buffer whatever channels
// were asked for, and any other code loses its high byte, so 0x0187 becomes 0x87.
std::uint16_t SelectionPlaneMode(const ImageRecord* record, std::uint16_t code)
{
    if (OperationsLayer().effect.selectionPlaneMode)
        return OperationsLayer().effect.selectionPlaneMode(record, code);
    if (code == kChannelCodeMask)
        return code;
    if (HasFloatingPiece(record)) {
        const std::int16_t depth = record->buffers[1].depth;
        return depth == 32 ? kChannelCodeInk : depth == 24 ? kChannelCodeRgb : kChannelCodeOne;
    }
    return code & 0xFF;
}

std::uint32_t SelectionPlaneColor(const ImageRecord* record, std::uint16_t code, int which)
{
    if (OperationsLayer().effect.selectionPlaneColor)
        return OperationsLayer().effect.selectionPlaneColor(record, code, which);
    const bool fore = which == kPlaneColorForeground;
    if ((code & kChannelBitsInk) == kChannelBitsInk)
        return PackBytes(fore ? OptionsGetForeHsb() : OptionsGetBackHsb(), 4);
    // With fewer than three channels a single level is enough. It is repeated in the three low
    // bytes, so 0x40 comes back as 0x404040 and each of them holds the same value.
    if (std::popcount(static_cast<unsigned>(code & kChannelBitsInk)) < 3) {
        std::uint8_t grey = PalHeldGrey(record, fore ? OptionsGetForeGray() : OptionsGetBackGray());
        // The samples of an indexed image are colour numbers, so a grey level would pick an
        // arbitrary colour; the number of the nearest palette entry takes its place.
        if (record && record->imageType == kImageTypeIndexed) {
            const std::uint8_t* rgb = fore ? OptionsGetForeColor() : OptionsGetBackColor();
            grey = static_cast<std::uint8_t>(PalNearestIndex(record, rgb[0], rgb[1], rgb[2]));
        }
        return std::uint32_t{grey} * 0x010101u;
    }
    return PackBytes(fore ? OptionsGetForeColor() : OptionsGetBackColor(), 3);
}

// Maps an effect to its journal category, sub-operation and payload length. The matrix and the
// tables have to look into the block, as their length depends on its first word; a block too short
// for that word counts as a 3 x 3 matrix or as table type 0. The empty record at the end means
// that the effect is not journalled from here.
EffectJournalRecord EffectJournalRecordFor(std::int16_t id, EffectBlock block)
{
    switch (id) {
    case kEffectMatrix:
        return {kJournalFilter, 1,
                static_cast<std::uint16_t>(block.size() >= 2 && Get16(block, 0) == kMatrixSize5 ? kMatrixBytes5 : kMatrixBytes3)};
    case kEffectSobel:
        return {kJournalFilter, 2, 14};
    case kEffectEmboss:
        return {kJournalFilter, 3, 14};
    case kEffectTables:
        return {kJournalAdjust, 1,
                static_cast<std::uint16_t>(TonePayloadBytes(block.size() >= 2 ? Get16(block, 0) : 0))};
    case kEffectMosaic:
        return {kJournalFilter, 4, 2};
    case kEffectZigZag:
        return {kJournalFilter, 7, 2};
    case kEffectQuake:
        return {kJournalFilter, 6, 2};
    case kEffectAntique:
        return {kJournalFilter, 8, 0};
    case kEffectSolidFill:
        return {kJournalFilter, 11, 6};
    case kEffectAddNoise:
        return {kJournalFilter, 5, 2};
    case kEffectFlipHorizontal:
        return {kJournalTransform, 1, 4};
    case kEffectFlipVertical:
        return {kJournalTransform, 2, 4};
    case kEffectGaussianBlur:
        return {kJournalFilter, 9, 2};
    case kEffectUnsharpMask:
        return {kJournalFilter, 10, 6};
    // The length 0 is not the size of a crop's payload: CropAndRecord takes only the category and
    // sub-operation from here and supplies the rectangle itself.
    case kEffectCrop:
        return {kJournalTransform, 4, 0};
    case kEffectVariation:
        return {kJournalFilter, 12, 4};
    case kEffectSharpenSoften:
        return {kJournalFilter, 13, 6};
    case kEffectBucketFill:
        return {kJournalFill, 1, 18};
    case kEffectFountainFill:
        return {kJournalFill, 2, 20};
    default:
        // The mirrors and turns have consecutive ids, which become sub-operations counted from 1:
        // kEffectMirrorHorizontal gives 1, the id after it 2.
        if (id >= kEffectMirrorHorizontal && id <= kEffectRotate270)
            return {kJournalRightAngle, static_cast<std::uint16_t>(id - kEffectMirrorHorizontal + 1), 0};
        return {};
    }
}

// Call it only after the effect has succeeded, and with the block as entered, not the scaled copy.
// No journal, a journal that is not recording and an effect without a category all count as
// success, so an error means that a wanted entry is lacking.
Status JournalRecordEffect(ImageRecord* record, std::uint16_t code, std::int16_t id, EffectBlock block)
{
    if (!record || !record->journal || !record->journal->IsRecording())
        return kStatusOk;
    const EffectJournalRecord r = EffectJournalRecordFor(id, block);
    if (r.category == 0)
        return kStatusOk;
    // A block shorter than its record is recorded with zeros after it, never
    // with bytes from beyond it.
    std::vector<std::byte> payload(r.length);
    // An empty block may have a null data pointer, which memcpy must not be given even for zero
    // bytes. Bytes beyond the record's length are dropped.
    if (!block.empty() && r.length > 0)
        std::memcpy(payload.data(), block.data(), std::min<std::size_t>(block.size(), r.length));
    return record->journal->Record(static_cast<std::int16_t>(code), r.category, r.subOperation, payload);
}

// Runs one effect from source into target without taking an undo version or journalling; RunEffect
// and ApplyEffectAndRecord add those.
Status ApplyEffectById(const ImageBuffer& target, const Rect16& outputRect, const ImageBuffer& source,
                       const Rect16& filterRect, std::uint16_t code, bool showProgress, bool repaint,
                       bool hasSelection, std::int16_t id, EffectBlock block)
{
    if (id >= kEffectMirrorHorizontal && id <= kEffectRotate270) {
        if (!OperationsLayer().effect.rightAngleTransformRegion)
            return kKernelRefused;
        return OperationsLayer().effect.rightAngleTransformRegion(target, outputRect, source, filterRect, code, id);
    }
    // An id that is not dispatched counts as done with no sample touched, unlike an id whose
    // kernel is lacking, which is refused.
    if (!Dispatched(id))
        return kStatusOk;
    FilterContext context;
    if (const Status s = DispatchContextInit(&context, target, outputRect, source, filterRect, code, showProgress,
                                             repaint, hasSelection);
        s != kStatusOk)
        return s;
    // Progress opens only once the context stands, so the early return above leaves no run open.
    // From here to the end there is no other return, so the progress run and the context are both
    // closed whatever the kernel answers.
    if (showProgress)
        ProgressUpdate(kProgressBegin, 0);
    context.effectId = id;
    const Status s = CatchNoMemory(DispatchKernel, &context, id, block);
    if (showProgress)
        ProgressUpdate(kProgressEnd, 0);
    DispatchContextClear();
    return s;
}

// The common path of commands and replays. A failure after the undo version has been taken is
// rolled back here, so the caller only has to pass the status on.
Status RunEffect(ImageRecord* record, std::uint16_t code, bool showProgress, bool repaint, std::int16_t id,
                 EffectBlock block)
{
    if (!record)
        return kKernelRefused;
    // Copied before UndoBeginChange makes a new version current: the kernels read this earlier
    // buffer while they write the new one, so neighbouring samples are read unchanged.
    const ImageBuffer before = record->CurrentBuffer();
    code = SelectionPlaneMode(record, code);
    // The crop leaves before the undo version is taken, so neither that version nor the step back
    // further down covers it; the port's answer is returned as it is.
    if (id == kEffectCrop)
        return OperationsLayer().effect.cropImage ? OperationsLayer().effect.cropImage(record, code) : kKernelRefused;

    if (Status s = UndoBeginChange(record, id, static_cast<std::uint8_t>(code), kUndoQuiet); s != 0)
        return s;
    // Has to be fetched again, as the copy above still describes the version before the change.
    const ImageBuffer target = record->CurrentBuffer();
    Rect16 rect = target.bounds;
    // An effect on the mask covers the whole plane, not just the bounds of the present selection.
    if (code == kChannelCodeMask)
        rect = {0, 0, static_cast<std::int16_t>(target.width), static_cast<std::int16_t>(target.height)};
    const bool hasSelection = HasSelection(record);

    Status status;
    // Must be tested ahead of the general dispatch, which would put the colour numbers through the
    // tables instead of the colours they stand for.
    if (id == kEffectTables && record->imageType == kImageTypeIndexed && code == 1) {
        status = CatchNoMemory(RewritePalette, record, block);
    } else if (id >= kEffectFlipHorizontal && id <= kEffectUnsharpMask) {
        status = CatchNoMemory(RunRoutine, record, code, id, block);
    } else if (id == kEffectVariation) {
        status = CatchNoMemory(VariationApplyToBuffer, record, code, block);
    } else if (ScaledFirstWord(id)) {
        if (block.size() < 2) {
            status = kKernelRefused;
        } else {
            // The block keeps the size as entered; the kernel gets it scaled.
            status = CatchNoMemory([&] {
                std::vector<std::byte> copy(block.begin(), block.end());
                // A small size on a small image can scale to 0, so 1 is the least a kernel
                // receives; an entered 0 or negative size that scales no higher becomes 1 too.
                const auto scaled =
                    static_cast<std::int16_t>(std::max<std::int32_t>(1, Scaled(record, Get16(block, 0))));
                Put16(copy.data(), scaled);
                return ApplyEffectById(target, rect, before, rect, code, showProgress, repaint, hasSelection, id,
                                       copy);
            });
        }
    } else {
        status = ApplyEffectById(target, rect, before, rect, code, showProgress, repaint, hasSelection, id, block);
    }

    if (!KernelDone(status)) {
        Rect16 changed;
        // Stepping back to the checkpoint taken above; should that fail, the
        // effect's own answer is still the one the caller must hear.
        (void)UndoStepVersion(record, &changed, kUndoCommandUndo);
        // After the step back the failed version is the newer one; it is freed so that Redo cannot
        // bring the half-made result back.
        ImgBufFreeNewerVersions(&record->CurrentBuffer());
        return status;
    }
    if (repaint) {
        if (code == kChannelCodeMask) {
            // The rebound opens a progress run and leaves it for its caller to end.
            // It only recomputes the selection's bounds around the new mask; when
            // it fails the old bounds stay until the next selection command.
            (void)SelectionCommand(record, kSelectRebound);
            ProgressUpdate(kProgressEnd, 0);
        }
        if (OperationsLayer().effect.repaintImage)
            OperationsLayer().effect.repaintImage(record);
    }
    return kStatusOk;
}

// Journals only what has been applied, so a failed effect leaves no entry. A null pending record
// is refused by RunEffect, and the return after it comes before the record is touched.
Status ApplyEffectAndRecord(std::int16_t id, EffectBlock block)
{
    ImageRecord* record = layer.pendingRecord;
    const std::uint16_t code = layer.pendingCode;
    const Status s = RunEffect(record, code, true, true, id, block);
    if (!KernelDone(s))
        return s;
    record->modified = 1;
    // The effect stays applied, but a journal that missed it no longer replays
    // to this image: the caller must hear of it.
    return JournalRecordEffect(record, code, id, block);
}

// The crop records the rectangle it crops to, so that a replay crops to it
// whatever the bounds are by then: the crop tool sets them with no
// selection, and nothing else records them.
Status CropAndRecord()
{
    ImageRecord* record = layer.pendingRecord;
    const std::uint16_t code = layer.pendingCode;
    // Lets RunEffect give its usual refusal for a null record, before the bounds are read through
    // the pointer.
    if (!record)
        return RunEffect(record, code, true, true, kEffectCrop, {});
    // Bounds and size are read before the crop changes them: the journal needs the rectangle in
    // relation to the image as it was.
    const Rect16 area = record->buffers[0].bounds;
    const std::int32_t width = record->width, height = record->height;
    const Status s = RunEffect(record, code, true, true, kEffectCrop, {});
    if (!KernelDone(s))
        return s;
    record->modified = 1;
    if (!record->journal || !record->journal->IsRecording())
        return kStatusOk;
    std::array<std::byte, kCropRectPayloadBytes> payload{};
    // Horizontal edges are expressed against the old width and vertical ones against the old
    // height, in the order left, top, right, bottom.
    const std::int32_t units[4] = {JournalToUnits(area.left, width), JournalToUnits(area.top, height),
                                   JournalToUnits(area.right, width), JournalToUnits(area.bottom, height)};
    for (std::size_t i = 0; i < 4; ++i) {
        payload[2 * i] = static_cast<std::byte>(units[i] & 0xFF);
        payload[2 * i + 1] = static_cast<std::byte>((units[i] >> 8) & 0xFF);
    }
    const EffectJournalRecord r = EffectJournalRecordFor(kEffectCrop, {});
    return record->journal->Record(static_cast<std::int16_t>(code), r.category, r.subOperation, payload);
}

// For callers that have the block ready. It overwrites the pending pair and leaves it set, so a
// dialog that is still open would apply to this record from then on.
Status ApplyEffectToRecord(ImageRecord* record, std::uint16_t code, std::int16_t id, EffectBlock block)
{
    layer.pendingRecord = record;
    layer.pendingCode = code;
    return ApplyEffectAndRecord(id, block);
}

Status ApplyAdjustTable(ImageRecord* record, std::uint16_t code, EffectBlock payload)
{
    return ApplyEffectToRecord(record, code, kEffectTables, payload);
}

// Sets the pending pair first, since each branch that changes the image reads it through
// ApplyEffectAndRecord or CropAndRecord. An operation without a case, or a value dialog without
// its port, changes nothing and answers kStatusOk.
Status ApplyFilterCommand(ImageRecord* record, std::uint16_t code, std::int16_t operation)
{
    layer.pendingRecord = record;
    layer.pendingCode = code;
    switch (operation) {
    case kOpCutFill:
    case kOpFillBackground:
    case kOpFillForeground: {
        // Cutting and filling with the background share the background colour. The colour goes
        // into the block, so a replay uses the one of that moment and not the one set later.
        const int which = operation == kOpFillForeground ? kPlaneColorForeground : kPlaneColorBackground;
        const auto b = SolidFillBlock(SolidFillModeFor(code), SelectionPlaneColor(record, code, which));
        return ApplyEffectAndRecord(kEffectSolidFill, b);
    }
    case kOpCrop:
        return CropAndRecord();
    case kOpSharpenLight:
        // In each of the four presets the eight ring coefficients and the centre add up to the
        // divisor: 8 * 1 + 8 = 16, 8 * 1 + 0 = 8, 8 * -1 + 24 = 16 and 8 * -1 + 16 = 8. A positive
        // ring mixes the neighbours in, a negative one subtracts them from the centre.
        return ApplyEffectAndRecord(kEffectMatrix, MatrixPreset(16, 1, 8));
    case kOpSharpenRing:
        return ApplyEffectAndRecord(kEffectMatrix, MatrixPreset(8, 1, 0));
    case kOpSharpenMore:
        return ApplyEffectAndRecord(kEffectMatrix, MatrixPreset(16, -1, 24));
    case kOpSharpenEdges:
        return ApplyEffectAndRecord(kEffectMatrix, MatrixPreset(8, -1, 16));
    case kOpAntique:
        return ApplyEffectAndRecord(kEffectAntique, {});
    case kOpEmbossDialog:
        return RunDialog(kDialogEmboss);
    case kOpMosaicDialog:
        return RunDialog(kDialogMosaic);
    case kOpAddNoiseDialog:
        return RunDialog(kDialogAddNoise);
    case kOpQuakeDialog:
        return RunDialog(kDialogQuake);
    case kOpZigZagDialog:
        return RunDialog(kDialogZigZag);
    case kOpMatrixDialog:
        return RunDialog(kDialogMatrix);
    case kOpEdgesLight:
        return ApplyEffectAndRecord(kEffectSobel, SobelPreset(8, 1, kSobelGainLight));
    case kOpEdgesStrong:
        return ApplyEffectAndRecord(kEffectSobel, SobelPreset(8, 8, kSobelGainStrong));
    case kOpGaussianBlur:
        if (!OperationsLayer().effect.gaussianBlurDialogValue)
            return kStatusOk;
        return ApplyEffectAndRecord(kEffectGaussianBlur, EffectWordBlock(OperationsLayer().effect.gaussianBlurDialogValue()));
    case kOpUnsharpMask: {
        if (!OperationsLayer().effect.unsharpMaskDialogValues)
            return kStatusOk;
        std::int16_t amount = 0, radius = 0, threshold = 0;
        OperationsLayer().effect.unsharpMaskDialogValues(&amount, &radius, &threshold);
        std::array<std::byte, 6> b{};
        // The offsets 0, 2 and 4 are those RunRoutine reads. The radius is stored as entered, and
        // scaling waits until the effect runs, so a replay scales it for the image it meets.
        Put16(&b[0], amount);
        Put16(&b[2], radius);
        Put16(&b[4], threshold);
        return ApplyEffectAndRecord(kEffectUnsharpMask, b);
    }
    case kOpFlipHorizontal:
    case kOpFlipVertical: {
        std::array<std::byte, 4> b{};
        // The background colour travels in the block and thus into the journal, which keeps a
        // replayed flip independent of the colour options set by then.
        Put32(b.data(), SelectionPlaneColor(record, code, kPlaneColorBackground));
        return ApplyEffectAndRecord(operation == kOpFlipHorizontal ? kEffectFlipHorizontal : kEffectFlipVertical, b);
    }
    default:
        return kStatusOk;
    }
}
