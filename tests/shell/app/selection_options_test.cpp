// The selection tools' options and the feather and border commands in the
// running program, through the panels' Options button, the Options command,
// the Edit menu's Feather... and Border... and the wand panel's tolerance:
// each result against a reference made here, each step undoable.
#include "tests/shell/app/image_view_fixture.h"

#include <QTest>
#include <QTimer>

#include <cmath>

#include "dialogs/dialog.h"
#include "paint/selection_tool_settings.h"
#include "paint/tool_panel.h"
#include "platform/dialog_box.h"
#include "platform/qt/main_frame.h"
#include "platform/qt/pwindow.h"
#include "shell/document_commands.h"
#include "shell/product_frame.h"
#include "shell/tool_palette.h"
#include "store/plane_access.h"
#include "tests/support/test_scope.h"
#include "tools/ui/selection_options.h"
#include "tests/support/oracle.h"

namespace selection_options_test {
using namespace ::image_view_program;

namespace image_view_program {
namespace {

constexpr std::uint32_t kCmdUndo = 57643;
constexpr std::uint32_t kCmdFeather = 32791;
constexpr std::uint32_t kCmdSelectNone = 32789;
constexpr std::uint32_t kCmdRectangleSelect = 32999;
constexpr std::uint32_t kCmdMagicWand = 33000;
constexpr int kPanelTolerance = 1142;

using MaskBytes = std::vector<std::uint8_t>;

// The program's scale of a width on an image whose smaller side is below
// 256 pixels: 64 x 128 x width / 102400, rounded.
int ScaledOnASmallImage(int width) { return (64 * 128 * width + 51200) / 102400; }

class SelectionOptionsProgramTest : public ProgramFixture {
protected:
    void TearDown() override
    {
        SelectionOptionsResetForTests();
        ProgramFixture::TearDown();
    }

    VistrlImageMFCView* Open(const std::string& path)
    {
        app_ = &Start({path});
        EXPECT_TRUE(app_->InitInstance());
        Pump();
        if (Documents().size() != 1)
            return nullptr;
        return ViewOf(Documents()[0]);
    }

    CVstlFrame* Frame() const { return dynamic_cast<CVstlFrame*>(app_->mainFrame()); }

    void Choose(std::uint32_t command)
    {
        CVstlFrame* frame = Frame();
        ASSERT_NE(frame, nullptr);
        ASSERT_NE(frame->ToolByCommand(command), nullptr);
        EXPECT_EQ(frame->paletteBar()->SetCurrentTool(frame->ToolByCommand(command)), 1);
    }

    Hwnd Bar() const { return FrameDialogBarPanel(Frame()->frame(), kToolOptionBarId); }

    static void Drag(Hwnd hwnd, QPoint from, QPoint to)
    {
        QWidget* w = PWindow::FromHwnd(hwnd);
        ASSERT_NE(w, nullptr);
        QTest::mousePress(w, Qt::LeftButton, Qt::NoModifier, from);
        QTest::mouseMove(w, (from + to) / 2);
        QTest::mouseMove(w, to);
        QTest::mouseRelease(w, Qt::LeftButton, Qt::NoModifier, to);
    }

    // Dispatches a command whose dialog the script fills once it is up; a
    // dialog left open is closed as by Cancel, so the run cannot hang.
    void WithDialog(std::uint32_t command, std::function<void(Hwnd)> script)
    {
        bool up = false;
        QTimer::singleShot(0, TestScope(), [script, &up] {
            const DialogHandle h = SelectionOptionsHandle();
            up = h != 0;
            if (up)
                script(DlgGetHwnd(h));
            if (const DialogHandle open = SelectionOptionsHandle())
                DlgClose(open);
        });
        EXPECT_TRUE(app_->router().Dispatch(command)) << command;
        EXPECT_TRUE(up) << "no dialog came up for " << command;
        Pump();
    }

    static void Click(Hwnd dialog, int id) { SendMsg(dialog, MakeCommand(static_cast<std::uint32_t>(id), BN_CLICKED)); }
    static void Type(Hwnd dialog, int id, int value)
    {
        SetDlgItemInt(dialog, id, value);
        SendMsg(dialog, MakeCommand(static_cast<std::uint32_t>(id), EN_CHANGE));
    }
    static void Tick(Hwnd dialog, int id, bool on)
    {
        CheckDlgButton(dialog, id, on ? BST_CHECKED : BST_UNCHECKED);
        Click(dialog, id);
    }

    static MaskBytes Mask(const ImageRecord* image)
    {
        const ImageBuffer& b = image->buffers[0];
        MaskBytes m(std::size_t{b.width} * b.height);
        EXPECT_GE(TmmSelectPlane(static_cast<TmmHandle>(b.storeHandle + 7)), 0);
        EXPECT_EQ(TmmReadRect(m.data(), 0, 0, b.height, b.width), kStatusOk);
        return m;
    }

    // The mask as selected or not (the tools' box edges may be a shade
    // below 255).
    static MaskBytes Hard(MaskBytes m)
    {
        for (std::uint8_t& v : m)
            v = v >= 128 ? 255 : 0;
        return m;
    }

    static MaskBytes Shape(int w, int h, const std::function<bool(int, int)>& in)
    {
        MaskBytes m(static_cast<std::size_t>(w) * h, 0);
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x)
                if (in(x, y))
                    m[static_cast<std::size_t>(y) * w + x] = 255;
        return m;
    }

    // Where two masks differ, as "x,y: got/want" of the first few.
    static std::string Differences(const MaskBytes& got, const MaskBytes& want, int w)
    {
        std::string out;
        int n = 0;
        for (std::size_t i = 0; i < got.size() && i < want.size(); ++i)
            if (got[i] != want[i] && n++ < 8)
                out += std::to_string(i % w) + "," + std::to_string(i / w) + ": " + std::to_string(got[i]) + "/" +
                       std::to_string(want[i]) + "  ";
        return n == 0 ? "none" : std::to_string(n) + " pixels, " + out;
    }

    CVstlApp* app_ = nullptr;
};

// With "fixed size" chosen in the rectangle's options, a drag anywhere gives
// a box of exactly that size at the pointer.
TEST_F(SelectionOptionsProgramTest, AFixedSizeRectangleSelectsExactlyItsSize)
{
    if (!HaveImageMagick())
        VISTRL_ORACLE_MISSING("ImageMagick");
    const std::string path = files.path() + "/fixed.bmp";
    ASSERT_TRUE(WritePicture(path, "BMP3", 48, 36));
    VistrlImageMFCView* view = Open(path);
    ASSERT_NE(view, nullptr);
    ImageRecord* image = view->GetContext()->image;

    Choose(kCmdRectangleSelect);
    WithDialog(kCtlPaintToolOptions, [](Hwnd d) {
        Tick(d, kSelOptRectSize, true);
        Type(d, kSelOptRectFixedWidth, 12);
        Type(d, kSelOptRectFixedHeight, 9);
        Click(d, IDOK);
    });
    SelToolRecord r{};
    SelToolGetSettings(&r, 2);
    ASSERT_EQ(r[kSelBoxMode], kSelBoxModeSize);

    Drag(view->hwnd(), QPoint(4, 3), QPoint(20, 15));
    Pump();
    ASSERT_TRUE(HasSelection(image));
    auto box = [](int x, int y) { return x >= 20 && x < 32 && y >= 15 && y < 24; };
    EXPECT_EQ(Differences(Hard(Mask(image)), Shape(48, 36, box), 48), "none");
    const Rect16 bounds = image->buffers[0].bounds;
    EXPECT_EQ((std::vector<int>{bounds.left, bounds.top, bounds.right, bounds.bottom}),
              (std::vector<int>{20, 15, 32, 24}));
    // Near the corner the box stays whole inside the image.
    Drag(view->hwnd(), QPoint(10, 10), QPoint(44, 33));
    Pump();
    auto corner = [](int x, int y) { return x >= 36 && y >= 27; };
    EXPECT_EQ(Differences(Hard(Mask(image)), Shape(48, 36, corner), 48), "none");

    EXPECT_TRUE(app_->router().Dispatch(kCmdUndo));
    Pump();
    EXPECT_EQ(Differences(Hard(Mask(image)), Shape(48, 36, box), 48), "none");
}

// With a fixed ratio of 2 : 1 the box keeps that shape whichever way the
// drag goes further; Shift held for one drag gives 1 : 1, and the ratio is
// back for the next.
TEST_F(SelectionOptionsProgramTest, AFixedRatioRectangleKeepsItsShapeAndShiftOnlyLendsOneToOne)
{
    if (!HaveImageMagick())
        VISTRL_ORACLE_MISSING("ImageMagick");
    const std::string path = files.path() + "/ratio.bmp";
    ASSERT_TRUE(WritePicture(path, "BMP3", 48, 36));
    VistrlImageMFCView* view = Open(path);
    ASSERT_NE(view, nullptr);
    ImageRecord* image = view->GetContext()->image;

    Choose(kCmdRectangleSelect);
    WithDialog(kCtlPaintToolOptions, [](Hwnd d) {
        Tick(d, kSelOptRectRatio, true);
        SetDlgItemText(d, kSelOptRectRatioWidth, "2");
        SendMsg(d, MakeCommand(kSelOptRectRatioWidth, EN_CHANGE));
        SetDlgItemText(d, kSelOptRectRatioHeight, "1");
        SendMsg(d, MakeCommand(kSelOptRectRatioHeight, EN_CHANGE));
        Click(d, IDOK);
    });
    // 20 across and 10 down: the height rules, the width follows at twice it.
    Drag(view->hwnd(), QPoint(4, 3), QPoint(14, 13));
    Pump();
    EXPECT_EQ(Differences(Hard(Mask(image)), Shape(48, 36, [](int x, int y) { return x >= 4 && x <= 24 && y >= 3 && y <= 13; }), 48),
              "none");

    QWidget* w = PWindow::FromHwnd(view->hwnd());
    ASSERT_NE(w, nullptr);
    // (A move carries no keys here: the release, away from it, takes the box
    // with Shift down.)
    QTest::mousePress(w, Qt::LeftButton, Qt::ShiftModifier, QPoint(30, 20));
    QTest::mouseMove(w, QPoint(38, 24));
    QTest::mouseRelease(w, Qt::LeftButton, Qt::ShiftModifier, QPoint(40, 25));
    Pump();
    const MaskBytes shifted = Hard(Mask(image));
    EXPECT_EQ(shifted[static_cast<std::size_t>(30) * 48 + 40], 255) << "1 : 1 reaches ten rows down";
    EXPECT_EQ(shifted[static_cast<std::size_t>(31) * 48 + 41], 0);

    EXPECT_TRUE(app_->router().Dispatch(kCmdSelectNone));
    Drag(view->hwnd(), QPoint(4, 20), QPoint(8, 30));
    Pump();
    EXPECT_EQ(Differences(Hard(Mask(image)), Shape(48, 36, [](int x, int y) { return x >= 4 && x <= 24 && y >= 20 && y <= 30; }), 48),
              "none") << "the ratio is back once Shift is up";
}

// Stripes of colours that step by known amounts: the wand takes the run of
// stripes around the clicked one whose channels lie within the tolerances
// below and above the clicked colour, first as the panel's slider sets them
// (all six alike), then as the wand's options set them one by one.
TEST_F(SelectionOptionsProgramTest, TheWandSelectsWithTheTolerancesThePanelAndTheOptionsSet)
{
    if (!HaveImageMagick())
        VISTRL_ORACLE_MISSING("ImageMagick");
    constexpr int kStripe = 4;
    auto colour = [](int stripe) {
        return Rgb8{static_cast<std::uint8_t>(100 + 6 * stripe), 50, static_cast<std::uint8_t>(50 + 3 * stripe)};
    };
    const std::string path = files.path() + "/stripes.bmp";
    ASSERT_TRUE(WritePicture(path, "BMP3", 48, 36, [&](int x, int) { return colour(x / kStripe); }));
    VistrlImageMFCView* view = Open(path);
    ASSERT_NE(view, nullptr);
    ImageRecord* image = view->GetContext()->image;

    // The reference: from the clicked stripe out to both sides while every
    // channel stays within its pair of tolerances.
    auto reference = [&](int clicked, const int (&below)[3], const int (&above)[3]) {
        auto within = [&](int stripe) {
            const Rgb8 s = colour(clicked), c = colour(stripe);
            const int seed[3] = {s.r, s.g, s.b}, v[3] = {c.r, c.g, c.b};
            for (int k = 0; k < 3; ++k)
                if (v[k] < seed[k] - below[k] || v[k] > seed[k] + above[k])
                    return false;
            return true;
        };
        int first = clicked, last = clicked;
        while (first > 0 && within(first - 1))
            --first;
        while (last < 11 && within(last + 1))
            ++last;
        return Shape(48, 36, [=](int x, int) { return x / kStripe >= first && x / kStripe <= last; });
    };

    Choose(kCmdMagicWand);
    RangeControl(Bar(), kPanelTolerance).SetPos(13);
    Drag(view->hwnd(), QPoint(22, 10), QPoint(22, 10));
    Pump();
    const MaskBytes panel = reference(5, {13, 13, 13}, {13, 13, 13});
    EXPECT_EQ(Differences(Mask(image), panel, 48), "none");
    EXPECT_EQ(panel[12] + panel[31], 510) << "the reference takes stripes 3 to 7";

    // A click inside the selection would move it: start afresh.
    EXPECT_TRUE(app_->router().Dispatch(kCmdSelectNone));
    Pump();
    // The options: red only below the clicked colour, blue anything.
    WithDialog(kCmdSelectionOptions, [](Hwnd d) {
        EXPECT_EQ(IsDlgButtonChecked(d, kSelOptWandLinkAll), BST_CHECKED) << "all six were 13";
        Tick(d, kSelOptWandLinkAll, false);
        const int values[6] = {13, 0, 0, 0, 255, 255};
        for (int i = 0; i < 6; ++i)
            Type(d, kSelOptWandFirstTolerance + i, values[i]);
        Click(d, IDOK);
    });
    Drag(view->hwnd(), QPoint(22, 10), QPoint(22, 10));
    Pump();
    const MaskBytes options = reference(5, {13, 0, 255}, {0, 0, 255});
    EXPECT_EQ(Differences(Mask(image), options, 48), "none");
    EXPECT_EQ(options[12] + options[23] + options[24], 510) << "the reference takes stripes 3 to 5";

    EXPECT_TRUE(app_->router().Dispatch(kCmdUndo));
    EXPECT_TRUE(app_->router().Dispatch(kCmdUndo));
    Pump();
    EXPECT_EQ(Differences(Mask(image), panel, 48), "none");
}

// The wand's tolerance is kept under "Tool Settings": saved, changed, and
// loaded again, the saved one is what the next click uses.
TEST_F(SelectionOptionsProgramTest, TheWandsSavedToleranceComesBackWhenTheSettingsAreLoaded)
{
    if (!HaveImageMagick())
        VISTRL_ORACLE_MISSING("ImageMagick");
    auto grey = [](int x, int) {
        const auto v = static_cast<std::uint8_t>(40 + 10 * (x / 4));
        return Rgb8{v, v, v};
    };
    const std::string path = files.path() + "/ramp.bmp";
    ASSERT_TRUE(WritePicture(path, "BMP3", 48, 36, grey));
    VistrlImageMFCView* view = Open(path);
    ASSERT_NE(view, nullptr);
    ImageRecord* image = view->GetContext()->image;

    Choose(kCmdMagicWand);
    RangeControl(Bar(), kPanelTolerance).SetPos(10);
    messages.queueAnswer(kAnswerOk);
    EXPECT_TRUE(app_->router().Dispatch(kPanelSaveSettingsControl));
    RangeControl(Bar(), kPanelTolerance).SetPos(200);
    messages.queueAnswer(kAnswerOk);
    EXPECT_TRUE(app_->router().Dispatch(kPanelLoadSettingsControl));
    EXPECT_EQ(RangeControl(Bar(), kPanelTolerance).GetPos(), 10);

    // Tolerance 10 from stripe 6 (value 100): stripes 5 to 7.
    Drag(view->hwnd(), QPoint(26, 10), QPoint(26, 10));
    Pump();
    EXPECT_EQ(Differences(Mask(image), Shape(48, 36, [](int x, int) { return x >= 20 && x < 32; }), 48), "none");
}

// Feather blurs the rectangle's mask by the scaled width, rows and then
// columns, over the selection grown by the radius.
TEST_F(SelectionOptionsProgramTest, FeatherOfARectangleGivesTheBlurredMaskAndUndoTakesItBack)
{
    if (!HaveImageMagick())
        VISTRL_ORACLE_MISSING("ImageMagick");
    constexpr int kW = 100, kH = 80;
    const std::string path = files.path() + "/feather.bmp";
    ASSERT_TRUE(WritePicture(path, "BMP3", kW, kH));
    VistrlImageMFCView* view = Open(path);
    ASSERT_NE(view, nullptr);
    ImageRecord* image = view->GetContext()->image;
    auto* doc = dynamic_cast<HVImageMFCDoc*>(Documents()[0]);
    ASSERT_NE(doc, nullptr);
    EXPECT_FALSE(ImageDocumentCommandEnabled(*doc, kCmdFeather)) << "nothing selected";
    EXPECT_FALSE(ImageDocumentCommandEnabled(*doc, kCmdSelectionBorder)) << "nothing selected";

    Choose(kCmdRectangleSelect);
    Drag(view->hwnd(), QPoint(30, 20), QPoint(59, 49));
    Pump();
    auto box = [](int x, int y) { return x >= 30 && x <= 59 && y >= 20 && y <= 49; };
    const MaskBytes hard = Mask(image);
    ASSERT_EQ(Differences(Hard(hard), Shape(kW, kH, box), kW), "none");
    EXPECT_TRUE(ImageDocumentCommandEnabled(*doc, kCmdFeather));

    WithDialog(kCmdFeather, [](Hwnd d) {
        EXPECT_EQ(GetDlgItemInt(d, kSelFeatherWidth), 50);
        Type(d, kSelFeatherWidth, 100);
        Click(d, IDOK);
    });
    const int r = ScaledOnASmallImage(100);
    ASSERT_EQ(r, 8);
    // The kernel: 64 at the centre and 64 x 2^(-i^2 / 13) at distance i (13
    // is the spread of radius 8); each pass divides by the kernel's sum.
    std::vector<int> weight{64};
    int total = 64;
    for (int i = 1; i <= r; ++i) {
        weight.push_back(static_cast<int>(64.0 * std::pow(2.0, -double(i * i) / 13.0)));
        total += 2 * weight.back();
    }
    const int left = 30 - r, top = 20 - r, right = 60 + r, bottom = 50 + r;
    std::vector<int> v(hard.begin(), hard.end());
    auto pass = [&](bool rows) {
        const std::vector<int> in = v;
        for (int y = top; y < bottom; ++y)
            for (int x = left; x < right; ++x) {
                long sum = 0;
                for (int i = -r; i <= r; ++i) {
                    const int sx = rows ? std::clamp(x + i, left, right - 1) : x;
                    const int sy = rows ? y : std::clamp(y + i, top, bottom - 1);
                    sum += long{weight[static_cast<std::size_t>(std::abs(i))]} * in[static_cast<std::size_t>(sy) * kW + sx];
                }
                v[static_cast<std::size_t>(y) * kW + x] = static_cast<int>(sum / total);
            }
    };
    pass(true);
    pass(false);
    const MaskBytes want(v.begin(), v.end());
    EXPECT_EQ(Differences(Mask(image), want, kW), "none");
    EXPECT_EQ(want[35 * kW + 45], 255);
    EXPECT_GT(want[35 * kW + 26], 0);
    EXPECT_LT(want[35 * kW + 26], 128);
    EXPECT_EQ(SelFeatherGet(), 100);

    EXPECT_TRUE(app_->router().Dispatch(kCmdUndo));
    Pump();
    EXPECT_EQ(Differences(Mask(image), hard, kW), "none");
}

// Border leaves a band of the scaled width along the rectangle's edge: the
// edge pixels, widened from width/2 before to width - width/2 - 1 after.
TEST_F(SelectionOptionsProgramTest, BorderOfARectangleIsABandOfTheScaledWidth)
{
    if (!HaveImageMagick())
        VISTRL_ORACLE_MISSING("ImageMagick");
    constexpr int kW = 100, kH = 80;
    const std::string path = files.path() + "/border.bmp";
    ASSERT_TRUE(WritePicture(path, "BMP3", kW, kH));
    VistrlImageMFCView* view = Open(path);
    ASSERT_NE(view, nullptr);
    ImageRecord* image = view->GetContext()->image;

    Choose(kCmdRectangleSelect);
    Drag(view->hwnd(), QPoint(30, 20), QPoint(59, 49));
    Pump();
    const MaskBytes hard = Mask(image);
    ASSERT_EQ(Differences(Hard(hard), Shape(kW, kH, [](int x, int y) { return x >= 30 && x <= 59 && y >= 20 && y <= 49; }), kW),
              "none");

    WithDialog(kCmdSelectionBorder, [](Hwnd d) {
        EXPECT_EQ(GetDlgItemInt(d, kSelBorderWidth), 50);
        Click(d, IDOK);
    });
    const int width = ScaledOnASmallImage(50);
    ASSERT_EQ(width, 4);
    const int before = width / 2, after = width - width / 2 - 1;
    // Rows 20 and 49 and columns 30 and 59 are the edge; a pixel joins the
    // band when an edge pixel lies from `before` pixels before it to `after`
    // pixels after it, so the band reaches `after` pixels up and left of the
    // edge and `before` pixels down and right.
    auto near = [&](int v, int edge) { return v >= edge - after && v <= edge + before; };
    auto band = [&](int x, int y) {
        const bool acrossRows = x >= 30 - after && x <= 59 + before;
        const bool acrossColumns = y >= 20 - after && y <= 49 + before;
        return (acrossRows && (near(y, 20) || near(y, 49))) || (acrossColumns && (near(x, 30) || near(x, 59)));
    };
    EXPECT_EQ(Differences(Mask(image), Shape(kW, kH, band), kW), "none");
    EXPECT_EQ(Mask(image)[35 * kW + 45], 0) << "the inside is no longer selected";

    EXPECT_TRUE(app_->router().Dispatch(kCmdUndo));
    Pump();
    EXPECT_EQ(Differences(Mask(image), hard, kW), "none");
}

}  // namespace
}  // namespace image_view_program

}  // namespace selection_options_test
