/*
 * Writes one scanned image to disk as TIFF, BMP or JPEG, a row at a time from the top. The order
 * of calls is Begin, then WriteRow once for each row of the layout, then Finish. The rows go to a
 * temporary file in the target's folder, and Finish renames it to the target once everything is
 * written, so a scan that breaks off leaves no half-written file under the target's name. The
 * formats differ in when the header is complete: BMP writes it in full at the start, TIFF goes
 * back to fill in an offset at the end, and JPEG leaves it to libjpeg, whose output passes through
 * a chunk buffer into the same file.
 */
#include "platform/scan_file.h"

#include <cerrno>
#include <csetjmp>
#include <cstdio>
#include <cstring>
#include <limits>
#include <new>
#include <span>
#include <vector>

#include <jpeglib.h>

#include "platform/byte_io.h"

namespace {

constexpr int kJpegQuality = 90;
constexpr std::size_t kJpegChunk = 65536;
// The largest file either header can describe: TIFF and BMP offsets are 32-bit.
constexpr std::uint64_t kMaxFileBytes = std::numeric_limits<std::uint32_t>::max() - 65536u;

// ---- TIFF: header, the one strip of rows, then the directory ----
constexpr std::uint32_t kTiffDataOffset = 8;
constexpr std::uint16_t kTiffShort = 3;
constexpr std::uint16_t kTiffLong = 4;
constexpr std::uint16_t kTiffRational = 5;
constexpr std::uint16_t kTiffWhiteIsZero = 0;  // line art: a set bit is black
constexpr std::uint16_t kTiffBlackIsZero = 1;
constexpr std::uint16_t kTiffRgb = 2;
constexpr std::uint16_t kTiffInch = 2;

// ---- BMP: file header, information header, palette, rows bottom up ----
constexpr std::uint32_t kBmpFileHeader = 14;
constexpr std::uint32_t kBmpInfoHeader = 40;

// Bits for a whole pixel, not for one sample: RGB gives 24, which suits BMP, while the TIFF
// directory lists 8 three times instead.
int BitsOf(ScanPixels pixels) { return pixels == ScanPixels::kLineArt ? 1 : pixels == ScanPixels::kGrey ? 8 : 24; }

std::uint32_t BmpPaletteEntries(ScanPixels pixels)
{
    return pixels == ScanPixels::kLineArt ? 2 : pixels == ScanPixels::kGrey ? 256 : 0;
}

// BMP rows are padded to a multiple of four bytes: 10 RGB pixels take 30 bytes, and (30 + 3) & ~3
// gives 32.
std::uint32_t BmpStride(const ScanFileLayout& layout)
{
    return static_cast<std::uint32_t>((ScanRowBytes(layout) + 3) & ~std::size_t{3});
}

// The palette sits between the headers and the rows, at four bytes an entry: the rows start at 62
// for line art, 1078 for grey and 54 for RGB.
std::uint32_t BmpDataOffset(const ScanFileLayout& layout)
{
    return kBmpFileHeader + kBmpInfoHeader + 4 * BmpPaletteEntries(layout.pixels);
}

FileError WriteAll(File& file, std::span<const std::uint8_t> bytes)
{
    return file.Write(std::as_bytes(bytes));
}

}  // namespace

// Bytes in one unpadded row, with a partly used last byte counted whole: 10 line art pixels take
// (10 + 7) / 8 = 2 bytes.
std::size_t ScanRowBytes(const ScanFileLayout& layout)
{
    return (static_cast<std::size_t>(layout.width) * static_cast<std::size_t>(BitsOf(layout.pixels)) + 7) / 8;
}

// The compressor with its destination writing to the file in chunks. The
// library's errors jump back to the call that started them.
struct ScanFileWriter::Jpeg {
    jpeg_compress_struct info{};
    jpeg_error_mgr errors{};
    jpeg_destination_mgr destination{};
    std::jmp_buf escape{};
    File* file = nullptr;
    // Holds the file's own error across the jump, so the caller gets that rather than a plain EIO.
    FileError error = 0;
    std::vector<std::uint8_t> chunk;
    bool started = false;

    static Jpeg& Of(j_compress_ptr c) { return *static_cast<Jpeg*>(c->client_data); }
    [[noreturn]] static void Fail(j_common_ptr c)
    {
        std::longjmp(static_cast<Jpeg*>(c->client_data)->escape, 1);
    }
    static void Silent(j_common_ptr) {}
    // Gives the library the whole chunk to fill. It is called at the start of compression and
    // again by Empty after each flush.
    static void Init(j_compress_ptr c)
    {
        Jpeg& j = Of(c);
        j.destination.next_output_byte = j.chunk.data();
        j.destination.free_in_buffer = j.chunk.size();
    }
    // Called when the chunk is full. The library expects the entire buffer to be written here,
    // whatever free_in_buffer says, and TRUE tells it that it may carry on filling.
    static boolean Empty(j_compress_ptr c)
    {
        Jpeg& j = Of(c);
        if (FileError e = WriteAll(*j.file, j.chunk); e != 0) {
            j.error = e;
            Fail(reinterpret_cast<j_common_ptr>(c));
        }
        Init(c);
        return TRUE;
    }
    static void Term(j_compress_ptr c)
    {
        Jpeg& j = Of(c);
        // The last chunk is usually only part full: with 65000 bytes still free, 65536 - 65000 =
        // 536 are written.
        const std::size_t used = j.chunk.size() - j.destination.free_in_buffer;
        if (FileError e = WriteAll(*j.file, std::span(j.chunk.data(), used)); e != 0) {
            j.error = e;
            Fail(reinterpret_cast<j_common_ptr>(c));
        }
    }
    // Each step of the library runs here, where a jump back out of it has no
    // locals to spoil: 0, or the file's error (EIO when the library failed).
    static FileError Start(Jpeg& j, const ScanFileLayout& layout)
    {
        if (setjmp(j.escape))
            return j.error != 0 ? j.error : EIO;
        // This call clears the structure except for err and client_data, so Begin sets those two
        // beforehand and the destination is attached only afterwards.
        jpeg_create_compress(&j.info);
        j.started = true;
        j.destination.init_destination = &Jpeg::Init;
        j.destination.empty_output_buffer = &Jpeg::Empty;
        j.destination.term_destination = &Jpeg::Term;
        j.info.dest = &j.destination;
        j.info.image_width = static_cast<JDIMENSION>(layout.width);
        j.info.image_height = static_cast<JDIMENSION>(layout.height);
        // jpeg_set_defaults picks its settings from the input colour space, so that must be set
        // first. It also resets the density, which is why the resolution comes after it.
        const bool rgb = layout.pixels == ScanPixels::kRgb;
        j.info.input_components = rgb ? 3 : 1;
        j.info.in_color_space = rgb ? JCS_RGB : JCS_GRAYSCALE;
        jpeg_set_defaults(&j.info);
        jpeg_set_quality(&j.info, kJpegQuality, TRUE);
        // The JFIF header holds density in 16 bits; a resolution outside that range is left out
        // and the library's default stays.
        if (layout.dpi > 0 && layout.dpi <= 65535) {
            j.info.density_unit = 1;  // dots per inch
            j.info.X_density = j.info.Y_density = static_cast<UINT16>(layout.dpi);
        }
        jpeg_start_compress(&j.info, TRUE);
        return 0;
    }
    static FileError Row(Jpeg& j, JSAMPROW row)
    {
        // A jump target is good only while the function that called setjmp is still running, so
        // every step sets it anew.
        if (setjmp(j.escape))
            return j.error != 0 ? j.error : EIO;
        (void)jpeg_write_scanlines(&j.info, &row, 1);
        return 0;
    }
    static FileError End(Jpeg& j)
    {
        if (setjmp(j.escape))
            return j.error != 0 ? j.error : EIO;
        // Flushes what the library still holds and ends by calling Term, so the file must still be
        // open here.
        jpeg_finish_compress(&j.info);
        return 0;
    }
    // Destroying the compressor only frees its memory and does not call Term, so dropping an
    // unfinished image writes nothing more to the file.
    ~Jpeg()
    {
        if (started)
            jpeg_destroy_compress(&info);
    }
};

ScanFileWriter::ScanFileWriter() = default;

ScanFileWriter::~ScanFileWriter() { Abandon(); }

// Drops whatever is in progress: compressor, open file and temporary file. Begin, the destructor
// and the failure paths all use it; with nothing in progress it has no effect.
void ScanFileWriter::Abandon()
{
    jpeg_.reset();
    if (file_.IsOpen())
        (void)file_.Close();
    if (!temp_.empty())
        (void)FileDelete(temp_);
    temp_.clear();
}

FileError ScanFileWriter::Begin(const std::string& path, TW_UINT16 format, const ScanFileLayout& layout)
{
    // An unfinished earlier scan is discarded even if the new arguments are then refused.
    Abandon();
    if ((format != TWFF_TIFF && format != TWFF_BMP && format != TWFF_JFIF) || layout.width <= 0 ||
        layout.height <= 0 || path.empty())
        return EINVAL;
    // Headers keep sizes in 32 bits (JPEG in 16): a scan that does not fit is refused before it starts.
    const std::uint64_t bytes = std::uint64_t{BmpStride(layout)} * static_cast<std::uint64_t>(layout.height);
    // The padded BMP stride serves for TIFF too, where it is never less than the real row. The
    // 65536 bytes held back in the limit leave room for headers, palette and directory.
    const bool tooLarge = format == TWFF_JFIF ? layout.width > JPEG_MAX_DIMENSION || layout.height > JPEG_MAX_DIMENSION
                                              : bytes > kMaxFileBytes;
    if (tooLarge)
        return EFBIG;
    target_ = path;
    format_ = format;
    layout_ = layout;
    rows_ = 0;
    // The temporary file shares the target's folder so that the final rename stays within one file
    // system. "/a/b.tif" gives "/a", "/b.tif" gives "/", and a bare name gives ".".
    const std::size_t slash = path.rfind('/');
    const std::string folder = slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
    if (FileError e = FileMakeTemp(folder, ".scan", &temp_, &file_); e != 0) {
        temp_.clear();
        return e;
    }
    // One row of working space for either use: a padded BMP row, or line art spread out to one
    // byte per pixel for JPEG.
    scratch_.reset(new (std::nothrow) std::uint8_t[std::size_t{BmpStride(layout)} + 3 * static_cast<std::size_t>(layout.width)]());
    if (!scratch_) {
        Abandon();
        return ENOMEM;
    }
    FileError e = 0;
    if (format == TWFF_TIFF) {
        std::uint8_t header[kTiffDataOffset];
        ByteWriter w(header);
        w.Bytes(reinterpret_cast<const std::uint8_t*>("II"), 2);
        w.U16(42);
        w.U32(0);  // the directory's offset, known once the rows are written
        e = WriteAll(file_, header);
    } else if (format == TWFF_BMP) {
        e = WriteBmpHeader();
    } else {
        jpeg_ = std::make_unique<Jpeg>();
        Jpeg& j = *jpeg_;
        j.file = &file_;
        j.chunk.resize(kJpegChunk);
        j.info.err = jpeg_std_error(&j.errors);
        // The library's standard handler ends the process on an error, so it is replaced once
        // jpeg_std_error has filled in the table.
        j.errors.error_exit = &Jpeg::Fail;
        j.errors.output_message = &Jpeg::Silent;
        j.info.client_data = &j;
        e = Jpeg::Start(j, layout);
    }
    if (e != 0)
        Abandon();
    return e;
}

FileError ScanFileWriter::WriteBmpHeader()
{
    const ScanFileLayout& l = layout_;
    const std::uint32_t entries = BmpPaletteEntries(l.pixels);
    const std::uint32_t offset = BmpDataOffset(l);
    // The product fits 32 bits because Begin has already refused anything larger.
    const std::uint32_t image = BmpStride(l) * static_cast<std::uint32_t>(l.height);
    // Pixels per metre from dots per inch, rounded.
    const auto perMetre = static_cast<std::uint32_t>((std::int64_t{l.dpi} * 10000 + 127) / 254);
    std::vector<std::uint8_t> header(offset);
    ByteWriter w(header);
    w.Bytes(reinterpret_cast<const std::uint8_t*>("BM"), 2);
    w.U32(offset + image);  // file size
    w.U32(0);               // reserved
    w.U32(offset);          // offset of the rows
    w.U32(kBmpInfoHeader);  // header size
    w.U32(static_cast<std::uint32_t>(l.width));
    w.U32(static_cast<std::uint32_t>(l.height));  // positive: rows bottom up
    w.U16(1);                                     // planes
    w.U16(static_cast<std::uint32_t>(BitsOf(l.pixels)));
    w.U32(0);  // no compression
    w.U32(image);
    // At 300 dots per inch this is (300 * 10000 + 127) / 254 = 11811.
    w.U32(perMetre);
    w.U32(perMetre);
    w.U32(entries);  // colours used
    w.U32(0);        // all important
    if (l.pixels == ScanPixels::kLineArt) {
        // Index 0 white, 1 black, so the scanner's bits go in unchanged.
        w.U32(0x00FFFFFF);
        w.U32(0);
    } else {
        // A grey ramp where entry 128 becomes 0x00808080; RGB has no entries, so nothing is
        // written.
        for (std::uint32_t i = 0; i < entries; ++i)
            w.U32(i | (i << 8) | (i << 16));
    }
    if (FileError e = WriteAll(file_, header); e != 0)
        return e;
    // The rows are placed bottom up as they arrive; the file gets its whole length first.
    return file_.Truncate(std::int64_t{offset} + image);
}

FileError ScanFileWriter::WriteRow(const std::uint8_t* row)
{
    // A failed write closes the file, so later rows, like rows beyond the height, end here with
    // EINVAL.
    if (!file_.IsOpen() || rows_ >= layout_.height || !row)
        return EINVAL;
    const std::size_t bytes = ScanRowBytes(layout_);
    const auto width = static_cast<std::size_t>(layout_.width);
    std::uint8_t* s = scratch_.get();
    FileError e = 0;
    if (format_ == TWFF_TIFF) {
        e = WriteAll(file_, std::span(row, bytes));
    } else if (format_ == TWFF_BMP) {
        const std::uint32_t stride = BmpStride(layout_);
        if (layout_.pixels == ScanPixels::kRgb) {
            for (std::size_t x = 0; x < width; ++x) {
                // BMP stores blue first, so red and blue change places.
                s[3 * x] = row[3 * x + 2];
                s[3 * x + 1] = row[3 * x + 1];
                s[3 * x + 2] = row[3 * x];
            }
        } else {
            std::memcpy(s, row, bytes);
        }
        std::memset(s + bytes, 0, stride - bytes);
        // The first row goes last in the file. With three rows of stride 32 and RGB data at 54,
        // they land at 118, 86 and 54.
        const std::int64_t at = std::int64_t{BmpDataOffset(layout_)} +
                                std::int64_t{stride} * (layout_.height - 1 - rows_);
        e = file_.Seek(at, FileOrigin::kStart);
        if (e == 0)
            e = WriteAll(file_, std::span(s, stride));
    } else {
        const std::uint8_t* samples = row;
        if (layout_.pixels == ScanPixels::kLineArt) {
            // The leftmost pixel is the top bit of its byte, and a set bit is black: 0x80 gives 0
            // followed by seven samples of 255.
            for (std::size_t x = 0; x < width; ++x)
                s[x] = ((row[x / 8] >> (7 - x % 8)) & 1) ? 0 : 255;
            samples = s;
        }
        e = Jpeg::Row(*jpeg_, const_cast<JSAMPLE*>(samples));
    }
    if (e != 0) {
        Abandon();
        return e;
    }
    ++rows_;
    return 0;
}

// Appends the directory after the rows, then patches its offset into the header. For 3 by 3 RGB at
// 300 dpi the data ends at 8 + 27 = 35, one pad byte puts the directory at 36, its 13 entries end
// at 198 where the bit depths go, and the resolutions follow at 204 and 212.
FileError ScanFileWriter::WriteTiffDirectory()
{
    const ScanFileLayout& l = layout_;
    const bool rgb = l.pixels == ScanPixels::kRgb;
    const std::uint64_t dataEnd = kTiffDataOffset + std::uint64_t{ScanRowBytes(l)} * static_cast<std::uint64_t>(l.height);
    // TIFF wants the directory to begin on an even offset.
    const std::uint32_t pad = dataEnd % 2;
    const auto directory = static_cast<std::uint32_t>(dataEnd + pad);
    const bool resolution = l.dpi > 0;
    // Must match the number of entry calls below: nine are unconditional, one is for RGB and three
    // are for a known resolution.
    const std::uint16_t count = static_cast<std::uint16_t>(9 + (rgb ? 1 : 0) + (resolution ? 3 : 0));
    // Values that do not fit an entry follow the directory: the three bits
    // per sample of RGB, then the two resolutions.
    const std::uint32_t extra = directory + 2 + 12u * count + 4;
    const std::uint32_t bitsAt = extra;
    const std::uint32_t resolutionAt = extra + (rgb ? 6 : 0);
    // Sized for the largest case; only the bytes up to the writer's position go to the file.
    std::vector<std::uint8_t> out(pad + 2 + 12u * count + 4 + 6 + 16);
    ByteWriter w(out);
    w.Fill(0, pad);
    w.U16(count);
    auto entry = [&w](std::uint16_t tag, std::uint16_t type, std::uint32_t n, std::uint32_t value) {
        w.U16(tag);
        w.U16(type);
        w.U32(n);
        // A single short fills the first two bytes of the value field in this little-endian file,
        // and the other two are zero.
        if (type == kTiffShort && n == 1) {
            w.U16(value);
            w.U16(0);
        } else {
            w.U32(value);
        }
    };
    const std::uint16_t samples = rgb ? 3 : 1;
    // Entries must be in ascending tag order, which is why the resolution entries are split around
    // PlanarConfiguration.
    entry(256, kTiffLong, 1, static_cast<std::uint32_t>(l.width));    // ImageWidth
    entry(257, kTiffLong, 1, static_cast<std::uint32_t>(l.height));   // ImageLength
    entry(258, kTiffShort, samples, rgb ? bitsAt : static_cast<std::uint32_t>(BitsOf(l.pixels)));  // BitsPerSample
    entry(259, kTiffShort, 1, 1);                                      // Compression: none
    entry(262, kTiffShort, 1,
          l.pixels == ScanPixels::kLineArt ? kTiffWhiteIsZero : rgb ? kTiffRgb : kTiffBlackIsZero);  // Photometric
    entry(273, kTiffLong, 1, kTiffDataOffset);                          // StripOffsets
    entry(277, kTiffShort, 1, samples);                                 // SamplesPerPixel
    entry(278, kTiffLong, 1, static_cast<std::uint32_t>(l.height));    // RowsPerStrip
    entry(279, kTiffLong, 1, static_cast<std::uint32_t>(dataEnd - kTiffDataOffset));  // StripByteCounts
    if (resolution) {
        entry(282, kTiffRational, 1, resolutionAt);      // XResolution
        entry(283, kTiffRational, 1, resolutionAt + 8);  // YResolution
    }
    if (rgb)
        entry(284, kTiffShort, 1, 1);  // PlanarConfiguration: chunky
    if (resolution)
        entry(296, kTiffShort, 1, kTiffInch);  // ResolutionUnit
    w.U32(0);  // no further directory
    if (rgb)
        for (int i = 0; i < 3; ++i)
            w.U16(8);
    if (resolution)
        for (int i = 0; i < 2; ++i) {
            // A rational is a numerator and a denominator, so 300 dpi is stored as 300 over 1.
            w.U32(static_cast<std::uint32_t>(l.dpi));
            w.U32(1);
        }
    if (FileError e = WriteAll(file_, std::span(out.data(), w.Position())); e != 0)
        return e;
    std::uint8_t offset[4];
    ByteWriter o(offset);
    o.U32(directory);
    // Bytes 4 to 7 of the header were left zero by Begin to take this offset.
    if (FileError e = file_.Seek(4, FileOrigin::kStart); e != 0)
        return e;
    return WriteAll(file_, offset);
}

// Completes the file and gives it its real name. Each step runs only if those before it succeeded,
// and any failure deletes the temporary file.
FileError ScanFileWriter::Finish()
{
    if (!file_.IsOpen())
        return EINVAL;
    // A scan with fewer rows than announced counts as failed, since the sizes already written or
    // derived from the layout would not match.
    FileError e = rows_ == layout_.height ? 0 : EIO;
    if (e == 0 && format_ == TWFF_TIFF)
        e = WriteTiffDirectory();
    if (e == 0 && format_ == TWFF_JFIF)
        e = Jpeg::End(*jpeg_);
    if (e == 0)
        e = file_.SetPermissions(FileDefaultPermissions());
    // The data is synced before the rename, so the target's name is not given to contents that are
    // still waiting to be written.
    if (e == 0)
        e = file_.Sync();
    if (e == 0)
        e = file_.Close();
    if (e == 0)
        e = FileRename(temp_, target_, true);
    if (e != 0) {
        Abandon();
        return e;
    }
    jpeg_.reset();
    // The temporary name no longer belongs to this object, so a later Abandon must not try to
    // delete it.
    temp_.clear();
    return 0;
}
