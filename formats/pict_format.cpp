#include "formats/pict_format.h"

#include <algorithm>
#include <array>
#include <cstring>

#include "formats/codec_io.h"
#include "formats/packbits.h"
#include "formats/writer_dispatch.h"
#include "platform/byte_io.h"
#include "store/file_stream.h"
#include "store/palette.h"

namespace {

constexpr int kRefused = -1;
constexpr int kTableEntries = 256;
constexpr int kGreyLevels = 16;
constexpr std::uint16_t kGreyStep = 0x1111;
constexpr std::uint32_t kImageOpcodeBytes = 18;  // source, destination rectangles and transfer mode
constexpr std::uint32_t kVersion2HeaderBytes = 17;
constexpr std::uint32_t kDirectBaseAddress = 0x000000FF;

enum class Kind : std::uint8_t { kBits, kGrey, kGrey16, kIndexed, kDirect16, kDirect32 };

// The state of one open PICT file, read or written, kept in its context.
struct PictState : FormatCodecState {
    BufIoState io;
    Kind kind = Kind::kBits;
    int version = 2;
    std::uint16_t opcode = 0;
    int pixelSize = 1;
    int components = 3;          // of planar 32-bit maps
    std::int32_t width = 0;
    std::int32_t height = 0;
    std::uint32_t rowBytes = 0;      // without the flag bits
    std::uint32_t decodeBytes = 0;   // bytes of one decoded row
    std::uint32_t imageRowBytes = 0; // the image side's
    std::array<std::uint8_t, kTableEntries> lut{};  // index to output byte
    std::int32_t nextRow = 0;
    std::int64_t start = 0;      // of the picture (after the preamble)
    BlockHandle rowBlock = 0;
    std::uint8_t* row = nullptr;
    bool bufferHeld = false;     // the shared buffered writer is begun
};

// A 16-bit colour component as 8 bits. Our own tables hold c x 0x101, whose
// low byte is c as well; other writers' tables hold any 16-bit value, which
// other readers scale down, truncating, and so do we.
std::uint8_t Narrow(std::uint32_t v) { return static_cast<std::uint8_t>(v / 257); }

PictState* StateOf(FormatContext* c) { return FormatCodecOf<PictState>(c); }

void ReleaseAll(FormatContext* c)
{
    if (PictState* p = StateOf(c)) {
        CodecRowFree(p->rowBlock, p->row);
        BufIoEnd(p->io);
        if (p->bufferHeld)
            BufIoEnd();
    }
    FormatCodecFree(c);
}

// The data bytes after an opcode below 0x100 that is skipped; kRefused when
// its length is not known or it may not come before the image.
int OpcodeDataLength(std::uint16_t op)
{
    static constexpr std::int8_t kFirst[0x30] = {
        0, 10, 8, 2, 1, 2, 4, 4, 2, 8, 8, 4, 4, 2, 4, 4,                // 0x00-0x0F
        8, 1, -1, -1, -1, 2, 2, 0, 0, 0, -1, -1, 0, -1, 0, -1,          // 0x10-0x1F
        8, 4, 6, 2, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1,     // 0x20-0x2F
    };
    if (op < 0x30)
        return kFirst[op];
    if (op < 0x60)
        return (op & 0x0F) < 8 ? 8 : 0;  // rectangles, round rectangles, ovals and their "same" forms
    if (op < 0x68)
        return 12;
    if (op < 0x70)
        return 4;
    if (op < 0x78)
        return kRefused;  // polygons
    if (op < 0x80)
        return 0;
    if (op < 0x88)
        return kRefused;  // regions
    if (op < 0x90)
        return 0;
    if (op == 0xA0)
        return 2;
    return kRefused;
}

// The header fields read straight from the file, with the position kept so
// that version 2 opcodes can be realigned to even offsets.
struct Source {
    CFileStream* file = nullptr;
    std::int64_t length = 0;
    std::int64_t pos = 0;
    bool ok = true;

    bool Read(std::uint8_t* out, std::uint32_t n)
    {
        if (!ok || std::int64_t{n} > length - pos || (n && file->Read(out, n) != n)) {
            ok = false;
            return false;
        }
        pos += n;
        return true;
    }
    std::uint32_t U8()
    {
        std::uint8_t b = 0;
        return Read(&b, 1) ? b : 0;
    }
    std::uint32_t U16()
    {
        std::uint8_t b[2] = {};
        return Read(b, 2) ? LoadU16(std::span(b, 2), 0, ByteOrder::kBig) : 0;
    }
    std::uint32_t U32()
    {
        std::uint8_t b[4] = {};
        if (!Read(b, 4))
            return 0;
        return (std::uint32_t{b[0]} << 24) | (std::uint32_t{b[1]} << 16) | (std::uint32_t{b[2]} << 8) | b[3];
    }
    std::int32_t I16() { return static_cast<std::int16_t>(U16()); }
    bool Skip(std::int64_t n)
    {
        if (!ok || n < 0 || n > length - pos || file->Seek(pos + n) != pos + n) {
            ok = false;
            return false;
        }
        pos += n;
        return true;
    }
};

struct Rect {
    std::int32_t top = 0, left = 0, bottom = 0, right = 0;
};

bool ReadRect(Source& s, Rect* r)
{
    r->top = s.I16();
    r->left = s.I16();
    r->bottom = s.I16();
    r->right = s.I16();
    return s.ok && r->left <= r->right && r->top <= r->bottom;
}

// ---- reader ----

// Reads the colour table of an indexed map and builds the index-to-byte
// table: grey tables give grey levels, others the index itself and the
// record's palette.
Status ReadColourTable(FormatContext* c, PictState& p, Source& s)
{
    s.Skip(4 + 2);  // seed, flags
    const std::uint32_t entries = s.U16() + 1;
    if (!s.ok)
        return kFormatDataEnds;
    // An index of at most 8 bits reaches no further than 256 entries.
    if (entries > kTableEntries)
        return kFormatDataEnds;
    std::uint16_t rgb[kTableEntries][3] = {};
    bool grey = true;
    for (std::uint32_t i = 0; i < entries; ++i) {
        s.Skip(2);  // value: the table is taken in its order
        for (auto& component : rgb[i])
            component = static_cast<std::uint16_t>(s.U16());
        grey = grey && rgb[i][0] == rgb[i][1] && rgb[i][1] == rgb[i][2];
    }
    if (!s.ok)
        return kFormatDataEnds;
    if (p.kind == Kind::kBits)
        return kStatusOk;

    bool sixteen = grey && p.pixelSize == 4 && entries == kGreyLevels;
    for (std::uint32_t i = 0; sixteen && i < entries; ++i)
        sixteen = rgb[i][0] == 0xFFFF - i * kGreyStep;
    p.kind = sixteen ? Kind::kGrey16 : grey ? Kind::kGrey : Kind::kIndexed;
    // Indexes past the table's end take its last entry.
    for (int i = 0; i < kTableEntries; ++i) {
        const auto at = std::min<std::uint32_t>(static_cast<std::uint32_t>(i), entries - 1);
        p.lut[static_cast<std::size_t>(i)] =
            p.kind == Kind::kIndexed ? static_cast<std::uint8_t>(at) : Narrow(rgb[at][0]);
    }
    if (ImageRecord* record = c->record) {
        if (p.kind == Kind::kIndexed) {
            std::memset(record->palette, 0, sizeof record->palette);
            for (std::uint32_t i = 0; i < entries; ++i)
                for (int k = 0; k < 3; ++k)
                    record->palette[i][k] = Narrow(rgb[i][k]);
            record->colourCount = static_cast<std::int16_t>(entries);
            record->paletteValue = static_cast<std::int16_t>(NextImageId());
        } else {
            for (int i = 0; i < kTableEntries; ++i)
                for (int k = 0; k < 3; ++k)
                    record->palette[i][k] = static_cast<std::uint8_t>(i);
            record->colourCount = kTableEntries;
        }
    }
    return kStatusOk;
}

Status ReadHeader(FormatContext* c, PictState& p)
{
    CFileStream* file = c->file;
    Source s;
    s.file = file;
    s.length = file->Length();
    if (s.length < 0 || file->Seek(0) != 0)
        return kFormatFileFailed;
    if (!(c->optionFlags & kPictFlagNoPreamble)) {
        std::uint8_t preamble[kPictPreambleBytes];
        if (!s.Read(preamble, sizeof preamble))
            return kFormatDataEnds;
        if (std::any_of(std::begin(preamble), std::end(preamble), [](std::uint8_t b) { return b != 0; }))
            return kFormatDataEnds;
    }
    p.start = s.pos;
    s.Skip(2);  // picture size
    Rect frame;
    if (!ReadRect(s, &frame))
        return kFormatDataEnds;

    bool checkSource = false;
    Rect source;
    if (s.U8() == kPictOpVersion) {
        p.version = 1;
        s.Skip(1);  // version 1
    } else {
        p.version = 2;
        std::uint8_t h[kVersion2HeaderBytes];
        if (!s.Read(h, sizeof h))
            return kFormatDataEnds;
        // 0x0011 0x02FF, then the header opcode and its version.
        if (h[0] != kPictOpVersion || h[1] != 0x02 || h[2] != 0xFF || LoadU16(std::span(h), 3, ByteOrder::kBig) != kPictOpHeader)
            return kFormatDataEnds;
        checkSource = LoadU16(std::span(h), 5, ByteOrder::kBig) == kPictExtendedHeader;
        Rect raw;
        raw.top = s.I16();
        raw.left = s.I16();
        raw.bottom = s.I16();
        raw.right = s.I16();
        // Only the extended header holds an integer source rectangle.
        if (checkSource && (raw.left > raw.right || raw.top > raw.bottom))
            return kFormatDataEnds;
        source = raw;
        s.Skip(4);
        if (!s.ok)
            return kFormatDataEnds;
    }

    // Opcodes up to the image.
    for (;;) {
        if (p.version == 2 && ((s.pos - p.start) & 1))
            s.Skip(1);
        const std::uint32_t op = p.version == 1 ? s.U8() : s.U16();
        if (!s.ok)
            return kFormatDataEnds;
        if (op == kPictOpBitsRect || op == kPictOpPackBitsRect || op == kPictOpDirectBitsRect) {
            p.opcode = static_cast<std::uint16_t>(op);
            break;
        }
        if (op == kPictOpLongComment) {
            s.Skip(2);  // kind
            const std::uint32_t length = s.U16();
            if (!s.ok)
                return kFormatDataEnds;
            if (!s.Skip(length))
                return kFormatDataEnds;
            continue;
        }
        // A picture drawn without a bitmap before its end is not read.
        if (op == kPictOpEnd || op > kPictOpEnd)
            return FormatRefuseForm(rid::str::kFormNoBitmap);
        if (op == kPictOpClip) {
            // A region: its size word counts itself.
            const std::uint32_t size = s.U16();
            if (!s.ok || size < 10 || !s.Skip(size - 2))
                return kFormatDataEnds;
            continue;
        }
        const int length = OpcodeDataLength(static_cast<std::uint16_t>(op));
        if (length == kRefused)
            return FormatRefuseForm(rid::str::kFormNoBitmap);
        if (!s.Skip(length))
            return kFormatDataEnds;
    }

    if (p.opcode == kPictOpDirectBitsRect)
        s.Skip(4);  // base address
    const std::uint32_t rowWord = s.U16();
    const bool pixMap = p.version == 2 && (rowWord & kPictPixMapFlag);
    p.rowBytes = rowWord & 0x7FFF;
    Rect bounds;
    if (!ReadRect(s, &bounds))
        return kFormatDataEnds;
    p.width = bounds.right - bounds.left;
    p.height = bounds.bottom - bounds.top;
    if (p.width < 1 || p.height < 1)
        return kFormatDataEnds;
    if (p.width > kFormatMaxSide || p.height > kFormatMaxSide)
        return FormatRefuseForm(rid::str::kFormTooLarge, kFormatMaxSide);

    std::uint16_t dpiX = kPictDefaultDpi;
    std::uint16_t dpiY = kPictDefaultDpi;
    std::uint32_t packType = 0;
    if (!pixMap) {
        if (p.opcode == kPictOpDirectBitsRect)
            return kFormatDataEnds;
        p.kind = Kind::kBits;
        p.pixelSize = 1;
    } else {
        s.Skip(2);  // version
        packType = s.U16();
        s.Skip(4);  // pack size
        const std::uint32_t resX = s.U32() >> 16;
        const std::uint32_t resY = s.U32() >> 16;
        s.Skip(2);  // pixel type
        p.pixelSize = static_cast<int>(s.U16());
        p.components = static_cast<int>(s.U16());
        s.Skip(2 + 4 + 4 + 4);  // component size, plane bytes, table handle, reserved
        if (!s.ok)
            return kFormatDataEnds;
        if (resX > 0 && resX <= 0xFFFF)
            dpiX = static_cast<std::uint16_t>(resX);
        if (resY > 0 && resY <= 0xFFFF)
            dpiY = static_cast<std::uint16_t>(resY);
        const bool direct = p.opcode == kPictOpDirectBitsRect;
        switch (p.pixelSize) {
        case 1:
            p.kind = Kind::kBits;
            break;
        case 2:
        case 4:
        case 8:
            p.kind = Kind::kIndexed;  // settled by the table
            break;
        case 16:
            p.kind = Kind::kDirect16;
            break;
        case 32:
            p.kind = Kind::kDirect32;
            break;
        default:
            return p.pixelSize == 0 ? kFormatDataEnds : FormatRefuseForm(rid::str::kFormBitsPerPixel, p.pixelSize);
        }
        const bool wantsDirect = p.kind == Kind::kDirect16 || p.kind == Kind::kDirect32;
        if (direct != wantsDirect)
            return kFormatDataEnds;
        if (packType == kPictPackWords)
            return FormatRefuseForm(rid::str::kFormCompression, packType);
        // Planar 32-bit rows are the only 32-bit form read: three or four
        // planes (alpha first) of at least a byte per pixel each.
        if (p.kind == Kind::kDirect32 && packType != kPictPackPlanar)
            return FormatRefuseForm(rid::str::kFormCompression, packType);
        if (p.kind == Kind::kDirect32 && p.components != 3 && p.components != 4)
            return FormatRefuseForm(rid::str::kFormSamplesPerPixel, p.components);
    }
    const std::uint64_t need = (std::uint64_t{static_cast<std::uint32_t>(p.width)} *
                                    static_cast<std::uint32_t>(p.pixelSize) + 7) / 8;
    if (p.rowBytes < need || p.rowBytes == 0)
        return kFormatDataEnds;
    if (p.opcode != kPictOpDirectBitsRect && pixMap) {
        if (Status status = ReadColourTable(c, p, s); status != kStatusOk)
            return status;
    }
    s.Skip(kImageOpcodeBytes);
    if (!s.ok)
        return kFormatDataEnds;

    // The stored picture must be the size of the map.
    const Rect& against = p.version == 1 ? frame : source;
    if ((p.version == 1 || checkSource) &&
        (against.right - against.left != p.width || against.bottom - against.top != p.height))
        return kFormatDataEnds;

    p.decodeBytes = p.kind == Kind::kDirect32 ? p.rowBytes * static_cast<std::uint32_t>(p.components) / 4 : p.rowBytes;
    int depth = 8;
    std::int16_t type = kImageTypeGrey;
    switch (p.kind) {
    case Kind::kBits: depth = 1; type = kImageTypeBitmap; break;
    case Kind::kGrey: type = kImageTypeGrey; break;
    case Kind::kGrey16: type = kImageTypeGrey16; break;
    case Kind::kIndexed: type = kImageTypeIndexed; break;
    case Kind::kDirect16:
    case Kind::kDirect32: depth = 24; type = kImageTypeRgb; break;
    }
    p.imageRowBytes = static_cast<std::uint32_t>((depth * p.width + 7) / 8);

    ImageBuffer& g = c->geometry;
    g = ImageBuffer{};
    g.width = static_cast<std::uint16_t>(p.width);
    g.height = static_cast<std::uint16_t>(p.height);
    g.depth = static_cast<std::int16_t>(depth);
    g.bytesPerRow = p.imageRowBytes;
    g.resolutionX = dpiX;
    g.resolutionY = dpiY;
    g.imageType = type;
    if (ImageRecord* record = c->record) {
        if (g.depth == 8 && record->imageType != kImageTypeReaderTarget)
            record->imageType = g.imageType;
    }
    c->componentCount = 1;
    c->components[0] = g;
    c->conversionWords[0] = 0;
    c->channelWords[0] = depth == 24 ? 7 : 1;

    if (!CodecRowAlloc(p.rowBlock, p.row, std::max(p.rowBytes, p.decodeBytes) + 4))
        return kStatusNoMemory;
    if (file->Seek(s.pos) != s.pos)
        return kFormatFileFailed;
    if (BufIoBegin(p.io) != 0)
        return kStatusNoMemory;
    BufIoStartReading(p.io, file);
    return kStatusOk;
}

Status PictReadClose(FormatContext* c)
{
    ReleaseAll(c);
    return kStatusOk;
}

Status PictReadHeader(FormatContext* c)
{
    if (!c->file)
        return kFormatFileFailed;
    PictState* p = FormatCodecNew<PictState>(c);
    if (!p)
        return kStatusNoMemory;
    const Status status = ReadHeader(c, *p);
    if (status != kStatusOk)
        ReleaseAll(c);
    return status;
}

Status PictReadNothing(FormatContext*) { return kStatusOk; }

// Reads one row's data into the row buffer; false when the file ends or the
// coded data does not fit the row or its byte count.
bool ReadRowData(PictState& p)
{
    if (p.opcode == kPictOpBitsRect)
        return BufRead(p.io, p.row, p.rowBytes) == 0;
    std::uint32_t count = 0;
    const int first = BufGetByte(p.io);
    if (first < 0)
        return false;
    count = static_cast<std::uint32_t>(first);
    if (p.rowBytes > kPictShortCountRowBytes) {
        const int second = BufGetByte(p.io);
        if (second < 0)
            return false;
        count = (count << 8) | static_cast<std::uint32_t>(second);
    }
    auto taken = [&p] { return std::int64_t{p.io.total} - p.io.count; };
    const std::int64_t before = taken();
    if (PackBitsDecode(p.io, p.row, p.decodeBytes, 1) != static_cast<std::int32_t>(p.decodeBytes))
        return false;
    const std::int64_t used = taken() - before;
    if (used > count)
        return false;
    for (std::int64_t i = used; i < count; ++i)
        if (BufGetByte(p.io) < 0)
            return false;
    return true;
}

void ConvertRow(const PictState& p, std::uint8_t* out)
{
    const std::uint8_t* in = p.row;
    const auto width = static_cast<std::uint32_t>(p.width);
    switch (p.kind) {
    case Kind::kBits:
        // QuickDraw sets a bit for black; the image sets it for white.
        for (std::uint32_t i = 0; i < p.imageRowBytes; ++i)
            out[i] = static_cast<std::uint8_t>(~in[i]);
        break;
    case Kind::kGrey:
    case Kind::kGrey16:
    case Kind::kIndexed: {
        const auto bits = static_cast<std::uint32_t>(p.pixelSize);
        const std::uint32_t mask = (1u << bits) - 1;
        for (std::uint32_t x = 0; x < width; ++x) {
            const std::uint32_t bit = x * bits;
            const std::uint32_t index = (in[bit / 8] >> (8 - bits - bit % 8)) & mask;
            out[x] = p.lut[index];
        }
        break;
    }
    case Kind::kDirect16:
        for (std::uint32_t x = 0; x < width; ++x) {
            const std::uint32_t word = (std::uint32_t{in[2 * x]} << 8) | in[2 * x + 1];
            for (std::uint32_t k = 0; k < 3; ++k) {
                const std::uint32_t v = (word >> (10 - 5 * k)) & 0x1F;
                out[3 * x + k] = static_cast<std::uint8_t>((v << 3) | (v >> 2));
            }
        }
        break;
    case Kind::kDirect32: {
        const std::uint32_t plane = p.rowBytes / 4;
        const std::uint8_t* red = in + (p.components == 4 ? plane : 0);
        for (std::uint32_t x = 0; x < width; ++x) {
            out[3 * x] = red[x];
            out[3 * x + 1] = red[plane + x];
            out[3 * x + 2] = red[2 * plane + x];
        }
        break;
    }
    }
}

Status PictReadRows(FormatContext* c)
{
    PictState* state = StateOf(c);
    if (!state || !state->row)
        return kStatusUnsupported;
    PictState& p = *state;
    // Rows come in file order only.
    if (c->firstRow != p.nextRow || c->rowCount < 0 || c->firstRow + c->rowCount > p.height)
        return kStatusUnsupported;
    std::uint8_t* out = c->rowPointer;
    for (int i = 0; i < c->rowCount; ++i) {
        if (!ReadRowData(p))
            return kFormatDataEnds;
        ConvertRow(p, out);
        out += p.imageRowBytes;
        ++p.nextRow;
    }
    return kStatusOk;
}

// ---- writer ----

struct Writer {
    CFileStream* file;
    bool ok = true;
    void Bytes(const std::uint8_t* data, std::uint32_t n)
    {
        if (ok && n && file->Write(data, n) != n)
            ok = false;
    }
    void U8(std::uint32_t v)
    {
        const auto b = static_cast<std::uint8_t>(v);
        Bytes(&b, 1);
    }
    void U16(std::uint32_t v)
    {
        const std::uint8_t b[2] = {static_cast<std::uint8_t>(v >> 8), static_cast<std::uint8_t>(v)};
        Bytes(b, 2);
    }
    void U32(std::uint32_t v)
    {
        U16(v >> 16);
        U16(v);
    }
    void Rect(std::uint32_t bottom, std::uint32_t right)
    {
        U16(0);
        U16(0);
        U16(bottom);
        U16(right);
    }
};

std::uint32_t Even(std::uint32_t n) { return (n + 1) & ~1u; }

Status WriteHeader(FormatContext* c, PictState& p)
{
    const ImageBuffer& g = c->geometry;
    if (g.width < 1 || g.height < 1 || !c->file)
        return kStatusUnsupported;
    ImageBuffer& component = c->components[0];
    component = g;
    c->componentCount = 1;
    c->conversionWords[0] = 0;
    c->channelWords[0] = 1;

    const PalEntry* output = PalGetCurrent();
    const bool reduce = g.depth >= 24 && (c->optionFlags & kWriteFlagReduceMask) && output;
    const auto width = std::uint32_t{g.width};
    if (g.depth >= 24 && !reduce) {
        // CMYK images among them: the band feed gives them as RGB.
        p.kind = Kind::kDirect32;
        component.depth = 24;
        component.imageType = kImageTypeRgb;
        c->channelWords[0] = 7;
        p.pixelSize = 32;
        p.rowBytes = 4 * width;
        p.decodeBytes = 3 * width;
    } else if (g.depth >= 8) {
        p.kind = reduce ? Kind::kIndexed : g.imageType == kImageTypeGrey16 ? Kind::kGrey16 : Kind::kIndexed;
        if (reduce) {
            component.depth = 8;
            component.imageType = kImageTypeIndexed;
            c->conversionWords[0] = c->optionFlags & 0xFFFF;
        }
        p.pixelSize = p.kind == Kind::kGrey16 ? 4 : 8;
        p.rowBytes = Even(p.kind == Kind::kGrey16 ? (width + 1) / 2 : width);
        p.decodeBytes = p.rowBytes;
    } else if (g.depth == 1) {
        p.kind = Kind::kBits;
        p.pixelSize = 1;
        p.rowBytes = Even((width + 7) / 8);
        p.decodeBytes = p.rowBytes;
    } else {
        return kStatusUnsupported;
    }
    // Wider rows would run into the row bytes' flag bits: a picture no reader
    // could take, better refused than saved.
    if (p.rowBytes >= kPictRowBytesLimit)
        return kStatusUnsupported;
    component.bytesPerRow = (width * static_cast<std::uint32_t>(component.depth) + 7) / 8;
    p.imageRowBytes = component.bytesPerRow;
    p.width = g.width;
    p.height = g.height;

    const std::uint32_t dpiX = g.resolutionX ? g.resolutionX : kPictDefaultDpi;
    const std::uint32_t dpiY = g.resolutionY ? g.resolutionY : kPictDefaultDpi;
    const bool direct = p.kind == Kind::kDirect32;
    const std::uint32_t height = g.height;

    Writer w{c->file};
    if (c->optionFlags & kPictFlagNoPreamble) {
        p.start = c->file->SeekToEnd();
        if (p.start < 0)
            return kFormatFileFailed;
    } else {
        const std::uint8_t zeros[kPictPreambleBytes] = {};
        if (c->file->Seek(0) != 0)
            return kFormatFileFailed;
        w.Bytes(zeros, sizeof zeros);
        p.start = kPictPreambleBytes;
    }
    w.U16(0);                                      // picture size, patched at the end
    w.Rect(height * 72 / dpiY, width * 72 / dpiX); // picture frame at 72 dpi
    w.U16(kPictOpVersion);                         // version opcode
    w.U16(0x02FF);                                 // version 2
    w.U16(kPictOpHeader);                          // header opcode
    w.U16(kPictExtendedHeader);                    // extended header
    w.U16(0);                                      // reserved
    w.U32(dpiX << 16);                             // horizontal resolution
    w.U32(dpiY << 16);                             // vertical resolution
    w.Rect(height, width);                         // source rectangle
    w.U32(0);                                      // reserved
    w.U16(kPictOpClip);                            // clip
    w.U16(10);                                     // region size
    w.Rect(height, width);                         // region bounds
    w.U16(direct ? kPictOpDirectBitsRect : kPictOpPackBitsRect);
    if (direct)
        w.U32(kDirectBaseAddress);                 // base address
    w.U16(p.rowBytes | kPictPixMapFlag);           // row bytes
    w.Rect(height, width);                         // bounds
    w.U16(0);                                      // pixel map version
    w.U16(direct ? kPictPackPlanar : 0);           // pack type
    w.U32(0);                                      // pack size
    w.U32(dpiX << 16);                             // horizontal resolution
    w.U32(dpiY << 16);                             // vertical resolution
    w.U16(direct ? 16 : 0);                        // pixel type
    w.U16(static_cast<std::uint32_t>(p.pixelSize));// pixel size
    w.U16(direct ? 3 : 1);                         // component count
    w.U16(direct ? 8 : static_cast<std::uint32_t>(p.pixelSize)); // component size
    w.U32(0);                                      // plane bytes
    w.U32(0);                                      // colour table handle
    w.U32(0);                                      // reserved
    if (!direct) {
        // The table runs backwards, so that index v is stored as its
        // complement: white is 0 and black the last entry, as QuickDraw has them.
        const std::uint32_t entries = p.kind == Kind::kBits ? 2 : p.kind == Kind::kGrey16 ? kGreyLevels : kTableEntries;
        w.U32(0);               // seed
        w.U16(0);               // flags
        w.U16(entries - 1);     // size
        for (std::uint32_t j = 0; j < entries; ++j) {
            const std::uint32_t i = entries - 1 - j;
            std::uint32_t rgb[3] = {};
            if (p.kind == Kind::kBits) {
                const std::uint32_t v = j == 0 ? 0xFFFF : 0;
                rgb[0] = rgb[1] = rgb[2] = v;
            } else if (p.kind == Kind::kGrey16) {
                rgb[0] = rgb[1] = rgb[2] = i * kGreyStep;
            } else {
                std::uint8_t colour[3] = {static_cast<std::uint8_t>(i), static_cast<std::uint8_t>(i),
                                          static_cast<std::uint8_t>(i)};
                const bool indexed = reduce || g.imageType == kImageTypeIndexed;
                if (indexed && output) {
                    colour[0] = output[i].red;
                    colour[1] = output[i].green;
                    colour[2] = output[i].blue;
                } else if (indexed && c->record) {
                    std::memcpy(colour, c->record->palette[i], 3);
                }
                for (int k = 0; k < 3; ++k)
                    rgb[k] = colour[k] * 0x101u;
            }
            w.U16(j);           // value
            w.U16(rgb[0]);      // red
            w.U16(rgb[1]);      // green
            w.U16(rgb[2]);      // blue
        }
    }
    w.Rect(height, width);      // source rectangle
    w.Rect(height, width);      // destination rectangle
    w.U16(0);                   // transfer mode
    if (!w.ok)
        return kFormatFileFailed;

    if (!CodecRowAlloc(p.rowBlock, p.row, std::max(p.rowBytes, p.decodeBytes) + 4))
        return kStatusNoMemory;
    if (BufIoBegin() != 0)
        return kStatusNoMemory;
    p.bufferHeld = true;
    return kStatusOk;
}

Status PictWriteStart(FormatContext* c)
{
    PictState* p = FormatCodecNew<PictState>(c);
    if (!p)
        return kStatusNoMemory;
    const Status status = WriteHeader(c, *p);
    if (status != kStatusOk)
        ReleaseAll(c);
    return status;
}

Status PictWriteNothing(FormatContext*) { return kStatusOk; }

void PrepareRow(PictState& p, const std::uint8_t* in)
{
    std::uint8_t* out = p.row;
    const auto width = static_cast<std::uint32_t>(p.width);
    std::memset(out, 0, p.rowBytes);
    switch (p.kind) {
    case Kind::kBits:
    case Kind::kIndexed:
    case Kind::kGrey:
        for (std::uint32_t i = 0; i < p.imageRowBytes; ++i)
            out[i] = static_cast<std::uint8_t>(~in[i]);
        // Bits past the width stay clear: white in QuickDraw.
        if (p.kind == Kind::kBits && (width & 7))
            out[p.imageRowBytes - 1] &= static_cast<std::uint8_t>(0xFF00 >> (width & 7));
        break;
    case Kind::kGrey16:
        for (std::uint32_t x = 0; x < width; ++x) {
            const auto nibble = static_cast<std::uint8_t>(~in[x] & 0x0F);
            out[x / 2] |= (x & 1) ? nibble : static_cast<std::uint8_t>(nibble << 4);
        }
        break;
    case Kind::kDirect16:
    case Kind::kDirect32:
        for (std::uint32_t x = 0; x < width; ++x) {
            out[x] = in[3 * x];
            out[width + x] = in[3 * x + 1];
            out[2 * width + x] = in[3 * x + 2];
        }
        break;
    }
}

// Writes one coded row: its byte count (a placeholder patched once the coder
// has told the length), then the PackBits data.
bool WriteRow(PictState& p, CFileStream* file)
{
    const std::int64_t at = file->SeekToEnd();
    if (at < 0)
        return false;
    const bool wide = p.rowBytes > kPictShortCountRowBytes;
    const std::uint8_t zero[2] = {};
    if (file->Write(zero, wide ? 2 : 1) != (wide ? 2u : 1u))
        return false;
    BufIoStartWriting(file);
    const std::int32_t coded = PackBitsEncode(p.row, p.decodeBytes, 1);
    if (coded <= 0 || BufFlush() == 0 || BufIo().error)
        return false;
    if (!wide && coded > 0xFF)
        return false;
    const std::uint8_t count[2] = {static_cast<std::uint8_t>(wide ? coded >> 8 : coded),
                                   static_cast<std::uint8_t>(coded)};
    if (file->Seek(at) != at || file->Write(count, wide ? 2 : 1) != (wide ? 2u : 1u))
        return false;
    return file->SeekToEnd() >= 0;
}

Status PictWriteRows(FormatContext* c)
{
    PictState* state = StateOf(c);
    if (!state || !state->row || c->rowCount < 0)
        return kStatusUnsupported;
    PictState& p = *state;
    const std::uint8_t* in = c->rowPointer;
    for (int i = 0; i < c->rowCount; ++i) {
        PrepareRow(p, in);
        if (!WriteRow(p, c->file))
            return kFormatDataEnds;
        in += p.imageRowBytes;
    }
    return kStatusOk;
}

Status PictWriteEnd(FormatContext* c)
{
    PictState* p = StateOf(c);
    if (!p || !c->file)
        return kStatusUnsupported;
    CFileStream* file = c->file;
    std::int64_t length = file->SeekToEnd();
    if (length < 0)
        return kFormatFileFailed;
    Writer w{file};
    if (length & 1) {
        w.U8(0);
        ++length;
    }
    w.U16(kPictOpEnd);
    length += 2;
    if (!w.ok || file->Seek(p->start) != p->start)
        return kFormatFileFailed;
    // Only the low 16 bits: the field predates pictures of more than 64 KB.
    w.U16(static_cast<std::uint32_t>(length - p->start) & 0xFFFF);
    if (!w.ok || file->SeekToEnd() < 0)
        return kFormatFileFailed;
    return kStatusOk;
}

Status PictWriteFinish(FormatContext* c)
{
    ReleaseAll(c);
    return kStatusOk;
}

}  // namespace

FormatCallbacks PictReaderCallbacks()
{
    return FormatCallbacks{PictReadHeader, PictReadNothing, PictReadRows, PictReadNothing, PictReadClose};
}

FormatCallbacks PictWriterCallbacks()
{
    return FormatCallbacks{PictWriteStart, PictWriteNothing, PictWriteRows, PictWriteEnd, PictWriteFinish};
}

void PictRegister()
{
    FormatRegisterReader(kFormatPict, PictReaderCallbacks());
    FormatRegisterWriter(kFormatPict, PictWriterCallbacks());
}

int PictProbe(CFileStream* file, ImageBuffer* out)
{
    return FormatProbeHeader(&PictReadHeader, &PictReadClose, file, out);
}
