#include "formats/reader_dispatch.h"
#include "formats/ports.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstring>
#include <new>

#include "document/image_buffer_storage.h"
#include "document/selection_mask.h"
#include "core/progress.h"
#include "core/status_subject.h"
#include "core/ui_state.h"
#include "services/app_services.h"
#include "formats/row_reducer.h"
#include "formats/tiff_reader.h"
#include "store/file_stream.h"
#include "store/plane_access.h"
#include "store/region_buffers.h"
#include "platform/no_memory.h"
#include "platform/strings.h"

namespace {

constexpr int kCodeSlots = kFormatImport + 1;
// Region mode of the read loop's buffers: interleaved channels; CMYK data of
// 32-bit components is marked with the deep view.
constexpr std::uint8_t kReadRegionMode = kTmmViewRgb;
// The most a row of tiles may take to be gathered before it is put: a
// wider image (over 20000 pixels at RGB) goes to the store band by band.
constexpr std::uint64_t kReadBatchBytes = std::uint64_t{8} << 20;
constexpr std::uint8_t kReadRegionMode32 = kTmmViewDeep;
constexpr int kProgressPercent = 100;

// Codes whose reader another module registers.
constexpr std::array<std::int16_t, 10> kRegistrableCodes = {
    kFormatTiff, kFormatPcx,     kFormatEps,   kFormatPict,  kFormatGif,
    kFormatBmp,  kFormatJpeg,    kFormatPhotoCd, kFormatTarga, kFormatImport,
};

// The working state of the format-13 reader.
struct PreviewReader {
    BlockHandle pixels = 0;
    std::uint16_t rowLength = 0;  // pixels in one row of the block
    int bytesPerPixel = 0;        // of the block: 1, 3 or 4
    bool builtin = false;
};

// A reduced read: the factor the read loop reduces by (1: none) and, for the
// component being read, its reducer and the reduced rows on their way to the
// store: a band of them in a region buffer of their own (a 1-bit plane's one
// row at a time, written directly).
struct Reduction {
    int factor = 1;
    RowReducer reducer;
    int depth = 0;
    int plane = 0;
    TmmRegionDesc* region = nullptr;
    std::uint32_t rowBytes = 0;  // of one reduced row
    std::uint32_t capacity = 0;  // reduced rows the region holds
    std::uint32_t top = 0;       // the first reduced row it holds
    std::uint32_t held = 0;
};

struct ReaderState {
    std::array<FormatCallbacks, kCodeSlots> registered{};
    FormatReaderHooks hooks{&TiffLoadPreviewForReader};
    // The callback slots of the read (or write) in progress.
    FormatCallbacks slots;
    BlockHandle contextBlock = 0;
    FormatContext* context = nullptr;
    ImageRecord* record = nullptr;
    ImageBuffer* target = nullptr;
    std::int16_t component = 0;
    ImageBuffer componentGeometry{};
    TmmRegionDesc* region = nullptr;
    // A 1-bit band unpacked to one byte a pixel.
    BlockHandle unpackedBlock = 0;
    std::uint8_t* unpacked = nullptr;
    PreviewReader preview;
    // The form of its format the last read refused: a text and its number.
    std::uint32_t refusedText = 0;
    std::int64_t refusedNumber = 0;
    Reduction reduction;
};

ReaderState& S()
{
    static ReaderState state;
    return state;
}

bool IsRegistrable(std::int16_t code)
{
    return std::find(kRegistrableCodes.begin(), kRegistrableCodes.end(), code) != kRegistrableCodes.end();
}

void FreeUnpacked()
{
    ReaderState& s = S();
    if (s.unpackedBlock)
        BlockFree(s.unpackedBlock);
    s.unpackedBlock = 0;
    s.unpacked = nullptr;
}

// Packed rows, leftmost pixel in the high bit, to one byte a pixel: a set
// bit (white) becomes 255.
void UnpackBand(const std::uint8_t* packed, std::uint32_t rowBytes, std::uint16_t width, int rows,
                std::uint8_t* out)
{
    for (int r = 0; r < rows; ++r) {
        const std::uint8_t* in = packed + std::size_t(r) * rowBytes;
        for (std::uint16_t x = 0; x < width; ++x)
            *out++ = (in[x >> 3] & (0x80 >> (x & 7))) ? 255 : 0;
    }
}

// ---- stub callback sets ----

Status AnswerUnsupported(FormatContext*) { return kStatusUnsupported; }
Status AnswerDataEnds(FormatContext*) { return kFormatDataEnds; }
Status AnswerPartMissing(FormatContext*) { return kFormatPartMissing; }
Status AnswerOk(FormatContext*) { return kStatusOk; }

constexpr FormatCallbacks kStubReader{AnswerUnsupported, AnswerUnsupported, AnswerUnsupported, AnswerUnsupported,
                                      AnswerUnsupported};
constexpr FormatCallbacks kDcsReader{AnswerPartMissing, AnswerPartMissing, AnswerPartMissing, AnswerPartMissing,
                                     AnswerPartMissing};
constexpr FormatCallbacks kPictAliasReader{AnswerDataEnds, AnswerDataEnds, AnswerDataEnds, AnswerOk, AnswerOk};

// ---- format 13: an image from a stored preview ----

void PreviewFree()
{
    PreviewReader& p = S().preview;
    if (p.pixels)
        BlockFree(p.pixels);
    p = PreviewReader{};
}

Status PreviewOpen(FormatContext* c)
{
    ReaderState& s = S();
    PreviewFree();
    PreviewReader& p = s.preview;
    ImageBuffer& g = c->geometry;

    Status status = kStatusUnsupported;
    if (s.hooks.tiffLoadPreview)
        status = s.hooks.tiffLoadPreview(c->file, &g, &p.pixels);
    // A preview only counts when its block holds what its geometry says.
    if (status == kStatusOk) {
        const int bytes = g.depth == 24 ? 3 : g.depth == 8 ? 1 : 0;
        const std::size_t need = std::size_t{g.width} * g.height * static_cast<std::size_t>(bytes);
        if (bytes == 0 || g.width == 0 || g.height == 0 || g.width > kFormatMaxSide || g.height > kFormatMaxSide ||
            BlockSize(p.pixels) < need)
            status = kStatusUnsupported;
        else
            p.bytesPerPixel = bytes;
    }
    if (status != kStatusOk) {
        PreviewFree();
        int width = 0;
        int height = 0;
        if (Formats().loadBitmapPixels)
            p.pixels = Formats().loadBitmapPixels(kPreviewBuiltinBitmap, width, height);
        if (!p.pixels)
            return kFormatPartMissing;
        if (width < 1 || height < 1 || width > kFormatMaxSide || height > kFormatMaxSide ||
            BlockSize(p.pixels) < std::size_t(width) * std::size_t(height) * 4) {
            PreviewFree();
            return kFormatPartMissing;
        }
        p.builtin = true;
        p.bytesPerPixel = 4;
        g.width = static_cast<std::uint16_t>(width);
        g.height = static_cast<std::uint16_t>(height);
        g.depth = 24;
    }
    g.resolutionX = kFormatDefaultResolution;
    g.resolutionY = kFormatDefaultResolution;
    p.rowLength = g.width;
    g.imageType = g.depth == 24 ? kImageTypeRgb : kImageTypeGrey;
    g.bytesPerRow = static_cast<std::uint32_t>((static_cast<std::uint32_t>(g.depth) * g.width + 7) / 8);

    c->componentCount = 1;
    c->components[0] = g;
    c->conversionWords[0] = 0;
    c->channelWords[0] = g.depth == 24 ? 7 : 1;
    return kStatusOk;
}

Status PreviewRows(FormatContext* c)
{
    PreviewReader& p = S().preview;
    BlockLockGuard lock(p.pixels);
    if (!lock)
        return kStatusNoMemory;
    const ImageBuffer& g = c->components[c->component];
    const auto* block = lock.as<const std::uint8_t>();
    const std::size_t blockRow = std::size_t{p.rowLength} * static_cast<std::size_t>(p.bytesPerPixel);
    const int skip = p.bytesPerPixel == 4 ? 1 : 0;
    const int take = p.bytesPerPixel == 1 ? 1 : 3;
    std::uint8_t* out = c->rowPointer;
    for (int r = 0; r < c->rowCount; ++r) {
        const std::uint8_t* in = block + (std::size_t(c->firstRow) + std::size_t(r)) * blockRow;
        std::uint8_t* o = out;
        for (int x = 0; x < g.width; ++x) {
            in += skip;
            for (int k = 0; k < take; ++k)
                *o++ = *in++;
        }
        out += g.bytesPerRow;
    }
    return kStatusOk;
}

Status PreviewClose(FormatContext*)
{
    PreviewFree();
    return kStatusOk;
}

constexpr FormatCallbacks kPreviewReader{PreviewOpen, AnswerOk, PreviewRows, AnswerOk, PreviewClose};

// ---- the dispatcher ----

// The callbacks of a code; false when the code has no reader.
bool ChooseReader(const ImageRecord& record, FormatCallbacks* out)
{
    ReaderState& s = S();
    const std::int16_t code = record.formatCode;
    switch (code) {
    case kFormatImg:
    case kFormatPnt:
    case kFormatXwd:
    case kFormatCt:
    case kFormatPsd:
        *out = kStubReader;
        return true;
    case kFormatDcs:
        *out = kDcsReader;
        return true;
    case kFormatPictAlias14:
    case kFormatPictAlias19:
        *out = kPictAliasReader;
        return true;
    case kFormatPreview:
        *out = kPreviewReader;
        return true;
    default:
        break;
    }
    if (!IsRegistrable(code))
        return false;
    if (code == kFormatImport) {
        // Chosen to be read in full, not only measured.
        if (HVAppServices* services = AppServices())
            services->SelectImportFilter(std::string_view(record.path, ::strnlen(record.path, kImagePathChars)),
                                         true);
    }
    // A format whose reader is not part of this program yet is unsupported.
    *out = s.registered[static_cast<std::size_t>(code)].open ? s.registered[static_cast<std::size_t>(code)]
                                                              : kStubReader;
    return true;
}

void FreeContext()
{
    ReaderState& s = S();
    if (s.contextBlock) {
        if (s.context) {
            // A state the format's Close did not free goes with its context.
            FormatCodecFree(s.context);
            s.context->~FormatContext();
        }
        BlockUnlock(s.contextBlock);
        BlockFree(s.contextBlock);
    }
    s.contextBlock = 0;
    s.context = nullptr;
}

void FreeReducedRegion()
{
    Reduction& r = S().reduction;
    if (r.region)
        (void)TmmFreeRegion(r.region);  // freeing only fails for a buffer not ours
    r.region = nullptr;
}

// Starts the reduction of the component now read, into the target's store
// image: pixelBytes bytes a pixel as the loop hands them on (a 1-bit plane's
// unpacked, one a pixel). 0, or -7001.
Status BeginReduction(const ImageBuffer& target, int depth, int plane, std::int16_t channelWord, int pixelBytes,
                      bool pick)
{
    ReaderState& s = S();
    Reduction& r = s.reduction;
    const ImageBuffer& g = s.componentGeometry;
    FreeReducedRegion();
    if (!r.reducer.Begin(g.width, g.height, pixelBytes, r.factor, pick))
        return kStatusNoMemory;
    r.depth = depth;
    r.plane = plane;
    r.top = 0;
    r.held = 0;
    r.rowBytes = r.reducer.OutWidth() * static_cast<std::uint32_t>(pixelBytes);
    r.capacity = depth == 1 ? 1 : std::clamp<std::uint32_t>(kBandBudgetWide / r.rowBytes, 1, r.reducer.OutHeight());
    r.region = TmmAllocRegion(target.storeHandle, r.rowBytes * r.capacity, kReadRegionMode);
    if (!r.region || r.region->status < 0) {
        FreeReducedRegion();
        return kStatusNoMemory;
    }
    TmmRegionDesc& region = *r.region;
    region.callerFlag = 0;
    region.requested = static_cast<std::uint8_t>(channelWord & 0xFF);
    if (depth == 32)
        region.mode = kReadRegionMode32;
    region.rect.left = 0;
    region.rect.right = static_cast<std::int16_t>(r.reducer.OutWidth());
    region.columns = static_cast<std::uint16_t>(r.reducer.OutWidth());
    return kStatusOk;
}

// Puts the reduced rows held into the store image. A 1-bit plane takes one
// byte a pixel, set where at least half the pixels of its block were.
Status FlushReduced()
{
    ReaderState& s = S();
    Reduction& r = s.reduction;
    if (!r.region || r.held == 0)
        return kStatusOk;
    TmmRegionDesc& region = *r.region;
    Status put;
    if (r.depth == 1) {
        for (std::uint32_t x = 0; x < r.rowBytes; ++x)
            region.data[x] = region.data[x] >= 128 ? 255 : 0;
        TmmSelectPlane(static_cast<TmmHandle>(s.target->storeHandle + r.plane));
        put = TmmWriteRect8(region.data, static_cast<std::uint16_t>(r.top), 0, static_cast<std::uint16_t>(r.held),
                            static_cast<std::uint16_t>(r.reducer.OutWidth()), 1);
    } else {
        region.rect.top = static_cast<std::int16_t>(r.top);
        region.rect.bottom = static_cast<std::int16_t>(r.top + r.held);
        region.rows = static_cast<std::uint16_t>(r.held);
        put = TmmPutRegion(&region);
    }
    r.top += r.held;
    r.held = 0;
    return put;
}

// Takes rows of the component now read, `stride` bytes apart, into its
// reduction, storing the reduced rows as they are made. 0 or the store's
// failure.
Status ReduceRows(const std::uint8_t* data, std::uint32_t rows, std::size_t stride)
{
    Reduction& r = S().reduction;
    if (!r.region)
        return kStatusNoMemory;
    for (std::uint32_t i = 0; i < rows; ++i) {
        if (!r.reducer.Add(data + i * stride))
            continue;
        std::copy_n(r.reducer.Row(), r.rowBytes, r.region->data + std::size_t{r.held} * r.rowBytes);
        if (++r.held == r.capacity)
            if (const Status put = FlushReduced(); put != kStatusOk)
                return put;
    }
    return kStatusOk;
}

// The factor a read reduces a picture by to leave its longer side at least
// `side`: 1 for a picture no larger.
int ReductionFactor(const ImageBuffer& g, int side)
{
    const int longer = std::max<int>(g.width, g.height);
    return side > 0 ? std::clamp(longer / side, 1, kRowReducerMaxFactor) : 1;
}

// The store image of a reduced read: the picture's size reduced (rounded
// up), its resolution with it, so that it prints at the picture's size.
void ReduceGeometry(ImageBuffer* g, int factor)
{
    const auto f = static_cast<std::uint32_t>(factor);
    const auto reduce = [f](std::uint32_t v) { return static_cast<std::uint16_t>((v + f - 1) / f); };
    g->width = reduce(g->width);
    g->height = reduce(g->height);
    g->bytesPerRow = g->depth == 1 ? (std::uint32_t{g->width} + 7) / 8
                                   : std::uint32_t{g->width} * static_cast<std::uint32_t>(g->depth / 8);
    g->resolutionX = std::max<std::uint16_t>(1, static_cast<std::uint16_t>(g->resolutionX / factor));
    g->resolutionY = std::max<std::uint16_t>(1, static_cast<std::uint16_t>(g->resolutionY / factor));
}

ImageBuffer* TargetOf(ImageRecord* record)
{
    return record->imageType == kImageTypeReaderTarget ? &record->buffers[1] : &record->buffers[0];
}

// Bytes one pixel of a component takes in the band buffer.
int ChannelBytes(std::int16_t channelWord)
{
    return std::popcount(static_cast<unsigned>(channelWord & 0xFF));
}

bool ValidDepth(int depth)
{
    return depth == 1 || depth == 8 || depth == 24 || depth == 32;
}

// What Open filled must be something the read loop and the store can take:
// the arithmetic of the loop divides by these numbers and sizes buffers from
// them, so no reader's omission may reach it.
bool GeometryUsable(FormatContext& c)
{
    ImageBuffer& g = c.geometry;
    if (!ValidDepth(g.depth))
        return false;
    if (g.width < 1 || g.width > kFormatMaxSide || g.height < 1 || g.height > kFormatMaxSide)
        return false;
    if (c.componentCount < 1 || c.componentCount > kFormatMaxComponents)
        return false;
    for (std::uint16_t* res : {&g.resolutionX, &g.resolutionY}) {
        if (*res == 0)
            *res = kFormatDefaultResolution;
        *res = std::min<std::uint16_t>(*res, kFormatMaxSide);
    }
    for (int k = 0; k < c.componentCount; ++k) {
        const ImageBuffer& b = c.components[k];
        if (!ValidDepth(b.depth) || b.width < 1 || b.width > kFormatMaxSide || b.height < 1 ||
            b.height > kFormatMaxSide)
            return false;
        if (b.width > g.width || b.height > g.height)
            return false;
        if (b.depth == 1) {
            if (b.bytesPerRow != (std::uint32_t{b.width} + 7) / 8)
                return false;
            continue;
        }
        // The band goes to the store as whole pixels of the channels named.
        const int channels = ChannelBytes(c.channelWords[k]);
        const bool withMask = (c.channelWords[k] & kChannelMaskPlane) != 0;
        const int stored = b.depth / 8 + ((b.depth == 24 && withMask) ? 1 : 0);
        if (channels != stored || b.bytesPerRow != std::uint32_t{b.width} * static_cast<std::uint32_t>(b.depth / 8))
            return false;
    }
    return true;
}

std::int16_t Saturate16(std::int64_t v)
{
    return static_cast<std::int16_t>(std::clamp<std::int64_t>(v, 0, INT16_MAX));
}

}  // namespace

void FormatCodecFree(FormatContext* c)
{
    if (!c)
        return;
    delete c->codec;
    c->codec = nullptr;
}

bool FormatRegisterReader(std::int16_t code, const FormatCallbacks& callbacks)
{
    if (!IsRegistrable(code) || !callbacks.open || !callbacks.begin || !callbacks.rows || !callbacks.end ||
        !callbacks.close)
        return false;
    S().registered[static_cast<std::size_t>(code)] = callbacks;
    return true;
}

void FormatSetReaderHooks(const FormatReaderHooks& hooks) { S().hooks = hooks; }
void FormatResetReaderHooks() { S().hooks = FormatReaderHooks{&TiffLoadPreviewForReader}; }

bool FormatHasReader(std::int16_t code)
{
    return IsRegistrable(code) && S().registered[static_cast<std::size_t>(code)].open != nullptr;
}

void RecordSetFile(ImageRecord* record, CFileStream* file)
{
    record->fileHandle = reinterpret_cast<std::uintptr_t>(file);
}

CFileStream* RecordFile(const ImageRecord& record)
{
    return reinterpret_cast<CFileStream*>(record.fileHandle);
}

std::int16_t FormatBandRows(int depth, std::uint32_t bytesPerRow)
{
    const std::uint32_t budget = depth < 24 ? kBandBudgetNarrow : depth == 32 ? kBandBudget32 : kBandBudgetWide;
    std::uint32_t r = bytesPerRow ? budget / bytesPerRow : budget;
    if (r == 0)
        r = 1;
    // Rounded down to a power of two, and one step further when it is one:
    // a quotient of exactly 64 plans 32 rows, of exactly 4 plans 2.
    if (r > 64)
        return 64;
    if (r > 32)
        return 32;
    if (r > 16)
        return 16;
    if (r > 8)
        return 8;
    if (r > 4)
        return 4;
    if (r > 2)
        return 2;
    return static_cast<std::int16_t>(r);
}

std::int16_t FormatNormaliseMode(int depth, std::int16_t mode)
{
    if (depth == 1)
        return kImageTypeBitmap;
    if (depth == 8)
        return (mode == kImageTypeIndexed || mode == kImageTypeGrey16) ? mode : std::int16_t{kImageTypeGrey};
    if (depth == 32)
        return kImageTypeCmyk;
    return mode == kImageTypeRgb32Level ? mode : std::int16_t{kImageTypeRgb};
}

bool FormatGreyRemapNeeded(const ImageRecord& record)
{
    for (int i = 0; i < kPaletteEntries; ++i) {
        const std::uint8_t* e = record.palette[i];
        if (e[0] == e[1] && e[1] == e[2] && e[0] != i && e[0] != 0)
            return true;
    }
    return false;
}

bool FormatReadIsOpen() { return S().context != nullptr; }

TmmRegionDesc* FormatReadRegion() { return S().context ? S().region : nullptr; }

Status FormatRefuseForm(std::uint32_t textId, std::int64_t number)
{
    S().refusedText = textId;
    S().refusedNumber = number;
    return kStatusUnsupported;
}

FormatRefusal FormatLastRefusal() { return FormatRefusal{S().refusedText, S().refusedNumber}; }

void FormatForgetRefusal()
{
    S().refusedText = 0;
    S().refusedNumber = 0;
}

std::string FormatRefusedFormText()
{
    const ReaderState& s = S();
    return s.refusedText ? UiFormatTwoNumbers(LoadResString(s.refusedText), s.refusedNumber, 0) : std::string();
}

namespace {

Status DispatchReduced(ImageRecord* record, int side)
{
    ReaderState& s = S();
    s.refusedText = 0;
    s.refusedNumber = 0;
    // A read left open by a caller that never finished it is ended first.
    if (s.context) {
        // A read left behind has nobody to answer to.
        if (s.slots.close)
            (void)CatchNoMemory(s.slots.close, s.context);
        FreeContext();
    }

    const BlockHandle block = BlockAlloc(sizeof(FormatContext), kBlockZeroInit);
    if (!block)
        return kStatusNoMemory;
    void* memory = BlockLock(block);
    if (!memory) {
        BlockFree(block);
        return kStatusNoMemory;
    }
    s.contextBlock = block;
    s.context = new (memory) FormatContext{};
    FormatContext& c = *s.context;
    c.file = RecordFile(*record);
    c.optionFlags = record->formatFlags;
    c.record = record;
    c.decoderOption = 0;
    c.reduceSide = static_cast<std::uint16_t>(std::clamp(side, 0, int{kFormatMaxSide}));
    FreeReducedRegion();
    s.reduction = Reduction{};

    s.record = record;
    s.target = TargetOf(record);
    s.region = nullptr;

    if (!ChooseReader(*record, &s.slots)) {
        FreeContext();
        s.slots = FormatCallbacks{};
        return kStatusNoMemory;
    }

    Status status = CatchNoMemory(s.slots.open, &c);
    if (status < 0) {
        FreeContext();
        return status;
    }
    c.geometry.reserved0 = 0;
    if (!GeometryUsable(c)) {
        // The failure answered is the first one; closing only lets the reader go.
        (void)CatchNoMemory(s.slots.close, &c);
        FreeContext();
        return kStatusUnsupported;
    }
    c.geometry.imageType = FormatNormaliseMode(c.geometry.depth, c.geometry.imageType);
    record->formatFlags = c.optionFlags;
    *s.target = c.geometry;
    s.reduction.factor = ReductionFactor(c.geometry, side);
    if (s.reduction.factor > 1)
        ReduceGeometry(s.target, s.reduction.factor);
    return kStatusOk;
}

Status CreateForImage(ImageRecord* record, int side)
{
    ReaderState& s = S();
    if (Status status = DispatchReduced(record, side); status != kStatusOk)
        return status;

    ImageBuffer* target = s.target;
    const bool second = target == &record->buffers[1];
    if (const TmmHandle image = ImgBufAlloc(target, second, record->imageId); image < 0) {
        // The failure answered is the first one; closing only lets the reader go.
        (void)CatchNoMemory(s.slots.close, s.context);
        FreeContext();
        // The image buffers said why already, in their own message.
        return kStatusCancelled;
    }
    target->x = 0;
    target->y = 0;
    target->bounds = Rect16{0, 0, static_cast<std::int16_t>(target->width), static_cast<std::int16_t>(target->height)};
    // Kept in 16 bits: saturated, as no real resolution comes near the bound.
    target->resolutionX100 = Saturate16(std::int64_t{target->resolutionX} * 100);
    target->resolutionY100 = Saturate16(std::int64_t{target->resolutionY} * 100);

    record->bitsPerPixel = target->depth;
    record->resolutionX = static_cast<std::int16_t>(target->resolutionX);
    record->resolutionY = static_cast<std::int16_t>(target->resolutionY);
    record->width = target->width;
    record->height = target->height;
    // Twips of the largest image at a low resolution pass 16 bits; such a
    // size is held at the largest value rather than wrapped to a wrong one.
    record->physicalWidth =
        Saturate16(std::int64_t{target->width} * kFormatTwipsPerInch / target->resolutionX);
    record->physicalHeight =
        Saturate16(std::int64_t{target->height} * kFormatTwipsPerInch / target->resolutionY);
    target->reserved2[0] = static_cast<std::uint16_t>(record->physicalWidth);
    target->reserved2[1] = static_cast<std::uint16_t>(record->physicalHeight);
    record->modified = 0;
    record->attachCount = 0;
    record->documentNumber = 0;
    record->currentPlane = kPlaneImage;
    record->floatingFlags = 0;
    record->selectionActive = 0;
    record->mask = 0;
    record->extraBufferPresent = 0;
    if (record->imageType != kImageTypeReaderTarget)
        record->imageType = target->imageType;
    return kStatusOk;
}

}  // namespace

Status ImageReaderDispatch(ImageRecord* record) { return DispatchReduced(record, 0); }

Status ImgBufCreateForImage(ImageRecord* record) { return CreateForImage(record, 0); }

Status ImgBufCreateReduced(ImageRecord* record, int side) { return CreateForImage(record, std::max(side, 1)); }

Status ImgBufFinishImage(ImageRecord* record)
{
    const Status status = ImageReaderReadAll(record);
    return status < 0 ? status : kStatusOk;
}

Status ImageReaderReadAll(ImageRecord* record)
{
    ReaderState& s = S();
    FormatContext* c = s.context;
    if (!c || s.record != record)
        return kStatusNoMemory;
    ImageBuffer* target = TargetOf(record);
    s.target = target;
    c->component = 0;
    bool maskSeen = false;
    Status status = kStatusOk;
    const bool reduced = s.reduction.factor > 1;

    for (int k = 0; k < c->componentCount; ++k) {
        c->component = static_cast<std::int16_t>(k);
        s.component = c->component;
        s.componentGeometry = c->components[k];
        const ImageBuffer& g = s.componentGeometry;
        const int depth = g.depth;
        const std::uint32_t rowBytes = g.bytesPerRow;
        const std::int16_t channelWord = c->channelWords[k];
        const std::int16_t band = FormatBandRows(depth, rowBytes);
        c->rowCount = band;

        status = CatchNoMemory(s.slots.begin, c);
        if (status < 0)
            break;

        int plane = 0;
        bool remap = false;
        std::uint32_t bandBytes = rowBytes;
        if (depth == 1) {
            plane = (channelWord & 1) ? 0 : (channelWord & 2) ? 1 : (channelWord & 4) ? 2 : (channelWord & 8) ? 3
                                                                                        : ImgBufMaskPlaneIndex();
        } else {
            remap = record->imageType == kImageTypeGrey && FormatGreyRemapNeeded(*record);
            if (depth == 24 && (channelWord & kChannelMaskPlane))
                bandBytes = rowBytes * 4 / 3;
        }
        if (depth == 1) {
            s.unpackedBlock = BlockAlloc(std::size_t{g.width} * static_cast<std::size_t>(band));
            s.unpacked = s.unpackedBlock ? static_cast<std::uint8_t*>(BlockLock(s.unpackedBlock)) : nullptr;
            if (!s.unpacked) {
                status = kStatusNoMemory;
                break;
            }
        }
        // Bands go to the store a whole row of its tiles at a time where
        // memory allows: a tile then gets its page once, written whole, and
        // is never filled first and written again band by band. A reduced
        // read stores only what its reduction makes.
        int batch = band;
        if (depth != 1 && !reduced) {
            TmmPlaneInfo info;
            if (TmmPlaneDescOf(target->storeHandle, &info) == kStatusOk && info.tileRows > band &&
                std::uint64_t{info.tileRows} * bandBytes <= kReadBatchBytes)
                batch = (info.tileRows + band - 1) / band * band;
            if (batch > band) {
                s.region = TmmAllocRegion(target->storeHandle, bandBytes * static_cast<std::uint32_t>(batch),
                                          kReadRegionMode);
                if (!s.region || s.region->status < 0) {
                    if (s.region)
                        (void)TmmFreeRegion(s.region);  // freeing only fails for a buffer not ours
                    s.region = nullptr;
                    batch = band;
                }
            }
        }
        if (!s.region)
            s.region = TmmAllocRegion(target->storeHandle, bandBytes * static_cast<std::uint32_t>(band), kReadRegionMode);
        if (!s.region || s.region->status < 0) {
            status = kStatusNoMemory;
            break;
        }
        TmmRegionDesc& region = *s.region;
        region.callerFlag = 0;
        if (depth != 1) {
            region.requested = static_cast<std::uint8_t>(channelWord & 0xFF);
            if (depth == 32)
                region.mode = kReadRegionMode32;
            region.rect.left = 0;
            region.rect.right = static_cast<std::int16_t>(g.width);
            region.columns = g.width;
        }
        if (reduced) {
            // Palette indexes are picked, not averaged.
            const bool pick = depth == 8 && record->imageType == kImageTypeIndexed;
            const int pixelBytes = depth == 1 ? 1 : static_cast<int>(bandBytes / g.width);
            status = BeginReduction(*target, depth, plane, channelWord, pixelBytes, pick);
            if (status < 0)
                break;
        }

        c->rowPointer = region.data;
        c->firstRow = 0;
        int remaining = g.height;
        bool complete = false;
        // The rows read into the region and not yet stored: from batchTop
        // to readTo, the end of the last band a Rows call delivered. (A
        // reader that stores the whole image itself moves firstRow on its
        // own; what it stored is never put again.)
        std::uint8_t* const base = region.data;
        int batchTop = 0, readTo = 0;
        auto flush = [&]() -> Status {
            if (reduced)
                return FlushReduced();
            const int rows = readTo - batchTop;
            if (depth == 1 || rows <= 0)
                return kStatusOk;
            region.rect.top = static_cast<std::int16_t>(batchTop);
            region.rect.bottom = static_cast<std::int16_t>(readTo);
            region.rows = static_cast<std::uint16_t>(rows);
            const Status put = TmmPutRegion(&region);
            batchTop = readTo;
            return put;
        };
        while (!complete && c->firstRow < static_cast<int>(g.height)) {
            c->rowCount = static_cast<std::int16_t>(std::min<int>(band, remaining));
            remaining -= c->rowCount;
            // A reduced read takes each band as it comes: every band fills the region from its start.
            if (depth != 1)
                c->rowPointer = reduced ? base : base + static_cast<std::size_t>(readTo - batchTop) * bandBytes;

            if (ProgressPump()) {
                // Cancelled: the reader is only told to stop; the rows read stay.
                (void)flush();
                (void)CatchNoMemory(s.slots.end, c);
                status = kStatusCancelled;
                break;
            }
            status = CatchNoMemory(s.slots.rows, c);
            // The component ended before this band: nothing of it is stored.
            if (status == kFormatAllRowsDone) {
                status = flush() == kStatusOk ? kStatusOk : kFormatFileFailed;
                complete = true;
                break;
            }
            if (status < 0) {
                (void)flush();  // the rows read before the failure stay, as they did band by band
                // The caller reports the failure once, with the reader's own
                // status: a file that ends early says so, a refused form names
                // itself (FormatRefusedFormText).
                // The failure answered is the first one; closing only lets the reader go.
                (void)CatchNoMemory(s.slots.end, c);
                break;
            }
            status = kStatusOk;

            Status stored = kStatusOk;
            if (depth == 1) {
                // The store takes a 1-bit plane's pixels one byte each.
                UnpackBand(region.data, rowBytes, g.width, c->rowCount, s.unpacked);
                if (reduced) {
                    stored = ReduceRows(s.unpacked, static_cast<std::uint32_t>(c->rowCount), g.width);
                } else {
                    TmmSelectPlane(static_cast<TmmHandle>(target->storeHandle + plane));
                    stored = TmmWriteRect8(s.unpacked, static_cast<std::uint16_t>(c->firstRow), 0,
                                           static_cast<std::uint16_t>(c->rowCount), g.width, 1);
                }
            } else {
                if (remap) {
                    std::uint8_t* p = c->rowPointer;
                    const std::size_t n = std::size_t(c->rowCount) * bandBytes;
                    for (std::size_t i = 0; i < n; ++i)
                        p[i] = record->palette[p[i]][0];
                }
                if (reduced)
                    stored = ReduceRows(c->rowPointer, static_cast<std::uint32_t>(c->rowCount), bandBytes);
            }
            if (stored != 0) {
                status = kFormatFileFailed;
                break;
            }
            c->firstRow = static_cast<std::int16_t>(c->firstRow + c->rowCount);
            readTo = c->firstRow;
            if (depth != 1 && !reduced && (readTo - batchTop >= batch || readTo >= static_cast<int>(g.height)))
                if (flush() != kStatusOk) {
                    status = kFormatFileFailed;
                    break;
                }
            if (record->imageType != kImageTypeReaderTarget)
                ProgressUpdate(kProgressStep,
                               static_cast<int>(std::uint32_t(c->firstRow) * kProgressPercent / c->geometry.height));
        }
        if (status == kStatusOk && reduced && FlushReduced() != kStatusOk)
            status = kFormatFileFailed;
        if (status < 0)
            break;

        const Status ended = CatchNoMemory(s.slots.end, c);
        if (status == kStatusOk)
            status = ended;
        if (status < 0)
            break;
        // Freeing only fails for a buffer that is not ours.
        (void)TmmFreeRegion(s.region);
        s.region = nullptr;
        FreeReducedRegion();
        FreeUnpacked();
        if (channelWord & kChannelMaskPlane)
            maskSeen = true;
    }

    const Status closed = CatchNoMemory(s.slots.close, c);
    if (status == kStatusOk)
        status = closed;
    FreeContext();
    if (s.region) {
        // Freeing only fails for a buffer that is not ours.
        (void)TmmFreeRegion(s.region);
        s.region = nullptr;
    }
    FreeReducedRegion();
    s.reduction = Reduction{};
    FreeUnpacked();
    s.record = nullptr;
    s.slots = FormatCallbacks{};
    if (status == kStatusOk && maskSeen)
        SelectionReset(record);
    return status;
}

Status FormatPutRows(FormatContext* c, std::uint8_t* data, std::uint32_t top, std::uint32_t rows)
{
    ReaderState& s = S();
    if (!c || c != s.context || !s.region || !data)
        return kStatusNoMemory;
    const ImageBuffer& g = c->components[c->component];
    if (s.reduction.factor > 1)
        return ReduceRows(data, rows, g.bytesPerRow);
    // The region's own buffer is given back afterwards.
    TmmRegionDesc* region = s.region;
    std::uint8_t* own = region->data;
    region->data = data;
    region->rect.left = 0;
    region->rect.right = static_cast<std::int16_t>(g.width);
    region->rect.top = static_cast<std::int16_t>(top);
    region->rect.bottom = static_cast<std::int16_t>(top + rows);
    region->rows = static_cast<std::uint16_t>(rows);
    region->columns = g.width;
    const Status stored = TmmPutRegion(region);
    region->data = own;
    return stored;
}

void FormatReaderResetForTests()
{
    ReaderState& s = S();
    FreeContext();
    FreeUnpacked();
    // Freeing only fails for a buffer that is not ours.
    if (s.region)
        (void)TmmFreeRegion(s.region);
    FreeReducedRegion();
    PreviewFree();
    s = ReaderState{};
}

int FormatProbeHeader(FormatCallback open, FormatCallback close, CFileStream* file, ImageBuffer* out)
{
    if (!file || !out)
        return 0;
    FormatContext context{};
    context.file = file;
    context.optionFlags = 0;
    context.record = nullptr;
    const Status status = open(&context);
    // Only the geometry is wanted: closing just frees the reader's own state.
    (void)close(&context);
    if (status != kStatusOk)
        return 0;
    *out = context.geometry;
    out->serial = 1;
    return 1;
}
