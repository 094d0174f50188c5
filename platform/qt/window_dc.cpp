#include "platform/window_dc.h"

#include <QPainter>

#include <map>
#include <memory>

#include "platform/dc.h"
#include "platform/qt/pwindow.h"
#include "platform/qt/surface_image.h"
#include "platform/surface.h"
#include "platform/system_metrics.h"
#include "platform/window.h"

namespace {

struct State {
    std::map<Hwnd, std::unique_ptr<Surface>> surfaces;
} state;

ColorRef Face() { return GetSysColor(COLOR_BTNFACE); }

Surface* EnsureSurface(Hwnd hwnd)
{
    if (!IsWindow(hwnd))
        return nullptr;
    auto& slot = state.surfaces[hwnd];
    Rect16 client = GetClientRect(hwnd);
    int w = std::max(1, static_cast<int>(client.Width()));
    int h = std::max(1, static_cast<int>(client.Height()));
    if (!slot) {
        slot = std::make_unique<Surface>(w, h);
        if (slot->IsNull()) {
            state.surfaces.erase(hwnd);
            return nullptr;
        }
        slot->Fill(Face());
        slot->TakeDirty();
    } else if (slot->Width() != w || slot->Height() != h) {
        slot->Resize(w, h, Face());
    }
    return slot.get();
}

// Shows what was drawn since the last look.
void ShowDirty(Hwnd hwnd)
{
    auto it = state.surfaces.find(hwnd);
    if (it == state.surfaces.end())
        return;
    Rect16 d = it->second->TakeDirty();
    if (d.IsEmpty())
        return;
    if (PWindow* w = PWindow::FromHwnd(hwnd))
        w->update(QRect(d.left, d.top, d.Width(), d.Height()));
}

}  // namespace

void InstallWindowSurfaces()
{
    SetSurfaceHooks(SurfaceHooks{
        [](Hwnd hwnd, int, int) {
            // Only windows that already have a surface follow their size at once;
            // the others get theirs when first drawn or shown.
            if (state.surfaces.count(hwnd))
                EnsureSurface(hwnd);
        },
        [](Hwnd hwnd) { state.surfaces.erase(hwnd); },
    });
    SetPaintDcProvider(PaintDcProvider{
        [](Hwnd hwnd, const Rect16& update) -> Dc* {
            Surface* s = EnsureSurface(hwnd);
            if (!s)
                return nullptr;
            auto* dc = new Dc(s);
            dc->IntersectClipRect(update);
            return dc;
        },
        [](Hwnd hwnd, Dc* dc) {
            delete dc;
            ShowDirty(hwnd);
        },
    });
    PWindow::SetSurfaceBlitter([](Hwnd hwnd, QPainter& painter, const QRect& area) {
        Surface* s = EnsureSurface(hwnd);
        if (!s) {
            ColorRef face = Face();
            painter.fillRect(area, QColor(RedOf(face), GreenOf(face), BlueOf(face)));
            return;
        }
        painter.drawImage(area, SurfaceImage(*s), area);
    });
}

Surface* WindowSurface(Hwnd hwnd) { return EnsureSurface(hwnd); }

Dc* GetDC(Hwnd hwnd)
{
    Surface* s = EnsureSurface(hwnd);
    return s ? new Dc(s) : nullptr;
}

void ReleaseDC(Hwnd hwnd, Dc* dc)
{
    delete dc;
    ShowDirty(hwnd);
}
