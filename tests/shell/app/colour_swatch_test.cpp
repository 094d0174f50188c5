// The paint colour swatch in the running program: it shows the current
// colours, a click on one of its squares opens the colour picker for that
// colour, and a colour picked up from the image shows in it.

#include <QAction>
#include <QElapsedTimer>
#include <QTest>
#include <QApplication>
#include <QTimer>

#include <algorithm>
#include <array>
#include <functional>
#include <cstring>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
#include <set>
#include <utility>

#include "dialogs/dialog.h"
#include "tests/shell/app/image_view_fixture.h"
#include "paint/brush_params.h"
#include "paint/colour_convert.h"
#include "paint/tool_manager.h"
#include "platform/dialog_box.h"
#include "platform/frame_host.h"
#include "shell/main_frame.h"
#include "platform/strings.h"
#include "store/plane_access.h"
#include "tests/support/test_scope.h"
#include "tests/support/oracle.h"
#include "tools/palette_colours.h"
#include "tools/ui/palette_window.h"

namespace colour_swatch_test {
using namespace ::image_view_program;

namespace image_view_program {
namespace {

constexpr std::uint32_t kCmdDropper = 33005;

class ColourSwatchProgramTest : public ProgramFixture {
protected:
    CVstlFrame* Frame(CVstlApp& app) { return dynamic_cast<CVstlFrame*>(app.mainFrame()); }

    // Starts the program on the picture: its view, null when none came up.
    VistrlImageMFCView* StartOnPicture(const std::string& path)
    {
        CVstlApp& app = Start({path});
        EXPECT_TRUE(app.InitInstance());
        Pump();
        EXPECT_EQ(Documents().size(), 1u);
        return Documents().size() == 1 ? ViewOf(Documents()[0]) : nullptr;
    }
    // A click of the current tool on the picture's pixel (x, y).
    void ClickOnPixel(VistrlImageMFCView* view, int x, int y)
    {
        const ViewContext* vc = view->GetContext();
        SendMsg(view->hwnd(), MakeMouse(MsgKind::LButtonDown, x - vc->visible.left, y - vc->visible.top, MK_LBUTTON));
        SendMsg(view->hwnd(), MakeMouse(MsgKind::LButtonUp, x - vc->visible.left, y - vc->visible.top, 0));
        Pump();
    }

    static DialogHandle Picker()
    {
        for (int slot = 0; slot < kDlgMaxDialogs; ++slot)
            if (const DialogRecord* r = DlgGetRecord(static_cast<DialogHandle>(slot));
                r && r->templateId == kColorPickerTemplate)
                return 0x10000u + static_cast<DialogHandle>(slot);
        return 0;
    }
    static void Type(int id, const char* text)
    {
        const Hwnd w = DlgGetHwnd(Picker());
        SetDlgItemText(w, id, text);
        SendMsg(w, MakeCommand(static_cast<std::uint32_t>(id), EN_KILLFOCUS));
    }

    // Clicks the swatch at p and, once the picker is up, enters the colour
    // and presses OK. False when no picker came up.
    bool PickThroughSwatch(ColourSwatch* swatch, Point16 p, std::array<int, 3> colour)
    {
        bool shown = false;
        QTimer::singleShot(0, TestScope(), [&shown, colour] {
            shown = Picker() != 0;
            if (!shown)
                return;
            Type(kColorPickerRed, std::to_string(colour[0]).c_str());
            Type(kColorPickerGreen, std::to_string(colour[1]).c_str());
            Type(kColorPickerBlue, std::to_string(colour[2]).c_str());
            SendMsg(DlgGetHwnd(Picker()), MakeCommand(static_cast<std::uint32_t>(IDOK), BN_CLICKED));
        });
        SendMsg(swatch->GetHwnd(), MakeMouse(MsgKind::LButtonDown, p.x, p.y, MK_LBUTTON));
        SendMsg(swatch->GetHwnd(), MakeMouse(MsgKind::LButtonUp, p.x, p.y, 0));
        Pump();
        return shown;
    }

    // What the swatch window shows at its squares' insides and on its outline.
    struct Seen {
        Rgb8 back, fore, outline;
    };
    static Seen Look(const ColourSwatch* swatch)
    {
        const Rect16 r = swatch->SwatchRect(), f = swatch->ForegroundRect();
        return {Shown(swatch->GetHwnd(), r.left + 3, r.top + 3), Shown(swatch->GetHwnd(), f.left + 5, f.top + 5),
                Shown(swatch->GetHwnd(), r.left, r.top + 3)};
    }
    // The paintbrush with a hard square tip of five pixels at full opacity.
    void ChooseHardBrush(CVstlFrame* frame)
    {
        ASSERT_EQ(frame->paletteBar()->SetCurrentTool(frame->ToolByCommand(33014)), 1);
        const Hwnd bar = FrameDialogBarPanel(frame->frame(), kToolOptionBarId);
        ComboBoxControl(bar, 1131).SetCurSel(1);
        App()->router().Notify(1131, CBN_SELCHANGE);
        EXPECT_TRUE(ComboBoxControl(bar, 1100).SetCurSel(1));
        SetDlgItemText(bar, 1098, "5");
        SetDlgItemText(bar, 1188, "1");
        RangeControl(bar, 1103).SetPos(255);
        RangeControl(bar, 1102).SetPos(100);
    }
    static Rgb8 OnScreen(const std::uint8_t* rgb)
    {
        return Rgb8{ScreenGamma(rgb[0]), ScreenGamma(rgb[1]), ScreenGamma(rgb[2])};
    }
};

TEST_F(ColourSwatchProgramTest, TheSwatchShowsAndSetsThePaintColours)
{
    CVstlApp& app = Start({});
    ASSERT_TRUE(app.InitInstance());
    Pump();
    CVstlFrame* frame = Frame(app);
    ASSERT_NE(frame, nullptr);
    ColourSwatch* swatch = frame->colourSwatch();
    ASSERT_NE(swatch, nullptr);

    // The colours as the program starts with them.
    Seen seen = Look(swatch);
    EXPECT_EQ(seen.fore, OnScreen(OptionsGetForeColor()));
    EXPECT_EQ(seen.back, OnScreen(OptionsGetBackColor()));
    EXPECT_EQ(seen.outline, (Rgb8{0, 0, 0}));

    // A click on each square picks that colour; the swatch shows it at once.
    const Rect16 r = swatch->SwatchRect(), f = swatch->ForegroundRect();
    ASSERT_TRUE(PickThroughSwatch(swatch, {static_cast<std::int16_t>(f.left + 4), static_cast<std::int16_t>(f.top + 4)},
                                  {180, 40, 90}));
    const std::uint8_t wantFore[3] = {180, 40, 90};
    EXPECT_EQ(std::memcmp(OptionsGetForeColor(), wantFore, 3), 0);
    ASSERT_TRUE(PickThroughSwatch(swatch, {static_cast<std::int16_t>(r.left + 2), static_cast<std::int16_t>(r.top + 2)},
                                  {30, 160, 220}));
    const std::uint8_t wantBack[3] = {30, 160, 220};
    EXPECT_EQ(std::memcmp(OptionsGetBackColor(), wantBack, 3), 0);
    EXPECT_EQ(std::memcmp(OptionsGetForeColor(), wantFore, 3), 0) << "the foreground stays";
    seen = Look(swatch);
    EXPECT_EQ(seen.fore, OnScreen(wantFore));
    EXPECT_EQ(seen.back, OnScreen(wantBack));
    // The colour model follows the foreground.
    EXPECT_EQ(SharedColors().red, 180);

    // Outside both squares nothing opens.
    EXPECT_FALSE(PickThroughSwatch(swatch, {static_cast<std::int16_t>(r.right - 1), static_cast<std::int16_t>(r.top + 1)},
                                   {0, 0, 0}));
}

// The picker shows a colour's hue in degrees: pure red, green and blue
// typed as red, green and blue values read 0, 120 and 240, and a hue typed
// in degrees gives its colour.
TEST_F(ColourSwatchProgramTest, ThePickerShowsThePrimariesAtTheirDegrees)
{
    CVstlApp& app = Start({});
    ASSERT_TRUE(app.InitInstance());
    Pump();
    ColourSwatch* swatch = Frame(app)->colourSwatch();
    ASSERT_NE(swatch, nullptr);
    const Rect16 f = swatch->ForegroundRect();
    struct Case {
        int r, g, b, hue;
    };
    const Case cases[] = {{255, 0, 0, 0}, {0, 255, 0, 120}, {0, 0, 255, 240}};
    std::vector<std::string> shown;
    bool up = false;
    QTimer::singleShot(0, TestScope(), [&] {
        up = Picker() != 0;
        if (!up)
            return;
        const Hwnd w = DlgGetHwnd(Picker());
        for (const Case& c : cases) {
            Type(kColorPickerRed, std::to_string(c.r).c_str());
            Type(kColorPickerGreen, std::to_string(c.g).c_str());
            Type(kColorPickerBlue, std::to_string(c.b).c_str());
            shown.push_back(GetDlgItemText(w, kColorPickerHue));
        }
        // 240 degrees typed at full saturation and brightness is blue.
        Type(kColorPickerHue, "240");
        Type(kColorPickerSaturation, "100");
        Type(kColorPickerBrightness, "100");
        SendMsg(w, MakeCommand(static_cast<std::uint32_t>(IDOK), BN_CLICKED));
    });
    SendMsg(swatch->GetHwnd(), MakeMouse(MsgKind::LButtonDown, f.left + 4, f.top + 4, MK_LBUTTON));
    SendMsg(swatch->GetHwnd(), MakeMouse(MsgKind::LButtonUp, f.left + 4, f.top + 4, 0));
    Pump();
    ASSERT_TRUE(up);
    ASSERT_EQ(shown.size(), 3u);
    for (std::size_t i = 0; i < shown.size(); ++i)
        EXPECT_EQ(shown[i], std::to_string(cases[i].hue)) << cases[i].r << "," << cases[i].g << "," << cases[i].b;
    const std::uint8_t blue[3] = {0, 0, 255};
    EXPECT_EQ(std::memcmp(OptionsGetForeColor(), blue, 3), 0);
}

TEST_F(ColourSwatchProgramTest, AColourPickedFromTheImageShowsInTheSwatch)
{
    if (!HaveImageMagick())
        VISTRL_ORACLE_MISSING("ImageMagick");
    const std::string path = files.path() + "/pick.tif";
    ASSERT_TRUE(WritePicture(path, "TIFF", 40, 30));
    VistrlImageMFCView* view = StartOnPicture(path);
    ASSERT_NE(view, nullptr);
    CVstlFrame* frame = Frame(*App());
    ASSERT_NE(frame, nullptr);
    ASSERT_EQ(frame->paletteBar()->SetCurrentTool(frame->ToolByCommand(kCmdDropper)), 1);
    const int x = 17, y = 11;
    ClickOnPixel(view, x, y);
    const Rgb8 p = PatternPixel(x, y);
    const std::uint8_t want[3] = {p.r, p.g, p.b};
    ASSERT_EQ(std::memcmp(OptionsGetForeColor(), want, 3), 0);
    EXPECT_EQ(Look(frame->colourSwatch()).fore, OnScreen(want));
    // The Colour Palette window's swatch shows the picked colour too.
    const Hwnd palette = PalWindowHandle();
    ASSERT_NE(palette, kNoWindow);
    const Rect16 swatch = PalWindowSwatchRect();
    ASSERT_FALSE(swatch.IsEmpty());
    EXPECT_EQ(Shown(palette, swatch.left + swatch.Width() / 2, swatch.top + swatch.Height() / 2), OnScreen(want));
}

// A colour picked through the swatch is the paint colour of a black and
// white picture too: the bucket fills with black or white, whichever is
// nearer the colour picked.
TEST_F(ColourSwatchProgramTest, AColourPickedThroughTheSwatchFillsABlackAndWhitePictureWithItsNearest)
{
    if (!HaveImageMagick())
        VISTRL_ORACLE_MISSING("ImageMagick");
    // White, with a black square in the middle.
    const std::string path = files.path() + "/bilevel.tif";
    ASSERT_EQ(std::system(("convert-im6.q16 -size 40x30 xc:white -fill black -draw 'rectangle 10,8 29,21' "
                           "-type Bilevel -depth 1 -compress none TIFF:'" +
                           path + "' 2>/dev/null")
                              .c_str()),
              0);
    VistrlImageMFCView* view = StartOnPicture(path);
    ASSERT_NE(view, nullptr);
    const ViewContext* vc = view->GetContext();
    ASSERT_EQ(vc->image->buffers[0].depth, 1);
    CVstlFrame* frame = Frame(*App());
    ASSERT_NE(frame, nullptr);
    ColourSwatch* swatch = frame->colourSwatch();
    ASSERT_NE(swatch, nullptr);
    const Rect16 f = swatch->ForegroundRect();
    const Point16 foreground{static_cast<std::int16_t>(f.left + 4), static_cast<std::int16_t>(f.top + 4)};
    ASSERT_EQ(frame->paletteBar()->SetCurrentTool(frame->ToolByCommand(33025)), 1);  // the bucket
    const auto pixel = [&](int x, int y) {
        std::uint8_t v = 0;
        EXPECT_GE(TmmSelectPlane(vc->image->buffers[0].storeHandle), 0);
        EXPECT_EQ(TmmReadRect(&v, static_cast<std::uint16_t>(y), static_cast<std::uint16_t>(x), 1, 1), kStatusOk);
        return int{v};
    };
    ASSERT_EQ(pixel(20, 15), 0);
    ASSERT_EQ(pixel(2, 2), 255);

    // A pale yellow fills the black square white.
    ASSERT_TRUE(PickThroughSwatch(swatch, foreground, {240, 230, 150}));
    ClickOnPixel(view, 20, 15);
    EXPECT_EQ(pixel(20, 15), 255);
    EXPECT_EQ(pixel(10, 8), 255);
    // A dark red fills the (now whole) white picture black.
    ASSERT_TRUE(PickThroughSwatch(swatch, foreground, {120, 20, 20}));
    ClickOnPixel(view, 2, 2);
    EXPECT_EQ(pixel(2, 2), 0);
    EXPECT_EQ(pixel(39, 29), 0);
}

// The grey that paints a grey picture is the grey of the colour chosen,
// whichever way it was chosen on a colour picture (a click in the palette
// window, the dropper, the colour picker through the swatch), and the tool
// bar's squares show that grey while the grey picture is in front: a
// stroke of the paintbrush on the grey picture lands in it. A right click in
// the palette window sets the background's grey alike.
TEST_F(ColourSwatchProgramTest, TheGreyThatPaintsAGreyPictureIsTheChosenColoursAndTheSwatchShowsIt)
{
    if (!HaveImageMagick())
        VISTRL_ORACLE_MISSING("ImageMagick");
    const std::string colourPath = files.path() + "/colour.tif", greyPath = files.path() + "/grey.tif";
    ASSERT_TRUE(WritePicture(colourPath, "TIFF", 40, 30));
    ASSERT_TRUE(WritePicture(greyPath, "TIFF", 60, 40, [](int x, int y) {
        const auto v = static_cast<std::uint8_t>(200 + (x + y) % 40);
        return Rgb8{v, v, v};
    }));
    ASSERT_EQ(std::system(("convert-im6.q16 '" + greyPath + "' -type Grayscale -depth 8 TIFF:'" + greyPath +
                           "' 2>/dev/null")
                              .c_str()),
              0);
    CVstlApp& app = Start({colourPath, greyPath});
    ASSERT_TRUE(app.InitInstance());
    Pump();
    ASSERT_EQ(Documents().size(), 2u);
    VistrlImageMFCView* colour = nullptr;
    VistrlImageMFCView* grey = nullptr;
    for (Document* d : Documents())
        (ViewOf(d)->GetContext()->image->imageType == kImageTypeGrey ? grey : colour) = ViewOf(d);
    ASSERT_NE(colour, nullptr);
    ASSERT_NE(grey, nullptr);
    CVstlFrame* frame = Frame(app);
    ASSERT_NE(frame, nullptr);
    ColourSwatch* swatch = frame->colourSwatch();
    ASSERT_NE(swatch, nullptr);
    const Hwnd palette = PalWindowHandle();
    ASSERT_NE(palette, kNoWindow);
    const auto front = [&](VistrlImageMFCView* view) {
        frame->frame()->MdiActivate(view->frame());
        Pump();
        ASSERT_EQ(GetCurrentViewContext(), view->GetContext());
    };
    const auto cell = [](int index) {
        const Rect16 grid = PalWindowGridRect();
        const int size = PalWindowCellSize();
        return Point16{static_cast<std::int16_t>(grid.left + (index / kPalWindowRows) * size + size / 2),
                       static_cast<std::int16_t>(grid.top + (index % kPalWindowRows) * size + size / 2)};
    };
    std::uint8_t standard[kPalWindowColours][kPalColourBytes];
    PalBuildStandard(standard);
    const auto greyOf = [](const std::uint8_t* c) { return (77 * c[0] + 150 * c[1] + 29 * c[2]) >> 8; };
    const Point16 fore{static_cast<std::int16_t>(swatch->ForegroundRect().left + 4),
                       static_cast<std::int16_t>(swatch->ForegroundRect().top + 4)};

    struct Case {
        const char* what;
        std::function<void()> choose;  // on the colour picture in front
        std::array<std::uint8_t, 3> colour;
    };
    const Rgb8 sampled = PatternPixel(17, 11);
    const Case cases[] = {
        {"a click on red in the palette window",
         [&] {
             Mouse(palette, MsgKind::LButtonDown, cell(180), MK_LBUTTON);
             Mouse(palette, MsgKind::LButtonUp, cell(180), 0);
             Pump();
         },
         {standard[180][0], standard[180][1], standard[180][2]}},
        {"a click on a blue in the palette window",
         [&] {
             Mouse(palette, MsgKind::LButtonDown, cell(230), MK_LBUTTON);
             Mouse(palette, MsgKind::LButtonUp, cell(230), 0);
             Pump();
         },
         {standard[230][0], standard[230][1], standard[230][2]}},
        {"the dropper on the colour picture",
         [&] {
             ASSERT_EQ(frame->paletteBar()->SetCurrentTool(frame->ToolByCommand(kCmdDropper)), 1);
             ClickOnPixel(colour, 17, 11);
         },
         {sampled.r, sampled.g, sampled.b}},
        {"the colour picker through the swatch", [&] { ASSERT_TRUE(PickThroughSwatch(swatch, fore, {30, 200, 60})); },
         {30, 200, 60}},
    };
    ASSERT_EQ(standard[180][0], 255);
    ASSERT_EQ(standard[180][1], 0);
    int row = 4;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        front(colour);
        c.choose();
        ASSERT_EQ(std::memcmp(OptionsGetForeColor(), c.colour.data(), 3), 0) << "the colour chosen";
        EXPECT_EQ(Look(swatch).fore, OnScreen(c.colour.data())) << "the colour picture shows the colour";
        const auto level = static_cast<std::uint8_t>(greyOf(c.colour.data()));

        front(grey);
        const std::uint8_t triple[3] = {level, level, level};
        EXPECT_EQ(Look(swatch).fore, OnScreen(triple)) << "the grey picture shows the grey that paints";
        ChooseHardBrush(frame);
        const Hwnd h = grey->hwnd();
        const auto y = static_cast<std::int16_t>(row);
        Mouse(h, MsgKind::LButtonDown, Point16{5, y}, MK_LBUTTON);
        Mouse(h, MsgKind::MouseMove, Point16{30, y}, MK_LBUTTON);
        Mouse(h, MsgKind::MouseMove, Point16{55, y}, MK_LBUTTON);
        Mouse(h, MsgKind::LButtonUp, Point16{55, y}, 0);
        Pump();
        const ImageRecord* image = grey->GetContext()->image;
        std::uint8_t v = 0;
        ASSERT_GE(TmmSelectPlane(image->buffers[0].storeHandle), 0);
        ASSERT_EQ(TmmReadRect(&v, static_cast<std::uint16_t>(row), 30, 1, 1), kStatusOk);
        EXPECT_EQ(int{v}, int{level}) << "the stroke's grey";
        row += 10;
    }

    // The background: a right click in the palette window.
    front(colour);
    Mouse(palette, MsgKind::RButtonDown, cell(200), MK_RBUTTON);
    Mouse(palette, MsgKind::RButtonUp, cell(200), 0);
    Pump();
    ASSERT_EQ(std::memcmp(OptionsGetBackColor(), standard[200], 3), 0);
    front(grey);
    const auto backLevel = static_cast<std::uint8_t>(greyOf(standard[200]));
    const std::uint8_t backTriple[3] = {backLevel, backLevel, backLevel};
    EXPECT_EQ(Look(swatch).back, OnScreen(backTriple));
    EXPECT_EQ(OptionsGetBackGray(), backLevel);
}

// On a picture of few levels the tool bar's squares and the palette window's
// colour box show what paints it, and a stroke paints that: a black and white
// picture black or white, a 16-level grey picture the level it keeps (the
// one its 4-bit file holds), an indexed picture the nearest colour of its
// table; the colour is chosen with the colour picker through the swatch
// while the picture is in front.
TEST_F(ColourSwatchProgramTest, OnAPictureOfFewLevelsTheSquaresAndThePaletteBoxShowWhatTheStrokePaints)
{
    if (!HaveImageMagick())
        VISTRL_ORACLE_MISSING("ImageMagick");
    const std::string bwPath = files.path() + "/bw.tif", greyPath = files.path() + "/grey16.tif",
                      indexedPath = files.path() + "/indexed.gif";
    const auto make = [](const std::string& args, const std::string& format, const std::string& path) {
        return std::system(("convert-im6.q16 " + args + " '" + format + path + "' 2>/dev/null").c_str()) == 0;
    };
    ASSERT_TRUE(make("-size 60x40 xc:white -type Bilevel -depth 1 -compress none", "TIFF:", bwPath));
    ASSERT_TRUE(make("-size 60x40 xc:'gray(204)' -type Grayscale -depth 4 -compress none", "TIFF:", greyPath));
    // A table without pure red: its nearest is another colour.
    ASSERT_TRUE(make("-size 60x40 gradient:'rgb(215,42,80)'-'rgb(20,200,220)' +dither -colors 16", "GIF:", indexedPath));
    CVstlApp& app = Start({bwPath, greyPath, indexedPath});
    ASSERT_TRUE(app.InitInstance());
    Pump();
    ASSERT_EQ(Documents().size(), 3u);
    const auto viewOf = [&](std::int16_t type) -> VistrlImageMFCView* {
        for (Document* d : Documents())
            if (ViewOf(d)->GetContext()->image->imageType == type)
                return ViewOf(d);
        return nullptr;
    };
    CVstlFrame* frame = Frame(app);
    ASSERT_NE(frame, nullptr);
    ColourSwatch* swatch = frame->colourSwatch();
    ASSERT_NE(swatch, nullptr);
    const Hwnd palette = PalWindowHandle();
    ASSERT_NE(palette, kNoWindow);
    const Point16 fore{static_cast<std::int16_t>(swatch->ForegroundRect().left + 4),
                       static_cast<std::int16_t>(swatch->ForegroundRect().top + 4)};
    const auto greyOf = [](const std::array<std::uint8_t, 3>& c) { return (77 * c[0] + 150 * c[1] + 29 * c[2]) >> 8; };

    struct Case {
        const char* what;
        std::int16_t type;
        std::array<std::uint8_t, 3> colour;
    };
    const Case cases[] = {
        {"black and white, a dark pink", kImageTypeBitmap, {200, 60, 90}},
        {"black and white, a light yellow on black", kImageTypeBitmap, {240, 230, 150}},
        {"grey, 16 levels, red", kImageTypeGrey16, {255, 0, 0}},
        {"grey, 16 levels, a blue", kImageTypeGrey16, {40, 90, 230}},
        {"indexed, red", kImageTypeIndexed, {255, 0, 0}},
    };
    int row = 4;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        VistrlImageMFCView* view = viewOf(c.type);
        ASSERT_NE(view, nullptr);
        frame->frame()->MdiActivate(view->frame());
        Pump();
        ASSERT_EQ(GetCurrentViewContext(), view->GetContext());
        ImageRecord* image = view->GetContext()->image;
        ASSERT_TRUE(PickThroughSwatch(swatch, fore, {c.colour[0], c.colour[1], c.colour[2]}));
        ASSERT_EQ(std::memcmp(OptionsGetForeColor(), c.colour.data(), 3), 0) << "the colour chosen";

        // What paints, worked out here.
        std::array<std::uint8_t, 3> paints{};
        const int grey = greyOf(c.colour);
        if (c.type == kImageTypeBitmap) {
            paints.fill(grey >= 128 ? 255 : 0);
        } else if (c.type == kImageTypeGrey16) {
            paints.fill(static_cast<std::uint8_t>(grey / 16 * 17));
        } else {
            int best = -1, bestDistance = 0;
            for (int i = 0; i < image->colourCount; ++i) {
                int distance = 0;
                for (int k = 0; k < 3; ++k)
                    distance += (image->palette[i][k] - c.colour[k]) * (image->palette[i][k] - c.colour[k]);
                if (best < 0 || distance < bestDistance) {
                    best = i;
                    bestDistance = distance;
                }
            }
            ASSERT_GE(best, 0);
            ASSERT_GT(bestDistance, 0) << "the table has no pure red";
            paints = {image->palette[best][0], image->palette[best][1], image->palette[best][2]};
        }
        // A light colour on black shows: the row is made black first.
        if (c.type == kImageTypeBitmap && paints[0] == 255) {
            OptionsSetForeGray(0);
            ChooseHardBrush(frame);
            const auto y = static_cast<std::int16_t>(row);
            Mouse(view->hwnd(), MsgKind::LButtonDown, Point16{5, y}, MK_LBUTTON);
            Mouse(view->hwnd(), MsgKind::MouseMove, Point16{55, y}, MK_LBUTTON);
            Mouse(view->hwnd(), MsgKind::LButtonUp, Point16{55, y}, 0);
            Pump();
            ASSERT_TRUE(PickThroughSwatch(swatch, fore, {c.colour[0], c.colour[1], c.colour[2]}));
        }
        const Rgb8 shown = OnScreen(paints.data());
        EXPECT_EQ(Look(swatch).fore, shown) << "the tool bar's square";
        const Rect16 box = PalWindowSwatchRect();
        ASSERT_FALSE(box.IsEmpty());
        EXPECT_EQ(Shown(palette, box.left + box.Width() / 2, box.top + box.Height() / 2), shown)
            << "the palette window's colour box";

        ChooseHardBrush(frame);
        const auto y = static_cast<std::int16_t>(row);
        Mouse(view->hwnd(), MsgKind::LButtonDown, Point16{5, y}, MK_LBUTTON);
        Mouse(view->hwnd(), MsgKind::MouseMove, Point16{30, y}, MK_LBUTTON);
        Mouse(view->hwnd(), MsgKind::MouseMove, Point16{55, y}, MK_LBUTTON);
        Mouse(view->hwnd(), MsgKind::LButtonUp, Point16{55, y}, 0);
        Pump();
        for (const int x : {29, 30}) {
            std::uint8_t v = 0;
            ASSERT_GE(TmmSelectPlane(image->buffers[0].storeHandle), 0);
            ASSERT_EQ(TmmReadRect(&v, static_cast<std::uint16_t>(row), static_cast<std::uint16_t>(x), 1, 1), kStatusOk);
            const std::array<std::uint8_t, 3> painted =
                c.type == kImageTypeIndexed ? std::array<std::uint8_t, 3>{image->palette[v][0], image->palette[v][1],
                                                                          image->palette[v][2]}
                                            : std::array<std::uint8_t, 3>{v, v, v};
            EXPECT_EQ(painted, paints) << "the stroke at x " << x;
        }
        // The window shows the picture through the display's own rounding:
        // within two levels of the squares.
        const Rgb8 onScreen =
            Shown(view->hwnd(), 30 - view->GetContext()->visible.left, row - view->GetContext()->visible.top);
        EXPECT_LE(std::max({std::abs(onScreen.r - shown.r), std::abs(onScreen.g - shown.g),
                            std::abs(onScreen.b - shown.b)}),
                  2)
            << "the stroke on screen";
        row += 8;
    }

    // The 16-level picture's file holds the levels shown: File > Save.
    VistrlImageMFCView* grey = viewOf(kImageTypeGrey16);
    frame->frame()->MdiActivate(grey->frame());
    Pump();
    messages.shown.clear();
    QAction* save = ItemOf(MenuAt({"&File"}), "&Save\tCtrl+S");
    ASSERT_TRUE(save && save->isEnabled());
    // The TIFF options are taken as they open; anything else asked on the
    // way is noted and closed.
    std::string asked;
    QTimer guard;
    guard.setInterval(50);
    QObject::connect(&guard, &QTimer::timeout, [&asked] {
        if (QWidget* box = QApplication::activeModalWidget(); box && box->isVisible()) {
            if (box->windowTitle().startsWith("TIFF Options")) {
                QTest::keyClick(box, Qt::Key_Return);
                return;
            }
            asked += box->windowTitle().toStdString() + ";";
            QTest::keyClick(box, Qt::Key_Escape);
        }
    });
    guard.start();
    save->trigger();
    Pump();
    guard.stop();
    EXPECT_EQ(asked, "");
    EXPECT_TRUE(messages.shown.empty());
    EXPECT_FALSE(grey->GetContext()->image->modified) << "saved";
    for (const auto& [y, colour] : {std::pair{20, cases[2].colour}, std::pair{28, cases[3].colour}}) {
        // The first image of the file: the program writes a small preview after it.
        const std::string command = "convert-im6.q16 '" + greyPath + "[0]' -format '%[fx:int(255*p{30," +
                                    std::to_string(y) + "}.r+0.5)] %[fx:int(255*p{29," + std::to_string(y) +
                                    "}.r+0.5)]' info: 2>/dev/null";
        FILE* pipe = ::popen(command.c_str(), "r");
        ASSERT_NE(pipe, nullptr);
        int even = -1, odd = -1;
        const int read = std::fscanf(pipe, "%d %d", &even, &odd);
        ::pclose(pipe);
        ASSERT_EQ(read, 2);
        const int level = greyOf(colour) / 16 * 17;
        EXPECT_EQ(even, level) << "row " << y;
        EXPECT_EQ(odd, level) << "row " << y;
    }
}

// The paint colour has one owner: whichever picture is in front and
// whichever way a colour is picked (a click in the palette window, the
// Colour dialog through the tool bar's square, the dropper, the colour
// picker of the palette window's box), every picture then shows and paints
// that colour in its own kind: a colour picture the colour, a grey one its
// grey, a 16-level one the level it keeps, a black and white one black or
// white, an indexed one the nearest entry of its table. The Colour dialog
// opens on what the square shows.
namespace owner {

enum class Mode { kRgb, kGrey, kGrey16, kBitmap, kIndexed };
enum class Picker { kWindow, kDialog, kDropper, kBox };
constexpr Mode kModes[] = {Mode::kRgb, Mode::kGrey, Mode::kGrey16, Mode::kBitmap, Mode::kIndexed};
constexpr Picker kPickers[] = {Picker::kWindow, Picker::kDialog, Picker::kDropper, Picker::kBox};
constexpr int kW = 60, kH = 120;
// The dropper picks here; the strokes stay left of it.
constexpr int kPickX = 55;

const char* NameOf(Mode m)
{
    switch (m) {
    case Mode::kRgb: return "colour";
    case Mode::kGrey: return "grey";
    case Mode::kGrey16: return "16-level";
    case Mode::kBitmap: return "black and white";
    case Mode::kIndexed: return "indexed";
    }
    return "?";
}
const char* NameOf(Picker p)
{
    switch (p) {
    case Picker::kWindow: return "palette window";
    case Picker::kDialog: return "Colour dialog";
    case Picker::kDropper: return "dropper";
    case Picker::kBox: return "palette box's picker";
    }
    return "?";
}
std::int16_t TypeOf(Mode m)
{
    switch (m) {
    case Mode::kRgb: return kImageTypeRgb;
    case Mode::kGrey: return kImageTypeGrey;
    case Mode::kGrey16: return kImageTypeGrey16;
    case Mode::kBitmap: return kImageTypeBitmap;
    case Mode::kIndexed: return kImageTypeIndexed;
    }
    return -1;
}
// The box's picker is offered on colour and indexed pictures only.
bool Offers(Mode m, Picker p) { return p != Picker::kBox || m == Mode::kRgb || m == Mode::kIndexed; }

using Colour = std::array<std::uint8_t, 3>;

// What a picture of the kind paints for the colour chosen, worked out here.
Colour Paints(const Colour& c, Mode m, const ImageRecord& image)
{
    const auto grey = static_cast<std::uint8_t>((77 * c[0] + 150 * c[1] + 29 * c[2]) >> 8);
    switch (m) {
    case Mode::kRgb: return c;
    case Mode::kGrey: return {grey, grey, grey};
    case Mode::kGrey16: {
        const auto level = static_cast<std::uint8_t>(grey / 16 * 17);
        return {level, level, level};
    }
    case Mode::kBitmap: {
        const std::uint8_t v = grey >= 128 ? 255 : 0;
        return {v, v, v};
    }
    case Mode::kIndexed: {
        int best = -1, bestDistance = 0;
        for (int i = 0; i < image.colourCount; ++i) {
            int d = 0;
            for (int k = 0; k < 3; ++k)
                d += (image.palette[i][k] - c[k]) * (image.palette[i][k] - c[k]);
            if (best < 0 || d < bestDistance) {
                best = i;
                bestDistance = d;
            }
        }
        return best < 0 ? c : Colour{image.palette[best][0], image.palette[best][1], image.palette[best][2]};
    }
    }
    return c;
}

}  // namespace owner

class ColourOwnerProgramTest : public ColourSwatchProgramTest {
protected:
    using Mode = owner::Mode;
    using Colour = owner::Colour;

    // The five pictures, each of its kind, open side by side.
    bool OpenAll()
    {
        const std::string dir = files.path();
        const auto make = [](const std::string& args, const std::string& target) {
            return std::system(("convert-im6.q16 " + args + " '" + target + "' 2>/dev/null").c_str()) == 0;
        };
        const std::string rgb = dir + "/colour.tif", grey = dir + "/grey.tif", grey16 = dir + "/grey16.tif",
                          bw = dir + "/bw.tif", indexed = dir + "/indexed.gif";
        if (!WritePicture(rgb, "TIFF", owner::kW, owner::kH) ||
            !make("-size 60x120 gradient:'gray(20)'-'gray(235)' -type Grayscale -depth 8 -compress none", "TIFF:" + grey) ||
            !make("-size 60x120 gradient:'gray(30)'-'gray(220)' -type Grayscale -depth 4 -compress none",
                  "TIFF:" + grey16) ||
            !make("-size 60x120 xc:white -fill black -draw 'rectangle 0,0 29,119' -type Bilevel -depth 1 -compress none",
                  "TIFF:" + bw) ||
            !make("-size 60x120 gradient:'rgb(215,42,80)'-'rgb(20,200,220)' +dither -colors 16", "GIF:" + indexed))
            return false;
        CVstlApp& app = Start({rgb, grey, grey16, bw, indexed});
        if (!app.InitInstance())
            return false;
        Pump();
        for (Mode m : owner::kModes) {
            views_[static_cast<int>(m)] = nullptr;
            for (Document* d : Documents())
                if (ViewOf(d) && ViewOf(d)->GetContext()->image->imageType == owner::TypeOf(m))
                    views_[static_cast<int>(m)] = ViewOf(d);
            if (!views_[static_cast<int>(m)])
                return false;
        }
        frame_ = Frame(app);
        swatch_ = frame_ ? frame_->colourSwatch() : nullptr;
        palette_ = PalWindowHandle();
        return swatch_ && palette_ != kNoWindow && IsWindowVisible(palette_);
    }

    VistrlImageMFCView* View(Mode m) { return views_[static_cast<int>(m)]; }

    void Front(Mode m)
    {
        frame_->frame()->MdiActivate(View(m)->frame());
        Pump();
        ASSERT_EQ(GetCurrentViewContext(), View(m)->GetContext()) << owner::NameOf(m) << " in front";
    }

    Point16 Fore() const
    {
        const Rect16 f = swatch_->ForegroundRect();
        return Point16{static_cast<std::int16_t>(f.left + 4), static_cast<std::int16_t>(f.top + 4)};
    }
    static Point16 Cell(int index)
    {
        const Rect16 grid = PalWindowGridRect();
        const int size = PalWindowCellSize();
        return Point16{static_cast<std::int16_t>(grid.left + (index / kPalWindowRows) * size + size / 2),
                       static_cast<std::int16_t>(grid.top + (index % kPalWindowRows) * size + size / 2)};
    }

    // The picture's pixel as red, green, blue.
    static Colour PixelOf(const ImageRecord* image, int x, int y)
    {
        const ImageBuffer& b = image->buffers[0];
        EXPECT_GE(TmmSelectPlane(b.storeHandle), 0);
        if (b.depth == 24) {
            std::uint8_t rgb[3] = {0, 0, 0};
            EXPECT_EQ(TmmReadMasked(rgb, static_cast<std::uint16_t>(y), static_cast<std::uint16_t>(x), 1, 1, 7),
                      kStatusOk);
            return {rgb[0], rgb[1], rgb[2]};
        }
        std::uint8_t v = 0;
        EXPECT_EQ(TmmReadRect(&v, static_cast<std::uint16_t>(y), static_cast<std::uint16_t>(x), 1, 1), kStatusOk);
        if (image->imageType == kImageTypeIndexed)
            return {image->palette[v][0], image->palette[v][1], image->palette[v][2]};
        return {v, v, v};
    }

    // The Colour dialog opened by a click on the tool bar's foreground
    // square: the colour it opens on (cancelled at once); {-1} when none.
    std::array<int, 3> DialogOpensOn()
    {
        std::array<int, 3> seen{-1, -1, -1};
        QTimer::singleShot(0, TestScope(), [&seen] {
            if (!Picker())
                return;
            const Hwnd w = DlgGetHwnd(Picker());
            seen = {std::atoi(GetDlgItemText(w, kColorPickerRed).c_str()),
                    std::atoi(GetDlgItemText(w, kColorPickerGreen).c_str()),
                    std::atoi(GetDlgItemText(w, kColorPickerBlue).c_str())};
            SendMsg(w, MakeCommand(static_cast<std::uint32_t>(IDCANCEL), BN_CLICKED));
        });
        const Point16 p = Fore();
        SendMsg(swatch_->GetHwnd(), MakeMouse(MsgKind::LButtonDown, p.x, p.y, MK_LBUTTON));
        SendMsg(swatch_->GetHwnd(), MakeMouse(MsgKind::LButtonUp, p.x, p.y, 0));
        Pump();
        return seen;
    }

    // A pick with the picker on the picture of the mode (in front); the
    // variant chooses among a few colours. Answers the colour chosen.
    Colour PickOn(Mode m, owner::Picker p, int variant)
    {
        Front(m);
        const ImageRecord* image = View(m)->GetContext()->image;
        static const int kCells[][3] = {{180, 230, 100}, {90, 200, 40}, {5, 12, 9}, {0, 1, 0}, {3, 9, 14}};
        static const std::array<int, 3> kTyped[] = {{200, 60, 90}, {40, 90, 230}, {240, 230, 150}};
        const std::array<int, 3>& typed = kTyped[variant % 3];
        switch (p) {
        case owner::Picker::kWindow: {
            const int index = kCells[static_cast<int>(m)][variant % 3];
            const std::uint8_t* c = PalColour(index);
            const Colour chosen{c[0], c[1], c[2]};
            Mouse(palette_, MsgKind::LButtonDown, Cell(index), MK_LBUTTON);
            Mouse(palette_, MsgKind::LButtonUp, Cell(index), 0);
            Pump();
            return chosen;
        }
        case owner::Picker::kDialog:
            EXPECT_TRUE(PickThroughSwatch(swatch_, Fore(), typed)) << "no Colour dialog";
            return {static_cast<std::uint8_t>(typed[0]), static_cast<std::uint8_t>(typed[1]),
                    static_cast<std::uint8_t>(typed[2])};
        case owner::Picker::kDropper: {
            const int y = 2 + variant % 3;
            EXPECT_EQ(frame_->paletteBar()->SetCurrentTool(frame_->ToolByCommand(kCmdDropper)), 1);
            const Colour chosen = PixelOf(image, owner::kPickX, y);
            ClickOnPixel(View(m), owner::kPickX, y);
            return chosen;
        }
        case owner::Picker::kBox: {
            const Rect16 box = PalWindowSwatchRect();
            const Point16 centre{static_cast<std::int16_t>(box.left + box.Width() / 2),
                                 static_cast<std::int16_t>(box.top + box.Height() / 2)};
            bool shown = false;
            QTimer::singleShot(0, TestScope(), [&shown, typed] {
                shown = Picker() != 0;
                if (!shown)
                    return;
                Type(kColorPickerRed, std::to_string(typed[0]).c_str());
                Type(kColorPickerGreen, std::to_string(typed[1]).c_str());
                Type(kColorPickerBlue, std::to_string(typed[2]).c_str());
                SendMsg(DlgGetHwnd(Picker()), MakeCommand(static_cast<std::uint32_t>(IDOK), BN_CLICKED));
            });
            Mouse(palette_, MsgKind::LButtonDblClk, centre, MK_LBUTTON);
            Mouse(palette_, MsgKind::LButtonUp, centre, 0);
            Pump();
            EXPECT_TRUE(shown) << "no picker from the palette window's box";
            return {static_cast<std::uint8_t>(typed[0]), static_cast<std::uint8_t>(typed[1]),
                    static_cast<std::uint8_t>(typed[2])};
        }
        }
        return {};
    }

    // With the picture of the mode in front: the tool bar's square and the
    // palette window's box show what it paints for the colour chosen, the
    // Colour dialog opens on it (when asked), and a stroke along the row
    // paints it. Answers whether all held.
    bool ShowsAndPaints(Mode m, const Colour& chosen, int row, bool askDialog)
    {
        Front(m);
        const ImageRecord* image = View(m)->GetContext()->image;
        const Colour paints = owner::Paints(chosen, m, *image);
        const std::string what = std::string("on the ") + owner::NameOf(m) + " picture, chosen " +
                                 std::to_string(chosen[0]) + "," + std::to_string(chosen[1]) + "," +
                                 std::to_string(chosen[2]);
        bool ok = true;
        const Rgb8 shown = OnScreen(paints.data());
        const Rgb8 square = Look(swatch_).fore;
        if (!(square == shown)) {
            ADD_FAILURE() << what << ": the tool bar's square shows " << int(square.r) << "," << int(square.g) << ","
                          << int(square.b);
            ok = false;
        }
        const Rect16 box = PalWindowSwatchRect();
        const Rgb8 inBox = Shown(palette_, box.left + box.Width() / 2, box.top + box.Height() / 2);
        if (!(inBox == shown)) {
            ADD_FAILURE() << what << ": the palette window's box shows " << int(inBox.r) << "," << int(inBox.g) << ","
                          << int(inBox.b);
            ok = false;
        }
        if (askDialog) {
            const std::array<int, 3> opened = DialogOpensOn();
            if (opened != std::array<int, 3>{paints[0], paints[1], paints[2]}) {
                ADD_FAILURE() << what << ": the Colour dialog opens on " << opened[0] << "," << opened[1] << ","
                              << opened[2];
                ok = false;
            }
        }
        ChooseHardBrush(frame_);
        const Hwnd h = View(m)->hwnd();
        const ViewContext* vc = View(m)->GetContext();
        const auto y = static_cast<std::int16_t>(row - vc->visible.top);
        const auto x0 = static_cast<std::int16_t>(5 - vc->visible.left), x1 = static_cast<std::int16_t>(45 - vc->visible.left);
        Mouse(h, MsgKind::LButtonDown, Point16{x0, y}, MK_LBUTTON);
        Mouse(h, MsgKind::MouseMove, Point16{static_cast<std::int16_t>((x0 + x1) / 2), y}, MK_LBUTTON);
        Mouse(h, MsgKind::MouseMove, Point16{x1, y}, MK_LBUTTON);
        Mouse(h, MsgKind::LButtonUp, Point16{x1, y}, 0);
        Pump();
        // One point on each half (the black and white picture is black on
        // the left, white on the right).
        for (const int x : {20, 40}) {
            const Colour got = PixelOf(image, x, row);
            if (got != paints) {
                ADD_FAILURE() << what << ": the stroke at (" << x << "," << row << ") is " << int(got[0]) << ","
                              << int(got[1]) << "," << int(got[2]) << ", not " << int(paints[0]) << ","
                              << int(paints[1]) << "," << int(paints[2]);
                ok = false;
            }
        }
        return ok;
    }

    std::array<VistrlImageMFCView*, 5> views_{};
    CVstlFrame* frame_ = nullptr;
    ColourSwatch* swatch_ = nullptr;
    Hwnd palette_ = kNoWindow;
};

// Every picker on every kind of picture, then every kind of picture shows
// and paints the colour chosen; the Colour dialog opens on what the square
// shows after each palette window pick.
TEST_F(ColourOwnerProgramTest, APickOnAnyPictureIsThePaintColourOfEveryPicture)
{
    if (!HaveImageMagick())
        VISTRL_ORACLE_MISSING("ImageMagick");
    ASSERT_TRUE(OpenAll());
    int row = 8, variant = 0;
    for (Mode from : owner::kModes)
        for (owner::Picker picker : owner::kPickers) {
            if (!owner::Offers(from, picker))
                continue;
            SCOPED_TRACE(std::string("picked on the ") + owner::NameOf(from) + " picture with the " +
                         owner::NameOf(picker));
            const Colour chosen = PickOn(from, picker, variant++);
            for (Mode on : owner::kModes)
                (void)ShowsAndPaints(on, chosen, row, picker == owner::Picker::kWindow);
            row += 6;
            ASSERT_LT(row, owner::kH) << "rows for the strokes";
        }
}

// The case on its own: a grey picked in the palette window on a
// grey, a 16-level and a black and white picture paints that grey on the
// colour picture, and the Colour dialog opens on it there.
TEST_F(ColourOwnerProgramTest, AGreyPickedInThePaletteWindowPaintsTheColourPicture)
{
    if (!HaveImageMagick())
        VISTRL_ORACLE_MISSING("ImageMagick");
    ASSERT_TRUE(OpenAll());
    struct Case {
        Mode mode;
        int cell;
        std::uint8_t grey;
    };
    const Case cases[] = {{Mode::kGrey, 90, 90}, {Mode::kGrey16, 5, 85}, {Mode::kBitmap, 0, 0}, {Mode::kBitmap, 1, 255}};
    int row = 8;
    // A colour first, on the colour picture: the grey must replace it.
    PickOn(Mode::kRgb, owner::Picker::kDialog, 0);
    for (const Case& c : cases) {
        SCOPED_TRACE(owner::NameOf(c.mode));
        Front(c.mode);
        Mouse(palette_, MsgKind::LButtonDown, Cell(c.cell), MK_LBUTTON);
        Mouse(palette_, MsgKind::LButtonUp, Cell(c.cell), 0);
        Pump();
        EXPECT_EQ(OptionsGetForeGray(), c.grey);
        Front(Mode::kRgb);
        EXPECT_EQ(DialogOpensOn(), (std::array<int, 3>{c.grey, c.grey, c.grey}));
        EXPECT_TRUE(ShowsAndPaints(Mode::kRgb, Colour{c.grey, c.grey, c.grey}, row, false));
        row += 6;
    }
}

// Seeded random chains of picks and checks against the plain model above:
// the colour chosen last is what every picture shows and paints. A failure
// names its seed and steps.
TEST_F(ColourOwnerProgramTest, RandomChainsOfPicksKeepOneColour)
{
    if (!HaveImageMagick())
        VISTRL_ORACLE_MISSING("ImageMagick");
    ASSERT_TRUE(OpenAll());
    const char* env = std::getenv("VISTRL_COLOUR_SEED");
    const unsigned seed = env ? static_cast<unsigned>(std::strtoul(env, nullptr, 10)) : 20261218u;
    std::mt19937 random(seed);
    std::string steps;
    int row = 8;
    Colour chosen{0, 0, 0};
    constexpr int kSteps = 12;
    for (int step = 0; step < kSteps && row < owner::kH; ++step) {
        const Mode from = owner::kModes[random() % 5];
        owner::Picker picker = owner::kPickers[random() % 4];
        if (!owner::Offers(from, picker))
            picker = owner::Picker::kWindow;
        const int variant = static_cast<int>(random() % 3);
        chosen = PickOn(from, picker, variant);
        const Mode on = owner::kModes[random() % 5];
        steps += std::string(" | pick ") + std::to_string(variant) + " on " + owner::NameOf(from) + " with " +
                 owner::NameOf(picker) + ", check on " + owner::NameOf(on);
        if (!ShowsAndPaints(on, chosen, row, random() % 4 == 0)) {
            ADD_FAILURE() << "seed " << seed << ", steps:" << steps;
            return;
        }
        row += 6;
    }
}

// On a 16-level grey picture the spray can's preset that sprays the
// background too lays the level the picture keeps in both its passes, and
// so does the gradient fill over its whole ramp: every pixel is one of the
// sixteen levels, and the 4-bit file File > Save writes holds exactly the
// pixels the window shows.
TEST_F(ColourSwatchProgramTest, OnA16LevelPictureTheSprayAndTheGradientLayOnlyLevelsAndTheFileIsWhatShows)
{
    if (!HaveImageMagick())
        VISTRL_ORACLE_MISSING("ImageMagick");
    constexpr int kW = 60, kH = 40;
    // Moves of a pixel or two, a dab at each.
    constexpr int kSteps = 24;
    const std::string path = files.path() + "/levels.tif";
    ASSERT_EQ(std::system(("convert-im6.q16 -size " + std::to_string(kW) + "x" + std::to_string(kH) +
                           " xc:white -type Grayscale -depth 4 -compress none 'TIFF:" + path + "' 2>/dev/null")
                              .c_str()),
              0);
    VistrlImageMFCView* view = StartOnPicture(path);
    ASSERT_NE(view, nullptr);
    ImageRecord* image = view->GetContext()->image;
    ASSERT_EQ(image->imageType, kImageTypeGrey16);
    CVstlFrame* frame = Frame(*App());
    ASSERT_NE(frame, nullptr);
    // Greys that are no level: the first paints 102, the second 34.
    OptionsSetForeGray(100);
    OptionsSetBackGray(40);
    const auto pixels = [&] {
        std::vector<std::uint8_t> out(static_cast<std::size_t>(kW) * kH);
        EXPECT_GE(TmmSelectPlane(image->buffers[0].storeHandle), 0);
        EXPECT_EQ(TmmReadRect(out.data(), 0, 0, kH, kW), kStatusOk);
        return out;
    };
    const auto notLevels = [](const std::vector<std::uint8_t>& v, int from, int to) {
        int n = 0;
        for (int i = from * kW; i < to * kW; ++i)
            n += v[static_cast<std::size_t>(i)] % 17 != 0;
        return n;
    };
    const auto drag = [&](Point16 from, Point16 to) {
        const ViewContext* vc = view->GetContext();
        const auto at = [vc](Point16 p) {
            return Point16{static_cast<std::int16_t>(p.x - vc->visible.left),
                           static_cast<std::int16_t>(p.y - vc->visible.top)};
        };
        Mouse(view->hwnd(), MsgKind::LButtonDown, at(from), MK_LBUTTON);
        for (int k = 1; k <= kSteps; ++k)
            Mouse(view->hwnd(), MsgKind::MouseMove,
                  at(Point16{static_cast<std::int16_t>(from.x + (to.x - from.x) * k / kSteps),
                             static_cast<std::int16_t>(from.y + (to.y - from.y) * k / kSteps)}),
                  MK_LBUTTON);
        Mouse(view->hwnd(), MsgKind::LButtonUp, at(to), 0);
        Pump();
    };

    // The spray can spraying the background after the foreground (as its
    // fourth preset does), with a hard tip at full opacity and without the
    // grain and the fade by speed that would leave its dots partly painted:
    // its record is set here, the panel kept from filling it at the press.
    ASSERT_EQ(frame->paletteBar()->SetCurrentTool(frame->ToolByCommand(33018)), 1);
    const auto panel = Paint().currentPanel.Get();
    Paint().currentPanel = [] { return static_cast<CToolPanel*>(nullptr); };
    BrushParams* spray = CurrentBrushParams();
    ASSERT_NE(spray, nullptr);
    // The record is the tool's own: given back as it was for the tests after.
    const BrushParams sprayBefore = *spray;
    spray->width = spray->height = 9;
    spray->shape = kBrushShapeSquare;
    spray->softness = 10;
    spray->strength = 100;
    spray->opacity = 255;
    spray->spacing = 1;
    spray->flags = kBrushSparseSpray | kBrushSecondPassBackground;
    // The can sprays while the button is held, on the flow's timer: held
    // until both colours have landed.
    std::vector<std::uint8_t> now = pixels();
    const auto count = [&](std::uint8_t level) {
        return static_cast<int>(std::count(now.begin(), now.begin() + 20 * kW, level));
    };
    Mouse(view->hwnd(), MsgKind::LButtonDown, Point16{static_cast<std::int16_t>(30 - view->GetContext()->visible.left),
                                                      static_cast<std::int16_t>(10 - view->GetContext()->visible.top)},
          MK_LBUTTON);
    QElapsedTimer held;
    held.start();
    while ((count(102) < 10 || count(34) < 10) && held.elapsed() < kPatienceMs) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        now = pixels();
    }
    Mouse(view->hwnd(), MsgKind::LButtonUp, Point16{static_cast<std::int16_t>(30 - view->GetContext()->visible.left),
                                                    static_cast<std::int16_t>(10 - view->GetContext()->visible.top)},
          0);
    Pump();
    now = pixels();
    EXPECT_GT(count(102), 0) << "the foreground's pass";
    EXPECT_GT(count(34), 0) << "the background's pass";
    EXPECT_EQ(notLevels(now, 0, 20), 0) << "the spray laid greys between the levels";

    Paint().currentPanel = panel;
    *spray = sprayBefore;

    // The gradient across the lower half, from the foreground to the background.
    ASSERT_EQ(frame->paletteBar()->SetCurrentTool(frame->ToolByCommand(33026)), 1);
    const Hwnd bar = FrameDialogBarPanel(frame->frame(), kToolOptionBarId);
    ASSERT_TRUE(ComboBoxControl(bar, 1133).SetCurSel(0));
    ASSERT_TRUE(ComboBoxControl(bar, 1134).SetCurSel(0));
    drag(Point16{2, 30}, Point16{58, 30});
    now = pixels();
    std::set<int> ramp;
    for (int x = 0; x < kW; ++x)
        ramp.insert(now[static_cast<std::size_t>(30 * kW + x)]);
    EXPECT_EQ(*ramp.rbegin(), 102) << "the ramp starts at the foreground's level";
    EXPECT_EQ(*ramp.begin(), 34) << "and ends at the background's";
    EXPECT_GE(ramp.size(), 4u) << "a ramp through the levels between";
    EXPECT_EQ(notLevels(now, 0, kH), 0) << "the gradient laid greys between the levels";

    // File > Save: the 4-bit file holds the pixels shown.
    messages.shown.clear();
    QAction* save = ItemOf(MenuAt({"&File"}), "&Save\tCtrl+S");
    ASSERT_TRUE(save && save->isEnabled());
    std::string asked;
    QTimer guard;
    guard.setInterval(50);
    QObject::connect(&guard, &QTimer::timeout, [&asked] {
        if (QWidget* box = QApplication::activeModalWidget(); box && box->isVisible()) {
            if (box->windowTitle().startsWith("TIFF Options")) {
                QTest::keyClick(box, Qt::Key_Return);
                return;
            }
            asked += box->windowTitle().toStdString() + ";";
            QTest::keyClick(box, Qt::Key_Escape);
        }
    });
    guard.start();
    save->trigger();
    Pump();
    guard.stop();
    EXPECT_EQ(asked, "");
    EXPECT_TRUE(messages.shown.empty());
    ASSERT_FALSE(image->modified) << "saved";
    FILE* pipe = ::popen(("convert-im6.q16 '" + path + "[0]' -depth 8 gray:- 2>/dev/null").c_str(), "r");
    ASSERT_NE(pipe, nullptr);
    std::vector<std::uint8_t> file(now.size());
    const std::size_t read = std::fread(file.data(), 1, file.size(), pipe);
    ::pclose(pipe);
    ASSERT_EQ(read, file.size());
    int differ = 0;
    for (std::size_t i = 0; i < file.size(); ++i)
        if (file[i] != now[i] && differ++ == 0)
            ADD_FAILURE() << "at " << i % kW << "," << i / kW << " the file holds " << int(file[i])
                          << " where the picture shows " << int(now[i]);
    EXPECT_EQ(differ, 0);
    // What the window shows is those pixels.
    const ViewContext* vc = view->GetContext();
    for (const auto& [x, y] : {std::pair{10, 30}, std::pair{30, 30}, std::pair{50, 30}}) {
        const std::uint8_t v = file[static_cast<std::size_t>(y * kW + x)];
        const Rgb8 shown = Shown(view->hwnd(), x - vc->visible.left, y - vc->visible.top);
        EXPECT_LE(std::abs(shown.r - ScreenGamma(v)), 2) << x << "," << y;
    }
}

}  // namespace
}  // namespace image_view_program

}  // namespace colour_swatch_test
