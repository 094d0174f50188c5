#include "platform/window_dc.h"

#include <QPainter>

#include <algorithm>
#include <cstdlib>
#include <cstring>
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
        // Out of memory keeps the old surface, whose size then differs from
        // the window's: the window paints what it has, which beats none.
        (void)slot->Resize(w, h, Face());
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

bool ScrollWindowContents(Hwnd hwnd, int dx, int dy)
{
    Surface* s = EnsureSurface(hwnd);
    if (!s)
        return false;
    const int w = s->Width(), h = s->Height();
    if (dx == 0 && dy == 0)
        return true;
    // A child window lies over the picture (the edit box over the text it
    // edits): it moves with the picture, or it no longer shows where it acts.
    if (PWindow* window = PWindow::FromHwnd(hwnd))
        for (QObject* object : window->children())
            if (auto* child = qobject_cast<PWindow*>(object); child && !child->isWindow())
                child->move(child->pos() + QPoint(dx, dy));
    if (std::abs(dx) >= w || std::abs(dy) >= h) {
        InvalidateRect(hwnd, nullptr, true);
        return true;
    }
    // An update still pending moves with the picture it was for.
    Rect16 pending = GetUpdateRect(hwnd);
    if (!pending.IsEmpty()) {
        pending.left = static_cast<std::int16_t>(std::clamp(pending.left + dx, 0, w));
        pending.right = static_cast<std::int16_t>(std::clamp(pending.right + dx, 0, w));
        pending.top = static_cast<std::int16_t>(std::clamp(pending.top + dy, 0, h));
        pending.bottom = static_cast<std::int16_t>(std::clamp(pending.bottom + dy, 0, h));
        if (!pending.IsEmpty())
            InvalidateRect(hwnd, &pending, true);
    }
    // Rows move in the order that never reads a row already overwritten.
    const int columns = w - std::abs(dx);
    const int fromX = std::max(0, -dx), toX = std::max(0, dx);
    auto moveRow = [&](int y) {
        const int from = y - dy;
        std::memmove(s->Row(y) + toX, s->Row(from) + fromX, static_cast<std::size_t>(columns) * 4);
    };
    if (dy > 0) {
        for (int y = h - 1; y >= dy; --y)
            moveRow(y);
    } else {
        for (int y = 0; y < h + dy; ++y)
            moveRow(y);
    }
    s->MarkDirty(Rect16{0, 0, static_cast<std::int16_t>(w), static_cast<std::int16_t>(h)});
    ShowDirty(hwnd);
    auto strip = [hwnd](int left, int top, int right, int bottom) {
        Rect16 r{static_cast<std::int16_t>(left), static_cast<std::int16_t>(top), static_cast<std::int16_t>(right),
                 static_cast<std::int16_t>(bottom)};
        InvalidateRect(hwnd, &r, true);
    };
    if (dx > 0)
        strip(0, 0, dx, h);
    else if (dx < 0)
        strip(w + dx, 0, w, h);
    if (dy > 0)
        strip(0, 0, w, dy);
    else if (dy < 0)
        strip(0, h + dy, w, h);
    return true;
}
