#include "formats/tiff_reader.h"

#include <algorithm>
#include <cstring>

#include "document/image_record.h"
#include "formats/format_codes.h"
#include "formats/packbits.h"
#include "formats/ports.h"
#include "formats/tiff_jpeg.h"
#include "formats/tiff_strips.h"
#include "platform/byte_io.h"
#include "store/file_stream.h"

namespace {

constexpr std::uint16_t kByteOrderLittle = 0x4949;  // "II"
constexpr std::uint16_t kTiffMagic = 42;
constexpr std::uint32_t kHeaderBytes = 8;
constexpr std::uint32_t kEntryBytes = 12;
constexpr std::uint32_t kMaxSamples = 4;
constexpr std::uint16_t kPhotometricWhiteIsZero = 0;
constexpr std::uint16_t kPhotometricRgb = 2;
constexpr std::uint16_t kPhotometricPalette = 3;
constexpr int kMaxMasks = 3;
constexpr std::uint16_t kSubfileTypeReduced = 2;  // old SubfileType values
constexpr std::uint16_t kSubfileTypePage = 3;

// Where one component's rows come from and what is done to them.
struct ComponentSource {
    std::uint16_t kind = 0;
    int page = 0;
    bool mainImage = false;  // widened and inverted as the main image is
};

// What the program has one of: the page asked for the next Open.
struct TiffReaderModule {
    bool pageSelected = false;
    int selectedPage = 0;
};

TiffReaderModule& T()
{
    static TiffReaderModule module;
    return module;
}

// The state of one open TIFF file, kept in its context.
struct TiffReadState : FormatCodecState {
    ~TiffReadState() override;
    bool bigEndian = false;
    TiffStrips* strips = nullptr;
    // Chosen by Open for Begin and Rows.
    std::uint16_t kind = 0;
    int page = 0;
    std::uint32_t fileBits = 0;  // bits per sample as found
    bool whiteIsZero = false;
    bool dropAlpha = false;  // RGB with an extra sample: the fourth byte goes
    ComponentSource sources[kFormatMaxComponents];
    ComponentSource current;
    // A row as stored, when it is wider than the component's row.
    BlockHandle scratchBlock = 0;
    std::uint8_t* scratch = nullptr;
    std::size_t scratchBytes = 0;
};

TiffReadState::~TiffReadState()
{
    if (scratchBlock) {
        BlockUnlock(scratchBlock);
        BlockFree(scratchBlock);
    }
    TiffStripsDelete(strips);
}

TiffReadState* StateOf(FormatContext* c) { return FormatCodecOf<TiffReadState>(c); }

// ---- byte order and bounded file reads ----

ByteOrder OrderOf(bool bigEndian) { return bigEndian ? ByteOrder::kBig : ByteOrder::kLittle; }

// Fields of buffers already read whole, in the file's byte order.
std::uint16_t Get16(const std::uint8_t* p, bool bigEndian) { return LoadU16(std::span(p, 2), 0, OrderOf(bigEndian)); }
std::uint32_t Get32(const std::uint8_t* p, bool bigEndian) { return LoadU32(std::span(p, 4), 0, OrderOf(bigEndian)); }

std::uint64_t FileLength(CFileStream* file)
{
    const std::int64_t n = file->Length();
    return n > 0 ? static_cast<std::uint64_t>(n) : 0;
}

// Reads exactly n bytes at offset, which must lie inside a file of `length` bytes.
bool ReadAt(CFileStream* file, std::uint64_t length, std::uint64_t offset, void* buffer, std::uint32_t n)
{
    if (offset > length || n > length - offset)
        return false;
    if (file->Seek(static_cast<std::int64_t>(offset)) != static_cast<std::int64_t>(offset))
        return false;
    if (n == 0)
        return true;
    const bool ok = file->Read(buffer, n) == n;
    file->TakeError();
    return ok;
}

// Reads the header: the first directory's offset, or false.
bool ReadHeader(CFileStream* file, std::uint64_t length, std::uint8_t* copy, std::uint32_t* firstIfd,
                bool* bigEndian)
{
    std::uint8_t h[kHeaderBytes];
    if (!ReadAt(file, length, 0, h, kHeaderBytes))
        return false;
    if (copy)
        std::memcpy(copy, h, kHeaderBytes);
    // Anything but "II" is taken as big-endian, as it always has been.
    const bool big = (h[0] | (h[1] << 8)) != kByteOrderLittle;
    *bigEndian = big;
    ByteReader fields(std::span(h, kHeaderBytes), OrderOf(big));
    fields.Skip(2);                             // byte order
    if (fields.U16() != kTiffMagic)             // magic
        return false;
    *firstIfd = fields.U32();                   // first directory
    return true;
}

// The kind of a directory from its first entry; false stops the walk.
bool KindOfFirstEntry(const std::uint8_t* e, bool big, std::uint16_t* kind)
{
    const std::uint16_t tag = Get16(e, big);
    const std::uint16_t type = Get16(e + 2, big);
    const std::uint32_t count = Get32(e + 4, big);
    if (count != 1)
        return false;
    if (tag == kTiffTagNewSubfileType) {
        if (type != kTiffTypeLong)
            return false;
        *kind = static_cast<std::uint16_t>(Get32(e + 8, big));
        return true;
    }
    if (tag == kTiffTagSubfileType) {
        if (type != kTiffTypeShort)
            return false;
        const std::uint16_t v = Get16(e + 8, big);
        *kind = v == kSubfileTypeReduced ? 1 : v == kSubfileTypePage ? 2 : 0;
        return true;
    }
    *kind = 0;
    return true;
}

// Walks the chain to the directory of (kind, page); reads its entries when
// `out` is given.
bool WalkToIfd(CFileStream* file, std::uint16_t kind, int page, TiffIfd* out)
{
    if (!file)
        return false;
    const std::uint64_t length = FileLength(file);
    std::uint32_t offset = 0;
    bool big = false;
    if (!ReadHeader(file, length, nullptr, &offset, &big))
        return false;
    std::vector<std::uint32_t> visited;
    int pageCounter = 0;
    int maskCounter = 0;
    for (int step = 0; step < kTiffMaxDirectories && offset != 0; ++step) {
        // A chain that comes back to a directory would never end.
        if (std::find(visited.begin(), visited.end(), offset) != visited.end())
            return false;
        visited.push_back(offset);
        std::uint8_t countBytes[2];
        if (!ReadAt(file, length, offset, countBytes, 2))
            return false;
        const std::uint16_t entries = Get16(countBytes, big);
        if (entries == 0)
            return false;
        const std::uint64_t entriesStart = std::uint64_t{offset} + 2;
        const std::uint64_t entriesBytes = std::uint64_t{entries} * kEntryBytes;
        if (entriesStart + entriesBytes > length)
            return false;
        std::uint8_t first[kEntryBytes];
        if (!ReadAt(file, length, entriesStart, first, kEntryBytes))
            return false;
        std::uint16_t dirKind = 0;
        if (!KindOfFirstEntry(first, big, &dirKind))
            return false;
        // Pages are counted among the page directories only, so that a main
        // directory before them does not shift their numbers.
        if (dirKind == kTiffKindPage)
            ++pageCounter;
        if (dirKind == kTiffKindMask)
            ++maskCounter;
        bool match = false;
        if (kind == kTiffKindPage || kind == kTiffKindSecondChannel)
            match = dirKind == kind && pageCounter == page;
        else if (kind == kTiffKindMask)
            match = dirKind == kind && maskCounter == page;
        else
            match = dirKind == kind;
        const std::uint64_t nextAt = entriesStart + entriesBytes;
        std::uint32_t next = 0;
        std::uint8_t nextBytes[4];
        // A last directory cut short before its next pointer ends the chain.
        if (ReadAt(file, length, nextAt, nextBytes, 4))
            next = Get32(nextBytes, big);
        if (match) {
            if (out) {
                out->offset = offset;
                out->nextPointerOffset = static_cast<std::uint32_t>(nextAt);
                out->bigEndian = big;
                std::vector<std::uint8_t> raw(static_cast<std::size_t>(entriesBytes));
                if (!ReadAt(file, length, entriesStart, raw.data(), static_cast<std::uint32_t>(entriesBytes)))
                    return false;
                out->entries.resize(entries);
                for (std::uint16_t i = 0; i < entries; ++i) {
                    const std::uint8_t* e = raw.data() + std::size_t{i} * kEntryBytes;
                    TiffEntry& t = out->entries[i];
                    t.tag = Get16(e, big);
                    t.type = Get16(e + 2, big);
                    t.count = Get32(e + 4, big);
                    std::memcpy(t.field, e + 8, 4);
                    t.bigEndian = big;
                }
            }
            file->Seek(static_cast<std::int64_t>(entriesStart));
            return true;
        }
        offset = next;
    }
    return false;
}

std::uint32_t ValueAt(const std::uint8_t* p, std::uint16_t type, bool big)
{
    switch (type) {
    case kTiffTypeByte:
    case kTiffTypeUndefined:
        return *p;
    case kTiffTypeShort:
        return Get16(p, big);
    default:
        return Get32(p, big);
    }
}

std::uint16_t Saturate16(std::uint32_t v) { return static_cast<std::uint16_t>(std::min<std::uint32_t>(v, 0xFFFF)); }

// A resolution tag: the default when missing or with a zero denominator.
std::uint16_t ResolutionOf(CFileStream* file, const TiffIfd& ifd, std::uint16_t tag, std::uint16_t fallback)
{
    const TiffEntry* e = TiffIfdFind(ifd, tag);
    std::vector<std::uint32_t> v;
    if (!e || !TiffEntryValues(file, *e, 2, &v) || v.size() < 2 || v[1] == 0)
        return fallback;
    return Saturate16(v[0] / v[1]);
}

std::uint32_t ValueOr(CFileStream* file, const TiffIfd& ifd, std::uint16_t tag, std::uint32_t fallback)
{
    std::uint32_t v = 0;
    return TiffIfdValue(file, ifd, tag, &v) ? v : fallback;
}

void FreeScratch(TiffReadState& t)
{
    if (t.scratchBlock) {
        BlockUnlock(t.scratchBlock);
        BlockFree(t.scratchBlock);
    }
    t.scratchBlock = 0;
    t.scratch = nullptr;
    t.scratchBytes = 0;
}

std::uint8_t* Scratch(TiffReadState& t, std::size_t bytes)
{
    if (t.scratchBlock && t.scratchBytes >= bytes)
        return t.scratch;
    FreeScratch(t);
    t.scratchBlock = BlockAlloc(bytes);
    if (!t.scratchBlock)
        return nullptr;
    auto* p = static_cast<std::uint8_t*>(BlockLock(t.scratchBlock));
    if (!p) {
        BlockFree(t.scratchBlock);
        t.scratchBlock = 0;
        return nullptr;
    }
    t.scratch = p;
    t.scratchBytes = bytes;
    return p;
}

std::uint16_t NewPaletteSerial()
{
    const Port<std::uint16_t()>& next = Formats().paletteSerialNumber;
    return next ? next() : NextImageId();
}

// The palette of a photometric-3 image into the record: 0, or a failure.
Status ReadPalette(FormatContext* c, const TiffIfd& ifd, std::uint32_t fileBits)
{
    const std::uint32_t n = 1u << fileBits;
    const TiffEntry* e = TiffIfdFind(ifd, kTiffTagColorMap);
    std::vector<std::uint32_t> map;
    // The map holds all reds, then all greens, then all blues; a shorter map
    // would put the colours in the wrong places.
    if (!e || e->count < 3 * n || !TiffEntryValues(c->file, *e, 3 * n, &map) || map.size() < 3 * n)
        return kFormatDataEnds;
    if (ImageRecord* r = c->record) {
        r->paletteValue = static_cast<std::int16_t>(NewPaletteSerial());
        r->colourCount = static_cast<std::int16_t>(n);
        for (std::uint32_t i = 0; i < n; ++i) {
            r->palette[i][0] = static_cast<std::uint8_t>(map[i] >> 8);
            r->palette[i][1] = static_cast<std::uint8_t>(map[n + i] >> 8);
            r->palette[i][2] = static_cast<std::uint8_t>(map[2 * n + i] >> 8);
        }
        r->imageType = kImageTypeIndexed;
    }
    return kStatusOk;
}

// The side block a two-channel image keeps in tag 333: a 16-bit length L,
// then L bytes.
void ReadSideBlock(FormatContext* c, const TiffReadState& t, const TiffIfd& ifd)
{
    const TiffEntry* e = TiffIfdFind(ifd, kTiffTagSideBlock);
    if (!e)
        return;
    const std::uint64_t bytes = std::uint64_t{TiffTypeSize(e->type)} * e->count;
    if (bytes < 2 || bytes > 0xFFFF + 2u)
        return;
    std::vector<std::uint8_t> data(static_cast<std::size_t>(bytes));
    if (TiffReadTagValue(c->file, t.kind, kTiffTagSideBlock, data.data(), static_cast<std::uint32_t>(bytes),
                         t.page) != bytes)
        return;
    const std::uint32_t length = std::uint32_t{data[0]} | (std::uint32_t{data[1]} << 8);
    // The length must lie within what the tag holds.
    if (length == 0 || length + 2 > bytes)
        return;
    ImageRecord* r = c->record;
    if (!r->sideBlock || BlockSize(r->sideBlock) < length) {
        const BlockHandle fresh = BlockAlloc(length);
        if (!fresh)
            return;
        if (r->sideBlock)
            BlockFree(r->sideBlock);
        r->sideBlock = fresh;
        r->sideBlockSize = static_cast<std::uint16_t>(length);
    }
    BlockLockGuard lock(r->sideBlock);
    if (lock)
        std::memcpy(lock.as<std::uint8_t>(), data.data() + 2, length);
}

bool HasWidthAndHeight(CFileStream* file, std::uint16_t kind, int page, std::uint32_t* width = nullptr,
                       std::uint32_t* height = nullptr)
{
    TiffIfd ifd;
    std::uint32_t w = 0;
    std::uint32_t h = 0;
    if (!TiffLoadIfd(file, kind, page, &ifd) || !TiffIfdValue(file, ifd, kTiffTagImageWidth, &w) ||
        !TiffIfdValue(file, ifd, kTiffTagImageLength, &h))
        return false;
    if (width)
        *width = w;
    if (height)
        *height = h;
    return true;
}

}  // namespace

std::uint32_t TiffTypeSize(std::uint16_t type)
{
    switch (type) {
    case kTiffTypeByte:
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

int TiffCheckHeader(CFileStream* file, std::uint8_t* header)
{
    if (!file)
        return 0;
    std::uint32_t first = 0;
    bool big = false;
    return ReadHeader(file, FileLength(file), header, &first, &big) ? 1 : 0;
}

int TiffCheckFile(CFileStream* file, std::uint8_t* buffer)
{
    if (!buffer)
        return 0;
    return TiffCheckHeader(file, buffer) ? 8 : 0;
}

bool TiffFileIsBigEndian(CFileStream* file)
{
    std::uint32_t first = 0;
    bool big = false;
    return file && ReadHeader(file, FileLength(file), nullptr, &first, &big) && big;
}

bool TiffLoadIfd(CFileStream* file, std::uint16_t kind, int page, TiffIfd* out)
{
    *out = TiffIfd{};
    return WalkToIfd(file, kind, page, out);
}

const TiffEntry* TiffIfdFind(const TiffIfd& ifd, std::uint16_t tag)
{
    for (const TiffEntry& e : ifd.entries)
        if (e.tag == tag)
            return &e;
    return nullptr;
}

bool TiffEntryValues(CFileStream* file, const TiffEntry& entry, std::uint32_t maxCount,
                     std::vector<std::uint32_t>* values)
{
    values->clear();
    const std::uint32_t size = TiffTypeSize(entry.type);
    if (size == 0 || entry.type == kTiffTypeAscii || entry.count == 0)
        return false;
    const std::uint32_t elementBytes = entry.type == kTiffTypeRational ? 4 : size;
    const std::uint64_t elements = std::uint64_t{entry.count} * (entry.type == kTiffTypeRational ? 2 : 1);
    const auto take = static_cast<std::uint32_t>(std::min<std::uint64_t>(elements, maxCount));
    const std::uint16_t elementType = entry.type == kTiffTypeRational ? kTiffTypeLong : entry.type;
    values->reserve(take);
    if (elements * elementBytes <= 4) {
        for (std::uint32_t i = 0; i < take; ++i)
            values->push_back(ValueAt(entry.field + i * elementBytes, elementType, entry.bigEndian));
        return true;
    }
    std::vector<std::uint8_t> raw(std::size_t{take} * elementBytes);
    if (!ReadAt(file, FileLength(file), Get32(entry.field, entry.bigEndian), raw.data(),
                static_cast<std::uint32_t>(raw.size())))
        return false;
    for (std::uint32_t i = 0; i < take; ++i)
        values->push_back(ValueAt(raw.data() + std::size_t{i} * elementBytes, elementType, entry.bigEndian));
    return true;
}

bool TiffIfdValue(CFileStream* file, const TiffIfd& ifd, std::uint16_t tag, std::uint32_t* value)
{
    const TiffEntry* e = TiffIfdFind(ifd, tag);
    std::vector<std::uint32_t> v;
    if (!e || !TiffEntryValues(file, *e, 1, &v) || v.empty())
        return false;
    *value = v[0];
    return true;
}

int TiffFindIfd(CFileStream* file, std::uint16_t kind, std::uint16_t* entryCount, std::uint32_t* nextPointer,
                int page)
{
    TiffIfd ifd;
    if (!TiffLoadIfd(file, kind, page, &ifd))
        return 0;
    if (entryCount)
        *entryCount = static_cast<std::uint16_t>(ifd.entries.size());
    if (nextPointer)
        *nextPointer = ifd.nextPointerOffset;
    file->Seek(std::int64_t{ifd.offset} + 2);
    return 1;
}

int TiffFindTag(CFileStream* file, std::uint16_t kind, std::uint16_t tag, TiffEntry* entry, int page)
{
    TiffIfd ifd;
    if (!TiffLoadIfd(file, kind, page, &ifd))
        return 0;
    const TiffEntry* e = TiffIfdFind(ifd, tag);
    if (!e)
        return 0;
    if (entry)
        *entry = *e;
    return 1;
}

std::uint32_t TiffReadTagValue(CFileStream* file, std::uint16_t kind, std::uint16_t tag, void* buffer,
                               std::uint32_t bufferBytes, int page)
{
    TiffEntry e;
    if (!buffer || bufferBytes == 0 || !TiffFindTag(file, kind, tag, &e, page))
        return 0;
    const std::uint32_t size = TiffTypeSize(e.type);
    const std::uint64_t total = std::uint64_t{size} * e.count;
    if (size == 0 || total == 0)
        return 0;
    auto* out = static_cast<std::uint8_t*>(buffer);
    const auto stored = static_cast<std::uint32_t>(std::min<std::uint64_t>(total, bufferBytes));
    if (e.type == kTiffTypeByte || e.type == kTiffTypeAscii || e.type == kTiffTypeUndefined) {
        if (total <= 4) {
            std::memcpy(out, e.field, stored);
        } else if (!ReadAt(file, FileLength(file), Get32(e.field, e.bigEndian), out, stored)) {
            return 0;
        }
    } else {
        // Numbers, each in the host's (little-endian) order at its own width.
        const std::uint32_t width = e.type == kTiffTypeShort ? 2 : 4;
        std::vector<std::uint32_t> values;
        if (!TiffEntryValues(file, e, (stored + width - 1) / width, &values))
            return 0;
        for (std::uint32_t i = 0; i < stored; ++i) {
            const std::uint32_t v = values[i / width];
            out[i] = static_cast<std::uint8_t>(v >> (8 * (i % width)));
        }
    }
    for (std::uint32_t i = stored; i < std::min<std::uint32_t>(bufferBytes, 4); ++i)
        out[i] = 0;
    return stored;
}

void TiffSelectPage(bool selected, int page)
{
    T().pageSelected = selected;
    T().selectedPage = selected ? page : 0;
}

int TiffCountPages(CFileStream* file)
{
    TiffIfd main;
    std::uint32_t w = 0;
    if (TiffLoadIfd(file, kTiffKindMain, 0, &main) && TiffIfdValue(file, main, kTiffTagImageWidth, &w))
        return 1;
    int pages = 0;
    for (int page = 1; page <= kTiffMaxDirectories; ++page) {
        TiffIfd ifd;
        if (!TiffLoadIfd(file, kTiffKindPage, page, &ifd) || !TiffIfdValue(file, ifd, kTiffTagImageWidth, &w))
            break;
        pages = page;
    }
    return pages;
}

namespace {

Status ReadStart(FormatContext* c, TiffReadState& t)
{
    const TiffReaderModule& module = T();
    CFileStream* file = c->file;
    ImageBuffer& g = c->geometry;
    g.imageType = kImageTypeRgb;
    t.kind = module.pageSelected ? kTiffKindPage : kTiffKindMain;
    t.page = module.pageSelected ? module.selectedPage : 0;
    t.dropAlpha = false;

    TiffIfd ifd;
    std::uint32_t width = 0;
    if (!TiffLoadIfd(file, t.kind, t.page, &ifd) || !TiffIfdValue(file, ifd, kTiffTagImageWidth, &width)) {
        t.kind = kTiffKindPage;
        t.page = 1;
        if (!TiffLoadIfd(file, t.kind, t.page, &ifd) || !TiffIfdValue(file, ifd, kTiffTagImageWidth, &width))
            return kFormatDataEnds;
    }
    t.bigEndian = ifd.bigEndian;
    std::uint32_t height = 0;
    if (!TiffIfdValue(file, ifd, kTiffTagImageLength, &height) || width == 0 || height == 0)
        return kFormatDataEnds;
    // Sizes beyond what an image holds are refused, not cut to 16 bits.
    if (width > kFormatMaxSide || height > kFormatMaxSide)
        return FormatRefuseForm(rid::str::kFormTooLarge, kFormatMaxSide);

    g.resolutionX = ResolutionOf(file, ifd, kTiffTagXResolution, kTiffDefaultResolution);
    g.resolutionY = ResolutionOf(file, ifd, kTiffTagYResolution, kTiffDefaultResolution);

    const std::uint32_t samples = ValueOr(file, ifd, kTiffTagSamplesPerPixel, 1);
    std::uint32_t bits = ValueOr(file, ifd, kTiffTagBitsPerSample, 1);
    if (samples == 0 || bits == 0)
        return kFormatDataEnds;
    if (samples > kMaxSamples || samples == 2)
        return FormatRefuseForm(rid::str::kFormSamplesPerPixel, samples);
    t.fileBits = bits;
    if (bits != 1 && bits != 4 && bits != 8)
        return FormatRefuseForm(rid::str::kFormBitsPerSample, bits);
    const std::uint32_t photometric = ValueOr(file, ifd, kTiffTagPhotometric, 0);
    // Only these layouts make whole pixels of a mode the program has.
    const bool usable = (samples == 1) || (samples == 3 && bits == 8) || (samples == 4 && bits == 8);
    if (!usable)
        return FormatRefuseForm(rid::str::kFormBitsPerSample, bits);
    if (bits == 4) {
        g.imageType = kImageTypeGrey16;
        bits = 8;
    }
    std::uint32_t depth = samples * bits;
    // Four samples of RGB are colour and alpha, not CMYK: the alpha is dropped.
    if (samples == 4 && photometric == kPhotometricRgb) {
        t.dropAlpha = true;
        depth = 24;
    }
    if (samples >= 2 && ValueOr(file, ifd, kTiffTagPlanarConfiguration, 1) != 1)
        return FormatRefuseForm(rid::str::kFormPlanar);
    // Tiles are not read: refused here, where the message says so, rather
    // than failing once the rows are asked for. Old-style JPEG images of the
    // program's own layout name a tile size but are one stream, read whole.
    const std::uint32_t compression = ValueOr(file, ifd, kTiffTagCompression, kTiffCompressionNone);
    const bool jpegLayout = compression == kTiffCompressionJpeg;
    if (!jpegLayout && (TiffIfdFind(ifd, kTiffTagTileWidth) || TiffIfdFind(ifd, kTiffTagTileLength) ||
        TiffIfdFind(ifd, kTiffTagTileOffsets)))
        return FormatRefuseForm(rid::str::kFormTiled);
    if (!jpegLayout && !TiffIfdFind(ifd, kTiffTagStripOffsets))
        return kFormatDataEnds;
    t.whiteIsZero = photometric == kPhotometricWhiteIsZero;
    if (g.resolutionX == 0)
        g.resolutionX = kFormatDefaultResolution;
    if (g.resolutionY == 0)
        g.resolutionY = kFormatDefaultResolution;

    if (photometric == kPhotometricPalette) {
        if (samples != 1)
            return FormatRefuseForm(rid::str::kFormSamplesPerPixel, samples);
        if (const Status s = ReadPalette(c, ifd, t.fileBits); s != kStatusOk)
            return s;
        g.imageType = kImageTypeIndexed;
    }

    switch (compression) {
    case kTiffCompressionCcittRle:
        c->optionFlags |= kTiffFlagCcitt;
        break;
    case kTiffCompressionPackBits:
        c->optionFlags |= kTiffFlagPackBits;
        break;
    case kTiffCompressionLzw:
        c->optionFlags |= kTiffFlagLzw;
        c->optionFlags |= ValueOr(file, ifd, kTiffTagPredictor, 1) == 2 ? kTiffFlagLzwPredictor : kTiffFlagLzwPlain;
        break;
    case kTiffCompressionJpeg:
        c->optionFlags |= kTiffFlagJpeg;
        break;
    case kTiffCompressionNone:
        c->optionFlags |= kTiffFlagNone;
        break;
    case kTiffCompressionCcittG3:
        return FormatRefuseForm(rid::str::kFormCcittGroup3);
    case kTiffCompressionCcittG4:
        return FormatRefuseForm(rid::str::kFormCcittGroup4);
    case kTiffCompressionNewJpeg: {
        // New-style JPEG is read as the program writes it: grey or colour
        // in one strip, decoded whole.
        // What cannot be decoded at all is named before the strips: colour
        // with a transparency channel is what other programs write most.
        if (bits != 8)
            return FormatRefuseForm(rid::str::kFormBitsPerSample, bits);
        if (photometric == kPhotometricPalette)
            return FormatRefuseForm(rid::str::kFormJpegPalette);
        if (samples == 4 && photometric == kPhotometricRgb)
            return FormatRefuseForm(rid::str::kFormJpegAlpha);
        if (samples != 1 && samples != 3)
            return FormatRefuseForm(rid::str::kFormJpegSamples, samples);
        const TiffEntry* strips = TiffIfdFind(ifd, kTiffTagStripOffsets);
        if (!strips || strips->count != 1)
            return FormatRefuseForm(rid::str::kFormTiffNewJpeg);
        c->optionFlags |= kTiffFlagJpeg;
        break;
    }
    case kTiffCompressionDeflate:
    case kTiffCompressionDeflateOld:
        return FormatRefuseForm(rid::str::kFormDeflate);
    default:
        return FormatRefuseForm(rid::str::kFormCompression, compression);
    }

    g.reserved0 = 0;
    if (depth == 24)
        g.imageType = kImageTypeRgb;
    else if (depth == 32)
        g.imageType = kImageTypeCmyk;
    else if (depth == 8)
        g.imageType = (g.imageType == kImageTypeIndexed || g.imageType == kImageTypeGrey16) ? g.imageType
                                                                                             : std::int16_t{kImageTypeGrey};
    else
        g.imageType = kImageTypeBitmap;
    g.width = static_cast<std::uint16_t>(width);
    g.height = static_cast<std::uint16_t>(height);
    g.depth = static_cast<std::int16_t>(depth);
    g.bytesPerRow = static_cast<std::uint32_t>((depth * width + 7) / 8);

    c->componentCount = 1;
    c->components[0] = g;
    c->conversionWords[0] = 0;
    c->channelWords[0] = depth == 24 ? 7 : depth == 32 ? 15 : 1;
    t.sources[0] = ComponentSource{t.kind, t.page, true};

    std::uint32_t secondWidth = 0;
    if (depth == 8 && HasWidthAndHeight(file, kTiffKindSecondChannel, t.page, &secondWidth) && secondWidth == width) {
        g.imageType = kImageTypeGreyAlpha;
        c->componentCount = 2;
        c->components[0] = g;
        c->components[1] = g;
        c->conversionWords[1] = 0;
        c->channelWords[1] = 2;
        t.sources[1] = ComponentSource{kTiffKindSecondChannel, t.page, true};
    }

    // Transparency masks, after whatever components came before.
    for (int i = 1; i <= kMaxMasks && c->componentCount < kFormatMaxComponents; ++i) {
        TiffIfd mask;
        std::uint32_t mw = 0;
        std::uint32_t mh = 0;
        if (!TiffLoadIfd(file, kTiffKindMask, i, &mask) || !TiffIfdValue(file, mask, kTiffTagImageWidth, &mw) ||
            !TiffIfdValue(file, mask, kTiffTagImageLength, &mh))
            break;
        const std::uint32_t maskBits = ValueOr(file, mask, kTiffTagBitsPerSample, 1);
        if (mw != width || mh != height || ValueOr(file, mask, kTiffTagSamplesPerPixel, 1) != 1 ||
            maskBits != (depth == 1 ? 1u : 8u))
            break;
        const int k = c->componentCount++;
        ImageBuffer& m = c->components[k];
        m = g;
        m.depth = static_cast<std::int16_t>(depth >= 8 ? 8 : 1);
        m.bytesPerRow = static_cast<std::uint32_t>((width * static_cast<std::uint32_t>(m.depth) + 7) / 8);
        c->conversionWords[k] = 0;
        c->channelWords[k] = static_cast<std::int16_t>(0x10 << (i - 1));
        t.sources[k] = ComponentSource{kTiffKindMask, i, false};
    }

    if (HasWidthAndHeight(file, kTiffKindPreview, 1))
        c->optionFlags |= kTiffFlagPreview;

    if (g.imageType == kImageTypeGreyAlpha && c->record && !t.bigEndian)
        ReadSideBlock(c, t, ifd);
    return kStatusOk;
}

}  // namespace

Status TiffReadStart(FormatContext* c)
{
    TiffReadState* t = FormatCodecNew<TiffReadState>(c);
    if (!t)
        return kStatusNoMemory;
    Status status = (t->strips = TiffStripsNew()) ? kStatusOk : kStatusNoMemory;
    if (status == kStatusOk)
        status = ReadStart(c, *t);
    if (status != kStatusOk)
        FormatCodecFree(c);
    return status;
}

Status TiffReadBegin(FormatContext* c)
{
    TiffReadState* state = StateOf(c);
    if (!state)
        return kStatusUnsupported;
    TiffReadState& t = *state;
    const int k = std::clamp<int>(c->component, 0, kFormatMaxComponents - 1);
    t.current = t.sources[k];
    if (c->component > 0 && (c->optionFlags & kTiffFlagJpeg))
        c->optionFlags = (c->optionFlags & ~kTiffFlagJpeg) | kTiffFlagLzw | kTiffFlagLzwPlain;
    return kStatusOk;
}

Status TiffReadRows(FormatContext* c)
{
    TiffReadState* state = StateOf(c);
    if (state && (c->optionFlags & kTiffFlagJpeg))
        return TiffJpegReadImage(c, state->current.kind, state->current.page);
    if (!state || !state->strips)
        return kStatusUnsupported;
    TiffReadState& t = *state;
    const ImageBuffer& b = c->components[c->component];
    const std::size_t rowBytes = b.bytesPerRow;
    const bool main = t.current.mainImage;
    const bool widen = main && t.fileBits == 4;
    const bool dropAlpha = main && t.dropAlpha;
    std::uint8_t* scratch = nullptr;
    if (dropAlpha && !(scratch = Scratch(t, std::size_t{b.width} * 4)))
        return kStatusNoMemory;
    const bool indexed = c->record ? c->record->imageType == kImageTypeIndexed : b.imageType == kImageTypeIndexed;

    for (int r = 0; r < c->rowCount; ++r) {
        std::uint8_t* row = c->rowPointer + std::size_t(r) * rowBytes;
        const auto y = static_cast<std::uint32_t>(c->firstRow + r);
        if (!dropAlpha && !widen &&
            TiffStripRowBytes(*t.strips, c->file, t.current.kind, t.current.page) == rowBytes) {
            // The file's rows lie in the band as they are: the rest of the
            // band in one call, which keeps the decoder going across rows.
            const auto n = static_cast<std::uint32_t>(c->rowCount - r);
            if (TiffStripReader(*t.strips, c->file, t.current.kind, y, n, row, std::size_t{n} * rowBytes,
                                t.current.page) != n)
                return kFormatDataEnds;
            if (main && t.whiteIsZero)
                for (std::size_t i = 0; i < std::size_t{n} * rowBytes; ++i)
                    row[i] = static_cast<std::uint8_t>(~row[i]);
            break;
        }
        std::uint8_t* target = dropAlpha ? scratch : row;
        const std::size_t targetBytes = dropAlpha ? std::size_t{b.width} * 4 : rowBytes;
        if (TiffStripReader(*t.strips, c->file, t.current.kind, y, 1, target, targetBytes, t.current.page) != 1)
            return kFormatDataEnds;
        if (dropAlpha) {
            for (std::size_t x = 0; x < b.width; ++x) {
                row[x * 3] = scratch[x * 4];
                row[x * 3 + 1] = scratch[x * 4 + 1];
                row[x * 3 + 2] = scratch[x * 4 + 2];
            }
        }
        if (widen) {
            for (std::size_t j = b.width; j-- > 0;) {
                const std::uint8_t packed = row[j / 2];
                const std::uint8_t v = (j & 1) ? packed & 0x0F : packed >> 4;
                row[j] = indexed ? v : static_cast<std::uint8_t>(v * 17);
            }
        }
        if (main && t.whiteIsZero)
            for (std::size_t i = 0; i < rowBytes; ++i)
                row[i] = static_cast<std::uint8_t>(~row[i]);
    }
    return kStatusOk;
}

Status TiffReadEnd(FormatContext* c)
{
    TiffSelectPage(false, 0);
    TiffReadState* t = StateOf(c);
    if (t && t->strips && !(c->optionFlags & kTiffFlagJpeg))
        TiffStripClose(*t->strips, c->file);
    return kStatusOk;
}

Status TiffReadClose(FormatContext* c)
{
    FormatCodecFree(c);
    return kStatusOk;
}

int TiffProbe(CFileStream* file, ImageBuffer* out)
{
    if (!file || !out)
        return 0;
    FormatContext context{};
    context.file = file;
    context.optionFlags = 0;
    context.record = nullptr;
    if (TiffReadStart(&context) != kStatusOk)
        return 0;
    *out = context.geometry;
    out->serial = 1;
    if (context.geometry.imageType == kImageTypeGreyAlpha) {
        const std::uint16_t kind = StateOf(&context)->kind;
        std::int16_t n = 0;
        while (n < kTiffMaxDirectories && HasWidthAndHeight(file, kind, n + 1))
            ++n;
        out->serial = n;
    }
    // Only the geometry is wanted: closing just frees the reader's own state.
    (void)TiffReadClose(&context);
    return 1;
}

int TiffLoadPreview(CFileStream* file, ImageBuffer* out, BlockHandle* pixels)
{
    if (!file || !out || !pixels)
        return 0;
    *pixels = 0;
    TiffIfd ifd;
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    if (!TiffLoadIfd(file, kTiffKindPreview, 1, &ifd) || !TiffIfdValue(file, ifd, kTiffTagImageWidth, &width) ||
        !TiffIfdValue(file, ifd, kTiffTagImageLength, &height))
        return 0;
    if (width == 0 || height == 0 || width > kFormatMaxSide || height > kFormatMaxSide)
        return 0;
    const std::uint32_t samples = ValueOr(file, ifd, kTiffTagSamplesPerPixel, 1);
    const std::uint32_t bits = ValueOr(file, ifd, kTiffTagBitsPerSample, 1);
    if (samples > kMaxSamples || bits > 8)
        return 0;
    const std::uint32_t depth = samples * bits;
    const bool whiteIsZero = ValueOr(file, ifd, kTiffTagPhotometric, 0) == kPhotometricWhiteIsZero;

    ImageBuffer g{};
    g.resolutionX = ResolutionOf(file, ifd, kTiffTagXResolution, kTiffPreviewDefaultResolution);
    g.resolutionY = ResolutionOf(file, ifd, kTiffTagYResolution, kTiffPreviewDefaultResolution);
    g.imageType = depth == 24 ? kImageTypeRgb : depth == 32 ? kImageTypeCmyk : depth == 8 ? kImageTypeGrey
                                                                                         : kImageTypeBitmap;
    g.width = static_cast<std::uint16_t>(width);
    g.height = static_cast<std::uint16_t>(height);
    g.depth = static_cast<std::int16_t>(depth);
    g.bytesPerRow = static_cast<std::uint32_t>((depth * width + 7) / 8);

    const std::uint64_t size = depth == 24 ? std::uint64_t{height} * width * 3
                               : depth == 8 ? std::uint64_t{height} * width
                                            : (std::uint64_t{width} + 1) * 16;
    // A preview is a small picture; anything larger is not one.
    if (size > kTiffPreviewLimit)
        return 0;
    TiffStrips* strips = TiffStripsNew();
    const BlockHandle block = strips ? BlockAlloc(static_cast<std::size_t>(size)) : 0;
    if (!block) {
        TiffStripsDelete(strips);
        return 0;
    }
    bool ok = false;
    {
        BlockLockGuard lock(block);
        if (lock) {
            auto* p = lock.as<std::uint8_t>();
            ok = TiffStripReader(*strips, file, kTiffKindPreview, 0, height, p, static_cast<std::size_t>(size), 1) ==
                 height;
            if (ok && whiteIsZero)
                for (std::uint64_t i = 0; i < size; ++i)
                    p[i] = static_cast<std::uint8_t>(~p[i]);
        }
    }
    TiffStripsDelete(strips);
    if (!ok) {
        BlockFree(block);
        return 0;
    }
    *out = g;
    *pixels = block;
    return 1;
}

Status TiffLoadPreviewForReader(CFileStream* file, ImageBuffer* out, BlockHandle* pixels)
{
    return TiffLoadPreview(file, out, pixels) ? kStatusOk : kStatusUnsupported;
}

void TiffRegister()
{
    FormatRegisterReader(kFormatTiff,
                         FormatCallbacks{TiffReadStart, TiffReadBegin, TiffReadRows, TiffReadEnd, TiffReadClose});
}

void TiffReaderResetForTests()
{
    TiffStripResetForTests();
    T() = TiffReaderModule{};
}
