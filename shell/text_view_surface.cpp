#include "shell/text_view_surface.h"

#include <algorithm>
#include <cstdint>
#include <list>
#include <new>
#include <string>
#include <vector>

#include "dialogs/dialog_drawing.h"
#include "document/image_record.h"
#include "platform/dc.h"
#include "platform/print_device.h"
#include "platform/surface.h"
#include "platform/window_dc.h"
#include "shell/view_members.h"
#include "tools/text_object.h"
#include "tools/text_object_list.h"
#include "tools/ui/text_render.h"
#include "tools/ui/text_tool.h"
#include "view/band_draw.h"
#include "view/display_device.h"

namespace {

// The display's vertical resolution the font sizes are shown in.
constexpr int kDisplayDpi = 96;
// Merge masks kept for zoomed views: as many as one image has objects, so a
// view scrolled or repainted band by band lays each out once.
constexpr std::size_t kMergeMasksKept = 8;

// What an object's merge mask depends on.
struct MergeMaskKey {
    std::string text;
    LogFont font;
    std::int32_t alignment = 0;
    int width = 0, height = 0;
    bool smooth = false;
    friend bool operator==(const MergeMaskKey&, const MergeMaskKey&) = default;
};

// The merge masks of the objects zoomed views showed last, newest first.
class MergeMasks {
public:
    // The object's mask at the image's height; null when it cannot be made.
    const TextMask* Get(const CTextObject& object, int imageHeight)
    {
        MergeMaskKey key{object.GetDisplayText(), TextMergeFont(object, imageHeight), object.alignment,
                         object.box.Width(), object.box.Height(), object.smoothEdges != 0};
        for (auto it = kept_.begin(); it != kept_.end(); ++it)
            if (it->first == key) {
                if (it != kept_.begin())
                    kept_.splice(kept_.begin(), kept_, it);
                return &kept_.front().second;
            }
        TextMask mask;
        if (!TextMergeMask(object, imageHeight, &mask))
            return nullptr;
        kept_.emplace_front(std::move(key), std::move(mask));
        if (kept_.size() > kMergeMasksKept)
            kept_.pop_back();
        return &kept_.front().second;
    }
    void Clear() { kept_.clear(); }

private:
    std::list<std::pair<MergeMaskKey, TextMask>> kept_;
};

// A surface pixel a fraction alpha / 255 of the way to the ink.
std::uint32_t Blend(std::uint32_t under, std::uint32_t ink, int alpha)
{
    const auto channel = [&](int shift) {
        const int a = static_cast<int>((under >> shift) & 0xFF), b = static_cast<int>((ink >> shift) & 0xFF);
        return static_cast<std::uint32_t>((a * (255 - alpha) + b * alpha + 127) / 255) << shift;
    };
    return 0xFF000000u | channel(16) | channel(8) | channel(0);
}

Hwnd WindowOf(const ViewContext* view)
{
    return view ? static_cast<Hwnd>(reinterpret_cast<std::uintptr_t>(view->window)) : kNoWindow;
}

// The text objects are the image's and every view of it draws them: what
// changes through one view leaves the image's other views showing the text
// (or the selection frame) as it was until they repaint that part of the
// picture. `windowRect` is in `view`'s window; none means the whole picture.
void InvalidateOtherViews(const ViewContext* view, const Rect16* windowRect)
{
    if (!view || !view->image)
        return;
    const Rect16 image = windowRect ? TextWindowToImage(view, *windowRect) : Rect16{};
    for (int i = 0;; ++i) {
        ViewContext* other = GetViewContextAt(i);
        if (!other)
            break;
        if (other == view || !other->image || other->image->imageId != view->image->imageId)
            continue;
        auto* owner = static_cast<CImageViewMembers*>(other->owner);
        if (!owner)
            continue;
        if (!windowRect) {
            owner->Invalidate(nullptr);
            continue;
        }
        // The selection frame lies outside the box in window pixels of
        // each view, whatever its zoom.
        Rect16 r = TextImageToWindow(other, image);
        r.Inflate(kTextHandleSize + 1, kTextHandleSize + 1);
        owner->Invalidate(&r);
    }
}

class TextViewSurface final : public TextObjectSurface {
public:
    int DisplayDpiY() override { return kDisplayDpi; }

    bool FontMetrics(const LogFont& font, TextMetrics* metrics) override
    {
        Dc dc(&Display());
        dc.SelectFont(font);
        *metrics = dc.GetTextMetrics();
        return true;
    }

    bool MeasureText(const LogFont& font, std::string_view text, Rect16* rect, unsigned format) override
    {
        Dc dc(&Display());
        dc.SelectFont(font);
        (void)dc.DrawText(text, *rect, format | DT_CALCRECT);
        return true;
    }

    bool DrawText(ViewContext* view, const LogFont& font, std::string_view text, const Rect16& windowRect,
                  unsigned format, ColorRef colour) override
    {
        if (page_ && view && !view->window)
            return DrawOnPage(font, text, windowRect, format, colour);
        const Hwnd h = WindowOf(view);
        Dc* dc = h != kNoWindow ? GetDC(h) : nullptr;
        if (!dc)
            return false;
        if (clip_)
            dc->IntersectClipRect(*clip_);
        dc->SelectFont(font);
        dc->SetBkMode(TRANSPARENT);
        // The text is part of the picture: shown through the display's gamma
        // as the picture's pixels are, so merging it changes no colour.
        const auto& gamma = DisplayGammaTable();
        dc->SetTextColor(Rgb(gamma[RedOf(colour)], gamma[GreenOf(colour)], gamma[BlueOf(colour)]));
        Rect16 r = windowRect;
        (void)dc->DrawText(text, r, format & ~DT_CALCRECT);
        ReleaseDC(h, dc);
        return true;
    }

    bool DrawMerged(ViewContext* view, const CTextObject& object) override
    {
        const Hwnd h = WindowOf(view);
        Surface* pixels = h != kNoWindow && view->image ? WindowSurface(h) : nullptr;
        if (!pixels || pixels->IsNull())
            return false;
        const TextMask* mask = masks_.Get(object, static_cast<int>(view->image->height));
        if (!mask)
            return false;
        Rect16 windowBox;
        object.BoxToWindow(view, &windowBox);
        Rect16 area{0, 0, static_cast<std::int16_t>(pixels->Width()), static_cast<std::int16_t>(pixels->Height())};
        if (!area.Intersect(windowBox) || (clip_ && !area.Intersect(*clip_)) || area.IsEmpty())
            return true;
        // Each window pixel shows the mask pixel of the picture point under
        // it, picked as the paints pick the picture's own pixels.
        const int n = view->zoomNumerator, d = view->zoomDenominator;
        const int sx = view->visible.left, sy = view->visible.top;
        std::vector<int> columns(static_cast<std::size_t>(area.Width()));
        for (int x = area.left; x < area.right; ++x)
            columns[static_cast<std::size_t>(x - area.left)] = BandImagePosition(n, d, x + sx) - object.box.left;
        // Through the display's gamma, as the picture's pixels (and the text
        // drawn at 1:1) are shown.
        const auto& gamma = DisplayGammaTable();
        const ColorRef colour = object.Colour();
        const std::uint32_t ink = PixelOf(Rgb(gamma[RedOf(colour)], gamma[GreenOf(colour)], gamma[BlueOf(colour)]));
        Dc* dc = GetDC(h);  // released below, which shows what was drawn
        for (int y = area.top; y < area.bottom; ++y) {
            const int my = BandImagePosition(n, d, y + sy) - object.box.top;
            if (my < 0 || my >= mask->height)
                continue;
            const std::uint8_t* m = mask->bytes.data() + static_cast<std::size_t>(my) * mask->width;
            std::uint32_t* row = pixels->Row(y);
            for (int x = area.left; x < area.right; ++x) {
                const int mx = columns[static_cast<std::size_t>(x - area.left)];
                if (mx < 0 || mx >= mask->width || m[mx] == 0 || BandGridPixel(n, d, x + sx, y + sy))
                    continue;
                row[x] = m[mx] == 255 ? ink : Blend(row[x], ink, m[mx]);
            }
        }
        pixels->MarkDirty(area);
        if (dc)
            ReleaseDC(h, dc);
        return true;
    }

    void XorRectangle(ViewContext* view, int left, int top, int right, int bottom, int flags, int penWidth) override
    {
        const Hwnd h = WindowOf(view);
        Dc* dc = h != kNoWindow ? GetDC(h) : nullptr;
        if (!dc)
            return;
        if (clip_)
            dc->IntersectClipRect(*clip_);
        ::XorRectangle(*dc, left, top, right, bottom, flags, penWidth);
        ReleaseDC(h, dc);
    }

    void BandDraw(ViewContext* view, const Rect16& windowRect) override
    {
        if (!view || !view->image)
            return;
        // These repaints take away inverted drawing (a selected object's
        // frame), and what is inverted next counts on the screen under it
        // being the picture again. So the paint is never cut short by
        // waiting input, as the view's own paints may be: the click that
        // selects an object, or opens its text for editing, is such input,
        // and the rows left unpainted kept bits of the frame on the screen.
        const std::int32_t mode = ::BandModeSwap(0);
        Rect16 r = windowRect;
        (void)::BandDraw(view, &r);
        (void)::BandModeSwap(mode);
        InvalidateOtherViews(view, &windowRect);
    }

    int BandModeSwap(int mode) override { return static_cast<int>(::BandModeSwap(mode)); }

    void InvalidateAll(ViewContext* view) override
    {
        if (view)
            if (auto* owner = static_cast<CImageViewMembers*>(view->owner))
                owner->Invalidate(nullptr);
        InvalidateOtherViews(view, nullptr);
    }

    void SetClip(const Rect16* clip) { clip_ = clip; }
    void ForgetMasks() { masks_.Clear(); }
    void SetPage(PrintDevice* page) { page_ = page; }

private:
    // The text laid out in windowRect as on the screen, white on a black
    // picture of the part of it that lies in the clip, whose brightness is
    // then laid on the page in the text's colour. The picture is never larger
    // than the clip (the printed placement), however large the box.
    bool DrawOnPage(const LogFont& font, std::string_view text, const Rect16& windowRect, unsigned format,
                    ColorRef colour)
    {
        Rect16 shown = windowRect;
        if (clip_ && !shown.Intersect(*clip_))
            return true;
        if (shown.IsEmpty())
            return true;
        Surface picture;
        if (picture.Create(shown.Width(), shown.Height()) < 0)
            return false;
        {
            Dc dc;
            dc.SelectBitmap(&picture);
            dc.SelectFont(font);
            dc.SetBkMode(TRANSPARENT);
            dc.SetTextColor(Rgb(255, 255, 255));
            Rect16 r = windowRect;
            r.Offset(static_cast<std::int16_t>(-shown.left), static_cast<std::int16_t>(-shown.top));
            (void)dc.DrawText(text, r, format & ~DT_CALCRECT);
            dc.SelectBitmap(nullptr);
        }
        std::vector<std::uint8_t> coverage;
        try {
            coverage.resize(static_cast<std::size_t>(shown.Width()) * static_cast<std::size_t>(shown.Height()));
        } catch (const std::bad_alloc&) {
            return false;
        }
        for (int y = 0; y < shown.Height(); ++y) {
            const std::uint32_t* row = picture.Row(y);
            std::uint8_t* out = coverage.data() + static_cast<std::size_t>(y) * shown.Width();
            for (int x = 0; x < shown.Width(); ++x) {
                const ColorRef c = ColorOfPixel(row[x]);
                out[x] = static_cast<std::uint8_t>(std::max({RedOf(c), GreenOf(c), BlueOf(c)}));
            }
        }
        page_->FillMask(PrintRect{shown.left, shown.top, shown.right, shown.bottom}, coverage,
                        PrintRgb{static_cast<std::uint8_t>(RedOf(colour)), static_cast<std::uint8_t>(GreenOf(colour)),
                                 static_cast<std::uint8_t>(BlueOf(colour))});
        return true;
    }

    // The display context's surface: measuring needs a context, not pixels.
    static Surface& Display()
    {
        static Surface display(1, 1);
        return display;
    }
    const Rect16* clip_ = nullptr;
    PrintDevice* page_ = nullptr;  // set while text objects are printed
    MergeMasks masks_;
};

TextViewSurface& TheSurface()
{
    static TextViewSurface surface;
    return surface;
}

}  // namespace

void TextViewSurfaceStartup()
{
    TheSurface().ForgetMasks();
    (void)TextObjectsSetSurface(&TheSurface());
}

void TextViewSurfacePaint(ViewContext* view, const Rect16& windowRect)
{
    TextViewSurface& surface = TheSurface();
    surface.SetClip(&windowRect);
    TextObjectsPaint(view, windowRect, true);
    surface.SetClip(nullptr);
}

void TextViewSurfacePrint(ViewContext* printerView, PrintDevice& device, const Rect16& placement)
{
    TextViewSurface& surface = TheSurface();
    surface.SetClip(&placement);
    surface.SetPage(&device);
    TextObjectsPaint(printerView, placement, false);
    surface.SetPage(nullptr);
    surface.SetClip(nullptr);
}
