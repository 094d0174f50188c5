#include "operations/effect_gallery.h"

#include <algorithm>
#include <array>

#include "document/image_buffer_storage.h"
#include "document/journal.h"
#include "document/undo_chain.h"
#include "operations/image_transform.h"
#include "store/plane_access.h"
#include "store/store_versions.h"

namespace {

constexpr GalleryKindInfo kKinds[] = {
    {0, 20033, 0, 33199, 33199},   {1, 20034, 1, 33202, 33202},   {2, 20035, 2, 33203, 33203},
    {3, 20036, 3, 33223, 33223},   {4, 20037, 4, 33182, 33182},   {5, 20038, 5, 33178, 33178},
    {6, 20039, 6, 32818, 33226},   {7, 20040, 7, 33224, 33224},   {8, 20041, 8, 33191, 33191},
    {9, 20042, 9, 33204, 33204},   {10, 20043, 10, 32813, 0},     {11, 20044, 11, 33188, 0},
    {12, 20045, 12, 32865, 0},     {13, 20046, 13, 33196, 33190}, {14, 20047, 14, 33190, 33196},
    {15, 20048, -1, 0, 0},         {16, 20049, -1, 0, 0},         {17, 20050, 15, 32834, 0},
    {18, 20051, 26, 32835, 0},     {19, 20052, 20, 32837, 0},     {20, 20053, 21, 32838, 0},
    {21, 20054, 19, 32839, 0},     {22, 20055, -1, 0, 0},         {23, 20056, 18, 0, 0},
    {24, 20057, 1, 32846, 0},      {25, 20078, 39, 33201, 33201}, {26, 20079, 40, 33225, 33225},
    {27, 20083, 22, 33197, 33197}, {28, 20084, 23, 33176, 33176}, {29, 20085, 24, 33180, 33180},
    {30, 20086, 25, 33181, 33181}, {31, 20051, 26, 33183, 33183}, {32, 20082, 27, 33184, 33184},
    {33, 20088, 28, 33186, 33186}, {34, 20089, 29, 33187, 33187}, {35, 20091, 30, 33188, 33188},
    {36, 20092, 31, 33189, 33189}, {37, 20093, 32, 33192, 33192}, {38, 20090, 33, 33193, 33193},
    {39, 20096, 34, 33194, 33194}, {40, 20094, 35, 33195, 33195}, {41, 20095, 36, 33200, 33200},
    {42, 20103, 38, 33198, 33198}, {43, 20081, 37, 33179, 33179},
};
static_assert(std::size(kKinds) == kGalleryKinds);

constexpr int kMode0[] = {0, 1, 2, 6};
constexpr int kMode1[] = {18, 12, 17, 19, 20, 21};
constexpr int kMode2[] = {7, 8, 9, 10, 11, 13, 14, 4, 24};
constexpr int kMode3[] = {0,  1,  2,  8,  9,  4,  13, 14, 7,  3,  25, 5,  6,  26, 27, 28,
                          29, 30, 31, 32, 33, 34, 35, 36, 37, 38, 39, 40, 41, 42, 43};

// The smallest previewed rectangle, and the square the previews start on.
constexpr int kMinimumSide = 16;
constexpr int kStartSide = 64;
// Physical sizes are kept in twips.
constexpr int kTwipsPerInch = 1440;

std::int16_t S16(int v) { return static_cast<std::int16_t>(v); }

}  // namespace

const GalleryKindInfo* GalleryKind(int kind)
{
    return kind >= 0 && kind < kGalleryKinds ? &kKinds[kind] : nullptr;
}

std::span<const int> GalleryModeKinds(int mode)
{
    switch (mode) {
    case 0:
        return kMode0;
    case 1:
        return kMode1;
    case 2:
        return kMode2;
    default:
        return kMode3;
    }
}

bool GalleryCanUseKind(const ImageRecord* image, int kind)
{
    if (!image || image->imageType == kImageTypeBitmap || image->bitsPerPixel < 8)
        return false;
    const bool deep = image->bitsPerPixel >= 24;
    // The median by size and the mode filter take an indexed image's colour
    // numbers as they are; every other kind needs levels to work on.
    if (kind == 32 || kind == 36)
        return deep || image->imageType == kImageTypeGrey || image->imageType == kImageTypeIndexed;
    return deep || image->imageType == kImageTypeGrey;
}

int GalleryFirstUsableKind(const ImageRecord* image, int mode, bool (*built)(int kind))
{
    for (int kind : GalleryModeKinds(mode))
        if (GalleryCanUseKind(image, kind) && (!built || built(kind)))
            return kind;
    return -1;
}

// ---- the session ----------------------------------------------------------------------

void GallerySession::Begin(ImageRecord* image)
{
    image_ = image;
    saved_ = image->buffers[0];
    journalLast_ = nullptr;
    if (image->journal) {
        image->journal->SetMark();
        journalLast_ = image->journal->Last();
    }
    UndoSetProtectedVersion(saved_.storeHandle);
    // An apply makes a new version, and a new version drops every newer one:
    // the steps undone before the gallery wait outside the chain, kept off
    // the discardable list, until the gallery closes.
    redo_ = 0;
    if (const TmmHandle newer = TmmNextVersion(saved_.storeHandle); newer > 0 &&
        TmmUnlinkNewer(saved_.storeHandle) == kStatusOk) {
        redo_ = newer;
        for (TmmHandle v = newer; v > 0; v = TmmNextVersion(v))
            (void)TmmUnmarkDiscardable(v);
    }
}

void GallerySession::GiveBackRedo()
{
    const TmmHandle redo = redo_;
    redo_ = 0;
    if (redo <= 0)
        return;
    const TmmHandle live = image_->buffers[0].storeHandle;
    if (TmmLinkVersions(live, redo) != kStatusOk) {
        // Not to be had back: the steps go rather than linger unreachable.
        ImageBuffer chain{};
        chain.storeHandle = redo;
        (void)ImgBufFreeNewerVersions(&chain);
        (void)TmmUnmarkDiscardable(redo);
        for (TmmHandle m; (m = TmmRingNext(redo)) > 0 && (m & ~7) != (redo & ~7);) {
            (void)TmmUnmarkDiscardable(m);
            if (TmmDeleteImage(m) < 0)
                break;
        }
        (void)TmmDeleteImage(redo);
        return;
    }
    // As after an Undo: the step Redo takes next stays, the ones beyond it
    // may be discarded first.
    for (TmmHandle v = TmmNextVersion(redo); v > 0; v = TmmNextVersion(v)) {
        (void)TmmUnmarkDiscardable(v);
        (void)TmmMarkDiscardable(v);
    }
    TmmSelectPlane(live);
}

void GallerySession::DropRedo()
{
    if (redo_ <= 0)
        return;
    // Linked after the current version, they go as every undone step goes
    // when a change is made.
    if (TmmLinkVersions(image_->buffers[0].storeHandle, redo_) == kStatusOk) {
        redo_ = 0;
        (void)ImgBufFreeNewerVersions(&image_->buffers[0]);
        TmmSelectPlane(image_->buffers[0].storeHandle);
        return;
    }
    GiveBackRedo();
}

void GallerySession::CollapseVersions()
{
    const TmmHandle saved = saved_.storeHandle;
    const TmmHandle live = image_->buffers[0].storeHandle;
    // With nothing kept there is nothing to collapse: the saved version is
    // the current one, and the step before it stays the one Undo takes next.
    if (live == saved && TmmNextVersion(live) <= 0)
        return;
    if (const TmmHandle older = TmmPrevVersion(saved); older > 0 && live != saved)
        (void)TmmMarkDiscardable(older);
    // The versions between the live one and the saved one go, each cut out
    // of the chain before it is deleted. With nothing applied the live
    // version is the saved one and nothing lies between: the versions
    // older than it are the steps made before the gallery, which stay.
    for (TmmHandle v = live != saved ? TmmPrevVersion(live) : 0; v > 0 && v != saved;) {
        const TmmHandle next = TmmPrevVersion(v);
        (void)TmmUnlinkNewer(v);
        if (next > 0)
            (void)TmmUnlinkNewer(next);
        (void)TmmDeleteImage(v);
        v = next;
    }
    if (const TmmHandle newer = TmmNextVersion(live); newer > 0) {
        (void)TmmUnlinkNewer(live);
        (void)TmmMarkDiscardable(newer);
    }
    if (live != saved && TmmPrevVersion(live) != saved)
        (void)TmmLinkVersions(saved, live);
}

void GallerySession::Ok()
{
    if (!image_)
        return;
    CollapseVersions();
    if (image_->buffers[0].storeHandle == saved_.storeHandle)
        GiveBackRedo();
    else
        DropRedo();
    UndoSetProtectedVersion(0);
    image_ = nullptr;
}

void GallerySession::RestoreSaved()
{
    const TmmHandle live = image_->buffers[0].storeHandle;
    const TmmHandle saved = saved_.storeHandle;
    if (live == saved)
        return;
    (void)TmmUnlinkNewer(saved);
    (void)TmmMarkDiscardable(live);
    // The saved version holds the record as it was when the first change
    // was begun, which is the record at the gallery's opening: its size,
    // resolutions and selection come back with it. Should it be unreadable,
    // the buffer alone gives back the size.
    image_->buffers[0] = saved_;
    if (UndoStateRestore(image_) != kStatusOk) {
        image_->buffers[0] = saved_;
        image_->width = saved_.width;
        image_->height = saved_.height;
        image_->resolutionX = static_cast<std::int16_t>(saved_.resolutionX);
        image_->resolutionY = static_cast<std::int16_t>(saved_.resolutionY);
        if (saved_.resolutionX > 0)
            image_->physicalWidth = S16(saved_.width * kTwipsPerInch / saved_.resolutionX);
        if (saved_.resolutionY > 0)
            image_->physicalHeight = S16(saved_.height * kTwipsPerInch / saved_.resolutionY);
    }
}

void GallerySession::Cancel()
{
    if (!image_)
        return;
    // Only the gallery's own entries go; with none recorded the journal
    // stays exactly as it was.
    if (image_->journal && image_->journal->Last() != journalLast_)
        image_->journal->DeleteAfterMark();
    CollapseVersions();
    RestoreSaved();
    GiveBackRedo();
    UndoSetProtectedVersion(0);
    image_ = nullptr;
}

void GallerySession::Reset()
{
    if (!image_)
        return;
    if (image_->journal && image_->journal->Last() != journalLast_)
        image_->journal->DeleteAfterMark();
    CollapseVersions();
    RestoreSaved();
}

// ---- the panes ----------------------------------------------------------------------------

void PaneLayout(PreviewPaneGeometry& pane, const Rect16& item, int width, int height, const Rect16& bufferRect)
{
    pane.itemRect = Rect16{S16(item.left + 1), S16(item.top + 1), S16(item.right - 1), S16(item.bottom - 1)};
    pane.width = width;
    pane.height = height;
    pane.bufferRect = bufferRect;
    const int iw = pane.itemRect.right - pane.itemRect.left;
    const int ih = pane.itemRect.bottom - pane.itemRect.top;
    if (width <= 0 || height <= 0 || iw <= 0 || ih <= 0) {
        pane.scale = 1;
        pane.placement = pane.itemRect;
        return;
    }
    // The smaller of the two fits, so that a picture never spills out of an
    // item that is not square.
    pane.scale = std::min(static_cast<double>(iw) / width, static_cast<double>(ih) / height);
    const int sw = static_cast<int>(width * pane.scale);
    const int sh = static_cast<int>(height * pane.scale);
    const int left = pane.itemRect.left + (iw - sw) / 2;
    const int top = pane.itemRect.top + (ih - sh) / 2;
    pane.placement = Rect16{S16(left), S16(top), S16(left + sw), S16(top + sh)};
}

bool PaneHasSubRect(const PreviewPaneGeometry& pane)
{
    return !(pane.bufferRect == Rect16{0, 0, S16(pane.width), S16(pane.height)});
}

void PaneUpdateMarquee(PreviewPaneGeometry& pane)
{
    const Rect16& s = pane.sourceRect;
    pane.marquee = Rect16{S16(pane.placement.left + static_cast<int>(s.left * pane.scale)),
                          S16(pane.placement.top + static_cast<int>(s.top * pane.scale)),
                          S16(pane.placement.left + static_cast<int>(s.right * pane.scale)),
                          S16(pane.placement.top + static_cast<int>(s.bottom * pane.scale))};
}

void PaneUseBufferRect(PreviewPaneGeometry& pane)
{
    pane.sourceRect = pane.bufferRect;
    PaneUpdateMarquee(pane);
}

void PaneResetSourceRect(PreviewPaneGeometry& pane)
{
    if (PaneHasSubRect(pane)) {
        pane.sourceRect = pane.bufferRect;
    } else {
        auto axis = [](int side, std::int16_t& low, std::int16_t& high) {
            if (side < kStartSide) {
                low = 0;
                high = S16(side);
            } else {
                low = S16((side - kStartSide) / 2);
                high = S16(low + kStartSide);
            }
        };
        axis(pane.width, pane.sourceRect.left, pane.sourceRect.right);
        axis(pane.height, pane.sourceRect.top, pane.sourceRect.bottom);
    }
    PaneUpdateMarquee(pane);
}

void PaneTakeMarquee(PreviewPaneGeometry& pane, const Rect16& marquee)
{
    if (pane.scale <= 0)
        return;
    auto back = [&](int v, int origin) { return static_cast<int>((v - origin) / pane.scale); };
    int left = std::max(0, back(marquee.left, pane.placement.left));
    int top = std::max(0, back(marquee.top, pane.placement.top));
    int right = std::min(pane.width, back(marquee.right, pane.placement.left));
    int bottom = std::min(pane.height, back(marquee.bottom, pane.placement.top));
    // A buffer narrower or lower than the minimum is taken whole that way:
    // the rectangle never leaves the buffer.
    if (right - left < kMinimumSide) {
        if (pane.width <= kMinimumSide) {
            left = 0;
            right = pane.width;
        } else {
            left = left + (right - left) / 2 - kMinimumSide / 2;
            right = left + kMinimumSide;
            if (left < 0) {
                left = 0;
                right = kMinimumSide;
            } else if (right > pane.width) {
                left = pane.width - kMinimumSide;
                right = pane.width;
            }
        }
    }
    if (bottom - top < kMinimumSide) {
        if (pane.height <= kMinimumSide) {
            top = 0;
            bottom = pane.height;
        } else {
            bottom = top + kMinimumSide;
            if (bottom > pane.height) {
                top = pane.height - kMinimumSide;
                bottom = pane.height;
            }
        }
    }
    pane.sourceRect = Rect16{S16(left), S16(top), S16(right), S16(bottom)};
}

void PaneTransformSource(PreviewPaneGeometry& pane, int flipHorizontal, int flipVertical, int degrees)
{
    constexpr std::int16_t kMirrorLeftRight = 23;
    constexpr std::int16_t kMirrorUpsideDown = 24;
    constexpr std::int16_t kTurn90 = 25;
    if (flipHorizontal)
        pane.sourceRect = RightAngleMapRect(pane.sourceRect, pane.width, pane.height, kMirrorLeftRight);
    if (flipVertical)
        pane.sourceRect = RightAngleMapRect(pane.sourceRect, pane.width, pane.height, kMirrorUpsideDown);
    if (degrees == 90 || degrees == 180 || degrees == 270)
        pane.sourceRect = RightAngleMapRect(pane.sourceRect, pane.width, pane.height,
                                            static_cast<std::int16_t>(kTurn90 + degrees / 90 - 1));
    PaneUpdateMarquee(pane);
}

// ---- the picker ---------------------------------------------------------------------------

namespace {
constexpr int kButtonWidth = 24;
constexpr int kButtonHeight = 23;
constexpr int kSpacing = 9;
// A button with its edge.
constexpr int kButtonOuter = kButtonHeight + 2;
constexpr int kButtonPitch = kButtonOuter + kSpacing;
constexpr int kListInset = 4;
}  // namespace

int PickerVisibleCount(int h)
{
    int count = 0;
    while (kButtonOuter < h) {
        h -= kSpacing;
        if (kButtonOuter < h)
            ++count;
        h -= kButtonOuter;
    }
    return count;
}

Rect16 PickerButtonRect(const PickerGeometry& picker, int i)
{
    const Rect16& l = picker.listRect;
    const int left = l.left + (l.right - kButtonWidth - l.left - 2) / 2;
    const int top = l.top + (i - picker.top) * kButtonPitch + kListInset;
    return Rect16{S16(left), S16(top), S16(left + kButtonWidth + 2), S16(top + kButtonOuter)};
}

int PickerTopFor(const PickerGeometry& picker, int i)
{
    int top = i;
    if (i + picker.visibleCount > picker.count)
        top = std::max(0, picker.count - picker.visibleCount);
    return top;
}
