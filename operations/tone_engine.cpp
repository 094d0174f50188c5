/*
 * Holds one global set of tone tables and carries it from preparation through preview to an
 * undoable change. PrepareToneTables must come first: it takes the memory and starts from identity
 * tables. Builders then rewrite the master or channel tables and refresh the preview, while
 * ComputeToneHistograms fills the counts that equalizing, clip points and statistics read.
 * FinishToneTables either drops the tables or runs them over the plane, palette or mask and passes
 * the composed payload on. It ends by calling ReleaseToneTables, after which table pointers handed
 * out earlier must not be used.
 */
#include "operations/tone_engine.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <functional>

#include "document/image_buffer_storage.h"
#include "document/image_record.h"
#include "document/undo_chain.h"
#include "operations/effect_layer.h"
#include "operations/filter_context.h"
#include "operations/ports.h"
#include "operations/tone_plane.h"
#include "operations/tone_preview.h"
#include "platform/memory_block.h"
#include "core/progress.h"
#include "core/ui_state.h"
#include "store/fixed_math.h"
#include "store/tone_curves.h"

namespace {

constexpr std::size_t kTypeWordBytes = 2;
constexpr std::size_t kTableBytes = kToneLevels;
constexpr std::size_t kStaticPayloadBytes = kTypeWordBytes + kTableBytes;
// The gains follow the master at bytes 258 to 261, which makes the 262 bytes TonePayloadBytes
// gives for this type and matches where LutEffect reads them.
constexpr std::size_t kGainOffset = kTypeWordBytes + kTableBytes;  // type 32: the two gains after the master
constexpr std::size_t kHistogramBytes = kToneLevels * sizeof(std::uint32_t);
constexpr std::int16_t kUnitGain = 256;
constexpr std::uint8_t kChannelBitsLow = 0x0F;
constexpr std::uint8_t kLowBitsInk = 0x0F;
constexpr std::uint8_t kLowBitsRgb = 0x07;
constexpr std::uint8_t kLowBitsOne = 0x01;
constexpr std::uint16_t kModeLowByte = 0x00FF;
// Grey from colour, in 1/256.
constexpr int kLumaRed = 77;
// The weights add up to 256, so a grey stays within 0..255 and can index a histogram directly.
constexpr int kLumaGreen = 150;
constexpr int kLumaBlue = 29;
// A histogram's clip threshold is its sum over this.
constexpr std::uint64_t kClipDivisor = 2000;
// The robust peak: one level in this many that has a count, 1..10 of them.
constexpr int kRobustLevelsPer = 25;
constexpr int kRobustMaxRank = 10;
// The soft-end knees reach this far into the table.
constexpr int kSoftEndReach = 64;
// The walk along a flat end stops here, so a knee begun at 160 ends at 224, or at 96 from the
// other side, still inside the table.
constexpr int kSoftEndLimit = 160;
// Rounded ends of the brightness/contrast/saturation master.
constexpr int kBcsKneeLow = 192;
// The limits fit the reach: 192 + 63 = 255 and 64 - 63 = 1, so neither knee leaves the table.
constexpr int kBcsKneeHigh = 64;
constexpr int kBcsKneeReach = 63;
constexpr std::int16_t kBcsRange = 16;
// The colourise hue table: 0..251 for 0..359 degrees.
constexpr int kHueTableMax = 251;
constexpr int kHueDegreesMax = 359;
constexpr int kFullCircle = 360;

// All state of the one adjustment in progress. Preparing replaces it as a whole, so nothing from
// an earlier adjustment leaks into the next.
struct EngineState {
    bool prepared = false;
    // Borrowed from the caller, and cleared on release so that it is not used after the adjustment
    // has ended.
    ViewContext* view = nullptr;
    std::int16_t kind = kToneKindOne;
    std::int16_t type = kToneTypeOne;
    std::uint16_t code = 0;
    // The type word followed by the master table: the whole payload of types
    // 0, 1 and 16, and the master's home for every type.
    std::array<std::uint8_t, kStaticPayloadBytes> staticPayload{};
    // Points either into the payload block, for types with channel tables of their own, or at the
    // master. Writing through an aliased entry therefore changes the master.
    std::array<std::uint8_t*, 4> channel{};
    BlockHandle payloadBlock = 0;
    // Null for types whose payload is the static one; FinishToneTables picks the payload to send
    // by this.
    std::uint8_t* payload = nullptr;
    std::size_t payloadBytes = 0;
    BlockHandle histogramBlock = 0;
    std::array<std::uint32_t*, 5> histograms{};
    // The histogram that equalizing, sums, statistics and heights read; it points into the
    // histogram block and is not owned separately.
    std::uint32_t* current = nullptr;
    BlockHandle paletteBlock = 0;
    std::uint8_t* savedPalette = nullptr;
    std::int16_t histogramMode = kHistogramModeLuminance;
    bool paletteLive = false;
    // Set from outside through ToneSetRedrawn once the picture has been drawn with the tables;
    // cancelling then has to draw it again without them.
    bool redrawn = false;
    std::int16_t gain1 = kUnitGain;
    std::int16_t gain2 = kUnitGain;
};

EngineState engine;

// Lies inside the engine itself, so it is usable even when nothing is prepared.
std::uint8_t* Master() { return engine.staticPayload.data() + kTypeWordBytes; }

std::uint8_t ClampByte(int v) { return static_cast<std::uint8_t>(std::clamp(v, 0, 255)); }

void Identity(std::uint8_t* t)
{
    for (int i = 0; i < kToneLevels; ++i)
        t[i] = static_cast<std::uint8_t>(i);
}

// Low byte first whatever the machine's own order, since LutEffect puts the word together the same
// way.
void PutWord(std::uint8_t* p, std::int16_t v)
{
    p[0] = static_cast<std::uint8_t>(v & 0xFF);
    p[1] = static_cast<std::uint8_t>((v >> 8) & 0xFF);
}

void AliasChannels()
{
    for (auto& c : engine.channel)
        c = Master();
}

// Clears the handle, so a second call does nothing; the release and the failure paths rely on
// that.
void FreeBlock(BlockHandle& block)
{
    if (block) {
        BlockUnlock(block);
        BlockFree(block);
    }
    block = 0;
}

// Allocates and locks a block; null when memory is refused.
void* TakeBlock(BlockHandle& block, std::size_t bytes)
{
    // The memory arrives zeroed, so bytes of the payload or histograms that nobody writes are 0
    // and not leftovers.
    block = BlockAlloc(bytes, kBlockZeroInit);
    if (!block)
        return nullptr;
    void* p = BlockLock(block);
    if (!p)
        FreeBlock(block);
    return p;
}

// Both the depth and the low four channel bits must fit: a 24-bit image with code 7 is RGB, while
// the same image with a single channel is treated as one plane.
std::int16_t KindOf(const ImageRecord* image, std::uint16_t code)
{
    const std::uint8_t low = code & kChannelBitsLow;
    if (image->bitsPerPixel == 32 && low == kLowBitsInk)
        return kToneKindInk;
    if (image->bitsPerPixel == 24 && low == kLowBitsRgb)
        return kToneKindRgb;
    if (image->imageType == kImageTypeIndexed && low == kLowBitsOne)
        return kToneKindIndexed;
    return kToneKindOne;
}

// The adjustment type with chroma gains has a payload block but no channel tables, so it counts as
// 0 here and its channel pointers stay on the master.
int OwnChannelTables(std::int16_t type)
{
    switch (type) {
    case kToneTypeThree:
    case kToneTypeHsb:
        return 3;
    case kToneTypeFour:
        return 4;
    default:
        return 0;
    }
}

// Zero means that the static payload, type word plus master, is already all the effect needs.
std::size_t PayloadBlockBytes(std::int16_t type)
{
    switch (type) {
    case kToneTypeThree:
    case kToneTypeHsb:
    case kToneTypeFour:
    case kToneTypeChroma:
        return TonePayloadBytes(type);
    default:
        return 0;
    }
}

bool InTable(int i) { return i >= 0 && i < kToneLevels; }

// An indexed image's pixels are counted as palette indices; the channel
// histograms get the colours those indices stand for.
void CountPaletteColours(const ImageRecord* image)
{
    std::uint32_t* lum = engine.histograms[0];
    // The first histogram holds the counts per palette index and is about to receive luminance
    // counts, so the indices are copied out before it is cleared.
    std::array<std::uint32_t, kToneLevels> indices{};
    std::copy(lum, lum + kToneLevels, indices.begin());
    std::fill(lum, lum + kToneLevels, 0u);
    for (int i = 0; i < kToneLevels; ++i) {
        const std::uint8_t* rgb = image->palette[i];
        // If 40 pixels use an index whose colour is 200, 100, 50, then 40 is added at 200, 100 and
        // 50 of the three channel histograms and at 124 of the luminance. Several indices may land
        // on the same level, hence the addition.
        for (int k = 0; k < 3; ++k)
            engine.histograms[static_cast<std::size_t>(k + 1)][rgb[k]] += indices[static_cast<std::size_t>(i)];
        lum[(kLumaRed * rgb[0] + kLumaGreen * rgb[1] + kLumaBlue * rgb[2]) / 256] += indices[static_cast<std::size_t>(i)];
    }
}

std::uint64_t Total(const std::uint32_t* h)
{
    // Summed in 64 bits, because 256 counters of 32 bits can exceed a 32-bit total.
    std::uint64_t s = 0;
    for (int i = 0; i < kToneLevels; ++i)
        s += h[i];
    return s;
}

}  // namespace

// ---- lifecycle ------------------------------------------------------------------------

Status PrepareToneTables(ViewContext* view, std::int16_t tableType, bool wantHistograms, bool palettePreview)
{
    // Tables still held are released even if the new request is then refused, so a failed call
    // does not leave the old ones prepared.
    if (engine.prepared)
        ReleaseToneTables();
    if (!view || !view->image)
        return kKernelRefused;
    engine = EngineState{};
    // Set before memory is taken, so that ReleaseToneTables on a failure path does its full work,
    // the display's included.
    engine.prepared = true;
    engine.view = view;
    engine.type = tableType;
    engine.code = view->displayMode & kModeLowByte;
    engine.kind = KindOf(view->image, engine.code);
    PutWord(engine.staticPayload.data(), tableType);
    Identity(Master());
    AliasChannels();

    // Types with a payload block get their channel tables inside it behind the type word, at 2,
    // 258, 514 and 770. Each starts as an identity, so an untouched channel changes nothing.
    if (const std::size_t bytes = PayloadBlockBytes(tableType); bytes > 0) {
        auto* p = static_cast<std::uint8_t*>(TakeBlock(engine.payloadBlock, bytes));
        if (!p) {
            ReleaseToneTables();
            return kStatusNoMemory;
        }
        engine.payload = p;
        engine.payloadBytes = bytes;
        PutWord(p, tableType);
        for (int k = 0; k < OwnChannelTables(tableType); ++k) {
            engine.channel[static_cast<std::size_t>(k)] = p + kTypeWordBytes + k * kTableBytes;
            Identity(engine.channel[static_cast<std::size_t>(k)]);
        }
    }

    if (wantHistograms) {
        // Luminance alone for one plane, luminance and four inks, or luminance and three colours.
        // ComputeToneHistograms clears by the same count, so the two must stay equal.
        const int count = engine.kind == kToneKindOne ? 1 : engine.kind == kToneKindInk ? 5 : 4;
        auto* h = static_cast<std::uint32_t*>(TakeBlock(engine.histogramBlock, kHistogramBytes * count));
        if (!h) {
            ReleaseToneTables();
            return kStatusNoMemory;
        }
        for (int k = 0; k < 5; ++k)
            engine.histograms[static_cast<std::size_t>(k)] = k < count ? h + k * kToneLevels : nullptr;
        // All five names point at the one table, so choosing a channel's histogram still gives
        // valid counts.
        if (engine.kind == kToneKindOne)
            std::fill(engine.histograms.begin(), engine.histograms.end(), h);
        engine.current = h;
    }

    const TonePorts& display = OperationsLayer().tone;
    // The colours are saved before paletteOn is called, so the copy shows the palette as it was
    // before the preview.
    if (engine.kind == kToneKindIndexed) {
        auto* p = static_cast<std::uint8_t*>(TakeBlock(engine.paletteBlock, kTonePaletteBytes));
        if (!p) {
            ReleaseToneTables();
            return kStatusNoMemory;
        }
        engine.savedPalette = p;
        if (display.paletteSave)
            display.paletteSave(std::span<std::uint8_t, kTonePaletteBytes>(p, kTonePaletteBytes));
    }
    if (display.paletteOn)
        display.paletteOn();
    // Set ahead of the preview update, because ToneCurrentTables hands this flag out together with
    // the tables.
    engine.paletteLive = palettePreview;
    TonePreviewUpdate();
    view->viewWord = engine.paletteLive ? 0 : 1;
    engine.redrawn = false;
    return kStatusOk;
}

namespace {

// Runs the prepared tables over the image's current plane as one undoable
// step: a version first, and a failure or a cancel steps back to it.
Status RunTablesOnPlane(ImageRecord* image, std::uint16_t code)
{
    // The code is mapped to the image's current plane, and the version and the run then use the
    // same mapped code.
    const std::uint16_t planeCode = SelectionPlaneMode(image, code);
    // If no version can be taken the pixels are not touched, so there is nothing to step back
    // from.
    if (const Status s = UndoBeginChange(image, kEffectTables, static_cast<std::uint8_t>(planeCode), true); s != 0)
        return s;
    const Status s = EffectRunOnPlane(image, planeCode, kOpToneTablesOnPlane);
    if (!KernelDone(s)) {
        Rect16 changed;
        // Stepping back to the version just taken; should that fail, the
        // run's own answer is still the one the caller must hear.
        (void)UndoStepVersion(image, &changed, kUndoCommandUndo);
        // After the step back the half-run version is the newer one; freeing it leaves no such
        // picture for a redo to bring up.
        ImgBufFreeNewerVersions(&image->CurrentBuffer());
        return s;
    }
    // Whatever answer KernelDone accepted is reported as kStatusOk, since the caller gives up on
    // anything else.
    return kStatusOk;
}

}  // namespace

namespace {

// True when the tables give every level back as it is: the master, the
// channels' own tables and the two gains of the colour adjustment.
bool TablesLeaveEveryLevel()
{
    const auto identity = [](const std::uint8_t* t) {
        for (int i = 0; i < kToneLevels; ++i)
            if (t[i] != i)
                return false;
        return true;
    };
    // The master is tested for each type, because it acts on top of the channel tables.
    if (!identity(Master()))
        return false;
    switch (engine.type) {
    case kToneTypeOne:
        return true;
    case kToneTypeThree:
    case kToneTypeFour:
        // Channel tables count only for the types that own them.
        for (int k = 0; k < OwnChannelTables(engine.type); ++k)
            if (engine.channel[static_cast<std::size_t>(k)] && !identity(engine.channel[static_cast<std::size_t>(k)]))
                return false;
        return true;
    case kToneTypeChroma:
        // With an identity master the gains alone decide; both must be exactly 256.
        return engine.gain1 == kUnitGain && engine.gain2 == kUnitGain;
    default:
        // Hue, saturation and brightness tables set levels of their own.
        return false;
    }
}

}  // namespace

// Ends the adjustment. Without apply, or with tables that change nothing, it puts the display back
// and releases; otherwise it changes the pixels, the palette or the mask and hands on the payload.
// Calling it when nothing is prepared is allowed and does nothing.
Status FinishToneTables(ViewContext* view, bool apply)
{
    if (!engine.prepared)
        return kStatusOk;
    if (!view)
        view = engine.view;
    // OK on values that change no level changes nothing: no step is made,
    // the picture is not marked changed, and what Undo and Redo held stays.
    if (apply && engine.type != kToneTypeNone && TablesLeaveEveryLevel())
        apply = false;
    view->viewWord = 0;
    // Needed only when the picture was drawn with the tables and they are now dropped; after an
    // apply the image is repainted with its new pixels.
    if (engine.redrawn && !apply)
        TonePreviewRedraw(view);
    // An applied indexed image keeps the previewed palette, as the adjustment changes that palette
    // itself.
    if (!(engine.kind == kToneKindIndexed && apply))
        TonePaletteRestore();
    // Type 0 only shows histograms: there is nothing to apply.
    if (!apply || engine.type == kToneTypeNone) {
        ReleaseToneTables();
        return kStatusOk;
    }

    // An indexed image is adjusted through its palette, which the effect
    // layer does for the one-channel code; the view's code carries the mask
    // bit and would send the palette indices through the tables instead.
    const std::uint16_t code = engine.kind == kToneKindIndexed ? (engine.code & kChannelBitsLow) : engine.code;
    ImageRecord* image = view->image;
    // Pixels take the tables on the current plane through the routine the
    // preview drew with, so the image holds what the view showed. A palette
    // and the selection mask are the effect layer's own work.
    const bool onPlane = engine.kind != kToneKindIndexed && code != kChannelCodeMask;
    // The run has to come before the tables are composed below. Composing writes the master into
    // the channel tables in place, so a run that takes both would apply the master twice.
    if (onPlane) {
        if (const Status s = RunTablesOnPlane(image, code); s != kStatusOk) {
            ReleaseToneTables();
            return s;
        }
    }

    std::span<const std::uint8_t> payload(engine.staticPayload);
    if (engine.payload) {
        if (engine.type == kToneTypeThree || engine.type == kToneTypeFour) {
            const std::uint8_t* m = Master();
            // One table per channel is all the payload can hold, so the master is folded in,
            // applied after the channel. If a channel sends 100 to 120 and the master sends 120 to
            // 140, the stored entry at 100 is 140.
            for (int k = 0; k < OwnChannelTables(engine.type); ++k) {
                std::uint8_t* t = engine.channel[static_cast<std::size_t>(k)];
                for (int i = 0; i < kToneLevels; ++i)
                    t[i] = m[t[i]];
            }
        } else if (engine.type == kToneTypeChroma) {
            // For this type the master was edited in the static payload, so it is copied into the
            // block along with the gains before the block is sent.
            std::memcpy(engine.payload + kTypeWordBytes, Master(), kTableBytes);
            PutWord(engine.payload + kGainOffset, engine.gain1);
            PutWord(engine.payload + kGainOffset + 2, engine.gain2);
        }
        payload = std::span<const std::uint8_t>(engine.payload, engine.payloadBytes);
    }
    Status s;
    if (onPlane) {
        // The entry holds the composed tables: the lookup-table effect
        // replays it without the engine.
        image->modified = 1;
        if (OperationsLayer().effect.repaintImage)
            OperationsLayer().effect.repaintImage(image);
        s = JournalRecordEffect(image, code, kEffectTables, std::as_bytes(payload));
    } else {
        // For an indexed image or the mask no pixels have been changed so far; this call does the
        // work as well.
        s = ApplyAdjustTable(image, code, std::as_bytes(payload));
    }
    // Comes last because the payload span points into memory that is freed here.
    ReleaseToneTables();
    return s;
}

void ReleaseToneTables()
{
    // Taken before the state is cleared, since the display calls at the end still need the kind
    // and the view.
    const bool indexed = engine.prepared && engine.kind == kToneKindIndexed;
    ViewContext* view = engine.view;
    const bool wasPrepared = engine.prepared;
    FreeBlock(engine.payloadBlock);
    FreeBlock(engine.histogramBlock);
    FreeBlock(engine.paletteBlock);
    engine.payload = nullptr;
    engine.payloadBytes = 0;
    engine.savedPalette = nullptr;
    engine.histograms = {};
    engine.current = nullptr;
    // The channel pointers may lead into the payload block just freed, so they go back to the
    // master.
    AliasChannels();
    engine.prepared = false;
    engine.paletteLive = false;
    engine.view = nullptr;
    // The display is told only if something was prepared, so a second release does not switch the
    // palette off twice.
    if (!wasPrepared)
        return;
    if (const TonePorts& display = OperationsLayer().tone; display.paletteOff)
        display.paletteOff();
    if (indexed)
        DisplayPaletteRebuild(view);
}

std::int16_t ToneKindOfView(const ViewContext* view)
{
    if (!view || !view->image)
        return kToneKindOne;
    return KindOf(view->image, view->displayMode & kModeLowByte);
}

// A snapshot of pointers, not a copy of the tables: later edits show through it, and it must not
// be kept beyond the release.
ToneTablesState ToneCurrentTables()
{
    ToneTablesState s;
    s.prepared = engine.prepared;
    s.view = engine.view;
    s.kind = engine.kind;
    s.type = engine.type;
    s.master = Master();
    // Before the first preparation the channel pointers are null; the master stands in, so readers
    // get a table for each of the four.
    for (std::size_t k = 0; k < 4; ++k)
        s.channel[k] = engine.channel[k] ? engine.channel[k] : Master();
    s.gain1 = engine.gain1;
    s.gain2 = engine.gain2;
    s.paletteLive = engine.paletteLive;
    s.savedPalette = engine.savedPalette;
    return s;
}

ToneTable ToneMasterTable() { return engine.prepared ? Master() : nullptr; }
// For types without channel tables this returns the master, so writing to the result changes all
// channels. Null means nothing is prepared or k lies outside 0..3.
ToneTable ToneChannelTable(int k)
{
    if (!engine.prepared || k < 0 || k > 3)
        return nullptr;
    return engine.channel[static_cast<std::size_t>(k)];
}
std::uint16_t ToneChannelCode() { return engine.code; }
void ToneSetChromaGains(std::int16_t gain1, std::int16_t gain2)
{
    engine.gain1 = gain1;
    engine.gain2 = gain2;
}
void ToneSetPaletteLive(bool live) { engine.paletteLive = live; }
void ToneSetRedrawn(bool redrawn) { engine.redrawn = redrawn; }
bool ToneWasRedrawn() { return engine.redrawn; }

// Frees the memory without telling the display, unlike ReleaseToneTables, so it needs no view or
// ports.
void ToneEngineResetForTests()
{
    FreeBlock(engine.payloadBlock);
    FreeBlock(engine.histogramBlock);
    FreeBlock(engine.paletteBlock);
    engine = EngineState{};
    AliasChannels();
}

// ---- table builders ---------------------------------------------------------------------

void ToneRamp(ToneTable t, int a, int b)
{
    // Both ends are included and clipped to the table; a range with a above b leaves it unchanged.
    for (int i = std::max(a, 0); i <= std::min(b, kToneLevels - 1); ++i)
        t[i] = static_cast<std::uint8_t>(i);
}

void ToneInvert(ToneTable t, int a, int b)
{
    for (int i = std::max(a, 0); i <= std::min(b, kToneLevels - 1); ++i)
        t[i] = static_cast<std::uint8_t>(255 - t[i]);
}

void ToneAdd(ToneTable t, int a, int b, std::int16_t amount)
{
    // Levels that reach 0 or 255 stick there and lose their differences, so adding and then
    // subtracting the same amount need not restore the table.
    for (int i = std::max(a, 0); i <= std::min(b, kToneLevels - 1); ++i)
        t[i] = ClampByte(t[i] + amount);
}

// Fills between two entries the caller has set, by halving: the left half by recursion, the right
// half by going round the loop. With t[0] = 0 and t[4] = 8 it sets t[2] = 4, then t[1] = 2 and
// t[3] = 6. The ends keep their values, and the loop stops once the rounded-up middle reaches b.
void ToneLinearFill(ToneTable t, int a, int b)
{
    if (!InTable(a) || !InTable(b) || b < a)
        return;
    int m = (a + b + 1) / 2;
    while (m != a && m != b) {
        t[m] = static_cast<std::uint8_t>((t[a] + t[b] + 1) / 2);
        ToneLinearFill(t, a, m);
        a = m;
        m = (b + m + 1) / 2;
    }
}

// Draws a quadratic curve from entry a to entry e, pulled towards the control point, by splitting
// it at its middle. From 0 to 80 over entries 0..8 with the control at 4, 40 it sets t[4] = 40 and
// goes on with the controls 2, 20 and 6, 60.
void ToneBezierFill(ToneTable t, int a, int cx, int cy, int e)
{
    if (!InTable(a) || !InTable(e) || e < a)
        return;
    // A control point outside a..e would never let the subdivision reach e.
    cx = std::clamp(cx, a, e);
    cy = std::clamp(cy, 0, 255);
    // The middle stays below e, so the end is never overwritten. If the middle falls on a, the
    // recursion returns at once, but the control still moves halfway towards e and the next round
    // gets further.
    while (a + 1 < e) {
        const int m = (a + 2 * cx + e) / 4;
        // With the control at the start the first step can land on the start
        // itself; the ends were set by the caller and keep their values.
        if (m > a)
            t[m] = ClampByte((t[a] + 2 * cy + t[e]) / 4);
        ToneBezierFill(t, a, (a + cx) / 2, (t[a] + cy) / 2, m);
        a = m;
        cx = (cx + e) / 2;
        cy = (cy + t[e]) / 2;
    }
}

void ToneTriangle(ToneTable t, int a, int b)
{
    if (!InTable(a) || !InTable(b) || b < a)
        return;
    t[a] = 0;
    t[b] = 0;
    // Over the full table the peak lies at 128 with value 255, and the two fills run up to it and
    // down again. The three fixed points must be set before the fills, which read them.
    const int m = (a + b + 1) / 2;
    t[m] = 255;
    ToneLinearFill(t, a, m);
    ToneLinearFill(t, m, b);
}

void TonePosterize(ToneTable t, int n, std::span<const std::uint8_t> levels)
{
    // Limited by the levels actually supplied, so a short span is not read past its end. Below two
    // levels the table stays as it is.
    n = std::min({n, kMaxPosterizeLevels, static_cast<int>(levels.size())});
    if (n < 2)
        return;
    const int step = kToneLevels / n;
    for (int i = 0; i < n; ++i)
        for (int j = 0; j < step; ++j)
            t[i * step + j] = levels[static_cast<std::size_t>(i)];
    // The division may leave entries over: three levels take 85 entries each, and entry 255 then
    // gets the last level as well.
    for (int j = n * step; j < kToneLevels; ++j)
        t[j] = levels[static_cast<std::size_t>(n - 1)];
}

void LevelValuesForCount(int n, std::span<std::uint8_t> levels)
{
    if (n < 2 || n > kMaxPosterizeLevels || static_cast<int>(levels.size()) < n)
        return;
    // Four levels give a step of 85 and the values 0, 85, 170, 255. The last one is set
    // separately, because with three levels two steps of 128 would be 256, too much for a byte.
    const int step = kToneLevels / (n - 1);
    for (int i = 0; i < n - 1; ++i)
        levels[static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(i * step);
    levels[static_cast<std::size_t>(n - 1)] = 255;
}

void ToneLevels(ToneTable t, int low, int mid, int high, int outLow, int outHigh)
{
    low = std::clamp(low, 0, 255);
    mid = std::clamp(mid, 0, 255);
    high = std::clamp(high, 0, 255);
    // The midtone wins over the ends: a low above it or a high below it is moved onto it, which
    // keeps the two fills in ascending order.
    if (low > mid)
        low = mid;
    if (high < mid)
        high = mid;
    // With low 50, mid 100, high 200 and outputs 0 and 255, the anchors become 0, 127 and 255.
    // Where inputs coincide the later write holds, so high beats mid and mid beats low.
    t[low] = ClampByte(outLow);
    t[mid] = ClampByte((outLow + outHigh) / 2);
    t[high] = ClampByte(outHigh);
    // Entries outside low..high are flat; the two fills then draw the lines between the anchors.
    for (int i = 0; i < low; ++i)
        t[i] = ClampByte(outLow);
    for (int i = high + 1; i < kToneLevels; ++i)
        t[i] = ClampByte(outHigh);
    ToneLinearFill(t, low, mid);
    ToneLinearFill(t, mid, high);
}

void ToneSplitFill(ToneTable t, int a, int b, int split, std::uint8_t below, std::uint8_t above)
{
    // The entry at split itself takes the upper value.
    for (int i = std::max(a, 0); i <= std::min(b, kToneLevels - 1); ++i)
        t[i] = i < split ? below : above;
}

void ToneBrightnessContrast(ToneTable t, std::int16_t brightness, std::int16_t contrast)
{
    // The slope is d / 4 in 1/32, so a contrast of 0 gives 32 and leaves the level as it is, -32
    // flattens everything to 127, and 8 doubles the distance from 127. Both branches meet at 128.
    const int d = contrast <= 0 ? 4 * contrast + 128 : (contrast + 8) * 16;
    for (int i = 0; i < kToneLevels; ++i) {
        const int v = t[i];
        // With contrast 8 and brightness 0, level 150 becomes (64 * 23 >> 5) + 127 = 173. One unit
        // of brightness moves the result by 4 levels.
        t[i] = ClampByte((((d / 4) * (v - 127)) >> 5) + 4 * brightness + 127);
    }
}

void ToneSoftEnds(ToneTable t, int low, int lowValue, int high, int highValue)
{
    if (InTable(low)) {
        // Walks over the flat run at the low end, so that the curve bends where the table begins
        // to change.
        int i = low;
        while (i < kSoftEndLimit && t[i + 1] == t[low])
            ++i;
        // Read before the end value is written, since i may still be low itself when there is no
        // flat run.
        const int c = t[i];
        t[low] = ClampByte(lowValue);
        ToneBezierFill(t, low, i, c, i + kSoftEndReach);
    }
    if (InTable(high)) {
        int j = high;
        // The mirror of the low end: back along the flat run, then a curve from 64 entries below
        // it up to high.
        while (j > kSoftEndLimit && t[j - 1] == t[high])
            --j;
        const int c = t[j];
        t[high] = ClampByte(highValue);
        ToneBezierFill(t, j - kSoftEndReach, j, c, high);
    }
}

void ToneRangeAdjust(ToneTable t, int shadows, int midtones, int highlights)
{
    struct Range {
        int amount, centre, upHeight, downHeight;
    };
    // Each range has a centre and separate heights for raising and lowering at 100 percent.
    // Shadows can rise by 32 but fall by 128, and highlights the other way round, in keeping with
    // the room they have.
    const Range ranges[3] = {{shadows, 64, 32, 128}, {midtones, 128, 64, 64}, {highlights, 192, 128, 32}};
    for (const Range& r : ranges) {
        if (r.amount == 0)
            continue;
        // The height is positive for both signs: shadows at 50 give 16, at -50 they give 64. The
        // sign comes back in when the bump is added or subtracted.
        const int v = r.amount > 0 ? r.upHeight * r.amount / 100 : r.downHeight * r.amount / -100;
        ByteTable bump{};
        bump[static_cast<std::size_t>(r.centre)] = ClampByte(v);
        // Two curves make a bump that is 0 at both ends of the table and highest at the centre, so
        // entries 0 and 255 are left unchanged.
        ToneBezierFill(bump.data(), 0, 0, v, r.centre);
        ToneBezierFill(bump.data(), r.centre, 255, v, 255);
        for (int i = 0; i < kToneLevels; ++i)
            t[i] = ClampByte(r.amount > 0 ? t[i] + bump[static_cast<std::size_t>(i)] : t[i] - bump[static_cast<std::size_t>(i)]);
    }
}

void ToneEqualize(ToneTable t, int a, int b)
{
    const std::uint32_t* h = engine.current;
    if (!h || a + 1 >= b || !InTable(a) || !InTable(b))
        return;
    const std::uint64_t total = Total(h);
    const std::uint64_t n = static_cast<std::uint64_t>(b - a + 1);
    // The share of counts for each output level, rounded up. It is 0 only for an empty histogram,
    // and then the table stays.
    const std::uint64_t q = (total + n - 1) / n;
    if (q == 0)
        return;
    // The rounding asks for more counts than there are; the missing ones are added one per level
    // from the start, so that the padded total is exactly n * q.
    std::uint64_t deficit = n * q - total;
    int o = a;
    std::uint64_t acc = 0;
    for (int i = a; i <= b; ++i) {
        // Each input level covers a run of output levels, from s to the o reached, and is sent to
        // the middle of that run. With counts 4, 0, 0, 4 over four levels q is 2, and the table
        // becomes 0, 1, 1, 2.
        const int s = o;
        acc += h[i];
        if (deficit > 0) {
            ++acc;
            --deficit;
        }
        while (acc > q) {
            ++o;
            acc -= q;
        }
        t[i] = static_cast<std::uint8_t>(s + o >= 2 * b ? b : (s + o) / 2);
    }
}

// ---- builders of the preparation -----------------------------------------------------------

void BuildRangeAdjustTable(int k, int shadows, int midtones, int highlights, bool preview)
{
    ToneTable t = ToneChannelTable(k);
    // Three channels at most are accepted; a negative k has already come back as null.
    if (!t || k > 2)
        return;
    // Starts afresh each time, so moving a slider does not pile its changes onto the last ones.
    Identity(t);
    ToneRangeAdjust(t, shadows, midtones, highlights);
    // A caller that sets several channels can ask for the preview with the last one only.
    if (preview)
        TonePreviewUpdate();
}

void BuildContrastBrightnessTable(std::int16_t brightness, std::int16_t contrast)
{
    std::uint8_t* t = Master();
    const int c = std::clamp<int>(contrast, -255, 255);
    int a = 0, b = 255;
    // Positive contrast flattens both ends: at 40, entries 0..40 become 0 and 215..255 become 255,
    // with a straight line between them.
    if (c >= 0) {
        for (int i = 0; i <= c; ++i)
            t[i] = 0;
        for (int i = 255 - c; i <= 255; ++i)
            t[i] = 255;
        a = c;
        b = 255 - c;
    } else {
        // Negative contrast draws the end values inwards instead: -40 runs from 40 to 215.
        t[0] = static_cast<std::uint8_t>(-c);
        t[255] = static_cast<std::uint8_t>(255 + c);
    }
    ToneLinearFill(t, a, b);
    // Brightness is added after the line is drawn, so it shifts the finished curve and clips it at
    // the ends.
    ToneAdd(t, 0, 255, brightness);
    TonePreviewUpdate();
}

void BuildGammaTable(std::int16_t hundredths)
{
    std::uint8_t* t = Master();
    // Zero would divide by zero and stands for no change.
    if (hundredths == 0) {
        Identity(t);
    } else {
        const double exponent = 100.0 / hundredths;
        // Set apart, because the formula gives more than 0 for the first entry: at 200 it would be
        // 15.
        t[0] = 0;
        for (int i = 1; i < kToneLevels; ++i) {
            // Measuring in (i + 1) / 256 and truncating makes 100 an exact identity: entry 128
            // gives 128.49 and so 128. At 200 the exponent is 0.5 and entry 63 becomes 127.
            const double v = 255.0 * std::pow((i + 1) / 256.0, exponent);
            t[i] = static_cast<std::uint8_t>(std::clamp(v, 0.0, 255.0));
        }
    }
    TonePreviewUpdate();
}

void BuildPosterizeTable(int n, std::span<const std::uint8_t> levels)
{
    TonePosterize(Master(), n, levels);
    TonePreviewUpdate();
}

void BuildThresholdTable(std::int16_t level)
{
    // The low byte of the level is the split: 128 sends 0..127 to black and 128..255 to white.
    ToneSplitFill(Master(), 0, 255, level & 0xFF, 0, 255);
    TonePreviewUpdate();
}

void BuildColorizeTables(std::int16_t hue, std::int16_t saturation, std::int16_t brightness)
{
    // Other types have no hue, saturation and brightness tables; their channel pointers stand for
    // the master, which must not be filled here.
    if (engine.type != kToneTypeHsb || !engine.payload)
        return;
    // Negative degrees are turned once round the circle: -30 becomes 330 and fills the hue table
    // with 330 * 251 / 359 = 230.
    int h = hue < 0 ? hue + kFullCircle : hue;
    h = std::clamp(h, 0, kHueDegreesMax);
    std::fill(engine.channel[0], engine.channel[0] + kToneLevels, static_cast<std::uint8_t>(h * kHueTableMax / kHueDegreesMax));
    // Hue and saturation are constant tables, so all pixels get the same ones; the brightness
    // table alone lets the picture's own levels through.
    std::fill(engine.channel[1], engine.channel[1] + kToneLevels, ClampByte(saturation * 255 / 100));
    Identity(engine.channel[2]);
    ToneAdd(engine.channel[2], 0, 255, brightness);
    TonePreviewUpdate();
}

void BuildBcsTables(const BcsParameters& in)
{
    // The clamps keep f within 192..320, so the division for the second gain cannot meet a zero.
    const int balance = std::clamp<int>(in.balance, -kBcsRange, kBcsRange);
    const int saturation = std::clamp<int>(in.saturation, -kBcsRange, kBcsRange);
    const int brightness = std::clamp<int>(in.brightness, -kBcsRange, kBcsRange);
    const int contrast = std::clamp<int>(in.contrast, -kBcsRange, kBcsRange);
    // The slope is in 1/32: 32 at contrast 0, 72 at 16 and 20 at -16, so raising contrast acts
    // more strongly than lowering it.
    const int slope = contrast > 0 ? (contrast * 10 + 128) / 4 : (contrast * 3 + 128) / 4;
    const int offset = 4 * brightness + 127;
    const int e = (saturation + 16) * 16;
    const int f = 4 * balance + 256;
    // Saturation scales both gains alike, while balance moves them in opposite directions. With
    // saturation 0 and balance 16, e is 256 and f is 320, which gives gains of 320 and 205; with
    // both at 0 each gain is 256.
    engine.gain1 = static_cast<std::int16_t>((e * f + 127) / 256);
    engine.gain2 = static_cast<std::int16_t>((256 * e + f / 2) / f);

    std::uint8_t* t = Master();
    for (int i = 0; i < kToneLevels; ++i)
        t[i] = ClampByte(((i - 127) * slope) / 32 + offset);
    // Looks for the last clipped entries at each end, so the knees start where the line leaves 0
    // and where it reaches 255.
    int i0 = 0;
    while (i0 < kBcsKneeLow && t[i0] == 0)
        ++i0;
    int j0 = 255;
    while (j0 > kBcsKneeHigh && t[j0] == 255)
        --j0;
    // The ends are pinned before the curves are drawn, because ToneBezierFill starts from the
    // values it finds there.
    t[0] = 0;
    t[255] = 255;
    ToneBezierFill(t, 0, i0, t[i0], i0 + kBcsKneeReach);
    ToneBezierFill(t, j0 - kBcsKneeReach, j0, t[j0], 255);
    TonePreviewUpdate();
}

void BuildLevelsTables(const ToneLevelsRecord& r)
{
    auto levels = [](ToneTable t, const ToneLevelsGroup& g) {
        // The untouched group stands for no change: its midtone 128 would
        // map to 127 and shift the upper half of a channel nobody moved.
        const ToneLevelsGroup untouched{};
        if (g.low == untouched.low && g.mid == untouched.mid && g.high == untouched.high &&
            g.outLow == untouched.outLow && g.outHigh == untouched.outHigh) {
            ToneRamp(t, 0, kToneLevels - 1);
            return;
        }
        ToneLevels(t, g.low, g.mid, g.high, g.outLow, g.outHigh);
    };
    // Group 0 belongs to the master, and the groups after it to the channels in order.
    levels(Master(), r.groups[0]);
    // Only tables of their own: where the type has none, the names stand
    // for the master, which group 0 has just built.
    const int own = OwnChannelTables(engine.type);
    for (int k = 0; k < std::min(own, 3); ++k)
        levels(engine.channel[static_cast<std::size_t>(k)], r.groups[static_cast<std::size_t>(k + 1)]);
    // The fourth channel exists for this type alone.
    if (engine.type == kToneTypeFour)
        levels(engine.channel[3], r.groups[4]);
    TonePreviewUpdate();
}

// ---- histograms ---------------------------------------------------------------------------------

Status ComputeToneHistograms(ViewContext* view, std::int16_t mode)
{
    // Needs a preparation that asked for histograms; otherwise there is no memory to count into.
    if (!engine.prepared || !engine.histograms[0] || !view || !view->image)
        return kKernelRefused;
    ProgressSetText(kTextToneHistogram);
    const int count = engine.kind == kToneKindOne ? 1 : engine.kind == kToneKindInk ? 5 : 4;
    // The counting kernel adds to what it finds, so the tables must be cleared for each new count.
    std::fill(engine.histograms[0], engine.histograms[0] + count * kToneLevels, 0u);

    ImageRecord* image = view->image;
    const ImageBuffer& buffer = image->CurrentBuffer();
    HistogramParams params;
    params.imageType = image->imageType;
    params.luminance = engine.histograms[0];
    // For a single plane all five names share one table; passing it once keeps a pixel from being
    // counted several times. Tables that do not exist go out as null and are skipped by the
    // kernel.
    if (engine.kind != kToneKindOne) {
        params.first = engine.histograms[1];
        params.second = engine.histograms[2];
        params.third = engine.histograms[3];
        params.fourth = engine.histograms[4];
    }
    const Rect16 all{0, 0, static_cast<std::int16_t>(buffer.width), static_cast<std::int16_t>(buffer.height)};
    const Status s = ApplyEffectById(buffer, all, buffer, all, engine.code, true, false, true, kEffectMaskHistogram,
                                     EffectBlockOf(params));
    if (s != 0)
        return s;
    // Must come before the master histogram is rebuilt, since until then the channel histograms of
    // an indexed image are still empty.
    if (engine.kind == kToneKindIndexed)
        CountPaletteColours(image);
    engine.histogramMode = mode;
    // In the luminance mode the counted luminance stays; the other modes replace it by the mean of
    // the channels.
    if (mode != kHistogramModeLuminance)
        RebuildMasterHistogram();
    return kStatusOk;
}

// Replaces the first histogram by the mean of the channel histograms as they look after the
// channel tables, so the master is judged on what it will receive.
void RebuildMasterHistogram()
{
    std::uint32_t* lum = engine.histograms[0];
    const int channels = engine.histogramMode == kHistogramModeFour ? 4 : engine.histogramMode == kHistogramModeThree ? 3 : 0;
    if (!lum || channels == 0 || engine.kind == kToneKindOne)
        return;
    for (int k = 1; k <= channels; ++k)
        if (!engine.histograms[static_cast<std::size_t>(k)])
            return;
    std::array<std::uint64_t, kToneLevels> sum{};
    for (int k = 1; k <= channels; ++k) {
        const std::uint8_t* t = engine.channel[static_cast<std::size_t>(k - 1)];
        const std::uint32_t* h = engine.histograms[static_cast<std::size_t>(k)];
        for (int i = 0; i < kToneLevels; ++i)
            sum[t[i]] += h[i];
    }
    // Half the divisor is added for rounding: with three channels a sum of 10 gives 3 and a sum of
    // 11 gives 4.
    for (int i = 0; i < kToneLevels; ++i)
        lum[i] = static_cast<std::uint32_t>((sum[static_cast<std::size_t>(i)] + static_cast<std::uint64_t>(channels / 2)) /
                                            static_cast<std::uint64_t>(channels));
}

void SelectToneHistogram(ViewContext*, int index)
{
    if (index < 0 || index > 4 || !engine.histograms[static_cast<std::size_t>(index)])
        return;
    // The channel tables may have changed since the last count, so the combined histogram is
    // brought up to date before it is shown.
    if (index == 0 && engine.histogramMode != kHistogramModeLuminance)
        RebuildMasterHistogram();
    engine.current = engine.histograms[static_cast<std::size_t>(index)];
}

const std::uint32_t* ToneHistogram(int index)
{
    return index >= 0 && index <= 4 ? engine.histograms[static_cast<std::size_t>(index)] : nullptr;
}

const std::uint32_t* ToneCurrentHistogram() { return engine.current; }

ClipPoints HistogramClipPoints(int index)
{
    ClipPoints p;
    // Only the channel histograms 1 to 3 have clip points; other indices return the default.
    if (index <= 0 || index >= 4 || !engine.current || !engine.histograms[static_cast<std::size_t>(index)])
        return p;
    const std::uint32_t* h = engine.histograms[static_cast<std::size_t>(index)];
    // The threshold comes from the selected histogram, not from the indexed one: a million pixels
    // give 500.
    const std::uint64_t t = Total(engine.current) / kClipDivisor;
    std::uint64_t black = t, white = t;
    if (engine.kind != kToneKindOne) {
        // Raised to the largest count any of the three channels has at the very end, so one
        // threshold serves all channels and allows for pixels already at 0 or 255.
        for (int k = 1; k <= 3; ++k) {
            const std::uint32_t* c = engine.histograms[static_cast<std::size_t>(k)];
            black = std::max<std::uint64_t>(black, c[0]);
            white = std::max<std::uint64_t>(white, c[255]);
        }
    }
    std::uint64_t run = 0;
    // Used if the running sum never reaches the threshold. With a threshold of 0 the loop stops at
    // once and the point is level 0.
    p.black = 255;
    for (int i = 0; i < kToneLevels; ++i) {
        run += h[i];
        if (run >= black) {
            p.black = i;
            break;
        }
    }
    run = 0;
    p.white = 0;
    // The same walk from the top down, against the threshold for white.
    for (int i = 255; i >= 0; --i) {
        run += h[i];
        if (run >= white) {
            p.white = i;
            break;
        }
    }
    return p;
}

std::uint64_t HistogramSum(int a, int b)
{
    std::uint64_t s = 0;
    if (!engine.current)
        return s;
    for (int i = std::max(a, 0); i <= std::min(b, kToneLevels - 1); ++i)
        s += engine.current[i];
    return s;
}

HistogramSummary HistogramStatistics()
{
    HistogramSummary st;
    const std::uint32_t* h = engine.current;
    if (!h)
        return st;
    const std::uint64_t sum = Total(h);
    st.count = static_cast<std::uint32_t>(sum);
    // An empty selection counts nothing: every figure is 0.
    if (sum == 0)
        return st;
    std::uint64_t weighted = 0;
    for (int i = 0; i < kToneLevels; ++i)
        weighted += static_cast<std::uint64_t>(h[i]) * static_cast<std::uint64_t>(i);
    // The mean is kept in hundredths and rounded: one pixel at 10 and one at 11 give 1050.
    st.mean = static_cast<std::int16_t>((weighted * 100 + sum / 2) / sum);
    std::uint64_t run = 0;
    for (int i = 0; i < kToneLevels; ++i) {
        run += h[i];
        if (run >= sum / 2) {
            st.median = static_cast<std::int16_t>(i);
            break;
        }
    }
    // The divisor below is the count less one, so a single pixel has no deviation.
    if (sum >= 2) {
        // The squares are taken from the mean rounded to a whole level, which keeps the sum in
        // integers.
        const std::int64_t m = static_cast<std::int64_t>((weighted + sum / 2) / sum);
        std::uint64_t squares = 0;
        for (int i = 0; i < kToneLevels; ++i) {
            const std::int64_t d = i - m;
            squares += static_cast<std::uint64_t>(h[i]) * static_cast<std::uint64_t>(d * d);
        }
        const std::uint64_t v = squares / (sum - 1);
        st.deviation = static_cast<std::int16_t>(FixedSqrt(static_cast<std::uint32_t>(v), 12) * 100 / 64);
    }
    return st;
}

// The peak for drawing is not the highest count but the k-th highest, so a few spikes do not
// flatten the rest. With 200 levels in use k is 8; with fewer than 50 it is 1, the true maximum.
std::uint32_t HistogramRobustMax(const std::uint32_t* h)
{
    if (!h)
        return 0;
    std::array<std::uint32_t, kToneLevels> counts{};
    int used = 0;
    for (int i = 0; i < kToneLevels; ++i)
        if (h[i] != 0)
            counts[static_cast<std::size_t>(used++)] = h[i];
    const int k = std::clamp(used / kRobustLevelsPer, 1, kRobustMaxRank);
    // Only the first k places need sorting. An empty histogram leaves zeros there and returns 0.
    std::partial_sort(counts.begin(), counts.begin() + k, counts.end(), std::greater<>());
    return counts[static_cast<std::size_t>(k - 1)];
}

void HistogramDisplayHeights(std::span<std::int16_t, kToneLevels> heights, int maxHeight, bool fullScale)
{
    const std::uint32_t* h = engine.current;
    if (!h)
        return;
    std::uint64_t peak = 0;
    // Takes the true maximum, so that no bar is cut off.
    if (fullScale || engine.kind == kToneKindOne) {
        peak = *std::max_element(h, h + kToneLevels);
    } else {
        const int last = engine.kind == kToneKindInk ? 4 : 3;
        // One peak over all the image's histograms, so heights stay comparable when another
        // channel is selected.
        for (int k = 0; k <= last; ++k)
            peak = std::max<std::uint64_t>(peak, HistogramRobustMax(engine.histograms[static_cast<std::size_t>(k)]));
    }
    // Leaves the heights untouched, so the caller must have set them beforehand.
    if (peak == 0)
        return;
    // Counts above the robust peak are cut to the full height. Otherwise 50 counts against a peak
    // of 200 give a quarter of the maximum.
    for (int i = 0; i < kToneLevels; ++i)
        heights[static_cast<std::size_t>(i)] = static_cast<std::int16_t>(
            h[i] > peak ? maxHeight : static_cast<std::uint64_t>(h[i]) * static_cast<std::uint64_t>(maxHeight) / peak);
}

// ---- the direct tone commands -----------------------------------------------------------------

Status ToneCommand(ViewContext* view, std::int16_t operation)
{
    // Operations outside the range are ignored and count as success.
    if (operation < kOpToneNegative || operation > kOpToneAutoLevels)
        return kStatusOk;
    const bool levels = operation == kOpToneAutoLevels;
    if (!levels)
        ProgressSetText(kTextToneTables);
    // Only auto levels needs counts, so the other commands do without the histogram memory.
    if (Status s = PrepareToneTables(view, kToneTypeOne, levels, false); s != 0)
        return s;
    std::uint8_t* t = Master();
    Identity(t);
    switch (operation) {
    case kOpToneNegative:
        ToneInvert(t, 0, 255);
        break;
    case kOpToneLighten:
        ToneAdd(t, 0, 255, kToneLightenStep);
        break;
    case kOpToneDarken:
        ToneAdd(t, 0, 255, -kToneLightenStep);
        break;
    case kOpToneTriangle:
        ToneTriangle(t, 0, 255);
        break;
    default: {
        // An indexed image is equalized on the mean of its three palette colours; for other images
        // the kind is passed as the mode.
        const std::int16_t mode = engine.kind == kToneKindIndexed ? kHistogramModeThree : engine.kind;
        if (Status s = ComputeToneHistograms(view, mode); s != 0) {
            // Only releases the tables; the histograms' answer is the one that counts.
            (void)FinishToneTables(view, false);
            return s;
        }
        ProgressSetText(kTextToneTables);
        // Works on the histogram that PrepareToneTables made current, the first one, just filled
        // by the count above.
        ToneEqualize(t, 0, 255);
        break;
    }
    }
    // A refusal or cancel inside the effect stays what it is: shown to nobody,
    // and not a success either (the caller tests with KernelDone).
    return FinishToneTables(view, true);
}
