/*
 * Reads and writes Targa images through the two callback sets registered at the end. On reading,
 * the header step checks the file and fills the context's geometry, the begin step builds a table
 * saying where each image row starts, and the rows step seeks to each wanted row, decodes it into
 * a row buffer and converts it to the image's byte order. The writer needs no table: it puts out a
 * header, a colour map for indexed images, and then uncompressed rows in the order they arrive.
 * Both sides keep their state in the context from the header step until the close or finish step.
 */
#include "formats/targa_format.h"

#include <algorithm>
#include <array>
#include <cstring>

#include "formats/codec_io.h"
#include "platform/byte_io.h"
#include "formats/writer_dispatch.h"
#include "store/file_stream.h"

namespace {

// The reader takes no resolution from the header, so each image it opens gets this one.
constexpr std::uint16_t kDefaultDpi = 72;
constexpr std::int64_t kMaxSide = kFormatMaxSide;
// A run packet of 1 + n bytes stands for at most 128 pixels of n bytes: no
// row data needs more than this many bytes per coded byte.
constexpr std::int64_t kMostBytesPerCodedByte = kTgaPacketPixels;

// Where a row's data begins in a run-length file: the packet that holds its
// first pixel, and how many pixels of that packet belong to earlier rows.
struct RowStart {
    // Counted from the start of the file: the packet's header byte in a run-length file, else the
    // row's first byte, with skip at 0.
    std::uint32_t offset;
    std::uint32_t skip;
};

// The state of one open Targa file, read or written, kept in its context.
struct TgaState : FormatCodecState {
    // Begun for run-length files alone; uncompressed rows are read straight into the row buffer.
    BufIoState io;
    int fileDepth = 0;  // 8, 16, 24 or 32 (15 read as 16)
    int depth = 0;      // the image side's: 8 or 24
    std::int32_t width = 0;
    std::int32_t height = 0;
    // The length of a row as stored, while imageRowBytes is its length as handed out: 10 pixels of
    // 16 bits take 20 bytes in the file and 30 in the image.
    std::uint32_t fileRowBytes = 0;
    std::uint32_t imageRowBytes = 0;
    bool rle = false;
    bool topFirst = false;
    bool rightToLeft = false;
    std::int64_t dataOffset = 0;
    std::int64_t fileSize = 0;
    BlockHandle rowBlock = 0;
    std::uint8_t* row = nullptr;
    BlockHandle tableBlock = 0;
    // Indexed by image row counted from the top, whatever the order in the file. It points into
    // tableBlock and exists from TgaReadBegin until TgaReadEnd or the close.
    RowStart* table = nullptr;
};

TgaState* StateOf(FormatContext* c) { return FormatCodecOf<TgaState>(c); }

// Clears the caller's handle as well, so freeing the same block a second time does nothing.
void FreeBlock(BlockHandle& block)
{
    if (block)
        BlockFree(block);
    block = 0;
}

void FreeTable(TgaState& t)
{
    FreeBlock(t.tableBlock);
    // The pointer must go with its block, because TgaReadRows takes a non-null table as the sign
    // that reading has begun.
    t.table = nullptr;
}

// Frees what the state holds and the state itself.
void ReleaseAll(FormatContext* c)
{
    if (TgaState* t = StateOf(c)) {
        FreeBlock(t->rowBlock);
        t->row = nullptr;
        FreeTable(*t);
        BufIoEnd(t->io);
    }
    // The state goes last, since the blocks and the buffer above are reached through it.
    FormatCodecFree(c);
}

std::uint16_t Get16(const std::uint8_t* b) { return LoadU16(std::span(b, 2), 0, ByteOrder::kLittle); }

bool TgaReadBytes(CFileStream* file, void* buffer, std::uint32_t count)
{
    // A count of zero succeeds without reading, which is what a colour map of length 0 needs.
    return count == 0 || file->Read(buffer, count) == count;
}

bool TgaWriteBytes(CFileStream* file, const void* data, std::uint32_t count)
{
    return file->Write(data, count) == count;
}

// A 15- or 16-bit colour: red in bits 10..14, green 5..9, blue 0..4, each
// widened by three bits.
void FromWord(std::uint16_t word, std::uint8_t* rgb)
{
    // The cast to a byte drops bit 15 and the bits of the higher colours, so no masks are needed:
    // 0xFC00 gives 63, shifted to 504, and the byte keeps 248, the highest value a colour can
    // reach.
    rgb[0] = static_cast<std::uint8_t>((word >> 10) << 3);
    rgb[1] = static_cast<std::uint8_t>((word >> 5) << 3);
    rgb[2] = static_cast<std::uint8_t>(word << 3);
}

// Relies on ReadHeader having checked that first + length fits the palette and that entryBits is
// 15, 16, 24 or 32; both local arrays are sized on that. Entries outside the file's range stay
// black.
Status TgaReadColourMap(FormatContext* c, int first, int length, int entryBits)
{
    std::uint8_t palette[kTgaMapEntries][3] = {};
    // Rounds up to whole bytes, so 15 and 16 bits both give 2, 24 gives 3 and 32 gives 4.
    const int entryBytes = (entryBits + 7) / 8;
    std::uint8_t raw[kTgaMapEntries * 4];
    if (!TgaReadBytes(c->file, raw, static_cast<std::uint32_t>(length * entryBytes)))
        return kFormatDataEnds;
    for (int i = 0; i < length; ++i) {
        const std::uint8_t* e = raw + i * entryBytes;
        std::uint8_t* out = palette[first + i];
        if (entryBytes == 2) {
            FromWord(Get16(e), out);
        } else {
            // Entries are stored blue first, and the palette is red first. The fourth byte of a
            // 32-bit entry is not used.
            out[0] = e[2];
            out[1] = e[1];
            out[2] = e[0];
        }
    }
    if (ImageRecord* record = c->record) {
        std::memcpy(record->palette, palette, sizeof palette);
        record->colourCount = kTgaMapEntries;
        record->paletteValue = static_cast<std::int16_t>(NextImageId());
    }
    return kStatusOk;
}

// ---- reader ----

Status TgaReadClose(FormatContext* c)
{
    ReleaseAll(c);
    return kStatusOk;
}

// Returns at the first problem without cleaning up; TgaReadHeader frees whatever was taken by
// then. The header fields are checked before the map is read, so a form refused there leaves the
// record's palette alone.
Status ReadHeader(FormatContext* c, TgaState& t)
{
    if (!c->file)
        return kFormatFileFailed;
    CFileStream* file = c->file;
    const std::int64_t total = file->Length();
    if (total < 0)
        return kFormatFileFailed;
    std::uint8_t h[kTgaHeaderBytes];
    if (file->Seek(0) != 0 || !TgaReadBytes(file, h, sizeof h))
        return kFormatDataEnds;
    const int idLength = h[0];
    const int mapType = h[1];
    const int imageType = h[2];
    ByteReader fields(h);
    fields.Skip(3);                                 // ID length, map type, image type
    const int mapFirst = fields.U16();              // first map entry
    const int mapLength = fields.U16();             // map length
    const int mapBits = h[7];
    fields.Skip(1 + 4);                             // map entry size, x and y origin
    const std::int64_t width = fields.U16();        // width
    const std::int64_t height = fields.U16();       // height
    int fileDepth = h[16];
    const int descriptor = h[17];

    // A map may come with any of the accepted image types, and its bytes then count towards
    // dataOffset. Without a map, its fields must be zero.
    if (mapType == 1) {
        if (mapFirst + mapLength > kTgaMapEntries)
            return kFormatDataEnds;
        // A map of another entry size could be neither read nor skipped.
        if (mapBits == 0)
            return kFormatDataEnds;
        if (mapBits != 15 && mapBits != 16 && mapBits != 24 && mapBits != 32)
            return FormatRefuseForm(rid::str::kFormBitsPerPixel, mapBits);
    } else if (mapType != 0 || mapFirst != 0 || mapLength != 0 || mapBits != 0) {
        return kFormatDataEnds;
    }
    // Masking the run-length bit lets one test serve both codings of a kind. The refusal below
    // reports the type as it stands in the file.
    const int kind = imageType & ~kTgaTypeRleBit;
    if (kind != kTgaTypeMapped && kind != kTgaTypeTrueColour && kind != kTgaTypeGrey)
        return FormatRefuseForm(rid::str::kFormImageType, imageType);
    // Both depths take two bytes a pixel. Left at 15, the row size below would come out wrong: 19
    // bytes instead of 20 for 10 pixels.
    if (fileDepth == 15)
        fileDepth = 16;
    // Only the forms whose rows the conversion fits.
    const bool form = kind == kTgaTypeTrueColour ? (fileDepth == 16 || fileDepth == 24 || fileDepth == 32)
                                                 : fileDepth == 8;
    if (kind == kTgaTypeMapped && mapType != 1)
        return kFormatDataEnds;
    if (!form)
        return FormatRefuseForm(rid::str::kFormBitsPerPixel, fileDepth);
    if (width < 1 || height < 1)
        return kFormatDataEnds;
    if (width > kMaxSide || height > kMaxSide)
        return FormatRefuseForm(rid::str::kFormTooLarge, kMaxSide);

    // The ID field is passed over unread; the colour map, when there is one, follows it directly.
    if (file->Seek(kTgaHeaderBytes + idLength) != kTgaHeaderBytes + idLength)
        return kFormatDataEnds;
    if (mapType == 1) {
        if (Status status = TgaReadColourMap(c, mapFirst, mapLength, mapBits); status != kStatusOk)
            return status;
    }

    t.fileDepth = fileDepth;
    t.depth = fileDepth > 8 ? 24 : 8;
    t.width = static_cast<std::int32_t>(width);
    t.height = static_cast<std::int32_t>(height);
    t.fileRowBytes = static_cast<std::uint32_t>((fileDepth * width + 7) / 8);
    t.imageRowBytes = static_cast<std::uint32_t>((t.depth * width + 7) / 8);
    t.rle = (imageType & kTgaTypeRleBit) != 0;
    t.topFirst = (descriptor & kTgaDescriptorTopFirst) != 0;
    t.rightToLeft = (descriptor & kTgaDescriptorRightToLeft) != 0;
    // With an 18-byte header, no ID and a map of 256 entries of 24 bits, the pixels begin at 18 +
    // 768 = 786.
    t.dataOffset = std::int64_t{kTgaHeaderBytes} + idLength +
                   (mapType == 1 ? std::int64_t{mapLength} * ((mapBits + 7) / 8) : 0);
    t.fileSize = total;

    // The rows must be there: all of them uncompressed; for run-length data,
    // at least as many coded bytes as the best packets need.
    const std::int64_t coded = total - t.dataOffset;
    // This turns away large sides over a short file before any row is decoded. An 8-bit image of
    // 1000 by 1000 needs 1000000 bytes uncompressed, or at least 7813 coded bytes, since 7812 *
    // 128 is only 999936.
    const std::int64_t rows = std::int64_t{t.fileRowBytes} * height;
    if (coded < 0 || (t.rle ? rows > coded * kMostBytesPerCodedByte : rows > coded))
        return kFormatDataEnds;

    ImageBuffer& g = c->geometry;
    g = ImageBuffer{};
    g.width = static_cast<std::uint16_t>(width);
    g.height = static_cast<std::uint16_t>(height);
    g.depth = static_cast<std::int16_t>(t.depth);
    g.bytesPerRow = static_cast<std::uint32_t>(t.imageRowBytes);
    g.resolutionX = kDefaultDpi;
    g.resolutionY = kDefaultDpi;
    g.imageType = kind == kTgaTypeMapped ? kImageTypeIndexed : kind == kTgaTypeGrey ? kImageTypeGrey : kImageTypeRgb;
    if (ImageRecord* record = c->record) {
        if (kind == kTgaTypeGrey) {
            // Grey levels are stored as they are: the record holds the ramp.
            for (int i = 0; i < kTgaMapEntries; ++i)
                for (int k = 0; k < 3; ++k)
                    record->palette[i][k] = static_cast<std::uint8_t>(i);
            record->colourCount = kTgaMapEntries;
        }
        // A record marked kImageTypeReaderTarget keeps that mark. For a 24-bit image the type is
        // set in the geometry alone.
        if (g.depth == 8 && record->imageType != kImageTypeReaderTarget)
            record->imageType = g.imageType;
    }

    c->componentCount = 1;
    c->components[0] = g;
    c->conversionWords[0] = 0;
    c->channelWords[0] = t.depth == 24 ? 7 : 1;

    t.rowBlock = BlockAlloc(t.fileRowBytes + 4, kBlockZeroInit);
    t.row = t.rowBlock ? static_cast<std::uint8_t*>(BlockLock(t.rowBlock)) : nullptr;
    if (!t.row)
        return kStatusNoMemory;
    if (t.rle) {
        if (BufIoBegin(t.io) != 0)
            return kStatusNoMemory;
        BufIoStartReading(t.io, file);
    }
    return kStatusOk;
}

Status TgaReadHeader(FormatContext* c)
{
    if (!c->file)
        return kFormatFileFailed;
    TgaState* t = FormatCodecNew<TgaState>(c);
    if (!t)
        return kStatusNoMemory;
    // A failed header leaves no state in the context; after a good one, the state lives until
    // TgaReadClose.
    const Status status = ReadHeader(c, *t);
    if (status != kStatusOk)
        ReleaseAll(c);
    return status;
}

// Fills the table that lets TgaReadRows reach a row directly, although the file may hold its rows
// bottom first and coded rows differ in length. For uncompressed data the offsets are computed;
// for run-length data the whole coded part is read once.
Status TgaBuildRowTable(TgaState& t)
{
    // Drops the table of an earlier begin, so beginning again does not leak it.
    FreeTable(t);
    t.tableBlock = BlockAlloc(sizeof(RowStart) * static_cast<std::size_t>(t.height), kBlockZeroInit);
    t.table = t.tableBlock ? static_cast<RowStart*>(BlockLock(t.tableBlock)) : nullptr;
    if (!t.table) {
        FreeTable(t);
        return kStatusNoMemory;
    }
    // Turns a file row into an image row: with 4 rows stored bottom first, file row 0 is image row
    // 3.
    auto rowOf = [&](std::int32_t f) { return t.topFirst ? f : t.height - 1 - f; };
    if (!t.rle) {
        for (std::int32_t f = 0; f < t.height; ++f)
            t.table[rowOf(f)] = RowStart{static_cast<std::uint32_t>(t.dataOffset + std::int64_t{f} * t.fileRowBytes), 0};
        return kStatusOk;
    }
    // The seek comes before buffered reading starts, so that the first byte delivered is the first
    // packet's header.
    if (!t.io.buffer || !t.io.file || t.io.file->Seek(t.dataOffset) != t.dataOffset)
        return kFormatDataEnds;
    BufIoStartReading(t.io, t.io.file);
    // One pass over the packets: each row starts in the packet that holds its
    // first pixel, after the pixels of that packet that earlier rows took.
    const auto pixelBytes = static_cast<std::uint32_t>(t.fileDepth / 8);
    const auto width = static_cast<std::uint32_t>(t.width);
    std::int64_t at = t.dataOffset;
    std::uint32_t inRow = 0;
    std::int32_t f = 0;
    t.table[rowOf(0)] = RowStart{static_cast<std::uint32_t>(at), 0};
    while (f < t.height) {
        const int header = BufGetByte(t.io);
        if (header < 0)
            return kFormatDataEnds;
        const std::uint32_t count = (static_cast<std::uint32_t>(header) & 0x7F) + 1;
        // A run stores one pixel and a raw packet stores count of them. At 24 bits, header 0x83
        // means 4 pixels in 3 bytes, while 0x03 means 4 pixels in 12.
        const std::uint32_t dataBytes = (header & kTgaRunPacket) ? pixelBytes : count * pixelBytes;
        for (std::uint32_t i = 0; i < dataBytes; ++i)
            if (BufGetByte(t.io) < 0)
                return kFormatDataEnds;
        std::uint32_t used = 0;
        // A packet may run across several rows. With rows of 100 pixels, a first packet of 128
        // fills row 0 and leaves 28, so row 1 starts in the same packet with skip 100. Had the
        // packet ended exactly with the row, row 1 would start at the next packet's header with
        // skip 0. Pixels beyond the last row are ignored.
        while (used < count && f < t.height) {
            const std::uint32_t take = std::min(count - used, width - inRow);
            used += take;
            inRow += take;
            if (inRow == width) {
                inRow = 0;
                if (++f < t.height)
                    t.table[rowOf(f)] = used < count ? RowStart{static_cast<std::uint32_t>(at), used}
                                                     : RowStart{static_cast<std::uint32_t>(at + 1 + dataBytes), 0};
            }
        }
        // Moves past the header byte and the data, keeping at on the next packet's header without
        // asking the buffered reader for its position.
        at += 1 + dataBytes;
    }
    return kStatusOk;
}

Status TgaReadBegin(FormatContext* c)
{
    TgaState* t = StateOf(c);
    return t ? TgaBuildRowTable(*t) : kStatusUnsupported;
}

Status TgaReadEnd(FormatContext* c)
{
    // The state and the row buffer stay, so another TgaReadBegin can follow without reading the
    // header again.
    if (TgaState* t = StateOf(c))
        FreeTable(*t);
    return kStatusOk;
}

// Decodes one row's packets into the row buffer; a packet that passes the
// end of the row is cut there.
bool TgaDecodeRleRow(TgaState& t, std::uint32_t skip)
{
    const auto pixelBytes = static_cast<std::uint32_t>(t.fileDepth / 8);
    const auto wanted = static_cast<std::uint32_t>(t.width);
    std::uint32_t x = 0;
    std::uint8_t pixel[4];
    while (x < wanted) {
        const int header = BufGetByte(t.io);
        if (header < 0)
            return false;
        std::uint32_t count = (static_cast<std::uint32_t>(header) & 0x7F) + 1;
        if (header & kTgaRunPacket) {
            if (BufRead(t.io, pixel, pixelBytes) != 0)
                return false;
            // Takes off the pixels that belong to earlier rows, then cuts at the row's end. For a
            // run of 128 with skip 100 and rows of 100 pixels, 28 are copied and the next packet
            // supplies the rest.
            count -= std::min(count, skip);
            count = std::min(count, wanted - x);
            for (std::uint32_t i = 0; i < count; ++i, ++x)
                std::memcpy(t.row + x * pixelBytes, pixel, pixelBytes);
        } else {
            for (std::uint32_t i = 0; i < count; ++i) {
                if (BufRead(t.io, pixel, pixelBytes) != 0)
                    return false;
                // Skipped raw pixels still have to be read to get to the ones behind them, whereas
                // a run's single pixel is read in full either way.
                if (i >= skip && x < wanted) {
                    std::memcpy(t.row + x * pixelBytes, pixel, pixelBytes);
                    ++x;
                }
            }
        }
        // Just the first packet can be shared with earlier rows; those after it begin inside this
        // row.
        skip = 0;
    }
    return true;
}

// Turns the file row in t.row into an image row at out, one byte a pixel for 8-bit files and red,
// green, blue for the others. The caller's space must hold imageRowBytes.
void ConvertRow(const TgaState& t, std::uint8_t* out)
{
    const std::uint8_t* in = t.row;
    const auto width = static_cast<std::size_t>(t.width);
    for (std::size_t x = 0; x < width; ++x) {
        // A row stored right to left is mirrored here: in a row of 10 pixels, image pixel 0 comes
        // from file pixel 9.
        const std::size_t from = t.rightToLeft ? width - 1 - x : x;
        switch (t.fileDepth) {
        case 8:
            out[x] = in[from];
            break;
        case 16:
            FromWord(Get16(in + 2 * from), out + 3 * x);
            break;
        // Serves 24 and 32 bits, both stored blue first; the fourth byte of a 32-bit pixel is
        // dropped.
        default: {
            const std::uint8_t* p = in + from * static_cast<std::size_t>(t.fileDepth / 8);
            out[3 * x] = p[2];
            out[3 * x + 1] = p[1];
            out[3 * x + 2] = p[0];
            break;
        }
        }
    }
}

Status TgaReadRows(FormatContext* c)
{
    TgaState* state = StateOf(c);
    if (!state)
        return kStatusUnsupported;
    TgaState& t = *state;
    // A missing table means TgaReadBegin has not succeeded. The row range is checked here because
    // the table is indexed below without further tests.
    if (!t.row || !t.table || c->firstRow < 0 || c->rowCount < 0 || c->firstRow + c->rowCount > t.height)
        return kStatusUnsupported;
    std::uint8_t* out = c->rowPointer;
    for (int i = 0; i < c->rowCount; ++i) {
        // Each row is sought on its own, so bands may be asked for in any order, or more than
        // once.
        const RowStart& start = t.table[c->firstRow + i];
        if (c->file->Seek(start.offset) != start.offset)
            return kFormatDataEnds;
        if (t.rle) {
            // Restarted after each seek, because the buffer may still hold bytes from where the
            // previous row ended.
            BufIoStartReading(t.io, c->file);
            if (!TgaDecodeRleRow(t, start.skip))
                return kFormatDataEnds;
        } else if (!TgaReadBytes(c->file, t.row, t.fileRowBytes)) {
            return kFormatDataEnds;
        }
        ConvertRow(t, out);
        out += t.imageRowBytes;
    }
    return kStatusOk;
}

// ---- writer ----

Status TgaWriteFinish(FormatContext* c)
{
    ReleaseAll(c);
    return kStatusOk;
}

// Sets components[0] to the form in which rows are expected, chooses the image type from the depth
// and writes everything that precedes the pixels. As in the reader, cleanup after a failure is
// left to the calling function.
Status WriteHeader(FormatContext* c, TgaState& t)
{
    const ImageBuffer& g = c->geometry;
    if (g.width < 1 || g.height < 1 || !c->file)
        return kStatusUnsupported;
    ImageBuffer& component = c->components[0];
    component = g;
    c->componentCount = 1;
    c->conversionWords[0] = 0;
    c->channelWords[0] = 1;

    int imageType = 0;
    bool mapped = false;
    if (g.depth >= 24) {
        // CMYK images among them: the band feed gives them as RGB.
        imageType = kTgaTypeTrueColour;
        component.depth = 24;
        component.imageType = kImageTypeRgb;
        c->channelWords[0] = 7;
    } else if (g.depth == 8) {
        // An 8-bit image that is not indexed is written as grey levels, without a map.
        mapped = g.imageType == kImageTypeIndexed;
        imageType = mapped ? kTgaTypeMapped : kTgaTypeGrey;
    } else {
        return kStatusUnsupported;
    }
    // Computed again from the component, as its depth may differ from the image's: a 32-bit image
    // 10 pixels wide is taken as rows of 30 bytes.
    component.bytesPerRow = static_cast<std::uint32_t>((std::uint32_t{component.width} * component.depth + 7) / 8);
    t.depth = component.depth;
    t.fileDepth = component.depth;
    t.width = g.width;
    t.height = g.height;
    t.imageRowBytes = component.bytesPerRow;
    t.fileRowBytes = component.bytesPerRow;

    std::uint8_t h[kTgaHeaderBytes] = {};
    ByteWriter w(h);
    w.U8(0);                                                        // ID length
    w.U8(mapped ? 1 : 0);                                           // colour map type
    w.U8(static_cast<std::uint32_t>(imageType));                    // image type
    w.U16(0);                                                       // first map entry
    w.U16(mapped ? kTgaMapEntries : 0);                             // map length
    w.U8(mapped ? 24 : 0);                                          // map entry size
    w.U16(0);                                                       // x origin
    w.U16(0);                                                       // y origin
    w.U16(g.width);                                                 // width
    w.U16(g.height);                                                // height
    w.U8(static_cast<std::uint32_t>(t.depth));                      // pixel depth
    // Marking the file as top row first lets TgaWriteRows put rows out as they come, with no
    // seeking.
    w.U8(kTgaDescriptorTopFirst);                                   // descriptor
    if (w.Result() != kStatusOk)
        return kStatusUnsupported;
    if (!TgaWriteBytes(c->file, h, sizeof h))
        return kFormatFileFailed;
    // The map is stored blue first, the reverse of the record's palette. Without a record a black
    // map is still written, because the header has announced one and the pixels must begin after
    // it.
    if (mapped) {
        std::uint8_t map[kTgaMapEntries * 3] = {};
        if (const ImageRecord* record = c->record) {
            for (int i = 0; i < kTgaMapEntries; ++i) {
                map[3 * i] = record->palette[i][2];
                map[3 * i + 1] = record->palette[i][1];
                map[3 * i + 2] = record->palette[i][0];
            }
        }
        if (!TgaWriteBytes(c->file, map, sizeof map))
            return kFormatFileFailed;
    }
    // Needed for swapping the colours of 24-bit rows; 8-bit rows do not pass through it, though
    // TgaWriteRows requires it for both.
    t.rowBlock = BlockAlloc(t.fileRowBytes + 4, kBlockZeroInit);
    t.row = t.rowBlock ? static_cast<std::uint8_t*>(BlockLock(t.rowBlock)) : nullptr;
    if (!t.row)
        return kStatusNoMemory;
    return kStatusOk;
}

Status TgaWriteHeader(FormatContext* c)
{
    TgaState* t = FormatCodecNew<TgaState>(c);
    if (!t)
        return kStatusNoMemory;
    const Status status = WriteHeader(c, *t);
    if (status != kStatusOk)
        ReleaseAll(c);
    return status;
}

// Fills the begin and end steps of the writer's callbacks, which have no work between the header
// and the rows.
Status TgaWriteNothing(FormatContext*) { return kStatusOk; }

Status TgaWriteRows(FormatContext* c)
{
    TgaState* state = StateOf(c);
    if (!state)
        return kStatusUnsupported;
    TgaState& t = *state;
    if (!t.row || c->rowCount < 0)
        return kStatusUnsupported;
    const std::uint8_t* in = c->rowPointer;
    const auto width = static_cast<std::size_t>(t.width);
    for (int i = 0; i < c->rowCount; ++i) {
        // An 8-bit row goes out straight from the caller's memory. A 24-bit row is swapped to blue
        // first in t.row, since the caller's pixels must not be changed.
        const std::uint8_t* bytes = in;
        if (t.depth == 24) {
            for (std::size_t x = 0; x < width; ++x) {
                t.row[3 * x] = in[3 * x + 2];
                t.row[3 * x + 1] = in[3 * x + 1];
                t.row[3 * x + 2] = in[3 * x];
            }
            bytes = t.row;
        }
        // Rows are written at the file's current position, so the bands have to arrive in order
        // from the top row down.
        if (!TgaWriteBytes(c->file, bytes, t.fileRowBytes))
            return kFormatFileFailed;
        in += t.imageRowBytes;
    }
    return kStatusOk;
}

}  // namespace

FormatCallbacks TgaReaderCallbacks()
{
    return FormatCallbacks{TgaReadHeader, TgaReadBegin, TgaReadRows, TgaReadEnd, TgaReadClose};
}

FormatCallbacks TgaWriterCallbacks()
{
    return FormatCallbacks{TgaWriteHeader, TgaWriteNothing, TgaWriteRows, TgaWriteNothing, TgaWriteFinish};
}

void TgaRegister()
{
    FormatRegisterReader(kFormatTarga, TgaReaderCallbacks());
    FormatRegisterWriter(kFormatTarga, TgaWriterCallbacks());
}

// Uses the reader's header step alone, so no row table is built and no pixels are decoded.
// TgaReadClose is passed along because a successful header step leaves a state that has to be
// released.
int TgaProbe(CFileStream* file, ImageBuffer* out)
{
    return FormatProbeHeader(&TgaReadHeader, &TgaReadClose, file, out);
}

