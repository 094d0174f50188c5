/*
 * Gives an image file its small picture for drawing, printing and handing out. The object holds
 * three things apart: preview bits, a thumbnail image in the image store, and a scaled copy made
 * for one use. MakeScaledPreview joins them: it takes the bits, else asks LoadPreview once, else
 * copies the thumbnail out, and shrinks the result into the caller's rectangle. Drawing, printing
 * and GetPreviewFitted start from it, then free the scaled copy or hand it over. Converting,
 * thumbnail making and drawing itself go through the hooks that Formats() returns.
 */
#include "formats/image_file.h"

#include <algorithm>
#include <cstring>
#include <string>

#include "document/image_buffer_storage.h"
#include "document/selection_mask.h"
#include "formats/ports.h"
#include "platform/color.h"
#include "platform/strings.h"
#include "store/region_buffers.h"

namespace {

FormatsPorts& Hooks() { return Formats(); }

// The 0 for another depth is what PreviewUsable turns down, so the scaling code behind that check
// meets only 1 or 3.
int PreviewBytesPerPixel(std::uint16_t bits)
{
    return bits == 24 ? 3 : bits == 8 ? 1 : 0;
}

// What a preview block must hold before a byte of it is read: previews come
// from files, so their numbers are not trusted.
bool PreviewUsable(BlockHandle block, std::uint16_t width, std::uint16_t bytesPerRow, std::uint16_t height,
                   std::uint16_t bits)
{
    const int bpp = PreviewBytesPerPixel(bits);
    if (!block || bpp == 0 || width == 0 || height == 0)
        return false;
    // A row may be padded but not short: 100 pixels of 24 bits need at least 300 bytes, and 50
    // such rows a block of 15000. The scaling loop indexes by these numbers without testing again.
    if (std::size_t{bytesPerRow} < std::size_t{width} * static_cast<std::size_t>(bpp))
        return false;
    return BlockSize(block) >= std::size_t{bytesPerRow} * height;
}

}  // namespace


CImageFileBase::CImageFileBase() : imageId_(NextImageId()) {}

// The thumbnail has no empty value of its own, so thumbnailHeld_ decides whether there is one to
// free.
CImageFileBase::~CImageFileBase()
{
    FreeScaledPreview();
    DropPreview();
    if (thumbnailHeld_)
        ImgBufFree(&thumbnail_, false, imageId_);
}

void CImageFileBase::SetName(const CFileSpec& name) { stream_.SetPath(name); }

void CImageFileBase::SetNameFromInfo(const CFileSpec::InfoRecord& info) { stream_.SetPath(CFileSpec(info)); }

void CImageFileBase::SetPathText(const char* text) { stream_.SetPath(CFileSpec(text)); }

// Tries a real open and closes the stream at once: a 1 tells only that the file could be opened at
// that moment.
int CImageFileBase::CanOpen()
{
    if (!stream_.Open(kFileModeRead))
        return 0;
    stream_.Close();
    return 1;
}

void CImageFileBase::FitRectToImage(Rect16&) {}

// The four sizes stay unset, which is harmless because MakeScaledPreview takes them over only when
// a block comes back.
BlockHandle CImageFileBase::LoadPreview(std::uint16_t*, std::uint16_t*, std::uint16_t*, std::uint16_t*)
{
    return 0;
}

// With this body LoadImageForPreview stops at the read and reports kStatusFileError.
Status CImageFileBase::ReadImage(ImageRecord*, std::int16_t, std::int16_t, const void*)
{
    return kStatusFileError;
}

std::uint32_t CImageFileBase::Extension() { return stream_.GetExtension(); }
std::int64_t CImageFileBase::Size() { return stream_.GetSize(); }
std::int64_t CImageFileBase::ModifiedTime() { return stream_.GetModifiedTime(); }
std::int64_t CImageFileBase::CreatedTime() { return stream_.GetCreatedTime(); }
std::int64_t CImageFileBase::AccessedTime() { return stream_.GetAccessedTime(); }
std::int16_t CImageFileBase::PageCount() { return 1; }
void CImageFileBase::SelectPage(std::int16_t) {}
std::uint32_t CImageFileBase::GetExtraBlock(std::span<std::uint8_t, kImageFileExtraBlockBytes>) { return 0; }
CImageFileBase* CImageFileBase::Self(std::uint32_t) { return nullptr; }

// Looks only at the bits held now: a thumbnail, or a stored preview not loaded yet, does not
// count.
int CImageFileBase::HasPreview() const
{
    return preview_.bits && BlockIsValid(preview_.bits) ? 1 : 0;
}

// Clearing loadTried as well lets the next MakeScaledPreview ask LoadPreview again. The thumbnail
// and the scaled copy stay.
void CImageFileBase::DropPreview()
{
    if (preview_.bits)
        BlockFree(preview_.bits);
    preview_.bits = 0;
    preview_.loadTried = 0;
}

// Keeps the preview in memory first and writes the thumbnail file only when that worked. A failure
// to keep is returned as it is; otherwise the result is the hook's, or 0 without a hook.
int CImageFileBase::SetPreview(std::span<const std::uint8_t> bits, std::uint16_t width, std::uint16_t bytesPerRow,
                               std::uint16_t height, std::uint16_t bitsPerPixel)
{
    if (const int kept = KeepPreview(bits, width, bytesPerRow, height, bitsPerPixel); kept != 0)
        return kept;
    if (!Hooks().writeThumbnailFile)
        return 0;
    // KeepPreview has already refused a span shorter than this, so first() stays within its
    // bounds.
    const std::size_t bytes = std::size_t{bytesPerRow} * height;
    return Hooks().writeThumbnailFile(*this, bits.first(bytes), width, bytesPerRow, height, bitsPerPixel);
}

// The old preview goes before the new one is checked, so a failure leaves none at all, and bits
// must not point into the preview held so far.
int CImageFileBase::KeepPreview(std::span<const std::uint8_t> bits, std::uint16_t width, std::uint16_t bytesPerRow,
                                std::uint16_t height, std::uint16_t bitsPerPixel)
{
    DropPreview();
    preview_.width = width;
    preview_.bytesPerRow = bytesPerRow;
    preview_.height = height;
    preview_.bitsPerPixel = bitsPerPixel;
    // The size is kept in full: a 16-bit size wraps for previews above 64 KB.
    const std::size_t bytes = std::size_t{bytesPerRow} * height;
    if (bits.size() < bytes)
        return kStatusNoMemory;
    const BlockHandle block = BlockAlloc(bytes);
    if (!block)
        return kStatusNoMemory;
    {
        BlockLockGuard lock(block);
        if (!lock) {
            BlockFree(block);
            return kStatusNoMemory;
        }
        // An empty span may carry a null pointer, which memcpy must not be given even for zero
        // bytes.
        if (bytes)
            std::memcpy(lock.get(), bits.data(), bytes);
    }
    preview_.bits = block;
    return 0;
}

// Takes over the thumbnail's storage: the next call or the destructor frees it, so the caller must
// not. Preview bits, when there are some, still go before it in MakeScaledPreview.
void CImageFileBase::AdoptThumbnail(const ImageBuffer& thumbnail)
{
    if (thumbnailHeld_)
        ImgBufFree(&thumbnail_, false, imageId_);
    thumbnail_ = thumbnail;
    thumbnailHeld_ = 1;
}

// Borrows a region of the image store, has the whole thumbnail fetched into it and copies that to
// a new block, which the caller must free. 0 means no thumbnail or a failed step.
BlockHandle CImageFileBase::PreviewFromThumbnail()
{
    if (!thumbnailHeld_)
        return 0;
    const ImageBuffer& t = thumbnail_;
    const int bpp = t.depth >= 24 ? 3 : 1;
    const std::size_t bytes = std::size_t{t.width} * t.height * static_cast<std::size_t>(bpp);
    // The whole image is fetched as one region, so one that needs more than the loan's size is
    // refused.
    if (bytes == 0 || bytes > kThumbnailRegionBytes)
        return 0;
    TmmRegionLoan region(t.storeHandle, kThumbnailRegionBytes, kTmmViewRgb);
    if (region.status() != kStatusOk)
        return 0;
    region->callerFlag = 0;
    region->requested = bpp == 3 ? 7 : 1;
    region->rows = t.height;
    region->columns = t.width;
    region->rect = Rect16{0, 0, static_cast<std::int16_t>(t.width), static_cast<std::int16_t>(t.height)};
    if (TmmGetRegion(region.get()) < 0)
        return 0;
    const BlockHandle block = BlockAlloc(bytes);
    if (!block)
        return 0;
    BlockLockGuard lock(block);
    if (!lock) {
        BlockFree(block);
        return 0;
    }
    // The rows are taken as packed, width times bytes per pixel, the same row size that
    // MakeScaledPreview works out for a thumbnail.
    std::memcpy(lock.get(), region->data, bytes);
    return block;
}

// On success rect is the centred area the picture fills and out describes the scaled copy. The
// copy belongs to this object, and out->bits points into it, so the caller must finish with it
// before FreeScaledPreview or another scaling.
int CImageFileBase::MakeScaledPreview(Rect16& rect, PreviewDescription* out)
{
    // 1. Bits the system dropped count as none, and may be loaded again.
    if (preview_.bits && !BlockIsValid(preview_.bits)) {
        preview_.bits = 0;
        preview_.loadTried = 0;
    }
    // 2. A file kind is asked for its stored preview once.
    if (!preview_.bits && !preview_.loadTried) {
        // Set before the call, so that a failed load is not repeated. Such a failure ends this
        // call with 0; the next one finds the flag set and goes on to the thumbnail.
        preview_.loadTried = 1;
        std::uint16_t w = 0, bpr = 0, h = 0, bits = 0;
        const BlockHandle loaded = LoadPreview(&w, &bpr, &h, &bits);
        if (!loaded)
            return 0;
        preview_.bits = loaded;
        preview_.width = w;
        preview_.bytesPerRow = bpr;
        preview_.height = h;
        preview_.bitsPerPixel = bits;
    }
    // 3. Else the thumbnail image, copied out for this one use.
    BlockHandle source = preview_.bits;
    std::uint16_t W = preview_.width, H = preview_.height, rowBytes = preview_.bytesPerRow;
    std::uint16_t bits = preview_.bitsPerPixel;
    bool fromThumbnail = false;
    if (!source) {
        if (!thumbnailHeld_)
            return 0;
        source = PreviewFromThumbnail();
        if (!source)
            return 0;
        fromThumbnail = true;
        W = thumbnail_.width;
        H = thumbnail_.height;
        bits = thumbnail_.depth >= 24 ? 24 : 8;
        // A product above 65535 would wrap to a row shorter than its pixels, which PreviewUsable
        // then turns down.
        rowBytes = static_cast<std::uint16_t>(W * PreviewBytesPerPixel(bits));
    }
    // Only the copy made from the thumbnail is freed here; preview_.bits stays with the object.
    // Each return from here on has to call this first.
    auto release = [&] {
        if (fromThumbnail)
            BlockFree(source);
    };
    if (!PreviewUsable(source, W, rowBytes, H, bits)) {
        release();
        return 0;
    }

    // 4. The step: 8.8 fixed point, in 32 bits so that a tall, narrow preview
    // cannot wrap a factor into a small one.
    const std::int32_t RW = std::max<std::int32_t>(0, rect.right - rect.left);
    const std::int32_t RH = std::max<std::int32_t>(0, rect.bottom - rect.top);
    std::uint32_t step = 0;
    std::int32_t outW = W;
    std::int32_t outH = H;
    // A preview that fits is never enlarged. Otherwise the smaller factor wins: 200 by 100 into
    // 100 by 100 gives SX 128 and SY 256, so the step is 128 and the result 100 by 50. Truncation
    // can cost a pixel: 300 by 300 into the same square gives 85, and a width of 99.
    if (!(W <= RW && H <= RH)) {
        const std::uint32_t SX = static_cast<std::uint32_t>(RW) * kPreviewStepOne / W;
        const std::uint32_t SY = static_cast<std::uint32_t>(RH) * kPreviewStepOne / H;
        if (SY > SX) {
            step = SX;
            outW = RW;
            outH = static_cast<std::int32_t>(SX * H / kPreviewStepOne);
        } else {
            step = SY;
            outH = RH;
            outW = static_cast<std::int32_t>(SY * W / kPreviewStepOne);
        }
    }
    // A rectangle too small for one pixel of the preview shows nothing.
    if (outW < 1 || outH < 1) {
        release();
        return 0;
    }

    // 5. Centred in the rectangle.
    if (outW < RW) {
        // The right edge is set from the new left one, so the order matters. The rectangle stays
        // changed even if an allocation below fails.
        rect.left = static_cast<std::int16_t>(rect.left + (RW - outW) / 2);
        rect.right = static_cast<std::int16_t>(rect.left + outW);
    }
    if (outH < RH) {
        rect.top = static_cast<std::int16_t>(rect.top + (RH - outH) / 2);
        rect.bottom = static_cast<std::int16_t>(rect.top + outH);
    }

    // 6. The scaled block, sized in full.
    const int bpp = PreviewBytesPerPixel(bits);
    const std::size_t outRow = static_cast<std::size_t>(outW) * static_cast<std::size_t>(bpp);
    // Pointers from an earlier PreviewDescription end here.
    FreeScaledPreview();
    const BlockHandle scaled = BlockAlloc(outRow * static_cast<std::size_t>(outH));
    if (!scaled) {
        release();
        return 0;
    }
    auto* dst = static_cast<std::uint8_t*>(BlockLock(scaled));
    const auto* src = static_cast<const std::uint8_t*>(BlockLock(source));
    if (!dst || !src) {
        if (src)
            BlockUnlock(source);
        BlockFree(scaled);
        release();
        return 0;
    }

    // 7. Whole-pixel skipping: after each pixel (row) the accumulator gains
    // the step; reaching 256 moves the source on by one, otherwise by two.
    // The source position is held at the last pixel and row, which the
    // truncated step can otherwise pass by one at the far edge.
    std::uint32_t rowAcc = step;
    std::size_t sourceRow = 0;
    std::uint8_t* o = dst;
    for (std::int32_t y = 0; y < outH; ++y) {
        const std::uint8_t* in = src + std::min<std::size_t>(sourceRow, H - 1u) * rowBytes;
        std::uint32_t colAcc = 0;
        std::size_t sourceColumn = 0;
        for (std::int32_t x = 0; x < outW; ++x) {
            const std::size_t c = std::min<std::size_t>(sourceColumn, W - 1u);
            // Colour bytes pass unchanged, while an 8-bit value is halved, 255 becoming 127.
            if (bpp == 3) {
                o[0] = in[c * 3];
                o[1] = in[c * 3 + 1];
                o[2] = in[c * 3 + 2];
                o += 3;
            } else {
                *o++ = static_cast<std::uint8_t>(in[c] >> 1);
            }
            // A step of 0 means unscaled here. A factor truncated to 0 cannot arrive, since it
            // also makes the other side 0 and the call has returned by then.
            if (step) {
                colAcc += step;
                sourceColumn += colAcc >= kPreviewStepOne ? 1 : 2;
                colAcc &= 0xFF;
            } else {
                ++sourceColumn;
            }
        }
        if (step) {
            const std::uint32_t sum = rowAcc + step;
            sourceRow += sum < kPreviewStepOne ? 2 : 1;
            rowAcc = sum & 0xFF;
        } else {
            ++sourceRow;
        }
    }

    // 8. A preview made from the thumbnail image is not kept.
    BlockUnlock(source);
    release();

    // 9.
    scaled_ = scaled;
    out->width = static_cast<std::int16_t>(outW);
    out->height = static_cast<std::int16_t>(outH);
    out->bytesPerRow = static_cast<std::int32_t>(outRow);
    out->bitsPerPixel = static_cast<std::int16_t>(bpp == 3 ? 24 : 8);
    out->channels = static_cast<std::int16_t>(bpp);
    out->bits = dst;
    return 1;
}

void CImageFileBase::FreeScaledPreview()
{
    if (!scaled_)
        return;
    BlockFree(scaled_);
    scaled_ = 0;
}

// Hands the scaled copy to the caller, who must free it. The outputs are written only on success.
BlockHandle CImageFileBase::GetPreviewFitted(std::int16_t* width, std::int32_t* bytesPerRow, std::int16_t* height,
                                             std::int16_t* bitsPerPixel)
{
    Rect16 rect{0, 0, kPreviewFittedSide, kPreviewFittedSide};
    PreviewDescription d;
    if (!MakeScaledPreview(rect, &d))
        return 0;
    *width = d.width;
    *bytesPerRow = d.bytesPerRow;
    *height = d.height;
    *bitsPerPixel = d.bitsPerPixel;
    const BlockHandle block = scaled_;
    BlockUnlock(block);
    // Forgetting the handle keeps FreeScaledPreview and the destructor from freeing a block that
    // is now the caller's.
    scaled_ = 0;
    return block;
}

// Reads the image in thumbnail mode into a temporary record, brings it to 24 bits if needed and
// lets the makeThumbnail hook work from it. A missing hook that is needed counts as
// kStatusUnsupported; readStatus may be null.
int CImageFileBase::LoadImageForPreview(Status* readStatus)
{
    Status ignored = kStatusOk;
    Status& told = readStatus ? *readStatus : ignored;
    told = kStatusOk;
    ImageRecord* record = CreateImageRecord();
    if (!record) {
        told = kStatusNoMemory;
        return 0;
    }
    if (const Status read = ReadImage(record, 0, kLoadModeThumbnail, nullptr); read != kStatusOk) {
        FreeImageRecord(record);
        told = read;
        return 0;
    }
    const FormatsPorts& hooks = Hooks();
    Status status = kStatusOk;
    if (record->bitsPerPixel != 24)
        status = hooks.convertTo24 ? hooks.convertTo24(record) : kStatusUnsupported;
    if (status == kStatusOk)
        status = hooks.makeThumbnail ? hooks.makeThumbnail(*this, record) : kStatusUnsupported;
    // Reached after a failed conversion or thumbnail too, so the pixels and the mask are released
    // either way, before the record that refers to them.
    ImgBufFree(&record->buffers[0], false, record->imageId);
    SelectionFreeMask(record);
    FreeImageRecord(record);
    told = status;
    return status == kStatusOk ? 1 : 0;
}

int CImageFileBase::DrawPreview(ViewContext* context, Rect16& rect, bool load)
{
    PreviewDescription d;
    if (!MakeScaledPreview(rect, &d)) {
        // The first try has used up the stored preview's one chance, so this second one can reach
        // a thumbnail made by the load.
        if (!load || !LoadImageForPreview() || !MakeScaledPreview(rect, &d))
            return 0;
    }
    ImageRecord temporary{};
    temporary.bitsPerPixel = d.bitsPerPixel >= 24 ? 24 : 8;
    if (temporary.bitsPerPixel == 8)
        d.bitsPerPixel = 8;

    // The context shows the temporary record only while the rows are drawn:
    // it must not keep pointing at it once this call has returned.
    ImageRecord* const shownImage = context->image;
    const Rect16 shownFrame = context->frame;
    context->image = &temporary;
    context->frame = Rect16{0, 0, kPreviewViewExtent, kPreviewViewExtent};
    if (Hooks().drawPreviewRows)
        Hooks().drawPreviewRows(context, d, rect.left, rect.top);
    context->image = shownImage;
    context->frame = shownFrame;

    // Only now, since the hook reads its rows through d.bits, which lies in this block.
    FreeScaledPreview();
    return 1;
}

// Unlike DrawPreview, does not read the image to make a thumbnail: without a preview at hand
// nothing is printed.
void CImageFileBase::PrintPreview(Rect16& rect)
{
    PreviewDescription d;
    if (!MakeScaledPreview(rect, &d))
        return;
    if (Hooks().printDrawPreview)
        Hooks().printDrawPreview(d, rect.left, rect.top);
    FreeScaledPreview();
}

// This port and the next are called without a test, so both must be set before a placeholder is
// drawn.
void CImageFileBase::DrawPlaceholderOn(Dc& dc, Rect16& rect) { Formats().drawPlaceholder(*this, dc, rect); }

void CImageFileBase::DrawPlaceholder(Hwnd window, Rect16& rect) { Formats().drawPlaceholderOnWindow(*this, window, rect); }

std::string ImageRecordFileName(const ImageRecord& record)
{
    // The length is bounded because a path that fills the array may have no terminator.
    const std::string path(record.path, ::strnlen(record.path, kImagePathChars));
    // The colon counts as a separator, so "C:photo.gif" gives "photo.gif"; a path that ends in a
    // separator gives an empty name.
    const std::size_t cut = path.find_last_of("/\\:");
    return cut == std::string::npos ? path : path.substr(cut + 1);
}
