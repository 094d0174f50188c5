#include "formats/tiff_writer.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <new>
#include <system_error>
#include <thread>
#include <vector>

#include "document/selection_mask.h"
#include "formats/ccitt_codes.h"
#include "formats/codec_io.h"
#include "formats/lzw.h"
#include "formats/packbits.h"
#include "formats/tiff_jpeg.h"
#include "formats/tiff_reader.h"
#include "formats/writer_dispatch.h"
#include "platform/memory_block.h"
#include "platform/worker_pool.h"
#include "core/ui_state.h"
#include "store/file_stream.h"

namespace {

constexpr std::uint32_t kHeaderBytes = 8;
constexpr std::uint16_t kTiffMagic = 42;
constexpr std::uint32_t kFirstLinkOffset = 4;  // the header's pointer to the first directory
constexpr std::uint32_t kEntryBytes = 12;
constexpr std::uint32_t kInlineBytes = 4;
constexpr std::uint32_t kColourMapEntries = 256;
constexpr std::uint16_t kColourMapScale = 257;  // a palette byte as a 16-bit colour
constexpr std::uint32_t kChunkBytes = 0x8000;   // one file transfer at most

// Channel words of the band feed.
constexpr std::int16_t kChannelsOne = 1;
constexpr std::int16_t kChannelsRgb = 7;
constexpr std::int16_t kChannelsCmyk = 15;
constexpr std::int16_t kChannelsSecond = 2;
constexpr std::array<std::int16_t, 3> kExtraChannelBits = {0x10, 0x20, 0x40};
constexpr std::int16_t kSelectionChannelBit = 0x80;

// What a component is to the file; its directory kind follows from it.
enum class Role : std::uint8_t { kMain, kPage, kSecondChannel, kMask, kPreview };

struct WriterState {
    CFileStream* file = nullptr;
    std::array<Role, kFormatMaxComponents> roles{};
    bool bufIo = false;
    // The directory being written holds JPEG data, compressed whole.
    bool jpegDirectory = false;
    // The stream is in the file and is the directory's strip.
    bool jpegComplete = false;

    // The component in progress.
    std::uint16_t kind = 0;
    int page = 0;
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::uint32_t imageRowBytes = 0;  // as the band feed delivers a row
    std::uint32_t fileRowBytes = 0;   // as a row is stored
    std::uint32_t rowsPerStrip = 0;
    std::uint16_t compression = kTiffCompressionNone;
    int predictorStride = 0;  // 0: no predictor
    bool nibbles = false;     // 8-bit pixels stored two to a byte
    std::uint32_t nextRow = 0;

    BlockHandle stripBlock = 0;
    std::uint8_t* strip = nullptr;
    std::uint32_t stripRows = 0;
    // An LZW strip is coded here whole and goes to the file in one write.
    LzwEncoder lzw;
    BlockHandle codedBlock = 0;
    std::uint8_t* coded = nullptr;
    std::vector<std::uint32_t> offsets;
    std::vector<std::uint32_t> counts;
    // LZW strips wait here, a batch of them, to be coded across the workers
    // (each with a coder and room for its strip's code of its own) and then
    // written in order.
    std::vector<std::uint8_t> batch;
    std::vector<std::uint32_t> batchRows;
    std::vector<std::vector<std::uint8_t>> batchCoded;
    std::vector<std::uint32_t> batchCounts;
    std::vector<LzwEncoder> coders;
    // Uncompressed strips wait here, each at its place in the file, and go
    // out in one write: a strip a write (of a row, with two seeks) was three
    // system calls a row, 24000 for a 96 MP image. A full batch is written
    // on a thread of its own while the next fills (the copy into the file
    // cache costs about what fetching the rows does); nothing else touches
    // the file until that write is waited for.
    std::vector<std::uint8_t> plain;
    std::uint32_t plainAt = 0;  // where plain's first byte goes in the file
    bool plainNext = false;     // plainAt holds where the next batch starts
    std::vector<std::uint8_t> flushing;
    std::thread flusher;
    bool flushed = true;  // the last batch written on the thread went out whole
};

// Strips coded together: a few for every worker, and no more bytes of rows
// than this, so that a batch stays in the caches.
constexpr std::size_t kBatchStripsPerWorker = 4;
constexpr std::size_t kBatchBytes = std::size_t{2} << 20;
// Uncompressed strips go to the file in writes of about this many bytes.
constexpr std::size_t kPlainBatchBytes = std::size_t{4} << 20;

WriterState& S()
{
    static WriterState state;
    return state;
}

// ---- bytes ----

void Put16(std::uint8_t* p, std::uint32_t v)
{
    p[0] = static_cast<std::uint8_t>(v);
    p[1] = static_cast<std::uint8_t>(v >> 8);
}

void Put32(std::uint8_t* p, std::uint32_t v)
{
    Put16(p, v);
    Put16(p + 2, v >> 16);
}

std::uint32_t Get16(const std::uint8_t* p) { return std::uint32_t{p[0]} | (std::uint32_t{p[1]} << 8); }
std::uint32_t Get32(const std::uint8_t* p) { return Get16(p) | (Get16(p + 2) << 16); }

bool ReadAt(CFileStream* file, std::uint64_t offset, void* data, std::uint32_t count)
{
    const std::int64_t length = file->Length();
    if (length < 0 || offset + count > static_cast<std::uint64_t>(length))
        return false;
    if (file->Seek(static_cast<std::int64_t>(offset)) != static_cast<std::int64_t>(offset))
        return false;
    return file->Read(data, count) == count;
}

bool WriteAt(CFileStream* file, std::uint64_t offset, const void* data, std::uint32_t count)
{
    if (file->Seek(static_cast<std::int64_t>(offset)) != static_cast<std::int64_t>(offset))
        return false;
    const auto* bytes = static_cast<const std::uint8_t*>(data);
    while (count) {
        const std::uint32_t n = std::min(count, kChunkBytes);
        if (file->Write(bytes, n) != n)
            return false;
        bytes += n;
        count -= n;
    }
    return true;
}

// The end of the file, made even so that appended values and directories
// start on a word boundary as readers prefer; false on a failure or a file
// that has outgrown 32-bit offsets.
bool AppendPosition(CFileStream* file, std::uint32_t* position)
{
    std::int64_t end = file->SeekToEnd();
    if (end < 0)
        return false;
    if (end & 1) {
        const std::uint8_t pad = 0;
        if (file->Write(&pad, 1) != 1)
            return false;
        ++end;
    }
    if (end > 0xFFFFFFF0LL)
        return false;
    *position = static_cast<std::uint32_t>(end);
    return true;
}

std::uint32_t UnitBytes(std::uint16_t type)
{
    switch (type) {
    case kTiffTypeAscii:
    case kTiffTypeUndefined:
        return 1;
    case kTiffTypeShort:
        return 2;
    case kTiffTypeLong:
        return 4;
    case kTiffTypeRational:
        return 8;
    default:
        return 0;
    }
}

// The position of the directory pointer whose value is target; target 0
// finds the end of the chain (the header's pointer in a file without any).
bool FindLink(CFileStream* file, std::uint32_t target, std::uint32_t* link)
{
    std::uint32_t at = kFirstLinkOffset;
    std::vector<std::uint32_t> visited;
    for (int step = 0; step <= kTiffMaxDirectories; ++step) {
        std::uint8_t b[4];
        if (!ReadAt(file, at, b, 4))
            return false;
        const std::uint32_t value = Get32(b);
        if (value == target) {
            *link = at;
            return true;
        }
        if (value == 0 || std::find(visited.begin(), visited.end(), value) != visited.end())
            return false;
        visited.push_back(value);
        std::uint8_t c[2];
        if (!ReadAt(file, value, c, 2))
            return false;
        at = value + 2 + kEntryBytes * Get16(c);
    }
    return false;
}

TiffEntry MakeEntry(std::uint16_t tag, std::uint16_t type, std::uint32_t count, std::uint32_t value)
{
    TiffEntry e;
    e.tag = tag;
    e.type = type;
    e.count = count;
    if (type == kTiffTypeShort && count == 1)
        Put16(e.field, value);
    else
        Put32(e.field, value);
    return e;
}

// The tag's values as little-endian bytes.
std::vector<std::uint8_t> ValueBytes(std::uint16_t type, const void* data, std::uint32_t size)
{
    std::vector<std::uint8_t> out(size);
    const auto* in = static_cast<const std::uint8_t*>(data);
    if (type == kTiffTypeShort) {
        for (std::uint32_t i = 0; i < size; i += 2) {
            std::uint16_t v;
            std::memcpy(&v, in + i, 2);
            Put16(out.data() + i, v);
        }
    } else if (type == kTiffTypeLong || type == kTiffTypeRational) {
        for (std::uint32_t i = 0; i < size; i += 4) {
            std::uint32_t v;
            std::memcpy(&v, in + i, 4);
            Put32(out.data() + i, v);
        }
    } else {
        std::memcpy(out.data(), in, size);
    }
    return out;
}

// Puts the value into the entries (replacing the tag's entry or inserting it
// in tag order), writing a value longer than 4 bytes into the file.
bool PutValue(CFileStream* file, std::vector<TiffEntry>& entries, std::uint16_t tag, std::uint16_t type,
              const void* data, std::uint32_t size)
{
    const std::uint32_t count = size / UnitBytes(type);
    const std::vector<std::uint8_t> bytes = ValueBytes(type, data, size);
    auto found = std::find_if(entries.begin(), entries.end(), [&](const TiffEntry& e) { return e.tag == tag; });
    TiffEntry entry;
    entry.tag = tag;
    entry.type = type;
    entry.count = count;
    if (size <= kInlineBytes) {
        std::memcpy(entry.field, bytes.data(), size);
    } else {
        std::uint32_t at = 0;
        // A value of the same size keeps its place.
        if (found != entries.end() && found->type == type && found->count == count)
            at = Get32(found->field);
        else if (!AppendPosition(file, &at))
            return false;
        if (!WriteAt(file, at, bytes.data(), size))
            return false;
        Put32(entry.field, at);
    }
    if (found != entries.end()) {
        *found = entry;
        return true;
    }
    auto later = std::find_if(entries.begin(), entries.end(), [&](const TiffEntry& e) { return e.tag > tag; });
    entries.insert(later, entry);
    return true;
}

bool IsPagedKind(std::uint16_t kind)
{
    return kind == kTiffKindPage || kind == kTiffKindMask || kind == kTiffKindSecondChannel;
}

// ---- strips ----

void FreeStrip()
{
    WriterState& s = S();
    CodecRowFree(s.stripBlock, s.strip);
    CodecRowFree(s.codedBlock, s.coded);
    LzwEncoderFree(s.lzw);
    s.stripRows = 0;
}

// Each byte becomes its difference from the same sample of the pixel
// before; working backwards keeps the sources intact.
void DifferenceRows(std::uint8_t* data, std::uint32_t rows)
{
    const WriterState& s = S();
    const auto stride = static_cast<std::uint32_t>(s.predictorStride);
    for (std::uint32_t r = 0; r < rows; ++r) {
        std::uint8_t* row = data + std::size_t{r} * s.fileRowBytes;
        for (std::uint32_t i = s.fileRowBytes; i-- > stride;)
            row[i] = static_cast<std::uint8_t>(row[i] - row[i - stride]);
    }
}

// Codes the rows through the buffered writer; false on a failure.
bool CodeStrip(std::uint8_t* data, std::uint32_t rows)
{
    WriterState& s = S();
    const std::uint32_t bytes = rows * s.fileRowBytes;
    switch (s.compression) {
    case kTiffCompressionCcittRle:
        return CcittEncodeRows(data, s.width, s.fileRowBytes, bytes, false) == 0;
    case kTiffCompressionPackBits:
        return PackBitsEncode(data, s.fileRowBytes, rows) != 0;
    default:
        return false;
    }
}

// Codes the waiting LZW strips across the workers and writes them in order.
bool FlushBatch()
{
    WriterState& s = S();
    const std::size_t n = s.batchRows.size();
    if (n == 0)
        return true;
    const std::size_t stripBytes = std::size_t{s.rowsPerStrip} * s.fileRowBytes;
    const std::uint64_t bound = LzwTiffStripBound(static_cast<std::uint32_t>(stripBytes)) + 1;
    s.coders.resize(static_cast<std::size_t>(WorkerCount()));
    s.batchCoded.resize(n);
    s.batchCounts.assign(n, 0);
    for (std::size_t i = 0; i < n; ++i)
        if (s.batchCoded[i].size() < bound)
            s.batchCoded[i].resize(bound);
    WorkersRun(static_cast<int>(n), [&s, stripBytes](int worker, int i) {
        const auto k = static_cast<std::size_t>(i);
        std::uint8_t* data = s.batch.data() + k * stripBytes;
        if (s.predictorStride)
            DifferenceRows(data, s.batchRows[k]);
        s.batchCounts[k] = LzwEncodeTiffStrip(s.coders[static_cast<std::size_t>(worker)], data,
                                              s.batchRows[k] * s.fileRowBytes, s.batchCoded[k].data());
    });
    s.batchRows.clear();
    for (std::size_t k = 0; k < n; ++k) {
        const std::uint32_t count = s.batchCounts[k];
        std::uint32_t offset = 0;
        if (count == 0 || !AppendPosition(s.file, &offset))
            return false;
        // The byte that keeps the next strip at an even offset goes out in
        // the same write.
        s.batchCoded[k][count] = 0;
        if (!WriteAt(s.file, offset, s.batchCoded[k].data(), count + (count & 1)))
            return false;
        s.offsets.push_back(offset);
        s.counts.push_back(count);
    }
    return true;
}

bool WaitPlain();

void FreeBatch()
{
    WriterState& s = S();
    for (LzwEncoder& e : s.coders)
        LzwEncoderFree(e);
    s.coders.clear();
    s.batch = {};
    s.batchRows = {};
    s.batchCoded = {};
    s.batchCounts = {};
    (void)WaitPlain();  // a failure was answered, or the write is given up
    s.plain = {};
    s.flushing = {};
    s.plainNext = false;
}

bool WriteBytesAt(CFileStream* file, std::uint32_t at, const std::vector<std::uint8_t>& bytes)
{
    const auto size = static_cast<std::uint32_t>(bytes.size());
    return file->Seek(static_cast<std::int64_t>(at)) == static_cast<std::int64_t>(at) &&
           file->Write(bytes.data(), size) == size;
}

// Waits for the batch being written on its thread: false when it failed.
bool WaitPlain()
{
    WriterState& s = S();
    if (s.flusher.joinable())
        s.flusher.join();
    const bool ok = s.flushed;
    s.flushed = true;
    return ok;
}

// Writes the waiting uncompressed strips, on a thread of their own unless
// last (then the file is as complete as the strips): false on a failure.
bool FlushPlain(bool last)
{
    WriterState& s = S();
    if (!WaitPlain())
        return false;
    if (s.plain.empty()) {
        s.plainNext = false;
        return true;
    }
    const std::uint32_t at = s.plainAt;
    const std::uint64_t end = std::uint64_t{at} + s.plain.size();
    if (!last && end <= 0xFFFFFFF0ULL) {
        std::swap(s.plain, s.flushing);
        s.plain.clear();
        try {
            s.flusher = std::thread([&s, at] { s.flushed = WriteBytesAt(s.file, at, s.flushing); });
            s.plainAt = static_cast<std::uint32_t>(end);
            s.plainNext = true;
            return true;
        } catch (const std::system_error&) {
            std::swap(s.plain, s.flushing);  // no thread: written here
        }
    }
    const bool written = WriteBytesAt(s.file, at, s.plain);
    s.plain.clear();
    s.plainNext = false;
    return written;
}

// An uncompressed strip joins the waiting ones at the place it would have
// had written alone: after the file's end, made even. False on a failure.
bool PlainStrip(const std::uint8_t* data, std::uint32_t rows)
{
    WriterState& s = S();
    if (s.plain.empty() && !s.plainNext && !AppendPosition(s.file, &s.plainAt))
        return false;
    std::uint64_t offset = std::uint64_t{s.plainAt} + s.plain.size();
    const std::uint32_t count = rows * s.fileRowBytes;
    try {
        if (s.plain.capacity() < kPlainBatchBytes + count + 1)
            s.plain.reserve(kPlainBatchBytes + count + 1);
        if (offset & 1) {
            s.plain.push_back(0);
            ++offset;
        }
        // As past the end of the file: no strip starts where 32 bits cannot say.
        if (offset > 0xFFFFFFF0ULL)
            return false;
        s.plain.insert(s.plain.end(), data, data + count);
    } catch (const std::bad_alloc&) {
        return false;
    }
    s.offsets.push_back(static_cast<std::uint32_t>(offset));
    s.counts.push_back(count);
    return s.plain.size() < kPlainBatchBytes || FlushPlain(false);
}

bool WriteStrip(std::uint8_t* data, std::uint32_t rows)
{
    WriterState& s = S();
    if (s.compression == kTiffCompressionNone)
        return PlainStrip(data, rows);
    if (s.compression == kTiffCompressionLzw) {
        // The strip joins the batch; a full batch is coded and written.
        const std::size_t stripBytes = std::size_t{s.rowsPerStrip} * s.fileRowBytes;
        const std::size_t most = std::max<std::size_t>(
            1, std::min(kBatchStripsPerWorker * static_cast<std::size_t>(WorkerCount()), kBatchBytes / stripBytes));
        const std::size_t k = s.batchRows.size();
        try {
            if (s.batch.size() < (k + 1) * stripBytes)
                s.batch.resize(most * stripBytes);
        } catch (const std::bad_alloc&) {
            return false;
        }
        std::memcpy(s.batch.data() + k * stripBytes, data, std::size_t{rows} * s.fileRowBytes);
        s.batchRows.push_back(rows);
        return s.batchRows.size() < most || FlushBatch();
    }
    std::uint32_t offset = 0;
    if (!AppendPosition(s.file, &offset))
        return false;
    std::uint32_t count = rows * s.fileRowBytes;
    if (s.compression == kTiffCompressionNone) {
        if (!WriteAt(s.file, offset, data, count))
            return false;
    } else if (s.compression == kTiffCompressionLzw) {
        if (s.predictorStride)
            DifferenceRows(data, rows);
        count = LzwEncodeTiffStrip(s.lzw, data, count, s.coded);
        if (count == 0)
            return false;
        // The byte that keeps the next strip at an even offset goes out in
        // the same write.
        const std::uint32_t padded = count + (count & 1);
        s.coded[count] = 0;
        if (!WriteAt(s.file, offset, s.coded, padded))
            return false;
    } else {
        BufIoStartWriting(s.file);
        const bool coded = CodeStrip(data, rows);
        if (!coded || BufFlush() == 0 || BufIo().error)
            return false;
        count = BufIo().total;
    }
    s.offsets.push_back(offset);
    s.counts.push_back(count);
    return true;
}

// Writes the strip tables and fixes 273 and 279 in place.
bool PatchStrips()
{
    WriterState& s = S();
    const auto strips = static_cast<std::uint32_t>(s.offsets.size());
    if (strips == 0)
        return false;
    std::uint32_t offsetsValue = s.offsets[0];
    std::uint32_t countsValue = s.counts[0];
    if (strips > 1) {
        std::vector<std::uint8_t> table(std::size_t{strips} * 4);
        for (std::uint32_t i = 0; i < strips; ++i)
            Put32(table.data() + std::size_t{i} * 4, s.offsets[i]);
        if (!AppendPosition(s.file, &offsetsValue) || !WriteAt(s.file, offsetsValue, table.data(), strips * 4))
            return false;
        for (std::uint32_t i = 0; i < strips; ++i)
            Put32(table.data() + std::size_t{i} * 4, s.counts[i]);
        if (!AppendPosition(s.file, &countsValue) || !WriteAt(s.file, countsValue, table.data(), strips * 4))
            return false;
    }
    TiffIfd ifd;
    if (!TiffLoadIfd(s.file, s.kind, s.page, &ifd))
        return false;
    for (const auto& [tag, value] : {std::pair{kTiffTagStripOffsets, offsetsValue},
                                     std::pair{kTiffTagStripByteCounts, countsValue}}) {
        const auto at = std::find_if(ifd.entries.begin(), ifd.entries.end(),
                                     [t = tag](const TiffEntry& e) { return e.tag == t; });
        if (at == ifd.entries.end())
            return false;
        std::uint8_t patch[8];
        Put32(patch, strips);
        Put32(patch + 4, value);
        const std::uint64_t position =
            std::uint64_t{ifd.offset} + 2 + kEntryBytes * static_cast<std::uint64_t>(at - ifd.entries.begin()) + 4;
        if (!WriteAt(s.file, position, patch, sizeof patch))
            return false;
    }
    return true;
}

// ---- CCITT ----

struct BitWriter {
    std::uint32_t bits = 0;
    int count = 0;

    bool Put(std::uint32_t code, int length)
    {
        bits = (bits << length) | code;
        count += length;
        while (count >= 8) {
            count -= 8;
            if (BufPutByte(static_cast<std::uint8_t>(bits >> count)) < 0)
                return false;
        }
        bits &= (1u << count) - 1;
        return true;
    }
    // The partial byte with its low bits 0.
    bool Flush()
    {
        if (count == 0)
            return true;
        const int pad = 8 - count;
        count = 0;
        return BufPutByte(static_cast<std::uint8_t>(bits << pad)) >= 0;
    }
};

constexpr std::uint32_t kLongestRun = 2623;
constexpr std::uint32_t kLargestMakeUp = 2560;
constexpr std::uint32_t kLastColourMakeUp = 1728;
constexpr std::uint32_t kFirstExtendedMakeUp = 1792;
constexpr std::uint32_t kTerminatingCodes = 64;

bool PutRun(BitWriter& w, bool black, std::uint32_t run)
{
    const CcittRunCode* codes = black ? kCcittBlackCodes : kCcittWhiteCodes;
    const CcittRunCode& largest = kCcittExtendedCodes[std::size(kCcittExtendedCodes) - 1];
    while (run > kLongestRun) {
        if (!w.Put(largest.code, largest.length))
            return false;
        run -= kLargestMakeUp;
    }
    if (run >= kTerminatingCodes) {
        const std::uint32_t makeUp = run / kTerminatingCodes * kTerminatingCodes;
        const CcittRunCode& c = makeUp <= kLastColourMakeUp
                                    ? codes[kTerminatingCodes + makeUp / kTerminatingCodes - 1]
                                    : kCcittExtendedCodes[(makeUp - kFirstExtendedMakeUp) / kTerminatingCodes];
        if (!w.Put(c.code, c.length))
            return false;
        run -= makeUp;
    }
    return w.Put(codes[run].code, codes[run].length);
}

// The length of the run of `black` pixels from x, at most to width.
std::uint32_t RunLength(const std::uint8_t* row, std::uint32_t x, std::uint32_t width, bool black)
{
    const std::uint8_t whole = black ? 0xFF : 0x00;
    std::uint32_t start = x;
    while (x < width) {
        if ((x & 7) == 0 && x + 8 <= width && row[x >> 3] == whole) {
            x += 8;
            continue;
        }
        const bool bit = (row[x >> 3] & (0x80 >> (x & 7))) != 0;
        if (bit != black)
            break;
        ++x;
    }
    return x - start;
}

// ---- directories ----

Status SetTag(std::uint16_t tag, const void* data, std::uint32_t size)
{
    WriterState& s = S();
    return TiffSetTag(s.file, s.kind, tag, data, size, s.page) ? kStatusOk : kFormatFileFailed;
}

Status SetShort(std::uint16_t tag, std::uint16_t value) { return SetTag(tag, &value, 2); }
Status SetLong(std::uint16_t tag, std::uint32_t value) { return SetTag(tag, &value, 4); }

Status WriteTags(const FormatContext& c, const ImageBuffer& component, Role role, bool indexed)
{
    WriterState& s = S();
    const std::uint32_t resolution[2] = {component.resolutionX ? component.resolutionX : kFormatDefaultResolution,
                                         component.resolutionY ? component.resolutionY : kFormatDefaultResolution};
    const std::uint32_t xResolution[2] = {resolution[0], 1};
    const std::uint32_t yResolution[2] = {resolution[1], 1};
    const int samples = component.depth == 24 ? 3 : component.depth == 32 ? 4 : 1;
    std::array<std::uint16_t, 4> bits{};
    bits.fill(component.depth == 1 ? 1 : s.nibbles ? 4 : 8);

    // The application's title with its one terminating zero: a second zero
    // for an even length makes libtiff warn about every file we write.
    std::vector<char> software(UiGetAppTitle().begin(), UiGetAppTitle().end());
    software.push_back('\0');

    Status st = kStatusOk;
    auto step = [&st](Status next) {
        if (st == kStatusOk)
            st = next;
    };
    step(SetLong(kTiffTagImageWidth, component.width));
    step(SetLong(kTiffTagImageLength, component.height));
    step(SetTag(kTiffTagXResolution, xResolution, sizeof xResolution));
    step(SetTag(kTiffTagYResolution, yResolution, sizeof yResolution));
    step(SetShort(kTiffTagResolutionUnit, kTiffResolutionUnitInch));
    step(SetShort(kTiffTagSamplesPerPixel, static_cast<std::uint16_t>(samples)));
    step(SetTag(kTiffTagBitsPerSample, bits.data(), static_cast<std::uint32_t>(samples) * 2));
    step(SetTag(kTiffTagSoftware, software.data(), static_cast<std::uint32_t>(software.size())));
    step(SetShort(kTiffTagCompression, s.compression));
    if (st < 0)
        return st;

    const std::uint16_t photometric = component.depth == 24   ? kTiffPhotometricRgb
                                      : component.depth == 32 ? kTiffPhotometricSeparated
                                      : indexed               ? kTiffPhotometricPalette
                                                              : kTiffPhotometricBlackIsZero;
    step(SetShort(kTiffTagPhotometric, photometric));
    if (component.depth == 32)
        step(SetShort(kTiffTagInkSet, kTiffInkSetCmyk));
    if (indexed && st == kStatusOk) {
        std::vector<std::uint16_t> map(kColourMapEntries * 3);
        for (std::uint32_t i = 0; i < kColourMapEntries; ++i)
            for (std::uint32_t k = 0; k < 3; ++k)
                map[k * kColourMapEntries + i] = static_cast<std::uint16_t>(c.record->palette[i][k] * kColourMapScale);
        step(SetTag(kTiffTagColorMap, map.data(), static_cast<std::uint32_t>(map.size() * 2)));
    }
    if (role == Role::kPage && c.record && c.record->sideBlock && st == kStatusOk) {
        // The side block as a 16-bit length and its bytes.
        const std::uint32_t length = std::min<std::uint32_t>(c.record->sideBlockSize, BlockSize(c.record->sideBlock));
        const auto* bytes = static_cast<const std::uint8_t*>(BlockLock(c.record->sideBlock));
        if (bytes) {
            std::vector<std::uint8_t> value(length + 2);
            Put16(value.data(), length);
            std::memcpy(value.data() + 2, bytes, length);
            BlockUnlock(c.record->sideBlock);
            step(SetTag(kTiffTagSideBlock, value.data(), static_cast<std::uint32_t>(value.size())));
        }
    }
    step(SetLong(kTiffTagRowsPerStrip, s.rowsPerStrip));
    if (s.compression == kTiffCompressionLzw)
        step(SetShort(kTiffTagPredictor, s.predictorStride ? 2 : 1));
    return st;
}

// ---- JPEG ----

// Begin of a JPEG-compressed main image: one strip holding the compressed
// stream, which is appended once the rows are in.
Status WriteJpegDirectory(FormatContext* c, const ImageBuffer& component)
{
    // Only grey and RGB samples compress; palette indices and CMYK ink
    // values would come back as different pictures.
    if ((component.depth != 8 && component.depth != 24) || component.imageType == kImageTypeIndexed)
        return kStatusUnsupported;
    TiffJpegTags tags;
    if (Status st = TiffJpegWriteTags(c, &tags); st < 0)
        return st;
    const std::uint32_t xResolution[2] = {component.resolutionX ? component.resolutionX : kFormatDefaultResolution, 1};
    const std::uint32_t yResolution[2] = {component.resolutionY ? component.resolutionY : kFormatDefaultResolution, 1};
    const std::array<std::uint16_t, 3> bits = {8, 8, 8};
    const std::array<std::uint16_t, 2> subsampling = {tags.chromaStep, tags.chromaStep};
    // Luma from black 0 to white 255, chroma centred on 128.
    const std::array<std::uint32_t, 12> blackWhite = {0, 1, 255, 1, 128, 1, 255, 1, 128, 1, 255, 1};
    std::vector<char> software(UiGetAppTitle().begin(), UiGetAppTitle().end());
    software.push_back('\0');

    Status st = kStatusOk;
    auto step = [&st](Status next) {
        if (st == kStatusOk)
            st = next;
    };
    step(SetLong(kTiffTagImageWidth, component.width));
    step(SetLong(kTiffTagImageLength, component.height));
    step(SetTag(kTiffTagXResolution, xResolution, sizeof xResolution));
    step(SetTag(kTiffTagYResolution, yResolution, sizeof yResolution));
    step(SetShort(kTiffTagResolutionUnit, kTiffResolutionUnitInch));
    step(SetShort(kTiffTagSamplesPerPixel, tags.samples));
    step(SetTag(kTiffTagBitsPerSample, bits.data(), std::uint32_t{tags.samples} * 2));
    step(SetTag(kTiffTagSoftware, software.data(), static_cast<std::uint32_t>(software.size())));
    step(SetShort(kTiffTagCompression, kTiffCompressionNewJpeg));
    step(SetShort(kTiffTagPhotometric, tags.photometric));
    step(SetShort(kTiffTagPlanarConfiguration, 1));
    step(SetLong(kTiffTagRowsPerStrip, component.height));
    if (tags.photometric == kTiffPhotometricYCbCr) {
        step(SetTag(kTiffTagYCbCrSubsampling, subsampling.data(), sizeof subsampling));
        step(SetTag(kTiffTagReferenceBlackWhite, blackWhite.data(), sizeof blackWhite));
    }
    return st;
}

Status WriteJpegRows(FormatContext* c)
{
    WriterState& s = S();
    const Status status = TiffJpegWriteRows(c);
    if (status != kFormatAllRowsDone)
        return status;
    // End puts the strip into the directory's placeholders.
    s.offsets = {c->jpeg.streamOffset};
    s.counts = {c->jpeg.streamLength};
    s.jpegComplete = true;
    return kFormatAllRowsDone;
}

}  // namespace

std::uint16_t TiffTagFieldType(std::uint16_t tag)
{
    switch (tag) {
    case 255: case 258: case 259: case 262: case 263: case 264: case 265: case 266: case 273: case 274:
    case 277: case 280: case 281: case 284: case 290: case 291: case 296: case 297: case 301: case 317:
    case 320: case 322: case 323: case 332: case 512: case 530:
        return kTiffTypeShort;
    case 254: case 256: case 257: case 278: case 279: case 288: case 289: case 292: case 293: case 324:
    case 325: case 513: case 514: case 519: case 520: case 521:
        return kTiffTypeLong;
    case 282: case 283: case 286: case 287: case 532:
        return kTiffTypeRational;
    case 269: case 270: case 271: case 272: case 285: case 305: case 306: case 315: case 316: case 333:
        return kTiffTypeAscii;
    case 34675:
        return kTiffTypeUndefined;
    default:
        return 0;
    }
}

int TiffSetTag(CFileStream* file, std::uint16_t kind, std::uint16_t tag, const void* data, std::uint32_t size,
               int page)
{
    const std::uint16_t type = TiffTagFieldType(tag);
    const std::uint32_t unit = UnitBytes(type);
    if (!file || !data || unit == 0 || size == 0 || size % unit)
        return 0;
    if (!TiffCheckHeader(file, nullptr)) {
        std::uint8_t header[kHeaderBytes] = {'I', 'I'};
        Put16(header + 2, kTiffMagic);  // magic
        Put32(header + 4, 0);           // no directory yet
        if (!WriteAt(file, 0, header, sizeof header))
            return 0;
    }
    TiffIfd ifd;
    std::vector<TiffEntry> entries;
    std::uint32_t link = 0;
    if (TiffLoadIfd(file, kind, page, &ifd)) {
        entries = ifd.entries;
        if (!FindLink(file, ifd.offset, &link))
            return 0;
    } else {
        entries.push_back(MakeEntry(kTiffTagNewSubfileType, kTiffTypeLong, 1, kind));
        entries.push_back(MakeEntry(kTiffTagStripOffsets, kTiffTypeLong, 0, 0));
        entries.push_back(MakeEntry(kTiffTagStripByteCounts, kTiffTypeLong, 0, 0));
        if (IsPagedKind(kind)) {
            // Page number and an unknown page count.
            TiffEntry e = MakeEntry(kTiffTagPageNumber, kTiffTypeShort, 2, 0);
            Put16(e.field, static_cast<std::uint32_t>(page));
            entries.push_back(e);
        }
        std::sort(entries.begin(), entries.end(), [](const TiffEntry& a, const TiffEntry& b) { return a.tag < b.tag; });
        if (!FindLink(file, 0, &link))
            return 0;
    }
    const bool stripTable = tag == kTiffTagStripOffsets || tag == kTiffTagStripByteCounts;
    if (!stripTable && !PutValue(file, entries, tag, type, data, size))
        return 0;

    std::vector<std::uint8_t> directory(2 + entries.size() * kEntryBytes + 4);
    Put16(directory.data(), static_cast<std::uint32_t>(entries.size()));  // entry count
    for (std::size_t i = 0; i < entries.size(); ++i) {
        std::uint8_t* e = directory.data() + 2 + i * kEntryBytes;
        Put16(e, entries[i].tag);         // tag
        Put16(e + 2, entries[i].type);    // field type
        Put32(e + 4, entries[i].count);   // count
        std::memcpy(e + 8, entries[i].field, 4);  // value or its offset
    }
    Put32(directory.data() + directory.size() - 4, 0);  // the last directory
    std::uint32_t at = 0;
    if (!AppendPosition(file, &at) || !WriteAt(file, at, directory.data(), static_cast<std::uint32_t>(directory.size())))
        return 0;
    std::uint8_t pointer[4];
    Put32(pointer, at);
    return WriteAt(file, link, pointer, sizeof pointer) ? 1 : 0;
}

void TiffFitPreview(int width, int height, int* previewWidth, int* previewHeight)
{
    // A picture that fits the preview's square is its own preview: an
    // enlarged copy would be a page larger than the picture it stands for.
    // The page itself stays, since readers (the sheets, the Open dialog, an
    // EPS file's preview) and a later save of the file look for it.
    if (width <= kTiffPreviewSide && height <= kTiffPreviewSide) {
        *previewWidth = std::max(1, width);
        *previewHeight = std::max(1, height);
        return;
    }
    if (width >= height) {
        *previewWidth = kTiffPreviewSide;
        *previewHeight = std::max(1, height * kTiffPreviewSide / std::max(width, 1));
    } else {
        *previewHeight = kTiffPreviewSide;
        *previewWidth = std::max(1, width * kTiffPreviewSide / height);
    }
}

int CcittEncodeRows(const std::uint8_t* data, std::uint32_t width, std::uint32_t bytesPerRow, std::uint32_t bytes,
                    bool eol)
{
    if (bytesPerRow == 0 || width > bytesPerRow * 8)
        return -1;
    const std::uint32_t rows = bytes / bytesPerRow;
    for (std::uint32_t r = 0; r < rows; ++r) {
        const std::uint8_t* row = data + std::size_t{r} * bytesPerRow;
        BitWriter w;
        bool black = false;
        for (std::uint32_t x = 0; x < width;) {
            const std::uint32_t run = RunLength(row, x, width, black);
            if (!PutRun(w, black, run))
                return -1;
            x += run;
            black = !black;
        }
        if (!eol) {
            if (!w.Flush())
                return -1;
            continue;
        }
        // The end-of-line code, ending on a byte boundary: the zeros left in
        // the current byte and those of the next bytes make eleven or more
        // before the one.
        const bool full = w.count > 4;
        const bool empty = w.count == 0;
        if (!w.Flush() || ((full || empty) && BufPutByte(0) < 0))
            return -1;
        if (BufPutByte(1) < 0)
            return -1;
    }
    return BufIo().error ? -1 : 0;
}

Status TiffWriteSetup(FormatContext* c)
{
    TiffWriterResetForTests();
    WriterState& s = S();
    s.file = c->file;
    const ImageBuffer& g = c->geometry;
    if (!s.file)
        return kFormatFileFailed;
    if (g.width < 1 || g.height < 1 || (g.depth != 1 && g.depth != 8 && g.depth != 24 && g.depth != 32))
        return kStatusUnsupported;
    const std::uint32_t flags = c->optionFlags;

    int n = 0;
    auto add = [&](ImageBuffer b, std::int16_t channels, Role role) {
        b.bytesPerRow = static_cast<std::uint32_t>((std::uint32_t{b.width} * static_cast<std::uint32_t>(b.depth) + 7) / 8);
        c->components[n] = b;
        c->channelWords[n] = channels;
        c->conversionWords[n] = 0;
        s.roles[static_cast<std::size_t>(n)] = role;
        ++n;
    };
    if (g.imageType == kImageTypeGreyAlpha) {
        ImageBuffer b = g;
        b.imageType = kImageTypeBitmap;
        b.depth = 1;
        add(b, kChannelsOne, Role::kPage);
        add(b, kChannelsSecond, Role::kSecondChannel);
    } else {
        ImageBuffer main = g;
        if ((flags & kTiffFlagPreviewPass) && g.resolutionX > kTiffPreviewPassDpi && g.resolutionY > 0) {
            main.width = static_cast<std::uint16_t>(std::max(1, g.width * kTiffPreviewPassDpi / g.resolutionX));
            main.height = static_cast<std::uint16_t>(std::max(1, g.height * kTiffPreviewPassDpi / g.resolutionY));
            main.resolutionX = kTiffPreviewPassDpi;
            main.resolutionY = kTiffPreviewPassDpi;
        }
        add(main, g.depth == 24 ? kChannelsRgb : g.depth == 32 ? kChannelsCmyk : kChannelsOne, Role::kMain);
        if (flags & kTiffFlagExtraChannels) {
            ImageBuffer mask = g;
            mask.imageType = g.depth == 1 ? kImageTypeBitmap : kImageTypeGrey;
            mask.depth = g.depth == 1 ? 1 : 8;
            for (std::int16_t bit : kExtraChannelBits)
                if (g.modeCode & bit)
                    add(mask, bit, Role::kMask);
            if (HasSelection(c->record))
                add(mask, kSelectionChannelBit, Role::kMask);
        }
        if (flags & kTiffFlagPreview) {
            ImageBuffer preview = g;
            int w = 0;
            int h = 0;
            TiffFitPreview(g.width, g.height, &w, &h);
            preview.width = static_cast<std::uint16_t>(w);
            preview.height = static_cast<std::uint16_t>(h);
            std::int16_t channels = kChannelsOne;
            if (g.imageType == kImageTypeIndexed || g.depth >= 24) {
                preview.depth = 24;
                preview.imageType = kImageTypeRgb;
                channels = g.depth == 32 ? kChannelsCmyk : kChannelsRgb;
            } else {
                preview.depth = 8;
                preview.imageType = kImageTypeGrey;
            }
            add(preview, channels, Role::kPreview);
        }
    }
    c->componentCount = static_cast<std::int16_t>(n);
    if (BufIoBegin() < 0)
        return kStatusNoMemory;
    s.bufIo = true;
    return kStatusOk;
}

Status TiffWriteDirectory(FormatContext* c)
{
    WriterState& s = S();
    const int k = c->component;
    if (!s.file || k < 0 || k >= c->componentCount)
        return kFormatFileFailed;
    const ImageBuffer& component = c->components[k];
    const Role role = s.roles[static_cast<std::size_t>(k)];
    const std::uint32_t flags = c->optionFlags;

    switch (role) {
    case Role::kMain:
        s.kind = kTiffKindMain;
        s.page = 0;
        break;
    case Role::kPage:
        s.kind = kTiffKindPage;
        s.page = 1;
        break;
    case Role::kSecondChannel:
        s.kind = kTiffKindSecondChannel;
        s.page = 1;
        break;
    case Role::kMask:
        s.kind = kTiffKindMask;
        s.page = k;
        break;
    case Role::kPreview:
        s.kind = kTiffKindPreview;
        s.page = 0;
        break;
    }

    // CCITT codes 1-bit rows only and JPEG only the main image; other
    // components of such a file are written with plain LZW.
    bool predictor = false;
    if (role == Role::kPage || role == Role::kSecondChannel) {
        s.compression = kTiffCompressionCcittRle;
    } else if (flags & kTiffFlagCcitt) {
        s.compression = component.depth == 1 ? kTiffCompressionCcittRle : kTiffCompressionLzw;
    } else if (flags & kTiffFlagLzw) {
        s.compression = kTiffCompressionLzw;
        predictor = (flags & kTiffFlagLzwPredictor) != 0;
    } else if (flags & kTiffFlagPackBits) {
        s.compression = kTiffCompressionPackBits;
    } else if (flags & kTiffFlagJpeg) {
        s.compression = static_cast<std::uint16_t>(k == 0 ? kTiffCompressionNewJpeg : kTiffCompressionLzw);
    } else {
        s.compression = kTiffCompressionNone;
    }

    s.width = component.width;
    s.height = component.height;
    s.nibbles = role == Role::kMain && c->geometry.imageType == kImageTypeGrey16 && component.depth == 8;
    s.imageRowBytes = component.bytesPerRow;
    s.fileRowBytes = s.nibbles ? (s.width + 1) / 2 : component.bytesPerRow;
    // Differencing 1-bit samples means nothing; readers refuse it.
    s.predictorStride = predictor && component.depth >= 8 && !s.nibbles ? std::max(1, component.depth / 8) : 0;
    s.rowsPerStrip = std::clamp<std::uint32_t>(kTiffStripBytes / std::max<std::uint32_t>(s.fileRowBytes, 1), 1, s.height);
    s.nextRow = 0;
    s.offsets.clear();
    s.counts.clear();
    s.jpegDirectory = s.compression == kTiffCompressionNewJpeg;
    s.jpegComplete = false;
    if (s.jpegDirectory)
        return WriteJpegDirectory(c, component);

    const bool indexed = component.depth == 8 && component.imageType == kImageTypeIndexed && c->record &&
                         role == Role::kMain;
    if (Status st = WriteTags(*c, component, role, indexed); st < 0)
        return st;
    if (!CodecRowAlloc(s.stripBlock, s.strip, s.rowsPerStrip * s.fileRowBytes))
        return kFormatPartMissing;
    if (s.compression == kTiffCompressionLzw) {
        const std::uint64_t coded = LzwTiffStripBound(s.rowsPerStrip * s.fileRowBytes) + 1;
        if (coded > UINT32_MAX || !CodecRowAlloc(s.codedBlock, s.coded, static_cast<std::uint32_t>(coded)))
            return kFormatPartMissing;
    }
    s.stripRows = 0;
    return kStatusOk;
}

Status TiffWriteRows(FormatContext* c)
{
    WriterState& s = S();
    if (s.jpegDirectory)
        return WriteJpegRows(c);
    if (!s.strip || c->firstRow < 0 || c->rowCount < 0 || static_cast<std::uint32_t>(c->firstRow) != s.nextRow ||
        s.nextRow + static_cast<std::uint32_t>(c->rowCount) > s.height)
        return kFormatFileFailed;
    const std::uint8_t* in = c->rowPointer;
    for (int i = 0; i < c->rowCount; ++i) {
        if (s.stripRows == s.rowsPerStrip) {
            if (!WriteStrip(s.strip, s.stripRows))
                return kFormatFileFailed;
            s.stripRows = 0;
        }
        std::uint8_t* out = s.strip + std::size_t{s.stripRows} * s.fileRowBytes;
        if (s.nibbles) {
            // Each pixel's level is its high nibble, as the 16-level
            // conversion reduces it: a pixel that is not level x 17 (a soft
            // edge, a filter's result) still keeps the nearest level below,
            // in the second pixel of a byte as in the first.
            for (std::uint32_t x = 0; x < s.width; x += 2) {
                const std::uint8_t second = x + 1 < s.width ? (in[x + 1] >> 4) : 0;
                out[x / 2] = static_cast<std::uint8_t>((in[x] & 0xF0) | second);
            }
        } else {
            std::memcpy(out, in, s.fileRowBytes);
        }
        ++s.stripRows;
        in += s.imageRowBytes;
    }
    s.nextRow += static_cast<std::uint32_t>(c->rowCount);
    return c->rowCount;
}

Status TiffWriteEnd(FormatContext* c)
{
    WriterState& s = S();
    if (s.jpegDirectory) {
        s.jpegDirectory = false;
        const Status status = TiffJpegWriteEnd(c);
        // Without its strip the directory is a broken file.
        const bool patched = status >= 0 && s.jpegComplete && s.file && PatchStrips();
        s.offsets.clear();
        s.counts.clear();
        if (status < 0)
            return status;
        return patched ? kStatusOk : kFormatFileFailed;
    }
    Status status = kStatusOk;
    if (s.strip && s.stripRows && !WriteStrip(s.strip, s.stripRows))
        status = kFormatFileFailed;
    if (status == kStatusOk && (!FlushBatch() || !FlushPlain(true)))
        status = kFormatFileFailed;
    FreeBatch();
    FreeStrip();
    // A directory whose strip tables could not be fixed is a broken file.
    if (status == kStatusOk && (!s.file || !PatchStrips()))
        status = kFormatFileFailed;
    s.offsets.clear();
    s.counts.clear();
    return status;
}

Status TiffWriteFinish(FormatContext* c)
{
    // A Begin that failed after the compressor was made runs no End.
    if (c && c->jpegCodec)
        (void)TiffJpegWriteEnd(c);  // a failure is already reported
    TiffWriterResetForTests();
    return kStatusOk;
}

FormatCallbacks TiffWriterCallbacks()
{
    return FormatCallbacks{TiffWriteSetup, TiffWriteDirectory, TiffWriteRows, TiffWriteEnd, TiffWriteFinish};
}

void TiffWriterRegister() { FormatRegisterWriter(kFormatTiff, TiffWriterCallbacks()); }

void TiffWriterResetForTests()
{
    WriterState& s = S();
    FreeStrip();
    FreeBatch();
    if (s.bufIo)
        BufIoEnd();
    s = WriterState{};
}
