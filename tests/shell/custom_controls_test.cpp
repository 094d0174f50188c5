/*
 * Checks masked bitmaps, bitmap sliders, the ribbon button, the digit edit filter and the
 * clipboard owner by comparing pixels, return codes and recorded messages with expected values.
 * Pictures are small solid surfaces with a few ink pixels, drawn onto a target of another colour
 * so that untouched pixels stand out. Tests that need a window derive from WindowFixture, which
 * starts the platform, creates the windows and afterwards puts shared state such as the cursor
 * clip and beep handler back. Slider and button tests feed in mouse messages, then read the result
 * from the window's surface.
 */
#include <gtest/gtest.h>

#include <QCoreApplication>

#include <vector>

#include "platform/classic_paint.h"
#include "platform/dc.h"
#include "platform/qt/pwindow.h"
#include "platform/surface.h"
#include "platform/system_info.h"
#include "platform/system_metrics.h"
#include "platform/window.h"
#include "platform/window_dc.h"
#include "platform/qt/clipboard.h"
#include "dialogs/bitmap_slider.h"
#include "shell/clipboard_owner.h"
#include "dialogs/masked_bitmap.h"
#include "shell/ribbon_button.h"

namespace custom_controls_test {

namespace {

constexpr ColorRef kKey = Rgb(192, 192, 192);
constexpr ColorRef kRed = Rgb(255, 0, 0);
constexpr ColorRef kBlue = Rgb(0, 0, 255);
constexpr ColorRef kGreen = Rgb(0, 160, 0);

Surface Solid(int w, int h, ColorRef color)
{
    Surface s(w, h);
    s.Fill(color);
    return s;
}

void Put(Surface& s, int x, int y, ColorRef color)
{
    s.Row(y)[x] = PixelOf(color);
}

// Owns the windows made by MakeWindow and undoes process-wide state that a test may leave behind,
// so that one test does not see another's clip or beep handler.
class WindowFixture : public ::testing::Test {
protected:
    void SetUp() override
    {
        InitPlatformQt();
        InstallWindowSurfaces();
        ResetBitmapSlidersForTests();
    }
    void TearDown() override
    {
        for (Hwnd h : windows)
            if (IsWindow(h))
                DestroyWindow(h);
        // No event loop runs between tests, and Qt holds back deferred deletions until one does,
        // so they are delivered here by hand, before the window state is reset.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        ResetWindowsForTests();
        ClipCursor(nullptr);
        SetBeepHandler({});
    }
    Hwnd MakeWindow(int w, int h, WindowProc proc = DefWindowProc)
    {
        Hwnd hwnd = CreatePWindow(std::move(proc));
        PWindow* widget = PWindow::FromHwnd(hwnd);
        widget->resize(w, h);
        widget->show();
        QCoreApplication::processEvents();
        windows.push_back(hwnd);
        return hwnd;
    }
    std::vector<Hwnd> windows;
};

// ---- masked bitmap ----

TEST(MaskedBitmapTest, DrawTransparentKeepsTheDestinationUnderTheKeyColour)
{
    CMaskedBitmap bitmap;
    Surface picture = Solid(4, 3, kKey);
    Put(picture, 1, 1, kBlue);
    Put(picture, 3, 2, kBlue);
    ASSERT_EQ(bitmap.Attach(std::move(picture)), kStatusOk);
    EXPECT_EQ(bitmap.GetWidth(), 4);
    EXPECT_EQ(bitmap.GetHeight(), 3);

    Surface target = Solid(8, 8, kGreen);
    Dc dc(&target);
    // No mask has been made yet, so this first call builds it from kKey. The offset of 2 moves the
    // ink from (1,1) and (3,2) to (3,3) and (5,4), the two places expected blue below.
    bitmap.DrawTransparent(dc, 2, 2, kKey);
    EXPECT_TRUE(bitmap.HasMask());
    for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 8; ++x) {
            const bool ink = (x == 3 && y == 3) || (x == 5 && y == 4);
            EXPECT_EQ(target.GetPixel(x, y), ink ? kBlue : kGreen) << x << "," << y;
        }

    // The first colour stays the mask's colour: blue is not made transparent.
    Surface again = Solid(8, 8, kGreen);
    Dc dc2(&again);
    bitmap.DrawTransparent(dc2, 0, 0, kBlue);
    EXPECT_EQ(again.GetPixel(1, 1), kBlue);
    EXPECT_EQ(again.GetPixel(0, 0), kGreen);
}

TEST(MaskedBitmapTest, CreateMaskIsWhiteExactlyAtTheColour)
{
    CMaskedBitmap bitmap;
    Surface picture = Solid(3, 1, kRed);
    Put(picture, 1, 0, kKey);
    EXPECT_EQ(bitmap.Attach(std::move(picture)), kStatusOk);
    ASSERT_TRUE(bitmap.CreateMask(kKey));
    Surface target = Solid(3, 1, kBlue);
    Dc dc(&target);
    // A plain SRCCOPY draw ignores the mask: the key-coloured pixel at x = 1 reaches the target,
    // which also shows that CreateMask left it in the picture.
    bitmap.Draw(dc, 0, 0, SRCCOPY);
    EXPECT_EQ(target.GetPixel(0, 0), kRed);
    EXPECT_EQ(target.GetPixel(1, 0), kKey);
}

TEST(MaskedBitmapTest, DrawDisabledOfOnlyTransparentPixelsIsPlainFace)
{
    CMaskedBitmap bitmap;
    EXPECT_EQ(bitmap.Attach(Solid(5, 4, kKey)), kStatusOk);
    Surface target = Solid(7, 6, kRed);
    Dc dc(&target);
    // Unlike DrawTransparent, the disabled drawing is opaque: key pixels come out in the button
    // face colour and hide the target. A 5 x 4 picture at (1,1) covers x 1 to 5 and y 1 to 4, and
    // the red border around it must survive.
    bitmap.DrawDisabled(dc, 1, 1, kKey);
    const ColorRef face = GetSysColor(COLOR_BTNFACE);
    for (int y = 0; y < 6; ++y)
        for (int x = 0; x < 7; ++x) {
            const bool inside = x >= 1 && x < 6 && y >= 1 && y < 5;
            EXPECT_EQ(target.GetPixel(x, y), inside ? face : kRed) << x << "," << y;
        }
}

TEST(MaskedBitmapTest, DrawDisabledEmbossesInkInHighlightWithShadowAboveLeft)
{
    CMaskedBitmap bitmap;
    Surface picture = Solid(4, 4, kKey);
    Put(picture, 1, 1, kBlue);  // ink with background below-right: highlight
    Put(picture, 3, 2, kBlue);  // ink on the last column: highlight
    EXPECT_EQ(bitmap.Attach(std::move(picture)), kStatusOk);
    Surface target = Solid(4, 4, kRed);
    Dc dc(&target);
    bitmap.DrawDisabled(dc, 0, 0, kKey);
    const ColorRef face = GetSysColor(COLOR_BTNFACE);
    const ColorRef light = GetSysColor(COLOR_BTNHIGHLIGHT);
    const ColorRef shadow = GetSysColor(COLOR_BTNSHADOW);
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 4; ++x) {
            // Face is the default, ink turns to highlight, and a background pixel whose neighbour
            // one right and one down is ink turns to shadow. Ink at (1,1) thus shades (0,0), and
            // ink at (3,2) shades (2,1).
            ColorRef want = face;
            if ((x == 1 && y == 1) || (x == 3 && y == 2))
                want = light;
            else if ((x == 0 && y == 0) || (x == 2 && y == 1))
                want = shadow;  // background with ink below-right
            EXPECT_EQ(target.GetPixel(x, y), want) << x << "," << y;
        }
}

// ---- bitmap slider ----

class SliderTest : public WindowFixture {
protected:
    // A slider over the whole of a width x 20 window with a 9 x 10 red thumb.
    BitmapSliderState Make(int width, int thumbs, int minimum = 0, int maximum = 255)
    {
        hwnd = MakeWindow(width, 20);
        BitmapSliderState state;
        const Rect16 groove{0, 0, static_cast<std::int16_t>(width), 20};
        EXPECT_EQ(BitmapSliderInit(state, hwnd, minimum, maximum, Point16{0, 0},
                                   Point16{static_cast<std::int16_t>(width), 20}, thumbs, &thumb, nullptr, nullptr, 0,
                                   0, groove),
                  1);
        return state;
    }
    // A fixture member rather than a local of Make, because the slider is given its address and
    // goes on drawing the thumb after Make has returned.
    Surface thumb = Solid(9, 10, kRed);
    Hwnd hwnd = kNoWindow;
};

TEST_F(SliderTest, ThumbsArePlacedAcrossTheSpan)
{
    struct Case {
        int width;
        int thumbs;
        std::vector<int> positions;
    };
    // The track of a 125-pixel window runs from 13 to 112 and is 99 long. Several thumbs are
    // spread from end to end with fractions dropped: thumb 1 of 3 sits at 99 / 2 = 49, thumb 3 of
    // 5 at 3 * 99 / 4 = 74. A single thumb goes near the middle, at 50.
    const Case cases[] = {
        {125, 1, {50}},
        {125, 2, {0, 99}},
        {125, 3, {0, 49, 99}},
        {125, 5, {0, 24, 49, 74, 99}},
    };
    for (const Case& c : cases) {
        BitmapSliderState s = Make(c.width, c.thumbs);
        EXPECT_EQ(s.trackLeft, 13);
        EXPECT_EQ(s.trackRight, c.width - 13);
        EXPECT_EQ(s.visible, 1);
        std::vector<int> got(s.thumbPositions.begin(), s.thumbPositions.begin() + c.thumbs);
        EXPECT_EQ(got, c.positions) << c.thumbs;
    }
}

TEST_F(SliderTest, InitRefusesBadArgumentsAndLeavesTheStateAlone)
{
    hwnd = MakeWindow(100, 20);
    BitmapSliderState state;
    // A marker value: Init writes this field from one of its arguments, so finding 77 afterwards
    // shows that a refused call did not touch it.
    state.callerWord = 77;
    const Rect16 groove{0, 0, 100, 20};
    // The three refusals are no thumbs at all, 17 thumbs where 16 is the most accepted, and a
    // control whose right edge (49) lies left of its left edge (50).
    EXPECT_EQ(BitmapSliderInit(state, hwnd, 0, 10, {0, 0}, {100, 20}, 0, &thumb, nullptr, nullptr, 0, 0, groove), 0);
    EXPECT_EQ(BitmapSliderInit(state, hwnd, 0, 10, {0, 0}, {100, 20}, 17, &thumb, nullptr, nullptr, 0, 0, groove), 0);
    EXPECT_EQ(BitmapSliderInit(state, hwnd, 0, 10, {50, 0}, {49, 20}, 1, &thumb, nullptr, nullptr, 0, 0, groove), 0);
    EXPECT_EQ(state.callerWord, 77);
    EXPECT_EQ(state.thumbCount, 0);
    EXPECT_EQ(BitmapSliderInit(state, hwnd, 0, 10, {0, 0}, {100, 20}, 16, &thumb, nullptr, nullptr, 0, 5, groove), 1);
    EXPECT_EQ(state.callerWord, 5);
}

TEST_F(SliderTest, ValueAndPositionFormulas)
{
    BitmapSliderState s = Make(125, 1);  // track length 99, range 256
    struct Case {
        int value;
        int position;
        int valueBack;
    };
    // Values outside 0 to 255 are held at the ends. The 256 values share 100 positions, so reading
    // back is not exact: 128 lands on position 50, which reads as 129.
    const Case cases[] = {
        {-40, 0, 0}, {0, 0, 0}, {128, 50, 129}, {255, 99, 255}, {900, 99, 255},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(BitmapSliderSetValue(s, 0, c.value), 0);
        EXPECT_EQ(s.thumbPositions[0], c.position) << c.value;
        EXPECT_EQ(BitmapSliderValue(s, 0), c.valueBack) << c.value;
    }
    EXPECT_EQ(BitmapSliderSetValue(s, 1, 10), -1);
    EXPECT_EQ(BitmapSliderSetValue(s, -1, 10), -1);
}

TEST_F(SliderTest, NarrowControlAndEmptyRangeDoNotDivideByZero)
{
    // Width 26 puts both track ends at 13. With no room to move, the value reads as the minimum,
    // 10, and setting 15 leaves the thumb at 0.
    BitmapSliderState narrow = Make(26, 1, 10, 20);  // track length 0
    EXPECT_EQ(BitmapSliderValue(narrow, 0), 10);
    EXPECT_EQ(BitmapSliderSetValue(narrow, 0, 15), 0);
    EXPECT_EQ(narrow.thumbPositions[0], 0);

    // The range counts both ends, so it holds 4 - 5 + 1 = 0 values: the other divisor that can be
    // zero.
    BitmapSliderState empty = Make(125, 1, 5, 4);  // maximum = minimum - 1
    EXPECT_EQ(BitmapSliderSetValue(empty, 0, 5), 0);
    EXPECT_EQ(empty.thumbPositions[0], 0);
    EXPECT_EQ(BitmapSliderValue(empty, 0), 5);
}

TEST_F(SliderTest, ThumbIsDrawnInsideItsArrowOutlineOnTheGroove)
{
    BitmapSliderState s = Make(125, 1);
    BitmapSliderSetValue(s, 0, 0);  // position 0: picture from x = 13 - 4 = 9
    Surface* surface = WindowSurface(hwnd);
    ASSERT_NE(surface, nullptr);
    EXPECT_EQ(surface->GetPixel(13, 8), kRed);   // middle of the thumb's base
    EXPECT_EQ(surface->GetPixel(9, 9), kRed);    // left end of the base
    EXPECT_EQ(surface->GetPixel(9, 1), Rgb(192, 192, 192));  // outside the arrow: groove face
    EXPECT_EQ(surface->GetPixel(40, 0), Rgb(255, 255, 255));  // groove's top edge
    EXPECT_EQ(surface->GetPixel(40, 19), Rgb(128, 128, 128));  // groove's bottom edge
    EXPECT_EQ(surface->GetPixel(40, 10), Rgb(0, 0, 0));        // track line across the middle
    EXPECT_EQ(surface->GetPixel(2, 10), Rgb(192, 192, 192));   // line starts half a thumb in

    // Hiding the slider repaints the groove where the thumb was and also turns off the mouse: a
    // press on the thumb's place now reports -1, no thumb.
    BitmapSliderShow(s, false);
    EXPECT_EQ(surface->GetPixel(13, 8), Rgb(192, 192, 192));
    EXPECT_EQ(BitmapSliderMouse(s, MakeMouse(MsgKind::LButtonDown, 13, 5)), -1);
}

TEST_F(SliderTest, DragMovesTheThumbBetweenItsNeighbours)
{
    BitmapSliderState s = Make(125, 3);  // 0, 49, 99
    BitmapSliderShow(s, true);
    Surface* surface = WindowSurface(hwnd);
    const int base = 13 + 49 - 4;  // left end of thumb 1's base
    ASSERT_EQ(surface->GetPixel(base, 9), kRed);

    EXPECT_EQ(BitmapSliderMouse(s, MakeMouse(MsgKind::LButtonDown, 13 + 49, 5)), 1);
    EXPECT_EQ(BitmapSliderIsDragging(s), 1);
    EXPECT_EQ(BitmapSliderDraggedThumb(), 1);
    EXPECT_EQ(surface->GetPixel(base, 9), Rgb(0, 255, 255));  // outline inverted
    ASSERT_TRUE(GetClipCursor().has_value());
    // The cursor is confined to the stretch between the neighbours: 49 pixels to the left, 50 to
    // the right, plus the pixel pressed, because the right edge is exclusive.
    const Rect16 clip = *GetClipCursor();
    EXPECT_EQ(clip.right - clip.left, 49 + 50 + 1);

    EXPECT_EQ(BitmapSliderMouse(s, MakeMouse(MsgKind::MouseMove, 13 + 59, 5)), 1);
    EXPECT_EQ(s.thumbPositions[1], 59);
    // The thumb's picture stays at the old place during the drag, so undoing the inversion brings
    // red back; the picture moves only on release.
    EXPECT_EQ(surface->GetPixel(base, 9), kRed);  // old outline restored
    EXPECT_EQ(BitmapSliderMouse(s, MakeMouse(MsgKind::MouseMove, 13 + 200, 5)), 1);
    EXPECT_EQ(s.thumbPositions[1], 99);  // never past the next thumb
    // The pointer is at track position 20, yet the thumb ends at 0: the numbers fit movement
    // counted from the last mouse position. From 213 to 33 is -180, and 99 - 180 is held at the
    // previous thumb, 0.
    EXPECT_EQ(BitmapSliderMouse(s, MakeMouse(MsgKind::MouseMove, 13 + 20, 5)), 1);
    EXPECT_EQ(s.thumbPositions[1], 0);  // nor before the previous one

    EXPECT_EQ(BitmapSliderMouse(s, MakeMouse(MsgKind::LButtonUp, 13 + 20, 5)), 0);
    EXPECT_EQ(BitmapSliderIsDragging(s), 0);
    EXPECT_EQ(BitmapSliderDraggedThumb(), -1);
    EXPECT_FALSE(GetClipCursor().has_value());
    EXPECT_EQ(surface->GetPixel(base, 9), Rgb(192, 192, 192));  // thumb gone from there
    EXPECT_EQ(surface->GetPixel(13 - 4, 9), kRed);
    EXPECT_EQ(BitmapSliderMouse(s, MakeMouse(MsgKind::MouseMove, 50, 5)), -1);
    EXPECT_EQ(BitmapSliderMouse(s, MakeMouse(MsgKind::LButtonDown, 40, 5)), -1);  // between thumbs
}

TEST_F(SliderTest, PressOnOverlappingThumbsTakesTheOneWithMoreRoom)
{
    struct Case {
        int middle;
        int last;
        int want;
    };
    // Thumbs at 0, middle, last of a 99-pixel track, pressed between the last two.
    const Case cases[] = {
        {50, 52, 1},  // room ahead of thumb 2 (47) is not larger than behind thumb 1 (50)
        {30, 32, 2},  // 67 ahead against 30 behind
    };
    for (const Case& c : cases) {
        BitmapSliderState s = Make(125, 3);
        s.thumbPositions[1] = static_cast<std::int16_t>(c.middle);
        s.thumbPositions[2] = static_cast<std::int16_t>(c.last);
        EXPECT_EQ(BitmapSliderMouse(s, MakeMouse(MsgKind::LButtonDown, 13 + c.middle + 1, 5)), c.want);
        // The drag is shared by all sliders, as BitmapSliderDraggedThumb takes no state, so it
        // must end here before the next case starts one.
        BitmapSliderMouse(s, MakeMouse(MsgKind::LButtonUp, 13 + c.middle + 1, 5));
    }
}

// ---- ribbon button and digit edit ----

TEST(RibbonButtonTest, LookSelection)
{
    struct Case {
        std::uint16_t state;
        int latched;
        int look;
    };
    // The table fixes the order of precedence: pressed comes first, then focus, which shows as
    // latched when the button is latched, then disabled, then latched, then normal. Focus together
    // with disabled still looks focused.
    const Case cases[] = {
        {ODS_SELECTED, 0, kLookPressed},
        {ODS_SELECTED | ODS_FOCUS, 1, kLookPressed},
        {ODS_FOCUS, 1, kLookLatched},
        {ODS_FOCUS, 0, kLookFocused},
        {ODS_FOCUS | ODS_DISABLED, 0, kLookFocused},
        {ODS_DISABLED, 1, kLookDisabled},
        {0, 1, kLookLatched},
        {0, 0, kLookNormal},
    };
    for (const Case& c : cases)
        EXPECT_EQ(CRibbonBitmapButton::LookFor(c.state, c.latched), c.look) << c.state << " " << c.latched;
}

TEST(RibbonButtonTest, FaceFollowsTheLook)
{
    CRibbonBitmapButton button;
    Surface picture = Solid(4, 4, kKey);
    Put(picture, 0, 0, kBlue);
    EXPECT_EQ(button.Bitmap().Attach(std::move(picture)), kStatusOk);
    const Rect16 rect{0, 0, 20, 18};
    struct Case {
        int look;
        unsigned frame;
        int dx;  // where the picture's top-left lands: centred (8, 7), pressed one further
    };
    const Case cases[] = {
        {kLookNormal, DFCS_BUTTONPUSH, 8},
        {kLookFocused, DFCS_BUTTONPUSH, 8},
        {kLookPressed, DFCS_BUTTONPUSH | DFCS_PUSHED, 9},
        {kLookLatched, DFCS_BUTTONPUSH | DFCS_PUSHED | DFCS_CHECKED, 9},
    };
    for (const Case& c : cases) {
        Surface got = Solid(20, 18, kRed);
        Dc dc(&got);
        button.DrawButton(dc, rect, c.look);
        Surface want = Solid(20, 18, kRed);
        Dc wantDc(&want);
        Rect16 r = rect;
        DrawFrameControl(wantDc, r, DFC_BUTTON, c.frame);
        // The rest of the picture is kKey and lets the frame show through, so the expected image
        // is the bare frame plus one blue pixel. Centring gives x = (20 - 4) / 2 = 8 and y = (18 -
        // 4) / 2 = 7, hence y = x - 1.
        wantDc.SetPixel(c.dx, c.dx - 1, kBlue);
        for (int y = 0; y < 18; ++y)
            for (int x = 0; x < 20; ++x)
                ASSERT_EQ(got.GetPixel(x, y), want.GetPixel(x, y)) << c.look << " at " << x << "," << y;
    }
    // Disabled: the grey frame and the embossed picture (ink at the corner gets the highlight).
    Surface got = Solid(20, 18, kRed);
    Dc dc(&got);
    button.DrawButton(dc, rect, kLookDisabled);
    EXPECT_EQ(got.GetPixel(8, 7), GetSysColor(COLOR_BTNHIGHLIGHT));
}

class RibbonWindowTest : public WindowFixture {};

// True when the surface shows exactly the bare push-button face of `state`.
bool ShowsFace(const Surface& surface, unsigned state)
{
    Surface want(surface.Width(), surface.Height());
    Dc dc(&want);
    Rect16 r{0, 0, static_cast<std::int16_t>(surface.Width()), static_cast<std::int16_t>(surface.Height())};
    DrawFrameControl(dc, r, DFC_BUTTON, state);
    for (int y = 0; y < surface.Height(); ++y)
        for (int x = 0; x < surface.Width(); ++x)
            if (surface.GetPixel(x, y) != want.GetPixel(x, y))
                return false;
    return true;
}

TEST_F(RibbonWindowTest, ClickNotifiesTheParentOnlyWhenReleasedOverTheButton)
{
    std::vector<Msg> commands;
    Hwnd parent = MakeWindow(100, 60, [&](const Msg& m) -> std::intptr_t {
        if (m.kind == MsgKind::Command)
            commands.push_back(m);
        return DefWindowProc(m);
    });
    CRibbonBitmapButton button;
    ASSERT_TRUE(button.Create(parent, 1730, Rect16{10, 10, 34, 33}));
    const Hwnd b = button.GetHwnd();
    QCoreApplication::processEvents();
    UpdateWindow(b);
    Surface* surface = WindowSurface(b);
    ASSERT_NE(surface, nullptr);
    ASSERT_EQ(surface->Width(), 24);
    ASSERT_EQ(surface->Height(), 23);
    EXPECT_TRUE(ShowsFace(*surface, DFCS_BUTTONPUSH));

    SendMsg(b, MakeMouse(MsgKind::LButtonDown, 5, 5, MK_LBUTTON));
    EXPECT_EQ(GetCapture(), b);
    UpdateWindow(b);
    EXPECT_TRUE(ShowsFace(*surface, DFCS_BUTTONPUSH | DFCS_PUSHED));
    SendMsg(b, MakeMouse(MsgKind::LButtonUp, 5, 5));
    ASSERT_EQ(commands.size(), 1u);
    EXPECT_EQ(commands[0].id, 1730u);
    EXPECT_EQ(commands[0].code, BN_CLICKED);
    EXPECT_EQ(commands[0].control, b);
    EXPECT_EQ(GetCapture(), kNoWindow);

    // x = 50 lies outside the 24-pixel-wide button, so releasing there drops the click and the
    // count stays at 1.
    SendMsg(b, MakeMouse(MsgKind::LButtonDown, 5, 5, MK_LBUTTON));
    SendMsg(b, MakeMouse(MsgKind::MouseMove, 50, 5, MK_LBUTTON));
    SendMsg(b, MakeMouse(MsgKind::LButtonUp, 50, 5));
    EXPECT_EQ(commands.size(), 1u);

    button.SetState(1);
    EXPECT_EQ(button.GetState(), 1);
    EXPECT_FALSE(GetUpdateRect(b).IsEmpty());
    UpdateWindow(b);
    EXPECT_TRUE(ShowsFace(*surface, DFCS_BUTTONPUSH | DFCS_PUSHED | DFCS_CHECKED));
    EnableWindow(b, false);
    button.SetState(0);
    UpdateWindow(b);
    EXPECT_TRUE(ShowsFace(*surface, DFCS_BUTTONPUSH | DFCS_INACTIVE));
}

TEST_F(RibbonWindowTest, DigitEditPassesOnlyDigitsAndBackspace)
{
    std::vector<std::uint32_t> passed;
    Hwnd edit = MakeWindow(40, 20, [&](const Msg& m) -> std::intptr_t {
        if (m.kind == MsgKind::Char)
            passed.push_back(m.id);
        return DefWindowProc(m);
    });
    int beeps = 0;
    SetBeepHandler([&] { ++beeps; });
    // The subclass goes in front of the window's own procedure, so passed holds just what the
    // filter let through. Of the eight characters, '-', '.', 'a' and 'é' are stopped with a beep
    // each.
    ASSERT_TRUE(SubclassDigitEdit(edit));
    for (std::uint32_t c : {U'5', U'-', U'.', U'\b', U'0', U'9', U'a', U'é'})
        SendMsg(edit, MakeMsg(MsgKind::Char, c));
    EXPECT_EQ(passed, (std::vector<std::uint32_t>{U'5', 8, U'0', U'9'}));
    EXPECT_EQ(beeps, 4);
    EXPECT_FALSE(SubclassDigitEdit(kNoWindow));
}

TEST_F(RibbonWindowTest, ClipboardOwnerEmptiesOnlyWithAMainWindowThenFreesTheScratchCopy)
{
    std::vector<std::string> seen;  // what the clipboard held when the scratch copy went
    // The callback notes the clipboard's content at the moment it runs, which shows the order
    // inside Release: with a main window the clipboard is emptied first and the scratch copy freed
    // second.
    SetClipboardScratchRelease([&] {
        const std::vector<std::string> files = ClipboardFiles();
        seen.push_back(files.empty() ? "empty" : files.front());
    });
    ClipboardOwner owner;
    EXPECT_EQ(owner.GetValue(), 0);

    SetMainWindow(kNoWindow);
    ClipboardSetFiles({"/tmp/copied.png"});
    // Without a main window the clipboard keeps its file, but the scratch callback still runs;
    // that is the first entry in seen.
    owner.Release();
    EXPECT_EQ(ClipboardFiles(), (std::vector<std::string>{"/tmp/copied.png"}));

    Hwnd main = MakeWindow(30, 30);
    SetMainWindow(main);
    owner.Release();
    EXPECT_TRUE(ClipboardFiles().empty());
    EXPECT_EQ(seen, (std::vector<std::string>{"/tmp/copied.png", "empty"}));
    // Both settings outlive the test and are not undone in TearDown; the callback also refers to
    // the local variable seen.
    SetMainWindow(kNoWindow);
    SetClipboardScratchRelease({});
    EXPECT_EQ(PluginHostStub(), -1);
}

}  // namespace

}  // namespace custom_controls_test
