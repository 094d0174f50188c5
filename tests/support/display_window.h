#pragma once
// A shown top-level window of the given client size that paints nothing
// itself: what display code draws into its surface stays there, so tests and
// benchmarks can read it back.

#include <QCoreApplication>

#include <cstdint>

#include "platform/qt/pwindow.h"
#include "platform/window.h"

inline Hwnd CreateDisplayWindow(int width, int height)
{
    const Hwnd hwnd = CreatePWindow([](const Msg& m) -> std::intptr_t {
        if (m.kind == MsgKind::Paint || m.kind == MsgKind::EraseBkgnd)
            return 1;
        return DefWindowProc(m);
    });
    PWindow* w = PWindow::FromHwnd(hwnd);
    w->resize(width, height);
    w->show();
    QCoreApplication::processEvents();
    return hwnd;
}
