// The View menu's display modes and selection display in the running
// program: the items follow the image (enabled and checked as its depth and
// the view's mode say), a channel shows alone, the mask shows as black and
// white, and the tint colours the unselected parts of the picture.
#include "tests/shell/app/image_view_fixture.h"

#include <QApplication>
#include <QComboBox>
#include <QMenu>
#include <QMenuBar>
#include <QTest>

#include "platform/qt/pwindow.h"
#include "shell/product_frame.h"
#include "shell/tool_palette.h"
#include "core/print_options.h"
#include "operations/ui/option_dialogs.h"
#include "store/separation.h"
#include "tests/support/dialog_probe.h"
#include "tests/support/oracle.h"

namespace display_modes_test {
using namespace ::image_view_program;

namespace image_view_program {
namespace {

using namespace dialog_probe;

Rgb8 OnScreen(Rgb8 p) { return Rgb8{ScreenGamma(p.r), ScreenGamma(p.g), ScreenGamma(p.b)}; }

// The enabled and checked items of the menu, without their mnemonics: "x" for checked.
std::vector<std::string> States(QMenu* menu)
{
    std::vector<std::string> out;
    if (menu)
        for (QAction* a : menu->actions())
            if (!a->isSeparator() && a->isEnabled())
                out.push_back((a->isChecked() ? "x " : "") + a->text().remove('&').toStdString());
    return out;
}

class DisplayModesProgramTest : public ProgramFixture {
protected:
    // Chooses the item of the menu, as a click on it does.
    bool Choose(const std::vector<QString>& path, const QString& item)
    {
        QAction* a = ItemOf(MenuAt(path), item);
        if (!a || !a->isEnabled())
            return false;
        a->trigger();
        Pump();
        return true;
    }

};

struct DepthCase {
    const char* what;
    const char* type;  // ImageMagick's image type
    std::vector<std::string> display;
    std::vector<std::string> selection;
};

// A new view starts with the option record's tint, red.
const std::vector<std::string> kSelectionItems = {"Animated Marquee", "Tint Unselected Areas", "x Red Tint",
                                                  "Green Tint",       "Blue Tint",             "Cyan Tint",
                                                  "Magenta Tint",     "Yellow Tint"};

class DisplayItemsProgramTest : public DisplayModesProgramTest, public ::testing::WithParamInterface<DepthCase> {};

TEST_P(DisplayItemsProgramTest, TheDisplayItemsFollowTheImagesDepth)
{
    if (!HaveImageMagick())
        VISTRL_ORACLE_MISSING("ImageMagick");
    const DepthCase& c = GetParam();
    const std::string path = files.path() + "/" + c.what + ".tif";
    ASSERT_TRUE(WritePicture(path, "TIFF", 24, 16));
    const std::string command =
        "convert-im6.q16 '" + path + "' -type " + c.type + " -compress none 'TIFF:" + path + "' 2>/dev/null";
    ASSERT_EQ(std::system(command.c_str()), 0);
    CVstlApp& app = Start({path});
    ASSERT_NE(OpenStarted(app), nullptr);
    OptionsSetViewFlags(OptionsGetViewFlags() & ~kViewFlagMarquee);
    EXPECT_EQ(States(MenuAt({"&View", "&Display"})), c.display);
    EXPECT_EQ(States(MenuAt({"&View", "S&election Display"})), c.selection);
}

INSTANTIATE_TEST_SUITE_P(
    Depths, DisplayItemsProgramTest,
    ::testing::Values(DepthCase{"rgb", "TrueColor",
                                {"x All Channels", "Red", "Green", "Blue", "Channel 5", "Channel 6", "Channel 7",
                                 "Selection Mask", "Selection Mask over Image"},
                                kSelectionItems},
                      DepthCase{"grey", "Grayscale",
                                {"x All Channels", "Channel 5", "Channel 6", "Channel 7", "Selection Mask",
                                 "Selection Mask over Image"},
                                kSelectionItems},
                      DepthCase{"indexed", "Palette", {"x All Channels"}, {"Animated Marquee"}}),
    [](const ::testing::TestParamInfo<DepthCase>& info) { return std::string(info.param.what); });

TEST_F(DisplayModesProgramTest, AChannelTheMaskAndTheTintShowAsChosen)
{
    if (!HaveImageMagick())
        VISTRL_ORACLE_MISSING("ImageMagick");
    const std::string path = files.path() + "/modes.bmp";
    ASSERT_TRUE(WritePicture(path, "BMP3", 40, 30));
    CVstlApp& app = Start({path});
    VistrlImageMFCView* view = OpenStarted(app);
    ASSERT_NE(view, nullptr);
    const ViewContext* c = view->GetContext();
    const Hwnd h = view->hwnd();
    auto outside = [](int x, int y) { return x >= 40 || y >= 30; };
    auto picture = [&](int x, int y) { return outside(x, y) ? Rgb8{192, 192, 192} : OnScreen(PatternPixel(x, y)); };
    EXPECT_EQ(Mismatches(h, picture, "all channels"), 0);

    // The green channel alone, as grey.
    ASSERT_TRUE(Choose({"&View", "&Display"}, "&Green"));
    EXPECT_EQ(c->displayMode & 0xFF, 2);
    EXPECT_EQ(States(MenuAt({"&View", "&Display"}))[2], "x Green");
    const int greenShown = Mismatches(
        h,
        [&](int x, int y) {
            if (outside(x, y))
                return Rgb8{192, 192, 192};
            // A single channel shows through the seven-bit grey format.
            const std::uint8_t g = ScreenGamma(PatternPixel(x, y).g & 0xFE);
            return Rgb8{g, g, g};
        },
        "green");
    EXPECT_EQ(greenShown, 0);

    // A selected box: its mask alone is white in black.
    auto* frame = dynamic_cast<CVstlFrame*>(app.mainFrame());
    ASSERT_NE(frame, nullptr);
    ASSERT_TRUE(Choose({"&View", "&Display"}, "&All Channels"));
    EXPECT_EQ(frame->paletteBar()->SetCurrentTool(frame->ToolByCommand(32999)), 1);
    QWidget* w = PWindow::FromHwnd(h);
    ASSERT_NE(w, nullptr);
    QTest::mousePress(w, Qt::LeftButton, Qt::NoModifier, QPoint(10, 8));
    QTest::mouseMove(w, QPoint(20, 16));
    QTest::mouseRelease(w, Qt::LeftButton, Qt::NoModifier, QPoint(20, 16));
    Pump();
    ASSERT_TRUE(HasSelection(c->image));
    auto inBox = [](int x, int y) { return x >= 10 && x <= 20 && y >= 8 && y <= 16; };
    ASSERT_TRUE(Choose({"&View", "&Display"}, "&Selection Mask"));
    EXPECT_EQ(c->displayMode & 0xFF, 128);
    EXPECT_EQ(Mismatches(
                  h,
                  [&](int x, int y) {
                      if (outside(x, y))
                          return Rgb8{192, 192, 192};
                      const std::uint8_t v = inBox(x, y) ? ScreenGamma(254) : 0;
                      return Rgb8{v, v, v};
                  },
                  "mask"),
              0);

    // Back to the picture, with the unselected parts tinted blue.
    ASSERT_TRUE(Choose({"&View", "&Display"}, "&All Channels"));
    ASSERT_TRUE(Choose({"&View", "S&election Display"}, "&Tint Unselected Areas"));
    ASSERT_TRUE(Choose({"&View", "S&election Display"}, "&Blue Tint"));
    EXPECT_EQ((std::vector<int>{c->overlayColour[0], c->overlayColour[1], c->overlayColour[2]}),
              (std::vector<int>{0, 0, 128}));
    EXPECT_NE(c->displayMode & 0x200, 0) << "the overlay is on";
    const std::vector<std::string> states = States(MenuAt({"&View", "S&election Display"}));
    EXPECT_NE(std::find(states.begin(), states.end(), "x Blue Tint"), states.end());
    EXPECT_NE(std::find(states.begin(), states.end(), "x Tint Unselected Areas"), states.end());
    Pump();
    int tinted = 0, changedInside = 0;
    for (int y = 0; y < 30; ++y)
        for (int x = 0; x < 40; ++x) {
            const Rgb8 got = Shown(h, x, y);
            const bool same = got == picture(x, y);
            if (x > 11 && x < 19 && y > 9 && y < 15)
                changedInside += !same;
            else if (!inBox(x, y) && (x < 8 || x > 22 || y < 6 || y > 18))
                tinted += got.r <= got.b && got.g <= got.b && !same;
        }
    EXPECT_EQ(changedInside, 0) << "the selection shows as it is";
    EXPECT_GT(tinted, 40 * 30 - 16 * 14 - 60) << "the rest takes the blue tint";

    // The tint chosen is where the next views start.
    EXPECT_EQ(OptionsGet()->viewByte, 0);
    EXPECT_EQ(OptionsGet()->twoBytes[1], 128);
    ASSERT_TRUE(Choose({"&View", "S&election Display"}, "&Tint Unselected Areas"));
    EXPECT_EQ(c->displayMode & 0x200, 0);
}

// Edit > Selection Channels > Save to Channel 5 keeps the selection in the
// image's fifth channel, and View > Display > Channel 5 shows that channel:
// white where the box was selected, black elsewhere, whatever is selected
// now. Channel 6, never saved into, shows white, as a new channel is. So on
// a colour picture, a grey one and one turned into CMYK.
struct ChannelCase {
    const char* what;
    const char* type;       // ImageMagick's image type of the file
    const char* modeItem;   // the Image > Mode item chosen after opening, or null
};

class ChannelDisplayProgramTest : public DisplayModesProgramTest, public ::testing::WithParamInterface<ChannelCase> {};

TEST_P(ChannelDisplayProgramTest, ASavedSelectionShowsInItsChannel)
{
    if (!HaveImageMagick())
        VISTRL_ORACLE_MISSING("ImageMagick");
    const ChannelCase& k = GetParam();
    const std::string path = files.path() + "/" + k.what + ".tif";
    ASSERT_TRUE(WritePicture(path, "TIFF", 40, 30));
    const std::string command =
        "convert-im6.q16 '" + path + "' -type " + k.type + " -compress none 'TIFF:" + path + "' 2>/dev/null";
    ASSERT_EQ(std::system(command.c_str()), 0);
    CVstlApp& app = Start({path});
    VistrlImageMFCView* view = OpenStarted(app);
    ASSERT_NE(view, nullptr);
    if (k.modeItem) {
        ASSERT_TRUE(Choose({"&Image", "&Mode"}, k.modeItem));
    }
    const ViewContext* c = view->GetContext();
    const Hwnd h = view->hwnd();
    auto* frame = dynamic_cast<CVstlFrame*>(app.mainFrame());
    ASSERT_NE(frame, nullptr);
    EXPECT_EQ(frame->paletteBar()->SetCurrentTool(frame->ToolByCommand(32999)), 1);
    QWidget* w = PWindow::FromHwnd(h);
    ASSERT_NE(w, nullptr);
    QTest::mousePress(w, Qt::LeftButton, Qt::NoModifier, QPoint(6, 5));
    QTest::mouseMove(w, QPoint(15, 12));
    QTest::mouseRelease(w, Qt::LeftButton, Qt::NoModifier, QPoint(24, 19));
    Pump();
    ASSERT_TRUE(HasSelection(c->image));
    ASSERT_TRUE(Choose({"&Edit", "&Selection Channels"}, "&Save to Channel 5"));
    ASSERT_TRUE(Choose({"&Edit"}, "Select &None"));

    auto outside = [](int x, int y) { return x >= 40 || y >= 30; };
    auto inBox = [](int x, int y) { return x >= 6 && x <= 24 && y >= 5 && y <= 19; };
    ASSERT_TRUE(Choose({"&View", "&Display"}, "Channel &5"));
    EXPECT_EQ(c->displayMode & 0xFF, 16);
    EXPECT_EQ(Mismatches(
                  h,
                  [&](int x, int y) {
                      if (outside(x, y))
                          return Rgb8{192, 192, 192};
                      const std::uint8_t v = inBox(x, y) ? ScreenGamma(254) : 0;
                      return Rgb8{v, v, v};
                  },
                  "channel 5"),
              0);
    ASSERT_TRUE(Choose({"&View", "&Display"}, "Channel &6"));
    EXPECT_EQ(c->displayMode & 0xFF, 32);
    EXPECT_EQ(Mismatches(
                  h,
                  [&](int x, int y) {
                      const std::uint8_t v = ScreenGamma(254);
                      return outside(x, y) ? Rgb8{192, 192, 192} : Rgb8{v, v, v};
                  },
                  "channel 6"),
              0);
}

INSTANTIATE_TEST_SUITE_P(Pictures, ChannelDisplayProgramTest,
                         ::testing::Values(ChannelCase{"rgb", "TrueColor", nullptr},
                                           ChannelCase{"grey", "Grayscale", nullptr},
                                           ChannelCase{"cmyk", "TrueColor", "&CMYK Colour"}),
                         [](const ::testing::TestParamInfo<ChannelCase>& info) { return std::string(info.param.what); });

// An open window of a CMYK picture shows it through the separation tables:
// once File > Print Options > Ink Set changes the inks, the window shows the
// picture as the new inks print it, without being closed or touched.
TEST_F(DisplayModesProgramTest, AnOpenCmykWindowShowsTheInksChosenInInkSet)
{
    if (!HaveImageMagick())
        VISTRL_ORACLE_MISSING("ImageMagick");
    const std::string path = files.path() + "/inks.tif";
    constexpr int kW = 40, kH = 30;
    ASSERT_TRUE(WritePicture(path, "TIFF", kW, kH));
    CVstlApp& app = Start({path});
    VistrlImageMFCView* view = OpenStarted(app);
    ASSERT_NE(view, nullptr);
    ASSERT_TRUE(Choose({"&Image", "&Mode"}, "&CMYK Colour"));
    const ImageRecord* image = view->GetContext()->image;
    ASSERT_EQ(image->bitsPerPixel, 32);
    const ImageBuffer& b = image->buffers[0];
    std::vector<std::uint8_t> inks(std::size_t{b.width} * b.height * 4);
    ASSERT_GE(TmmSelectPlane(b.storeHandle), 0);
    ASSERT_EQ(TmmReadMasked(inks.data(), 0, 0, b.height, b.width, 15), kStatusOk);
    // What the screen shows of each pixel through the tables in use now.
    const auto printed = [&](int x, int y) {
        if (x >= kW || y >= kH)
            return Rgb8{192, 192, 192};
        std::uint8_t rgb[3] = {};
        SeparatePixel(rgb, &inks[(static_cast<std::size_t>(y) * kW + x) * 4]);
        return OnScreen(Rgb8{rgb[0], rgb[1], rgb[2]});
    };
    const Hwnd h = view->hwnd();
    ASSERT_EQ(Mismatches(h, printed, "the first inks"), 0);
    std::vector<Rgb8> before;
    for (int y = 0; y < kH; ++y)
        for (int x = 0; x < kW; ++x)
            before.push_back(Shown(h, x, y));

    // An ink set of the list whose inks differ from those in use.
    const std::int16_t inkSet = PrintOptionsGet()->ink_set;
    int other = 0;
    while (other < kInkSetCustom && InkSetImpurities(static_cast<std::int16_t>(other)) == PrintOptionsGet()->impurities)
        ++other;
    ASSERT_LT(other, kInkSetCustom);
    ASSERT_TRUE(RunAnswering("Ink Set", [&](PDialog* d) {
        auto* combo = Control<QComboBox>(d, kInkSetCombo);
        ASSERT_NE(combo, nullptr);
        combo->setCurrentIndex(other);
        emit combo->activated(other);
        Click(d, IDOK);
    }, [this] { ASSERT_TRUE(Choose({"&File", "Print Op&tions"}, "&Ink Set...")); }));
    Pump();
    ASSERT_EQ(PrintOptionsGet()->ink_set, other);
    ASSERT_NE(PrintOptionsGet()->impurities, InkSetImpurities(inkSet));
    EXPECT_EQ(Mismatches(h, printed, "the inks chosen"), 0);
    int changed = 0;
    for (int y = 0; y < kH; ++y)
        for (int x = 0; x < kW; ++x)
            changed += !(Shown(h, x, y) == before[static_cast<std::size_t>(y) * kW + x]);
    EXPECT_GT(changed, kW * kH / 2) << "the window no longer shows the old inks";
}

}  // namespace
}  // namespace image_view_program

}  // namespace display_modes_test
