/*
 * Recognises picture files, reads them and fetches their small previews. Open tries the format the
 * extension names, then the others in probe order, and Probe stores the format code and
 * measurements that reading, previews and page counting depend on, so an entry must be opened
 * before those are used. LoadPreview takes the preview inside the file, or else a separate
 * thumbnail file beside it, which may itself be opened through a second entry. The Photo CD size
 * choice is held by its reader and shared by all entries, so code that changes it here for a probe
 * puts it back.
 */
#include "catalog/catalog_entry.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <cstring>
#include <new>
#include <vector>

#include "document/image_buffer_storage.h"
#include "document/image_record.h"
#include "document/selection_mask.h"
#include "formats/bmp_format.h"
#include "formats/eps_format.h"
#include "formats/format_codes.h"
#include "formats/format_probe.h"
#include "formats/gif_format.h"
#include "formats/import_filter.h"
#include "formats/jpeg_format.h"
#include "formats/pcx_format.h"
#include "formats/photo_cd_format.h"
#include "formats/pict_format.h"
#include "formats/ports.h"
#include "formats/preview_loader.h"
#include "formats/reader_dispatch.h"
#include "formats/targa_format.h"
#include "formats/thumbnail_file.h"
#include "formats/tiff_reader.h"
#include "image_document/image_document_data.h"
#include "services/app_services.h"
#include "services/preferences.h"
#include "platform/file.h"
#include "store/region_buffers.h"

namespace {

struct ExtensionCode {
    const char* extension;
    std::int16_t code;
};
// Keys must be upper case and at most three characters, because EntryFormatOfExtension upper-cases
// the extension and turns longer ones away before searching; a "JPEG" row would never match.
constexpr ExtensionCode kExtensions[] = {
    {"TIF", kFormatTiff}, {"PCD", kFormatPhotoCd}, {"JPG", kFormatJpeg}, {"GIF", kFormatGif}, {"BMP", kFormatBmp},
    {"DIB", kFormatBmp},  {"PCX", kFormatPcx},     {"PCC", kFormatPcx},  {"PCT", kFormatPict}, {"XWD", kFormatXwd},
    {"CT", kFormatCt},    {"PSD", kFormatPsd},     {"TGA", kFormatTarga}, {"PNT", kFormatPnt},
};

// In a trailer these four bytes are followed by a 16-bit version, low byte first, which together
// make up the last six bytes of the file.
constexpr std::uint8_t kNewTag[4] = {'Z', 'O', 'R', 'V'};
// The closing 26 and 0 belong to the comparison, which covers the whole array and not just the
// readable text.
constexpr std::uint8_t kOldMarker[kSiblingOldMarkerBytes] = {'T', 'a', 'v', 'r', 'o', ' ', 'T', 'h', 'u',
                                                             'm', 'b', 'n', 'a', 'i', 'l', 26,  0};

// Puts the number together byte by byte, low byte first, so p needs no alignment and the host's
// byte order does not matter: 44, 1, 0, 0 gives 300.
std::uint32_t Get32(const std::uint8_t* p)
{
    return std::uint32_t{p[0]} | std::uint32_t{p[1]} << 8 | std::uint32_t{p[2]} << 16 | std::uint32_t{p[3]} << 24;
}

// A new block holding bytes, or 0.
BlockHandle BlockOf(const std::uint8_t* bytes, std::size_t count)
{
    const BlockHandle block = BlockAlloc(count);
    if (!block)
        return 0;
    BlockLockGuard lock(block);
    if (!lock) {
        // The block has not reached the caller yet, so it has to be released here; after success
        // the caller owns it.
        BlockFree(block);
        return 0;
    }
    std::memcpy(lock.get(), bytes, count);
    return block;
}

// The 24-bit pixels of a store image in a new block, rows top first.
BlockHandle PixelsOf(const ImageBuffer& image)
{
    // Widened before multiplying so that the size check below sees the true product: 96 by 64
    // pixels gives 18432 bytes.
    const std::size_t bytes = std::size_t{image.width} * image.height * 3;
    if (bytes == 0 || bytes > kSiblingLargestPixelBytes)
        return 0;
    TmmRegionLoan region(image.storeHandle, kSiblingLargestPixelBytes, kTmmViewRgb);
    if (region.status() != kStatusOk)
        return 0;
    // Asks for the whole image as one region, so that a single copy can take every row.
    region->callerFlag = 0;
    region->requested = 7;
    region->rows = image.height;
    region->columns = image.width;
    region->rect = Rect16{0, 0, static_cast<std::int16_t>(image.width), static_cast<std::int16_t>(image.height)};
    if (TmmGetRegion(region.get()) < 0)
        return 0;
    // The pixels are copied while the region is still on loan, since the loan ends on return. The
    // copy takes rows of exactly width * 3 bytes, one after another.
    return BlockOf(static_cast<const std::uint8_t*>(region->data), bytes);
}

}  // namespace

std::int16_t EntryFormatOfExtension(std::string_view path)
{
    // The folder part is cut off first, so a dot in a folder name is not taken for an extension:
    // "/set.tif/scan" has none, while "/set/scan.tif" gives "tif".
    const std::size_t slash = path.find_last_of('/');
    const std::string_view name = slash == std::string_view::npos ? path : path.substr(slash + 1);
    const std::size_t dot = name.rfind('.');
    if (dot == std::string_view::npos)
        return kEntryFormatUnknown;
    const std::string_view extension = name.substr(dot + 1);
    // A longer extension such as "jpeg" is answered as unknown, which leaves the file to the
    // content probes in Open.
    if (extension.empty() || extension.size() >= 4)
        return kEntryFormatUnknown;
    std::string upper(extension);
    // The cast to unsigned char is needed because toupper is undefined for the negative values a
    // plain char can hold.
    for (char& c : upper)
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    for (const ExtensionCode& e : kExtensions)
        if (upper == e.extension)
            return e.code;
    return kEntryFormatUnknown;
}

// Accepts either trailer form. tail holds the last bytes of the file, at least six; marker holds
// the kSiblingOldMarkerBytes bytes the caller read at the older form's distance from the end, and
// may be null when there are none.
bool SiblingTrailerValid(const std::uint8_t* tail, std::size_t tailBytes, std::uint64_t fileLength,
                         const std::uint8_t* marker)
{
    if (!tail || tailBytes < 6 || fileLength < 6)
        return false;
    const std::uint8_t* last6 = tail + tailBytes - 6;
    if (std::memcmp(last6, kNewTag, sizeof kNewTag) == 0 &&
        (std::uint16_t{last6[4]} | std::uint16_t{last6[5]} << 8) == kSiblingVersion)
        return true;
    // The older form: a length counted back from the end, which must lie in
    // the file and leave room for the marker.
    const std::uint32_t length = Get32(tail + tailBytes - 4);
    // With a file of 1000 bytes and a stored length of 300, the marker is expected at offset 700.
    // A length above 1000 would point before the start of the file.
    if (length < kSiblingOldMarkerBytes || length > fileLength || !marker)
        return false;
    return std::memcmp(marker, kOldMarker, sizeof kOldMarker) == 0;
}

// Mode 0 takes a fixed small size and mode 1 the user's preference, as does a negative size class.
// Otherwise the limits go up in steps, each including its last value: 96 still gives kPcdChoice64,
// 97 gives kPcdChoice128.
std::int16_t EntryPcdChoiceForRead(int loadMode, int sizeClass, std::int16_t preference)
{
    if (loadMode == 0)
        return kPcdChoice64;
    if (loadMode == 1 || sizeClass < 0)
        return preference;
    if (sizeClass < 51)
        return kPcdChoice32;
    if (sizeClass < 97)
        return kPcdChoice64;
    if (sizeClass < 193)
        return kPcdChoice128;
    if (sizeClass < 385)
        return kPcdChoice256;
    return kPcdChoice512;
}

CCatalogFileEntry::CCatalogFileEntry() { formatCode = kEntryFormatUnknown; }

Status CCatalogFileEntry::ReadImage(ImageRecord* record, std::int16_t replayMode, std::int16_t loadMode,
                                    const void* loadParameters)
{
    // Remembered so that the size worked out for this read does not stay behind and pass for an
    // explicit choice at the next one, when the mode or the preference may differ.
    const std::int16_t chosen = pcdSizeChoice;
    if (formatCode == kFormatPhotoCd && chosen == 0) {
        const int sizeClass =
            loadMode == kLoadModeResolution && loadParameters
                ? static_cast<const LoadParams*>(loadParameters)->resolution
                : -1;
        // Here loadParameters is read as LoadParams for kLoadModeResolution alone; in other modes
        // the size class is -1.
        pcdSizeChoice = EntryPcdChoiceForRead(loadMode, sizeClass, AppPrefs().pcdResolution);
    }
    Status status = CImageFormatFile::ReadImage(record, replayMode, loadMode, loadParameters);
    pcdSizeChoice = chosen;
    // Mode 0 promises its callers 24-bit pixels; SiblingThumbnail relies on this when it copies
    // the result. Without a registered converter, the read fails as unsupported.
    if (status == kStatusOk && loadMode == 0 && record->buffers[0].depth != 24) {
        const auto& convert = Formats().convertTo24;
        status = convert ? convert(record) : kStatusUnsupported;
        // A failed read holds nothing, as the formats' own reads.
        if (status != kStatusOk) {
            (void)ImgBufFree(&record->buffers[0], false, record->imageId);
            SelectionFreeMask(record);
        }
    }
    return status;
}

// Zero means the entry has no size of its own; the preference is then looked up at each call, so a
// changed option takes effect at once.
std::int16_t CCatalogFileEntry::PcdChoiceNow() const
{
    return pcdSizeChoice ? pcdSizeChoice : AppPrefs().pcdResolution;
}

// Asks one format's reader whether it knows the file. stream_ must be open already. On success the
// measurements and the format code are stored; on failure the code becomes unknown while the other
// fields keep their earlier values.
bool CCatalogFileEntry::Probe(std::int16_t code)
{
    ImageBuffer out{};
    // A Photo CD pack is described at the size it opens at, not at the
    // size the last read of another pack happened to take.
    const std::int16_t lastChoice = PcdSizeChoice();
    if (code == kFormatPhotoCd)
        PcdSetSizeChoice(PcdChoiceNow());
    // A graphics import filter describes a file only once it is chosen for
    // that file, to be measured: a sheet or a search that did not choose it
    // would never list the metafiles the program opens.
    if (code == kFormatImport)
        if (HVAppServices* services = AppServices())
            services->SelectImportFilter(GetPathText(), false);
    const int found = FormatProbe(code, &stream_, GetPathText(), &out);
    // Put back before the result is tested, so that a failed probe restores the shared choice too.
    PcdSetSizeChoice(lastChoice);
    if (found != 1) {
        formatCode = kEntryFormatUnknown;
        return false;
    }
    probedFormat = code;
    depth = out.depth;
    imageType = out.imageType;
    // The fields are signed 16-bit, so larger values are held at 32767; a width of 40000 would
    // otherwise come out negative.
    width = static_cast<std::int16_t>(std::min<int>(out.width, 0x7FFF));
    height = static_cast<std::int16_t>(std::min<int>(out.height, 0x7FFF));
    resolutionX = static_cast<std::int16_t>(std::min<int>(out.resolutionX, 0x7FFF));
    resolutionY = static_cast<std::int16_t>(std::min<int>(out.resolutionY, 0x7FFF));
    formatCode = code;
    return true;
}

// Answers 1 when some format recognises the file, else 0. The stream is opened once for all the
// probes and closed again either way, so later reads open it for themselves.
int CCatalogFileEntry::Open()
{
    if (!stream_.Open(kFileModeRead | kFileShareDenyWrite))
        return 0;
    std::int16_t code = EntryFormatOfExtension(GetPathText());
    if (code == kEntryFormatUnknown && FormatCodeForPath(GetPathText()) == kFormatImport)
        code = kFormatImport;
    // Clears any refusal left by an earlier file, so that the one examined below can only come
    // from this file's probe.
    FormatForgetRefusal();
    bool found = code != kEntryFormatUnknown && Probe(code);
    // Must be settled before the fallback loop, because the refusals of formats the extension did
    // not name say nothing about this file's form.
    formNotSupported = !found && code != kEntryFormatUnknown && FormatLastRefusal().textId != 0;
    // The format already tried is skipped, and the loop stops at the first that accepts, so the
    // probe order decides between formats that would both take a file.
    for (std::size_t i = 0; !found && i < kFormatProbeOrder.size(); ++i)
        found = kFormatProbeOrder[i] != code && Probe(kFormatProbeOrder[i]);
    (void)stream_.Close();
    return found ? 1 : 0;
}

bool CCatalogFileEntry::SizeAsOpened(int* outWidth, int* outHeight)
{
    if (!outWidth || !outHeight)
        return false;
    // Other formats open at the size stored by Probe, so the file need not be touched.
    if (formatCode != kFormatPhotoCd) {
        *outWidth = width;
        *outHeight = height;
        return width > 0 && height > 0;
    }
    // The option may have changed since the entry was made.
    CMfcFileStream pack;
    // A stream of its own and a local description leave stream_ and the entry's stored
    // measurements as they were.
    pack.SetPathText(GetPathText());
    ImageBuffer out{};
    const std::int16_t lastChoice = PcdSizeChoice();
    PcdSetSizeChoice(PcdChoiceNow());
    const bool read = pack.Open(kFileModeRead) && FormatProbe(kFormatPhotoCd, &pack, GetPathText(), &out) == 1;
    (void)pack.Close();
    PcdSetSizeChoice(lastChoice);
    if (!read)
        return false;
    *outWidth = out.width;
    *outHeight = out.height;
    return true;
}

// Keeps the rectangle's top left corner and shortens or lengthens one side to the image's
// proportions. In a 96 by 96 rectangle, a 400 by 200 image keeps the width and gets a height of
// 48; a 200 by 400 image keeps the height and gets a width of 48. Unknown dimensions leave the
// rectangle alone, which also avoids dividing by zero.
void CCatalogFileEntry::FitRectToImage(Rect16& rect)
{
    if (width <= 0 || height <= 0)
        return;
    const int w = rect.right - rect.left;
    const int h = rect.bottom - rect.top;
    if (width > height)
        rect.bottom = static_cast<std::int16_t>(rect.top + static_cast<int>(double(height) / width * w));
    else
        rect.right = static_cast<std::int16_t>(rect.left + static_cast<int>(double(width) / height * h));
}

// Returns a block the caller must free, or 0. The four outputs are meaningful only with a block.
BlockHandle CCatalogFileEntry::LoadPreview(std::uint16_t* outWidth, std::uint16_t* bytesPerRow,
                                           std::uint16_t* outHeight, std::uint16_t* bitsPerPixel)
{
    // Reset on every call, so that a failed call does not leave the answer of an earlier one.
    previewFromSibling_ = false;
    if (!outWidth || !bytesPerRow || !outHeight || !bitsPerPixel)
        return 0;
    ImageBuffer preview{};
    BlockHandle block = 0;
    if (stream_.Open(kFileModeRead)) {
        block = LoadPreviewImage(&stream_, formatCode, &preview, false);
        (void)stream_.Close();
    }
    if (!block) {
        // Reached both when the file cannot be opened and when it holds no preview; the sibling
        // fills in the outputs itself.
        block = SiblingThumbnail(outWidth, bytesPerRow, outHeight, bitsPerPixel);
        previewFromSibling_ = block != 0;
        return block;
    }
    // Callers get 8 or 24 bits a pixel and nothing else. A preview of another depth is freed here,
    // and the sibling file is not tried in its place.
    if (preview.depth != 8 && preview.depth != 24) {
        BlockFree(block);
        return 0;
    }
    *outWidth = preview.width;
    *bytesPerRow = static_cast<std::uint16_t>(preview.bytesPerRow);
    *outHeight = preview.height;
    *bitsPerPixel = static_cast<std::uint16_t>(preview.depth);
    return block;
}

// Uses the thumbnail file beside the image in three steps: its time and trailer must fit, then the
// program's own layout is tried, and last the file is read as an ordinary picture. Each success
// hands over a new 24-bit block.
BlockHandle CCatalogFileEntry::SiblingThumbnail(std::uint16_t* outWidth, std::uint16_t* bytesPerRow,
                                                std::uint16_t* outHeight, std::uint16_t* bitsPerPixel)
{
    const std::string imagePath = GetPathText();
    const std::string path = ThumbnailFilePath(imagePath);
    FileTimes image;
    FileTimes sibling;
    // A thumbnail older than the image may show an earlier state of it and is passed over; equal
    // times are accepted.
    if (path.empty() || FileGetTimes(imagePath, &image) != 0 || FileGetTimes(path, &sibling) != 0 ||
        sibling.modified < image.modified)
        return 0;

    // The trailer first, so that a file that is no thumbnail is not read.
    {
        CMfcFileStream file;
        file.SetPathText(path.c_str());
        if (!file.Open(kFileModeRead))
            return 0;
        const std::int64_t length = file.SeekToEnd();
        std::uint8_t tail[6] = {};
        std::uint8_t marker[kSiblingOldMarkerBytes] = {};
        bool valid = false;
        if (length >= 6 && file.Seek(length - 6) == length - 6 && file.Read(tail, 6) == 6) {
            // The last four of the six tail bytes, the same four that SiblingTrailerValid reads as
            // the older form's length.
            const std::uint32_t back = Get32(tail + 2);
            const bool oldForm = std::memcmp(tail, kNewTag, 4) != 0 ||
                                 (std::uint16_t{tail[4]} | std::uint16_t{tail[5]} << 8) != kSiblingVersion;
            // The limits are checked before seeking, so the offset cannot be negative. If the
            // marker is not read, it stays all zero and the older form fails the check.
            if (oldForm && back >= kSiblingOldMarkerBytes && back <= static_cast<std::uint64_t>(length) &&
                file.Seek(length - back) == length - static_cast<std::int64_t>(back))
                (void)file.Read(marker, sizeof marker);
            valid = SiblingTrailerValid(tail, 6, static_cast<std::uint64_t>(length), marker);
        }
        (void)file.Close();
        if (!valid)
            return 0;
    }

    // A thumbnail file of this program's own layout reads directly.
    PreviewPicture picture;
    // Takes the image's path, not the thumbnail's.
    if (ReadThumbnailFile(imagePath, &picture)) {
        const std::size_t bytes = picture.rgb.size();
        if (bytes == 0 || bytes > kSiblingLargestPixelBytes)
            return 0;
        const BlockHandle block = BlockOf(picture.rgb.data(), bytes);
        if (!block)
            return 0;
        *outWidth = static_cast<std::uint16_t>(picture.width);
        *bytesPerRow = static_cast<std::uint16_t>(picture.width * 3);
        *outHeight = static_cast<std::uint16_t>(picture.height);
        *bitsPerPixel = 24;
        return block;
    }

    // Any other image file with the trailer: read whole, as 24 bits.
    CCatalogFileEntry other;
    other.SetPathText(path.c_str());
    // The size is checked from the probe's measurements, before any pixels are read, so an
    // oversized file costs no decoding.
    if (!other.Open() || other.formatCode == kEntryFormatUnknown ||
        std::size_t(std::max<int>(other.width, 0)) * std::max<int>(other.height, 0) * 3 > kSiblingLargestPixelBytes)
        return 0;
    ImageRecord* record = CreateImageRecord();
    if (!record)
        return 0;
    BlockHandle block = 0;
    // The first zero is the replay mode and the second the load mode, which makes ReadImage
    // deliver 24 bits. When it fails, the record holds no pixels and only the record itself
    // remains to be freed.
    if (other.ReadImage(record, 0, 0, nullptr) == kStatusOk) {
        // PixelsOf makes a copy, so the block outlives the buffers and the record released below.
        block = PixelsOf(record->buffers[0]);
        if (block) {
            *outWidth = record->buffers[0].width;
            *bytesPerRow = static_cast<std::uint16_t>(record->buffers[0].width * 3);
            *outHeight = record->buffers[0].height;
            *bitsPerPixel = 24;
        }
        (void)ImgBufFree(&record->buffers[0], false, record->imageId);
        SelectionFreeMask(record);
    }
    FreeImageRecord(record);
    return block;
}

// Null when there is no memory, the file cannot be opened or no format recognises it, so an entry
// returned from here has a known format.
std::unique_ptr<CCatalogFileEntry> CatalogEntryForDocument(const std::string& path)
{
    std::unique_ptr<CCatalogFileEntry> file(new (std::nothrow) CCatalogFileEntry);
    if (!file)
        return nullptr;
    file->SetPathText(path.c_str());
    if (!file->Open())
        return nullptr;
    return file;
}

// Any format but TIFF, and a TIFF that cannot be opened, counts as one page. The clamp does the
// same for a count of zero or below, so callers get at least 1.
std::int16_t CCatalogFileEntry::PageCount()
{
    if (formatCode != kFormatTiff || !stream_.Open(kFileModeRead))
        return 1;
    const int pages = TiffCountPages(&stream_);
    (void)stream_.Close();
    return static_cast<std::int16_t>(std::clamp(pages, 1, 0x7FFF));
}

void CCatalogFileEntry::SelectPage(std::int16_t page)
{
    // The page goes to the TIFF reader and is not kept in the entry, so it has to be selected
    // before the read it is meant for. Zero or a negative page passes false, meaning no particular
    // page.
    if (formatCode == kFormatTiff)
        TiffSelectPage(page > 0, page);
}

CCatalogPcdEntry::CCatalogPcdEntry() { formatCode = kFormatPhotoCd; }

// Fills in the measurements from the pack's largest size, whereas Probe describes the size it
// would open at. On failure the earlier values stay.
bool CCatalogPcdEntry::DescribePack()
{
    CMfcFileStream file;
    file.SetPathText(GetPathText());
    ImageBuffer out{};
    const bool described = file.Open(kFileModeRead) && PcdDescribeLargest(&file, &out) == 1;
    (void)file.Close();
    if (!described)
        return false;
    probedFormat = kFormatPhotoCd;
    depth = out.depth;
    imageType = out.imageType;
    width = static_cast<std::int16_t>(out.width);
    height = static_cast<std::int16_t>(out.height);
    resolutionX = static_cast<std::int16_t>(out.resolutionX);
    resolutionY = static_cast<std::int16_t>(out.resolutionY);
    return true;
}

// Tries the disc's overview first, which needs an open disc and a nonzero image number. Otherwise
// the base class looks in the pack and then for a sibling file, and may set previewFromSibling_.
BlockHandle CCatalogPcdEntry::LoadPreview(std::uint16_t* outWidth, std::uint16_t* bytesPerRow,
                                          std::uint16_t* outHeight, std::uint16_t* bitsPerPixel)
{
    previewFromSibling_ = false;
    if (!outWidth || !bytesPerRow || !outHeight || !bitsPerPixel)
        return 0;
    ImageBuffer preview{};
    BlockHandle block = 0;
    // The disc's overview holds every image's thumbnail; an overview that
    // lacks this one leaves the image pack's own.
    if (!discOpen || imageNumber == 0 || !PcdReadOverviewWith(&preview, &block, overviewPath, imageNumber))
        return CCatalogFileEntry::LoadPreview(outWidth, bytesPerRow, outHeight, bitsPerPixel);
    *outWidth = preview.width;
    *bytesPerRow = static_cast<std::uint16_t>(preview.bytesPerRow);
    *outHeight = preview.height;
    *bitsPerPixel = static_cast<std::uint16_t>(preview.depth);
    // This block came from the overview, so previewFromSibling_ is still false; the caller frees
    // it like any other preview.
    return block;
}
