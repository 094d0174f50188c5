/*
 * Runs the paper-texture dialog against a fake engine and checks its controls, its preview pixels
 * and the reads it asks for. SetUp builds windows, strings, display and dialog state, then hands
 * the dialog three functions that work on the shared engine object. Run queues a script before
 * opening the dialog, so the script plays while the dialog is up, and closes the dialog if the
 * script has not. The scripts act through control values and command messages, then compare
 * engine.reads, the current settings and the window surface. The two tone tests need none of this
 * and call the arithmetic directly.
 */
#include "tools/ui/texture_dialog.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QTimer>

#include <cstdlib>
#include <filesystem>
#include <functional>
#include <set>
#include <string>
#include <unistd.h>
#include <vector>

#include "dialogs/dialog.h"
#include "dialogs/dialog_drawing.h"
#include "platform/dialog_box.h"
#include "tests/support/fake_sinks.h"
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
#include "services/preferences.h"
#include "tests/view/fake_screen.h"
#include "view/display_blit.h"
#include "view/display_device.h"
#include "tests/support/test_scope.h"

namespace texture_dialog_test {

namespace {

// One request to load a texture. The defaulted equality lets a test compare path, strength, flag
// and mode in a single expectation.
struct ReadCall {
    std::string path;
    int strength, flag, mode;
    bool operator==(const ReadCall&) const = default;
};

// The painting engine's texture buffer, played by the test.
struct FakeEngine {
    bool defaultLoads = true;
    // Paths for which the read function answers 0; other paths load.
    std::set<std::string> unreadable;
    std::vector<ReadCall> reads;
    int gets = 0;
    // A 5 x 3 texture, smaller than the preview.
    std::vector<std::uint8_t> texture = {200, 10, 60, 90, 255, 0, 40, 80, 120, 160, 33, 66, 99, 132, 165};
};
// Global because the service functions capture nothing. SetUp replaces it, so recorded reads and
// refusals do not carry over to the next test.
FakeEngine engine;

// The name comes from the string resources and the folder from AppPaths, so this works only after
// SetUp has installed the string source and set paperFolder.
std::string File(int n) { return AppPaths().paperFolder + LoadResString(kTextureFileFirst + n) + ".pcx"; }

class TextureDialogTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        InitPlatformQt();
        InstallWindowSurfaces();
        // A failed assertion ends SetUp here, before the string source, the dialogs and the
        // drawing code are given the library.
        ASSERT_TRUE(ProgramLibrary().isOpen());
        ProgramLibrary().installAsStringSource();
        DlgReset();
        UiReset();
        UiInit(0, "Texture Tester", "/tmp");
        DlgInit(&ProgramLibrary(), "Texture Tester");
        DrawSetLibrary(&ProgramLibrary());
        DlgSetBackgroundMode(0);
        OptionsInitDefaults();
        // The earlier sink is kept so that TearDown can put it back before messages_ is destroyed.
        previousSink_ = MessageSinkSetCurrent(&messages_);
        DisplayConvertReset();
        DisplayDeviceReset();
        DisplaySetDevice(&screen_);
        screen_.caps = FakeScreen::TrueColour(24);
        DisplayPaletteInit();
        ASSERT_EQ(DisplayInit(), 1);
        AppPaths().paperFolder = "/data/papers/";
        engine = FakeEngine{};
        TextureDialogResetForTests();
        PaperTextureServices s;
        s.loadDefault = [] { return engine.defaultLoads ? 1 : 0; };
        s.read = [](const std::string& path, int strength, int flag, int mode) {
            // Recorded before the outcome is decided, so a refused read is in the list too.
            engine.reads.push_back({path, strength, flag, mode});
            return engine.unreadable.count(path) ? 0 : 1;
        };
        s.get = [](int& w, int& h, const std::uint8_t*& pixels) {
            ++engine.gets;
            w = 5;
            h = 3;
            // The pointer leads into engine.texture and stays good only until engine is assigned
            // again.
            pixels = engine.texture.data();
            return true;
        };
        TextureSetServices(s);
    }
    void TearDown() override
    {
        // Closes whatever dialog a failed test left open, while the window and dialog state still
        // exists.
        for (int slot = 0; slot < kDlgMaxDialogs; ++slot)
            if (DlgGetRecord(static_cast<DialogHandle>(slot)))
                DlgClose(0x10000u + static_cast<DialogHandle>(slot));
        // Deferred deletions wait for an event loop, and none runs between tests, so they are
        // delivered by hand before the state they may use is reset.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        TextureDialogResetForTests();
        DisplayConvertReset();
        DisplayDeviceReset();
        // The device is screen_, a member of this fixture, so the display must let go of it before
        // the fixture is destroyed.
        DisplaySetDevice(nullptr);
        MessageSinkSetCurrent(previousSink_);
        DlgReset();
        DrawReset();
        UiReset();
        ProgressReset();
        ResetWindowsForTests();
        SetStringSource({});
    }

    static Hwnd Window() { return DlgGetHwnd(TextureDialogHandle()); }
    static void Send(Msg m) { SendMsg(Window(), m); }
    static void Click(int id) { Send(MakeCommand(static_cast<std::uint32_t>(id), BN_CLICKED)); }
    // Sets the value and then sends the notification that a user's pick would cause, so that the
    // dialog's own handler runs.
    static void Choose(int n)
    {
        DlgSetInt(TextureDialogHandle(), kTextureList, n);
        Send(MakeCommand(static_cast<std::uint32_t>(kTextureList), CBN_SELCHANGE));
    }
    static void TypeStrength(int value)
    {
        SetDlgItemInt(Window(), kTextureStrength, value);
        Send(MakeCommand(static_cast<std::uint32_t>(kTextureStrength), EN_CHANGE));
    }
    // The preview area: the item shrunk by 2, then by 4.
    static Rect16 Area()
    {
        Rect16 r{};
        EXPECT_EQ(DlgGetItemRect(TextureDialogHandle(), kTexturePreview, r), kStatusOk);
        // 2 and 4 make 6 on each side, so the area is 12 narrower and 12 lower than the item.
        return Rect16{static_cast<std::int16_t>(r.left + 6), static_cast<std::int16_t>(r.top + 6),
                      static_cast<std::int16_t>(r.right - 6), static_cast<std::int16_t>(r.bottom - 6)};
    }
    // Reads one channel, which is enough for a grey, where all three are equal.
    static int ShownGrey(int x, int y)
    {
        const ColorRef c = WindowSurface(Window())->GetPixel(x, y);
        return static_cast<int>(c & 0xFF);
    }

    // Runs the dialog with script played once it is up; the script closes it
    // (OK or Cancel), else it is closed afterwards.
    void Run(std::function<void()> script)
    {
        // Must be queued first, because TextureDialog() does not return until the dialog is
        // closed. The zero timer fires from the event loop that runs meanwhile.
        QTimer::singleShot(0, TestScope(), [script] {
            EXPECT_NE(TextureDialogHandle(), 0u) << "the dialog is not up";
            if (TextureDialogHandle())
                script();
            // The handle is asked for again because the script may have closed the dialog. This is
            // also reached after a failed ASSERT in the script, which leaves just the script's own
            // function; without it the dialog would stay up and the test would hang.
            if (DialogHandle h = TextureDialogHandle())
                DlgClose(h);
        });
        TextureDialog();
    }

    FakeScreen screen_;
    FakeMessageSink messages_;
    MessageSink* previousSink_ = nullptr;
};

TEST(TextureTone, StrengthMapsTheGrainBetweenAThirdAndFull)
{
    struct Case {
        int value, strength, shown;
    } cases[] = {{200, 25, 100}, {200, 100, 200}, {255, 0, 84}, {255, 100, 255}, {0, 50, 0}, {99, 15, 42}};
    // The share runs from a third to the whole: 99 at 15 is 99 * (1/3 + 2/3 * 0.15) = 42.9, shown
    // as 42. At strength 0, 255 gives 84, one below the exact third.
    for (const Case& c : cases)
        EXPECT_EQ(TextureToneOf(c.value, c.strength), c.shown) << c.value << " at " << c.strength;
}

TEST(TextureTone, PreviewRepeatsTheTextureFromTheTopLeft)
{
    const std::vector<std::uint8_t> tex = {10, 20, 30, 40, 50, 60};  // 3 x 2
    std::vector<std::uint8_t> out(7 * 5, 0);
    // Strength 100 leaves the values as they are, so only the repetition is tested. Output pixel
    // (4,3) takes texture column 4 % 3 = 1 of row 3 % 2 = 1, which is 50.
    TexturePreviewPixels(out, 7, 5, tex.data(), 3, 2, 100);
    for (int y = 0; y < 5; ++y)
        for (int x = 0; x < 7; ++x)
            EXPECT_EQ(out[y * 7 + x], tex[(y % 2) * 3 + x % 3]) << x << "," << y;
}

TEST_F(TextureDialogTest, DoesNotOpenWithoutTheStartUpTexture)
{
    engine.defaultLoads = false;
    // Called without Run, since no dialog appears and the call has to return by itself.
    TextureDialog();
    EXPECT_EQ(TextureDialogHandle(), 0u);
    EXPECT_TRUE(engine.reads.empty());
}

TEST_F(TextureDialogTest, OpensOnTheAcceptedTextureAndPreviewsItAtTheStrength)
{
    Run([] {
        const DialogHandle h = TextureDialogHandle();
        EXPECT_EQ(DlgGetInt(h, kTextureList), kTextureInitial);
        // A radio group is read through its first button and answers the id of the chosen one.
        EXPECT_EQ(DlgGetInt(h, kTextureStrength15), kTextureStrength25);
        EXPECT_EQ(DlgGetInt(h, kTextureStrength), 25);
        EXPECT_FALSE(IsDlgItemEnabled(Window(), kTextureStrength));
        EXPECT_EQ(DlgGetInt(h, kTextureModeFirst), kTextureModeFirst);
        // The refresh loads the listed texture at full strength.
        ASSERT_FALSE(engine.reads.empty());
        EXPECT_EQ(engine.reads.back(), (ReadCall{File(kTextureInitial), 100, 0, 0}));
        // The preview: the 5 x 3 grain repeated from the area's top-left, at 25.
        InvalidateRect(Window(), nullptr, true);
        // Paints at once, so the surface can be read on the next lines.
        UpdateWindow(Window());
        const Rect16 a = Area();
        // 12 by 7 pixels hold more than two repeats of the 5 by 3 texture in both directions.
        for (int y = 0; y < 7; ++y)
            for (int x = 0; x < 12; ++x)
                EXPECT_EQ(ShownGrey(a.left + x, a.top + y), TextureToneOf(engine.texture[(y % 3) * 5 + x % 5], 25))
                    << x << "," << y;
        // Just outside the area the face colour shows.
        EXPECT_EQ(WindowSurface(Window())->GetPixel(a.left - 2, a.top - 2) & 0xFFFFFF, 0xC0C0C0u);
    });
}

TEST_F(TextureDialogTest, CustomStrengthEnablesTheFieldAndTheFixedOnesWriteIt)
{
    Run([] {
        const DialogHandle h = TextureDialogHandle();
        Click(kTextureStrengthCustom);
        EXPECT_TRUE(IsDlgItemEnabled(Window(), kTextureStrength));
        // Choosing the custom button keeps the value that the fixed one had written.
        EXPECT_EQ(DlgGetInt(h, kTextureStrength), 25);
        TypeStrength(80);
        InvalidateRect(Window(), nullptr, true);
        UpdateWindow(Window());
        const Rect16 a = Area();
        EXPECT_EQ(ShownGrey(a.left, a.top), TextureToneOf(200, 80));
        struct Case {
            int radio, value;
        } cases[] = {{kTextureStrength50, 50}, {kTextureStrength15, 15}, {kTextureStrength25, 25}};
        // In this order each click has to change the field: 80, then 50, 15 and 25.
        for (const Case& c : cases) {
            Click(c.radio);
            EXPECT_EQ(DlgGetInt(h, kTextureStrength), c.value);
            EXPECT_FALSE(IsDlgItemEnabled(Window(), kTextureStrength));
        }
    });
}

TEST_F(TextureDialogTest, OkAcceptsTheChoiceAndLoadsItWithItsOptions)
{
    Run([] {
        Choose(5);
        Click(kTextureStrengthCustom);
        TypeStrength(70);
        Click(kTextureModeSecond);
        Click(kTextureFlag);
        // While browsing, the texture is read at 100 although 70 is typed; the strength is applied
        // to the preview alone.
        EXPECT_EQ(engine.reads.back(), (ReadCall{File(5), 100, 1, 1}));
        Click(IDOK);
    });
    const TextureSettings& s = TextureCurrentSettings();
    EXPECT_EQ(s.texture, 5);
    EXPECT_EQ(s.strength, 70);
    EXPECT_EQ(s.mode, 1);
    EXPECT_EQ(s.flag, 1);
    EXPECT_EQ(s.loaded, 5);
    // OK reads the file once more, now with the accepted strength.
    EXPECT_EQ(engine.reads.back(), (ReadCall{File(5), 70, 1, 1}));
    EXPECT_GT(engine.gets, 0);

    // The next opening starts from what was accepted.
    Run([] {
        const DialogHandle h = TextureDialogHandle();
        EXPECT_EQ(DlgGetInt(h, kTextureList), 5);
        EXPECT_EQ(DlgGetInt(h, kTextureStrength15), kTextureStrengthCustom);
        EXPECT_TRUE(IsDlgItemEnabled(Window(), kTextureStrength));
        EXPECT_EQ(DlgGetInt(h, kTextureStrength), 70);
        EXPECT_EQ(DlgGetInt(h, kTextureModeFirst), kTextureModeSecond);
        EXPECT_EQ(DlgGetInt(h, kTextureFlag), 1);
        Click(IDCANCEL);
    });
}

TEST_F(TextureDialogTest, CancelAfterBrowsingPutsBackTheAcceptedTexture)
{
    Run([] {
        Choose(3);
        Choose(7);
        Click(kTextureFlag);
        EXPECT_EQ(TextureCurrentSettings().loaded, 7);
        Click(IDCANCEL);
    });
    EXPECT_EQ(TextureDialogHandle(), 0u);
    // The read uses the accepted strength and flag, not the flag clicked while browsing.
    EXPECT_EQ(engine.reads.back(), (ReadCall{File(kTextureInitial), 25, 0, 0}));
    EXPECT_EQ(TextureCurrentSettings().loaded, kTextureInitial);
    EXPECT_EQ(TextureCurrentSettings().texture, kTextureInitial);
}

TEST_F(TextureDialogTest, UnreadableTextureShowsItsPathAndTheListGoesBack)
{
    engine.unreadable.insert(File(4));
    Run([this] {
        Choose(2);
        // Drops earlier messages, so the count below belongs to the refused texture.
        messages_.shown.clear();
        Choose(4);
        ASSERT_EQ(messages_.shown.size(), 1u);
        EXPECT_NE(messages_.shown[0].text.find(File(4)), std::string::npos) << messages_.shown[0].text;
        // The list returns to 2, the last texture that loaded, not to the one the dialog opened
        // on.
        EXPECT_EQ(DlgGetInt(TextureDialogHandle(), kTextureList), 2);
        EXPECT_EQ(TextureCurrentSettings().loaded, 2);
        Click(IDCANCEL);
    });
}

}  // namespace

}  // namespace texture_dialog_test
