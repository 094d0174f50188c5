// The tools' panels in the running program as the user works them: the
// controls of the tool-option bar take typing, sliding and clicks (none is
// greyed for want of a handler), the Options dialog and the bar show one
// opacity, and what the panel shows is what the next stroke or shape paints.

#include <QAbstractButton>
#include <QComboBox>
#include <QLineEdit>
#include <QSlider>
#include <QMenu>
#include <QTest>
#include <QTimer>

#include <algorithm>
#include <array>
#include <set>
#include <string>
#include <vector>

#include "core/option_record.h"
#include "document/image_record.h"
#include "paint/drawing_panels.h"
#include "paint/tool_manager.h"
#include "platform/dialog_box.h"
#include "platform/frame_host.h"
#include "platform/qt/pdialog.h"
#include "platform/qt/pwindow.h"
#include "shell/shape_tools.h"
#include "tests/shell/app/image_view_fixture.h"
#include "tests/support/dialog_probe.h"
#include "tools/ui/paint_tool_options.h"
#include "tools/ui/texture_dialog.h"

namespace tool_panels_test {
using namespace ::image_view_program;

namespace image_view_program {
namespace {

using namespace dialog_probe;

constexpr std::uint32_t kCmdUndo = 57643;
constexpr std::uint32_t kCmdPaintbrush = 33014;
constexpr std::uint32_t kCmdRectangle = 33027;
constexpr std::uint32_t kCmdEllipse = 33029;
constexpr std::uint32_t kCmdRoundRect = 33028;
constexpr int kWidth = 120, kHeight = 90;

// Bar controls.
constexpr int kPresetList = 1131;
constexpr int kShapeList = 1100;
constexpr int kSizeEdit = 1098;
constexpr int kSpacingEdit = 1188;
constexpr int kOpacitySlider = 1103;
constexpr int kStrengthSlider = 1102;
constexpr int kOptionsButton = 1190;
constexpr int kFillButton = 1415;
constexpr int kBothButton = 1416;
constexpr int kOutlineButton = 1417;
constexpr int kTextureButton = 1187;

class ToolPanelsProgramTest : public ProgramFixture {
protected:
    void TearDown() override
    {
        (void)ShapeToolCancel();
        ProgramFixture::TearDown();
    }

    // Starts the program on a white picture; the foreground is the
    // program's own (black).
    void Open()
    {
        ASSERT_TRUE(HaveImageMagick());
        const std::string path = files.path() + "/white.tif";
        ASSERT_TRUE(WritePlainRgbTiff(path, kWidth, kHeight, Rgb8{255, 255, 255}));
        app_ = &Start({path});
        ASSERT_TRUE(app_->InitInstance());
        Pump();
        ASSERT_EQ(Documents().size(), 1u);
        view_ = ViewOf(Documents()[0]);
        ASSERT_NE(view_, nullptr);
        image_ = view_->GetContext()->image;
        ASSERT_NE(image_, nullptr);
        ASSERT_EQ(view_->GetContext()->zoomNumerator, view_->GetContext()->zoomDenominator);
        frame_ = dynamic_cast<CVstlFrame*>(app_->mainFrame());
        ASSERT_NE(frame_, nullptr);
    }

    // Makes the tool current as a click on the palette does and lets the
    // bar's idle update run until the bar shows the tool's panel; answers
    // the bar's panel.
    PDialog* Choose(std::uint32_t command)
    {
        if (PaletteTool* before = frame_->paletteBar()->GetCurrentTool())
            before->Deactivate();
        EXPECT_EQ(frame_->paletteBar()->SetCurrentTool(frame_->ToolByCommand(command)), 1);
        EXPECT_TRUE(PumpUntil([this] {
            const CToolPanel* tool = frame_->GetCurrentTool();
            return tool && frame_->optionBarTemplate() == tool->CurrentTemplate() &&
                   FrameDialogBarPanel(frame_->frame(), kToolOptionBarId) != kNoWindow;
        }));
        return PDialog::FromHwnd(FrameDialogBarPanel(frame_->frame(), kToolOptionBarId));
    }

    // Types into an edit of the bar as the user does (the text replaced).
    static void TypeIn(PDialog* bar, int id, const std::string& text)
    {
        auto* edit = Control<QLineEdit>(bar, id);
        ASSERT_NE(edit, nullptr) << id;
        ASSERT_TRUE(edit->isEnabled()) << id;
        edit->setFocus();
        edit->selectAll();
        QTest::keyClick(edit, Qt::Key_Delete);
        QTest::keyClicks(edit, QString::fromStdString(text));
    }

    Point16 W(int x, int y) const
    {
        const ViewContext* c = view_->GetContext();
        return Point16{static_cast<std::int16_t>(x - c->visible.left), static_cast<std::int16_t>(y - c->visible.top)};
    }
    void Drag(const std::vector<Point16>& imagePoints)
    {
        const Hwnd h = view_->hwnd();
        Mouse(h, MsgKind::LButtonDown, W(imagePoints.front().x, imagePoints.front().y), MK_LBUTTON);
        for (std::size_t i = 1; i < imagePoints.size(); ++i)
            Mouse(h, MsgKind::MouseMove, W(imagePoints[i].x, imagePoints[i].y), MK_LBUTTON);
        Mouse(h, MsgKind::LButtonUp, W(imagePoints.back().x, imagePoints.back().y), 0);
        Pump();
    }
    // A horizontal stroke across the middle, in steps of a pixel.
    void StrokeAcross(int y)
    {
        std::vector<Point16> path;
        for (int x = 20; x <= 100; ++x)
            path.push_back(Point16{static_cast<std::int16_t>(x), static_cast<std::int16_t>(y)});
        Drag(path);
    }

    int Grey(int x, int y) const
    {
        const Pixel p = pixels_[static_cast<std::size_t>(y) * kWidth + x];
        return (p[0] + p[1] + p[2]) / 3;
    }
    void Read() { pixels_ = ImagePixels(image_); }
    void Undo()
    {
        EXPECT_TRUE(app_->router().Dispatch(kCmdUndo));
        Pump();
    }

    CVstlApp* app_ = nullptr;
    CVstlFrame* frame_ = nullptr;
    VistrlImageMFCView* view_ = nullptr;
    ImageRecord* image_ = nullptr;
    std::vector<Pixel> pixels_;
};

// The paintbrush's bar: every control takes the user's input, and a stroke
// at half opacity (set in the Options dialog, shown by the bar's slider too)
// over white is mid-grey; the slider moved by the user paints its own value.
TEST_F(ToolPanelsProgramTest, TheBrushBarWorksAndAHalfOpacityStrokeOnWhiteIsMidGrey)
{
    Open();
    PDialog* bar = Choose(kCmdPaintbrush);
    ASSERT_NE(bar, nullptr);
    for (int id : {kPresetList, kShapeList, kSizeEdit, kSpacingEdit, kOpacitySlider, kStrengthSlider, kOptionsButton}) {
        QWidget* w = bar->FindControl(id) ? bar->FindControl(id)->widget.data() : nullptr;
        ASSERT_NE(w, nullptr) << id;
        EXPECT_TRUE(w->isEnabled()) << "control " << id << " is greyed";
    }
    TypeIn(bar, kSizeEdit, "9");

    // 50 % in the Options dialog.
    int shownAtFirst = -1;
    ASSERT_TRUE(RunAnswering("Brush Options", [&](PDialog* d) {
        shownAtFirst = std::stoi(Text(d, kPaintOptOpacity));
        Type(d, kPaintOptOpacity, "50");
        Click(d, IDOK);
    }, [&] { Click(bar, kOptionsButton); }));
    EXPECT_EQ(shownAtFirst, 100) << "the dialog opens on the bar's opacity";
    auto* opacity = Control<QSlider>(bar, kOpacitySlider);
    ASSERT_NE(opacity, nullptr);
    EXPECT_EQ(opacity->value(), 127) << "the bar shows the dialog's opacity";
    int shownAgain = -1;
    ASSERT_TRUE(RunAnswering("Brush Options", [&](PDialog* d) {
        shownAgain = std::stoi(Text(d, kPaintOptOpacity));
        Click(d, IDCANCEL);
    }, [&] { Click(bar, kOptionsButton); }));
    EXPECT_EQ(shownAgain, 50) << "50 stored shows as 50 again";

    StrokeAcross(45);
    Read();
    // The middle of the stroke: black at half opacity over white.
    for (int x : {40, 60, 80}) {
        EXPECT_NEAR(Grey(x, 45), 128, 3) << x;
        EXPECT_EQ(Grey(x, 20), 255) << "away from the stroke";
    }
    Undo();

    // The slider, moved by the user to a quarter: a light grey.
    opacity->setFocus();
    QTest::keyClick(opacity, Qt::Key_Home);
    for (int k = 0; opacity->value() < 64 && k < 100; ++k)
        QTest::keyClick(opacity, Qt::Key_Right);
    ASSERT_EQ(opacity->value(), 64);
    StrokeAcross(45);
    Read();
    EXPECT_NEAR(Grey(60, 45), 255 - 64, 3);
}

// The brush-shape list shows each entry's tip as its picture: black shapes
// on the list's face (no colour), a round, a square and a diamond tip about
// as wide as high, the bars long one way and thin the other, the diagonals
// running opposite ways; and each entry's picture is its own.
TEST_F(ToolPanelsProgramTest, TheBrushShapeListShowsEachEntrysTip)
{
    Open();
    PDialog* bar = Choose(kCmdPaintbrush);
    ASSERT_NE(bar, nullptr);
    auto* list = Control<QComboBox>(bar, kShapeList);
    ASSERT_NE(list, nullptr);
    ASSERT_EQ(list->count(), 7);
    struct Ink {
        int left = 1 << 20, top = 1 << 20, right = -1, bottom = -1, count = 0, coloured = 0;
        bool topLeftInk = false;  // the ink's top-left pixel of its box
        int width() const { return right - left + 1; }
        int height() const { return bottom - top + 1; }
    };
    std::vector<QImage> faces;
    std::vector<Ink> inks;
    for (int i = 0; i < list->count(); ++i) {
        list->setCurrentIndex(i);
        Pump();
        const QImage face = list->grab().toImage().convertToFormat(QImage::Format_RGB32);
        faces.push_back(face);
        Ink ink;
        // The face's picture: what lies inside the frame, left of the arrow.
        for (int y = 3; y < face.height() - 3; ++y)
            for (int x = 3; x < face.width() - 20; ++x) {
                const QColor c = face.pixelColor(x, y);
                if (std::max({c.red(), c.green(), c.blue()}) - std::min({c.red(), c.green(), c.blue()}) > 40)
                    ++ink.coloured;
                if (c.red() < 60 && c.green() < 60 && c.blue() < 60) {
                    ++ink.count;
                    ink.left = std::min(ink.left, x);
                    ink.top = std::min(ink.top, y);
                    ink.right = std::max(ink.right, x);
                    ink.bottom = std::max(ink.bottom, y);
                }
            }
        if (ink.count > 0) {
            const QColor corner = face.pixelColor(ink.left, ink.top);
            ink.topLeftInk = corner.red() < 60 && corner.green() < 60 && corner.blue() < 60;
        }
        inks.push_back(ink);
        EXPECT_EQ(ink.coloured, 0) << "entry " << i << " is drawn in colour";
        EXPECT_GT(ink.count, 8) << "entry " << i << " shows no tip";
    }
    ASSERT_EQ(inks.size(), 7u);
    // The entries carry the tips 0, 1, 6, 2, 3, 4, 5: round, square, diamond,
    // horizontal bar, vertical bar, falling and rising diagonal.
    EXPECT_EQ(list->itemData(0).toInt(), 0);
    EXPECT_EQ(list->itemData(1).toInt(), 1);
    EXPECT_EQ(list->itemData(2).toInt(), 6);
    EXPECT_EQ(list->itemData(3).toInt(), 2);
    EXPECT_EQ(list->itemData(4).toInt(), 3);
    EXPECT_EQ(list->itemData(5).toInt(), 4);
    EXPECT_EQ(list->itemData(6).toInt(), 5);
    for (int i : {0, 1, 2, 5, 6})
        EXPECT_LE(std::abs(inks[i].width() - inks[i].height()), 2) << "entry " << i << " is not compact";
    EXPECT_GT(inks[3].width(), 3 * inks[3].height()) << "the horizontal bar";
    EXPECT_GT(inks[4].height(), 3 * inks[4].width()) << "the vertical bar";
    EXPECT_GT(inks[1].count, inks[0].count) << "the square covers more than the round tip";
    EXPECT_GT(inks[0].count, inks[2].count) << "the round tip more than the diamond";
    EXPECT_TRUE(inks[1].topLeftInk) << "the square fills its corner";
    EXPECT_FALSE(inks[0].topLeftInk) << "the round tip does not";
    EXPECT_TRUE(inks[5].topLeftInk) << "the falling diagonal starts at the top left";
    EXPECT_FALSE(inks[6].topLeftInk) << "the rising diagonal does not";
    for (std::size_t a = 0; a < faces.size(); ++a)
        for (std::size_t b = a + 1; b < faces.size(); ++b)
            EXPECT_NE(faces[a], faces[b]) << "entries " << a << " and " << b << " look alike";
}

// A size of 20 typed into the bar with the round soft tip: the stroke is 20
// pixels across, black in the middle and graded at its edges, where the
// hard round tip of the same size has none.
TEST_F(ToolPanelsProgramTest, ASizeTwentySoftRoundStrokeIsTwentyPixelsWideWithASoftEdge)
{
    Open();
    PDialog* bar = Choose(kCmdPaintbrush);
    ASSERT_NE(bar, nullptr);
    auto* presets = Control<QComboBox>(bar, kPresetList);
    ASSERT_NE(presets, nullptr);
    EXPECT_EQ(Control<QComboBox>(bar, kShapeList)->currentIndex(), 0) << "the round tip";
    // Down through the middle of a stroke of each preset: its width and the
    // pixels of its edges between paper and ink.
    struct Profile {
        int across = 0;
        int graded = 0;
        int middle = 255;
    };
    const auto stroke = [&](int preset) {
        presets->setCurrentIndex(preset);
        emit presets->activated(preset);
        Pump();
        TypeIn(bar, kSizeEdit, "20");
        StrokeAcross(45);
        Read();
        Profile p;
        int first = -1, last = -1;
        for (int y = 0; y < kHeight; ++y) {
            const int v = Grey(60, y);
            if (v < 250) {
                last = y;
                if (first < 0)
                    first = y;
            }
            p.graded += v > 10 && v < 245;
        }
        p.across = last - first + 1;
        p.middle = Grey(60, 45);
        Undo();
        return p;
    };
    ASSERT_EQ(presets->itemText(0).toStdString(), "Soft Round");
    ASSERT_EQ(presets->itemText(1).toStdString(), "Hard Round");
    const Profile soft = stroke(0);
    const Profile hard = stroke(1);
    EXPECT_GE(soft.across, 19);
    EXPECT_LE(soft.across, 21);
    EXPECT_LT(soft.middle, 10);
    EXPECT_GE(soft.graded, 3) << "the soft tip's edges are graded";
    EXPECT_GE(hard.across, 19);
    EXPECT_LE(hard.across, 21);
    EXPECT_EQ(hard.graded, 0) << "the hard tip's are not";
}

// The shape panels: "Outline" draws the edge alone in the foreground, at the
// width typed into the bar; "Fill" the inside alone in the background.
TEST_F(ToolPanelsProgramTest, OutlineDrawsTheEdgeAtTheWidthAndFillTheInsideAlone)
{
    Open();
    const std::uint8_t back[4] = {0, 0, 255, 0};
    OptionsSetBackColor(back);
    struct Case {
        const char* what;
        std::uint32_t command;
    };
    for (const Case& c : {Case{"rectangle", kCmdRectangle}, Case{"round rectangle", kCmdRoundRect},
                          Case{"ellipse", kCmdEllipse}}) {
        SCOPED_TRACE(c.what);
        PDialog* bar = Choose(c.command);
        ASSERT_NE(bar, nullptr);
        auto* outline = Control<QAbstractButton>(bar, kOutlineButton);
        auto* fill = Control<QAbstractButton>(bar, kFillButton);
        ASSERT_TRUE(outline && fill);
        EXPECT_EQ(outline->text().toStdString(), "Outline");
        EXPECT_EQ(fill->text().toStdString(), "Fill");
        EXPECT_TRUE(Control<QAbstractButton>(bar, kBothButton)->isEnabled());
        TypeIn(bar, kSizeEdit, "6");

        // The ellipse's corners lie outside it: the edge is looked for along
        // the middle row and column.
        const bool ellipse = c.command == kCmdEllipse;
        const auto edgeOnly = [&] {
            Read();
            // Across the middle row: dark at the left edge for about the width,
            // then white inside, dark again at the right edge.
            int dark = 0;
            for (int x = 10; x < 60; ++x)
                dark += Grey(x, 45) < 128;
            EXPECT_GE(dark, 5);
            EXPECT_LE(dark, 7);
            EXPECT_EQ(pixels_[45 * kWidth + 60], (Pixel{255, 255, 255})) << "no fill inside";
            if (!ellipse) {
                EXPECT_LT(Grey(60, 22), 60) << "the top edge";
            }
        };
        // An ellipse is dragged from its centre, the others from a corner.
        const std::vector<Point16> drag = ellipse ? std::vector<Point16>{{60, 45}, {80, 60}, {100, 70}}
                                                  : std::vector<Point16>{{20, 20}, {60, 45}, {100, 70}};
        Click(bar, kOutlineButton);
        Pump();
        Drag(drag);
        edgeOnly();
        Undo();

        Click(bar, kFillButton);
        Pump();
        Drag(drag);
        Read();
        EXPECT_EQ(pixels_[45 * kWidth + 60], (Pixel{0, 0, 255})) << "filled with the background";
        int black = 0;
        for (int x = 0; x < kWidth; ++x)
            for (int y = 0; y < kHeight; ++y)
                black += Grey(x, y) < 40;
        EXPECT_EQ(black, 0) << "no edge in the foreground";
        Undo();
        if (c.command == kCmdEllipse)
            (void)ShapeToolCancel();
    }
}

// On a fresh install the paper texture dialog opens from the brush bar's
// Texture button with the papers that ship beside the program, shows the
// chosen paper, and the paper laid under the strokes of a textured brush
// changes them.
TEST_F(ToolPanelsProgramTest, TheShippedPapersOpenInTheTextureDialogAndTextureTheStroke)
{
    Open();
    PDialog* bar = Choose(kCmdPaintbrush);
    ASSERT_NE(bar, nullptr);
    ASSERT_EQ(Control<QComboBox>(bar, kPresetList)->currentText().toStdString(), "Soft Round");
    TypeIn(bar, kSizeEdit, "20");
    const std::size_t messagesBefore = messages.shown.size();
    // Chooses the paper at full strength and paints a stroke on it.
    const auto paintOn = [&](const std::string& paper) {
        int papers = 0, shades = 0;
        std::string first;
        EXPECT_TRUE(RunAnswering("Paper Texture", [&](PDialog* d) {
            auto* list = Control<QComboBox>(d, kTextureList);
            ASSERT_NE(list, nullptr);
            papers = list->count();
            first = list->currentText().toStdString();
            const int index = list->findText(QString::fromStdString(paper));
            ASSERT_GE(index, 0) << paper;
            list->setCurrentIndex(index);
            emit list->activated(index);
            Click(d, kTextureStrengthCustom);
            Type(d, kTextureStrength, "100");
            Pump();
            // The preview shows the paper: many shades of grey.
            const QImage shot = d->grab().toImage();
            const QRect area = Control<QWidget>(d, kTexturePreview)->geometry().adjusted(8, 8, -8, -8);
            std::set<int> seen;
            for (int y = area.top(); y < area.bottom(); y += 3)
                for (int x = area.left(); x < area.right(); x += 3)
                    seen.insert(qGray(shot.pixel(x, y)));
            shades = static_cast<int>(seen.size());
            Click(d, IDOK);
        }, [&] { Click(bar, kTextureButton); }));
        EXPECT_EQ(papers, kTextureCount) << "every paper of the list ships";
        EXPECT_GT(shades, 8) << paper << ": the preview shows the paper";
        StrokeAcross(45);
        Read();
        std::vector<Pixel> stroke = pixels_;
        Undo();
        return std::pair{first, stroke};
    };
    const auto [opening, smooth] = paintOn("Smooth Paper");
    EXPECT_EQ(opening, "Charcoal Paper") << "the dialog opens on the paper in use at start";
    const auto [after, brick] = paintOn("Brick");
    EXPECT_EQ(after, "Smooth Paper");
    EXPECT_EQ(messages.shown.size(), messagesBefore) << "no paper failed to load";
    // Another paper, another stroke: the grain shows in its soft edges.
    int differ = 0;
    for (std::size_t i = 0; i < smooth.size(); ++i)
        differ += smooth[i] != brick[i];
    EXPECT_GT(differ, 50);
    // Away from the stroke the picture stays white.
    EXPECT_EQ(smooth[10 * kWidth + 60], (Pixel{255, 255, 255}));
}

// The clone brush: the right button opens the view's context menu, as on
// every tool, and takes no source, so a stroke then says there is none and
// paints nothing; Ctrl+click takes the source, and the stroke copies from it.
TEST_F(ToolPanelsProgramTest, CtrlClickSetsTheCloneSourceAndTheRightButtonOpensTheMenu)
{
    ASSERT_TRUE(HaveImageMagick());
    const std::string path = files.path() + "/stripes.tif";
    // Vertical stripes: a copy from 8 pixels to the left shows.
    ASSERT_TRUE(WritePicture(path, "TIFF", kWidth, kHeight, [](int x, int) {
        return x % 16 < 8 ? Rgb8{250, 250, 250} : Rgb8{10, 10, 200};
    }));
    app_ = &Start({path});
    ASSERT_TRUE(app_->InitInstance());
    Pump();
    ASSERT_EQ(Documents().size(), 1u);
    view_ = ViewOf(Documents()[0]);
    image_ = view_->GetContext()->image;
    frame_ = dynamic_cast<CVstlFrame*>(app_->mainFrame());
    ASSERT_NE(Choose(33012), nullptr);
    const std::vector<Pixel> original = ImagePixels(image_);

    QObject scope;
    bool menuShown = false;
    QTimer::singleShot(0, &scope, [&] {
        if (auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget())) {
            menuShown = true;
            QTest::keyClick(menu, Qt::Key_Escape);
        }
    });
    const Point16 at = W(30, 45);
    QTest::mouseClick(PWindow::FromHwnd(view_->hwnd()), Qt::RightButton, Qt::NoModifier, QPoint(at.x, at.y));
    Pump();
    EXPECT_TRUE(menuShown);
    const std::size_t before = messages.shown.size();
    Drag({{60, 45}, {61, 45}, {70, 45}});
    EXPECT_EQ(ImagePixels(image_), original) << "no source: nothing painted";
    ASSERT_GT(messages.shown.size(), before);
    EXPECT_NE(messages.shown.back().text.find("no usable source"), std::string::npos);

    // Ctrl+click at x 30, then a stroke from x 38: each pixel takes the one
    // 8 to its left, so the stripes change places under the stroke.
    Mouse(view_->hwnd(), MsgKind::LButtonDown, W(30, 45), MK_LBUTTON | MK_CONTROL);
    Mouse(view_->hwnd(), MsgKind::LButtonUp, W(30, 45), MK_CONTROL);
    Pump();
    Drag({{38, 45}, {39, 45}, {60, 45}});
    Read();
    EXPECT_EQ(pixels_[45 * kWidth + 50], original[45 * kWidth + 42]);
    EXPECT_NE(pixels_[45 * kWidth + 50], original[45 * kWidth + 50]);
}

}  // namespace
}  // namespace image_view_program

}  // namespace tool_panels_test
