#include "formats/tiff_strips.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <memory>
#include <new>
#include <vector>

#include "formats/ccitt_codes.h"
#include "formats/codec_io.h"
#include "formats/lzw.h"
#include "formats/packbits.h"
#include "formats/tiff_reader.h"
#include "platform/memory_block.h"
#include "platform/worker_pool.h"
#include "store/file_stream.h"

namespace {

constexpr std::uint32_t kNoStrip = 0xFFFFFFFFu;
constexpr std::uint32_t kMaxRowBytes = 32767u * 4u;
constexpr std::uint32_t kT4TwoDimensional = 1;  // T4Options bit 0
constexpr std::uint16_t kFillOrderReversed = 2;
constexpr std::uint32_t kPredictorHorizontal = 2;
constexpr std::uint32_t kFileReadChunk = 0xFFFF;
// An LZW strip up to this size is read whole, in a few large reads, and
// decoded from memory; a larger one streams through the 4 KB reader.
constexpr std::uint64_t kWholeStripBytes = std::uint64_t{16} << 20;

// ---- CCITT one-dimensional codes ----

constexpr int kLongestCode = 13;
constexpr int kEolLength = 12;
constexpr std::uint32_t kEolCode = 1;
constexpr int kEolZeros = 11;
// Zero bits no run code starts with: at a row start they can only be an end-of-line.
constexpr int kNoCodeZeros = 8;
constexpr std::int16_t kNoRun = -1;

// A code of `length` bits is found at (1 << length) | code.
using CodeLookup = std::array<std::int16_t, 2 << kLongestCode>;

constexpr CodeLookup MakeLookup(const CcittRunCode* codes, std::size_t n)
{
    CodeLookup table{};
    for (auto& v : table)
        v = kNoRun;
    for (std::size_t i = 0; i < n; ++i)
        table[(1u << codes[i].length) | codes[i].code] = static_cast<std::int16_t>(codes[i].run);
    for (const CcittRunCode& c : kCcittExtendedCodes)
        table[(1u << c.length) | c.code] = static_cast<std::int16_t>(c.run);
    return table;
}

constexpr CodeLookup kWhiteLookup = MakeLookup(kCcittWhiteCodes, std::size(kCcittWhiteCodes));
constexpr CodeLookup kBlackLookup = MakeLookup(kCcittBlackCodes, std::size(kCcittBlackCodes));

// Bits from the codecs' buffered reader, most significant first.
}  // namespace

// Kept by each TiffStrips, so named outside this file's private namespace.
struct TiffBitReader {
    BufIoState* io = nullptr;  // set when a stream starts
    std::uint32_t bits = 0;
    int count = 0;

    bool Fill(int n)
    {
        while (count < n) {
            const int byte = io ? BufGetByte(*io) : -1;
            if (byte < 0)
                return false;
            bits = (bits << 8) | static_cast<std::uint32_t>(byte);
            count += 8;
        }
        return true;
    }
    std::uint32_t Peek(int n) const { return (bits >> (count - n)) & ((1u << n) - 1); }
    void Drop(int n)
    {
        count -= n;
        bits &= count ? (1u << count) - 1 : 0;
    }
    void Reset()
    {
        bits = 0;
        count = 0;
    }
};

// The strip reader's state of one open directory of one file.
struct TiffStrips {
    BufIoState io;
    LzwDecoder lzw;
    CFileStream* file = nullptr;
    std::uint16_t kind = 0;
    int page = 0;
    std::uint64_t fileLength = 0;
    std::uint32_t compression = 0;
    std::uint32_t predictor = 1;
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::uint32_t samples = 1;
    std::uint32_t rowBytes = 0;
    std::uint32_t rowsPerStrip = 0;
    std::uint32_t strips = 0;
    bool reverse = false;
    std::vector<std::uint32_t> offsets;
    std::vector<std::uint32_t> counts;  // empty when the file gives none
    // The LZW strip being decoded from memory.
    std::unique_ptr<std::uint8_t[]> stripData;
    std::size_t stripCapacity = 0;
    // An LZW strip whose bytes ended before its rows did: its count is taken
    // to be short, and it is decoded as a stream from the file instead.
    std::uint32_t streamedStrip = kNoStrip;
    // Streams: the strip being decoded and the next row it gives.
    std::uint32_t streamStrip = kNoStrip;
    std::uint32_t streamRow = 0;
    std::uint64_t origin = 0;
    std::vector<std::uint32_t> restart;  // single-strip streams only
    TiffBitReader bitReader;
    bool lzwActive = false;  // the LZW decoder holds its tables for this stream
    std::uint32_t rowsDecoded = 0;
    // LZW strips decoded ahead across the workers: the rows of strips
    // [cacheFirst, cacheFirst + cacheStrips), each strip's rows at its
    // place; the compressed bytes they came from.
    std::vector<std::uint8_t> cache;
    std::uint32_t cacheFirst = kNoStrip;
    std::uint32_t cacheStrips = 0;
    std::vector<std::uint8_t> cacheSource;
    std::vector<std::uint64_t> cacheSourceAt;  // each strip's first byte in cacheSource, and the end
};

namespace {

// The strips of the callers that read one file at a time.
TiffStrips& DefaultStrips()
{
    static TiffStrips strips;
    return strips;
}

void ReleaseOpen(TiffStrips& s)
{
    if (s.lzwActive)
        LzwDecodeEnd(s.lzw);
    BufIoEnd(s.io);
    s = TiffStrips{};
}

std::uint32_t RowsInStrip(const TiffStrips& s, std::uint32_t strip)
{
    const std::uint64_t first = std::uint64_t{strip} * s.rowsPerStrip;
    return static_cast<std::uint32_t>(std::min<std::uint64_t>(s.rowsPerStrip, s.height - first));
}

bool OpenDirectory(TiffStrips& s, CFileStream* file, std::uint16_t kind, int page)
{
    ReleaseOpen(s);
    TiffIfd ifd;
    if (!TiffLoadIfd(file, kind, page, &ifd))
        return false;
    auto value = [&](std::uint16_t tag, std::uint32_t fallback) {
        std::uint32_t v = 0;
        return TiffIfdValue(file, ifd, tag, &v) ? v : fallback;
    };
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    if (!TiffIfdValue(file, ifd, kTiffTagImageWidth, &width) || !TiffIfdValue(file, ifd, kTiffTagImageLength, &height))
        return false;
    if (width == 0 || height == 0 || width > 32767 || height > 32767)
        return false;
    const std::uint32_t samples = value(kTiffTagSamplesPerPixel, 1);
    const std::uint32_t bits = value(kTiffTagBitsPerSample, 1);
    if (samples == 0 || samples > 4 || bits == 0 || bits > 8)
        return false;
    const std::uint64_t rowBytes = (std::uint64_t{samples} * bits * width + 7) / 8;
    if (rowBytes > kMaxRowBytes)
        return false;
    std::uint32_t rowsPerStrip = value(kTiffTagRowsPerStrip, height);
    // 0 would divide by zero; anything at or above the height is one strip.
    if (rowsPerStrip == 0 || rowsPerStrip > height)
        rowsPerStrip = height;
    if (samples >= 2 && value(kTiffTagPlanarConfiguration, 1) != 1)
        return false;
    const std::uint32_t compression = value(kTiffTagCompression, kTiffCompressionNone);
    switch (compression) {
    case kTiffCompressionNone:
    case kTiffCompressionCcittRle:
    case kTiffCompressionLzw:
        break;
    case kTiffCompressionCcittG3:
        // Two-dimensional coding is not decoded here.
        if (value(kTiffTagT4Options, 0) & kT4TwoDimensional)
            return false;
        break;
    case kTiffCompressionPackBits:
        break;
    default:
        return false;
    }
    const bool ccitt = compression == kTiffCompressionCcittRle || compression == kTiffCompressionCcittG3;
    if (ccitt && (samples != 1 || bits != 1))
        return false;
    std::uint32_t predictor = 1;
    if (compression == kTiffCompressionLzw) {
        predictor = value(kTiffTagPredictor, 1);
        if (predictor != 1 && predictor != kPredictorHorizontal)
            return false;
    }

    const std::uint32_t strips = (height + rowsPerStrip - 1) / rowsPerStrip;
    const TiffEntry* offsetsEntry = TiffIfdFind(ifd, kTiffTagStripOffsets);
    std::vector<std::uint32_t> offsets;
    // Every strip needs an offset of its own; more offsets than strips are ignored.
    if (!offsetsEntry || offsetsEntry->count < strips || !TiffEntryValues(file, *offsetsEntry, strips, &offsets) ||
        offsets.size() < strips)
        return false;
    const std::int64_t length = file->Length();
    if (length <= 0)
        return false;
    for (std::uint32_t o : offsets)
        if (o >= static_cast<std::uint64_t>(length))
            return false;
    if (compression != kTiffCompressionNone) {
        const TiffEntry* countsEntry = TiffIfdFind(ifd, kTiffTagStripByteCounts);
        std::vector<std::uint32_t> counts;
        if (countsEntry) {
            if (countsEntry->count < strips || !TiffEntryValues(file, *countsEntry, strips, &counts) ||
                counts.size() < strips)
                return false;
            for (std::uint32_t n : counts)
                if (n == 0)
                    return false;
        } else if (strips != 1) {
            return false;
        }
        s.counts = std::move(counts);
    }

    s.file = file;
    s.kind = kind;
    s.page = page;
    s.fileLength = static_cast<std::uint64_t>(length);
    s.compression = compression;
    s.predictor = predictor;
    s.width = width;
    s.height = height;
    s.samples = samples;
    s.rowBytes = static_cast<std::uint32_t>(rowBytes);
    s.rowsPerStrip = rowsPerStrip;
    s.strips = strips;
    s.offsets = std::move(offsets);
    s.reverse = value(kTiffTagFillOrder, 1) == kFillOrderReversed;
    // An LZW stream cannot restart inside a strip: its table is built from
    // every code before. Its strips are decoded as streams of rows of any
    // size, so nothing strip-sized is held.
    if (compression != kTiffCompressionNone && compression != kTiffCompressionLzw && strips == 1) {
        s.restart.assign((height + kTiffRestartInterval - 1) / kTiffRestartInterval, 0);
        s.restart[0] = s.offsets[0];
    }
    if (BufIoBegin(s.io) != 0) {
        ReleaseOpen(s);
        return false;
    }
    s.io.reverseBits = s.reverse ? 1 : 0;
    return true;
}

// Reads the LZW strip at offset whole into memory and starts its decoding
// there: false when it is too large to hold (then it streams) or cannot be read.
bool StartLzwFromMemory(TiffStrips& s, std::uint32_t strip, std::uint64_t offset)
{
    // The strip's own count, never past the end of the file; without counts
    // the strip (the only one) runs to the end of the file.
    std::uint64_t bytes = s.fileLength - std::min(offset, s.fileLength);
    if (strip < s.counts.size())
        bytes = std::min<std::uint64_t>(bytes, s.counts[strip]);
    if (bytes == 0 || bytes > kWholeStripBytes)
        return false;
    if (bytes > s.stripCapacity) {
        // Room for the largest strip that will come this way, so that the
        // buffer is not made again, on fresh memory, for each larger strip.
        std::uint64_t room = bytes;
        for (const std::uint64_t count : s.counts)
            if (count <= kWholeStripBytes && count <= s.fileLength)
                room = std::max(room, count);
        s.stripData.reset(new (std::nothrow) std::uint8_t[room]);
        s.stripCapacity = s.stripData ? room : 0;
        if (!s.stripData)
            return false;
    }
    if (s.file->Seek(static_cast<std::int64_t>(offset)) != static_cast<std::int64_t>(offset))
        return false;
    std::uint8_t* const data = s.stripData.get();
    std::uint64_t done = 0;
    while (done < bytes) {
        const auto chunk = static_cast<std::uint32_t>(std::min<std::uint64_t>(kFileReadChunk, bytes - done));
        const std::uint32_t got = s.file->Read(data + done, chunk);
        done += got;
        if (got != chunk) {
            // What the file gave is decoded; a stream cut short fails there.
            s.file->TakeError();
            break;
        }
    }
    if (s.reverse)
        for (std::uint64_t i = 0; i < done; ++i)
            data[i] = BufReverseBits(data[i]);
    s.lzwActive = false;
    if (LzwDecodeInitMemory(s.lzw, data, static_cast<std::size_t>(done)) != 0)
        return false;
    s.lzwActive = true;
    return true;
}

bool StartStream(TiffStrips& s, std::uint32_t strip, std::uint64_t offset)
{
    if (s.compression == kTiffCompressionLzw && strip != s.streamedStrip && StartLzwFromMemory(s, strip, offset))
        return true;
    if (s.file->Seek(static_cast<std::int64_t>(offset)) != static_cast<std::int64_t>(offset))
        return false;
    BufIoStartReading(s.io, s.file);
    s.origin = offset;
    s.bitReader.Reset();
    s.bitReader.io = &s.io;
    if (s.compression == kTiffCompressionLzw) {
        s.lzwActive = false;
        if (LzwDecodeInit(s.lzw, s.io, 8, false) != 0)
            return false;
        s.lzwActive = true;
    }
    return true;
}

// Where the next undecoded byte of the stream lies; false when a row ends
// inside a byte, where no restart can begin.
bool StreamPosition(const TiffStrips& s, std::uint64_t* offset)
{
    const BufIoState& b = s.io;
    if (s.bitReader.count % 8 != 0)
        return false;
    *offset = s.origin + b.total - static_cast<std::uint32_t>(std::max<std::int16_t>(b.count, 0)) -
              static_cast<std::uint32_t>(s.bitReader.count / 8);
    return true;
}

// ---- CCITT ----

// Skips fill bits and an end-of-line code when one comes next: 0, or -1 when
// zeros that can only start one are not one.
int SkipEolIfPresent(TiffBitReader& r)
{
    // Look at the leading zeros without taking them: up to seven may begin
    // a white code.
    int zeros = 0;
    while (zeros < kNoCodeZeros) {
        if (!r.Fill(zeros + 1))
            return 0;  // the row that follows meets the end of the data
        if (r.Peek(zeros + 1) != 0)
            return 0;
        ++zeros;
    }
    // Eight zeros begin no code: fill bits and an end-of-line, or bad data.
    r.Drop(zeros);
    for (;;) {
        if (!r.Fill(1))
            return -1;
        if (r.Peek(1) == 1)
            break;
        r.Drop(1);
        ++zeros;
    }
    if (zeros < kEolZeros)
        return -1;
    r.Drop(1);
    return 0;
}

void SetBits(std::uint8_t* row, std::uint32_t from, std::uint32_t run)
{
    std::uint32_t x = from;
    const std::uint32_t end = from + run;
    while (x < end && (x & 7)) {
        row[x >> 3] = static_cast<std::uint8_t>(row[x >> 3] | (0x80 >> (x & 7)));
        ++x;
    }
    while (x + 8 <= end) {
        row[x >> 3] = 0xFF;
        x += 8;
    }
    while (x < end) {
        row[x >> 3] = static_cast<std::uint8_t>(row[x >> 3] | (0x80 >> (x & 7)));
        ++x;
    }
}

// One row of `width` pixels: 0, or -1 for a failed source or a run past the
// row's end. A row that an unknown code or an end-of-line ends early stays
// white where it was not coded.
int CcittDecodeRow(TiffBitReader& r, std::uint8_t* row, std::uint32_t width, std::uint32_t rowBytes)
{
    std::memset(row, 0, rowBytes);
    std::uint32_t pos = 0;
    bool black = false;
    bool terminated = false;
    while (!(pos >= width && terminated)) {
        const CodeLookup& lookup = black ? kBlackLookup : kWhiteLookup;
        std::int16_t run = kNoRun;
        int length = 1;
        for (; length <= kLongestCode; ++length) {
            if (!r.Fill(length))
                return -1;
            run = lookup[(1u << length) | r.Peek(length)];
            if (run != kNoRun)
                break;
            if (length == kEolLength && r.Peek(length) == kEolCode)
                return 0;  // left for the next row to skip
        }
        if (run == kNoRun)
            return 0;
        r.Drop(length);
        if (static_cast<std::uint32_t>(run) > width - pos)
            return -1;
        if (black)
            SetBits(row, pos, static_cast<std::uint32_t>(run));
        pos += static_cast<std::uint32_t>(run);
        terminated = run < 64;
        if (terminated)
            black = !black;
    }
    return 0;
}

// Undoes the horizontal predictor of one row: each sample was stored as its
// difference from the same channel of the pixel before.
void UndoPredictor(std::uint8_t* row, std::uint32_t rowBytes, std::uint32_t samples)
{
    if (samples == 3 && rowBytes >= 3 && rowBytes % 3 == 0) {
        // Three running sums in registers instead of a load of the pixel before.
        std::uint8_t r = row[0], g = row[1], b = row[2];
        for (std::uint32_t i = 3; i + 2 < rowBytes; i += 3) {
            r = static_cast<std::uint8_t>(r + row[i]);
            g = static_cast<std::uint8_t>(g + row[i + 1]);
            b = static_cast<std::uint8_t>(b + row[i + 2]);
            row[i] = r;
            row[i + 1] = g;
            row[i + 2] = b;
        }
        return;
    }
    for (std::uint32_t i = samples; i < rowBytes; ++i)
        row[i] = static_cast<std::uint8_t>(row[i] + row[i - samples]);
}

// The stream's next n rows into out, decoded in one call so that the decoder
// keeps its state in registers across the rows.
bool DecodeLzwRows(TiffStrips& s, std::uint8_t* out, std::uint32_t n)
{
    const std::uint64_t bytes = std::uint64_t{n} * s.rowBytes;
    if (bytes > 0x7FFFFFFF ||
        LzwDecodeRows(s.lzw, out, static_cast<std::uint32_t>(bytes)) != static_cast<std::int32_t>(bytes))
        return false;
    if (s.predictor == kPredictorHorizontal)
        for (std::uint32_t r = 0; r < n; ++r)
            UndoPredictor(out + std::size_t{r} * s.rowBytes, s.rowBytes, s.samples);
    return true;
}

// Decodes the stream's next row into row.
bool DecodeStreamRow(TiffStrips& s, std::uint8_t* row)
{
    switch (s.compression) {
    case kTiffCompressionPackBits:
        return PackBitsDecode(s.io, row, s.rowBytes, 1) ==
               static_cast<std::int32_t>(s.rowBytes);
    case kTiffCompressionCcittRle:
        // Every row begins on a byte boundary.
        s.bitReader.Drop(s.bitReader.count % 8);
        return CcittDecodeRow(s.bitReader, row, s.width, s.rowBytes) == 0;
    case kTiffCompressionCcittG3:
        return SkipEolIfPresent(s.bitReader) == 0 && CcittDecodeRow(s.bitReader, row, s.width, s.rowBytes) == 0;
    case kTiffCompressionLzw:
        return DecodeLzwRows(s, row, 1);
    default:
        return false;
    }
}

// Rows [first, first + n) of one strip through its stream.
bool ReadStreamRows(TiffStrips& s, std::uint32_t strip, std::uint32_t first, std::uint32_t n, std::uint8_t* out)
{
    if (s.streamStrip != strip || s.streamRow > first) {
        std::uint64_t offset = s.offsets[strip];
        std::uint32_t row = strip * s.rowsPerStrip;
        if (!s.restart.empty()) {
            std::size_t j = 0;
            while (j + 1 < s.restart.size() && s.restart[j + 1] != 0 && (j + 1) * kTiffRestartInterval <= first)
                ++j;
            offset = s.restart[j];
            row = static_cast<std::uint32_t>(j * kTiffRestartInterval);
        }
        s.streamStrip = kNoStrip;
        if (!StartStream(s, strip, offset))
            return false;
        s.streamStrip = strip;
        s.streamRow = row;
    }
    if (s.compression == kTiffCompressionLzw && s.restart.empty()) {
        // Some writers count a strip's bytes short: when the counted bytes
        // ran out before the rows did, the strip is read again as a stream
        // that goes on past its count, as it always could be.
        const auto countRanShort = [&] {
            return !s.lzw.io && s.lzw.sourceLeft == 0 && !s.lzw.ended && s.streamedStrip != strip;
        };
        // Rows before the first asked for are decoded over the first row's place.
        while (s.streamRow < first) {
            if (!DecodeLzwRows(s, out, 1)) {
                s.streamStrip = kNoStrip;
                if (countRanShort()) {
                    s.streamedStrip = strip;
                    return ReadStreamRows(s, strip, first, n, out);
                }
                return false;
            }
            ++s.rowsDecoded;
            ++s.streamRow;
        }
        if (!DecodeLzwRows(s, out, n)) {
            s.streamStrip = kNoStrip;
            if (countRanShort()) {
                s.streamedStrip = strip;
                return ReadStreamRows(s, strip, first, n, out);
            }
            return false;
        }
        s.rowsDecoded += n;
        s.streamRow += n;
        return true;
    }
    while (s.streamRow < first + n) {
        std::uint8_t* row = out + std::size_t{s.streamRow >= first ? s.streamRow - first : 0} * s.rowBytes;
        if (!DecodeStreamRow(s, row)) {
            s.streamStrip = kNoStrip;
            return false;
        }
        ++s.rowsDecoded;
        ++s.streamRow;
        if (!s.restart.empty() && s.streamRow % kTiffRestartInterval == 0) {
            const std::size_t entry = s.streamRow / kTiffRestartInterval;
            std::uint64_t at = 0;
            if (entry < s.restart.size() && s.restart[entry] == 0 && StreamPosition(s, &at) && at < s.fileLength)
                s.restart[entry] = static_cast<std::uint32_t>(at);
        }
    }
    return true;
}

// Strips decoded ahead at once: a few for every worker, at most this many
// bytes of rows.
constexpr std::uint32_t kAheadStripsPerWorker = 4;
constexpr std::uint64_t kAheadBytes = std::uint64_t{2} << 20;

// Whether the directory's strips can be decoded ahead: LZW strips whose
// counts the file gives, several of them.
bool CanDecodeAhead(const TiffStrips& s)
{
    return s.compression == kTiffCompressionLzw && s.restart.empty() && s.strips > 1 &&
           s.counts.size() == s.strips && std::uint64_t{s.rowsPerStrip} * s.rowBytes <= kAheadBytes;
}

// Reads the compressed bytes of strips [first, first + count) (each within
// its count and the file) and decodes them across the workers into the
// cache. False when any strip cannot be had this way: that strip and those
// after it are then left to the stream decoder, which copes with a count
// that is short.
bool DecodeAhead(TiffStrips& s, std::uint32_t first, std::uint32_t count)
{
    s.cacheFirst = kNoStrip;
    s.cacheStrips = 0;
    s.cacheSourceAt.assign(count + 1, 0);
    std::uint64_t total = 0;
    for (std::uint32_t k = 0; k < count; ++k) {
        const std::uint64_t offset = s.offsets[first + k];
        const std::uint64_t bytes =
            std::min<std::uint64_t>(s.counts[first + k], s.fileLength - std::min(offset, s.fileLength));
        if (bytes == 0 || bytes > kWholeStripBytes)
            return false;
        s.cacheSourceAt[k] = total;
        total += bytes;
    }
    s.cacheSourceAt[count] = total;
    const std::size_t stripBytes = std::size_t{s.rowsPerStrip} * s.rowBytes;
    try {
        s.cacheSource.resize(total);
        s.cache.resize(std::size_t{count} * stripBytes);
    } catch (const std::bad_alloc&) {
        return false;
    }
    // The file is read on this thread, each strip once.
    for (std::uint32_t k = 0; k < count; ++k) {
        const std::uint64_t offset = s.offsets[first + k];
        const std::uint64_t bytes = s.cacheSourceAt[k + 1] - s.cacheSourceAt[k];
        if (s.file->Seek(static_cast<std::int64_t>(offset)) != static_cast<std::int64_t>(offset))
            return false;
        std::uint8_t* data = s.cacheSource.data() + s.cacheSourceAt[k];
        for (std::uint64_t done = 0; done < bytes;) {
            const auto chunk = static_cast<std::uint32_t>(std::min<std::uint64_t>(kFileReadChunk, bytes - done));
            const std::uint32_t got = s.file->Read(data + done, chunk);
            done += got;
            if (got != chunk) {
                s.file->TakeError();
                return false;
            }
        }
        if (s.reverse)
            for (std::uint64_t i = 0; i < bytes; ++i)
                data[i] = BufReverseBits(data[i]);
    }
    std::vector<char> decoded(count, 0);
    WorkersRun(static_cast<int>(count), [&](int, int i) {
        const auto k = static_cast<std::uint32_t>(i);
        const std::uint32_t rows = RowsInStrip(s, first + k);
        std::uint8_t* out = s.cache.data() + std::size_t{k} * stripBytes;
        const std::uint64_t bytes = std::uint64_t{rows} * s.rowBytes;
        LzwDecoder d;
        if (LzwDecodeInitMemory(d, s.cacheSource.data() + s.cacheSourceAt[k],
                                static_cast<std::size_t>(s.cacheSourceAt[k + 1] - s.cacheSourceAt[k])) == 0 &&
            LzwDecodeRows(d, out, static_cast<std::uint32_t>(bytes)) == static_cast<std::int32_t>(bytes)) {
            if (s.predictor == kPredictorHorizontal)
                for (std::uint32_t r = 0; r < rows; ++r)
                    UndoPredictor(out + std::size_t{r} * s.rowBytes, s.rowBytes, s.samples);
            decoded[k] = 1;
        }
        LzwDecodeEnd(d);
    });
    // The strips decoded before the first that was not.
    std::uint32_t good = 0;
    while (good < count && decoded[good])
        ++good;
    if (good == 0)
        return false;
    s.cacheFirst = first;
    s.cacheStrips = good;
    for (std::uint32_t k = 0; k < good; ++k)
        s.rowsDecoded += RowsInStrip(s, first + k);
    return true;
}

// Rows [place, place + n) of the strip from the strips decoded ahead,
// decoding the next ones when it is not among them: false when the strip
// cannot be had that way.
bool ReadAheadRows(TiffStrips& s, std::uint32_t strip, std::uint32_t place, std::uint32_t n, std::uint8_t* out)
{
    if (!CanDecodeAhead(s))
        return false;
    if (s.cacheFirst == kNoStrip || strip < s.cacheFirst || strip >= s.cacheFirst + s.cacheStrips) {
        const std::uint64_t stripBytes = std::max<std::uint64_t>(std::uint64_t{s.rowsPerStrip} * s.rowBytes, 1);
        const auto byBytes = static_cast<std::uint32_t>(std::max<std::uint64_t>(kAheadBytes / stripBytes, 1));
        const std::uint32_t count = std::min({s.strips - strip, byBytes,
                                              kAheadStripsPerWorker * static_cast<std::uint32_t>(WorkerCount())});
        if (!DecodeAhead(s, strip, count))
            return false;
    }
    const std::size_t at = (std::size_t{strip - s.cacheFirst} * s.rowsPerStrip + place) * s.rowBytes;
    std::memcpy(out, s.cache.data() + at, std::size_t{n} * s.rowBytes);
    return true;
}

bool ReadPlainRows(TiffStrips& s, std::uint32_t strip, std::uint32_t place, std::uint32_t n, std::uint8_t* out)
{
    const std::uint64_t offset = std::uint64_t{s.offsets[strip]} + std::uint64_t{place} * s.rowBytes;
    const std::uint64_t bytes = std::uint64_t{n} * s.rowBytes;
    if (offset > s.fileLength || bytes > s.fileLength - offset)
        return false;
    if (s.file->Seek(static_cast<std::int64_t>(offset)) != static_cast<std::int64_t>(offset))
        return false;
    std::uint64_t done = 0;
    while (done < bytes) {
        const auto chunk = static_cast<std::uint32_t>(std::min<std::uint64_t>(kFileReadChunk, bytes - done));
        if (s.file->Read(out + done, chunk) != chunk) {
            s.file->TakeError();
            return false;
        }
        done += chunk;
    }
    if (s.reverse)
        for (std::uint64_t i = 0; i < bytes; ++i)
            out[i] = BufReverseBits(out[i]);
    s.rowsDecoded += n;
    return true;
}

}  // namespace

TiffStrips* TiffStripsNew() { return new (std::nothrow) TiffStrips; }

void TiffStripsDelete(TiffStrips* strips)
{
    if (!strips)
        return;
    ReleaseOpen(*strips);
    delete strips;
}

std::uint32_t TiffStripReader(TiffStrips& s, CFileStream* file, std::uint16_t kind, std::uint32_t firstRow,
                              std::uint32_t rowCount, std::uint8_t* destination, std::size_t destinationBytes, int page)
{
    if (!file || !destination)
        return 0;
    if (s.file != file || s.kind != kind || s.page != page) {
        if (!OpenDirectory(s, file, kind, page))
            return 0;
    }
    if (firstRow >= s.height)
        return 0;
    rowCount = std::min(rowCount, s.height - firstRow);
    if (rowCount == 0 || std::uint64_t{rowCount} * s.rowBytes > destinationBytes)
        return 0;

    std::uint32_t row = firstRow;
    std::uint8_t* out = destination;
    while (row < firstRow + rowCount) {
        const std::uint32_t strip = row / s.rowsPerStrip;
        const std::uint32_t place = row % s.rowsPerStrip;
        const std::uint32_t n = std::min(firstRow + rowCount - row, RowsInStrip(s, strip) - place);
        bool ok;
        if (s.compression == kTiffCompressionNone) {
            ok = ReadPlainRows(s, strip, place, n, out);
        } else {
            ok = ReadAheadRows(s, strip, place, n, out) || ReadStreamRows(s, strip, row, n, out);
        }
        if (!ok)
            return 0;
        row += n;
        out += std::size_t{n} * s.rowBytes;
    }
    return rowCount;
}

std::uint32_t TiffStripRowBytes(const TiffStrips& s, const CFileStream* file, std::uint16_t kind, int page)
{
    return file && s.file == file && s.kind == kind && s.page == page ? s.rowBytes : 0;
}

int TiffStripClose(TiffStrips& s, CFileStream* file)
{
    const bool mine = s.file != nullptr && s.file == file;
    if (mine)
        ReleaseOpen(s);
    BufIoEnd(s.io);
    return mine ? 1 : 0;
}

std::uint32_t TiffStripReader(CFileStream* file, std::uint16_t kind, std::uint32_t firstRow, std::uint32_t rowCount,
                              std::uint8_t* destination, std::size_t destinationBytes, int page)
{
    return TiffStripReader(DefaultStrips(), file, kind, firstRow, rowCount, destination, destinationBytes, page);
}

int TiffStripClose(CFileStream* file) { return TiffStripClose(DefaultStrips(), file); }

int CcittDecodeRows(std::uint8_t* destination, std::uint32_t width, std::uint32_t bytesPerRow, std::size_t bytes,
                    bool eol)
{
    // The forms without a reader of their own decode from the shared
    // default stream, as the other codecs' default forms do.
    TiffBitReader& r = DefaultStrips().bitReader;
    r.io = &BufIo();
    if (bytesPerRow == 0 || width > bytesPerRow * 8)
        return -1;
    for (std::size_t done = 0; done < bytes; done += bytesPerRow) {
        if (bytes - done < bytesPerRow)
            return -2;
        if (eol) {
            if (SkipEolIfPresent(r) != 0)
                return -1;
        } else {
            r.Drop(r.count % 8);
        }
        if (CcittDecodeRow(r, destination + done, width, bytesPerRow) != 0)
            return -1;
    }
    return 0;
}

int CcittSkipEol()
{
    TiffBitReader& r = DefaultStrips().bitReader;
    r.io = &BufIo();
    return SkipEolIfPresent(r);
}

std::uint32_t TiffStripRestartEntry(std::uint32_t index)
{
    const TiffStrips& s = DefaultStrips();
    return index < s.restart.size() ? s.restart[index] : 0;
}

std::uint32_t TiffStripRowsDecoded() { return DefaultStrips().rowsDecoded; }

void TiffStripResetForTests()
{
    ReleaseOpen(DefaultStrips());
}
