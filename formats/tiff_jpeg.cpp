#include "formats/tiff_jpeg.h"

#include <algorithm>
#include <array>
#include <limits>
#include <vector>

#include "formats/format_codes.h"
#include "formats/jpeg_codec.h"
#include "formats/jpeg_format.h"
#include "formats/tiff_reader.h"
#include "store/file_stream.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

constexpr std::uint8_t kMarkerPrefix = 0xFF;
constexpr std::uint8_t kSoi = 0xD8;
constexpr std::uint8_t kEoi = 0xD9;
constexpr std::uint8_t kSos = 0xDA;
constexpr std::uint8_t kDqt = 0xDB;
constexpr std::uint8_t kDht = 0xC4;
constexpr std::uint8_t kSof0 = 0xC0;
constexpr std::uint8_t kSof1 = 0xC1;
constexpr std::uint8_t kApp0 = 0xE0;
constexpr int kMaxComponents = 3;
constexpr int kTableSlots = 4;
// File writes are made in pieces no larger than a stream's single transfer.
constexpr std::uint32_t kWritePiece = 0xFFFF;

void Put16(Bytes& out, std::uint32_t v)
{
    out.push_back(static_cast<std::uint8_t>(v >> 8));
    out.push_back(static_cast<std::uint8_t>(v));
}

void PutMarker(Bytes& out, std::uint8_t marker)
{
    out.push_back(kMarkerPrefix);
    out.push_back(marker);
}

std::uint32_t Get16(const std::uint8_t* p) { return (std::uint32_t{p[0]} << 8) | p[1]; }

// ---- writing: the codec's stream rearranged into the layout ----

// One table of a DQT or DHT segment, as the bytes after the segment's length.
struct Table {
    bool present = false;
    Bytes body;
};

struct ParsedStream {
    Bytes app0;  // a JFIF segment, whole, when there is one
    Bytes frame;  // the SOF segment, whole
    Bytes scanHeader;  // the SOS segment, whole
    std::array<Table, kTableSlots> quant;
    std::array<Table, kTableSlots> dc;
    std::array<Table, kTableSlots> ac;
    std::size_t dataBegin = 0;
    std::size_t dataEnd = 0;  // at the EOI marker
};

// Splits the codec's baseline stream into its segments and tables. False
// when it is not the simple stream the compressor makes.
bool ParseStream(const Bytes& s, ParsedStream* out)
{
    if (s.size() < 4 || s[0] != kMarkerPrefix || s[1] != kSoi)
        return false;
    std::size_t at = 2;
    while (at + 4 <= s.size()) {
        if (s[at] != kMarkerPrefix)
            return false;
        const std::uint8_t marker = s[at + 1];
        const std::uint32_t length = Get16(&s[at + 2]);
        if (length < 2 || at + 2 + length > s.size())
            return false;
        const std::uint8_t* body = &s[at + 4];
        const std::size_t bodyBytes = length - 2;
        const Bytes whole(s.begin() + static_cast<std::ptrdiff_t>(at),
                          s.begin() + static_cast<std::ptrdiff_t>(at + 2 + length));
        if (marker == kApp0) {
            out->app0 = whole;
        } else if (marker == kSof0 || marker == kSof1) {
            out->frame = whole;
        } else if (marker == kDqt) {
            for (std::size_t p = 0; p < bodyBytes;) {
                const int precision = body[p] >> 4;
                const int id = body[p] & 0x0F;
                const std::size_t n = 1 + (precision ? 128 : 64);
                if (id >= kTableSlots || p + n > bodyBytes)
                    return false;
                out->quant[static_cast<std::size_t>(id)] = Table{true, Bytes(body + p, body + p + n)};
                p += n;
            }
        } else if (marker == kDht) {
            for (std::size_t p = 0; p < bodyBytes;) {
                if (p + 17 > bodyBytes)
                    return false;
                const int kind = body[p] >> 4;
                const int id = body[p] & 0x0F;
                std::size_t symbols = 0;
                for (int i = 1; i <= 16; ++i)
                    symbols += body[p + static_cast<std::size_t>(i)];
                const std::size_t n = 17 + symbols;
                if (id >= kTableSlots || kind > 1 || p + n > bodyBytes)
                    return false;
                auto& tables = kind == 0 ? out->dc : out->ac;
                tables[static_cast<std::size_t>(id)] = Table{true, Bytes(body + p, body + p + n)};
                p += n;
            }
        } else if (marker == kSos) {
            out->scanHeader = whole;
            out->dataBegin = at + 2 + length;
            // The compressor stuffs every 0xFF of the data, so the first
            // marker that follows is EOI, at the end of the stream.
            if (s.size() < out->dataBegin + 2 || s[s.size() - 2] != kMarkerPrefix || s.back() != kEoi)
                return false;
            out->dataEnd = s.size() - 2;
            return !out->frame.empty();
        }
        at += 2 + length;
    }
    return false;
}

// Appends a segment of one table and answers the offset of its length field.
std::uint32_t PutTable(Bytes& out, std::uint8_t marker, const Bytes& body)
{
    PutMarker(out, marker);
    const auto offset = static_cast<std::uint32_t>(out.size());
    Put16(out, static_cast<std::uint32_t>(body.size() + 2));
    out.insert(out.end(), body.begin(), body.end());
    return offset;
}

// The stream in the layout, with offsets relative to its first byte. Its
// frame gives the tile's size: readers that decode the tile from the stream
// want the two to agree, and the coded blocks are the same for both sizes
// because a tile is whole blocks of the largest sampling.
bool Rearrange(const Bytes& s, int components, std::uint32_t tileWidth, std::uint32_t tileLength, Bytes* out,
               JpegTiffOffsets* offsets)
{
    ParsedStream p;
    if (!ParseStream(s, &p) || p.frame.size() < 9 || tileWidth > 0xFFFF || tileLength > 0xFFFF)
        return false;
    // FF C0, the length, the precision, then the height and the width.
    p.frame[5] = static_cast<std::uint8_t>(tileLength >> 8);
    p.frame[6] = static_cast<std::uint8_t>(tileLength);
    p.frame[7] = static_cast<std::uint8_t>(tileWidth >> 8);
    p.frame[8] = static_cast<std::uint8_t>(tileWidth);
    Bytes& o = *out;
    o.clear();
    o.reserve(s.size() + 1024);
    PutMarker(o, kSoi);
    offsets->streamOffset = static_cast<std::uint32_t>(o.size());
    o.insert(o.end(), p.app0.begin(), p.app0.end());
    // Four DQT segments in any case, slot i repeating the nearest table at
    // or below it, so that every component's table number finds one.
    int last = -1;
    for (int i = 0; i < kTableSlots; ++i) {
        if (p.quant[static_cast<std::size_t>(i)].present)
            last = i;
        if (last < 0)
            return false;
        const std::uint32_t at = PutTable(o, kDqt, p.quant[static_cast<std::size_t>(last)].body);
        if (i < kMaxComponents)
            offsets->quantTables[i] = at;
    }
    o.insert(o.end(), p.frame.begin(), p.frame.end());
    // One DC and one AC segment for every scan component, repeated when
    // components share a table.
    const Bytes& sos = p.scanHeader;
    if (sos.size() < 5 || sos[4] != components || sos.size() < 5 + 2 * std::size_t(components))
        return false;
    for (int k = 0; k < components; ++k) {
        const std::uint8_t selectors = sos[5 + 2 * std::size_t(k) + 1];
        const Table& dc = p.dc[std::size_t(selectors >> 4) % kTableSlots];
        const Table& ac = p.ac[std::size_t(selectors & 0x0F) % kTableSlots];
        if (!dc.present || !ac.present)
            return false;
        offsets->dcTables[k] = PutTable(o, kDht, dc.body);
        offsets->acTables[k] = PutTable(o, kDht, ac.body);
    }
    o.insert(o.end(), sos.begin(), sos.end());
    offsets->dataOffset = static_cast<std::uint32_t>(o.size());
    o.insert(o.end(), s.begin() + static_cast<std::ptrdiff_t>(p.dataBegin),
             s.begin() + static_cast<std::ptrdiff_t>(p.dataEnd));
    offsets->dataLength = static_cast<std::uint32_t>(p.dataEnd - p.dataBegin);
    PutMarker(o, kEoi);
    offsets->streamLength = static_cast<std::uint32_t>(o.size()) - offsets->streamOffset;
    return true;
}

bool WriteAll(CFileStream* file, const Bytes& bytes)
{
    for (std::size_t at = 0; at < bytes.size();) {
        const auto n = static_cast<std::uint32_t>(std::min<std::size_t>(kWritePiece, bytes.size() - at));
        if (file->Write(bytes.data() + at, n) != n)
            return false;
        at += n;
    }
    return true;
}

int ComponentsOf(const ImageBuffer& g) { return g.depth == 24 ? 3 : 1; }

std::uint32_t TileSide(std::uint32_t side) { return (side + kTiffJpegTileAlign - 1) / kTiffJpegTileAlign * kTiffJpegTileAlign; }

// Appends the finished stream at the end of the file and records where.
Status AppendStream(FormatContext* c, JpegCodec& codec, int components)
{
    Bytes stream;
    JpegTiffOffsets relative{};
    const ImageBuffer& g = c->components[0];
    if (!Rearrange(codec.compressed, components, TileSide(g.width), TileSide(g.height), &stream, &relative))
        return kFormatFileFailed;
    const std::int64_t base = c->file->SeekToEnd();
    if (base < 0 || std::uint64_t(base) + stream.size() > std::numeric_limits<std::uint32_t>::max())
        return kFormatFileFailed;
    if (!WriteAll(c->file, stream))
        return kFormatFileFailed;
    const auto b = static_cast<std::uint32_t>(base);
    JpegTiffOffsets& j = c->jpeg;
    j = JpegTiffOffsets{};
    for (int k = 0; k < components; ++k) {
        j.quantTables[k] = b + relative.quantTables[k];
        j.dcTables[k] = b + relative.dcTables[k];
        j.acTables[k] = b + relative.acTables[k];
    }
    j.streamOffset = b + relative.streamOffset;
    j.streamLength = relative.streamLength;
    j.dataOffset = b + relative.dataOffset;
    j.dataLength = relative.dataLength;
    return kStatusOk;
}


// ---- reading ----

std::uint64_t FileLength(CFileStream* file)
{
    const std::int64_t n = file->Length();
    return n > 0 ? static_cast<std::uint64_t>(n) : 0;
}

bool ReadAt(CFileStream* file, std::uint64_t offset, std::uint8_t* out, std::uint32_t n)
{
    if (n == 0)
        return true;
    return file->Seek(static_cast<std::int64_t>(offset)) == static_cast<std::int64_t>(offset) &&
           file->Read(out, n) == n;
}

// The first count values of a tag of the main directory.
bool TagValues(CFileStream* file, std::uint16_t tag, std::uint32_t count, std::vector<std::uint32_t>* values)
{
    TiffEntry entry;
    if (!TiffFindTag(file, kTiffKindMain, tag, &entry, 1) || entry.count < count)
        return false;
    return TiffEntryValues(file, entry, count, values) && values->size() >= count;
}

// Appends the segment whose length field is at offset, under marker; its
// length is checked against the file.
bool CopySegment(CFileStream* file, std::uint64_t fileLength, std::uint32_t offset, std::uint8_t marker, Bytes& out)
{
    std::uint8_t length[2];
    if (std::uint64_t{offset} + 2 > fileLength || !ReadAt(file, offset, length, 2))
        return false;
    const std::uint32_t n = Get16(length);
    if (n < 2 || std::uint64_t{offset} + n > fileLength)
        return false;
    PutMarker(out, marker);
    const std::size_t at = out.size();
    out.resize(at + n);
    out[at] = length[0];
    out[at + 1] = length[1];
    return ReadAt(file, std::uint64_t{offset} + 2, out.data() + at + 2, n - 2);
}

// SOI, the tables, a frame and a scan header made from the directory, the
// entropy-coded data and EOI: a stream the codec reads as it is.
bool AssembleStream(FormatContext* c, Bytes& out)
{
    CFileStream* file = c->file;
    const ImageBuffer& g = c->components[0];
    const int n = ComponentsOf(g);
    const std::uint64_t fileLength = FileLength(file);
    out.clear();
    PutMarker(out, kSoi);
    std::vector<std::uint32_t> values;
    const std::array<std::pair<std::uint16_t, std::uint8_t>, 3> tableTags{
        {{kTiffTagJpegQTables, kDqt}, {kTiffTagJpegDcTables, kDht}, {kTiffTagJpegAcTables, kDht}}};
    for (const auto& [tag, marker] : tableTags) {
        if (!TagValues(file, tag, static_cast<std::uint32_t>(n), &values))
            return false;
        for (int k = 0; k < n; ++k)
            if (!CopySegment(file, fileLength, values[static_cast<std::size_t>(k)], marker, out))
                return false;
    }

    PutMarker(out, kSof0);
    Put16(out, 8 + 3 * static_cast<std::uint32_t>(n));
    out.push_back(8);
    Put16(out, g.height);
    Put16(out, g.width);
    out.push_back(static_cast<std::uint8_t>(n));
    for (int k = 0; k < n; ++k) {
        out.push_back(static_cast<std::uint8_t>(k + 1));
        out.push_back(k == 0 ? 0x22 : 0x11);
        out.push_back(k == 0 ? 0 : 1);
    }
    PutMarker(out, kSos);
    Put16(out, 6 + 2 * static_cast<std::uint32_t>(n));
    out.push_back(static_cast<std::uint8_t>(n));
    for (int k = 0; k < n; ++k) {
        out.push_back(static_cast<std::uint8_t>(k + 1));
        out.push_back(k == 0 ? 0x00 : 0x11);
    }
    out.push_back(0);   // spectral selection 0..63
    out.push_back(63);
    out.push_back(0);   // no successive approximation

    if (!TagValues(file, kTiffTagTileOffsets, 1, &values))
        return false;
    const std::uint32_t dataOffset = values[0];
    if (dataOffset >= fileLength)
        return false;
    std::uint64_t dataBytes = fileLength - dataOffset;
    if (TagValues(file, kTiffTagTileByteCounts, 1, &values))
        dataBytes = std::min<std::uint64_t>(dataBytes, values[0]);
    const std::size_t at = out.size();
    out.resize(at + static_cast<std::size_t>(dataBytes));
    for (std::uint64_t done = 0; done < dataBytes;) {
        const auto piece = static_cast<std::uint32_t>(std::min<std::uint64_t>(kWritePiece, dataBytes - done));
        if (!ReadAt(file, dataOffset + done, out.data() + at + done, piece))
            return false;
        done += piece;
    }
    PutMarker(out, kEoi);
    return true;
}

}  // namespace

Status TiffJpegWriteTags(FormatContext* c, TiffJpegTags* tags)
{
    JpegCodecRelease(c->jpegCodec);
    c->jpegCodec = nullptr;
    c->jpeg = JpegTiffOffsets{};
    const ImageBuffer& g = c->components[0];
    if (g.depth != 8 && g.depth != 24)
        return kFormatDataEnds;
    const int n = ComponentsOf(g);
    c->jpegCodec = JpegCodecCreate();
    if (!c->jpegCodec)
        return kStatusNoMemory;
    JpegCodec& codec = *c->jpegCodec;
    codec.compressed.clear();
    Status status = JpegCompressCreate(codec, kFormatDataEnds);
    if (status == kStatusOk) {
        JpegDestinationToMemory(codec, &codec.compressed);
        const std::uint16_t dpiX = g.resolutionX ? g.resolutionX : kFormatDefaultResolution;
        const std::uint16_t dpiY = g.resolutionY ? g.resolutionY : kFormatDefaultResolution;
        status = JpegCompressStart(codec, g.width, g.height, n, JpegQualityFromFlags(c->optionFlags), dpiX, dpiY,
                                   kFormatDataEnds);
    }
    if (status != kStatusOk) {
        JpegCodecRelease(c->jpegCodec);
        c->jpegCodec = nullptr;
        return status;
    }
    TiffJpegTags t;
    t.photometric = n == 3 ? kTiffPhotometricYCbCr : kTiffPhotometricBlackIsZero;
    t.tileWidth = TileSide(g.width);
    t.tileLength = TileSide(g.height);
    t.tableCount = static_cast<std::uint32_t>(n);
    *tags = t;
    return kStatusOk;
}

Status TiffJpegWriteRows(FormatContext* c)
{
    JpegCodec* codec = c->jpegCodec;
    if (!codec || !c->file)
        return kJpegCompressFailed;
    const ImageBuffer& g = c->components[0];
    Status status = JpegCompressRows(*codec, c->rowPointer, c->rowCount, g.bytesPerRow, kJpegCompressFailed);
    if (status != kStatusOk)
        return status;
    if (codec->compress.next_scanline < codec->compress.image_height)
        return kStatusOk;
    status = JpegCompressFinish(*codec, kJpegCompressFailed);
    if (status == kStatusOk)
        status = AppendStream(c, *codec, ComponentsOf(g));
    codec->compressed = Bytes{};
    return status == kStatusOk ? kFormatAllRowsDone : status;
}

Status TiffJpegWriteEnd(FormatContext* c)
{
    JpegCodec* codec = c->jpegCodec;
    if (!codec)
        return kStatusOk;
    const bool complete = codec->compress.next_scanline == codec->compress.image_height;
    JpegCodecRelease(codec);
    c->jpegCodec = nullptr;
    return complete ? kStatusOk : kJpegCompressFailed;
}

Status TiffJpegStartDecoding(FormatContext* c, JpegCodec& codec)
{
    // The layout has grey and colour images of 8-bit samples only.
    const ImageBuffer& g = c->components[0];
    if (!c->file || c->component != 0 || (g.depth != 8 && g.depth != 24) ||
        g.bytesPerRow != std::uint32_t{g.width} * static_cast<std::uint32_t>(g.depth / 8))
        return kTiffJpegReadFailed;
    Status status = AssembleStream(c, codec.inputBytes) ? kStatusOk : kTiffJpegReadFailed;
    if (status == kStatusOk)
        status = JpegDecompressCreate(codec, kTiffJpegReadFailed);
    if (status == kStatusOk) {
        JpegSourceFromMemory(codec);
        status = JpegGuard(codec, kTiffJpegReadFailed, [&] {
            return jpeg_read_header(&codec.decompress, TRUE) == JPEG_HEADER_OK ? kStatusOk : kTiffJpegReadFailed;
        });
    }
    if (status == kStatusOk)
        status = JpegDecompressStart(codec, kTiffJpegReadFailed);
    return status == kStatusOk ? kStatusOk : kTiffJpegReadFailed;
}

Status TiffJpegReadImage(FormatContext* c)
{
    JpegCodec* codec = JpegCodecCreate();
    if (!codec)
        return kTiffJpegReadFailed;
    Status status = TiffJpegStartDecoding(c, *codec);
    if (status == kStatusOk)
        status = JpegDecodeIntoStore(*codec, c, kTiffJpegReadFailed);
    JpegCodecRelease(codec);
    if (status == kStatusCancelled)
        return status;
    return status == kStatusOk ? kFormatAllRowsDone : kTiffJpegReadFailed;
}
