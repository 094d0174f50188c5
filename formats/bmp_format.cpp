/*
 * Reads and writes uncompressed BMP pictures, in a file or through the memory stream, as callback
 * sets registered with the format dispatch. The opening step makes a BmpState in the context,
 * checks or writes the headers, works out row sizes and offsets and allocates one padded file row.
 * The row step converts between that row and the caller's rows, and the closing step frees the
 * lot, so rows can be moved only between a successful opening and the close. The byte helpers pick
 * file or memory by a flag in the state, which is therefore set before any byte moves.
 */
#include "formats/bmp_format.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstring>

#include "formats/codec_io.h"
#include "formats/ports.h"
#include "platform/byte_io.h"
#include "formats/writer_dispatch.h"
#include "store/file_stream.h"
#include "store/palette.h"

namespace {

// Values of the header's compression field. The reader decodes plain rows and bit fields; the two
// run-length forms are recognised just to be refused by name, and the writer puts out plain rows.
constexpr std::uint32_t kCompressionNone = 0;
constexpr std::uint32_t kCompressionRle8 = 1;
constexpr std::uint32_t kCompressionRle4 = 2;
constexpr std::uint32_t kCompressionBitFields = 3;
// The header sizes of OS/2's bitmaps, first and second version.
constexpr std::uint32_t kBmpOs2HeaderBytes = 12;
constexpr std::uint32_t kBmpOs2v2HeaderBytes = 64;
constexpr std::uint32_t kBitFieldBytes = 12;  // red, green and blue masks
// Blue, green, red and a fourth byte, which the writer sets to 0 and the reader ignores.
constexpr std::uint32_t kTableEntryBytes = 4;
constexpr std::int64_t kMaxSide = kFormatMaxSide;

// The masks of 16- and 32-bit files without bit fields: 5-5-5 and 8-8-8.
constexpr std::array<std::uint32_t, 3> kMasks16{0x7C00, 0x03E0, 0x001F};
constexpr std::array<std::uint32_t, 3> kMasks32{0x00FF0000, 0x0000FF00, 0x000000FF};

// One colour channel of a 16- or 32-bit pixel.
struct ChannelMask {
    // The mask as the file gives it. For a channel wider than 8 bits it still covers the low bits
    // that shift then drops.
    std::uint32_t mask = 0;
    int shift = 0;
    std::uint32_t maximum = 1;  // the largest value the mask holds
};

// The state of one open BMP file, read or written, kept in its context.
struct BmpState : FormatCodecState {
    // Reading and writing.
    int fileBits = 0;
    int depth = 0;  // the image side's bits per pixel
    std::int32_t width = 0;
    std::int32_t height = 0;
    bool topDown = false;
    // Where the pixel rows begin, counted from the start of the file or, in the memory form, of
    // the stream.
    std::uint32_t rowOffset = 0;
    std::uint32_t fileRowBytes = 0;   // padded
    std::uint32_t imageRowBytes = 0;  // unpadded, image side
    // Owns the buffer that row points into, one padded file row long. ReleaseAll must free it
    // before the state goes, since the handle is kept nowhere else here.
    BlockHandle rowBlock = 0;
    std::uint8_t* row = nullptr;
    // For 1-bit pictures read as 1-bit: the table is white then black, so ConvertRow flips the
    // bits.
    bool invert = false;
    bool memory = false;
    // Writing: a short bitmap record replaces the headers and colour table, and rows are written
    // one after another without seeking.
    bool bitmapRecord = false;
    // Reading: an index to the byte stored (grey levels or the index itself).
    std::array<std::uint8_t, 256> indexMap{};
    // Set by ReadHeader for 16- and 32-bit files; the other depths leave the defaults and do not
    // look at them.
    std::array<ChannelMask, 3> masks{};
    // Writing: the screen correction of colours.
    std::array<std::uint8_t, 256> translation{};
};

// Null when the context holds no state, which the callers check before using it.
BmpState* StateOf(FormatContext* c) { return FormatCodecOf<BmpState>(c); }

// Whether the read or write goes through the memory stream.
bool InMemory(FormatContext* c)
{
    const BmpState* b = StateOf(c);
    return b && b->memory;
}

// Frees what the state holds and the state itself.
void ReleaseAll(FormatContext* c)
{
    if (BmpState* b = StateOf(c))
        CodecRowFree(b->rowBlock, b->row);
    FormatCodecFree(c);
}

bool AllocRow(BmpState& b, std::uint32_t bytes) { return CodecRowAlloc(b.rowBlock, b.row, bytes); }

// ---- byte I/O: the memory stream in the memory form, else the file ----

bool ReadBytes(FormatContext* c, void* buffer, std::uint32_t count)
{
    // An empty read succeeds without touching a stream. Otherwise a short read counts as failure,
    // so callers need not look at partial data.
    if (count == 0)
        return true;
    if (InMemory(c))
        return MemSinkRead(nullptr, buffer, count) == static_cast<std::int32_t>(count);
    return c->file && c->file->Read(buffer, count) == count;
}

bool WriteBytes(FormatContext* c, const void* data, std::uint32_t count)
{
    if (InMemory(c))
        return MemSinkWrite(nullptr, data, count) == static_cast<std::int32_t>(count);
    return c->file && c->file->Write(data, count) == count;
}

// Succeeds only when the stream reports exactly the position asked for.
bool SeekTo(FormatContext* c, std::uint32_t offset)
{
    if (InMemory(c))
        return MemSinkSeek(nullptr, static_cast<std::int32_t>(offset), 0) == static_cast<std::int32_t>(offset);
    return c->file && c->file->Seek(offset) == static_cast<std::int64_t>(offset);
}

bool ReadAt(FormatContext* c, std::uint32_t offset, void* buffer, std::uint32_t count)
{
    return SeekTo(c, offset) && ReadBytes(c, buffer, count);
}

// The bytes there are to read; -1 when unknown.
std::int64_t SourceSize(FormatContext* c)
{
    if (InMemory(c))
        return MemSinkIsOpen() ? std::int64_t{MemSinkSize()} : -1;
    return c->file ? c->file->Length() : -1;
}

// Fields at known places of a buffer already read whole, little-endian.
std::uint16_t Get16(const std::uint8_t* p) { return LoadU16(std::span(p, 2), 0, ByteOrder::kLittle); }
std::uint32_t Get32(const std::uint8_t* p) { return LoadU32(std::span(p, 4), 0, ByteOrder::kLittle); }
void Put16(std::uint8_t* p, std::uint32_t v)
{
    ByteWriter w(std::span(p, 2));
    w.U16(v);
}
void Put32(std::uint8_t* p, std::uint32_t v)
{
    ByteWriter w(std::span(p, 4));
    w.U32(v);
}

// Rows are stored in whole 32-bit units. A 24-bit row 5 pixels wide has 120 bits: (120 + 31) / 32
// = 4 units, so 16 bytes, of which the last is padding. The product is taken in 64 bits so that a
// wide row cannot overflow.
std::uint32_t PaddedRow(int bits, std::int32_t width)
{
    return static_cast<std::uint32_t>((std::int64_t{bits} * width + 31) / 32 * 4);
}

// A mask must be one run of set bits; more than 8 bits keep their top 8.
bool MakeMask(std::uint32_t mask, ChannelMask* out)
{
    // An empty mask has no lowest set bit to shift to and would leave Scale a maximum of 0 to
    // divide by.
    if (mask == 0)
        return false;
    const int shift = std::countr_zero(mask);
    const std::uint32_t bits = mask >> shift;
    // With the run moved down to bit 0, adding 1 carries through all of it: 0x1F & 0x20 is 0,
    // while a mask with a gap such as 0x1B & 0x1C leaves 0x18 and is refused.
    if ((bits & (bits + 1)) != 0)
        return false;
    const int width = std::popcount(bits);
    out->mask = mask;
    // A 10-bit mask starting at bit 20 gets shift 22 and maximum 255, so its two lowest bits fall
    // away. The 5-bit mask 0x03E0 gets shift 5 and maximum 31.
    out->shift = width > 8 ? shift + (width - 8) : shift;
    out->maximum = width > 8 ? 255 : bits;
    return true;
}

// Stretches a channel to 0..255, rounding to the nearest value: with a 5-bit maximum of 31, a
// value of 16 gives (4080 + 15) / 31 = 132, and 31 gives 255. A maximum of 255 needs no scaling.
std::uint8_t Scale(std::uint32_t pixel, const ChannelMask& m)
{
    const std::uint32_t v = ((pixel & m.mask) >> m.shift) & m.maximum;
    return static_cast<std::uint8_t>(m.maximum == 255 ? v : (v * 255 + m.maximum / 2) / m.maximum);
}

// ---- reader ----

Status BmpReadClose(FormatContext* c)
{
    ReleaseAll(c);
    return kStatusOk;
}

// Checks everything the row step relies on before any row is read. Damaged or cut-off data returns
// kFormatDataEnds, while a valid form that is not supported goes through FormatRefuseForm, which
// gets the reason.
Status ReadHeader(FormatContext* c, BmpState& b)
{
    // Must come before the first read: SourceSize, SeekTo and ReadBytes all look at this flag to
    // choose their stream.
    b.memory = (c->optionFlags & kBmpFlagMemory) != 0;
    b.bitmapRecord = false;
    b.invert = false;

    const std::int64_t total = SourceSize(c);
    if (total < 0)
        return kFormatFileFailed;
    std::uint32_t headerStart = 0;
    std::int64_t dataOffset = -1;
    // The memory form starts directly with the info header, so headerStart stays 0 and the pixel
    // offset is worked out further down, once the table's size is known.
    if (!b.memory) {
        std::uint8_t fileHeader[kBmpFileHeaderBytes];
        if (!ReadAt(c, 0, fileHeader, sizeof fileHeader) || Get16(fileHeader) != kBmpSignature)
            return kFormatDataEnds;
        dataOffset = Get32(fileHeader + 10);
        headerStart = kBmpFileHeaderBytes;
    }
    std::uint8_t info[kBmpInfoHeaderBytes];
    // The old 12-byte header is another layout, as is the 64-byte one of OS/2's
    // second version; a size beyond the data is no header.
    std::uint8_t size[4];
    // The size field is read on its own first, because a small file with a 12-byte header may be
    // too short for the full read below and would then be reported as cut off instead of refused
    // by its form.
    if (!ReadAt(c, headerStart, size, sizeof size))
        return kFormatDataEnds;
    if (Get32(size) == kBmpOs2HeaderBytes || Get32(size) == kBmpOs2v2HeaderBytes)
        return FormatRefuseForm(rid::str::kFormOs2Bitmap);
    if (!ReadAt(c, headerStart, info, sizeof info))
        return kFormatDataEnds;
    const std::uint32_t headerSize = Get32(info);
    if (headerSize < kBmpInfoHeaderBytes || headerSize > total - headerStart)
        return kFormatDataEnds;
    // Both sides are signed in the header. A negative height has a meaning; a negative width does
    // not and is turned down below.
    const auto width = static_cast<std::int32_t>(Get32(info + 4));
    const auto rawHeight = static_cast<std::int32_t>(Get32(info + 8));
    const std::uint16_t planes = Get16(info + 12);
    const std::uint16_t bits = Get16(info + 14);
    const std::uint32_t compression = Get32(info + 16);
    const auto ppmX = static_cast<std::int32_t>(Get32(info + 24));
    const auto ppmY = static_cast<std::int32_t>(Get32(info + 28));
    const std::uint32_t coloursUsed = Get32(info + 32);

    // A plane count of 0 is let through; just more than one is refused.
    if (planes > 1)
        return FormatRefuseForm(rid::str::kFormPlanes, planes);
    if (bits == 0)
        return kFormatDataEnds;
    if (bits != 1 && bits != 4 && bits != 8 && bits != 16 && bits != 24 && bits != 32)
        return FormatRefuseForm(rid::str::kFormBitsPerPixel, bits);
    // The depths whose pixels are split by channel masks; bit fields make sense for these alone.
    const bool deep = bits == 16 || bits == 32;
    if (compression == kCompressionRle8)
        return FormatRefuseForm(rid::str::kFormRle8);
    if (compression == kCompressionRle4)
        return FormatRefuseForm(rid::str::kFormRle4);
    if (compression == kCompressionBitFields && !deep)
        return kFormatDataEnds;
    if (compression != kCompressionNone && compression != kCompressionBitFields)
        return FormatRefuseForm(rid::str::kFormCompression, compression);
    // A negative height is a top-down file.
    const std::int64_t height = rawHeight < 0 ? -std::int64_t{rawHeight} : std::int64_t{rawHeight};
    if (width < 1 || height < 1)
        return kFormatDataEnds;
    if (width > kMaxSide || height > kMaxSide)
        return FormatRefuseForm(rid::str::kFormTooLarge, kMaxSide);

    // The colour table follows the header, or the masks when those stand after a 40-byte header.
    // In the memory form this also places the pixels: a 16-bit picture with bit fields has them at
    // 40 + 12 = 52.
    std::uint32_t tableStart = headerStart + headerSize;
    if (deep) {
        std::array<std::uint32_t, 3> masks = bits == 16 ? kMasks16 : kMasks32;
        if (compression == kCompressionBitFields) {
            // The masks follow a 40-byte header, and are part of a longer one.
            std::uint8_t raw[kBitFieldBytes];
            if (!ReadAt(c, headerStart + kBmpInfoHeaderBytes, raw, sizeof raw))
                return kFormatDataEnds;
            for (int k = 0; k < 3; ++k)
                masks[static_cast<std::size_t>(k)] = Get32(raw + 4 * k);
            if (headerSize == kBmpInfoHeaderBytes)
                tableStart += kBitFieldBytes;
        }
        for (std::size_t k = 0; k < 3; ++k) {
            // A 16-bit pixel has no bits above 0xFFFF, so a mask reaching there is rejected, as is
            // an empty or broken one.
            if ((bits == 16 && masks[k] > 0xFFFF) || !MakeMask(masks[k], &b.masks[k]))
                return kFormatDataEnds;
        }
    }

    // The colour table: as many entries as the file says it uses, at most
    // what the depth can index; indexes past them are black.
    std::uint32_t entries = 0;
    // A count of 0 means the full table, and a larger count than the depth can index is cut down:
    // a 4-bit file gets 16 entries for 0 or for 300, and 10 for 10. There is thus at least one
    // entry at these depths.
    if (bits <= 8) {
        const std::uint32_t most = 1u << bits;
        entries = (coloursUsed == 0 || coloursUsed > most) ? most : coloursUsed;
    }
    std::array<std::uint8_t, 256 * kTableEntryBytes> table{};
    if (entries && !ReadAt(c, tableStart, table.data(), entries * kTableEntryBytes))
        return kFormatDataEnds;
    if (b.memory)
        dataOffset = std::int64_t{tableStart} + std::int64_t{entries} * kTableEntryBytes;

    // Channels are numbered red 0, green 1, blue 2, while the table stores blue first; hence the 2
    // - channel.
    auto entry = [&](std::uint32_t i, int channel) { return table[i * kTableEntryBytes + static_cast<std::uint32_t>(2 - channel)]; };
    auto isGrey = [&](std::uint32_t i, std::uint8_t level) {
        return i < entries && entry(i, 0) == level && entry(i, 1) == level && entry(i, 2) == level;
    };
    // A two-colour file is black and white only when its table is: one of
    // other colours (red and white, two greys) keeps them, read as the
    // 8-bit picture its table makes.
    const bool blackWhite = isGrey(0, 0) && isGrey(1, 255);
    // Both tests need two entries present, so a 1-bit file whose table has a single entry is read
    // as 8-bit.
    const bool whiteBlack = isGrey(0, 255) && isGrey(1, 0);
    b.fileBits = bits;
    // The image side has just three depths: 1-bit for a black and white table, 8-bit for other
    // files of up to 8 bits, and 24-bit for 16, 24 and 32.
    b.depth = bits == 1 && (blackWhite || whiteBlack) ? 1 : bits <= 8 ? 8 : 24;
    b.width = width;
    b.height = static_cast<std::int32_t>(height);
    b.topDown = rawHeight < 0;
    b.fileRowBytes = PaddedRow(bits, width);
    // Image rows are packed to the byte, not to four: a 1-bit row 10 pixels wide takes 2 bytes
    // here and 4 in the file.
    b.imageRowBytes = static_cast<std::uint32_t>((std::int64_t{b.depth} * width + 7) / 8);
    // Every row must be there: the pixel area is checked against the data
    // once, here, so no row read can run past the end.
    if (dataOffset < 0 || dataOffset + std::int64_t{b.fileRowBytes} * height > total)
        return kFormatDataEnds;
    b.rowOffset = static_cast<std::uint32_t>(dataOffset);

    ImageBuffer& g = c->geometry;
    g = ImageBuffer{};
    // These casts keep the sizes whole only as long as kFormatMaxSide fits in 16 bits; the
    // resolutions below are capped at the same limit for that reason.
    g.width = static_cast<std::uint16_t>(width);
    g.height = static_cast<std::uint16_t>(height);
    g.depth = static_cast<std::int16_t>(b.depth);
    g.bytesPerRow = static_cast<std::uint32_t>(b.imageRowBytes);
    g.resolutionX = static_cast<std::uint16_t>(std::min(BmpDpiFromPixelsPerMetre(ppmX), std::int32_t{kFormatMaxSide}));
    g.resolutionY = static_cast<std::uint16_t>(std::min(BmpDpiFromPixelsPerMetre(ppmY), std::int32_t{kFormatMaxSide}));

    if (b.depth == 1) {
        g.imageType = kImageTypeBitmap;
        // Our bitmaps keep a set bit for white; a table of white then black
        // stores the opposite.
        b.invert = whiteBlack;
    } else if (b.depth == 8) {
        // Grey means that every entry in use has equal channels, in any order of levels; a single
        // coloured entry makes the picture indexed.
        bool grey = true;
        for (std::uint32_t i = 0; i < entries && grey; ++i)
            grey = entry(i, 0) == entry(i, 1) && entry(i, 1) == entry(i, 2);
        g.imageType = grey ? kImageTypeGrey : kImageTypeIndexed;
        // Grey files arrive as grey levels, mapped here once; the record then
        // holds the plain ramp so that nothing maps them again.
        for (std::uint32_t i = 0; i < 256; ++i)
            b.indexMap[i] = grey ? (i < entries ? entry(i, 0) : 0) : static_cast<std::uint8_t>(i);
        // The palette goes to the record when there is one. The rows do not depend on it, since
        // ConvertRow works from indexMap.
        if (ImageRecord* record = c->record) {
            const int count = bits == 1 ? 2 : bits == 4 ? 16 : 256;
            std::memset(record->palette, 0, sizeof record->palette);
            for (int i = 0; i < 256; ++i)
                for (int k = 0; k < 3; ++k)
                    record->palette[i][k] = grey ? static_cast<std::uint8_t>(i)
                                                 : (static_cast<std::uint32_t>(i) < entries && i < count
                                                        ? entry(static_cast<std::uint32_t>(i), k)
                                                        : std::uint8_t{0});
            record->colourCount = static_cast<std::int16_t>(grey ? 256 : count);
            record->paletteValue = static_cast<std::int16_t>(NextImageId());
            // A record marked as a reader's target keeps that mark instead of taking the type
            // found in the file.
            if (record->imageType != kImageTypeReaderTarget)
                record->imageType = g.imageType;
        }
    } else {
        g.imageType = kImageTypeRgb;
    }

    c->componentCount = 1;
    c->components[0] = g;
    c->conversionWords[0] = 0;
    c->channelWords[0] = b.depth == 24 ? 7 : 1;
    // Sized for the file's row, not the image's: BmpReadRows reads into it and converts straight
    // into the caller's buffer.
    if (!AllocRow(b, b.fileRowBytes))
        return kStatusNoMemory;
    return kStatusOk;
}

// On failure the state and any row are freed here already; on success they stay with the context
// until BmpReadClose.
Status BmpReadHeader(FormatContext* c)
{
    BmpState* b = FormatCodecNew<BmpState>(c);
    if (!b)
        return kStatusNoMemory;
    const Status status = ReadHeader(c, *b);
    if (status != kStatusOk)
        ReleaseAll(c);
    return status;
}

// Fills the callback slots for which this format has no work.
Status BmpReadNothing(FormatContext*) { return kStatusOk; }

// Turns one file row into one image row. The cases go by the file's bits, and 1-bit files split
// again by the image depth ReadHeader chose. File padding is not copied.
void ConvertRow(const BmpState& b, const std::uint8_t* in, std::uint8_t* out)
{
    const auto width = static_cast<std::size_t>(b.width);
    switch (b.fileBits) {
    case 1:
        // The leftmost pixel is the top bit: pixel 10 is in byte 1, shifted down by 7 - 2 = 5. The
        // map then passes on the index or its grey level.
        if (b.depth == 8) {
            for (std::size_t x = 0; x < width; ++x)
                out[x] = b.indexMap[(in[x / 8] >> (7 - x % 8)) & 1];
            break;
        }
        // Works on whole bytes, so an inverted row also has the unused bits after its last pixel
        // flipped.
        for (std::uint32_t i = 0; i < b.imageRowBytes; ++i)
            out[i] = b.invert ? static_cast<std::uint8_t>(~in[i]) : in[i];
        break;
    case 4:
        for (std::size_t x = 0; x < width; ++x) {
            const std::uint8_t byte = in[x / 2];
            // The left pixel of each pair is in the high half of the byte.
            out[x] = b.indexMap[(x & 1) ? (byte & 0x0F) : (byte >> 4)];
        }
        break;
    case 8:
        for (std::size_t x = 0; x < width; ++x)
            out[x] = b.indexMap[in[x]];
        break;
    case 16:
        for (std::size_t x = 0; x < width; ++x) {
            const std::uint32_t pixel = Get16(in + 2 * x);
            for (std::size_t k = 0; k < 3; ++k)
                out[3 * x + k] = Scale(pixel, b.masks[k]);
        }
        break;
    case 24:
        // The file stores blue, green, red; the image side wants red first.
        for (std::size_t x = 0; x < width; ++x) {
            out[3 * x] = in[3 * x + 2];
            out[3 * x + 1] = in[3 * x + 1];
            out[3 * x + 2] = in[3 * x];
        }
        break;
    case 32:
        for (std::size_t x = 0; x < width; ++x) {
            const std::uint32_t pixel = Get32(in + 4 * x);
            for (std::size_t k = 0; k < 3; ++k)
                out[3 * x + k] = Scale(pixel, b.masks[k]);
        }
        break;
    default:
        break;
    }
}

// Reads rowCount rows from firstRow, counted from the top of the picture, and returns that count,
// not kStatusOk. Each row is sought on its own, so bands may be asked for in any order.
Status BmpReadRows(FormatContext* c)
{
    BmpState* state = StateOf(c);
    if (!state)
        return kFormatFileFailed;
    BmpState& b = *state;
    if (!b.row || c->firstRow < 0 || c->rowCount < 0 || c->firstRow + c->rowCount > b.height)
        return kFormatFileFailed;
    std::uint8_t* out = c->rowPointer;
    for (int i = 0; i < c->rowCount; ++i) {
        const int r = c->firstRow + i;
        // Unless the file is top-down, its last stored row is the top of the picture: with a
        // height of 100, row 0 is file row 99.
        const int fileRow = b.topDown ? r : b.height - r - 1;
        const std::uint32_t offset = b.rowOffset + static_cast<std::uint32_t>(fileRow) * b.fileRowBytes;
        if (!ReadAt(c, offset, b.row, b.fileRowBytes))
            return kFormatFileFailed;
        ConvertRow(b, b.row, out);
        out += b.imageRowBytes;
    }
    return c->rowCount;
}

// ---- writer ----

Status BmpWriteFinish(FormatContext* c)
{
    // Nothing is left to write at this point, as WriteStart put the final sizes and offsets into
    // the headers from the start.
    ReleaseAll(c);
    return kStatusOk;
}

// Settles the file's depth and layout, writes the headers and the colour table, and leaves the row
// buffer ready. The component describes the rows BmpWriteRows will be given, which differ from the
// geometry when colours are being reduced.
Status WriteStart(FormatContext* c, BmpState& b)
{
    const ImageBuffer& g = c->geometry;
    const std::uint32_t flags = c->optionFlags;
    // As in ReadHeader, the flag is set before any byte is written because WriteBytes and SeekTo
    // depend on it.
    b.memory = (flags & kBmpFlagMemory) != 0;
    b.bitmapRecord = (flags & kBmpFlagBitmapRecord) != 0;
    if (g.width < 1 || g.height < 1)
        return kStatusUnsupported;

    ImageBuffer& component = c->components[0];
    component = g;
    c->componentCount = 1;
    c->conversionWords[0] = 0;
    c->channelWords[0] = g.depth >= 24 ? 7 : 1;

    const PalEntry* palette = PalGetCurrent();
    bool greyTable = false;
    std::uint32_t entries = 0;
    if (g.depth >= 24) {
        // A reduction to a palette, when one was asked for and prepared,
        // writes indexes of that palette; any other colour image 24 bits.
        if ((flags & kBmpColourKeepMask & kWriteFlagReduceMask) && palette) {
            b.fileBits = 8;
            entries = 256;
            component.depth = 8;
            component.imageType = kImageTypeIndexed;
            c->conversionWords[0] = flags & 0xFFFF;
        } else {
            b.fileBits = 24;
            component.depth = 24;
            component.imageType = kImageTypeRgb;
        }
    } else if (g.depth == 1) {
        b.fileBits = 1;
        entries = 2;
    } else if (g.depth == 8) {
        // An indexed image with no current palette falls through to the grey table. With a palette
        // and a 16-colour record it is written as 4 bits, its indexes taken to be below 16.
        const bool indexed = g.imageType == kImageTypeIndexed && palette;
        const bool sixteen = indexed && c->record && c->record->colourCount == 16;
        b.fileBits = sixteen ? 4 : 8;
        entries = sixteen ? 16 : 256;
        greyTable = !indexed;
    } else {
        return kStatusUnsupported;
    }
    component.bytesPerRow = static_cast<std::uint32_t>((std::uint32_t{component.width} * component.depth + 7) / 8);

    b.depth = component.depth;
    b.width = g.width;
    b.height = g.height;
    b.topDown = false;
    b.fileRowBytes = PaddedRow(b.fileBits, b.width);
    // The step between incoming rows. It comes from the component, so a reduced colour image is
    // stepped at one byte per pixel, not three.
    b.imageRowBytes = component.bytesPerRow;
    const std::uint32_t unpadded = static_cast<std::uint32_t>((std::int64_t{b.fileBits} * b.width + 7) / 8);
    const std::uint32_t imageSize = b.fileRowBytes * static_cast<std::uint32_t>(b.height);
    const std::uint32_t tableBytes = entries * kTableEntryBytes;
    // A 24-bit file has its rows at 14 + 40 = 54 and an 8-bit one at 54 + 1024 = 1078; the memory
    // form has no file header and is 14 less.
    b.rowOffset = (b.memory ? kBmpInfoHeaderBytes : kBmpFileHeaderBytes + kBmpInfoHeaderBytes) + tableBytes;
    const std::uint32_t fileSize = imageSize + b.rowOffset;

    if (b.bitmapRecord) {
        std::uint8_t record[kBmpBitmapRecordBytes] = {};
        Put32(record + 0, 0);
        Put32(record + 4, static_cast<std::uint32_t>(b.width));
        Put32(record + 8, static_cast<std::uint32_t>(b.height));
        Put32(record + 12, unpadded);
        Put16(record + 16, 1);
        Put16(record + 18, static_cast<std::uint32_t>(b.fileBits));
        Put32(record + 20, 0);
        if (!WriteBytes(c, record, sizeof record))
            return kFormatFileFailed;
    } else {
        if (!b.memory) {
            std::uint8_t header[kBmpFileHeaderBytes] = {};
            Put16(header + 0, kBmpSignature);  // signature
            Put32(header + 2, fileSize);       // file size
            Put16(header + 6, 0);              // reserved
            Put16(header + 8, 0);              // reserved
            Put32(header + 10, b.rowOffset);   // offset of the pixel rows
            if (!WriteBytes(c, header, sizeof header))
                return kFormatFileFailed;
        }
        std::uint8_t info[kBmpInfoHeaderBytes] = {};
        Put32(info + 0, kBmpInfoHeaderBytes);                       // info header size
        Put32(info + 4, static_cast<std::uint32_t>(b.width));       // width
        Put32(info + 8, static_cast<std::uint32_t>(b.height));      // height, bottom-up
        Put16(info + 12, 1);                                        // planes
        Put16(info + 14, static_cast<std::uint32_t>(b.fileBits));   // bits per pixel
        Put32(info + 16, kCompressionNone);                         // compression
        Put32(info + 20, imageSize);                                // image size
        Put32(info + 24, static_cast<std::uint32_t>(BmpPixelsPerMetre(g.resolutionX)));  // horizontal
        Put32(info + 28, static_cast<std::uint32_t>(BmpPixelsPerMetre(g.resolutionY)));  // vertical
        Put32(info + 32, entries);                                  // colours used
        Put32(info + 36, 0);                                        // important colours
        if (!WriteBytes(c, info, sizeof info))
            return kStatusUnsupported;
    }

    for (int i = 0; i < 256; ++i)
        b.translation[static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(i);
    const auto& displayLookup = Formats().bmpDisplayLookup;
    // The screen correction applies to the memory form alone, so files keep the picture's own
    // colours. A lookup that fails may have changed part of the table, hence the plain ramp is put
    // back.
    if (b.memory && displayLookup && !displayLookup(c->record, b.translation)) {
        for (int i = 0; i < 256; ++i)
            b.translation[static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(i);
    }

    if (entries && !b.bitmapRecord) {
        std::array<std::uint8_t, 256 * kTableEntryBytes> table{};
        for (std::uint32_t i = 0; i < entries; ++i) {
            std::uint8_t* e = table.data() + i * kTableEntryBytes;
            std::uint8_t red, green, blue;
            if (entries == 2) {
                // Black then white, matching the rule that a set bit is white, so 1-bit rows can
                // be copied as they are.
                red = green = blue = i ? 255 : 0;
            } else if (greyTable) {
                red = green = blue = b.translation[i];
            } else {
                // The palette cannot be null here: both ways to a colour table, reduction and
                // indexed images, required one. Correcting the table is enough for these depths,
                // because their rows hold indexes.
                red = b.translation[palette[i].red];
                green = b.translation[palette[i].green];
                blue = b.translation[palette[i].blue];
            }
            e[0] = blue;
            e[1] = green;
            e[2] = red;
            e[3] = 0;
        }
        if (!WriteBytes(c, table.data(), tableBytes))
            return kFormatFileFailed;
    }
    // Only for the file form: a file that cannot be positioned at its full size fails here, before
    // any row is taken. BmpWriteRows then seeks to each row's own place.
    if (!b.bitmapRecord && !b.memory && !SeekTo(c, fileSize))
        return kFormatFileFailed;
    if (!AllocRow(b, b.fileRowBytes))
        return kStatusNoMemory;
    return kStatusOk;
}

// Same ownership as BmpReadHeader: a failed start frees the state, a successful one leaves it for
// BmpWriteFinish.
Status BmpWriteStart(FormatContext* c)
{
    BmpState* b = FormatCodecNew<BmpState>(c);
    if (!b)
        return kStatusNoMemory;
    const Status status = WriteStart(c, *b);
    if (status != kStatusOk)
        ReleaseAll(c);
    return status;
}

Status BmpWriteNothing(FormatContext*) { return kStatusOk; }

// The counterpart of BmpReadRows: builds each file row in the state's buffer, writes it padded and
// returns the row count.
Status BmpWriteRows(FormatContext* c)
{
    BmpState* state = StateOf(c);
    if (!state)
        return kFormatFileFailed;
    BmpState& b = *state;
    if (!b.row || c->firstRow < 0 || c->rowCount < 0 || c->firstRow + c->rowCount > b.height)
        return kFormatFileFailed;
    const std::uint8_t* in = c->rowPointer;
    const auto width = static_cast<std::size_t>(b.width);
    for (int i = 0; i < c->rowCount; ++i) {
        const int r = c->firstRow + i;
        std::uint8_t* out = b.row;
        switch (b.fileBits) {
        case 24:
            for (std::size_t x = 0; x < width; ++x) {
                // Swaps to blue first and corrects the colours pixel by pixel, since a 24-bit
                // picture has no table to carry the correction.
                out[3 * x] = b.translation[in[3 * x + 2]];
                out[3 * x + 1] = b.translation[in[3 * x + 1]];
                out[3 * x + 2] = b.translation[in[3 * x]];
            }
            break;
        case 4:
            for (std::size_t x = 0; x < width; x += 2) {
                // With an odd width the last byte has just one pixel, and its low half is filled
                // with 0.
                const std::uint8_t low = x + 1 < width ? (in[x + 1] & 0x0F) : 0;
                out[x / 2] = static_cast<std::uint8_t>((in[x] << 4) | low);
            }
            break;
        default:
            // 1- and 8-bit rows already have the file's layout; the copy takes the unpadded
            // length, which is at most that of the buffer.
            std::memcpy(out, in, b.imageRowBytes);
            break;
        }
        // Rows go bottom-up: with a height of 3, row 0 is written two rows past rowOffset. The
        // bitmap record form does not seek, so its rows land in the order they are handed in and
        // must come from first to last.
        if (!b.bitmapRecord &&
            !SeekTo(c, b.rowOffset + static_cast<std::uint32_t>(b.height - r - 1) * b.fileRowBytes))
            return kFormatFileFailed;
        if (!WriteBytes(c, b.row, b.fileRowBytes))
            return kFormatFileFailed;
        in += b.imageRowBytes;
    }
    return c->rowCount;
}

}  // namespace

// There are 39.37 inches in a metre, so this divides by 3937/100, rounded to nearest: 2835 gives
// (283500 + 1968) / 3937 = 72, and 11811 gives 300. Values of 19 or less would round to 0 and get
// the default, as zero and negative ones do.
std::int32_t BmpDpiFromPixelsPerMetre(std::int32_t pixelsPerMetre)
{
    if (pixelsPerMetre <= 0)
        return kBmpDefaultDpi;
    const std::int64_t dpi = (std::int64_t{pixelsPerMetre} * 100 + 3937 / 2) / 3937;
    return dpi == 0 ? kBmpDefaultDpi : static_cast<std::int32_t>(std::min<std::int64_t>(dpi, INT32_MAX));
}

FormatCallbacks BmpReaderCallbacks()
{
    return FormatCallbacks{BmpReadHeader, BmpReadNothing, BmpReadRows, BmpReadNothing, BmpReadClose};
}

FormatCallbacks BmpWriterCallbacks()
{
    return FormatCallbacks{BmpWriteStart, BmpWriteNothing, BmpWriteRows, BmpWriteNothing, BmpWriteFinish};
}

// The wallpaper format shares the BMP writer and gets no reader here.
void BmpRegister()
{
    FormatRegisterReader(kFormatBmp, BmpReaderCallbacks());
    FormatRegisterWriter(kFormatBmp, BmpWriterCallbacks());
    FormatRegisterWriter(kFormatWallpaper, BmpWriterCallbacks());
}


// Passes the reader's own opening and closing steps to the shared probe, so a file is judged by
// the same checks as a real read, down to whether all its rows are there.
int BmpProbe(CFileStream* file, ImageBuffer* out)
{
    return FormatProbeHeader(&BmpReadHeader, &BmpReadClose, file, out);
}

