#include "shell/text_view_surface.h"

#include <algorithm>
#include <cstdint>
#include <new>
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
#include "tools/ui/text_tool.h"
#include "view/band_draw.h"
#include "view/display_device.h"

namespace {

// The display's vertical resolution the font sizes are shown in.
constexpr int kDisplayDpi = 96;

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
};

TextViewSurface& TheSurface()
{
    static TextViewSurface surface;
    return surface;
}

}  // namespace

void TextViewSurfaceStartup() { (void)TextObjectsSetSurface(&TheSurface()); }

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
