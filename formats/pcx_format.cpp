#include "formats/pcx_format.h"

#include <algorithm>
#include <array>
#include <cstring>

#include "formats/codec_io.h"
#include "platform/byte_io.h"
#include "formats/writer_dispatch.h"
#include "store/file_stream.h"
#include "store/palette.h"

namespace {

// Every page is written with its colours in the header's or the trailing
// table, which version 5 says.
constexpr std::uint8_t kVersionPalette = 5;
constexpr std::uint8_t kPcxWhite = 255;
constexpr std::uint8_t kPcxBlack = 0;
constexpr std::uint16_t kPaletteInfoColour = 1;
constexpr std::uint8_t kPadByte = 0xFF;
constexpr std::int32_t kDefaultDpi = 72;
constexpr std::int64_t kMaxSide = kFormatMaxSide;
constexpr int kHeaderColours = 16;
// No run yields more than 63 bytes from its 2 coded bytes: a page whose rows
// need more than this many bytes per coded byte cannot be in the file.
constexpr std::int64_t kMostBytesPerCodedByte = 32;

// The state of one open PCX page, read or written, kept in its context.
struct PcxState : FormatCodecState {
    BufIoState io;
    // Reading.
    int bits = 0;    // bits per pixel of one plane
    int planes = 0;
    int depth = 0;   // the image side's: 1, 8 or 24
    std::int32_t width = 0;
    std::int32_t height = 0;
    std::uint32_t lineBytes = 0;   // coded bytes per plane and row
    std::uint32_t imageRowBytes = 0;
    std::int32_t nextRow = 0;
    bool invert = false;
    std::int64_t codedLeft = 0;  // coded bytes of the page not yet taken
    int runLeft = 0;  // bytes of a run that did not fit the last row
    std::uint8_t runValue = 0;
    std::array<std::uint8_t, 256> indexMap{};
    BlockHandle lineBlock = 0;
    std::uint8_t* line = nullptr;
    // Writing.
    std::uint32_t planeLength = 0;  // image bytes of one plane
    bool pad = false;
    bool trailer = false;
    std::array<std::uint8_t, kPcxPaletteBytes> palette{};
};

PcxState* StateOf(FormatContext* c) { return FormatCodecOf<PcxState>(c); }

void FreeLine(PcxState& p) { CodecRowFree(p.lineBlock, p.line); }

bool AllocLine(PcxState& p, std::uint32_t bytes) { return CodecRowAlloc(p.lineBlock, p.line, bytes); }

// Frees what the state holds and the state itself.
void ReleaseAll(FormatContext* c)
{
    if (PcxState* p = StateOf(c)) {
        FreeLine(*p);
        BufIoEnd(p->io);
    }
    FormatCodecFree(c);
}

std::uint32_t Get32(const std::uint8_t* b)
{
    return std::uint32_t{b[0]} | (std::uint32_t{b[1]} << 8) | (std::uint32_t{b[2]} << 16) | (std::uint32_t{b[3]} << 24);
}
bool ReadAt(CFileStream* file, std::int64_t offset, void* buffer, std::uint32_t count)
{
    return file->Seek(offset) == offset && file->Read(buffer, count) == count;
}

// Where the page starts and where its bytes end: a plain PCX file is one page
// from 0 to the end; a DCX page ends where the next page of the table begins.
Status FindPage(FormatContext* c, std::int64_t total, std::int64_t* start, std::int64_t* end)
{
    CFileStream* file = c->file;
    std::uint8_t word[4];
    *start = 0;
    *end = total;
    if (!ReadAt(file, 0, word, 4) || Get32(word) != kDcxSignature)
        return kStatusOk;
    const int page = c->record ? c->record->documentNumber : 0;
    if (page < 0 || page >= static_cast<int>(kDcxMaxPages))
        return kFormatDataEnds;
    // The table up to its zero (or its largest size, or the end of the file).
    std::array<std::int64_t, kDcxMaxPages> offsets{};
    int count = 0;
    while (count < static_cast<int>(kDcxMaxPages) && file->Read(word, 4) == 4 && Get32(word) != 0)
        offsets[static_cast<std::size_t>(count++)] = Get32(word);
    if (page >= count)
        return kFormatDataEnds;
    const std::int64_t offset = offsets[static_cast<std::size_t>(page)];
    if (offset + std::int64_t{kPcxHeaderBytes} > total)
        return kFormatDataEnds;
    // The page ends where the nearest page after it begins.
    std::int64_t next = total;
    for (int i = 0; i < count; ++i) {
        const std::int64_t value = offsets[static_cast<std::size_t>(i)];
        if (value > offset)
            next = std::min(next, value);
    }
    *start = offset;
    *end = next;
    return kStatusOk;
}

// ---- reader ----

Status PcxReadClose(FormatContext* c)
{
    ReleaseAll(c);
    return kStatusOk;
}

Status ReadStart(FormatContext* c, PcxState& p)
{
    p.invert = false;
    p.runLeft = 0;
    p.nextRow = 0;
    if (!c->file)
        return kFormatFileFailed;
    const std::int64_t total = c->file->Length();
    if (total < 0)
        return kFormatFileFailed;

    std::int64_t pageStart = 0;
    std::int64_t pageEnd = 0;
    if (Status status = FindPage(c, total, &pageStart, &pageEnd); status != kStatusOk)
        return status;

    std::uint8_t h[kPcxHeaderBytes];
    if (pageEnd - pageStart < std::int64_t{kPcxHeaderBytes} || !ReadAt(c->file, pageStart, h, sizeof h))
        return kFormatDataEnds;
    const int version = h[1];
    if (h[0] != kPcxManufacturer || h[2] != kPcxEncodingRle)
        return kFormatDataEnds;
    if (version != 0 && version != 2 && version != 3 && version != 5)
        return FormatRefuseForm(rid::str::kFormVersion, version);
    const int bits = h[3];
    const int planes = h[65];
    // The forms the format has; any other would not fit its own row.
    const bool form = (bits == 1 && planes >= 1 && planes <= 4) || ((bits == 2 || bits == 4) && planes == 1) ||
                      (bits == 8 && (planes == 1 || planes == 3 || planes == 4));
    if (bits == 0 || planes == 0)
        return kFormatDataEnds;
    if (!form)
        return FormatRefuseForm(rid::str::kFormBitsPerPixel, bits * planes);
    ByteReader fields(h);
    fields.Skip(4);                                 // manufacturer, version, encoding, bits
    const std::int64_t xMin = fields.U16();         // x min
    const std::int64_t yMin = fields.U16();         // y min
    const std::int64_t xMax = fields.U16();         // x max
    const std::int64_t yMax = fields.U16();         // y max
    const std::int64_t width = xMax - xMin + 1;
    const std::int64_t height = yMax - yMin + 1;
    if (width < 1 || height < 1)
        return kFormatDataEnds;
    if (width > kMaxSide || height > kMaxSide)
        return FormatRefuseForm(rid::str::kFormTooLarge, kMaxSide);
    const std::uint32_t lineBytes = LoadU16(h, 66, ByteOrder::kLittle);  // bytes per line and plane
    // Each plane's line must hold its pixels.
    const auto needed = static_cast<std::uint32_t>((width * bits + 7) / 8);
    if (lineBytes < needed)
        return kFormatDataEnds;

    p.bits = bits;
    p.planes = planes;
    p.width = static_cast<std::int32_t>(width);
    p.height = static_cast<std::int32_t>(height);
    p.lineBytes = lineBytes;
    p.depth = (bits == 1 && planes == 1) ? 1 : (bits == 8 && planes >= 3) ? 24 : 8;
    p.imageRowBytes = static_cast<std::uint32_t>((width * p.depth + 7) / 8);

    // The 256-colour table closes an 8-bit page.
    std::array<std::uint8_t, kPcxPaletteBytes> table{};
    int entries = 0;
    std::int64_t dataEnd = pageEnd;
    if (bits == 8 && planes == 1) {
        std::uint8_t trailer[kPcxTrailerBytes];
        if (pageEnd - pageStart < std::int64_t{kPcxHeaderBytes + kPcxTrailerBytes} ||
            !ReadAt(c->file, pageEnd - kPcxTrailerBytes, trailer, sizeof trailer) || trailer[0] != kPcxPaletteMarker)
            return kFormatDataEnds;  // a page cut short loses its table first
        std::memcpy(table.data(), trailer + 1, kPcxPaletteBytes);
        entries = 256;
        dataEnd = pageEnd - kPcxTrailerBytes;
    } else if (p.depth == 8) {
        std::memcpy(table.data(), h + 16, 3 * kHeaderColours);
        entries = 1 << (bits * planes);
    }
    const std::int64_t coded = dataEnd - (pageStart + kPcxHeaderBytes);
    const std::int64_t decoded = std::int64_t{lineBytes} * planes * height;
    if (coded < 1 || decoded > coded * kMostBytesPerCodedByte)
        return kFormatDataEnds;
    p.codedLeft = coded;

    // Resolution: words equal to the size were written by programs that
    // kept the screen size there, not a resolution.
    std::int32_t dpiX = LoadU16(h, 12, ByteOrder::kLittle);  // horizontal dpi
    std::int32_t dpiY = LoadU16(h, 14, ByteOrder::kLittle);  // vertical dpi
    if (dpiX == width && dpiY == height)
        dpiX = dpiY = kDefaultDpi;
    if (dpiX == 0)
        dpiX = kDefaultDpi;
    if (dpiY == 0)
        dpiY = kDefaultDpi;

    ImageBuffer& g = c->geometry;
    g = ImageBuffer{};
    g.width = static_cast<std::uint16_t>(width);
    g.height = static_cast<std::uint16_t>(height);
    g.depth = static_cast<std::int16_t>(p.depth);
    g.bytesPerRow = static_cast<std::uint32_t>(p.imageRowBytes);
    g.resolutionX = static_cast<std::uint16_t>(std::min<std::int32_t>(dpiX, kFormatMaxSide));
    g.resolutionY = static_cast<std::uint16_t>(std::min<std::int32_t>(dpiY, kFormatMaxSide));

    if (p.depth == 1) {
        g.imageType = kImageTypeBitmap;
        // A set bit is white, as we keep it, unless the header's table says
        // that index 0 is white and 1 black.
        static constexpr std::uint8_t kWhiteBlack[6] = {255, 255, 255, 0, 0, 0};
        p.invert = std::memcmp(h + 16, kWhiteBlack, sizeof kWhiteBlack) == 0;
    } else if (p.depth == 8) {
        bool grey = true;
        for (int i = 0; i < entries && grey; ++i)
            grey = table[3 * i] == table[3 * i + 1] && table[3 * i + 1] == table[3 * i + 2];
        g.imageType = grey ? kImageTypeGrey : kImageTypeIndexed;
        // Grey pages arrive as grey levels, mapped here once; the record then
        // holds the plain ramp so that nothing maps them again.
        for (int i = 0; i < 256; ++i)
            p.indexMap[static_cast<std::size_t>(i)] =
                grey ? (i < entries ? table[static_cast<std::size_t>(3 * i)] : 0) : static_cast<std::uint8_t>(i);
        if (ImageRecord* record = c->record) {
            for (int i = 0; i < 256; ++i)
                for (int k = 0; k < 3; ++k)
                    record->palette[i][k] =
                        grey ? static_cast<std::uint8_t>(i)
                             : (i < entries ? table[static_cast<std::size_t>(3 * i + k)] : std::uint8_t{0});
            record->colourCount = static_cast<std::int16_t>(grey ? 256 : entries);
            record->paletteValue = static_cast<std::int16_t>(NextImageId());
            if (record->imageType != kImageTypeReaderTarget)
                record->imageType = g.imageType;
        }
    } else {
        g.imageType = kImageTypeRgb;
    }

    c->componentCount = 1;
    c->components[0] = g;
    c->conversionWords[0] = 0;
    c->channelWords[0] = p.depth == 24 ? 7 : 1;

    if (!AllocLine(p, lineBytes * static_cast<std::uint32_t>(planes)))
        return kStatusNoMemory;
    if (BufIoBegin(p.io) != 0)
        return kStatusNoMemory;
    if (c->file->Seek(pageStart + kPcxHeaderBytes) != pageStart + kPcxHeaderBytes)
        return kFormatDataEnds;
    BufIoStartReading(p.io, c->file);
    return kStatusOk;
}

Status PcxReadStart(FormatContext* c)
{
    PcxState* p = FormatCodecNew<PcxState>(c);
    if (!p)
        return kStatusNoMemory;
    const Status status = ReadStart(c, *p);
    if (status != kStatusOk)
        ReleaseAll(c);
    return status;
}

Status PcxReadNothing(FormatContext*) { return kStatusOk; }

// The next coded byte of the page, or -1 where its rows end (the table of
// an 8-bit page, the next page of a DCX file) or the file does.
int TakeByte(PcxState& p)
{
    if (p.codedLeft <= 0)
        return -1;
    --p.codedLeft;
    return BufGetByte(p.io);
}

// One scan line of every plane, decoded. Runs are counted in decoded bytes
// and a run that passes the end of a line goes on into the next one, as some
// writers code whole pages as one stream.
bool DecodeLine(PcxState& p)
{
    const std::uint32_t total = p.lineBytes * static_cast<std::uint32_t>(p.planes);
    std::uint32_t filled = 0;
    while (filled < total) {
        if (p.runLeft > 0) {
            const std::uint32_t n = std::min<std::uint32_t>(static_cast<std::uint32_t>(p.runLeft), total - filled);
            std::memset(p.line + filled, p.runValue, n);
            filled += n;
            p.runLeft -= static_cast<int>(n);
            continue;
        }
        const int byte = TakeByte(p);
        if (byte < 0)
            return false;
        if ((byte & kPcxRunFlag) == kPcxRunFlag) {
            const int value = TakeByte(p);
            if (value < 0)
                return false;
            p.runLeft = byte & kPcxLongestRun;
            p.runValue = static_cast<std::uint8_t>(value);
        } else {
            p.line[filled++] = static_cast<std::uint8_t>(byte);
        }
    }
    return true;
}

void ConvertLine(const PcxState& p, std::uint8_t* out)
{
    const std::uint8_t* in = p.line;
    const auto width = static_cast<std::size_t>(p.width);
    if (p.depth == 1) {
        for (std::uint32_t i = 0; i < p.imageRowBytes; ++i)
            out[i] = p.invert ? static_cast<std::uint8_t>(~in[i]) : in[i];
    } else if (p.depth == 24) {
        for (std::size_t x = 0; x < width; ++x)
            for (std::size_t k = 0; k < 3; ++k)
                out[3 * x + k] = in[k * p.lineBytes + x];
    } else if (p.bits == 8) {
        for (std::size_t x = 0; x < width; ++x)
            out[x] = p.indexMap[in[x]];
    } else if (p.bits == 1) {
        // Planar: bit x of plane k is bit k of the index.
        for (std::size_t x = 0; x < width; ++x) {
            unsigned index = 0;
            for (int k = 0; k < p.planes; ++k)
                if (in[static_cast<std::size_t>(k) * p.lineBytes + x / 8] & (0x80u >> (x % 8)))
                    index |= 1u << k;
            out[x] = p.indexMap[index];
        }
    } else {
        // 2 or 4 bits packed, the leftmost pixel in the high bits.
        const std::size_t perByte = 8 / static_cast<std::size_t>(p.bits);
        const unsigned mask = (1u << p.bits) - 1;
        for (std::size_t x = 0; x < width; ++x) {
            const std::size_t shift = (perByte - 1 - x % perByte) * static_cast<std::size_t>(p.bits);
            out[x] = p.indexMap[(in[x / perByte] >> shift) & mask];
        }
    }
}

Status PcxReadRows(FormatContext* c)
{
    PcxState* state = StateOf(c);
    if (!state)
        return kFormatFileFailed;
    PcxState& p = *state;
    // Coded rows follow one another: they are read only in order.
    if (!p.line || c->firstRow != p.nextRow || c->rowCount < 0 || c->firstRow + c->rowCount > p.height)
        return kFormatFileFailed;
    std::uint8_t* out = c->rowPointer;
    for (int i = 0; i < c->rowCount; ++i) {
        if (!DecodeLine(p))
            return kFormatDataEnds;
        ConvertLine(p, out);
        out += p.imageRowBytes;
        ++p.nextRow;
    }
    return c->rowCount;
}

// ---- writer ----

Status PcxWriteFinish(FormatContext* c)
{
    Status status = kStatusOk;
    if (PcxState* state = StateOf(c); state && state->io.buffer) {
        PcxState& p = *state;
        if (p.trailer) {
            // A failed put shows in the error word, checked once below.
            (void)BufPutByte(p.io, kPcxPaletteMarker);
            for (std::uint8_t v : p.palette)
                (void)BufPutByte(p.io, v);
        }
        if (!BufFlush(p.io) || p.io.error != 0)
            status = kFormatFileFailed;
    }
    ReleaseAll(c);
    return status;
}

// The page table of a one-page DCX, its page right behind it.
bool WriteDcxTable(CFileStream* file)
{
    std::array<std::uint8_t, kDcxHeaderBytes> table{};
    ByteWriter w(table);
    w.U32(kDcxSignature);    // signature
    w.U32(kDcxHeaderBytes);  // the offset of page 1
    w.Fill(0, 4 * kDcxMaxPages);  // no more pages: the table ends at the first zero
    return w.Result() == kStatusOk && file->Write(table.data(), kDcxHeaderBytes) == kDcxHeaderBytes;
}

Status WriteStart(FormatContext* c, PcxState& p)
{
    const ImageBuffer& g = c->geometry;
    if (g.width < 1 || g.height < 1 || !c->file)
        return kStatusUnsupported;
    // A file named .dcx is a DCX: other programs refuse a bare PCX by that
    // name as a damaged one.
    if (c->record && !(c->optionFlags & kFormatFlagMemory) &&
        PcxPathIsDcx(std::string_view(c->record->path, strnlen(c->record->path, sizeof c->record->path))) &&
        !WriteDcxTable(c->file))
        return kFormatFileFailed;

    ImageBuffer& component = c->components[0];
    component = g;
    c->componentCount = 1;
    c->conversionWords[0] = 0;
    c->channelWords[0] = 1;

    const PalEntry* output = PalGetCurrent();
    bool indexed = false;
    if (g.depth >= 24) {
        // A reduction to a palette, when one was asked for and prepared,
        // writes indexes of that palette; any other colour image 24 bits.
        if ((c->optionFlags & kWriteFlagReduceMask) && output) {
            component.depth = 8;
            component.imageType = kImageTypeIndexed;
            c->conversionWords[0] = c->optionFlags & 0xFFFF;
            indexed = true;
        } else {
            component.depth = 24;
            component.imageType = kImageTypeRgb;
            c->channelWords[0] = 7;
        }
    } else if (g.depth == 8) {
        indexed = g.imageType == kImageTypeIndexed;
    } else if (g.depth != 1) {
        return kStatusUnsupported;
    }
    component.bytesPerRow = static_cast<std::uint32_t>((std::uint32_t{component.width} * component.depth + 7) / 8);

    p.depth = component.depth;
    p.width = g.width;
    p.height = g.height;
    p.planes = p.depth == 24 ? 3 : 1;
    p.planeLength = p.depth == 24 ? std::uint32_t{g.width} : component.bytesPerRow;
    p.imageRowBytes = component.bytesPerRow;
    p.pad = (p.planeLength & 1) != 0;
    p.lineBytes = p.planeLength + (p.pad ? 1 : 0);
    p.trailer = p.depth != 1;
    for (std::size_t i = 0; i < 256; ++i) {
        std::uint8_t rgb[3] = {static_cast<std::uint8_t>(i), static_cast<std::uint8_t>(i), static_cast<std::uint8_t>(i)};
        if (indexed && output) {
            rgb[0] = output[i].red;
            rgb[1] = output[i].green;
            rgb[2] = output[i].blue;
        } else if (indexed && c->record) {
            std::memcpy(rgb, c->record->palette[i], 3);
        }
        std::memcpy(p.palette.data() + 3 * i, rgb, 3);
    }

    std::uint8_t h[kPcxHeaderBytes] = {};
    ByteWriter w(h);
    w.U8(kPcxManufacturer);                                      // manufacturer
    w.U8(kVersionPalette);                                       // version
    w.U8(kPcxEncodingRle);                                       // encoding
    w.U8(p.depth == 1 ? 1 : 8);                                  // bits per pixel per plane
    w.U16(0);                                                    // x min
    w.U16(0);                                                    // y min
    w.U16(std::uint32_t{g.width} - 1);                           // x max
    w.U16(std::uint32_t{g.height} - 1);                          // y max
    w.U16(g.resolutionX);                                        // horizontal dpi
    w.U16(g.resolutionY);                                        // vertical dpi
    if (p.depth == 1) {
        // Readers take a 1-bit page's colours from this table, some of them
        // ignore it and show a set bit black: so set bits are black here,
        // index 0 white and 1 black.
        w.Fill(kPcxWhite, 3);                                    // header colour 0
        w.Fill(kPcxBlack, 3);                                    // header colour 1
        w.Fill(0, 42 + 1);                                       // other header colours, reserved
    } else {
        w.Fill(0, 48 + 1);                                       // header colours, reserved
    }
    w.U8(static_cast<std::uint32_t>(p.planes));                  // planes
    w.U16(p.lineBytes);                                          // bytes per line and plane
    w.U16(kPaletteInfoColour);                                   // palette information
    if (w.Result() != kStatusOk || c->file->Write(h, sizeof h) != sizeof h)
        return kFormatFileFailed;

    if (!AllocLine(p, p.lineBytes) || BufIoBegin(p.io) != 0)
        return kStatusNoMemory;
    BufIoStartWriting(p.io, c->file);
    return kStatusOk;
}

Status PcxWriteStart(FormatContext* c)
{
    PcxState* p = FormatCodecNew<PcxState>(c);
    if (!p)
        return kStatusNoMemory;
    const Status status = WriteStart(c, *p);
    if (status != kStatusOk)
        ReleaseAll(c);
    return status;
}

Status PcxWriteNothing(FormatContext*) { return kStatusOk; }

// Codes one plane's bytes as runs.
void CodePlane(BufIoState& io, const std::uint8_t* bytes, std::uint32_t length)
{
    std::uint32_t i = 0;
    while (i < length) {
        const std::uint8_t b = bytes[i];
        std::uint32_t n = 1;
        while (i + n < length && bytes[i + n] == b)
            ++n;
        i += n;
        while (n > kPcxLongestRun) {
            (void)BufPutByte(io, kPcxRunFlag | kPcxLongestRun);
            (void)BufPutByte(io, b);
            n -= kPcxLongestRun;
        }
        if (n == 1 && b < kPcxRunFlag) {
            (void)BufPutByte(io, b);
        } else {
            (void)BufPutByte(io, static_cast<std::uint8_t>(kPcxRunFlag | n));
            (void)BufPutByte(io, b);
        }
    }
}

Status PcxWriteRows(FormatContext* c)
{
    PcxState* state = StateOf(c);
    if (!state)
        return kFormatFileFailed;
    PcxState& p = *state;
    if (!p.line || !p.io.buffer || c->firstRow < 0 || c->rowCount < 0 || c->firstRow + c->rowCount > p.height)
        return kFormatFileFailed;
    const std::uint8_t* in = c->rowPointer;
    for (int i = 0; i < c->rowCount; ++i) {
        for (int k = 0; k < p.planes; ++k) {
            if (p.depth == 24) {
                for (std::uint32_t x = 0; x < p.planeLength; ++x)
                    p.line[x] = in[3 * x + static_cast<std::uint32_t>(k)];
            } else if (p.depth == 1) {
                // Stored with a set bit black, as the header's table says.
                for (std::uint32_t x = 0; x < p.planeLength; ++x)
                    p.line[x] = static_cast<std::uint8_t>(~in[x]);
            } else {
                std::memcpy(p.line, in, p.planeLength);
            }
            // The pad byte joins a last run of the same byte.
            if (p.pad)
                p.line[p.planeLength] = kPadByte;
            CodePlane(p.io, p.line, p.lineBytes);
        }
        // A failed put of the plane shows here.
        if (p.io.error != 0)
            return kFormatFileFailed;
        in += p.imageRowBytes;
    }
    return kStatusOk;
}

}  // namespace

bool PcxPathIsDcx(std::string_view path)
{
    const std::size_t slash = path.rfind('/');
    const std::string_view name = slash == std::string_view::npos ? path : path.substr(slash + 1);
    const std::size_t dot = name.rfind('.');
    if (dot == std::string_view::npos || name.size() - dot != 4)
        return false;
    const std::string_view extension = name.substr(dot + 1);
    constexpr std::string_view kDcx = "dcx";
    for (std::size_t i = 0; i < kDcx.size(); ++i)
        if ((extension[i] | 0x20) != kDcx[i])
            return false;
    return true;
}

FormatCallbacks PcxReaderCallbacks()
{
    return FormatCallbacks{PcxReadStart, PcxReadNothing, PcxReadRows, PcxReadNothing, PcxReadClose};
}

FormatCallbacks PcxWriterCallbacks()
{
    return FormatCallbacks{PcxWriteStart, PcxWriteNothing, PcxWriteRows, PcxWriteNothing, PcxWriteFinish};
}

void PcxRegister()
{
    FormatRegisterReader(kFormatPcx, PcxReaderCallbacks());
    FormatRegisterWriter(kFormatPcx, PcxWriterCallbacks());
}

int PcxProbe(CFileStream* file, ImageBuffer* out)
{
    return FormatProbeHeader(&PcxReadStart, &PcxReadClose, file, out);
}

