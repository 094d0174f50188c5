#include "operations/mode_convert.h"

#include <algorithm>
#include <array>
#include <bit>
#include <climits>
#include <cstring>
#include <new>
#include <vector>

#include "document/floating_piece.h"
#include "document/image_buffer_storage.h"
#include "document/image_convert.h"
#include "document/image_record.h"
#include "document/journal.h"
#include "document/operation_layer.h"
#include "document/palette_record.h"
#include "document/undo_chain.h"
#include "operations/ports.h"
#include "core/option_record.h"
#include "core/progress.h"
#include "core/ui_state.h"
#include "platform/resource_table.h"
#include "platform/sinks.h"
#include "platform/strings.h"
#include "platform/worker_pool.h"
#include "store/palette.h"
#include "store/dither.h"
#include "store/flip_engine.h"
#include "store/plane_access.h"
#include "store/region_buffers.h"
#include "store/store_versions.h"

namespace {

constexpr std::array<ModeTarget, 12> kTargets{{
    {kConvertBitmapThreshold, kImageTypeBitmap, 1, kModeMethodThreshold},
    {kConvertBitmapOrdered, kImageTypeBitmap, 1, kModeMethodOrdered},
    {kConvertBitmapDiffuse, kImageTypeBitmap, 1, kModeMethodDiffuse},
    {kConvertGrey, kImageTypeGrey, 8, kModeMethodFull},
    {kConvertGreyQuarter, kImageTypeGrey, 8, kModeMethodNone},
    {kConvertGrey16Levels, kImageTypeGrey16, 8, kModeMethodFull},
    {kConvertRgb, kImageTypeRgb, 24, kModeMethodNone},
    {kConvertRgb32Levels, kImageTypeRgb32Level, 24, kModeMethodNone},
    {kConvertFourChannel, kImageTypeCmyk, 32, kModeMethodNone},
    {kConvertIndexedNearest, kImageTypeIndexed, 8, kModeMethodIndexedNearest},
    {kConvertIndexedOrdered, kImageTypeIndexed, 8, kModeMethodIndexedOrdered},
    {kConvertIndexedDiffuse, kImageTypeIndexed, 8, kModeMethodIndexedDiffuse},
}};

// The quarter-size reduction reads bands of about this many bytes.
constexpr int kQuarterBandBytes = 12288;
// Each output pixel counts an 8 x 4 window of source samples.
constexpr int kQuarterWindowSamples = 32;
constexpr int kQuarterFactor = 4;
constexpr int kTwipsPerInch = 1440;
// The first display flag of the view options.
constexpr int kViewFlagFirst = 0x1;
constexpr int kToolNotifyConverted = 1;
constexpr std::uint8_t kRegionChannelsOne = 129;
constexpr std::uint8_t kRegionChannelsRgb = 135;
constexpr std::uint8_t kRegionChannelsDeep = 143;
// The planes of channels 5 to 7, where the user saves selections.
constexpr std::uint8_t kSavedChannels = 0x70;
constexpr std::uint8_t kFirstSavedChannel = 0x10;
// What a channel holds before anything is saved in it: every pixel selected.
constexpr std::uint8_t kEmptyChannel = 255;
// The store's copy engine: a plain copy.
constexpr std::uint16_t kFlipCopy = 0;
// The copy engine's progress runs from its base to base + span x 100 / 256.
constexpr int kCopyProgressSpan = 256;
// The parts of a conversion's run: making the new version, its pixels, and
// the saved selections carried over (which take seconds on a large picture
// and would otherwise leave the bar standing full).
constexpr int kConvertParts = 3;
constexpr int kCarryPart = 2;
constexpr Status kEngineCancelled = 27;

struct ModeState {
    // Palette options of the next conversion to indexed colour.
    int paletteCount = 0;
    int paletteKind = 0;
    // Band writer: valid inside one ConvertPixelRows.
    TmmHandle writerTarget = 0;
    std::uint8_t writerChannels = 0;
    // Dialog choices.
    ModeIndexedChoices indexed;
    int bitmapRadio = kModeBitmapRadioFirst;
    int greyRadio = kModeGreyRadioFull;
};

ModeState& M()
{
    static ModeState state;
    return state;
}

// Deletes the version just made for the conversion and unlinks it, so that
// redo never steps to a handle that is gone.
void DeleteNewVersion(const ImageBuffer& source, const ImageBuffer& target)
{
    TmmDeleteImage(target.storeHandle);
    TmmSetNextVersion(source.storeHandle, 0);
    TmmSelectPlane(source.storeHandle);
}

// True when the channel holds nothing the user saved: every pixel as a new
// image's channel has it.
bool ChannelIsEmpty(const ImageBuffer& buffer, std::uint8_t bit)
{
    const TmmHandle plane = ImgBufPlaneHandle(buffer, bit);
    if (TmmPlaneIsUniform(plane, 0, 0, buffer.height, buffer.width, kEmptyChannel) == 1)
        return true;
    if (TmmSelectPlane(plane) < 0)
        return false;
    std::vector<std::uint8_t> row(buffer.width);
    for (std::uint16_t y = 0; y < buffer.height; ++y) {
        if (TmmReadRect(row.data(), y, 0, 1, buffer.width) != kStatusOk)
            return false;
        if (std::any_of(row.begin(), row.end(), [](std::uint8_t v) { return v != kEmptyChannel; }))
            return false;
    }
    return true;
}

// The selections saved in channels 5 to 7 are no colours of the picture:
// they go over to the converted image as they were (a bitmap holds them as
// it holds its selection, selected or not). An image of another size cannot
// hold them: its channels stay empty (the user was asked first). A
// conversion that keeps the depth and the size made its version from the
// old one, channels and all: nothing to copy.
Status CarryChannels(const ImageBuffer& source, const ImageBuffer& target)
{
    const auto held = static_cast<std::uint8_t>(source.modeCode & target.modeCode & kSavedChannels);
    const bool sameSize = source.width == target.width && source.height == target.height;
    if (!sameSize || source.depth == target.depth)
        return kStatusOk;
    const Rect16 whole{0, 0, static_cast<std::int16_t>(source.width), static_cast<std::int16_t>(source.height)};
    // Each channel is its share of the bar.
    const int count = std::popcount(held);
    int copied = 0;
    for (std::uint8_t bit = kFirstSavedChannel; bit & kSavedChannels; bit = static_cast<std::uint8_t>(bit << 1)) {
        if (!(held & bit))
            continue;
        const int base = copied++ * 100 / count;
        const Status s = TmmFlipRegion(ImgBufPlaneHandle(source, bit), bit, ImgBufPlaneHandle(target, bit), bit,
                                       whole, whole, Point16{0, 0}, kFlipCopy, base, kCopyProgressSpan / count);
        if (s != kStatusOk)
            return s == kEngineCancelled ? kStatusCancelled : s;
    }
    return kStatusOk;
}

// The 216 colours of the six-level cube, which the full uniform palette holds.
constexpr int kFullCubeColours = 216;

// The levels a channel of the largest cube a palette of count colours holds
// (2 to 6).
int CubeLevelsOf(int count)
{
    int levels = 2;
    while (levels < 6 && (levels + 1) * (levels + 1) * (levels + 1) <= count)
        ++levels;
    return levels;
}

bool IsIndexedCode(int code) { return code >= kConvertIndexedNearest && code <= kConvertIndexedDiffuse; }

std::uint8_t LowChannels(int depth) { return depth == 24 ? 0x07 : depth == 32 ? 0x0F : 0x01; }

// The options leave the count at 0 until a dialog or command sets it; an
// unset or out-of-range count gets the full palette, not the smallest.
int EffectiveCount()
{
    const int c = M().paletteCount;
    return c >= kModeCountMin && c <= kModeCountMax ? c : kModeCountMax;
}

// Kind 1 asks for the uniform palette, which the store builds with its cube
// method bit; any other kind builds the optimised (median cut) palette.
int BuildMethod() { return M().paletteKind == kModePaletteUniform ? kPalMethodCube : 0; }

// The output palette for a conversion to indexed colour, with an inverse map
// for the dithers. Bitmap images get the uniform palette of the chosen
// count: they have no colours of their own to choose from; a four-channel
// image's are the colours its inks show. The ordered dither works on a
// uniform cube, so it always gets the uniform palette of the count, whatever
// palette kind is chosen.
Status PrepareIndexedPalette(const ImageRecord* image, int code)
{
    PalDone();
    Status s = kStatusOk;
    if (code == kConvertIndexedOrdered && image->imageType != kImageTypeGrey)
        s = PalBuild(TmmBlockSource{}, PalDepthCodeForCount(EffectiveCount()), kPalMethodCube);
    else if (image->imageType == kImageTypeBitmap)
        s = PalBuild(TmmBlockSource{}, PalDepthCodeForCount(EffectiveCount()), kPalMethodCube);
    else
        s = PalSetupForImage(image, EffectiveCount(), BuildMethod());
    if (s != kStatusOk) {
        PalDone();
        return s;
    }
    if (!PalGetInverseMap()) {
        const PalEntry* current = PalGetCurrent();
        const int count = PalGetCount();
        if (!current || count <= 0) {
            PalDone();
            return kStatusNoMemory;
        }
        std::array<PalTriple, kPalEntries> triples{};
        for (int i = 0; i < count && i < kPalEntries; ++i) {
            triples[static_cast<std::size_t>(i)][0] = current[i].red;
            triples[static_cast<std::size_t>(i)][1] = current[i].green;
            triples[static_cast<std::size_t>(i)][2] = current[i].blue;
        }
        if (!PalBuildInverseMap(triples, count)) {
            PalDone();
            return kStatusNoMemory;
        }
    }
    return kStatusOk;
}

// Writes each converted band into the target image, then gives the buffer
// back to the image it reads.
Status BandWriter(TmmRegionDesc* region)
{
    const ModeState& m = M();
    const TmmHandle own = region->image;
    const std::uint8_t requested = region->requested;
    const std::uint8_t mode = region->mode;
    if (TmmRebindRegion(region, m.writerTarget) < 0)
        return -1;
    region->requested = m.writerChannels;
    region->mode = (mode & kTmmModeViewBits) == kTmmViewDeep ? kTmmViewDeep : kTmmViewNative;
    const Status put = TmmPutRegion(region);
    region->mode = mode;
    region->requested = requested;
    if (put < 0)
        return -1;
    if (own > 0 && TmmRebindRegion(region, own) < 0)
        return -1;
    return 1;
}

// Bitmap to grey at a quarter of the size: every output pixel counts the set
// samples of its own 4 x 4 block and of the block to its right.
Status QuarterReduce(const ImageBuffer& source, const ImageBuffer& target)
{
    const int sw = source.width;
    const int sh = source.height;
    const int tw = target.width;
    const int d = 2 * std::max(sw, tw);
    const int rowsPerBand = std::max(1, kQuarterBandBytes / std::max(1, d));
    TmmRegionLoan region(
        TmmAllocRegion(source.storeHandle, static_cast<std::uint32_t>(d * rowsPerBand), kTmmViewRgb));
    if (!region || region.status() < 0)
        return kStatusNoMemory;
    const BlockHandle accBlock = BlockAlloc(static_cast<std::size_t>(2 * std::max(tw, 1)));
    if (!accBlock)
        return kStatusNoMemory;
    auto* acc = static_cast<std::uint8_t*>(BlockLock(accBlock));
    if (!acc) {
        BlockFree(accBlock);
        return kStatusNoMemory;
    }
    std::memset(acc, 0, static_cast<std::size_t>(2 * tw));

    Status status = kStatusOk;
    int nextOut = 0;
    for (int y = 0; y < sh && status == kStatusOk; y += rowsPerBand) {
        const int rows = std::min(rowsPerBand, sh - y);
        region->requested = kRegionChannelsOne;
        region->rect = {0, static_cast<std::int16_t>(y), static_cast<std::int16_t>(sw),
                        static_cast<std::int16_t>(y + rows)};
        region->columns = static_cast<std::uint16_t>(sw);
        region->rows = static_cast<std::uint16_t>(rows);
        if (TmmGetRegion(region.get()) < 0) {
            status = kStatusNoMemory;
            break;
        }
        std::uint8_t* data = region->data;
        int completed = 0;
        for (int r = 0; r < rows; ++r) {
            const int row = y + r;
            if (row % kQuarterFactor == 0)
                std::memset(acc, 0, static_cast<std::size_t>(2 * tw));
            const std::uint8_t* px = data + static_cast<std::size_t>(r) * sw * 2;
            for (int i = 0; i < sw / kQuarterFactor && i < tw; ++i) {
                const int end = std::min(sw, kQuarterFactor * i + 2 * kQuarterFactor);
                for (int k = kQuarterFactor * i; k < end; ++k) {
                    acc[2 * i] = static_cast<std::uint8_t>(acc[2 * i] + (px[2 * k] != 0));
                    acc[2 * i + 1] = static_cast<std::uint8_t>(acc[2 * i + 1] + (px[2 * k + 1] != 0));
                }
            }
            if (row % kQuarterFactor == kQuarterFactor - 1) {
                // Output rows go over the start of the band, behind the reading.
                std::uint8_t* out = data + static_cast<std::size_t>(completed) * tw * 2;
                for (int i = 0; i < tw; ++i) {
                    out[2 * i] = acc[2 * i] ? 255 : 0;
                    out[2 * i + 1] = static_cast<std::uint8_t>(acc[2 * i + 1] * 255 / kQuarterWindowSamples);
                }
                ++completed;
            }
        }
        if (completed > 0) {
            if (TmmRebindRegion(region.get(), target.storeHandle) < 0) {
                status = kStatusNoMemory;
                break;
            }
            region->requested = kRegionChannelsOne;
            region->rect = {0, static_cast<std::int16_t>(nextOut), static_cast<std::int16_t>(tw),
                            static_cast<std::int16_t>(nextOut + completed)};
            region->columns = static_cast<std::uint16_t>(tw);
            region->rows = static_cast<std::uint16_t>(completed);
            const Status put = TmmPutRegion(region.get());
            nextOut += completed;
            if (put < 0 || TmmRebindRegion(region.get(), source.storeHandle) < 0) {
                status = kStatusNoMemory;
                break;
            }
        }
        if (ProgressUpdate(kProgressStepTest, (y + rows) * 100 / sh) == kProgressCancelled)
            status = kStatusCancelled;
    }
    BlockUnlock(accBlock);
    BlockFree(accBlock);
    ProgressUpdate(kProgressEnd, 0);
    return status;
}

std::uint16_t WithViewFlag(std::uint16_t code)
{
    return (OptionsGetViewFlags() & kViewFlagFirst) ? static_cast<std::uint16_t>(code | kModeChannelFlagBit) : code;
}

void NotifyTool(ViewContext* view)
{
    OperationsLayer().mode.callTool(view, kToolNotifyConverted);
}

// A view's zoomed size follows its image's: a conversion that makes the
// picture smaller leaves no part of the window reading past it.
void FitExtent(ViewContext* view, const ImageRecord* image)
{
    const int num = std::max<int>(view->zoomNumerator, 1), den = std::max<int>(view->zoomDenominator, 1);
    view->clientWidth = static_cast<std::uint16_t>(std::clamp(image->width * num / den, 0, 65535));
    view->clientHeight = static_cast<std::uint16_t>(std::clamp(image->height * num / den, 0, 65535));
}

// Whether one of the selections saved in the image's channels holds
// something that a conversion to another size would lose.
bool SavedChannelsHeld(const ImageBuffer& buffer)
{
    for (std::uint8_t bit = kFirstSavedChannel; bit & kSavedChannels; bit = static_cast<std::uint8_t>(bit << 1))
        if ((buffer.modeCode & bit) && !ChannelIsEmpty(buffer, bit))
            return true;
    return false;
}

// Asked before a conversion that loses the saved selections: true to go on.
bool ConfirmChannelsDropped()
{
    MessageRequest ask;
    ask.text = LoadResString(rid::str::kModeChannelsDropped);
    ask.buttons = MessageButtons::kOkCancel;
    ask.icon = MessageIcon::kWarning;
    return MessageShow(ask) == kAnswerOk;
}

Status RecordJournal(ImageRecord* image, int code)
{
    if (!image->journal || !image->journal->IsRecording())
        return kStatusOk;
    const auto count = static_cast<std::uint16_t>(M().paletteCount);
    const auto kind = static_cast<std::uint16_t>(M().paletteKind);
    const std::array<std::byte, kModeJournalPayloadBytes> payload{
        std::byte(count & 0xFF), std::byte(count >> 8), std::byte(kind & 0xFF), std::byte(kind >> 8)};
    return image->journal->Record(static_cast<std::int16_t>(code), kJournalModeConvert,
                                  static_cast<std::uint16_t>(code), payload);
}

// The colours of an indexed picture as a temporary colour image, with a
// record describing it for the palette building; freed with the copy.
struct ColourCopy {
    ImageRecord record{};
    ImageBuffer buffer{};

    ColourCopy() = default;
    ColourCopy(const ColourCopy&) = delete;
    ColourCopy& operator=(const ColourCopy&) = delete;
    ~ColourCopy() { Free(); }

    Status Make(const ImageRecord* image)
    {
        const ImageBuffer& source = image->buffers[0];
        const bool masked = (source.modeCode & kTmmMaskBit) != 0;
        buffer = source;
        buffer.imageType = kImageTypeRgb;
        buffer.depth = 24;
        buffer.modeCode = static_cast<std::uint8_t>((masked ? kTmmMaskBit : 0) | LowChannels(24));
        buffer.bytesPerRow = std::uint32_t{3} * source.width;
        buffer.storeHandle = ImgBufAllocTemp(source.width, source.height, 24, masked);
        if (buffer.storeHandle <= 0) {
            buffer.storeHandle = 0;
            return kStatusNoMemory;
        }
        Status s = PalSetupForImage(image, image->colourCount, 0);
        if (s == kStatusOk)
            s = ConvertPixelRows(source, buffer, kModeMethodNone);
        PalDone();
        if (s < 0) {
            Free();
            return s;
        }
        record = *image;
        record.imageType = kImageTypeRgb;
        record.bitsPerPixel = 24;
        record.buffers[0] = buffer;
        return kStatusOk;
    }

    void Free()
    {
        if (buffer.storeHandle > 0)
            (void)TmmDeleteImage(buffer.storeHandle);
        buffer.storeHandle = 0;
    }
};

Status Convert(ViewContext* view, ImageRecord* image, int code, bool keepVersion, bool journal)
{
    const ModeTarget* row = ModeTargetFor(code);
    if (!image || !row)
        return kStatusUnsupported;
    ProgressSetText(kModeProgressText);
    const int stage = ProgressPushStage(kConvertParts);
    ProgressSetStagePart(stage, 0);
    auto finish = [stage](Status s) {
        ProgressSetDepth(stage);
        ProgressUpdate(kProgressEnd, 0);
        return s;
    };
    std::uint32_t method = row->method;
    const bool indexed = IsIndexedCode(code);

    // The quarter-size picture cannot hold the selections saved at the old
    // size: the user hears so while Cancel still changes nothing. A replayed
    // conversion was agreed to when it was made.
    if (view && code == kConvertGreyQuarter && image->imageType != row->type &&
        image->width / kQuarterFactor > 0 && image->height / kQuarterFactor > 0 &&
        SavedChannelsHeld(image->buffers[0]) && !ConfirmChannelsDropped())
        return finish(kStatusCancelled);

    // A floating piece becomes part of the image first, in a version of its
    // own: merging it into the version being converted from would change the
    // image that undo brings back. With a view the two versions become one
    // step once the conversion is made.
    TmmHandle beforeMerge = 0;
    if (image->currentPlane >= kPlaneFloating && image->imageType != row->type) {
        beforeMerge = image->buffers[0].storeHandle;
        if (UndoPushWholeImage(image) != kStatusOk)
            return finish(kStatusNoMemory);
        if (const Status s = ImageMergeFloating(image); s < 0)
            return finish(s);
        ImageDropFloating(image);
        image->currentPlane = kPlaneImage;
    }

    const ImageBuffer source = image->buffers[0];
    // An indexed picture given another palette is mapped through its own
    // colours: they are made into a temporary colour image, which the new
    // palette is chosen for and the picture converted from, as a colour
    // picture would be.
    const bool remap = indexed && source.imageType == kImageTypeIndexed && source.depth == 8;
    ColourCopy colours;
    if (remap) {
        if (const Status s = colours.Make(image); s != kStatusOk)
            return finish(s);
    }
    const ImageBuffer& from = remap ? colours.buffer : source;
    ImageBuffer target = source;
    target.imageType = row->type;
    target.depth = row->depth;
    target.modeCode = static_cast<std::uint8_t>((source.modeCode & 0xF0) | LowChannels(row->depth));
    if (code == kConvertGreyQuarter) {
        target.width = static_cast<std::uint16_t>(target.width / kQuarterFactor);
        target.height = static_cast<std::uint16_t>(target.height / kQuarterFactor);
        target.resolutionX = static_cast<std::uint16_t>(target.resolutionX / kQuarterFactor);
        target.resolutionY = static_cast<std::uint16_t>(target.resolutionY / kQuarterFactor);
    }

    if (indexed && (image->imageType != row->type || remap)) {
        if (const Status s = PrepareIndexedPalette(remap ? &colours.record : image, code); s != kStatusOk)
            return finish(s);
        // The error diffusion runs whatever the palette's size: a small
        // palette is where it matters most. The ordered dither of a cube
        // smaller than the full one dithers onto that cube's levels and
        // finds their colours in the palette (the 16-colour table holds the
        // corners of the two-level cube).
        if (code == kConvertIndexedOrdered && PalGetCount() < kFullCubeColours)
            method |= static_cast<std::uint32_t>(CubeLevelsOf(PalGetCount())) << kDitherCubeLevelsShift;
    }
    target.bytesPerRow = static_cast<std::uint32_t>((std::uint32_t(target.depth) * target.width + 7) / 8);
    if (row->type == image->imageType && !remap) {
        if (indexed)
            PalDone();
        return finish(kStatusOk);
    }
    // An image smaller than 4 pixels has no quarter: nothing to make.
    if (target.width == 0 || target.height == 0) {
        if (indexed)
            PalDone();
        return finish(kPixConvertBadArguments);
    }

    if (const Status s = UndoCreateImageByDepth(image, &target); s != kStatusOk) {
        if (indexed)
            PalDone();
        return finish(s);
    }
    // An indexed source read as it is needs its own table to be looked up
    // in; one mapped to a new palette is read through its colour copy.
    if (source.imageType == kImageTypeIndexed && !remap) {
        if (const Status s = PalSetupForImage(image, image->colourCount, 0); s != kStatusOk) {
            DeleteNewVersion(source, target);
            PalDone();
            return finish(s);
        }
    }

    ProgressSetStagePart(stage, 1);
    ProgressUpdate(kProgressEnd, 0);
    // A grey image's indexes into its grey ramp are its own values: the
    // plane is copied, not mapped through the ramp's 5-bit colour cells.
    ImageBuffer written = target;
    if (indexed && source.imageType == kImageTypeGrey)
        written.imageType = kImageTypeGrey;
    const Status converted = ConvertPixelRows(from, written, method);
    colours.Free();
    ProgressSetStagePart(stage, kCarryPart);
    const Status carried = converted < 0 ? converted : CarryChannels(source, target);
    if (carried < 0) {
        DeleteNewVersion(source, target);
        PalDone();
        return finish(carried);
    }
    if (source.imageType == kImageTypeIndexed && !indexed)
        PalDone();

    // The selection's mask goes over with the channels where the picture
    // keeps its size, and so does its rectangle (the new version was made
    // with the whole picture's); a quarter-size picture drops both.
    if (target.width == source.width && target.height == source.height)
        target.bounds = source.bounds;
    else
        target.bounds = {0, 0, static_cast<std::int16_t>(target.width), static_cast<std::int16_t>(target.height)};
    image->imageType = row->type;
    image->bitsPerPixel = row->depth;
    image->resolutionX = static_cast<std::int16_t>(target.resolutionX);
    image->resolutionY = static_cast<std::int16_t>(target.resolutionY);
    image->width = target.width;
    image->height = target.height;
    // A resolution of 0 has no physical size to give.
    image->physicalWidth =
        target.resolutionX ? static_cast<std::int16_t>(std::int32_t{target.width} * kTwipsPerInch / target.resolutionX)
                           : 0;
    image->physicalHeight = target.resolutionY ? static_cast<std::int16_t>(std::int32_t{target.height} *
                                                                           kTwipsPerInch / target.resolutionY)
                                               : 0;
    image->buffers[0] = target;
    if (indexed) {
        image->paletteValue = static_cast<std::int16_t>(NextImageId());
        std::memset(image->palette, 0, sizeof image->palette);
        PalStoreInImage(image);
        PalDone();
    }

    if (view) {
        ViewSetChannelMask(view);
        FitExtent(view, image);
        NotifyTool(view);
        for (int n = 0; ViewContext* other = GetViewContextAt(n); ++n) {
            if (other == view || other->image != image)
                continue;
            other->displayMode = WithViewFlag(view->displayMode);
            FitExtent(other, image);
            NotifyTool(other);
        }
        image->modified = 1;
        // One Undo gives back the piece floating over the picture as it was.
        if (beforeMerge > 0 && keepVersion)
            (void)UndoJoinSince(image, beforeMerge);
    } else if (!keepVersion) {
        // The chain is relinked past the deleted version (to the image as it
        // was before a merged floating piece, when there was one).
        const TmmHandle current = image->buffers[0].storeHandle;
        const TmmHandle previous = TmmPrevVersion(current);
        if (previous > 0) {
            const TmmHandle older = TmmDeleteImage(previous);
            TmmSetPrevVersion(current, older > 0 ? older : 0);
            if (older > 0)
                TmmSetNextVersion(older, current);
        }
        TmmSelectPlane(current);
    }
    // The conversion stays, but a journal that missed it no longer replays to
    // this image: the caller must hear of it.
    return finish(journal ? RecordJournal(image, code) : kStatusOk);
}

}  // namespace

const ModeTarget* ModeTargetFor(int code)
{
    for (const ModeTarget& t : kTargets)
        if (t.code == code)
            return &t;
    return nullptr;
}

Status ConvertImageMode(ViewContext* view, ImageRecord* image, int code)
{
    return Convert(view, image, code, view != nullptr, view != nullptr);
}

void ConvertSetPaletteOptions(int count, int kind)
{
    M().paletteCount = static_cast<std::int16_t>(count);
    M().paletteKind = static_cast<std::int16_t>(kind);
}

int ConvertPaletteCount() { return M().paletteCount; }
int ConvertPaletteKind() { return M().paletteKind; }

namespace {

// A block converter of the convert engine (rowIndex unused by these).
using PixelRows = void (*)(std::uint8_t* data, int rows, int columns, const PalEntry* palette);

// What the convert engine does to a band of rows read with their mask bytes,
// for the conversions whose rows do not depend on each other: a block
// converter to the layout the next step takes, then the ordered, threshold
// or palette look-up dither, then the reduction to 16 grey or 32 colour
// levels; any of them may be missing (a grey image copied to indexed colour
// takes none). The engine's error diffusion carries its errors from row to
// row and stays with it.
struct BandRoutine {
    PixelRows first = nullptr;
    bool dither = false;
    PixelRows levels = nullptr;
};

constexpr PixelRows kRgbToGrey = [](std::uint8_t* d, int r, int c, const PalEntry*) { PixBlockRgbToGray(d, r, c, 0, true); };
constexpr PixelRows kIndexedToGrey = [](std::uint8_t* d, int r, int c, const PalEntry* p) {
    PixBlockIndexedToGray(d, r, c, 0, true, p);
};
constexpr PixelRows kGreyToRgb = [](std::uint8_t* d, int r, int c, const PalEntry*) { PixBlockGrayToRgb(d, r, c, 0, true); };
constexpr PixelRows kIndexedToRgb = [](std::uint8_t* d, int r, int c, const PalEntry* p) {
    PixBlockIndexedToRgb(d, r, c, 0, true, p);
};
constexpr PixelRows kRgbToCmyk = [](std::uint8_t* d, int r, int c, const PalEntry*) { PixBlockRgbToCmyk(d, r, c, 0, true); };
constexpr PixelRows kGreyToCmyk = [](std::uint8_t* d, int r, int c, const PalEntry*) { PixBlockGrayToCmyk(d, r, c, 0, true); };
constexpr PixelRows kIndexedToCmyk = [](std::uint8_t* d, int r, int c, const PalEntry* p) {
    PixBlockIndexedToCmyk(d, r, c, 0, true, p);
};
constexpr PixelRows kGrey16Levels = [](std::uint8_t* d, int r, int c, const PalEntry*) {
    PixBlockGray16Levels(d, r, c, 0, true);
};
constexpr PixelRows kRgb32Levels = [](std::uint8_t* d, int r, int c, const PalEntry*) {
    PixBlockRgb32Levels(d, r, c, 0, true);
};

// Whether the conversion takes the across path, and its routine. The choices
// follow the engine's (store/region_convert.cpp) for an unscaled conversion
// of whole pixels with their mask bytes.
bool BandRoutineFor(const ImageBuffer& source, const ImageBuffer& target, std::uint32_t method, BandRoutine* routine)
{
    *routine = {};
    if (source.width != target.width || source.height != target.height)
        return false;
    const bool dither = (method & kPixDitherAny) != 0;
    const bool colourDither = (method & (kPixDitherColourRgb | kDitherColourOrdered | kDitherColourDiffuse)) != 0;
    if ((!dither && method != kModeMethodNone && method != kModeMethodFull) ||
        (method & (kDitherGreyDiffuse | kDitherColourDiffuse)) || (method & kPixHalftoneAny) ||
        (method & kPixFlattenMaskFlag))
        return false;
    const bool indexed = source.imageType == kImageTypeIndexed && source.depth == 8;
    const bool grey = source.imageType != kImageTypeIndexed && source.depth == 8;
    const bool rgb = source.depth == 24 && source.imageType != kImageTypeCmyk;
    if (!indexed && !grey && !rgb)
        return false;
    const bool targetIndexed = target.imageType == kImageTypeIndexed && target.depth == 8;
    const bool converting = source.depth != target.depth || (source.depth == 8 && (indexed || targetIndexed));
    routine->levels = target.imageType == kImageTypeGrey16       ? kGrey16Levels
                      : target.imageType == kImageTypeRgb32Level ? kRgb32Levels
                                                                 : nullptr;
    if (!converting)
        return true;
    if (dither) {
        // Bitmaps and indexed colour only: the dither writes one byte a pixel.
        if (target.depth != 1 && !targetIndexed)
            return false;
        routine->dither = true;
        if (colourDither)
            routine->first = indexed ? kIndexedToRgb : grey ? kGreyToRgb : nullptr;
        else
            routine->first = rgb ? kRgbToGrey : indexed ? kIndexedToGrey : nullptr;
        return true;
    }
    if (target.depth == 8 && !targetIndexed) {
        routine->first = rgb ? kRgbToGrey : indexed ? kIndexedToGrey : nullptr;
        return routine->first != nullptr;
    }
    if (target.depth == 24) {
        routine->first = grey ? kGreyToRgb : indexed ? kIndexedToRgb : nullptr;
        return routine->first != nullptr;
    }
    if (target.depth == 32 && target.imageType == kImageTypeCmyk) {
        routine->first = rgb ? kRgbToCmyk : grey ? kGreyToCmyk : kIndexedToCmyk;
        return true;
    }
    return false;
}

// Rows of one band of a conversion across the workers.
constexpr int kAcrossBandPixels = 1 << 16;
constexpr int kAcrossBandRowsMost = 64;
constexpr int kAcrossSectionBands = 8;  // per worker
// Smaller images are not worth the workers' start.
constexpr std::int64_t kAcrossLeastPixels = std::int64_t{1} << 15;

// Bits a sample of the image's mask plane (0 without one).
int MaskPlaneBits(TmmHandle image)
{
    TmmPlaneInfo info;
    return TmmPlaneDescOf(static_cast<TmmHandle>((image & ~7) + 7), &info) == kStatusOk ? info.bitsPerSample : 0;
}

// The per-pixel conversions across the workers: bands of rows read from the
// source with their mask bytes, converted and written to the target, in
// sections whose tiles a lend holds; the cancel test and the progress go
// between sections as the engine's go between its bands. The same bytes as
// the convert engine gives (a cancelled conversion is discarded whole, so
// where it stopped does not show). *ran false: it does not apply, and the
// engine does the work.
Status ConvertRowsAcross(const ImageBuffer& source, const ImageBuffer& target, std::uint32_t method, bool* ran)
{
    *ran = false;
    BandRoutine routine;
    if (!BandRoutineFor(source, target, method, &routine) || WorkerCount() < 2 || TmmLendIsOpen() ||
        std::int64_t{source.width} * source.height < kAcrossLeastPixels || MaskPlaneBits(source.storeHandle) != 8 ||
        // A bitmap's mask plane is a bitmap too, or missing: the store's
        // writes pack its bytes as they pack the pixels, or skip them.
        (MaskPlaneBits(target.storeHandle) != 8 && target.depth != 1))
        return kStatusOk;
    const int width = source.width, height = source.height;
    const std::uint8_t readSet = static_cast<std::uint8_t>((source.depth == 24 ? 0x07 : 0x01) | kTmmMaskBit);
    const std::uint8_t writeSet = static_cast<std::uint8_t>(LowChannels(target.depth) | kTmmMaskBit);
    const auto sourceImage = static_cast<TmmHandle>(source.storeHandle & ~7);
    const auto targetImage = static_cast<TmmHandle>(target.storeHandle & ~7);
    const std::uint8_t planes = kTmmLendColourPlane | kTmmMaskBit;
    const int bandRows = std::clamp(kAcrossBandPixels / std::max(width, 1), 1, kAcrossBandRowsMost);
    const PalEntry* palette = PalGetCurrent();
    const std::uint8_t* inverseMap = PalGetInverseMap();
    // The dither's tables are made once, here, as the engine makes them; the
    // workers only read them.
    struct DitherHold {
        bool held = false;
        ~DitherHold()
        {
            if (held)
                DitherDone();
        }
    } ditherHold;
    auto setUpDither = [&]() -> Status {
        if (!routine.dither || ditherHold.held)
            return kStatusOk;
        if (Status s = DitherSetup(method, (method & kPixDitherColour) ? 24 : 8, width); s < 0)
            return s;
        ditherHold.held = true;
        return kStatusOk;
    };
    std::vector<std::vector<std::uint8_t>> scratch(static_cast<std::size_t>(WorkerCount()));
    std::vector<Status> statuses;
    int lastPercent = -1;
    for (int top = 0; top < height;) {
        if (ProgressPump()) {
            *ran = true;
            return kStatusCancelled;
        }
        int bands = std::min((height - top + bandRows - 1) / bandRows, kAcrossSectionBands * WorkerCount());
        auto rectOf = [&](int n) { return TmmLendRect{0, top, width, std::min(height, top + n * bandRows)}; };
        auto pagesOf = [&](int n) {
            const std::int64_t a = TmmLendPagesNeeded(targetImage, 0, planes, rectOf(n));
            const std::int64_t b = TmmLendPagesNeeded(sourceImage, planes, 0, rectOf(n));
            return a == INT64_MAX || b == INT64_MAX ? INT64_MAX : a + b;
        };
        while (bands > 1 && pagesOf(bands) > TmmLendPageBudget())
            bands /= 2;
        // Rows so wide that a band's tiles alone pass the budget go through
        // the engine, which holds a few tiles at a time.
        if (top == 0 && pagesOf(bands) > TmmLendPageBudget())
            return kStatusOk;
        *ran = true;
        if (Status s = setUpDither(); s < 0)
            return s;
        const TmmLendRect rect = rectOf(bands);
        statuses.assign(static_cast<std::size_t>(bands), kStatusOk);
        {
            TmmLendScope lend;
            Status lent = TmmLendWrite(targetImage, planes, rect, true);
            if (lent == kStatusOk)
                lent = TmmLendRead(sourceImage, planes, rect);
            if (lent != kStatusOk)
                return lent;
            TmmLendMaterialize();
            WorkersRun(bands, [&](int w, int band) {
                TmmWorkerScope worker;
                const int y = rect.top + band * bandRows;
                const int rows = std::min(bandRows, rect.bottom - y);
                std::vector<std::uint8_t>& data = scratch[static_cast<std::size_t>(w)];
                Status& status = statuses[static_cast<std::size_t>(band)];
                try {
                    data.resize(static_cast<std::size_t>(rows) * width * 5);
                } catch (const std::bad_alloc&) {
                    status = kStatusNoMemory;
                    return;
                }
                const auto t = static_cast<std::uint16_t>(y), r = static_cast<std::uint16_t>(rows),
                           c = static_cast<std::uint16_t>(width);
                if ((status = TmmSelectPlane(sourceImage)) < 0 ||
                    (status = TmmReadMasked(data.data(), t, 0, r, c, readSet)) < 0)
                    return;
                if (routine.first)
                    routine.first(data.data(), rows, width, palette);
                if (routine.dither &&
                    (status = static_cast<Status>(
                         DitherRow(data.data(), rows, width, y, true, inverseMap, palette))) < 0)
                    return;
                if (routine.levels)
                    routine.levels(data.data(), rows, width, palette);
                if ((status = TmmSelectPlane(targetImage)) < 0 ||
                    (status = TmmWriteMasked(data.data(), t, 0, r, c, writeSet)) < 0)
                    return;
                status = kStatusOk;
            });
        }
        for (Status st : statuses)
            if (st < 0)
                return st;
        top = rect.bottom;
        const int percent = static_cast<int>(std::int64_t{top} * 100 / height);
        if (percent != lastPercent) {
            ProgressUpdate(kProgressStep, percent);
            lastPercent = percent;
        }
    }
    ProgressUpdate(kProgressStep, 100);
    return kStatusOk;
}

// Output rows of the quarter-size reduction a task makes.
constexpr int kQuarterTaskRows = 16;

// The quarter-size reduction across the workers: every output row counts its
// own four source rows, so tasks of output rows stand alone. Each reads its
// rows (with their mask bytes, as the reduction's region reads them), counts
// and writes its output rows, in sections whose tiles a lend holds; the
// progress and its cancel test go between sections. The same bytes as the
// reduction (a cancelled conversion is discarded whole). *ran false: it does
// not apply, and the reduction does the work.
Status QuarterReduceAcross(const ImageBuffer& source, const ImageBuffer& target, bool* ran)
{
    *ran = false;
    const int sw = source.width, sh = source.height;
    const int tw = target.width, th = target.height;
    if (WorkerCount() < 2 || TmmLendIsOpen() || std::int64_t{sw} * sh < kAcrossLeastPixels || th < 1 ||
        tw > sw / kQuarterFactor || th > sh / kQuarterFactor || MaskPlaneBits(source.storeHandle) == 0 ||
        MaskPlaneBits(target.storeHandle) != 8)
        return kStatusOk;
    const auto sourceImage = static_cast<TmmHandle>(source.storeHandle & ~7);
    const auto targetImage = static_cast<TmmHandle>(target.storeHandle & ~7);
    const std::uint8_t planes = kTmmLendColourPlane | kTmmMaskBit;
    auto sourceRect = [&](int from, int to) { return TmmLendRect{0, from * kQuarterFactor, sw, to * kQuarterFactor}; };
    auto targetRect = [&](int from, int to) { return TmmLendRect{0, from, tw, to}; };
    auto pagesOf = [&](int from, int to) {
        const std::int64_t a = TmmLendPagesNeeded(targetImage, 0, planes, targetRect(from, to));
        const std::int64_t b = TmmLendPagesNeeded(sourceImage, planes, 0, sourceRect(from, to));
        return a == INT64_MAX || b == INT64_MAX ? INT64_MAX : a + b;
    };
    int tasks = std::min((th + kQuarterTaskRows - 1) / kQuarterTaskRows, kAcrossSectionBands * WorkerCount());
    while (tasks > 1 && pagesOf(0, std::min(th, tasks * kQuarterTaskRows)) > TmmLendPageBudget())
        tasks /= 2;
    if (pagesOf(0, std::min(th, tasks * kQuarterTaskRows)) > TmmLendPageBudget())
        return kStatusOk;
    *ran = true;
    struct Scratch {
        std::vector<std::uint8_t> in, out;
    };
    std::vector<Scratch> scratch(static_cast<std::size_t>(WorkerCount()));
    std::vector<Status> statuses;
    Status status = kStatusOk;
    for (int top = 0; top < th && status == kStatusOk;) {
        const int bottom = std::min(th, top + tasks * kQuarterTaskRows);
        const int count = (bottom - top + kQuarterTaskRows - 1) / kQuarterTaskRows;
        statuses.assign(static_cast<std::size_t>(count), kStatusOk);
        {
            TmmLendScope lend;
            Status lent = TmmLendWrite(targetImage, planes, targetRect(top, bottom), true);
            if (lent == kStatusOk)
                lent = TmmLendRead(sourceImage, planes, sourceRect(top, bottom));
            if (lent != kStatusOk)
                return lent;
            TmmLendMaterialize();
            WorkersRun(count, [&](int w, int task) {
                TmmWorkerScope worker;
                const int first = top + task * kQuarterTaskRows;
                const int rows = std::min(kQuarterTaskRows, bottom - first);
                Scratch& sc = scratch[static_cast<std::size_t>(w)];
                Status& st = statuses[static_cast<std::size_t>(task)];
                try {
                    sc.in.resize(static_cast<std::size_t>(kQuarterFactor) * sw * 2);
                    sc.out.resize(static_cast<std::size_t>(rows) * tw * 2);
                } catch (const std::bad_alloc&) {
                    st = kStatusNoMemory;
                    return;
                }
                for (int o = 0; o < rows; ++o) {
                    if ((st = TmmSelectPlane(sourceImage)) < 0 ||
                        (st = TmmReadMasked(sc.in.data(), static_cast<std::uint16_t>((first + o) * kQuarterFactor), 0,
                                            kQuarterFactor, static_cast<std::uint16_t>(sw),
                                            static_cast<std::uint8_t>(0x01 | kTmmMaskBit))) < 0)
                        return;
                    // Counts as the reduction's, at most 32 a window: any
                    // selected sample selects the pixel, the set ones make its grey.
                    std::uint8_t* out = sc.out.data() + static_cast<std::size_t>(o) * tw * 2;
                    for (int i = 0; i < tw; ++i) {
                        std::uint8_t selected = 0, set = 0;
                        const int end = std::min(sw, kQuarterFactor * i + 2 * kQuarterFactor);
                        for (int r = 0; r < kQuarterFactor; ++r) {
                            const std::uint8_t* px = sc.in.data() + static_cast<std::size_t>(r) * sw * 2;
                            for (int k = kQuarterFactor * i; k < end; ++k) {
                                selected = static_cast<std::uint8_t>(selected + (px[2 * k] != 0));
                                set = static_cast<std::uint8_t>(set + (px[2 * k + 1] != 0));
                            }
                        }
                        out[2 * i] = selected ? 255 : 0;
                        out[2 * i + 1] = static_cast<std::uint8_t>(set * 255 / kQuarterWindowSamples);
                    }
                }
                if ((st = TmmSelectPlane(targetImage)) < 0 ||
                    (st = TmmWriteMasked(sc.out.data(), static_cast<std::uint16_t>(first), 0,
                                         static_cast<std::uint16_t>(rows), static_cast<std::uint16_t>(tw),
                                         static_cast<std::uint8_t>(0x01 | kTmmMaskBit))) < 0)
                    return;
                st = kStatusOk;
            });
        }
        for (Status st : statuses)
            if (st < 0)
                return st;
        top = bottom;
        if (ProgressUpdate(kProgressStepTest, top * kQuarterFactor * 100 / sh) == kProgressCancelled)
            status = kStatusCancelled;
    }
    ProgressUpdate(kProgressEnd, 0);
    return status;
}

}  // namespace

Status ConvertPixelRows(const ImageBuffer& source, const ImageBuffer& target, std::uint32_t method)
{
    if (source.depth == 1 && target.depth == 8 && method == kModeMethodNone) {
        bool across = false;
        if (Status s = QuarterReduceAcross(source, target, &across); across)
            return s;
        return QuarterReduce(source, target);
    }
    bool across = false;
    if (Status s = ConvertRowsAcross(source, target, method, &across); across)
        return s;
    ModeState& m = M();
    m.writerTarget = target.storeHandle;
    m.writerChannels = target.depth == 24   ? kRegionChannelsRgb
                       : target.depth == 32 ? kRegionChannelsDeep
                                            : kRegionChannelsOne;
    const Rect16 whole{0, 0, static_cast<std::int16_t>(source.width), static_cast<std::int16_t>(source.height)};
    const Status s = ImageScaleConvert(source, whole, target, method, m.writerChannels, 0, &BandWriter,
                                       PalGetInverseMap(), PalGetCurrent(), PalGetCurrent());
    m.writerTarget = 0;
    m.writerChannels = 0;
    return s;
}

std::uint16_t ModeDefaultChannels(int bitsPerPixel)
{
    return bitsPerPixel == 32 ? kModeChannelsDeep : bitsPerPixel == 24 ? kModeChannelsRgb : kModeChannelsOne;
}

void ViewSetChannelMask(ViewContext* view)
{
    if (!view || !view->image)
        return;
    view->displayMode = WithViewFlag(ModeDefaultChannels(view->image->bitsPerPixel));
    DisplayPaletteRebuild(view);
    OperationsLayer().mode.coreCommand(view, kModeViewRefreshCommand);
}

bool ViewChannelMaskIsDefault(const ImageRecord* image, const ViewContext* view)
{
    return image && view && view->displayMode == ModeDefaultChannels(image->bitsPerPixel);
}

Status ModeReplay(ImageRecord* image, std::uint16_t code, std::span<const std::byte> payload)
{
    if (payload.size() < kModeJournalPayloadBytes)
        return -2;
    const auto count = static_cast<int>(std::to_integer<unsigned>(payload[0]) |
                                        (std::to_integer<unsigned>(payload[1]) << 8));
    const auto kind = static_cast<int>(std::to_integer<unsigned>(payload[2]) |
                                       (std::to_integer<unsigned>(payload[3]) << 8));
    ConvertSetPaletteOptions(count, kind);
    return Convert(nullptr, image, code, true, false);
}

// ---- dialog choices ----

int ModePresetForCount(int count)
{
    if (count < kModeCountMin || count > kModeCountMax)
        return 0;
    int preset = kModePresetFirst;
    for (int limit = kModeCountMin; count > limit; limit *= 2)
        ++preset;
    return preset;
}

int ModeCountOfPreset(int preset) { return kModeCountMin << (preset - kModePresetFirst); }

void ModeApplyKind(ModeIndexedChoices* c, int kind)
{
    c->kind = kind;
    if (kind == kModeKindUniform) {
        c->orderedEnabled = true;
        c->countEnabled = false;
        c->count = ModeCountOfPreset(c->preset);
    } else {
        if (c->rendering == kModeRenderOrdered)
            c->rendering = kModeRenderNearest;
        c->orderedEnabled = false;
        c->countEnabled = true;
    }
}

int ModeCodeForRendering(int rendering)
{
    return rendering == kModeRenderOrdered   ? kConvertIndexedOrdered
           : rendering == kModeRenderDiffuse ? kConvertIndexedDiffuse
                                             : kConvertIndexedNearest;
}

ModeIndexedChoices& ModeRememberedIndexed() { return M().indexed; }
int& ModeRememberedBitmap() { return M().bitmapRadio; }
int& ModeRememberedGreySize() { return M().greyRadio; }

int ModeAcceptIndexed(const ModeIndexedChoices& c)
{
    M().indexed = c;
    ConvertSetPaletteOptions(c.count, c.kind == kModeKindUniform ? kModePaletteUniform : kModePaletteOptimised);
    return ModeCodeForRendering(c.rendering);
}

int ModeAcceptBitmap(int radio)
{
    M().bitmapRadio = radio;
    return radio == kModeBitmapRadioFirst + 1   ? kConvertBitmapOrdered
           : radio == kModeBitmapRadioFirst + 2 ? kConvertBitmapDiffuse
                                                : kConvertBitmapThreshold;
}

int ModeAcceptGrey(int radio)
{
    M().greyRadio = radio;
    return radio == kModeGreyRadioQuarter ? kConvertGreyQuarter : kConvertGrey;
}

void ModeConvertResetForTests()
{
    PalDone();
    M() = ModeState{};
}
