/*
 * Drives the modal colour picker and the colour wheel beneath it through real window messages,
 * then checks three views of one colour against each other: the number fields, the pixels on the
 * window surface and the values handed to the callback. A test passes its colour and inks to Run,
 * which queues a script, opens the picker and returns once it has closed; the script clicks, types
 * and reads while the dialog is up. Results reach the test through the global told, filled by
 * Record. The fixture sets up and clears the global dialog, display and message state around each
 * test. The last test skips the picker and calls the wheel functions on a modeless dialog, where
 * init and placing come before drawing.
 */
#include "tools/ui/colour_picker.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QCoreApplication>
#include <QLineEdit>
#include <QTimer>

#include <array>
#include <vector>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>
#include <unistd.h>

#include "dialogs/dialog.h"
#include "dialogs/dialog_drawing.h"
#include "paint/colour_convert.h"
#include "tests/support/fake_sinks.h"
#include "platform/qt/message_sink.h"
#include "platform/qt/pdialog.h"
#include "platform/qt/pwindow.h"
#include "platform/resource_library.h"
#include "tests/support/program_library.h"
#include "platform/strings.h"
#include "platform/surface.h"
#include "platform/window.h"
#include "platform/window_dc.h"
#include "core/option_record.h"
#include "core/progress.h"
#include "core/ui_state.h"
#include "tests/view/fake_screen.h"
#include "tools/ui/colour_wheel.h"
#include "view/display_blit.h"
#include "view/display_device.h"
#include "tests/support/test_scope.h"

namespace colour_picker_test {

namespace {

// What the picker's callback was told.
struct Told {
    int calls = 0;
    // Starts at -1 to tell "never called" from the 0 of a cancel and the 1 of an OK.
    int accepted = -1;
    std::array<int, 3> colour{};
    std::array<int, 4> inks{};
};
// Global because Record is passed as a plain function and cannot carry a test's own object; SetUp
// clears it so calls from an earlier test are not counted.
Told told;

// Copies the values out of the pointers, so they can still be compared after the picker has
// closed.
void Record(std::uint8_t* colour, std::uint8_t* inks, int accepted)
{
    ++told.calls;
    told.accepted = accepted;
    told.colour = {colour[0], colour[1], colour[2]};
    told.inks = {inks[0], inks[1], inks[2], inks[3]};
}

class PickerTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        InitPlatformQt();
        InstallWindowSurfaces();
        ASSERT_TRUE(ProgramLibrary().isOpen());
        ProgramLibrary().installAsStringSource();
        DlgReset();
        UiReset();
        UiInit(0, "Picker Tester", "/tmp");
        DlgInit(&ProgramLibrary(), "Picker Tester");
        DrawSetLibrary(&ProgramLibrary());
        DlgSetBackgroundMode(0);
        OptionsInitDefaults();
        // The previous sink is kept because messages_ lives only as long as the fixture; TearDown
        // puts it back.
        previousSink_ = MessageSinkSetCurrent(&messages_);
        DisplayConvertReset();
        DisplayDeviceReset();
        DisplaySetDevice(&screen_);
        // The colour depth has to be in place before the palette and display are initialised from
        // the device. With 24-bit true colour the tests can compare exact RGB values.
        screen_.caps = FakeScreen::TrueColour(24);
        DisplayPaletteInit();
        ASSERT_EQ(DisplayInit(), 1);
        ColorPickerShutdown();
        SharedColorsReset();
        told = Told{};
    }
    void TearDown() override
    {
        // DlgGetRecord takes the bare slot number, while DlgClose takes a handle, which is the
        // slot plus 0x10000. Closing whatever is still open keeps a failed test from leaving its
        // dialog to the next one.
        for (int slot = 0; slot < kDlgMaxDialogs; ++slot)
            if (DlgGetRecord(static_cast<DialogHandle>(slot)))
                DlgClose(0x10000u + static_cast<DialogHandle>(slot));
        // Objects given to deleteLater normally wait for an event loop. Sending the deferred
        // deletes here destroys the closed windows before the state below is reset.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        ColorPickerShutdown();
        ColorWheelReset();
        // Lifts the allocation limit again, even if the out-of-memory test ended early.
        BlockSetLimit(SIZE_MAX);
        DisplayConvertReset();
        DisplayDeviceReset();
        // screen_ and messages_ are members of the fixture, so the global pointers to them must be
        // replaced before it is destroyed.
        DisplaySetDevice(nullptr);
        MessageSinkSetCurrent(previousSink_);
        DlgReset();
        DrawReset();
        UiReset();
        ProgressReset();
        ResetWindowsForTests();
        SetStringSource({});
    }

    // The open picker's handle (0 when none).
    static DialogHandle Picker()
    {
        // Finds the picker by its template id, since the tests never receive its handle from
        // ColorPicker. The added 0x10000 makes the handle of slot 0 nonzero, which leaves 0 free
        // to mean "none".
        for (int slot = 0; slot < kDlgMaxDialogs; ++slot)
            if (const DialogRecord* r = DlgGetRecord(static_cast<DialogHandle>(slot));
                r && r->templateId == kColorPickerTemplate)
                return 0x10000u + static_cast<DialogHandle>(slot);
        return 0;
    }
    static Hwnd Window() { return DlgGetHwnd(Picker()); }
    static ColorRef Shown(int x, int y) { return WindowSurface(Window())->GetPixel(x, y); }
    static void Send(Msg m) { SendMsg(Window(), m); }
    static void Button(int id) { Send(MakeCommand(static_cast<std::uint32_t>(id), BN_CLICKED)); }
    // Types text into a number field and leaves it.
    static void Type(int id, const char* text)
    {
        SetDlgItemText(Window(), id, text);
        // The field's new text is taken up when focus leaves it, so the notification is sent by
        // hand; no real focus change is needed.
        Send(MakeCommand(static_cast<std::uint32_t>(id), EN_KILLFOCUS));
    }
    // The order is red, green, blue, hue, saturation, brightness, as in the expected arrays. Hue
    // is in degrees and the last two are percentages, so pure red reads 255, 0, 0, 0, 100, 100.
    static std::array<int, 6> Fields()
    {
        const DialogHandle h = Picker();
        return {DlgGetInt(h, kColorPickerRed),        DlgGetInt(h, kColorPickerGreen),
                DlgGetInt(h, kColorPickerBlue),       DlgGetInt(h, kColorPickerHue),
                DlgGetInt(h, kColorPickerSaturation), DlgGetInt(h, kColorPickerBrightness)};
    }
    // The bar runs opposite to the brightness: full brightness reads as position 0, and 50 percent
    // as 50.
    static int BarPosition() { return DlgGetInt(Picker(), kColorPickerBrightnessBar); }
    // Turns an offset from the wheel's centre into window coordinates, with dy counted upward as
    // on a hue circle. Window y grows downward, hence the subtraction: (0, 60) is the top of the
    // rim.
    static Point16 WheelPoint(int dx, int dy)
    {
        const Rect16 w = ColorPickerWheelRect();
        return Point16{static_cast<std::int16_t>(w.left + kWheelCentre + dx),
                       static_cast<std::int16_t>(w.top + kWheelCentre - dy)};
    }
    // Reads the window as painted, so the marker's pixels are included where it covers the point.
    static ColorRef WheelShown(int dx, int dy)
    {
        const Point16 p = WheelPoint(dx, dy);
        return Shown(p.x, p.y);
    }
    static ColorRef SwatchShown()
    {
        Rect16 s{};
        // EXPECT rather than ASSERT, because an ASSERT can only be used in a function returning
        // void. If the lookup fails, s stays zero and the pixel at the window's corner is read.
        EXPECT_EQ(DlgGetItemRect(Picker(), kColorPickerSwatch, s), kStatusOk);
        return Shown((s.left + s.right) / 2, (s.top + s.bottom) / 2);
    }
    static void Mouse(MsgKind kind, Point16 p, std::uint16_t flags = MK_LBUTTON)
    {
        Send(MakeMouse(kind, p.x, p.y, flags));
    }

    // Runs the picker with script played once it is up; answers what it answers.
    int Run(std::uint8_t* colour, std::uint8_t* inks, int inksFirst, std::function<void()> script)
    {
        // Queued before the call below, because ColorPicker does not return until the dialog
        // closes; the timer fires from the event loop that runs meanwhile.
        QTimer::singleShot(0, TestScope(), [script] {
            EXPECT_NE(Picker(), 0u) << "the picker is not up";
            if (Picker()) {
                // The first paint, as the window system asks for it once shown.
                InvalidateRect(Window(), nullptr, true);
                UpdateWindow(Window());
                script();
            }
            // A script that did not press OK or Cancel would leave ColorPicker waiting, so the
            // picker is closed for it.
            if (DialogHandle h = Picker())
                DlgClose(h);
        });
        return ColorPicker(colour, inks, inksFirst, Record, 0);
    }

    FakeScreen screen_;
    FakeMessageSink messages_;
    MessageSink* previousSink_ = nullptr;
};

TEST_F(PickerTest, ItOpensOnTheCallersColourWithTheWheelTheSwatchAndEveryField)
{
    std::uint8_t colour[3] = {255, 0, 0};
    std::uint8_t inks[4] = {1, 2, 3, 4};
    const int answer = Run(colour, inks, 0, [] {
        EXPECT_EQ(Fields(), (std::array<int, 6>{255, 0, 0, 0, 100, 100}));
        EXPECT_EQ(BarPosition(), 0);
        const Rect16 wheel = ColorPickerWheelRect();
        Rect16 item{};
        EXPECT_EQ(DlgGetItemRect(Picker(), kColorPickerWheel, item), kStatusOk);
        EXPECT_GE(item.Width(), kWheelSize + 2);
        // The wheel is centred across its item with a margin of at least one pixel. The same
        // margin is used from the top, so it does not depend on the item's height.
        EXPECT_EQ(wheel.left - item.left, std::max(1, (item.Width() - kWheelSize) / 2));
        EXPECT_EQ(wheel.top - item.top, wheel.left - item.left);
        EXPECT_EQ(WheelShown(0, 0), Rgb(255, 255, 255));
        // Hue 90 lies halfway between yellow at 60 and green at 120, so green is full and red is
        // at half, 128.
        EXPECT_EQ(WheelShown(0, 60), Rgb(128, 255, 0));  // straight up: hue 90, stored 63
        EXPECT_EQ(WheelShown(-60, 0), Rgb(0, 255, 255));
        const Point16 corner = WheelPoint(-60, 60);
        EXPECT_EQ(Shown(corner.x, corner.y), Rgb(255, 255, 255));  // off the disc
        EXPECT_EQ(SwatchShown(), Rgb(255, 0, 0));
        Button(static_cast<int>(IDOK));
    });
    EXPECT_EQ(answer, 1);
    EXPECT_EQ(told.calls, 1);
    EXPECT_EQ(told.accepted, 1);
    EXPECT_EQ(told.colour, (std::array<int, 3>{255, 0, 0}));
    std::uint8_t expected[4];
    ColorRgbToCmyk(255, 0, 0, expected);
    // The inks passed in were 1, 2, 3, 4. On OK they are replaced by the conversion of the chosen
    // colour, even though the colour itself did not change.
    EXPECT_EQ(told.inks, (std::array<int, 4>{expected[0], expected[1], expected[2], expected[3]}));
    EXPECT_EQ(inks[0], expected[0]);  // written back to the caller's locations
    EXPECT_EQ(Picker(), 0u);
}

// The colour passed in, 1, 2, 3, must be ignored and then overwritten with the conversion of the
// inks.
TEST_F(PickerTest, WithInksFirstTheColourComesFromTheInks)
{
    std::uint8_t colour[3] = {1, 2, 3};
    std::uint8_t inks[4] = {0, 0, 0, 0};
    std::uint8_t r, g, b;
    ColorCmykToRgb(inks, &r, &g, &b);
    Run(colour, inks, 1, [] { Button(static_cast<int>(IDOK)); });
    EXPECT_EQ(told.colour, (std::array<int, 3>{r, g, b}));
    EXPECT_EQ(colour[0], r);
}

TEST_F(PickerTest, ClickingAndDraggingOnTheWheelTakesItsColourAndReleasingEndsTheDrag)
{
    // Starts on blue, so that the white taken by the first click is a visible change.
    std::uint8_t colour[3] = {0, 0, 255};
    std::uint8_t inks[4] = {};
    Run(colour, inks, 0, [] {
        // The centre: white, hue 0, saturation 0.
        Mouse(MsgKind::LButtonDown, WheelPoint(0, 0));
        EXPECT_EQ(Fields(), (std::array<int, 6>{255, 255, 255, 0, 0, 100}));
        EXPECT_EQ(SwatchShown(), Rgb(255, 255, 255));
        // Dragged left to the rim: cyan, stored hue 126, shown as 180 degrees.
        Mouse(MsgKind::MouseMove, WheelPoint(-60, 0));
        EXPECT_EQ(Fields(), (std::array<int, 6>{0, 255, 255, 180, 100, 100}));
        EXPECT_EQ(SwatchShown(), Rgb(0, 255, 255));
        // Off the disc nothing changes.
        Mouse(MsgKind::MouseMove, WheelPoint(-60, 60));
        EXPECT_EQ(Fields()[0], 0);
        // The button is released off the disc, where no colour can be taken, and this must still
        // end the drag. Otherwise the move to the centre that follows would turn cyan into white.
        Mouse(MsgKind::LButtonUp, WheelPoint(-60, 60), 0);
        Mouse(MsgKind::MouseMove, WheelPoint(0, 0), 0);
        EXPECT_EQ(Fields(), (std::array<int, 6>{0, 255, 255, 180, 100, 100}));
        Button(static_cast<int>(IDOK));
    });
    EXPECT_EQ(told.colour, (std::array<int, 3>{0, 255, 255}));
}

TEST_F(PickerTest, TheMarkerFollowsTheColourAndLeavesNoTraceBehind)
{
    std::uint8_t colour[3] = {255, 0, 0};
    std::uint8_t inks[4] = {};
    Run(colour, inks, 0, [] {
        // Copies the 9 by 9 pixels around a wheel point, enough to compare the wheel with and
        // without a marker on it.
        const auto around = [](int dx, int dy) {
            std::vector<ColorRef> px;
            for (int y = -4; y <= 4; ++y)
                for (int x = -4; x <= 4; ++x)
                    px.push_back(WheelShown(dx + x, dy + y));
            return px;
        };
        // Hue 0 at saturation 100: the marker sits on the right rim.
        const auto rimWithMarker = around(56, 0);
        const auto centreBare = around(0, 0);
        Mouse(MsgKind::LButtonDown, WheelPoint(0, 0));
        Mouse(MsgKind::LButtonUp, WheelPoint(0, 0), 0);
        EXPECT_NE(around(0, 0), centreBare);
        EXPECT_NE(around(56, 0), rimWithMarker);
        // The centre is hue 0 at saturation 0, so typing 100 gives the starting red again and
        // sends the marker back to the right rim. Brightness stays at 100 throughout, so the wheel
        // itself is unchanged and both patches must match pixel for pixel.
        Type(kColorPickerSaturation, "100");
        EXPECT_EQ(around(56, 0), rimWithMarker);
        EXPECT_EQ(around(0, 0), centreBare);
        Button(static_cast<int>(IDOK));
    });
    EXPECT_EQ(told.accepted, 1);
}

TEST_F(PickerTest, NumberFieldsKeepRgbAndHsbInStepAndIgnoreValuesOutOfRange)
{
    std::uint8_t colour[3] = {0, 0, 0};
    std::uint8_t inks[4] = {};
    Run(colour, inks, 0, [] {
        // Red goes up to 255, so 300 is dropped rather than clamped: the shared colour and the
        // swatch stay black.
        Type(kColorPickerRed, "300");
        EXPECT_EQ(SharedColors().red, 0);
        EXPECT_EQ(SwatchShown(), Rgb(0, 0, 0));
        Type(kColorPickerRed, "255");
        EXPECT_EQ(Fields(), (std::array<int, 6>{255, 0, 0, 0, 100, 100}));
        EXPECT_EQ(BarPosition(), 0);
        EXPECT_EQ(SwatchShown(), Rgb(255, 0, 0));
        EXPECT_EQ(WheelShown(0, 0), Rgb(255, 255, 255));  // the wheel at the new brightness
        Type(kColorPickerHue, "120");
        EXPECT_EQ(Fields(), (std::array<int, 6>{0, 255, 0, 120, 100, 100}));
        EXPECT_EQ(SwatchShown(), Rgb(0, 255, 0));
        Type(kColorPickerBrightness, "50");
        // Half of 255 is 127.5. The fields round it up to 128, while the wheel's centre is drawn
        // with 127, so the two expected values differ by one.
        EXPECT_EQ(Fields(), (std::array<int, 6>{0, 128, 0, 120, 100, 50}));
        EXPECT_EQ(BarPosition(), 50);
        EXPECT_EQ(WheelShown(0, 0), Rgb(127, 127, 127));
        Type(kColorPickerSaturation, "101");
        EXPECT_EQ(SharedColors().saturation, 100);
        Type(kColorPickerSaturation, "100");  // OK refuses a field left out of range
        Button(static_cast<int>(IDOK));
    });
    EXPECT_EQ(told.colour, (std::array<int, 3>{0, 128, 0}));
}

// Tabbing on through hue, saturation and brightness without changing them
// keeps the colour typed: recomputed from them, 200 would come back 199.
TEST_F(PickerTest, FieldsLeftAsTheyWereKeepTheColourTyped)
{
    std::uint8_t colour[3] = {0, 0, 0};
    std::uint8_t inks[4] = {};
    Run(colour, inks, 0, [] {
        Type(kColorPickerRed, "30");
        Type(kColorPickerGreen, "90");
        Type(kColorPickerBlue, "200");
        // Brightness is held as a whole percentage: 200 of 255 is 78.4, kept as 78, and 78 percent
        // of 255 gives 199. Leaving a field must therefore recompute the colour only if its value
        // has changed.
        for (const int id : {kColorPickerHue, kColorPickerSaturation, kColorPickerBrightness})
            Send(MakeCommand(static_cast<std::uint32_t>(id), EN_KILLFOCUS));
        EXPECT_EQ(SwatchShown(), Rgb(30, 90, 200));
        Button(static_cast<int>(IDOK));
    });
    EXPECT_EQ(told.colour, (std::array<int, 3>{30, 90, 200}));
}

TEST_F(PickerTest, TheBrightnessBarRedrawsTheWheelOnlyWhenTheDragEnds)
{
    std::uint8_t colour[3] = {255, 0, 0};
    std::uint8_t inks[4] = {};
    Run(colour, inks, 0, [] {
        // While the thumb is dragged only the shared brightness follows; the wheel and the red
        // field keep their old values. SB_ENDSCROLL then brings the wheel, fields and swatch into
        // step.
        Msg track = MakeMsg(MsgKind::VScroll, kColorPickerBrightnessBar, SB_THUMBTRACK);
        track.value = 50;
        Send(track);
        EXPECT_EQ(SharedColors().brightness, 50);
        EXPECT_EQ(WheelShown(0, 0), Rgb(255, 255, 255));
        EXPECT_EQ(Fields()[0], 255);
        Send(MakeMsg(MsgKind::VScroll, kColorPickerBrightnessBar, SB_ENDSCROLL));
        EXPECT_EQ(WheelShown(0, 0), Rgb(127, 127, 127));
        EXPECT_EQ(Fields(), (std::array<int, 6>{128, 0, 0, 0, 100, 50}));
        EXPECT_EQ(SwatchShown(), Rgb(128, 0, 0));
        Button(static_cast<int>(IDOK));
    });
    EXPECT_EQ(told.colour, (std::array<int, 3>{128, 0, 0}));
}

TEST_F(PickerTest, CancelLeavesTheCallersValuesAndSaysSo)
{
    std::uint8_t colour[3] = {10, 20, 30};
    std::uint8_t inks[4] = {5, 6, 7, 8};
    Run(colour, inks, 0, [] {
        Type(kColorPickerGreen, "200");
        EXPECT_EQ(SharedColors().green, 200);
        // A second request while the picker is up leaves it with its first caller.
        std::uint8_t other[3] = {9, 9, 9};
        std::uint8_t otherInks[4] = {};
        // This call returns 1 at once instead of waiting, opens nothing and does not reach the
        // callback. The shared green staying at 200 shows that the 9, 9, 9 was not taken over.
        EXPECT_EQ(ColorPicker(other, otherInks, 0, Record, 0), 1);
        EXPECT_EQ(SharedColors().green, 200);
        EXPECT_EQ(told.calls, 0);
        Button(static_cast<int>(IDCANCEL));
    });
    EXPECT_EQ(told.calls, 1);
    EXPECT_EQ(told.accepted, 0);
    // The typed green of 200 is discarded, and the callback gets the colour and inks the picker
    // was opened with.
    EXPECT_EQ(told.colour, (std::array<int, 3>{10, 20, 30}));
    EXPECT_EQ(told.inks, (std::array<int, 4>{5, 6, 7, 8}));
}

TEST_F(PickerTest, WithoutMemoryForTheWheelNothingOpens)
{
    std::uint8_t colour[3] = {};
    std::uint8_t inks[4] = {};
    // Leaves 1000 bytes above what is in use, too few for the wheel. ColorPicker is called
    // directly because Run's script expects an open picker and would report a failure.
    BlockSetLimit(BlockBytesInUse() + 1000);
    EXPECT_EQ(ColorPicker(colour, inks, 0, Record, 0), 0);
    BlockSetLimit(SIZE_MAX);
    EXPECT_EQ(Picker(), 0u);
    EXPECT_EQ(told.calls, 0);
    // A null colour is refused with the same 0, here with the memory limit already lifted.
    EXPECT_EQ(ColorPicker(nullptr, inks, 0, Record, 0), 0);
}

// ---- the wheel service, placed in a dialog -------------------------------------

TEST_F(PickerTest, TheWheelServiceDrawsItsWheelAndMarkerAndAnswersClicks)
{
    const DialogHandle h = DlgCreate(0, kColorPickerTemplate, nullptr);
    Hwnd window = kNoWindow;
    ASSERT_EQ(DlgRunModeless(h, kColorPickerTemplate, &window, 1), kStatusOk);
    // Handles the window's pending events before anything is drawn and read back below.
    QCoreApplication::processEvents();
    ASSERT_EQ(ColorWheelInit(), kStatusOk);
    const Rect16 item{10, 10, 141, 140};  // 131 wide: 5 pixels in
    ColorWheelPlace(h, item);
    EXPECT_EQ(ColorWheelOrigin().x, 15);
    EXPECT_EQ(ColorWheelOrigin().y, 15);
    ColorWheelDraw();
    Surface& s = *WindowSurface(window);
    EXPECT_EQ(s.GetPixel(75, 75), Rgb(255, 255, 255));
    EXPECT_EQ(s.GetPixel(15, 75), Rgb(0, 255, 255));

    // The marker is exclusive-or: a second drawing takes it away.
    const auto ring = [&] {
        // Covers the 11 by 11 pixels centred on (75, 15), where the marker for hue 90 at full
        // saturation lands.
        std::vector<ColorRef> px;
        for (int y = 10; y <= 20; ++y)
            for (int x = 70; x <= 80; ++x)
                px.push_back(s.GetPixel(x, y));
        return px;
    };
    const auto before = ring();
    ColorWheelDrawMarker(90, 100);  // 60 above the centre: (75, 15)
    EXPECT_NE(ring(), before);
    ColorWheelDrawMarker(90, 100);
    EXPECT_EQ(ring(), before);

    std::int16_t hue = 90, saturation = 100;
    // Puts the marker on screen at the same values the hit test is then given, so the click has an
    // old marker to remove.
    ColorWheelDrawMarker(hue, saturation);
    EXPECT_EQ(ColorWheelHitTest(Point16{75, 75}, &hue, &saturation), 1);
    EXPECT_EQ(hue, 0);
    EXPECT_EQ(saturation, 0);
    EXPECT_EQ(ring(), before);  // the old marker went with the click
    // The point is exactly 60 pixels right of the centre, so the rim itself still counts as a hit.
    EXPECT_EQ(ColorWheelHitTest(Point16{135, 75}, &hue, &saturation), 1);
    EXPECT_EQ(hue, 0);  // 360 on the right is shown as 0
    EXPECT_EQ(saturation, 100);
    // 59 pixels off in both directions is about 83 from the centre, well beyond the radius of 60.
    // A miss answers 0 and leaves the saturation of the last hit in place.
    EXPECT_EQ(ColorWheelHitTest(Point16{16, 16}, &hue, &saturation), 0);  // off the disc
    EXPECT_EQ(ColorWheelHitTest(Point16{200, 75}, &hue, &saturation), 0);
    EXPECT_EQ(saturation, 100);

    // Rebuilding at brightness 0 turns even the white centre black; the wheel is drawn again
    // before the window is checked.
    ColorWheelBuild(0);
    ColorWheelDraw();
    EXPECT_EQ(s.GetPixel(75, 75), Rgb(0, 0, 0));
    DlgClose(h);
}

}  // namespace

}  // namespace colour_picker_test
