/*
 * Carries pictures between the program's copy buffer and the system clipboard as packed
 * device-independent bitmaps. Going out, the clipboard is opened and emptied, the copy buffer is
 * rendered row by row from its store handle into one block of header, colour table and bottom-up
 * rows, and that block is handed over. Coming in, the block is parsed into a temporary image
 * record with new storage, and the storage then passes to the copy buffer once the old contents
 * are released. The clipboard, copy buffer and display palette are reached through ports that may
 * be unset, so they are tested before use. Rendering or reading that fails part way gives up the
 * whole picture instead of keeping some of its rows.
 */
#include "document/clipboard.h"

#include <algorithm>
#include <cstring>

#include "document/image_buffer_storage.h"
#include "document/ports.h"
#include "platform/dib.h"
#include "platform/no_memory.h"
#include "core/progress.h"
#include "store/plane_access.h"
#include "store/region_buffers.h"

namespace {

// Resolutions travel in pixels per metre.
constexpr int kDefaultDpi = 72;
// An inch is 25.4 mm, or 254 tenths, and a metre is 10000 tenths; the two conversions below are
// built on that ratio.
constexpr std::int64_t kTenthMillimetresPerInch = 254;


// Writes in place, low byte first, as bitmap headers want it; the caller must have sized the
// vector beyond at + 1.
void Put16(std::vector<std::byte>& out, std::size_t at, std::uint32_t v)
{
    out[at] = static_cast<std::byte>(v & 0xFF);
    out[at + 1] = static_cast<std::byte>((v >> 8) & 0xFF);
}
void Put32(std::vector<std::byte>& out, std::size_t at, std::uint32_t v)
{
    Put16(out, at, v & 0xFFFF);
    Put16(out, at + 2, v >> 16);
}
// Starts from the highest byte, so the byte at the lowest address ends up in the low bits. The
// caller guarantees four bytes from at onwards.
std::uint32_t Get32(std::span<const std::byte> in, std::size_t at)
{
    std::uint32_t v = 0;
    for (int k = 3; k >= 0; --k)
        v = (v << 8) | std::to_integer<std::uint32_t>(in[at + static_cast<std::size_t>(k)]);
    return v;
}

// Half the divisor is added to round to nearest: 72 dpi gives (720000 + 127) / 254 = 2835.
std::uint32_t DpiToPelsPerMetre(int dpi)
{
    return static_cast<std::uint32_t>((std::int64_t{dpi} * 10000 + kTenthMillimetresPerInch / 2) /
                                      kTenthMillimetresPerInch);
}
// Rounds back to whole dpi: 2835 gives (720090 + 5000) / 10000 = 72. A header with 0, or with a
// value of 32768 dpi or more that a signed 16-bit field cannot hold, falls back to 72. The 64-bit
// product keeps a large 32-bit input from wrapping.
int PelsPerMetreToDpi(std::uint32_t ppm)
{
    const std::int64_t dpi = (std::int64_t{ppm} * kTenthMillimetresPerInch + 5000) / 10000;
    return dpi > 0 && dpi < 32768 ? static_cast<int>(dpi) : kDefaultDpi;
}

// 300 pixels at 72 dpi make 300 * 1440 / 72 = 6000 twips. A resolution of 0 counts as 72, and the
// result stops at 32767, which at 72 dpi is reached from 1639 pixels on.
std::int16_t Twips(std::uint16_t pixels, std::uint16_t dpi)
{
    const std::int64_t t = std::int64_t{pixels} * kTwipsPerInch / (dpi ? dpi : kDefaultDpi);
    return static_cast<std::int16_t>(std::min<std::int64_t>(t, 32767));
}

// Rows of the copy buffer as RGB (CMYK read through the RGB view) or as
// single bytes, one row at a time.
Status ReadRow(const ImageBuffer& b, int y, std::uint8_t* out)
{
    const bool colour = b.depth >= 24;
    TmmRegionLoan region(b.storeHandle, static_cast<std::uint32_t>(b.width) * (colour ? 3u : 1u),
                         colour ? kTmmViewRgb : kTmmViewNative);
    if (Status s = region.status(); s < 0)
        return s;
    region->requested = colour ? 0x07 : 0x01;
    // A rectangle one row high: the bottom edge y + 1 is exclusive, as is the right edge at the
    // width.
    region->rect = {0, static_cast<std::int16_t>(y), static_cast<std::int16_t>(b.width),
                    static_cast<std::int16_t>(y + 1)};
    if (Status s = TmmGetRegion(region.get()); s < 0)
        return s;
    std::memcpy(out, region->data, static_cast<std::size_t>(b.width) * (colour ? 3u : 1u));
    return kStatusOk;
}

// One row of a 1-bit image packed eight pixels a byte, the leftmost in the
// high bit, the bits past the width clear. The store hands the row over a
// byte a pixel (0 or 255); scratch holds the width's bytes.
Status ReadPackedRow(const ImageBuffer& b, int y, std::uint8_t* scratch, std::uint8_t* out)
{
    // The read below names no handle and works on whichever plane is selected, so the selection
    // has to come first.
    if (const TmmHandle plane = TmmSelectPlane(b.storeHandle); plane < 0)
        return static_cast<Status>(plane);
    if (Status s = TmmReadRect(scratch, static_cast<std::uint16_t>(y), 0, 1, b.width); s < 0)
        return s;
    // Only white pixels are or-ed in afterwards, so the row must start at zero. Ten pixels take
    // (10 + 7) / 8 = 2 bytes, and a white pixel 9 sets 0x80 >> 1 = 0x40 in the second.
    std::memset(out, 0, (std::size_t{b.width} + 7) / 8);
    for (int x = 0; x < b.width; ++x)
        if (scratch[x] >= 128)
            out[x / 8] |= static_cast<std::uint8_t>(0x80 >> (x % 8));
    return kStatusOk;
}

// True only for 256 entries where entry i is (i, i, i); then the pixel values are themselves the
// greys and no palette is needed. A shorter or reversed ramp fails and stays an indexed image. The
// fourth byte of an entry is not looked at.
bool IsGreyRamp(const DibView& v)
{
    if (v.colorCount != 256)
        return false;
    for (int i = 0; i < 256; ++i) {
        const std::uint8_t* c = v.colors + 4 * i;
        if (c[0] != i || c[1] != i || c[2] != i)
            return false;
    }
    return true;
}

}  // namespace

// The record takes over the buffer's description including its store handle, so it shares pixels
// with the copy buffer and has no storage of its own. A null record is ignored.
void ClipboardTemporaryRecord(ImageRecord* record, const CopyBuffer& copy, int format)
{
    if (!record)
        return;
    *record = ImageRecord{};
    const ImageBuffer& b = copy.buffer;
    record->buffers[0] = b;
    record->bitsPerPixel = b.depth;
    record->imageType = b.imageType;
    record->width = b.width;
    record->height = b.height;
    record->resolutionX = static_cast<std::int16_t>(b.resolutionX);
    record->resolutionY = static_cast<std::int16_t>(b.resolutionY);
    record->physicalWidth = Twips(b.width, b.resolutionX);
    record->physicalHeight = Twips(b.height, b.resolutionY);
    record->currentPlane = kPlaneImage;
    record->imageId = NextImageId();
    if (b.imageType == kImageTypeIndexed) {
        record->paletteValue = copy.paletteValue;
        record->colourCount = copy.colourCount;
        std::memcpy(record->palette, copy.palette, sizeof(record->palette));
    }
    const ImageRecord* current = GetCurrentImage();
    // Taken from the current image, not the copy buffer; ImageToClipboardPalette tests the same
    // word when it decides about the display lookup.
    record->formatDisplayWords[2] = current ? current->formatDisplayWords[2] : 0;
    record->formatCode = kClipFormatCodeBmp;
    record->formatFlags = format == kClipFormatBitmap
                              ? (b.depth > 23 ? kClipOptionsBitmapDeep : kClipOptionsBitmap)
                              : kClipOptionsPackedDib;
}

// An empty vector stands for every refusal: no copy buffer, a zero dimension, an unsupported
// depth, too little memory or a failed row. CopyImageToClipboard then sets nothing.
std::vector<std::byte> ImageToPackedDib()
{
    std::vector<std::byte> out;
    const ClipboardPorts& h = DocumentEngine().clipboard;
    CopyBuffer* copy = h.copyBuffer ? h.copyBuffer() : nullptr;
    if (!copy || copy->buffer.storeHandle <= 0 || copy->buffer.width == 0 || copy->buffer.height == 0)
        return out;
    const ImageBuffer& b = copy->buffer;
    if (b.depth != 1 && b.depth != 8 && b.depth != 24 && b.depth != 32)
        return out;
    // 32-bit pictures go out as 24-bit, because ReadRow fetches them through the RGB view with
    // three bytes a pixel.
    const int bitCount = b.depth == 1 ? 1 : b.depth == 8 ? 8 : 24;
    const int entries = bitCount == 1 ? 2 : bitCount == 8 ? 256 : 0;
    // Bitmap rows are padded to a multiple of four bytes: ten 24-bit pixels take 30 bytes and
    // occupy 32. Destination offsets must use this figure, not the width.
    const int rowBytes = DibRowBytes(b.width, bitCount);
    const std::size_t tableBytes = static_cast<std::size_t>(entries) * 4;
    // A copy too large for the memory left goes nowhere rather than ending
    // the program: the clipboard then stays empty.
    std::vector<std::uint8_t> row;
    if (!TryAssign(out, static_cast<std::size_t>(kDibInfoHeaderSize) + tableBytes +
                            static_cast<std::size_t>(rowBytes) * b.height) ||
        !TryAssign(row, static_cast<std::size_t>(b.width) * 3))
        return {};
    Put32(out, 0, kDibInfoHeaderSize);                              // header size
    Put32(out, 4, b.width);                                         // width
    Put32(out, 8, b.height);                                        // height, bottom-up
    Put16(out, 12, 1);                                              // planes
    Put16(out, 14, static_cast<std::uint32_t>(bitCount));           // bits per pixel
    Put32(out, 16, 0);                                              // no compression
    Put32(out, 20, static_cast<std::uint32_t>(rowBytes) * b.height);  // image bytes
    Put32(out, 24, DpiToPelsPerMetre(b.resolutionX ? b.resolutionX : kDefaultDpi));
    Put32(out, 28, DpiToPelsPerMetre(b.resolutionY ? b.resolutionY : kDefaultDpi));
    Put32(out, 32, static_cast<std::uint32_t>(entries));            // colours used
    Put32(out, 36, 0);                                              // important colours
    const bool indexed = b.imageType == kImageTypeIndexed && copy->hasPalette;
    // A 1-bit image's set bits are white: entry 1 is white, so its packed
    // rows go into the bitmap as they are.
    if (bitCount == 1) {
        // Table entries are four bytes, so entry 1 starts four past the header. Entry 0 is not
        // written and has to be black, which relies on the block having been filled with zeros.
        const std::size_t white = kDibInfoHeaderSize + 4;
        out[white] = out[white + 1] = out[white + 2] = std::byte{0xFF};
        for (int y = 0; y < b.height; ++y) {
            // Rows are stored bottom-up: in a picture of three rows, image row 0 lands in stored
            // row 2.
            std::byte* dst = out.data() + kDibInfoHeaderSize + tableBytes +
                             static_cast<std::size_t>(rowBytes) * (b.height - 1 - y);
            if (ReadPackedRow(b, y, row.data(), reinterpret_cast<std::uint8_t*>(dst)) < 0)
                return {};
        }
        return out;
    }
    // Table entries are blue, green, red. Without a palette the table is the ramp i, i, i; at 24
    // bits entries is 0 and the loop does not run.
    for (int i = 0; i < entries; ++i) {
        const std::size_t at = kDibInfoHeaderSize + static_cast<std::size_t>(i) * 4;
        const std::uint8_t r = indexed ? copy->palette[i][0] : static_cast<std::uint8_t>(i);
        const std::uint8_t g = indexed ? copy->palette[i][1] : static_cast<std::uint8_t>(i);
        const std::uint8_t bl = indexed ? copy->palette[i][2] : static_cast<std::uint8_t>(i);
        out[at] = std::byte{bl};
        out[at + 1] = std::byte{g};
        out[at + 2] = std::byte{r};
    }
    for (int y = 0; y < b.height; ++y) {
        if (ReadRow(b, y, row.data()) < 0) {
            out.clear();
            return out;
        }
        std::byte* dst = out.data() + kDibInfoHeaderSize + tableBytes +
                         static_cast<std::size_t>(rowBytes) * (b.height - 1 - y);
        if (bitCount == 8) {
            std::memcpy(dst, row.data(), b.width);
        } else {
            // The store delivers red first and the bitmap wants blue first, so the outer two bytes
            // change places.
            for (int x = 0; x < b.width; ++x) {
                dst[3 * x] = std::byte{row[3 * x + 2]};
                dst[3 * x + 1] = std::byte{row[3 * x + 1]};
                dst[3 * x + 2] = std::byte{row[3 * x]};
            }
        }
    }
    return out;
}

// The palette comes from one of three places: the display palette for deep pictures, the copy
// buffer's own for indexed ones, a grey ramp otherwise. The first and last pass through the
// display lookup; an indexed palette goes out unchanged.
ClipboardPalette ImageToClipboardPalette()
{
    ClipboardPalette p;
    const ClipboardPorts& h = DocumentEngine().clipboard;
    CopyBuffer* copy = h.copyBuffer ? h.copyBuffer() : nullptr;
    if (!copy || copy->buffer.storeHandle <= 0 || copy->buffer.depth < 8)
        return p;
    std::uint8_t lookup[256];
    // Starts as the identity, so that values stay as they are when the lookup port is unset or the
    // current image's display word is nonzero.
    for (int i = 0; i < 256; ++i)
        lookup[i] = static_cast<std::uint8_t>(i);
    const ImageRecord* current = GetCurrentImage();
    if (h.displayLookup && !(current && current->formatDisplayWords[2] != 0))
        h.displayLookup(lookup);
    // Entries beyond the count stay white: a deep picture fills 226, leaving 226 to 255 as set
    // here.
    for (auto& e : p.entries)
        e[0] = e[1] = e[2] = 255;
    const ImageBuffer& b = copy->buffer;
    if (b.depth >= 24) {
        p.count = kClipDisplayPaletteEntries;
        std::uint8_t display[kClipDisplayPaletteEntries][3]{};
        if (h.displayPalette)
            h.displayPalette(display);
        for (int i = 0; i < kClipDisplayPaletteEntries; ++i)
            for (int k = 0; k < 3; ++k)
                p.entries[i][k] = lookup[display[i][k]];
    } else if (b.imageType == kImageTypeIndexed || b.depth > 8) {
        p.count = kPaletteEntries;
        std::memcpy(p.entries, copy->palette, sizeof(p.entries));
    } else {
        p.count = kPaletteEntries;
        for (int i = 0; i < kPaletteEntries; ++i)
            p.entries[i][0] = p.entries[i][1] = p.entries[i][2] = lookup[i];
    }
    return p;
}

// Emptying comes before rendering, so a picture that cannot be rendered does not leave older
// clipboard contents behind. Once opened, the clipboard is closed on the single way out.
int CopyImageToClipboard()
{
    const ClipboardPorts& h = DocumentEngine().clipboard;
    if (!h.open || !h.open())
        return 0;
    if (h.empty)
        h.empty();
    std::vector<std::byte> packed = ImageToPackedDib();
    if (!packed.empty() && h.setDib)
        h.setDib(std::move(packed));
    return h.close ? h.close() : 0;
}

namespace {

// The key is the number the new storage is filed under, and the same key must be given to free it:
// ReadPackedDib uses the record's image number, a paste uses 0.
Status ReadPackedDibKeyed(ImageRecord* record, std::span<const std::byte> packed, std::uint16_t key,
                         bool* translucent)
{
    if (translucent)
        *translucent = false;
    if (!record)
        return kStatusNoMemory;
    DibView v;
    // Parsing must succeed before the resolution fields at offsets 24 and 28 are read from the raw
    // bytes.
    if (Status s = DibParse(packed, v); s < 0)
        return s;
    record->formatCode = kClipFormatCodeBmp;
    record->formatFlags = kClipOptionsReadPacked;
    // Bitmaps of 8 bits or fewer become one byte a pixel and deeper ones 24-bit RGB, so a 1-bit or
    // 4-bit bitmap arrives as an 8-bit indexed image.
    const bool colour = v.bitCount > 8;
    const bool grey = !colour && IsGreyRamp(v);
    const int dpiX = PelsPerMetreToDpi(Get32(packed, 24));
    const int dpiY = PelsPerMetreToDpi(Get32(packed, 28));
    ImageBuffer& b = record->buffers[0];
    b = ImageBuffer{};
    b.depth = colour ? 24 : 8;
    b.imageType = colour ? kImageTypeRgb : grey ? kImageTypeGrey : kImageTypeIndexed;
    b.width = static_cast<std::uint16_t>(v.width);
    b.height = static_cast<std::uint16_t>(v.height);
    b.resolutionX = static_cast<std::uint16_t>(dpiX);
    b.resolutionY = static_cast<std::uint16_t>(dpiY);
    b.bytesPerRow = static_cast<std::uint32_t>((std::uint32_t{b.width} * b.depth + 7) / 8);
    record->imageType = b.imageType;
    record->bitsPerPixel = b.depth;
    record->width = b.width;
    record->height = b.height;
    record->resolutionX = static_cast<std::int16_t>(dpiX);
    record->resolutionY = static_cast<std::int16_t>(dpiY);
    record->currentPlane = kPlaneImage;
    std::memset(record->palette, 0, sizeof(record->palette));
    record->colourCount = 0;
    if (b.imageType == kImageTypeIndexed) {
        record->colourCount = static_cast<std::int16_t>(v.colorCount);
        for (int i = 0; i < v.colorCount; ++i) {
            record->palette[i][0] = v.colors[4 * i + 2];
            record->palette[i][1] = v.colors[4 * i + 1];
            record->palette[i][2] = v.colors[4 * i];
        }
    }
    // A result of 0 or below means no storage; the handle is cleared so that nobody tries to
    // release it.
    if (ImgBufAlloc(&b, false, key) <= 0) {
        b.storeHandle = 0;
        return kStatusNoMemory;
    }
    // The opacity goes into the mask, byte before the colours; the mask
    // plane is made with every buffer, so a bitmap without opacity leaves
    // it whole.
    const bool alpha = v.alpha && (b.modeCode & kTmmMaskBit);
    // With opacity a pixel is four bytes, mask then red, green, blue, so colours start at offset
    // 1; without it they start at 0 in three bytes. Indexed and grey rows use one byte.
    const int channels = colour ? (alpha ? 4 : 3) : 1;
    const int colourAt = alpha ? 1 : 0;
    std::vector<std::uint8_t> row;
    std::vector<std::uint32_t> argb;
    std::vector<std::uint8_t> opacity;
    Status st = TmmSelectPlane(b.storeHandle) < 0 ? kTmmBadHandle : kStatusOk;
    if (st >= 0 && (!TryAssign(row, static_cast<std::size_t>(v.width) * channels) ||
                    !TryAssign(argb, colour ? static_cast<std::size_t>(v.width) : 0) ||
                    !TryAssign(opacity, alpha ? static_cast<std::size_t>(v.width) : 0)))
        st = kStatusNoMemory;
    for (int y = 0; st >= 0 && y < v.height; ++y) {
        const std::uint8_t* src = v.bits + static_cast<std::size_t>(v.rowBytes) * (v.topDown ? y : v.height - 1 - y);
        if (colour) {
            DibDecodeRow(v, y, 0, v.width, argb.data());
            if (alpha)
                DibAlphaRow(v, y, 0, v.width, opacity.data());
            for (int x = 0; x < v.width; ++x) {
                std::uint8_t* out = row.data() + static_cast<std::size_t>(channels) * x;
                if (alpha) {
                    out[0] = opacity[static_cast<std::size_t>(x)];
                    if (out[0] != 255 && translucent)
                        *translucent = true;
                }
                out[colourAt] = static_cast<std::uint8_t>(argb[x] >> 16);
                out[colourAt + 1] = static_cast<std::uint8_t>(argb[x] >> 8);
                out[colourAt + 2] = static_cast<std::uint8_t>(argb[x]);
            }
        } else {
            // Pixels are packed from the high bits down. At 4 bits, pixel 3 lies in byte 3 / 2 = 1
            // with shift 8 - 4 * 2 = 0, the low half.
            const int perByte = 8 / v.bitCount;
            for (int x = 0; x < v.width; ++x) {
                const std::uint8_t byte = src[x / perByte];
                const int shift = 8 - v.bitCount * (x % perByte + 1);
                const int index = (byte >> shift) & ((1 << v.bitCount) - 1);
                // An index past the table shows its last entry's neighbour 0.
                row[x] = static_cast<std::uint8_t>(index < v.colorCount ? index : 0);
            }
        }
        // The channel set must match the row's layout: the mask bit is added only when the row
        // carries an opacity byte before each pixel.
        const std::uint8_t channelSet = colour ? (alpha ? kTmmMaskBit | 0x07 : 0x07) : 0x01;
        if ((st = TmmSelectPlane(b.storeHandle)) >= 0)
            st = TmmWriteMasked(row.data(), static_cast<std::uint16_t>(y), 0, 1, b.width, channelSet);
    }
    // A failed row gives the storage back under the key it was made with, so callers have nothing
    // to free after a negative status.
    if (st < 0) {
        ImgBufFree(&b, false, key);
        b.storeHandle = 0;
        return st;
    }
    return kStatusOk;
}

}  // namespace

Status ReadPackedDib(ImageRecord* record, std::span<const std::byte> packed, bool* translucent)
{
    return ReadPackedDibKeyed(record, packed, record ? record->imageId : 0, translucent);
}

// Works in place, row by row. A store failure leaves the earlier rows already blended; running
// again does not change those, since their mask is 255 by then. Buffers that are empty, not 24-bit
// or without a mask are left alone with success.
Status ClipFlattenOnWhite(const ImageBuffer& buffer)
{
    if (buffer.storeHandle <= 0 || buffer.depth != 24 || !(buffer.modeCode & kTmmMaskBit))
        return kStatusOk;
    constexpr std::uint8_t kMaskAndColour = kTmmMaskBit | 0x07;
    std::vector<std::uint8_t> row;
    if (!TryAssign(row, static_cast<std::size_t>(buffer.width) * 4))
        return kStatusNoMemory;
    for (std::uint16_t y = 0; y < buffer.height; ++y) {
        Status st = TmmSelectPlane(buffer.storeHandle) < 0 ? kTmmBadHandle : kStatusOk;
        if (st >= 0)
            st = TmmReadMasked(row.data(), y, 0, 1, buffer.width, kMaskAndColour);
        if (st < 0)
            return st;
        for (std::size_t x = 0; x < buffer.width; ++x) {
            std::uint8_t* p = row.data() + 4 * x;
            const int a = p[0];
            // The 127 rounds to nearest: a value of 100 at opacity 128 gives (12800 + 32385 + 127)
            // / 255 = 177. Opacity 255 keeps the value, 0 gives 255.
            for (int k = 1; k <= 3; ++k)
                p[k] = static_cast<std::uint8_t>((p[k] * a + 255 * (255 - a) + 127) / 255);
            p[0] = 255;
        }
        if ((st = TmmSelectPlane(buffer.storeHandle)) >= 0)
            st = TmmWriteMasked(row.data(), y, 0, 1, buffer.width, kMaskAndColour);
        if (st < 0)
            return st;
    }
    return kStatusOk;
}

Status PasteImageFromClipboard()
{
    const ClipboardPorts& h = DocumentEngine().clipboard;
    ImageRecord* record = CreateImageRecord();
    if (!record)
        return kStatusNoMemory;
    if (!h.open || !h.open()) {
        FreeImageRecord(record);
        return kStatusOk;
    }
    auto close = [&]() {
        if (h.close)
            h.close();
    };
    if (!h.hasDib || !h.hasDib()) {
        close();
        FreeImageRecord(record);
        return kStatusOk;
    }
    std::vector<std::byte> packed;
    if (!h.getDib || h.getDib(&packed) < 0 || packed.empty()) {
        close();
        FreeImageRecord(record);
        return kStatusNoMemory;
    }
    // The copy buffer belongs to no image: its storage is filed under none,
    // which is how it is released, so pastes do not pile up reservations.
    bool translucent = false;
    const Status st = ReadPackedDibKeyed(record, packed, 0, &translucent);
    CopyBuffer* copy = h.copyBuffer ? h.copyBuffer() : nullptr;
    // A failed read has already freed its storage; a successful one with no copy buffer to take it
    // must be freed here, under key 0.
    if (st < 0 || !copy) {
        if (st >= 0)
            ImgBufFree(&record->buffers[0], false, 0);
        close();
        FreeImageRecord(record);
        return st < 0 ? st : kStatusNoMemory;
    }
    // The old contents go only now, after the new picture has been read, so a failed paste keeps
    // them. They must go before the assignment below overwrites their handle.
    if (h.releaseCopyBuffer)
        h.releaseCopyBuffer();
    copy->buffer = record->buffers[0];
    copy->translucent = translucent;
    copy->hasPalette = record->imageType == kImageTypeIndexed;
    copy->paletteValue = copy->hasPalette ? record->paletteValue : 0;
    copy->colourCount = copy->hasPalette ? record->colourCount : 0;
    if (copy->hasPalette)
        std::memcpy(copy->palette, record->palette, sizeof(copy->palette));
    close();
    // The pixels now belong to the copy buffer.
    FreeImageRecord(record);
    return kStatusOk;
}

