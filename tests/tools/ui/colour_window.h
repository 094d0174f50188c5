/*
 * Gives a test one shown window on a fake screen and reads back the pixels painted into it. SetUp
 * resets the display layer, plugs in the screen, starts the palette and the display, and only then
 * creates the window; a test draws through context_ or GetDC and checks the result with At.
 * TearDown unhooks the screen before the fixture, which owns it, goes away.
 */
#pragma once
// A true-colour screen with identity gamma and one shown window whose surface
// the colour tools draw into, for tests that check the pixels they put there.

#include <gtest/gtest.h>

#include <QCoreApplication>

#include "document/image_record.h"
#include "platform/color.h"
#include "platform/dc.h"
#include "platform/memory_block.h"
#include "platform/qt/pwindow.h"
#include "tests/support/display_window.h"
#include "platform/surface.h"
#include "platform/window.h"
#include "platform/window_dc.h"
#include "core/option_record.h"
#include "tests/view/fake_screen.h"
#include "view/display_blit.h"
#include "view/display_device.h"

class ColourWindowTest : public ::testing::Test {
protected:
    static constexpr int kClientWidth = 480;
    static constexpr int kClientHeight = 160;

    void SetUp() override
    {
        OptionsInitDefaults();
        InitPlatformQt();
        InstallWindowSurfaces();
        DisplayConvertReset();
        DisplayDeviceReset();
        DisplaySetDevice(&screen_);
        screen_.caps = FakeScreen::TrueColour(24);
        DisplayPaletteInit();
        ASSERT_EQ(DisplayInit(), 1);
        hwnd_ = CreateDisplayWindow(kClientWidth, kClientHeight);
        Clear(Rgb(10, 20, 30));
        // The context carries the window handle as a pointer, so the number is widened to pointer
        // size first.
        context_.window = reinterpret_cast<void*>(static_cast<std::uintptr_t>(hwnd_));
        context_.visible = Rect16{0, 0, kClientWidth, kClientHeight};
        context_.displayMode = 135;
    }
    void TearDown() override
    {
        // A test may have lowered the block limit; lifting it here keeps that from reaching the
        // next one.
        BlockSetLimit(SIZE_MAX);
        DisplayConvertReset();
        DisplayDeviceReset();
        DisplaySetDevice(nullptr);
        if (IsWindow(hwnd_))
            DestroyWindow(hwnd_);
        // No event loop runs at this point, so objects queued with deleteLater have to be flushed
        // by hand.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        ResetWindowsForTests();
    }

    Surface& Shown() { return *WindowSurface(hwnd_); }
    ColorRef At(int x, int y) { return Shown().GetPixel(x, y); }
    void Clear(ColorRef colour)
    {
        Dc* dc = GetDC(hwnd_);
        ASSERT_NE(dc, nullptr);
        dc->FillRect(Rect16{0, 0, kClientWidth, kClientHeight}, SolidBrush(colour));
        ReleaseDC(hwnd_, dc);
    }

    FakeScreen screen_;
    Hwnd hwnd_ = kNoWindow;
    ViewContext context_{};
};
