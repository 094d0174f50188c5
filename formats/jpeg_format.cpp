/*
 * Connects the JPEG codec to the program's format reader and writer tables, and decodes the JPEG
 * thumbnail that a JFIF extension segment can carry. Reading first walks the file's markers to
 * refuse frames it does not take, then lets the codec read the header and describes the picture in
 * the context; the rows follow in one call. Writing starts the compressor, passes it bands of rows
 * and finishes it. Between these calls the codec lives in the context's jpegCodec, which is null
 * when there is none, so the row and finish steps can tell that the start failed. The thumbnail
 * path uses a codec of its own and leaves the context alone.
 */
#include "formats/jpeg_format.h"

#include <algorithm>
#include <array>
#include <cstring>

#include "formats/format_codes.h"
#include "formats/jpeg_codec.h"
#include "formats/writer_dispatch.h"
#include "store/file_stream.h"

namespace {

// Markers (the byte after 0xFF).
constexpr std::uint8_t kMarkerPrefix = 0xFF;
constexpr std::uint8_t kSoi = 0xD8;
constexpr std::uint8_t kEoi = 0xD9;
constexpr std::uint8_t kSos = 0xDA;
// Like the restart markers and the start and end of image, this marker stands alone, with no
// length after it.
constexpr std::uint8_t kTem = 0x01;
constexpr std::uint8_t kRst0 = 0xD0;
constexpr std::uint8_t kRst7 = 0xD7;
constexpr std::uint8_t kApp0 = 0xE0;
constexpr std::uint8_t kSof0 = 0xC0;   // baseline
constexpr std::uint8_t kSof1 = 0xC1;   // extended sequential
constexpr std::uint8_t kSof2 = 0xC2;   // progressive
constexpr std::uint8_t kSof9 = 0xC9;   // extended sequential, arithmetic
constexpr std::uint8_t kSof10 = 0xCA;  // progressive, arithmetic
// This and the next two codes lie among the frame markers 0xC0 to 0xCF but do not start a frame.
constexpr std::uint8_t kDht = 0xC4;
constexpr std::uint8_t kJpg = 0xC8;
constexpr std::uint8_t kDac = 0xCC;

// The JFIF extension segment: "JFXX", a zero, the extension code.
constexpr std::array<std::uint8_t, 5> kJfxxId{'J', 'F', 'X', 'X', 0};
// Says that the thumbnail in the segment is itself a JPEG stream.
constexpr std::uint8_t kJfxxJpegThumbnail = 0x10;

// A centimetre is 0.3937 inch, so dots per centimetre times 10000 / 3937 are dots per inch: 118
// gives 299, with the fraction dropped.
constexpr std::uint32_t kCentimetresPer10000Inches = 3937;
// The reductions the codec decodes by itself, largest first.
constexpr unsigned kJpegScaleDenominators[] = {8, 4, 2};
constexpr int kScanBufferBytes = 4096;

bool IsFrameMarker(std::uint8_t m) { return m >= kSof0 && m <= 0xCF && m != kDht && m != kJpg && m != kDac; }

// The other frame kinds, such as the lossless 0xC3, are frames too but are refused.
bool IsReadFrame(std::uint8_t m) { return m == kSof0 || m == kSof1 || m == kSof2 || m == kSof9 || m == kSof10; }

// A forward reader over the file for the header check: bytes through a
// small buffer, and skips that seek past what is buffered.
struct ScanReader {
    // Borrowed, not owned. The reader keeps at <= have, and buffer holds the file's bytes from
    // bufferStart up to bufferStart + have.
    CFileStream* file = nullptr;
    std::array<std::uint8_t, kScanBufferBytes> buffer{};
    std::uint32_t have = 0;
    std::uint32_t at = 0;
    std::uint64_t bufferStart = 0;  // file offset of buffer[0]

    std::uint64_t Position() const { return bufferStart + at; }

    // The next byte, or -1 at the end of the file.
    int Get()
    {
        if (at == have) {
            bufferStart += have;
            at = 0;
            have = 0;
            // Seeks before each refill, because Skip only moves bufferStart and leaves the file
            // where it was. The first call also brings the file to offset 0.
            if (file->Seek(static_cast<std::int64_t>(bufferStart)) != static_cast<std::int64_t>(bufferStart))
                return -1;
            have = file->Read(buffer.data(), kScanBufferBytes);
            if (have == 0 || have > kScanBufferBytes) {
                // Leaves the buffer empty, so that a later call tries the file again and does not
                // return stale bytes.
                have = 0;
                return -1;
            }
        }
        return buffer[at++];
    }

    void Skip(std::uint64_t n)
    {
        // A skip inside the buffer costs nothing. With 4096 bytes held and at = 100, a skip of
        // 5000 moves bufferStart on by 5100 and empties the buffer. Going past the end of the file
        // shows only at the next Get, as -1.
        if (n <= have - at) {
            at += static_cast<std::uint32_t>(n);
            return;
        }
        bufferStart = Position() + n;
        have = 0;
        at = 0;
    }
};

JpegCodec* CodecOf(FormatContext* c) { return c->jpegCodec; }

void ReleaseCodec(FormatContext* c)
{
    JpegCodecRelease(c->jpegCodec);
    // Cleared so that a second release does nothing and later callbacks see that there is no
    // codec.
    c->jpegCodec = nullptr;
}

// The largest side of an image this program holds, and the largest RGB row
// its 16-bit bytes-per-row field can describe.
bool SizeFits(std::uint32_t width, std::uint32_t height, int components)
{
    // With three components a width of 21845 gives a row of 65535 bytes and just fits; 21846 does
    // not.
    return width >= 1 && height >= 1 && width <= kFormatMaxSide && height <= kFormatMaxSide &&
           width * static_cast<std::uint32_t>(components) <= 0xFFFF;
}

// Reads the header of the codec's source (set by the caller) and checks that
// the image is one this program holds: 0, -1, or -6015. Four-component
// (CMYK or YCCK) images only with cmyk.
Status ReadCodecHeader(JpegCodec& codec, bool cmyk = false)
{
    jpeg_decompress_struct& d = codec.decompress;
    const Status read = JpegGuard(codec, kJpegDecodeFailed, [&] {
        // TRUE makes a stream that holds only tables, and no picture, an error.
        return jpeg_read_header(&d, TRUE) == JPEG_HEADER_OK ? kStatusOk : kJpegDecodeFailed;
    });
    if (read != kStatusOk)
        return read;
    // Colour space and component count must agree, because depth and row size are later worked out
    // from the count alone.
    const bool grey = d.jpeg_color_space == JCS_GRAYSCALE && d.num_components == 1;
    const bool colour = (d.jpeg_color_space == JCS_YCbCr || d.jpeg_color_space == JCS_RGB) && d.num_components == 3;
    const bool inks = cmyk && (d.jpeg_color_space == JCS_CMYK || d.jpeg_color_space == JCS_YCCK) &&
                      d.num_components == 4;
    if (!grey && !colour && !inks)
        return kStatusUnsupported;
    if (!SizeFits(d.image_width, d.image_height, grey ? 1 : inks ? 4 : 3))
        return kStatusUnsupported;
    return kStatusOk;
}

}  // namespace

Status JpegScanHeader(CFileStream* file, JpegHeaderScan* out)
{
    *out = JpegHeaderScan{};
    // The result was cleared above, so after any early return a thumbnailOffset of 0 means that
    // none was found.
    if (!file)
        return kJpegNoSoi;
    // Walks from marker to marker until the frame header. Segments behind the frame are not looked
    // at, so only a thumbnail ahead of it is found.
    ScanReader r;
    r.file = file;
    if (r.Get() != kMarkerPrefix || r.Get() != kSoi)
        return kJpegNoSoi;
    for (;;) {
        int b = r.Get();
        // Bytes between segments are garbage that the codec skips with a warning.
        while (b >= 0 && b != kMarkerPrefix)
            b = r.Get();
        // A marker may be preceded by any number of 0xFF fill bytes; the first other byte is its
        // code.
        while (b == kMarkerPrefix)
            b = r.Get();
        if (b < 0)
            return kJpegDecodeFailed;
        const auto marker = static_cast<std::uint8_t>(b);
        // 0xFF followed by 0 is a data byte and not a marker, and the others here have no length
        // field. Reading a length after them would throw the walk off.
        if (marker == 0 || marker == kTem || marker == kSoi || (marker >= kRst0 && marker <= kRst7))
            continue;
        if (IsFrameMarker(marker)) {
            if (!IsReadFrame(marker))
                return kJpegFrameRefused;
            out->frameMarker = marker;
            return kStatusOk;
        }
        // Scan data or the end of the image before any frame header leaves nothing to decode.
        if (marker == kSos || marker == kEoi)
            return kJpegFrameRefused;
        const int hi = r.Get();
        const int lo = r.Get();
        if (hi < 0 || lo < 0)
            return kJpegDecodeFailed;
        const auto length = static_cast<std::uint32_t>((hi << 8) | lo);
        // The length counts its own two bytes, so anything below 2 is damaged and would make the
        // subtraction below wrap.
        if (length < 2)
            return kJpegDecodeFailed;
        std::uint32_t left = length - 2;
        // More than five bytes must be left, as the identifier and the extension code take six.
        // Once a thumbnail is found, later segments are passed over.
        if (marker == kApp0 && left > kJfxxId.size() && out->thumbnailOffset == 0) {
            std::array<std::uint8_t, kJfxxId.size() + 1> id{};
            for (std::uint8_t& v : id) {
                const int c = r.Get();
                if (c < 0)
                    return kJpegDecodeFailed;
                v = static_cast<std::uint8_t>(c);
            }
            // Taken off whether or not the identifier matches, since the six bytes are already
            // read. A segment of length 1008 has 1006 bytes left, then 1000, which are the
            // thumbnail.
            left -= static_cast<std::uint32_t>(id.size());
            if (std::equal(kJfxxId.begin(), kJfxxId.end(), id.begin()) && id.back() == kJfxxJpegThumbnail) {
                out->thumbnailOffset = static_cast<std::uint32_t>(r.Position());
                out->thumbnailBytes = left;
            }
        }
        r.Skip(left);
    }
}

std::uint16_t JpegDensityToDpi(std::uint8_t unit, std::uint16_t density)
{
    // A unit that is neither inch nor centimetre gives only the pixel's shape, so the default
    // stays. A density that comes out as 0 gets the default too, and large values are capped.
    std::uint32_t dpi = kFormatDefaultResolution;
    if (unit == kJpegDensityInch)
        dpi = density;
    else if (unit == kJpegDensityCentimetre)
        dpi = std::uint32_t{density} * 10000 / kCentimetresPer10000Inches;
    if (dpi == 0)
        dpi = kFormatDefaultResolution;
    return static_cast<std::uint16_t>(std::min<std::uint32_t>(dpi, kFormatMaxSide));
}

// ---- reader ----

Status JpegReadHeader(FormatContext* c)
{
    // Reading a header again on the same context must not leak the codec of the time before.
    ReleaseCodec(c);
    if (!c->file)
        return kJpegDecodeFailed;
    JpegHeaderScan scan;
    if (const Status s = JpegScanHeader(c->file, &scan); s != kStatusOk)
        return s;
    // The scan has moved the file, and the codec reads from wherever the file stands.
    if (c->file->Seek(0) != 0)
        return kFormatFileFailed;

    c->jpegCodec = JpegCodecCreate();
    if (!c->jpegCodec)
        return kStatusNoMemory;
    JpegCodec& codec = *c->jpegCodec;
    Status status = JpegDecompressCreate(codec, kJpegDecodeFailed);
    if (status == kStatusOk) {
        JpegSourceFromFile(codec, c->file);
        status = ReadCodecHeader(codec, true);
    }
    if (status != kStatusOk) {
        ReleaseCodec(c);
        return status;
    }

    jpeg_decompress_struct& d = codec.decompress;
    // A reduced read takes the picture as the codec decodes it smaller, by
    // the largest power of two that leaves the side asked for: it then
    // computes only what the smaller picture shows, which is far faster.
    d.scale_num = 1;
    d.scale_denom = 1;
    // With a reduceSide of 600 and a picture of 4000 x 3000, 4000 / 8 = 500 is too small, while
    // 4000 / 4 = 1000 is enough, so the picture is decoded at 1000 x 750. If no reduction leaves
    // enough, or reduceSide is 0, it stays at full size.
    if (c->reduceSide > 0) {
        const std::uint32_t longer = std::max(d.image_width, d.image_height);
        for (unsigned denominator : kJpegScaleDenominators)
            if (longer / denominator >= c->reduceSide) {
                d.scale_denom = denominator;
                break;
            }
    }
    // Works out the output size from the scale without starting the decoder, so the geometry below
    // already describes the reduced picture.
    status = JpegGuard(codec, kJpegDecodeFailed, [&] {
        jpeg_calc_output_dimensions(&d);
        return kStatusOk;
    });
    if (status != kStatusOk) {
        ReleaseCodec(c);
        return status;
    }
    const bool grey = d.num_components == 1;
    const bool inks = d.num_components == 4;
    ImageBuffer& g = c->geometry;
    g.reserved0 = 0;
    g.width = static_cast<std::uint16_t>(d.output_width);
    g.height = static_cast<std::uint16_t>(d.output_height);
    // A picture decoded smaller keeps its printed size.
    const auto scaled = [&d](std::uint16_t dpi) {
        // At a quarter of the size 300 dpi becomes 75. The result is kept at 1 or more, as 0 would
        // not be a resolution.
        return static_cast<std::uint16_t>(std::max<unsigned>(1, dpi / d.scale_denom));
    };
    g.resolutionX = scaled(JpegDensityToDpi(d.density_unit, d.X_density));
    g.resolutionY = scaled(JpegDensityToDpi(d.density_unit, d.Y_density));
    g.depth = grey ? 8 : inks ? 32 : 24;
    g.imageType = grey ? kImageTypeGrey : inks ? kImageTypeCmyk : kImageTypeRgb;
    // JpegDecodeIntoStore compares this with the codec's own row size and refuses to decode if
    // they differ.
    g.bytesPerRow = static_cast<std::uint16_t>((std::uint32_t(g.depth) * g.width + 7) / 8);
    c->componentCount = 1;
    c->components[0] = g;
    c->conversionWords[0] = 0;
    c->channelWords[0] = grey ? 1 : inks ? 15 : 7;
    return kStatusOk;
}

Status JpegReadRows(FormatContext* c)
{
    JpegCodec* codec = CodecOf(c);
    // There is one component, number 0, and it holds all channels interleaved.
    if (!codec || c->component != 0)
        return kJpegDecodeFailed;
    // The guard answers a cancel in place of a failure while this is set, so a value left from
    // before would hide the real status.
    codec->cancelled = false;
    Status status = JpegDecompressStart(*codec, kJpegDecodeFailed);
    if (status == kStatusOk)
        status = JpegDecodeIntoStore(*codec, c, kJpegDecodeFailed);
    // Whatever follows the last row (the trailer) is not needed; the codec is
    // done with the file either way.
    if (status == kStatusOk)
        jpeg_abort_decompress(&codec->decompress);
    // The whole picture went to the store in this single call, so success is reported as all rows
    // done and not as plain kStatusOk.
    return status == kStatusOk ? kFormatAllRowsDone : status;
}

Status JpegReadClose(FormatContext* c)
{
    // Also right after a failed header read, which leaves the pointer null.
    ReleaseCodec(c);
    return kStatusOk;
}

namespace {
// Fills the two callback slots for which JPEG has no work to do.
Status AnswerOk(FormatContext*) { return kStatusOk; }
}  // namespace

FormatCallbacks JpegReaderCallbacks()
{
    return FormatCallbacks{JpegReadHeader, AnswerOk, JpegReadRows, AnswerOk, JpegReadClose};
}

// ---- writer ----

Status JpegWriteStart(FormatContext* c)
{
    ReleaseCodec(c);
    ImageBuffer& g = c->geometry;
    // Grey images and bitmaps are written grey; every other kind (indexed,
    // CMYK, RGB) as colour, converted to RGB by the band feed.
    const bool grey = g.depth == 1 || (g.depth == 8 && g.imageType != kImageTypeIndexed);
    const int components = grey ? 1 : 3;
    if (!SizeFits(g.width, g.height, components))
        return kJpegDecodeFailed;
    ImageBuffer& k = c->components[0];
    // The component describes the rows as the compressor wants them, while geometry keeps the
    // image's own form. An indexed image 640 pixels wide gets a component of 24 bits and 1920
    // bytes per row; a bitmap of that width gets 8 bits and 640 bytes.
    k = g;
    k.depth = static_cast<std::int16_t>(8 * components);
    k.imageType = grey ? kImageTypeGrey : kImageTypeRgb;
    k.bytesPerRow = static_cast<std::uint16_t>(g.width * components);
    c->componentCount = 1;
    c->conversionWords[0] = 0;
    c->channelWords[0] = grey ? 1 : 7;

    c->jpegCodec = JpegCodecCreate();
    if (!c->jpegCodec)
        return kStatusNoMemory;
    JpegCodec& codec = *c->jpegCodec;
    Status status = JpegCompressCreate(codec, kJpegDecodeFailed);
    if (status == kStatusOk) {
        // The destination comes after the record is created, which would clear it, and before the
        // start, which already writes the header.
        JpegDestinationToFile(codec, c->file);
        // An image without a resolution is written with the default, so the file does not carry a
        // density of 0.
        const std::uint16_t dpiX = g.resolutionX ? g.resolutionX : kFormatDefaultResolution;
        const std::uint16_t dpiY = g.resolutionY ? g.resolutionY : kFormatDefaultResolution;
        status = JpegCompressStart(codec, g.width, g.height, components, JpegQualityFromFlags(c->optionFlags), dpiX,
                                   dpiY, kJpegDecodeFailed);
    }
    // With the codec gone, later row and finish calls answer kJpegCompressFailed.
    if (status != kStatusOk)
        ReleaseCodec(c);
    return status;
}

Status JpegWriteRows(FormatContext* c)
{
    JpegCodec* codec = CodecOf(c);
    if (!codec)
        return kJpegCompressFailed;
    const ImageBuffer& k = c->components[0];
    // The band's rows must already be in the component's form, grey or RGB at k.bytesPerRow bytes
    // each.
    return JpegCompressRows(*codec, c->rowPointer, c->rowCount, k.bytesPerRow, kJpegCompressFailed);
}

Status JpegWriteFinish(FormatContext* c)
{
    JpegCodec* codec = CodecOf(c);
    if (!codec)
        return kJpegCompressFailed;
    // After a failure or a cancel the image is incomplete: the codec is
    // released without writing a trailer.
    const Status status = JpegCompressFinish(*codec, kJpegCompressFailed);
    // Released whether or not the finish worked, so this ends the use of the codec in either case.
    ReleaseCodec(c);
    return status;
}

FormatCallbacks JpegWriterCallbacks()
{
    return FormatCallbacks{JpegWriteStart, AnswerOk, JpegWriteRows, AnswerOk, JpegWriteFinish};
}

void JpegRegister()
{
    FormatRegisterReader(kFormatJpeg, JpegReaderCallbacks());
    FormatRegisterWriter(kFormatJpeg, JpegWriterCallbacks());
}

int JpegProbe(CFileStream* file, ImageBuffer* out)
{
    // Uses the reader's own header function, so a probe accepts and refuses the same files as a
    // real read; the close function releases the codec that the header read leaves in the context.
    return FormatProbeHeader(JpegReadHeader, JpegReadClose, file, out);
}

// ---- the thumbnail of a JFIF extension segment ----

bool JpegDecodeToMemory(CFileStream* file, ImageBuffer* out, BlockHandle* block)
{
    // Without a place for the handle the pixels could not be handed over. Otherwise the handle is
    // set to 0 first, so a caller sees 0 after any failure.
    if (!block)
        return false;
    *block = 0;
    if (!file || !out)
        return false;
    JpegHeaderScan scan;
    if (JpegScanHeader(file, &scan) != kStatusOk || scan.thumbnailOffset == 0 || scan.thumbnailBytes == 0)
        return false;

    JpegCodec* codec = JpegCodecCreate();
    if (!codec)
        return false;
    bool ok = false;
    BlockHandle pixels = 0;
    ImageBuffer g{};
    // The size comes from a 16-bit segment length, so it stays below 64 KB whatever the file
    // claims.
    codec->inputBytes.resize(scan.thumbnailBytes);
    // The thumbnail must be there in full: a short read ends here, before a decompression record
    // is made.
    if (file->Seek(scan.thumbnailOffset) == scan.thumbnailOffset &&
        file->Read(codec->inputBytes.data(), scan.thumbnailBytes) == scan.thumbnailBytes &&
        JpegDecompressCreate(*codec, kJpegDecodeFailed) == kStatusOk) {
        JpegSourceFromMemory(*codec);
        const jpeg_decompress_struct& d = codec->decompress;
        // Inks are not asked for, so a four-component thumbnail is refused and only grey or RGB
        // reaches the code below.
        if (ReadCodecHeader(*codec) == kStatusOk && d.image_width <= kJpegThumbnailMaxSide &&
            d.image_height <= kJpegThumbnailMaxSide && JpegDecompressStart(*codec, kJpegDecodeFailed) == kStatusOk) {
            const bool grey = d.output_components == 1;
            g.serial = 1;
            g.width = static_cast<std::uint16_t>(d.output_width);
            g.height = static_cast<std::uint16_t>(d.output_height);
            g.depth = grey ? 8 : 24;
            g.imageType = grey ? kImageTypeGrey : kImageTypeRgb;
            // Rows are packed without padding, which is the smallest row size that
            // JpegDecodeIntoMemory takes.
            g.bytesPerRow = static_cast<std::uint16_t>(g.width * (grey ? 1 : 3));
            g.resolutionX = JpegDensityToDpi(d.density_unit, d.X_density);
            g.resolutionY = JpegDensityToDpi(d.density_unit, d.Y_density);
            pixels = BlockAlloc(std::size_t{g.bytesPerRow} * g.height);
            if (pixels) {
                // The lock lasts only for this block, so the pixels are unlocked again before they
                // are freed or handed over.
                BlockLockGuard lock(pixels);
                ok = lock && JpegDecodeIntoMemory(*codec, lock.as<std::uint8_t>(), g.bytesPerRow,
                                                  kJpegDecodeFailed) == kStatusOk;
            }
        }
    }
    JpegCodecRelease(codec);
    // A block that was allocated but not filled whole is freed here, and out is left untouched.
    if (!ok) {
        if (pixels)
            BlockFree(pixels);
        return false;
    }
    *out = g;
    *block = pixels;
    // From here on the block belongs to the caller, who has to free it.
    return true;
}
