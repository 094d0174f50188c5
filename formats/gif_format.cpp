#include "formats/gif_format.h"

#include <algorithm>
#include <array>
#include <cstring>

#include "formats/codec_io.h"
#include "formats/lzw.h"
#include "formats/writer_dispatch.h"
#include "platform/byte_io.h"
#include "store/file_stream.h"
#include "store/palette.h"

namespace {

constexpr char kSignature87[] = "GIF87a";
constexpr char kSignature89[] = "GIF89a";
constexpr std::uint8_t kWriteFlagsMono = 0xF0;    // global table of 2 entries
constexpr std::uint8_t kWriteFlagsColour = 0xF7;  // global table of 256 entries
constexpr int kWriteCodeSizeMono = 2;
constexpr int kWriteCodeSizeColour = 8;
constexpr std::uint8_t kBlockTerminator = 0;
constexpr std::int64_t kMaxSide = kFormatMaxSide;
// A code's string is at most one longer than the code before it, and never
// longer than the table: what a stream of a given size can yield at most.
constexpr std::uint64_t kLongestString = kLzwTableEntries;

// Interlaced rows come in four passes: the first row and the row step of each.
constexpr int kPasses = 4;
constexpr int kPassStart[kPasses] = {0, 4, 2, 1};
constexpr int kPassStep[kPasses] = {8, 8, 4, 2};

// The state of one open GIF file, read or written, kept in its context.
struct GifState : FormatCodecState {
    BufIoState io;
    LzwDecoder decoder;
    LzwEncoder encoder;
    // Reading.
    bool decoding = false;
    std::int32_t width = 0;
    std::int32_t height = 0;
    int depth = 0;  // 1 or 8
    bool interlaced = false;
    std::uint32_t imageRowBytes = 0;
    std::int64_t fileLength = 0;    // taken before the buffered reader starts
    std::int32_t nextRow = 0;       // the next row the dispatcher asks for
    std::int32_t lastFileRow = 0;   // the image row coded last: it may be short
    std::array<std::uint8_t, 256> indexMap{};  // 8 bits: index to stored byte
    std::array<bool, 256> white{};              // 1 bit: the index's colour is white
    BlockHandle lineBlock = 0;   // one coded row of indexes
    std::uint8_t* line = nullptr;
    BlockHandle imageBlock = 0;  // interlaced images: every row, in image order
    std::uint8_t* image = nullptr;
    // Writing.
    bool encoding = false;
    std::uint32_t symbolsPerRow = 0;
    std::uint32_t rowStep = 0;
};

void FreeBlock(BlockHandle& block, std::uint8_t*& data)
{
    if (block) {
        BlockUnlock(block);
        BlockFree(block);
    }
    block = 0;
    data = nullptr;
}

bool AllocBlock(BlockHandle& block, std::uint8_t*& data, std::size_t bytes)
{
    FreeBlock(block, data);
    block = BlockAlloc(static_cast<std::uint32_t>(std::max<std::size_t>(bytes, 4)), kBlockZeroInit);
    data = block ? static_cast<std::uint8_t*>(BlockLock(block)) : nullptr;
    if (!data) {
        FreeBlock(block, data);
        return false;
    }
    return true;
}

// Frees what the state holds; the state itself stays for Close to free.
void ReleaseAll(GifState& g)
{
    if (g.decoding)
        LzwDecodeEnd(g.decoder);
    g.decoding = false;
    if (g.encoding)
        LzwEncoderFree(g.encoder);
    g.encoding = false;
    FreeBlock(g.lineBlock, g.line);
    FreeBlock(g.imageBlock, g.image);
    BufIoEnd(g.io);
}

GifState* StateOf(FormatContext* c) { return FormatCodecOf<GifState>(c); }

bool Take(GifState& g, std::uint8_t* destination, std::uint32_t count)
{
    return BufRead(g.io, destination, count) == 0;
}

// Skips an extension's data sub-blocks up to and including the empty one.
bool SkipSubBlocks(GifState& g)
{
    std::uint8_t skipped[255];
    for (;;) {
        const int length = BufGetByte(g.io);
        if (length < 0)
            return false;
        if (length == kBlockTerminator)
            return true;
        if (!Take(g, skipped, static_cast<std::uint32_t>(length)))
            return false;
    }
}

// Reads a colour table of 2^(bits + 1) entries; answers the entry count, 0
// when the file ends first.
int ReadTable(GifState& g, std::uint8_t flags, std::array<std::uint8_t, 768>& table)
{
    const int entries = 1 << ((flags & kGifTableSizeMask) + 1);
    table.fill(0);
    return Take(g, table.data(), static_cast<std::uint32_t>(3 * entries)) ? entries : 0;
}

// The most pixels `bytes` bytes of codes of this code size can yield.
std::uint64_t MostPixels(std::int64_t bytes, int codeSize)
{
    if (bytes <= 0)
        return 0;
    const std::uint64_t codes = static_cast<std::uint64_t>(bytes) * 8 / static_cast<std::uint64_t>(codeSize + 1);
    if (codes > kLongestString)
        return codes * kLongestString;
    return codes * (codes + 1) / 2;
}

// ---- reader ----

Status GifReadClose(FormatContext* c)
{
    if (GifState* g = StateOf(c))
        ReleaseAll(*g);
    FormatCodecFree(c);
    return kStatusOk;
}

// Parses up to the first image's code size, the buffered reader started at
// the file's first byte.
Status ParseHeader(FormatContext* c, GifState& g)
{
    std::uint8_t signature[kGifSignatureBytes];
    if (!Take(g, signature, sizeof signature) ||
        (std::memcmp(signature, kSignature87, kGifSignatureBytes) != 0 &&
         std::memcmp(signature, kSignature89, kGifSignatureBytes) != 0))
        return kFormatDataEnds;
    std::uint8_t screen[kGifScreenBytes];
    if (!Take(g, screen, sizeof screen))
        return kFormatDataEnds;
    ByteReader screenFields(screen);
    screenFields.Skip(4);                                   // screen width and height
    const std::uint8_t screenFlags = screenFields.U8();     // global table, its size
    std::array<std::uint8_t, 768> table{};
    int entries = 0;
    if (screenFlags & kGifTableFlag) {
        entries = ReadTable(g, screenFlags, table);
        if (entries == 0)
            return kFormatDataEnds;
    }

    std::uint8_t descriptor[kGifDescriptorBytes];
    for (;;) {
        const int block = BufGetByte(g.io);
        if (block == kGifImageSeparator) {
            if (!Take(g, descriptor, sizeof descriptor))
                return kFormatDataEnds;
            break;
        }
        if (block != kGifExtensionIntroducer)
            return kFormatDataEnds;  // the trailer, the file's end or garbage: no image
        if (BufGetByte(g.io) < 0 || !SkipSubBlocks(g))
            return kFormatDataEnds;
    }
    ByteReader fields(descriptor);
    fields.Skip(4);                                 // left and top
    const std::int64_t width = fields.U16();        // width
    const std::int64_t height = fields.U16();       // height
    const std::uint8_t imageFlags = fields.U8();    // local table, interlace, table size
    if (fields.Result() != kStatusOk)
        return kFormatDataEnds;
    // The image's own table takes the place of the file's.
    if (imageFlags & kGifTableFlag) {
        entries = ReadTable(g, imageFlags, table);
        if (entries == 0)
            return kFormatDataEnds;
    }
    if (entries == 0)
        return kFormatDataEnds;
    const int codeSize = BufGetByte(g.io);
    if (codeSize < kGifSmallestCodeSize || codeSize > kGifLargestCodeSize)
        return kFormatDataEnds;

    if (width < 1 || height < 1)
        return kFormatDataEnds;
    if (width > kMaxSide || height > kMaxSide)
        return FormatRefuseForm(rid::str::kFormTooLarge, kMaxSide);
    // A file far too short for its image would still make the store hold it.
    // The length was taken before reading began: asking the file now would
    // move its position to the end under the buffered reader.
    const std::int64_t left = g.fileLength - static_cast<std::int64_t>(g.io.total) + g.io.count;
    if (MostPixels(left, codeSize) < static_cast<std::uint64_t>((height - 1) * width + 1))
        return kFormatDataEnds;

    g.width = static_cast<std::int32_t>(width);
    g.height = static_cast<std::int32_t>(height);
    g.interlaced = (imageFlags & kGifInterlaceFlag) != 0;

    // Plain black and white, either way round, is a 1-bit image.
    auto colourIs = [&](int i, std::uint8_t v) {
        return table[3 * i] == v && table[3 * i + 1] == v && table[3 * i + 2] == v;
    };
    const bool mono = entries == 2 && ((colourIs(0, 0) && colourIs(1, 255)) || (colourIs(0, 255) && colourIs(1, 0)));
    bool grey = true;
    for (int i = 0; i < entries && grey; ++i)
        grey = colourIs(i, table[3 * i]);

    ImageBuffer& geometry = c->geometry;
    geometry = ImageBuffer{};
    geometry.width = static_cast<std::uint16_t>(width);
    geometry.height = static_cast<std::uint16_t>(height);
    geometry.resolutionX = kGifResolution;
    geometry.resolutionY = kGifResolution;
    if (mono) {
        g.depth = 1;
        geometry.imageType = kImageTypeBitmap;
        for (int i = 0; i < 256; ++i)
            g.white[static_cast<std::size_t>(i)] = i < entries && colourIs(i, 255);
    } else {
        g.depth = 8;
        geometry.imageType = grey ? kImageTypeGrey : kImageTypeIndexed;
        // Grey images arrive as grey levels, mapped here once; the record
        // then holds the plain ramp so that nothing maps them again.
        for (int i = 0; i < 256; ++i)
            g.indexMap[static_cast<std::size_t>(i)] =
                grey ? (i < entries ? table[static_cast<std::size_t>(3 * i)] : 0) : static_cast<std::uint8_t>(i);
        if (ImageRecord* record = c->record) {
            for (int i = 0; i < 256; ++i)
                for (int k = 0; k < 3; ++k)
                    record->palette[i][k] =
                        grey ? static_cast<std::uint8_t>(i)
                             : (i < entries ? table[static_cast<std::size_t>(3 * i + k)] : std::uint8_t{0});
            record->colourCount = 256;
            record->paletteValue = static_cast<std::int16_t>(NextImageId());
            if (record->imageType != kImageTypeReaderTarget)
                record->imageType = geometry.imageType;
        }
    }
    g.imageRowBytes = static_cast<std::uint32_t>((width * g.depth + 7) / 8);
    geometry.depth = static_cast<std::int16_t>(g.depth);
    geometry.bytesPerRow = static_cast<std::uint32_t>(g.imageRowBytes);

    // The row coded last is the only one allowed to come short.
    g.lastFileRow = 0;
    if (g.interlaced) {
        for (int pass = 0; pass < kPasses; ++pass)
            for (std::int32_t y = kPassStart[pass]; y < g.height; y += kPassStep[pass])
                g.lastFileRow = y;
    } else {
        g.lastFileRow = g.height - 1;
    }

    c->componentCount = 1;
    c->components[0] = geometry;
    c->conversionWords[0] = 0;
    c->channelWords[0] = 1;

    if (!AllocBlock(g.lineBlock, g.line, static_cast<std::size_t>(width)))
        return kStatusNoMemory;
    if (LzwDecodeInit(g.decoder, g.io, codeSize, true) != 0)
        return kStatusNoMemory;
    g.decoding = true;
    return kStatusOk;
}

Status GifReadHeader(FormatContext* c)
{
    if (!c->file)
        return kFormatFileFailed;
    GifState* state = FormatCodecNew<GifState>(c);
    if (!state)
        return kStatusNoMemory;
    GifState& g = *state;
    Status status = kStatusOk;
    g.fileLength = c->file->Length();
    if (g.fileLength < 0 || c->file->Seek(0) != 0)
        status = kFormatFileFailed;
    else if (BufIoBegin(g.io) != 0)
        status = kStatusNoMemory;
    if (status == kStatusOk) {
        BufIoStartReading(g.io, c->file);
        status = ParseHeader(c, g);
    }
    if (status != kStatusOk) {
        ReleaseAll(g);
        FormatCodecFree(c);
    }
    return status;
}

Status GifReadNothing(FormatContext*) { return kStatusOk; }

// Decodes the next coded row into the line of indexes: false when it comes
// short and is not the row coded last (whose missing pixels become index 0).
bool DecodeRow(GifState& g, std::int32_t imageRow)
{
    const auto width = static_cast<std::uint32_t>(g.width);
    if (imageRow != g.lastFileRow)
        return LzwDecodeRows(g.decoder, g.line, width) == static_cast<std::int32_t>(width);
    // A pixel at a time, so that a stream that ends or breaks inside the row
    // still delivers the pixels before the break.
    std::uint32_t got = 0;
    while (got < width && LzwDecodeRows(g.decoder, g.line + got, 1) == 1)
        ++got;
    std::memset(g.line + got, 0, width - got);
    return true;
}

void ConvertRow(const GifState& g, std::uint8_t* out)
{
    const auto width = static_cast<std::size_t>(g.width);
    if (g.depth == 8) {
        for (std::size_t x = 0; x < width; ++x)
            out[x] = g.indexMap[g.line[x]];
        return;
    }
    // A set bit is white, as we keep it.
    std::memset(out, 0, g.imageRowBytes);
    for (std::size_t x = 0; x < width; ++x)
        if (g.white[g.line[x]])
            out[x / 8] = static_cast<std::uint8_t>(out[x / 8] | (0x80u >> (x % 8)));
}

// Interlaced rows: the whole image, put in order, before the first band.
Status DecodeInterlaced(GifState& g)
{
    if (!AllocBlock(g.imageBlock, g.image, std::size_t{g.imageRowBytes} * static_cast<std::size_t>(g.height)))
        return kStatusNoMemory;
    for (int pass = 0; pass < kPasses; ++pass)
        for (std::int32_t y = kPassStart[pass]; y < g.height; y += kPassStep[pass]) {
            if (!DecodeRow(g, y))
                return kFormatDataEnds;
            ConvertRow(g, g.image + std::size_t{g.imageRowBytes} * static_cast<std::size_t>(y));
        }
    return kStatusOk;
}

Status GifReadRows(FormatContext* c)
{
    GifState* state = StateOf(c);
    if (!state)
        return kFormatFileFailed;
    GifState& g = *state;
    // Coded rows follow one another: they are read only in order.
    if (!g.line || c->firstRow != g.nextRow || c->rowCount < 0 || c->firstRow + c->rowCount > g.height)
        return kFormatFileFailed;
    Status status = kStatusOk;
    if (g.interlaced && !g.image)
        status = DecodeInterlaced(g);
    std::uint8_t* out = c->rowPointer;
    for (int i = 0; i < c->rowCount && status == kStatusOk; ++i) {
        if (g.interlaced) {
            std::memcpy(out, g.image + std::size_t{g.imageRowBytes} * static_cast<std::size_t>(g.nextRow),
                        g.imageRowBytes);
        } else {
            if (!DecodeRow(g, g.nextRow)) {
                status = kFormatDataEnds;
                break;
            }
            ConvertRow(g, out);
        }
        out += g.imageRowBytes;
        ++g.nextRow;
    }
    if (status != kStatusOk) {
        // A broken stream releases the reader's buffers at once; the later
        // Close frees the state.
        ReleaseAll(g);
        return status;
    }
    return c->rowCount;
}

// ---- writer ----

Status GifWriteFinish(FormatContext* c)
{
    GifState* state = StateOf(c);
    Status status = kStatusOk;
    if (state && state->io.buffer) {
        GifState& g = *state;
        if (g.encoding) {
            g.encoding = false;
            if (LzwEncoderFinish(g.encoder) == 0)
                status = kFormatFileFailed;
        }
        // A failed put shows in the error word, checked once below.
        (void)BufPutByte(g.io, kBlockTerminator);
        (void)BufPutByte(g.io, kGifTrailer);
        if (!BufFlush(g.io) || g.io.error != 0)
            status = kFormatFileFailed;
    }
    if (state)
        ReleaseAll(*state);
    FormatCodecFree(c);
    return status;
}

Status GifWriteStart(FormatContext* c)
{
    const ImageBuffer& geometry = c->geometry;
    if (geometry.width < 1 || geometry.height < 1 || !c->file)
        return kStatusUnsupported;
    GifState* state = FormatCodecNew<GifState>(c);
    if (!state)
        return kStatusNoMemory;
    GifState& g = *state;

    ImageBuffer& component = c->components[0];
    component = geometry;
    c->componentCount = 1;
    c->conversionWords[0] = 0;
    c->channelWords[0] = 1;

    const PalEntry* output = PalGetCurrent();
    bool indexed = false;
    if (geometry.depth >= 24) {
        // Only indexes of the output palette go into the file: a colour image
        // needs the reduction that the flags ask for.
        if (!(c->optionFlags & kWriteFlagReduceMask) || !output) {
            FormatCodecFree(c);
            return kStatusUnsupported;
        }
        component.depth = 8;
        component.imageType = kImageTypeIndexed;
        c->conversionWords[0] = c->optionFlags & 0xFFFF;
        indexed = true;
    } else if (geometry.depth == 8) {
        indexed = geometry.imageType == kImageTypeIndexed;
    } else if (geometry.depth != 1) {
        FormatCodecFree(c);
        return kStatusUnsupported;
    }
    component.bytesPerRow = static_cast<std::uint32_t>((std::uint32_t{component.width} * component.depth + 7) / 8);
    const bool mono = component.depth == 1;
    // 1-bit rows are coded pixel by pixel, so the width stays as it is.
    g.symbolsPerRow = component.width;
    g.rowStep = component.bytesPerRow;
    g.height = component.height;

    std::uint8_t h[kGifSignatureBytes + kGifScreenBytes + 3 * 256 + 1 + kGifDescriptorBytes + 1] = {};
    ByteWriter w(h);
    w.Bytes(reinterpret_cast<const std::uint8_t*>(kSignature87), kGifSignatureBytes);  // signature
    w.U16(component.width);                                       // screen width
    w.U16(component.height);                                      // screen height
    w.U8(mono ? kWriteFlagsMono : kWriteFlagsColour);             // global table, its size
    w.U8(0);                                                      // background index
    w.U8(0);                                                      // aspect
    if (mono) {
        const std::uint8_t blackWhite[6] = {0, 0, 0, 255, 255, 255};  // a set bit is white
        w.Bytes(blackWhite, sizeof blackWhite);
    } else {
        for (int i = 0; i < 256; ++i) {
            std::uint8_t rgb[3] = {static_cast<std::uint8_t>(i), static_cast<std::uint8_t>(i),
                                   static_cast<std::uint8_t>(i)};
            if (indexed && output) {
                rgb[0] = output[i].red;
                rgb[1] = output[i].green;
                rgb[2] = output[i].blue;
            } else if (indexed && c->record) {
                std::memcpy(rgb, c->record->palette[i], 3);
            }
            w.Bytes(rgb, 3);
        }
    }
    w.U8(kGifImageSeparator);                                       // image separator
    w.U16(0);                                                       // left
    w.U16(0);                                                       // top
    w.U16(component.width);                                         // width
    w.U16(component.height);                                        // height
    w.U8(0);                                                        // no local table, not interlaced
    w.U8(mono ? kWriteCodeSizeMono : kWriteCodeSizeColour);         // minimum code size
    const auto at = static_cast<std::uint32_t>(w.Position());
    if (w.Result() != kStatusOk || c->file->Write(h, at) != at) {
        FormatCodecFree(c);
        return kFormatFileFailed;
    }

    if (BufIoBegin(g.io) != 0) {
        FormatCodecFree(c);
        return kStatusNoMemory;
    }
    BufIoStartWriting(g.io, c->file);
    // Code size 1 codes eight pixels of each byte with the codes of size 2.
    if (LzwEncoderInit(g.encoder, g.io, mono ? 1 : kWriteCodeSizeColour, true) != 1) {
        ReleaseAll(g);
        FormatCodecFree(c);
        return kStatusNoMemory;
    }
    g.encoding = true;
    return kStatusOk;
}

Status GifWriteNothing(FormatContext*) { return kStatusOk; }

Status GifWriteRows(FormatContext* c)
{
    GifState* state = StateOf(c);
    if (!state)
        return kFormatFileFailed;
    GifState& g = *state;
    if (!g.encoding || c->firstRow < 0 || c->rowCount < 0 || c->firstRow + c->rowCount > g.height)
        return kFormatFileFailed;
    const std::uint8_t* in = c->rowPointer;
    for (int i = 0; i < c->rowCount; ++i) {
        if (LzwEncodeRow(g.encoder, in, g.symbolsPerRow) == 0 || g.io.error != 0)
            return kFormatFileFailed;
        in += g.rowStep;
    }
    return kStatusOk;
}

}  // namespace

FormatCallbacks GifReaderCallbacks()
{
    return FormatCallbacks{GifReadHeader, GifReadNothing, GifReadRows, GifReadNothing, GifReadClose};
}

FormatCallbacks GifWriterCallbacks()
{
    return FormatCallbacks{GifWriteStart, GifWriteNothing, GifWriteRows, GifWriteNothing, GifWriteFinish};
}

void GifRegister()
{
    FormatRegisterReader(kFormatGif, GifReaderCallbacks());
    FormatRegisterWriter(kFormatGif, GifWriterCallbacks());
}

int GifProbe(CFileStream* file, ImageBuffer* out)
{
    return FormatProbeHeader(&GifReadHeader, &GifReadClose, file, out);
}

