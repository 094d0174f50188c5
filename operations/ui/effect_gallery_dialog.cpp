#include "operations/ui/effect_gallery_dialog.h"

#include <algorithm>
#include <array>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "core/progress.h"
#include "dialogs/dialog_drawing.h"
#include "document/edit_commands.h"
#include "document/floating_piece.h"
#include "document/image_record.h"
#include "operations/ui/adjust_dialogs.h"
#include "operations/ui/dialog_picture.h"
#include "operations/effect_gallery.h"
#include "operations/effect_preview.h"
#include "operations/gallery_textures.h"
#include "operations/ports.h"
#include "formats/open_dialog.h"
#include "formats/image_file.h"
#include "services/preferences.h"
#include "platform/dc.h"
#include "platform/image_list.h"
#include "platform/resource_table.h"
#include "platform/sinks.h"
#include "platform/strings.h"
#include "platform/system_metrics.h"
#include "platform/window.h"
#include "platform/window_ops.h"
#include "store/plane_access.h"
#include "store/store_versions.h"

namespace {

// The floating piece is merged before the gallery opens.
constexpr int kFloatMergeCode = 5060;
constexpr std::uint16_t kGalleryFloatInk = 143;
constexpr std::uint16_t kGalleryFloatRgb = 135;
constexpr std::uint16_t kGalleryFloatOne = 129;
// The window title's capacity.
constexpr std::size_t kTitleChars = 64;
// The kind whose Increase and Decrease change places, and the kinds with
// options and a toggle.
constexpr int kKindDirectionalBlend = 40;
constexpr int kKindTextureFile = 27;
constexpr int kKindPaper = 33;
constexpr int kKindContrastRows = 41;
// The blue frame of the previewed rectangle.
// The picker's icons: the shared strip of the resource library.
constexpr std::uint32_t kSharedIconStrip = rid::bmp::kSharedImageList;
constexpr int kSharedIconWidth = 24;
constexpr ColorRef kSharedIconMask = Rgb(192, 192, 192);

constexpr ColorRef kMarqueeColour = Rgb(0, 0, 255);
constexpr int kMarqueePen = 2;

std::int16_t S16(int v) { return static_cast<std::int16_t>(v); }

bool Contains(const Rect16& r, Point16 p) { return p.x >= r.left && p.x < r.right && p.y >= r.top && p.y < r.bottom; }

Rect16 Grown(const Rect16& r, int by)
{
    return Rect16{S16(r.left - by), S16(r.top - by), S16(r.right + by), S16(r.bottom + by)};
}

using Picture = DialogPicture;

class Gallery;

struct GalleryState {
    ImageRecord* image = nullptr;
    int mode = kGalleryModeAll;
    int kind = 0;
    ViewContext* view = nullptr;
    DialogHandle dialog = 0;
    std::unique_ptr<Gallery> gallery;
    // A selection or a change of previews has not been applied yet.
    bool applyPending = false;
};

GalleryState& S()
{
    static GalleryState state;
    return state;
}

// A pane: a buffer scaled into an item.
struct Pane {
    int item = 0;
    bool interactive = false;
    PreviewPaneGeometry geometry;
    Picture picture;
    bool dragging = false;
    Point16 anchor;
};

class Gallery : public EffectPreviewHost {
public:
    Gallery(ImageRecord* image, int mode, DialogHandle dialog, int kind)
        : image_(image), mode_(mode), dialog_(dialog), kind_(kind)
    {
        session_.Begin(image);
        before_.item = kGalleryBefore;
        after_.item = kGalleryAfter;
        after_.interactive = true;
        BuildPane(before_, session_.Saved());
        BuildPane(after_, image_->buffers[0]);
        PaneResetSourceRect(before_.geometry);
        PaneResetSourceRect(after_.geometry);
        (void)DlgGetItemRect(dialog_, kGalleryPreviews, previewsRect_);
        MakePicker(kind);
        enabled_ = true;
        SelectKind(kind, false);
    }

    ~Gallery() override
    {
        // An effect still holding a thumbnail lets it go before the session
        // ends; a gallery closed other than by OK or Cancel gives the image
        // back as it was.
        effect_.reset();
        if (session_.Active())
            session_.Cancel();
    }

    // ---- the host of the effect objects ----------------------------------------------
    void DrawCell(int index) override
    {
        if (index >= 0 && index < kPreviewMaxCells && effect_)
            cells_[static_cast<std::size_t>(index)] = ReadDialogPicture(effect_->Work(), image_);
    }
    void DrawCellFrame(int /*index*/) override
    {
        // Frames are drawn from the selection at every paint; a change outside
        // a render shows at once.
        if (!rendering_)
            Invalidate();
    }
    void TransformPreview(int flipHorizontal, int flipVertical, int degrees) override
    {
        BuildPane(after_, image_->buffers[0]);
        afterDirty_ = true;
        if (flipHorizontal || flipVertical || degrees) {
            // The rectangle follows a turn just applied: that is no new
            // choice waiting to be applied.
            PaneTransformSource(after_.geometry, flipHorizontal, flipVertical, degrees);
            SourceChanged(false);
            return;
        }
        if (effect_)
            effect_->SetRect(after_.geometry.sourceRect);
        Render();
    }

    // ---- the controller ---------------------------------------------------------------------
    // False when the image cannot take the kind, or the file kind's file was
    // not chosen: the gallery stays on the kind it showed.
    bool SelectKind(int kind, bool clearArea)
    {
        if (!GalleryCanUseKind(image_, kind)) {
            (void)MessageShowText("", LoadResString(rid::str::kGalleryCannotUse));
            return false;
        }
        const int previous = kind_;
        // The file kind needs a file: without one the user is asked for it.
        // Choosing none changes nothing: the kind before stays as it was, its
        // previews, its chosen cell and whether that waits to be applied (made
        // afresh, a cell applied already would wait again, and OK would lay
        // it over the picture a second time).
        if (kind == kKindTextureFile && GalleryTextureFile().empty() && !GalleryChooseTextureFile()) {
            if (effect_)
                return false;
            kind = previous;
        }
        S().applyPending = true;
        afterDirty_ = true;
        if (const GalleryKindInfo* info = GalleryKind(kind))
            (void)DlgSetHelpId(dialog_, info->helpId);
        effect_.reset();
        previewsValid_ = false;
        cells_ = {};
        UpdateOptionButtons(previous, kind);
        if (clearArea || previous != kind)
            Invalidate();
        effect_ = MakeGalleryEffect(kind, this, image_, previewsRect_, after_.geometry.sourceRect);
        kind_ = kind;
        S().kind = kind;
        const bool some = effect_ != nullptr;
        (void)DlgEnableItem(dialog_, kGalleryIncrease, some && effect_->CanIncrease());
        (void)DlgEnableItem(dialog_, kGalleryDecrease, some && effect_->CanDecrease());
        (void)DlgEnableItem(dialog_, kGalleryApply, some);
        previewsValid_ = some;
        if ((kind == 12 || kind == 17 || kind == 18) && PaneHasSubRect(after_.geometry)) {
            PaneUseBufferRect(after_.geometry);
            if (effect_)
                effect_->SetRect(after_.geometry.sourceRect);
        }
        (void)DlgFocusItem(dialog_, kGalleryApply);
        Render();
        return true;
    }

    void Render()
    {
        if (!enabled_)
            return;
        rendering_ = true;
        ProgressUpdate(kProgressBegin, 0);
        cells_ = {};
        if (previewsValid_ && effect_ && !effect_->RenderPreviews()) {
            previewsValid_ = false;
            cells_ = {};
        }
        if (afterDirty_)
            RebuildAfterPreview();
        ProgressUpdate(kProgressEnd, 0);
        rendering_ = false;
        Invalidate();
        // Clicks made while the previews were rendered are dropped, not
        // replayed on previews the user has not seen yet: a slow render
        // cannot pile them up.
        (void)DlgDrainMessages(dialog_);
    }

    // A new previewed rectangle; pending: the previews changed by the user's
    // hand, so that the selected cell waits to be applied again.
    void SourceChanged(bool pending = true)
    {
        previewsValid_ = effect_ != nullptr;
        if (pending) {
            S().applyPending = true;
            afterDirty_ = true;
        }
        if (effect_)
            effect_->SetRect(after_.geometry.sourceRect);
        Render();
    }

    void OnApply()
    {
        if (!effect_)
            return;
        // Applied: the after pane shows the image as it now is.
        S().applyPending = false;
        afterDirty_ = true;
        // The image is as it was after a failed apply; the gallery shows nothing.
        (void)effect_->ApplySelected();
        effect_->Refresh();
    }

    void OnIncrease(bool up)
    {
        if (!effect_)
            return;
        if (up)
            effect_->Increase();
        else
            effect_->Decrease();
        afterDirty_ = true;
        (void)DlgEnableItem(dialog_, kGalleryIncrease, effect_->CanIncrease());
        (void)DlgEnableItem(dialog_, kGalleryDecrease, effect_->CanDecrease());
        Render();
    }

    // OK keeps what the after pane shows: a chosen preview not applied yet is
    // applied now, unless it would change nothing.
    void OnOk()
    {
        if (S().applyPending && effect_) {
            if (afterDirty_)
                RebuildAfterPreview();
            if (afterChanges_)
                (void)effect_->ApplySelected();
        }
        effect_.reset();
        session_.Ok();
        (void)DlgClose(dialog_);
    }

    void OnCancel()
    {
        effect_.reset();
        (void)DlgClose(dialog_);
        session_.Cancel();
    }

    void OnReset()
    {
        session_.Reset();
        afterDirty_ = true;
        BuildPane(after_, image_->buffers[0]);
        PaneResetSourceRect(after_.geometry);
        previewsValid_ = effect_ != nullptr;
        if ((kind_ == 12 || kind_ == 17 || kind_ == 18) && PaneHasSubRect(after_.geometry))
            PaneUseBufferRect(after_.geometry);
        SourceChanged();
    }

    void OnKindOptions()
    {
        if (!effect_)
            return;
        afterDirty_ = true;
        if (kind_ == kKindTextureFile) {
            // Another file: the previews show it at once.
            if (GalleryChooseTextureFile())
                effect_->Refresh();
            return;
        }
        if (kind_ == kKindPaper) {
            // The paper dialog runs over the program's window with the
            // gallery out of the way; the previews then take the paper chosen.
            const Hwnd w = DlgGetHwnd(dialog_);
            if (w != kNoWindow)
                (void)ShowWindow(w, SW_HIDE);
            if (OperationsLayer().effect.paperTextureDialog)
                OperationsLayer().effect.paperTextureDialog();
            if (w != kNoWindow)
                (void)ShowWindow(w, SW_SHOW);
            effect_->ReloadTexture();
            Render();
            return;
        }
        // The contrast rows' options are the curves of the view, after which
        // the previews show the image as the adjustment left it.
        if (kind_ != kKindContrastRows || !S().view)
            return;
        (void)AdjustDialog(S().view, kOpAdjustCurves);
        BuildPane(after_, image_->buffers[0]);
        effect_->Refresh();
    }

    void OnToggle()
    {
        if (!effect_)
            return;
        effect_->ToggleOption();
        afterDirty_ = true;
        TransformPreview(0, 0, 0);
    }

    // ---- mouse ----------------------------------------------------------------------------
    void OnPreviewsDown(Point16 p)
    {
        if (effect_ && effect_->HitTest(p)) {
            S().applyPending = true;
            afterDirty_ = true;
            RebuildAfterPreview();
            Invalidate();
        }
    }
    void OnPreviewsDoubleClick(Point16 p)
    {
        if (!effect_)
            return;
        S().applyPending = false;
        afterDirty_ = true;
        effect_->OnDoubleClick(p);
    }

    void OnAfterDown(Point16 p)
    {
        if (!Contains(after_.geometry.placement, p))
            return;
        after_.dragging = true;
        after_.anchor = p;
        after_.geometry.marquee = Rect16{p.x, p.y, p.x, p.y};
    }
    void OnAfterMove(Point16 p)
    {
        if (!after_.dragging)
            return;
        const Rect16& clip = after_.geometry.placement;
        after_.geometry.marquee =
            Rect16{S16(std::clamp<int>(std::min(after_.anchor.x, p.x), clip.left, clip.right)),
                   S16(std::clamp<int>(std::min(after_.anchor.y, p.y), clip.top, clip.bottom)),
                   S16(std::clamp<int>(std::max(after_.anchor.x, p.x), clip.left, clip.right)),
                   S16(std::clamp<int>(std::max(after_.anchor.y, p.y), clip.top, clip.bottom))};
        Invalidate();
    }
    void OnAfterUp(Point16 p)
    {
        if (!after_.dragging)
            return;
        OnAfterMove(p);
        after_.dragging = false;
        const Rect16 dragged = after_.geometry.marquee;
        PaneTakeMarquee(after_.geometry, dragged);
        // The blue frame keeps the rectangle as dragged.
        after_.geometry.marquee = dragged;
        SourceChanged();
    }

    // ---- the picker -----------------------------------------------------------------------
    void MakePicker(int kind)
    {
        LoadIcons();
        const std::span<const int> kinds = GalleryModeKinds(mode_);
        // Kinds whose engine this program does not have are not listed.
        for (int k : kinds)
            if (GalleryKindBuilt(k))
                kinds_.push_back(k);
        (void)DlgGetItemRect(dialog_, kGalleryPicker, picker_.listRect);
        picker_.visibleCount = PickerVisibleCount(picker_.listRect.bottom - picker_.listRect.top);
        picker_.count = static_cast<int>(kinds_.size());
        pickerSelected_ = 0;
        picker_.top = 0;
        const int maximum = std::max(0, picker_.count - picker_.visibleCount);
        (void)DlgAddScrollBar(dialog_, kGalleryScroll, 0, maximum, 0, 1, std::max(1, picker_.visibleCount - 1),
                              &ScrollMoved);
        (void)DlgEnableItem(dialog_, kGalleryScroll, picker_.count > picker_.visibleCount);
        ShowName(kind);
        const auto at = std::find(kinds_.begin(), kinds_.end(), kind);
        if (at != kinds_.end()) {
            pickerSelected_ = static_cast<int>(at - kinds_.begin());
            picker_.top = PickerTopFor(picker_, pickerSelected_);
            const auto position = static_cast<std::int16_t>(picker_.top);
            DlgSetValue(dialog_, kGalleryScroll, &position);
        }
    }

    // The shared strip of 24-pixel icons, light grey its transparent colour.
    void LoadIcons()
    {
        DibView dib;
        Surface strip;
        ImageList list;
        if (ResourceFindBitmap(kSharedIconStrip, dib) == kStatusOk && strip.CreateFromDib(dib) == kStatusOk &&
            list.Create(strip, kSharedIconWidth, kSharedIconMask) == kStatusOk)
            icons_ = std::move(list);
    }

    void ShowName(int kind)
    {
        if (const GalleryKindInfo* info = GalleryKind(kind))
            (void)DlgSetItemWindowText(dialog_, kGalleryName, LoadResString(info->nameString));
    }

    void OnPickerDown(Point16 p)
    {
        for (int i = picker_.top; i < std::min(picker_.count, picker_.top + picker_.visibleCount); ++i) {
            if (!Contains(PickerButtonRect(picker_, i), p))
                continue;
            if (i == pickerSelected_)
                return;
            const int previous = pickerSelected_;
            pickerSelected_ = i;
            ShowName(kinds_[static_cast<std::size_t>(i)]);
            // A kind the image cannot take (or the file kind left without a
            // file) leaves the list on the kind the previews still show, so
            // that its button and name match what Apply would do.
            if (!SelectKind(kinds_[static_cast<std::size_t>(i)], true)) {
                pickerSelected_ = previous;
                ShowName(kind_);
            }
            Invalidate();
            return;
        }
    }

    void OnMouseMove(Point16 p)
    {
        if (Contains(picker_.listRect, p)) {
            for (int i = picker_.top; i < std::min(picker_.count, picker_.top + picker_.visibleCount); ++i) {
                if (!Contains(PickerButtonRect(picker_, i), p))
                    continue;
                if (i != hover_) {
                    hover_ = i;
                    ShowName(kinds_[static_cast<std::size_t>(i)]);
                }
                break;
            }
            hovering_ = true;
            return;
        }
        if (hovering_) {
            hovering_ = false;
            if (pickerSelected_ < picker_.count)
                ShowName(kinds_[static_cast<std::size_t>(pickerSelected_)]);
        }
        hover_ = -1;
    }

    void OnScroll()
    {
        picker_.top = std::clamp(DlgGetInt(dialog_, kGalleryScroll), 0, std::max(0, picker_.count - 1));
        Invalidate();
    }

    // ---- drawing --------------------------------------------------------------------------
    void Paint()
    {
        if (!enabled_)
            return;
        DlgBeginDraw(dialog_);
        Dc* dc = DlgGetDC(dialog_);
        if (dc) {
            PaintPane(*dc, before_);
            PaintPane(*dc, after_);
            PaintCells(*dc);
            PaintPicker(*dc);
        }
        DlgEndDraw(dialog_);
    }

    void PaintPane(Dc& dc, const Pane& pane)
    {
        const PreviewPaneGeometry& g = pane.geometry;
        DlgFillFace(dialog_, g.itemRect.left, g.itemRect.top, g.itemRect.right, g.itemRect.bottom);
        // The after pane shows the chosen preview on the whole image while it
        // waits to be applied; a turn shows the turned picture, without the
        // previewed rectangle of the picture as it stands.
        const bool preview = pane.interactive && !afterPreview_.Empty();
        const bool turned = preview && afterTurned_;
        const Rect16 at = turned ? afterPreviewAt_ : g.placement;
        PutDialogPicture(dc, preview ? afterPreview_ : pane.picture, at.left, at.top);
        if (pane.interactive && !turned && (previewsValid_ || pane.dragging))
            DlgFrameRect(dialog_, g.marquee, kMarqueeColour, kMarqueePen);
        DlgDraw3dFrame(dialog_, Grown(at, 2), false);
    }

    void PaintCells(Dc& dc)
    {
        const Rect16 inner = Grown(previewsRect_, -1);
        DlgFillFace(dialog_, inner.left, inner.top, inner.right, inner.bottom);
        if (!effect_ || !previewsValid_)
            return;
        for (int i = 0; i < effect_->CellCount(); ++i) {
            const Picture& p = cells_[static_cast<std::size_t>(i)];
            const Rect16 at = effect_->PictureRect(i, p.Empty() ? kPreviewCellSide : p.width,
                                                   p.Empty() ? kPreviewCellSide : p.height);
            PutDialogPicture(dc, p, at.left, at.top);
            DlgFrameRectBlack(dialog_, Grown(at, 3));
            DlgDraw3dFrame(dialog_, Grown(at, 2), i == effect_->Selected());
        }
    }

    void PaintPicker(Dc& dc)
    {
        const Rect16& l = picker_.listRect;
        DlgFillFace(dialog_, l.left, l.top, l.right, l.bottom);
        const ColorRef shadow = GetSysColor(COLOR_BTNSHADOW);
        const ColorRef light = GetSysColor(COLOR_BTNHIGHLIGHT);
        for (int i = picker_.top; i < std::min(picker_.count, picker_.top + picker_.visibleCount); ++i) {
            const Rect16 r = PickerButtonRect(picker_, i);
            const bool pressed = i == pickerSelected_;
            // The kind's picture from the shared icon strip; a kind without
            // one (or a library without the strip) shows the first letters
            // of its name.
            const GalleryKindInfo* info = GalleryKind(kinds_[static_cast<std::size_t>(i)]);
            const Rect16 inner = Grown(r, -1);
            if (info && !(icons_ && icons_->Draw(dc, info->icon, inner.left, inner.top, GetSysColor(COLOR_BTNFACE)))) {
                Rect16 text = inner;
                (void)dc.DrawText(LoadResString(info->nameString).substr(0, 2), text,
                                  DT_CENTER | DT_VCENTER | DT_SINGLELINE | DT_NOPREFIX);
            }
            DlgMoveTo(dialog_, r.left, r.bottom - 1);
            DlgLineToColor(dialog_, r.left, r.top, pressed ? shadow : light);
            DlgLineToColor(dialog_, r.right - 1, r.top, pressed ? shadow : light);
            DlgLineToColor(dialog_, r.right - 1, r.bottom - 1, pressed ? light : shadow);
            DlgLineToColor(dialog_, r.left, r.bottom - 1, pressed ? light : shadow);
        }
    }

    void Invalidate()
    {
        const Hwnd w = DlgGetHwnd(dialog_);
        if (w != kNoWindow)
            (void)InvalidateRect(w, nullptr, false);
    }

    // ---- state for the tests ---------------------------------------------------------------
    int Kind() const { return kind_; }
    CEffectPreview* Effect() const { return effect_.get(); }
    int PickerSelected() const { return pickerSelected_; }
    int PickerTop() const { return picker_.top; }
    Rect16 SourceRect() const { return after_.geometry.sourceRect; }
    const Picture& CellPicture(int i) const { return cells_[static_cast<std::size_t>(i)]; }
    const Picture& AfterPicture() const { return afterPreview_.Empty() ? after_.picture : afterPreview_; }
    Pane& After() { return after_; }
    Pane& Before() { return before_; }

    static void ScrollMoved(int, int)
    {
        if (S().gallery)
            S().gallery->OnScroll();
    }

private:
    void RebuildAfterPreview()
    {
        afterDirty_ = false;
        afterPreview_ = Picture{};
        afterTurned_ = false;
        afterChanges_ = false;
        if (!effect_ || !S().applyPending)
            return;
        bool leftRight = false, upsideDown = false;
        int degrees = 0;
        if (effect_->TurnOfSelected(&leftRight, &upsideDown, &degrees)) {
            if (after_.picture.Empty())
                return;
            afterPreview_ = FitPicture(TurnPicture(after_.picture, leftRight, upsideDown, degrees),
                                       after_.geometry.itemRect, &afterPreviewAt_);
            afterTurned_ = true;
            afterChanges_ = true;
            return;
        }
        const PreviewPaneGeometry& g = after_.geometry;
        ImageBuffer scaled{};
        bool changed = false;
        if (!effect_->PreviewSelected(g.placement.right - g.placement.left, g.placement.bottom - g.placement.top,
                                      &scaled, &changed))
            return;
        afterPreview_ = ReadDialogPicture(scaled, image_);
        (void)TmmDeleteImage(scaled.storeHandle);
        afterChanges_ = changed;
    }

    // The picture mirrored and then turned clockwise by the degrees.
    static Picture TurnPicture(const Picture& p, bool leftRight, bool upsideDown, int degrees)
    {
        const bool swap = degrees == 90 || degrees == 270;
        Picture out;
        out.grey = p.grey;
        out.width = swap ? p.height : p.width;
        out.height = swap ? p.width : p.height;
        out.pixels.resize(p.pixels.size());
        for (int y = 0; y < p.height; ++y)
            for (int x = 0; x < p.width; ++x) {
                const int sx = leftRight ? p.width - 1 - x : x;
                const int sy = upsideDown ? p.height - 1 - y : y;
                int tx = sx, ty = sy;
                if (degrees == 90) {
                    tx = p.height - 1 - sy;
                    ty = sx;
                } else if (degrees == 180) {
                    tx = p.width - 1 - sx;
                    ty = p.height - 1 - sy;
                } else if (degrees == 270) {
                    tx = sy;
                    ty = p.width - 1 - sx;
                }
                out.pixels[static_cast<std::size_t>(ty) * out.width + tx] =
                    p.pixels[static_cast<std::size_t>(y) * p.width + x];
            }
        return out;
    }

    // The picture shrunk (nearest pixels) to fit the item when it does not,
    // and where it lies centred in it.
    static Picture FitPicture(const Picture& p, const Rect16& item, Rect16* at)
    {
        const int iw = item.right - item.left, ih = item.bottom - item.top;
        const double scale = std::min({1.0, static_cast<double>(iw) / std::max(1, p.width),
                                       static_cast<double>(ih) / std::max(1, p.height)});
        Picture out;
        out.grey = p.grey;
        out.width = std::max(1, static_cast<int>(p.width * scale));
        out.height = std::max(1, static_cast<int>(p.height * scale));
        out.pixels.resize(static_cast<std::size_t>(out.width) * out.height);
        for (int y = 0; y < out.height; ++y)
            for (int x = 0; x < out.width; ++x)
                out.pixels[static_cast<std::size_t>(y) * out.width + x] =
                    p.pixels[static_cast<std::size_t>(std::min(p.height - 1, static_cast<int>(y / scale))) * p.width +
                             std::min(p.width - 1, static_cast<int>(x / scale))];
        const int left = item.left + (iw - out.width) / 2, top = item.top + (ih - out.height) / 2;
        *at = Rect16{S16(left), S16(top), S16(left + out.width), S16(top + out.height)};
        return out;
    }

    void BuildPane(Pane& pane, const ImageBuffer& buffer)
    {
        Rect16 item{};
        (void)DlgGetItemRect(dialog_, pane.item, item);
        PaneLayout(pane.geometry, item, buffer.width, buffer.height, buffer.bounds);
        pane.picture = Picture{};
        const int sw = pane.geometry.placement.right - pane.geometry.placement.left;
        const int sh = pane.geometry.placement.bottom - pane.geometry.placement.top;
        ImageBuffer scaled{};
        const Rect16 whole{0, 0, S16(buffer.width), S16(buffer.height)};
        if (ScaleBufferInto(buffer, whole, sw, sh, &scaled)) {
            pane.picture = ReadDialogPicture(scaled, image_);
            (void)TmmDeleteImage(scaled.storeHandle);
        }
    }

    void UpdateOptionButtons(int previous, int kind)
    {
        const auto hasOptions = [](int k) {
            return k == kKindTextureFile || k == kKindPaper || k == kKindContrastRows;
        };
        const auto hasToggle = [](int k) { return k == kKindTextureFile || k == kKindPaper; };
        (void)DlgShowItem(dialog_, kGalleryOptions, hasOptions(kind));
        (void)DlgEnableItem(dialog_, kGalleryOptions, hasOptions(kind));
        (void)DlgShowItem(dialog_, kGalleryToggle, hasToggle(kind));
        (void)DlgEnableItem(dialog_, kGalleryToggle, hasToggle(kind));
        if (hasOptions(kind)) {
            const std::uint32_t caption = kind == kKindTextureFile ? rid::str::kGalleryFileButton
                                          : kind == kKindPaper    ? rid::str::kGalleryPaperButton
                                                                  : rid::str::kGalleryCurvesButton;
            (void)DlgSetItemWindowText(dialog_, kGalleryOptions, LoadResString(caption));
        }
        if (kind == kKindDirectionalBlend) {
            (void)DlgSetItemWindowText(dialog_, kGalleryDecrease, LoadResString(rid::str::kGalleryMoreFirst));
            (void)DlgSetItemWindowText(dialog_, kGalleryIncrease, LoadResString(rid::str::kGalleryLessFirst));
        } else if (previous == kKindDirectionalBlend) {
            (void)DlgSetItemWindowText(dialog_, kGalleryDecrease, LoadResString(rid::str::kGalleryLess));
            (void)DlgSetItemWindowText(dialog_, kGalleryIncrease, LoadResString(rid::str::kGalleryMore));
        }
    }

    ImageRecord* image_;
    int mode_;
    DialogHandle dialog_;
    int kind_;
    GallerySession session_;
    Pane before_;
    Pane after_;
    Rect16 previewsRect_;
    std::unique_ptr<CEffectPreview> effect_;
    std::array<Picture, kPreviewMaxCells> cells_{};
    bool enabled_ = false;
    bool previewsValid_ = false;
    bool rendering_ = false;
    // The after pane's picture of the chosen preview (empty: the image as it
    // stands), whether it is turned (and where it then lies), whether it is
    // out of date, and whether applying the preview changes any pixel.
    Picture afterPreview_;
    bool afterTurned_ = false;
    Rect16 afterPreviewAt_{};
    bool afterDirty_ = true;
    bool afterChanges_ = false;
    std::vector<int> kinds_;
    PickerGeometry picker_;
    std::optional<ImageList> icons_;
    int pickerSelected_ = 0;
    int hover_ = -1;
    bool hovering_ = false;
};

Gallery* G() { return S().gallery.get(); }

void OkClicked()
{
    if (G())
        G()->OnOk();
    else
        (void)DlgClose(S().dialog);
}
void CancelClicked()
{
    if (G())
        G()->OnCancel();
    else
        (void)DlgClose(S().dialog);
}
void ResetClicked()
{
    if (G())
        G()->OnReset();
}
void ApplyClicked()
{
    if (G())
        G()->OnApply();
}
void IncreaseClicked()
{
    if (G())
        G()->OnIncrease(true);
}
void DecreaseClicked()
{
    if (G())
        G()->OnIncrease(false);
}
void OptionsClicked()
{
    if (G())
        G()->OnKindOptions();
}
void ToggleClicked()
{
    if (G())
        G()->OnToggle();
}
void Paint()
{
    if (G())
        G()->Paint();
}
void MouseMoved(std::uint16_t, Point16 p)
{
    if (G())
        G()->OnMouseMove(p);
}
void PickerDown(std::uint16_t, Point16 p)
{
    if (G())
        G()->OnPickerDown(p);
}
void PreviewsDown(std::uint16_t, Point16 p)
{
    if (G())
        G()->OnPreviewsDown(p);
}
void PreviewsDoubleClick(std::uint16_t, Point16 p)
{
    if (G())
        G()->OnPreviewsDoubleClick(p);
}
void AfterDown(std::uint16_t, Point16 p)
{
    if (G())
        G()->OnAfterDown(p);
}
void AfterMove(std::uint16_t, Point16 p)
{
    if (G())
        G()->OnAfterMove(p);
}
void AfterUp(std::uint16_t, Point16 p)
{
    if (G())
        G()->OnAfterUp(p);
}

void InitGallery()
{
    GalleryState& s = S();
    const DialogHandle h = s.dialog;
    if (DialogRecord* rec = DlgGetRecord(h)) {
        rec->paint = &Paint;
        rec->mouseMove = &MouseMoved;
    }
    (void)DlgAddPushButton(h, IDOK, &OkClicked);
    (void)DlgAddPushButton(h, IDCANCEL, &CancelClicked);
    (void)DlgAddPushButton(h, kGalleryReset, &ResetClicked);
    (void)DlgAddPushButton(h, kGalleryIncrease, &IncreaseClicked);
    (void)DlgAddPushButton(h, kGalleryDecrease, &DecreaseClicked);
    (void)DlgAddPushButton(h, kGalleryApply, &ApplyClicked);
    (void)DlgAddPushButton(h, kGalleryOptions, &OptionsClicked);
    (void)DlgAddPushButton(h, kGalleryToggle, &ToggleClicked);
    (void)DlgAddUserItem(h, kGalleryPreviews, nullptr, nullptr, nullptr, &PreviewsDown, &PreviewsDoubleClick,
                         nullptr);
    (void)DlgAddUserItem(h, kGalleryOptionStrip, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr);
    (void)DlgAddUserItem(h, kGalleryPicker, nullptr, nullptr, nullptr, &PickerDown, nullptr, nullptr);
    (void)DlgAddUserItem(h, kGalleryBefore, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr);
    (void)DlgAddUserItem(h, kGalleryAfter, nullptr, nullptr, &AfterUp, &AfterDown, nullptr, &AfterMove);
    (void)DlgAddStaticText(h, kGalleryName, " ", kDlgTextPlain, nullptr);
    s.gallery = std::make_unique<Gallery>(s.image, s.mode, h, s.kind);
    const std::uint32_t title = s.mode == kGalleryModeColour    ? rid::str::kGalleryTitleColour
                                : s.mode == kGalleryModeFilters ? rid::str::kGalleryTitleFilters
                                : s.mode == kGalleryModeAll     ? rid::str::kGalleryTitle
                                                                : rid::str::kGalleryTitleTransforms;
    std::string text = LoadResString(title);
    if (text.size() > kTitleChars)
        text.resize(kTitleChars);
    (void)SetWindowText(DlgGetHwnd(h), text);
}

}  // namespace

Status EffectPreviewDialogRun(ImageRecord* image, int mode, int kind, ViewContext* view)
{
    GalleryState& s = S();
    if (!image || s.dialog)
        return kStatusOk;
    // A gallery opened on a kind the image cannot take starts on the first
    // kind of its list that it can; with none there is nothing to show.
    if (!GalleryCanUseKind(image, kind)) {
        kind = GalleryFirstUsableKind(image, mode, &GalleryKindBuilt);
        if (kind < 0) {
            (void)MessageShowText("", LoadResString(rid::str::kGalleryCannotUse));
            return kStatusOk;
        }
    }
    if (image->currentPlane >= 2) {
        const std::int16_t code = image->bitsPerPixel == 32   ? kGalleryFloatInk
                                  : image->bitsPerPixel == 24 ? kGalleryFloatRgb
                                                              : kGalleryFloatOne;
        const Rect16 piece = image->buffers[1].bounds;
        if (const Status st = FloatApplyCommand(image, code, kFloatMergeCode, Point16{piece.left, piece.top});
            st != kStatusOk)
            return st;
    }
    s.image = image;
    s.mode = mode;
    s.kind = kind;
    s.view = view;
    s.applyPending = false;
    const DialogHandle h = DlgCreate(0, kGalleryTemplate, &InitGallery);
    if (h != 0xFFFFFFFFu) {
        s.dialog = h;
        (void)DlgRunModal(h, kGalleryTemplate, 0, 1);
    }
    s.gallery.reset();
    s = GalleryState{};
    return kStatusOk;
}

bool GalleryChooseTextureFile()
{
    // The Open dialog starts in the last folder: the textures folder stands
    // in for it while the dialog runs.
    const std::string last = AppGetLastFolder();
    if (!AppPaths().textureFolder.empty())
        AppSetLastFolder(AppPaths().textureFolder);
    std::unique_ptr<CImageFileBase> file = OpenImageDialog(0);
    if (!last.empty())
        AppSetLastFolder(last + "/");
    const char* path = file ? file->GetPathText() : nullptr;
    if (!path || !*path)
        return false;
    GallerySetTextureFile(path);
    // Kept with its "/", as the other users of the folder add names to it.
    const std::string text(path);
    const std::size_t slash = text.rfind('/');
    if (slash != std::string::npos)
        AppPaths().textureFolder = text.substr(0, slash + 1);
    return true;
}

DialogHandle EffectGalleryHandle() { return S().gallery ? S().dialog : 0; }
int EffectGalleryKind() { return G() ? G()->Kind() : -1; }
CEffectPreview* EffectGalleryEffect() { return G() ? G()->Effect() : nullptr; }
int EffectGalleryPickerSelected() { return G() ? G()->PickerSelected() : -1; }
int EffectGalleryPickerTop() { return G() ? G()->PickerTop() : -1; }
Rect16 EffectGallerySourceRect() { return G() ? G()->SourceRect() : Rect16{}; }

std::int32_t EffectGalleryCellPixel(int cell, int x, int y)
{
    if (!G() || cell < 0 || cell >= kPreviewMaxCells)
        return -1;
    const auto& p = G()->CellPicture(cell);
    if (x < 0 || y < 0 || x >= p.width || y >= p.height)
        return -1;
    return static_cast<std::int32_t>(p.pixels[static_cast<std::size_t>(y) * p.width + x] & 0xFFFFFF);
}

int EffectGalleryAfterWidth() { return G() ? G()->AfterPicture().width : 0; }
int EffectGalleryAfterHeight() { return G() ? G()->AfterPicture().height : 0; }

std::int32_t EffectGalleryAfterPixel(int x, int y) { return G() ? G()->AfterPicture().At(x, y) : -1; }
