/*
 * Writes an image record out in a chosen format by driving the five callbacks of that format's
 * writer, and separately offers a read, write and seek stream over a memory block. A write picks
 * the callbacks by format code, prepares a palette where one is needed and opens the writer. For
 * each component it then calls begin, lets ImageScaleConvert push converted rows through RowSink,
 * and calls end; close comes last. RowSink receives only a region, so the write in progress lives
 * in one static state and only one can run at a time. The memory stream has a single static state
 * too.
 */
#include "formats/writer_dispatch.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <limits>
#include <memory>
#include <new>

#include "document/image_convert.h"
#include "document/palette_record.h"
#include "core/progress.h"
#include "document/image_buffer_storage.h"
#include "store/color_space.h"
#include "store/palette.h"
#include "platform/no_memory.h"
#include "store/plane_access.h"
#include "store/store_versions.h"

namespace {

// The table of registered writers is indexed by the format code itself, so a code must be checked
// before it is used as an index.
constexpr int kCodeSlots = kFormatImport + 1;
constexpr int kProgressPercent = 100;
// Colour images only are reduced to a palette: the reduction reads RGB.
constexpr int kReduceFromDepth = 24;
constexpr int kCmykDepth = 32;
constexpr std::uint8_t kRgbChannels = 0x07;
constexpr std::uint8_t kCmykChannels = 0x0F;
// Rows of a CMYK image converted to RGB at a time for the palette's histogram.
constexpr std::uint16_t kCmykBandRows = 16;

// Codes whose writer another module registers.
constexpr std::array<std::int16_t, 11> kWriterCodes = {
    kFormatTiff, kFormatPcx,   kFormatEps,  kFormatPict,      kFormatGif,   kFormatBmp,
    kFormatDcs,  kFormatJpeg,  kFormatPict2, kFormatWallpaper, kFormatTarga,
};

// A non-null context is what marks a write as open. The slots are a copy taken when the write
// starts, so a registration made meanwhile does not change the writer in use.
struct WriterState {
    std::array<FormatCallbacks, kCodeSlots> registered{};
    FormatCallbacks slots;
    BlockHandle contextBlock = 0;
    FormatContext* context = nullptr;
    ImageRecord* record = nullptr;
    std::uint16_t componentHeight = 0;
    // Rows that the scaled copy hands over in column pieces are put together
    // here before the writer sees them.
    BlockHandle assemblyBlock = 0;
    std::uint8_t* assembly = nullptr;
    std::size_t assemblySize = 0;
};

// The state is built on the first call, so a writer registered during static initialisation finds
// the table ready.
WriterState& W()
{
    static WriterState state;
    return state;
}

// The size is where the stream's content ends, which may be less than the block's own size; the
// position is where the next read or write starts.
struct MemSinkState {
    BlockHandle block = 0;
    std::uint8_t* data = nullptr;
    std::uint32_t size = 0;
    std::uint32_t position = 0;
};

MemSinkState& M()
{
    static MemSinkState state;
    return state;
}

// With the stub in place the dispatcher gets no further than open, so begin, rows, end and close
// are not reached.
Status AnswerUnsupported(FormatContext*) { return kStatusUnsupported; }
constexpr FormatCallbacks kStubWriter{AnswerUnsupported, AnswerUnsupported, AnswerUnsupported, AnswerUnsupported,
                                      AnswerUnsupported};

bool IsWriterCode(std::int16_t code)
{
    return std::find(kWriterCodes.begin(), kWriterCodes.end(), code) != kWriterCodes.end();
}

bool IsPictAlias(std::int16_t code)
{
    return code == kFormatPictAlias14 || code == kFormatPictAlias15 || code == kFormatPictAlias16 ||
           code == kFormatPictAlias17 || code == kFormatPictAlias19;
}

bool IsStubCode(std::int16_t code)
{
    return code == kFormatImg || code == kFormatPnt || code == kFormatXwd || code == kFormatCt || code == kFormatPsd ||
           code == kFormatPdf;
}

// The callbacks of a code; false when the code names no format to write.
bool ChooseWriter(std::int16_t code, FormatCallbacks* out)
{
    // A stub code is a known format that ends in kStatusUnsupported at open, whereas a code in
    // neither list makes this function answer false and the dispatcher refuse it before allocating
    // anything.
    if (IsStubCode(code)) {
        *out = kStubWriter;
        return true;
    }
    if (!IsWriterCode(code))
        return false;
    // Wallpaper is written by the BMP writer unless one of its own was registered.
    std::int16_t slot = code;
    if (code == kFormatWallpaper && !W().registered[static_cast<std::size_t>(code)].open)
        slot = kFormatBmp;
    // Registration demands all five callbacks, so a non-null open stands for a complete set. A
    // writer code with nothing registered falls back to the stub.
    const FormatCallbacks& found = W().registered[static_cast<std::size_t>(slot)];
    *out = found.open ? found : kStubWriter;
    return true;
}

void FreeAssembly()
{
    WriterState& w = W();
    if (w.assemblyBlock)
        BlockFree(w.assemblyBlock);
    w.assemblyBlock = 0;
    w.assembly = nullptr;
    w.assemblySize = 0;
}

void FreeContext()
{
    WriterState& w = W();
    // The order matters: the codec state is reached through the context, and the context's
    // destructor needs its memory still locked, so both come before the unlock and the free.
    if (w.contextBlock) {
        if (w.context) {
            // A state the format's Close did not free goes with its context.
            FormatCodecFree(w.context);
            w.context->~FormatContext();
        }
        BlockUnlock(w.contextBlock);
        BlockFree(w.contextBlock);
    }
    w.contextBlock = 0;
    w.context = nullptr;
    w.record = nullptr;
    // The assembly buffer goes with the write, as its size was chosen for that image's components.
    FreeAssembly();
}

// Bytes one pixel of a component takes in a band before 1-bit packing.
std::size_t PixelBytes(const ImageBuffer& component)
{
    // A 1-bit component still takes a whole byte per pixel here, because DeliverRows packs it only
    // just before the writer sees it; a depth of 24 gives 3.
    return component.depth <= 8 ? 1 : static_cast<std::size_t>(component.depth / 8);
}

// Every byte becomes one bit, non-zero 1, from the high bit down; rows follow
// one another packed. In place: a packed row never passes its source.
void PackRows(std::uint8_t* data, int rows, int columns)
{
    // Ten columns need (10 + 7) / 8 = 2 bytes. Row 1 is then read from byte 10 and written at byte
    // 2, so going upwards never overwrites pixels still to be read.
    const std::size_t packedRow = static_cast<std::size_t>(columns + 7) / 8;
    for (int r = 0; r < rows; ++r) {
        const std::uint8_t* in = data + std::size_t(r) * std::size_t(columns);
        std::uint8_t* out = data + std::size_t(r) * packedRow;
        for (std::size_t b = 0; b < packedRow; ++b) {
            std::uint8_t bits = 0;
            const int first = static_cast<int>(b * 8);
            // The last byte of a row may cover fewer than eight pixels; its unused low bits stay
            // 0. With ten columns the second byte holds pixels 8 and 9 in its two highest bits.
            const int last = std::min(first + 8, columns);
            for (int x = first; x < last; ++x)
                if (in[x])
                    bits = static_cast<std::uint8_t>(bits | (0x80 >> (x - first)));
            out[b] = bits;
        }
    }
}

// Hands one band of full rows to the writer through the context's row fields. The data pointer
// belongs to the scaled copy or to the assembly buffer, which the next band may overwrite, so the
// writer has to use the rows during the call. 1 asks for more rows, and a negative status ends the
// copy.
Status DeliverRows(std::uint8_t* data, int top, int rows, int columns)
{
    WriterState& w = W();
    FormatContext* c = w.context;
    const ImageBuffer& component = c->components[c->component];
    if (component.depth == 1)
        PackRows(data, rows, columns);
    c->rowPointer = data;
    c->firstRow = static_cast<std::int16_t>(top);
    c->rowCount = static_cast<std::int16_t>(rows);
    const Status status = CatchNoMemory(w.slots.rows, c);
    if (status < 0)
        return status;  // kFormatAllRowsDone included
    if (ProgressPump())
        return kStatusCancelled;
    // A height of 0 would divide by zero. Otherwise the rows done so far give the percentage: top
    // 48 with 16 rows of 256 is 64 * 100 / 256 = 25.
    if (w.componentHeight)
        ProgressUpdate(kProgressStep, (top + rows) * kProgressPercent / w.componentHeight);
    return 1;
}

// The row sink of the scaled copy: whole rows go to the writer at once; rows
// handed over in column pieces are put together first.
Status RowSink(TmmRegionDesc* region)
{
    WriterState& w = W();
    FormatContext* c = w.context;
    const ImageBuffer& component = c->components[c->component];
    const int rows = region->rows;
    const int columns = region->columns;
    if (rows <= 0 || columns <= 0)
        return 1;
    // Only a region that starts at column 0 and spans the component can skip the assembly buffer.
    if (region->rect.left == 0 && columns >= component.width)
        return DeliverRows(region->data, region->rect.top, rows, component.width);

    const std::size_t pixel = PixelBytes(component);
    const std::size_t rowBytes = std::size_t{component.width} * pixel;
    const std::size_t need = rowBytes * std::size_t(rows);
    // The buffer only grows, and growing throws away its content. Pieces of one band therefore
    // have to share a row count, or a taller later piece would lose the earlier ones.
    if (need > w.assemblySize) {
        FreeAssembly();
        w.assemblyBlock = BlockAlloc(need, kBlockZeroInit);
        w.assembly = w.assemblyBlock ? static_cast<std::uint8_t*>(BlockLock(w.assemblyBlock)) : nullptr;
        if (!w.assembly) {
            FreeAssembly();
            return kStatusNoMemory;
        }
        w.assemblySize = need;
    }
    // Clamping the left edge and cutting the width keeps each copy inside its row of the buffer.
    // The source still advances by the region's full column count, since that is its row stride.
    const int left = std::clamp<int>(region->rect.left, 0, component.width);
    const int take = std::min(columns, component.width - left);
    for (int r = 0; r < rows; ++r)
        std::memcpy(w.assembly + std::size_t(r) * rowBytes + std::size_t(left) * pixel,
                    region->data + std::size_t(r) * std::size_t(columns) * pixel, std::size_t(take) * pixel);
    // The piece that reaches the right edge releases the band, so pieces have to arrive from left
    // to right. For a width of 1000 cut at 400 and 800, the third piece has left 800 and take 200,
    // and their sum of 1000 triggers the delivery.
    if (left + take < component.width)
        return 1;
    return DeliverRows(w.assembly, region->rect.top, rows, component.width);
}

// The print option record for EPS and DCS.
void PreparePrintOptions(FormatContext& c, std::int16_t code, PrintOptionRecord* settings)
{
    // Without settings from the caller the shared print options are used. Either way the record
    // itself is changed before it is copied into the context, so the caller sees the new output
    // kind and hex setting.
    PrintOptionRecord* record = settings ? settings : PrintOptionsGet();
    if (!record)
        return;
    record->output_kind = code == kFormatDcs ? kPrintKindDcs : kPrintKindEps;
    record->hex_data = (c.optionFlags & kWriteFlagBinaryData) ? 0 : 1;
    c.printOptions = *record;
}

// The output palette: a reduction asked by the flags, or an indexed image's
// own. Answers the status and whether one is held.
// A temporary RGB copy of a CMYK image, through the separation tables: the
// palette's histogram reads three channels. The copy's handle, or a status.
TmmHandle CopyCmykAsRgb(const ImageBuffer& image)
{
    const TmmHandle rgb = ImgBufAllocTemp(image.width, image.height, kReduceFromDepth, false);
    if (rgb <= 0)
        return kStatusNoMemory;
    // Both buffers hold one band and are reused for each: a width of 1000 gives 16000 pixels, so
    // 64000 bytes of CMYK and 48000 of RGB.
    const std::size_t band = std::size_t{kCmykBandRows} * image.width;
    std::unique_ptr<std::uint8_t[]> cmyk(new (std::nothrow) std::uint8_t[band * 4]);
    std::unique_ptr<std::uint8_t[]> out(new (std::nothrow) std::uint8_t[band * 3]);
    Status status = cmyk && out ? kStatusOk : kStatusNoMemory;
    for (std::uint16_t top = 0; top < image.height && status >= 0; top = static_cast<std::uint16_t>(top + kCmykBandRows)) {
        // The last band may be shorter: 100 rows make six bands of 16 and one of 4.
        const auto rows = static_cast<std::uint16_t>(std::min<int>(kCmykBandRows, image.height - top));
        const std::size_t pixels = std::size_t{rows} * image.width;
        // Reads and writes go to whichever image is selected, and the loop alternates between two,
        // so each access has to select its own image first.
        status = TmmSelectPlane(image.storeHandle) < 0
                     ? kStatusNoMemory
                     : TmmReadMasked(cmyk.get(), top, 0, rows, image.width, kCmykChannels);
        if (status < 0)
            break;
        TmmRunCmykToRgb(pixels, 4, cmyk.get(), 3, out.get(), false);
        status = TmmSelectPlane(rgb) < 0 ? kStatusNoMemory
                                         : TmmWriteMasked(out.get(), top, 0, rows, image.width, kRgbChannels);
    }
    if (status < 0) {
        // The copy has no older version: what the delete answers tells nothing.
        (void)TmmDeleteImage(rgb);
        // Failures other than memory are folded into kFormatFileFailed, so the caller sees one of
        // two negative values or a positive handle.
        return status == kStatusNoMemory ? kStatusNoMemory : kFormatFileFailed;
    }
    return rgb;
}

// A reduction asked for by the flags is tried first and needs at least 24 bits; otherwise an
// indexed image brings its own palette, and other images go without one and still succeed. When
// held comes back true the caller must call PalFree; on failure the palette is already released
// here and held stays false.
Status PreparePalette(const ImageRecord& record, std::uint32_t flags, bool* held)
{
    *held = false;
    const ImageBuffer& image = record.buffers[0];
    Status status = kStatusOk;
    if ((flags & kWriteFlagReduceMask) && image.depth >= kReduceFromDepth) {
        TmmBlockSource source;
        source.image = image.storeHandle;
        source.width = image.width;
        source.height = image.height;
        source.depth = image.depth;
        TmmHandle copy = 0;
        if (image.depth == kCmykDepth) {
            copy = CopyCmykAsRgb(image);
            if (copy < 0)
                return static_cast<Status>(copy);
            source.image = copy;
            source.depth = kReduceFromDepth;
        }
        // The source may point at the temporary RGB copy, so the copy can be deleted only after
        // the build, whether or not that succeeded.
        status = PalBuildForFlags(source, flags);
        if (copy > 0)
            (void)TmmDeleteImage(copy);  // a copy of its own, with no older version to answer
    } else if (record.imageType == kImageTypeIndexed) {
        status = PalSetupForImage(&record, 0, 0);
    } else {
        return kStatusOk;
    }
    if (status < 0) {
        PalFree();
        return status;
    }
    *held = true;
    return kStatusOk;
}

// Grows the memory stream's block to size bytes; false keeps the old block.
bool MemSinkGrow(std::uint32_t size)
{
    MemSinkState& m = M();
    if (!m.block)
        return false;
    // The stream never shrinks; a smaller size counts as already met.
    if (size <= m.size)
        return true;
    if (BlockSize(m.block) < size) {
        // Resizing may move the block, so the lock is given up first and the data pointer fetched
        // again afterwards. The lock is taken again even when the resize fails, and the recorded
        // size then stays as it was.
        BlockUnlock(m.block);
        const bool grown = BlockResize(m.block, size, kBlockZeroInit);
        m.data = static_cast<std::uint8_t*>(BlockLock(m.block));
        if (!grown || !m.data)
            return false;
    } else {
        // Bytes between the old end and the new one read as zeros.
        std::memset(m.data + m.size, 0, size - m.size);
    }
    m.size = size;
    return true;
}

}  // namespace

bool FormatRegisterWriter(std::int16_t code, const FormatCallbacks& callbacks)
{
    // An incomplete set is refused because the dispatcher calls all five without testing them.
    // Registering a code again replaces its earlier writer.
    if (!IsWriterCode(code) || !callbacks.open || !callbacks.begin || !callbacks.rows || !callbacks.end ||
        !callbacks.close)
        return false;
    W().registered[static_cast<std::size_t>(code)] = callbacks;
    return true;
}

// True only for a writer registered under this very code: wallpaper answers false without one of
// its own, even though ChooseWriter would send it to the BMP writer.
bool FormatHasWriter(std::int16_t code)
{
    return IsWriterCode(code) && W().registered[static_cast<std::size_t>(code)].open != nullptr;
}

bool FormatWriteIsOpen() { return W().context != nullptr; }

Status ImageWriterDispatch(ImageRecord* record, std::int16_t mode, PrintOptionRecord* settings)
{
    return ImageWriterDispatchWithPlates(record, mode, settings, {});
}

Status ImageWriterDispatchWithPlates(ImageRecord* record, std::int16_t /*mode*/, PrintOptionRecord* settings,
                                     const std::array<CFileStream*, 4>& plates)
{
    WriterState& w = W();
    // The shared state has room for one write, so a second one is turned away, and so is a write
    // while a read is open.
    if (!record || w.context || FormatReadIsOpen())
        return kStatusNoMemory;
    std::int16_t code = record->formatCode;
    if (IsPictAlias(code)) {
        code = kFormatPict;
        // The alias is replaced in the caller's record as well, and stays replaced even if the
        // write fails later.
        record->formatCode = kFormatPict;
    }
    FormatCallbacks slots;
    if (!ChooseWriter(code, &slots))
        return kStatusNoMemory;
    // A DCS file holds colour plates; anything below 24 bits has none to
    // write, and saying so is better than empty files reported as saved.
    if (code == kFormatDcs && record->buffers[0].depth < 24)
        return kStatusUnsupported;

    const BlockHandle block = BlockAlloc(sizeof(FormatContext), kBlockZeroInit);
    if (!block)
        return kStatusNoMemory;
    void* memory = BlockLock(block);
    if (!memory) {
        BlockFree(block);
        return kStatusNoMemory;
    }
    w.contextBlock = block;
    // The context is constructed inside the locked block, so the pointer holds only while the lock
    // does; from here on FreeContext has to run on the way out.
    w.context = new (memory) FormatContext{};
    w.slots = slots;
    w.record = record;
    FormatContext& c = *w.context;
    c.record = record;
    c.file = RecordFile(*record);
    std::copy(plates.begin(), plates.end(), std::begin(c.plates));
    c.geometry = record->buffers[0];
    c.optionFlags = record->formatFlags;
    if (code == kFormatEps || code == kFormatDcs)
        PreparePrintOptions(c, code, settings);

    bool paletteHeld = false;
    // The palette has to exist before the rows are converted, because its entries and inverse map
    // are handed to ImageScaleConvert for every component.
    Status status = PreparePalette(*record, c.optionFlags, &paletteHeld);
    const PalEntry* palette = paletteHeld ? PalGetCurrent() : nullptr;
    const std::uint8_t* inverse = paletteHeld ? PalGetInverseMap() : nullptr;

    if (status == kStatusOk)
        status = CatchNoMemory(slots.open, &c);
    if (status >= 0) {
        // A positive answer from open also means success; it is brought to kStatusOk because close
        // is later called only on exactly that value.
        status = kStatusOk;
        // The count is read only after open has had the context, and the clamp keeps k inside the
        // per-component arrays. A count of 0 skips the loop and goes straight to close.
        const int count = std::clamp<int>(c.componentCount, 0, kFormatMaxComponents);
        for (int k = 0; k < count; ++k) {
            c.component = static_cast<std::int16_t>(k);
            // For this image type the geometry is set back before each component, so nothing
            // changed in it during the previous one carries over.
            if (record->imageType == kImageTypeGreyAlpha)
                c.geometry = record->buffers[0];
            if (Status begun = CatchNoMemory(slots.begin, &c); begun < 0) {
                // The failure answered is the first one; closing only lets the writer go.
                (void)CatchNoMemory(slots.close, &c);
                status = begun;
                break;
            }
            const ImageBuffer& component = c.components[k];
            const ImageBuffer& image = record->buffers[0];
            const Rect16 source{0, 0, static_cast<std::int16_t>(image.width), static_cast<std::int16_t>(image.height)};
            // Resampling is asked for only by TIFF and PICT, and only when the width changes: 800
            // columns written as 400 ask for it, while a change in height alone does not.
            const int resample = (code == kFormatTiff || code == kFormatPict) && component.width != image.width;
            std::uint32_t conversion = c.conversionWords[k];
            if (c.optionFlags & kWriteFlagFlattenMask)
                conversion += kWriteFlattenConversion;
            w.componentHeight = component.height;

            Status fed = kStatusOk;
            if (component.width == 0 || component.height == 0)
                fed = kStatusUnsupported;
            else
                fed = ImageScaleConvert(image, source, component, conversion, c.channelWords[k], resample, RowSink,
                                        inverse, nullptr, palette);
            // A writer can stop the copy early with this negative code once it needs no more rows;
            // it counts as success, so end is still called and its status still matters.
            if (fed == kFormatAllRowsDone)
                fed = kStatusOk;
            if (fed < 0) {
                // The failure answered is the first one; closing only lets the writer go.
                (void)CatchNoMemory(slots.end, &c);
                (void)CatchNoMemory(slots.close, &c);
                status = fed;
                break;
            }
            if (Status ended = CatchNoMemory(slots.end, &c); ended < 0) {
                // The failure answered is the first one; closing only lets the writer go.
                (void)CatchNoMemory(slots.close, &c);
                status = ended;
                break;
            }
        }
        // After a failure the writer has already been closed inside the loop, or was never opened,
        // so close runs here only for a write that went well. Its own failure then becomes the
        // result.
        if (status == kStatusOk) {
            status = CatchNoMemory(slots.close, &c);
            if (status > 0)
                status = kStatusOk;
        }
    }

    // The palette pointers were in use up to the last component, so the palette is released only
    // now.
    if (paletteHeld)
        PalFree();
    FreeContext();
    w.slots = FormatCallbacks{};
    w.componentHeight = 0;
    return status;
}

void FormatWriterResetForTests()
{
    // The blocks have to be freed before the state is overwritten, or their handles would be lost.
    // The registrations are wiped too, so writers must be registered again.
    FreeContext();
    W() = WriterState{};
}

// ---- the memory stream ----

bool MemSinkOpen(BlockHandle block, std::uint32_t size)
{
    // Opening over an open stream closes that one first, even if the new block is then refused.
    // The size may be smaller than the block; the rest is room to grow into without a resize.
    MemSinkState& m = M();
    if (m.block)
        MemSinkClose();
    if (!block || BlockSize(block) < size)
        return false;
    auto* data = static_cast<std::uint8_t*>(BlockLock(block));
    if (!data)
        return false;
    m.block = block;
    m.data = data;
    m.size = size;
    m.position = 0;
    return true;
}

// Unlocks the block without freeing it and hands the handle back, or 0 when no stream was open.
// The size is reset as well, so a caller that needs it has to ask MemSinkSize first.
BlockHandle MemSinkClose()
{
    MemSinkState& m = M();
    const BlockHandle block = m.block;
    if (block && m.data)
        BlockUnlock(block);
    m = MemSinkState{};
    return block;
}

std::uint32_t MemSinkSize() { return M().size; }

bool MemSinkIsOpen() { return M().block != 0; }

std::int32_t MemSinkRead(void*, void* buffer, std::uint32_t count)
{
    MemSinkState& m = M();
    if (!m.data || m.position >= m.size)
        return 0;
    // A read is cut at the end of the content: at position 90 of 100, asking for 20 gives 10. The
    // end itself answers 0, as does an amount too large for the signed result.
    const std::uint32_t n = std::min(count, m.size - m.position);
    if (n == 0 || n > static_cast<std::uint32_t>(std::numeric_limits<std::int32_t>::max()))
        return 0;
    std::memcpy(buffer, m.data + m.position, n);
    m.position += n;
    return static_cast<std::int32_t>(n);
}

std::int32_t MemSinkWrite(void*, const void* data, std::uint32_t count)
{
    MemSinkState& m = M();
    if (!m.data)
        return -1;
    constexpr std::uint32_t kLargest = static_cast<std::uint32_t>(std::numeric_limits<std::int32_t>::max());
    // Comparing with the room left, instead of adding first, keeps the 32-bit sum from wrapping.
    if (count > kLargest - m.position)
        return -1;
    // Writing inside the content overwrites it and leaves the size alone; 20 bytes at position 90
    // of 100 grow the stream to 110.
    const std::uint32_t end = m.position + count;
    if (end > m.size && !MemSinkGrow(end))
        return -1;
    if (count)
        std::memcpy(m.data + m.position, data, count);
    m.position = end;
    return static_cast<std::int32_t>(count);
}

std::int32_t MemSinkSeek(void*, std::int32_t offset, int origin)
{
    MemSinkState& m = M();
    if (!m.data)
        return -1;
    // Origin 1 counts from the position, 2 from the end, and any other value from the start. The
    // sum is done in 64 bits so that a large offset cannot overflow before the range check.
    const std::int64_t base = origin == 1 ? std::int64_t{m.position} : origin == 2 ? std::int64_t{m.size} : 0;
    const std::int64_t target = base + offset;
    if (target < 0 || target > std::numeric_limits<std::int32_t>::max())
        return -1;
    const auto position = static_cast<std::uint32_t>(target);
    // Seeking past the end grows the stream at once, without waiting for a write: offset 20 from
    // the end of 100 bytes makes the size 120. If growing fails, the position does not move.
    if (position > m.size && !MemSinkGrow(position))
        return -1;
    m.position = position;
    return static_cast<std::int32_t>(position);
}

void MemSinkResetForTests() { MemSinkClose(); }
