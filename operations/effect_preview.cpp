#include "operations/effect_preview.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <vector>

#include "core/progress.h"
#include "document/image_buffer_storage.h"
#include "document/selection_mask.h"
#include "document/undo_chain.h"
#include "operations/tile_driver.h"
#include "store/rotate_scale.h"
#include "store/store_versions.h"
#include "store/plane_access.h"
#include "store/tile_store.h"

namespace {

// Kinds that render on the whole image and may take long: the user can
// cancel between their cells.
bool CancelsBetweenCells(int kind) { return kind == 12 || kind == 17 || kind == 18; }

// The undo version of a gallery apply is taken quietly: a shortage shows its own message.
constexpr bool kUndoQuiet = true;

std::int16_t S16(int v) { return static_cast<std::int16_t>(v); }

// Whether two versions of one image hold different pixels anywhere, read a
// band of rows at a time.
bool BuffersDiffer(const ImageBuffer& a, const ImageBuffer& b)
{
    constexpr int kBandRows = 16;
    const auto planes = static_cast<std::uint8_t>(a.modeCode & 0x0F);
    const int bytes = std::popcount(static_cast<unsigned>(planes));
    if (a.storeHandle == b.storeHandle || bytes == 0)
        return false;
    std::vector<std::uint8_t> rowsA(static_cast<std::size_t>(a.width) * kBandRows * bytes);
    std::vector<std::uint8_t> rowsB(rowsA.size());
    for (int top = 0; top < a.height; top += kBandRows) {
        const int rows = std::min(kBandRows, a.height - top);
        const auto t = static_cast<std::uint16_t>(top), r = static_cast<std::uint16_t>(rows);
        // An unreadable band counts as a change: the apply is then not skipped.
        if (TmmSelectPlane(a.storeHandle) < 0 || TmmReadMasked(rowsA.data(), t, 0, r, a.width, planes) < 0 ||
            TmmSelectPlane(b.storeHandle) < 0 || TmmReadMasked(rowsB.data(), t, 0, r, b.width, planes) < 0)
            return true;
        if (std::memcmp(rowsA.data(), rowsB.data(), static_cast<std::size_t>(a.width) * rows * bytes) != 0)
            return true;
    }
    return false;
}

}  // namespace

bool ScaleBufferInto(const ImageBuffer& source, const Rect16& rect, int width, int height, ImageBuffer* out)
{
    const int w = rect.right - rect.left;
    const int h = rect.bottom - rect.top;
    if (!out || source.storeHandle <= 0 || w <= 0 || h <= 0 || width <= 0 || height <= 0)
        return false;
    // The copy holds the source's planes, the selection mask among them, so
    // that an effect run on it is weighted by the selection as on the image.
    const std::uint8_t planes = static_cast<std::uint8_t>(source.modeCode & (0x0F | kTmmMaskBit));
    const TmmHandle handle =
        TmmCreateImage(static_cast<std::uint16_t>(height), static_cast<std::uint16_t>(width), 255, 0, 8, planes);
    if (handle <= 0)
        return false;
    ImageBuffer b = source;
    b.serial = 0;
    b.storeHandle = handle;
    b.width = static_cast<std::uint16_t>(width);
    b.height = static_cast<std::uint16_t>(height);
    b.x = 0;
    b.y = 0;
    b.bytesPerRow = static_cast<std::uint32_t>((width * b.depth + 7) / 8);
    b.bounds = Rect16{0, 0, S16(width), S16(height)};
    // Colour numbers cannot be mixed: an indexed picture takes its nearest
    // pixels.
    const bool indexed = source.imageType == kImageTypeIndexed;
    const int interpolation = TmmGetInterpolation();
    if (indexed)
        TmmSetInterpolation(kPixNearest);
    // Each axis is scaled on its own so that the whole rectangle fills the copy.
    Rect16 done;
    ProgressUpdate(kProgressBegin, 0);
    const Status s =
        TmmScaleRegion(source.storeHandle, planes, handle, planes, 0, rect, b.bounds, 0, &done, b.bounds, 0, 0, false);
    ProgressUpdate(kProgressEnd, 0);
    if (indexed)
        TmmSetInterpolation(interpolation);
    if (s != kStatusOk) {
        (void)TmmDeleteImage(handle);
        return false;
    }
    *out = b;
    return true;
}

CEffectPreview::CEffectPreview(EffectPreviewHost* host, ImageRecord* image, const Rect16& area,
                               const Rect16& sourceRect)
    : host_(host), image_(image), sourceRect_(sourceRect), area_(area)
{
    LayoutPreviews();
}

CEffectPreview::~CEffectPreview() { DeleteThumbnail(); }

void CEffectPreview::DeleteThumbnail()
{
    if (thumbnailBuilt_ && thumbnail_.storeHandle > 0)
        (void)TmmDeleteImage(thumbnail_.storeHandle);
    thumbnailBuilt_ = false;
    thumbnail_ = ImageBuffer{};
}

std::uint16_t CEffectPreview::ChannelCode() const
{
    const int depth = image_ ? image_->bitsPerPixel : 8;
    return depth == 32 ? kPreviewCodeInk : depth == 24 ? kPreviewCodeRgb : kPreviewCodeOne;
}

void CEffectPreview::SetCellCount(int count, bool ring)
{
    cellCount_ = std::clamp(count, 1, kPreviewMaxCells);
    ringLayout_ = ring;
    LayoutPreviews();
}

void CEffectPreview::LayoutPreviews()
{
    std::array<int, 3> rowCells{};
    int rows = 0;
    if (ringLayout_) {
        rowCells = {3, 2, 3};
        rows = 3;
    } else {
        rows = (cellCount_ + 2) / 3;
        if (rows <= 1) {
            rows = 1;
            rowCells[0] = cellCount_;
        } else if (rows == 3) {
            rowCells[0] = (cellCount_ - 3) / 2;
            rowCells[1] = 3;
            rowCells[2] = cellCount_ - rowCells[0] - 3;
        } else {
            rowCells[0] = cellCount_ / 2;
            rowCells[1] = cellCount_ - rowCells[0];
        }
    }
    cells_.fill(Rect16{});
    const int gapY = (area_.bottom - kPreviewCellSide * rows - area_.top) / (rows + 1);
    int cell = 0;
    for (int r = 0; r < rows; ++r) {
        const int y = area_.top + gapY + r * (kPreviewCellSide + gapY);
        // The ring's middle row is spaced as a row of three with its middle
        // place left empty.
        const bool ringMiddle = ringLayout_ && r == 1;
        const int n = ringMiddle ? 3 : rowCells[static_cast<std::size_t>(r)];
        const int gapX = (area_.right - kPreviewCellSide * n - area_.left) / (n + 1);
        for (int c = 0; c < rowCells[static_cast<std::size_t>(r)] && cell < kPreviewMaxCells; ++c) {
            const int place = ringMiddle && c == 1 ? 2 : c;
            const int x = area_.left + gapX + place * (kPreviewCellSide + gapX);
            cells_[static_cast<std::size_t>(cell++)] =
                Rect16{S16(x), S16(y), S16(x + kPreviewCellSide), S16(y + kPreviewCellSide)};
        }
    }
    selected_ = cellCount_ / 2;
}

void CEffectPreview::SetSelected(int index)
{
    if (index >= 0 && index < cellCount_)
        selected_ = index;
}

void CEffectPreview::SelectMiddle()
{
    const int old = selected_;
    selected_ = cellCount_ / 2;
    if (old != selected_ && host_) {
        host_->DrawCellFrame(old);
        host_->DrawCellFrame(selected_);
    }
}

void CEffectPreview::SetRect(const Rect16& rect)
{
    sourceRect_ = rect;
    DeleteThumbnail();
}

bool CEffectPreview::BuildThumbnail(ImageBuffer* buffer)
{
    if (!image_ || !buffer)
        return false;
    const int w = sourceRect_.right - sourceRect_.left;
    const int h = sourceRect_.bottom - sourceRect_.top;
    if (w <= 0 || h <= 0)
        return false;
    const double scale = static_cast<double>(kPreviewCellSide) / std::max(w, h);
    const int tw = std::max(1, static_cast<int>(w * scale));
    const int th = std::max(1, static_cast<int>(h * scale));
    return ScaleBufferInto(image_->buffers[0], sourceRect_, tw, th, buffer);
}

Rect16 CEffectPreview::PictureRect(int index, int width, int height) const
{
    const Rect16& cell = Cell(index);
    const int left = cell.left + (kPreviewCellSide - width) / 2;
    const int top = cell.top + (kPreviewCellSide - height) / 2;
    return Rect16{S16(left), S16(top), S16(left + width), S16(top + height)};
}

bool CEffectPreview::RenderPreviews()
{
    if (!thumbnailBuilt_) {
        if (!BuildThumbnail(&thumbnail_))
            return false;
        thumbnailBuilt_ = true;
    }
    for (int i = 0; i < cellCount_; ++i) {
        work_ = ImageBuffer{};
        if (applyToThumbnail_) {
            const TmmHandle version = TmmNewVersion(thumbnail_.storeHandle);
            if (version > 0) {
                work_ = thumbnail_;
                work_.storeHandle = version;
                // A failed cell shows what its work buffer holds.
                (void)ApplyToRect(work_, work_.bounds, thumbnail_, thumbnail_.bounds, i);
            }
        } else {
            cellVersionMade_ = false;
            // A failed cell shows the picture as its effect left it.
            (void)ApplyCell(i);
            if (!BuildThumbnail(&work_))
                work_ = ImageBuffer{};
            // Only a version the cell made is stepped back: without one the
            // step would undo the user's own last change.
            if (cellVersionMade_)
                StepBack();
            cellVersionMade_ = false;
        }
        if (host_) {
            if (work_.storeHandle > 0)
                host_->DrawCell(i);
            host_->DrawCellFrame(i);
        }
        if (work_.storeHandle > 0)
            (void)TmmDeleteImage(work_.storeHandle);
        work_ = ImageBuffer{};
        if (CancelsBetweenCells(kind_) && ProgressPump() != 0)
            return false;
    }
    return true;
}

bool CEffectPreview::HitTest(Point16 point)
{
    for (int i = 0; i < cellCount_; ++i) {
        const Rect16& c = Cell(i);
        if (point.x >= c.left && point.x < c.right && point.y >= c.top && point.y < c.bottom) {
            if (i == selected_)
                return false;
            const int old = selected_;
            selected_ = i;
            if (host_) {
                host_->DrawCellFrame(old);
                host_->DrawCellFrame(i);
            }
            return true;
        }
    }
    return false;
}

void CEffectPreview::OnDoubleClick(Point16 point)
{
    (void)HitTest(point);
    // The gallery shows nothing for an apply that failed: the image is as it was.
    (void)ApplySelected();
    Refresh();
}

void CEffectPreview::StepBack()
{
    Rect16 changed;
    // Stepping back to the checkpoint; should that fail, the caller's answer
    // is still the effect's own.
    (void)UndoStepVersion(image_, &changed, kUndoCommandUndo);
    (void)ImgBufFreeNewerVersions(&image_->buffers[0]);
}

Status CEffectPreview::ApplySelected()
{
    if (!image_)
        return kKernelRefused;
    const ImageBuffer before = image_->buffers[0];
    if (const Status s = UndoBeginChange(image_, kGalleryUndoCode, static_cast<std::uint8_t>(ChannelCode()),
                                         kUndoQuiet);
        s != kStatusOk)
        return s;
    const ImageBuffer& target = image_->buffers[0];
    const Status s = ApplyToRect(target, target.bounds, before, before.bounds, selected_);
    if (s != kStatusOk) {
        StepBack();
        return s;
    }
    // The apply stands whether or not the journal could take it.
    (void)RecordCell(selected_);
    image_->modified = 1;
    SelectMiddle();
    return kStatusOk;
}

Status CEffectPreview::ApplyCell(int index)
{
    if (!image_)
        return kKernelRefused;
    const ImageBuffer before = image_->buffers[0];
    if (const Status s = UndoBeginChange(image_, kGalleryUndoCode, static_cast<std::uint8_t>(ChannelCode()),
                                         kUndoQuiet);
        s != kStatusOk)
        return s;
    // The version is made: the renderer steps it back whatever the effect answers.
    cellVersionMade_ = true;
    return ApplyToRect(image_->buffers[0], sourceRect_, before, sourceRect_, index);
}

void CEffectPreview::Refresh()
{
    if (host_)
        host_->TransformPreview(0, 0, 0);
}

Status CEffectPreview::RecordCell(int /*index*/) { return kStatusOk; }

bool CEffectPreview::PreviewSelected(int width, int height, ImageBuffer* out, bool* changed)
{
    if (!image_ || !out)
        return false;
    const ImageBuffer before = image_->buffers[0];
    if (UndoBeginChange(image_, kGalleryUndoCode, static_cast<std::uint8_t>(ChannelCode()), kUndoQuiet) !=
        kStatusOk)
        return false;
    const ImageBuffer& target = image_->buffers[0];
    previewing_ = true;
    const Status applied = ApplyToRect(target, target.bounds, before, before.bounds, selected_);
    previewing_ = false;
    bool ok = applied == kStatusOk &&
              target.width == before.width && target.height == before.height;
    const Rect16 whole{0, 0, S16(target.width), S16(target.height)};
    if (ok)
        ok = ScaleBufferInto(target, whole, width, height, out);
    if (ok && changed)
        *changed = BuffersDiffer(before, target);
    StepBack();
    return ok;
}

Status CEffectPreview::ApplyEffect(const ImageBuffer& target, const Rect16& targetRect, const ImageBuffer& source,
                                   const Rect16& sourceRect, std::int16_t id, EffectBlock block) const
{
    const bool progress = !previewing_ && targetRect.right - targetRect.left > kPreviewCellSide;
    return ApplyEffectById(target, targetRect, source, sourceRect, ChannelCode(), progress, false,
                           image_ && HasSelection(image_), id, block);
}

Status CEffectPreview::RecordEffect(std::int16_t id, EffectBlock block) const
{
    return JournalRecordEffect(image_, ChannelCode(), id, block);
}
