#include "shell/text_view_surface.h"

#include <cstdint>

#include "dialogs/dialog_drawing.h"
#include "document/image_record.h"
#include "platform/dc.h"
#include "platform/surface.h"
#include "platform/window_dc.h"
#include "shell/view_members.h"
#include "tools/text_object.h"
#include "tools/text_object_list.h"
#include "view/band_draw.h"

namespace {

// The display's vertical resolution the font sizes are shown in.
constexpr int kDisplayDpi = 96;

Hwnd WindowOf(const ViewContext* view)
{
    return view ? static_cast<Hwnd>(reinterpret_cast<std::uintptr_t>(view->window)) : kNoWindow;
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
        const Hwnd h = WindowOf(view);
        Dc* dc = h != kNoWindow ? GetDC(h) : nullptr;
        if (!dc)
            return false;
        if (clip_)
            dc->IntersectClipRect(*clip_);
        dc->SelectFont(font);
        dc->SetBkMode(TRANSPARENT);
        dc->SetTextColor(colour);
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
        Rect16 r = windowRect;
        (void)::BandDraw(view, &r);
    }

    int BandModeSwap(int mode) override { return static_cast<int>(::BandModeSwap(mode)); }

    void InvalidateAll(ViewContext* view) override
    {
        if (view)
            if (auto* owner = static_cast<CImageViewMembers*>(view->owner))
                owner->Invalidate(nullptr);
    }

    void SetClip(const Rect16* clip) { clip_ = clip; }

private:
    // The display context's surface: measuring needs a context, not pixels.
    static Surface& Display()
    {
        static Surface display(1, 1);
        return display;
    }
    const Rect16* clip_ = nullptr;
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
