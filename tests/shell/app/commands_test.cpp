// The document, view and application commands that the menus reach, run
// through their menu items in the program as its wiring puts it together:
// the pixels, the document or the dialog afterwards.

#include <QAbstractButton>
#include <QApplication>
#include <QClipboard>
#include <QCloseEvent>
#include <QComboBox>
#include <QDropEvent>
#include <QFileDialog>
#include <QGuiApplication>
#include <QImage>
#include <QLabel>
#include <QListWidget>
#include <QMenu>
#include <QMimeData>
#include <QPointer>
#include <QPushButton>
#include <QSpontaneKeyEvent>
#include <QTest>
#include <QTimer>
#include <QUrl>

#include <algorithm>
#include <array>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "core/print_options.h"
#include "dialogs/font_dialog.h"
#include "document/undo_chain.h"
#include "operations/ui/option_dialogs.h"
#include "operations/ui/size_dialogs.h"
#include "platform/clock.h"
#include "platform/frame_host.h"
#include "platform/qt/common_dialogs.h"
#include "platform/qt/multi_edit.h"
#include "platform/qt/pwindow.h"
#include "shell/contact_sheet_window.h"
#include "shell/document_commands.h"
#include "shell/image_view.h"
#include "store/plane_access.h"
#include "tests/shell/app/image_view_fixture.h"
#include "tests/shell/app/scripted_save_dialog.h"
#include "tests/support/dialog_probe.h"
#include "tools/text_object.h"
#include "tools/text_object_list.h"
#include "tools/ui/text_tool.h"
#include "view/pixel_info.h"
#include "shell/image_window.h"
#include "shell/memory_dialog.h"
#include "platform/system_info.h"
#include "services/preferences.h"
#include "core/option_record.h"
#include "platform/qt/main_frame.h"
#include "tests/support/oracle.h"

namespace commands_test {
using namespace ::image_view_program;

namespace image_view_program {
namespace {

using namespace dialog_probe;
namespace fs = std::filesystem;

constexpr int kW = 40, kH = 30;
constexpr std::uint32_t kCmdFlipVertically = 32838;

Rgb8 Ramp(int x, int y)
{
    return Rgb8{static_cast<std::uint8_t>(x * 6), static_cast<std::uint8_t>(y * 8), static_cast<std::uint8_t>(100)};
}

class CommandsProgramTest : public ProgramFixture {
protected:
    void SetUp() override
    {
        ProgramFixture::SetUp();
        // A modal window up for seconds is one no script answers: it is
        // named and closed, so that a test fails instead of hanging.
        watchdog_.setInterval(500);
        QObject::connect(&watchdog_, &QTimer::timeout, [this] {
            QWidget* modal = QApplication::activeModalWidget();
            if (modal && modal == lastModal_ && ++modalTurns_ >= 8) {
                ADD_FAILURE() << "a dialog left open: " << modal->windowTitle().toStdString();
                if (auto* d = qobject_cast<QDialog*>(modal))
                    d->reject();
                else
                    modal->close();
            }
            if (modal != lastModal_)
                modalTurns_ = 0;
            lastModal_ = modal;
        });
        watchdog_.start();
    }
    void TearDown() override
    {
        watchdog_.stop();
        LeaveNothingBehind(app_);
        ProgramFixture::TearDown();
    }

    // Starts the program on an RGB picture; its document, or null.
    HVImageMFCDoc* Open(const std::function<Rgb8(int, int)>& pixel = Ramp, int w = kW, int h = kH)
    {
        if (!HaveImageMagick())
            return nullptr;
        path_ = files.path() + "/picture.tif";
        if (!WritePicture(path_, "TIFF", w, h, pixel))
            return nullptr;
        app_ = &Start({path_});
        if (!app_->InitInstance())
            return nullptr;
        Pump();
        return Documents().size() == 1 ? dynamic_cast<HVImageMFCDoc*>(Documents()[0]) : nullptr;
    }

    CVstlFrame* Frame() { return dynamic_cast<CVstlFrame*>(app_->mainFrame()); }
    VistrlImageMFCView* ActiveView() { return ViewOf(Documents().back()); }

    void SelectRectangle(QPoint from, QPoint to) { SelectRectangleWithTool(Documents().back(), from, to); }

    // The item of the menu, enabled, triggered; false when missing or disabled.
    bool Choose(const std::vector<QString>& menu, const QString& item)
    {
        QAction* action = ItemOf(MenuAt(menu), item);
        if (!action || !action->isEnabled())
            return false;
        action->trigger();
        Pump();
        return true;
    }
    bool Enabled(const std::vector<QString>& menu, const QString& item)
    {
        QAction* action = ItemOf(MenuAt(menu), item);
        return action && action->isEnabled();
    }

    // Chooses the item while the script answers the dialog of the caption.
    bool ChooseAnswering(const std::vector<QString>& menu, const QString& item, const std::string& caption,
                         std::function<void(PDialog*)> script)
    {
        QAction* action = ItemOf(MenuAt(menu), item);
        if (!action || !action->isEnabled())
            return false;
        return RunAnswering(caption, std::move(script), [&] {
            action->trigger();
            Pump();
        });
    }

    // The next modal file dialog picks the path (or is cancelled with an
    // empty one); answers through the shared state whether one showed.
    std::shared_ptr<bool> AnswerFileDialog(const std::string& path, bool paste = false)
    {
        auto shown = std::make_shared<bool>(false);
        auto turn = std::make_shared<std::function<void(int)>>();
        *turn = [shown, path, paste, weak = std::weak_ptr<std::function<void(int)>>(turn)](int left) {
            auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
            if (!dialog) {
                if (auto again = weak.lock(); again && left > 0)
                    QTimer::singleShot(10, TestScope(), [again, left] { (*again)(left - 1); });
                return;
            }
            *shown = true;
            if (paste) {
                if (auto* b = dialog->findChild<QPushButton*>(QString::fromLatin1(kFileDialogPasteName)))
                    b->click();
                else
                    dialog->reject();
                return;
            }
            if (path.empty()) {
                dialog->reject();
                return;
            }
            dialog->selectFile(QString::fromStdString(path));
            static_cast<QDialog*>(dialog)->accept();
        };
        keep_.push_back(turn);
        QTimer::singleShot(0, TestScope(), [turn] { (*turn)(kPatienceTurns); });
        return shown;
    }

    // Makes the tool of the palette command current, as its button does; the
    // panel the option bar then shows, or null.
    PDialog* ChooseTool(std::uint32_t command)
    {
        CVstlFrame* frame = Frame();
        CToolPanel* tool = frame ? frame->ToolByCommand(command) : nullptr;
        if (!tool)
            return nullptr;
        frame->paletteBar()->SetCurrentTool(tool);
        Pump();
        return dynamic_cast<PDialog*>(PWindow::FromHwnd(FrameDialogBarPanel(frame->frame(), kToolOptionBarId)));
    }

    // Adds a text object of 12-point Sans in the box to the active view's image.
    Status AddText(const char* text, Rect16 box)
    {
        CTextObject o;
        o.SetText(text);
        o.SetBox(box);
        o.SetFont("Sans", 12);
        o.imageHeightAtCreation = kH;
        return TextObjectAdd(ActiveView()->Context(), o);
    }

    static int TextCount(const ImageRecord* image)
    {
        int n = 0;
        while (TextObjectsGetAt(image, n))
            ++n;
        return n;
    }

    // Runs what saves the picture while the TIFF options, which name the
    // file, are answered with OK.
    static bool SavingWithTiffOptions(const std::string& fileName, const std::function<void()>& run)
    {
        return RunAnswering("TIFF Options - " + fileName, [](PDialog* d) { Click(d, IDOK); }, run);
    }

    CVstlApp* app_ = nullptr;
    std::string path_;
    std::vector<std::shared_ptr<std::function<void(int)>>> keep_;
    QTimer watchdog_;
    QPointer<QWidget> lastModal_;
    int modalTurns_ = 0;
};

// Gaussian Blur and Unsharp Mask: OK runs the filter (the dialogs reach the
// view through the wiring), Cancel does nothing.
TEST_F(CommandsProgramTest, BlurAndUnsharpMaskChangeThePixelsOnOk)
{
    HVImageMFCDoc* doc = Open([](int x, int y) {
        return ((x / 4 + y / 4) & 1) ? Rgb8{250, 240, 230} : Rgb8{10, 20, 30};
    });
    if (!HaveImageMagick())
        VISTRL_ORACLE_MISSING("ImageMagick");
    ASSERT_NE(doc, nullptr);
    const std::vector<Pixel> before = ImagePixels(doc->Image());
    ASSERT_TRUE(ChooseAnswering({"Effe&cts"}, "&Gaussian Blur...", "Gaussian Blur", [](PDialog* d) {
        Click(d, IDCANCEL);
    }));
    EXPECT_EQ(ImagePixels(doc->Image()), before) << "Cancel blurs nothing";
    ASSERT_TRUE(ChooseAnswering({"Effe&cts"}, "&Gaussian Blur...", "Gaussian Blur", [](PDialog* d) {
        Type(d, 1171, "30");
        Click(d, IDOK);
    }));
    const std::vector<Pixel> blurred = ImagePixels(doc->Image());
    EXPECT_NE(blurred, before);
    // A hard edge softens: the dark corner of a light square is no longer black.
    EXPECT_GT(blurred[std::size_t{4} * kW + 3][0], 10);
    EXPECT_TRUE(app_->router().Dispatch(57643));
    Pump();
    EXPECT_EQ(ImagePixels(doc->Image()), before);
    ASSERT_TRUE(ChooseAnswering({"Effe&cts"}, "&Unsharp Mask...", "Unsharp Mask", [](PDialog* d) {
        Click(d, IDOK);
    }));
    EXPECT_NE(ImagePixels(doc->Image()), before);
}

// Emboss's OK embosses: its taps come from the painting engine's line snapping.
TEST_F(CommandsProgramTest, EmbossOkEmbossesThePicture)
{
    HVImageMFCDoc* doc = Open();
    if (!HaveImageMagick())
        VISTRL_ORACLE_MISSING("ImageMagick");
    ASSERT_NE(doc, nullptr);
    const std::vector<Pixel> before = ImagePixels(doc->Image());
    ASSERT_TRUE(ChooseAnswering({"Effe&cts"}, "Em&boss...", "Emboss", [](PDialog* d) { Click(d, IDOK); }));
    EXPECT_NE(ImagePixels(doc->Image()), before);
    EXPECT_TRUE(messages.shown.empty()) << messages.shown.front().text;
}

// File > Open's Paste button opens the clipboard's picture as a new untitled image.
TEST_F(CommandsProgramTest, OpenDialogsPasteButtonOpensTheClipboardsPicture)
{
    HVImageMFCDoc* doc = Open();
    if (!HaveImageMagick())
        VISTRL_ORACLE_MISSING("ImageMagick");
    ASSERT_NE(doc, nullptr);
    QImage picture(7, 5, QImage::Format_RGB32);
    for (int y = 0; y < 5; ++y)
        for (int x = 0; x < 7; ++x)
            picture.setPixel(x, y, qRgb(x * 30, y * 40, 77));
    QGuiApplication::clipboard()->setImage(picture);
    const auto shown = AnswerFileDialog({}, true);
    ASSERT_TRUE(Choose({"&File"}, "&Open...\tCtrl+O"));
    EXPECT_TRUE(*shown);
    ASSERT_EQ(Documents().size(), 2u);
    auto* opened = dynamic_cast<HVImageMFCDoc*>(Documents().back());
    ASSERT_NE(opened, nullptr);
    ImageRecord* image = opened->Image();
    ASSERT_NE(image, nullptr);
    ASSERT_EQ(image->width, 7);
    ASSERT_EQ(image->height, 5);
    const std::vector<Pixel> px = ImagePixels(image);
    EXPECT_EQ(px[std::size_t{3} * 7 + 4], (Pixel{120, 120, 77}));
    EXPECT_TRUE(opened->ImageModified()) << "an untitled picture is unsaved";
    QGuiApplication::clipboard()->clear();
}

// A picture with clear parts opened by the Open dialog's Paste button shows
// them on the new image's white paper, as on the other program's white; the
// picture held for pasting keeps them clear.
TEST_F(CommandsProgramTest, OpenDialogsPasteButtonPutsAPicturesClearPartsOnWhite)
{
    HVImageMFCDoc* doc = Open();
    if (!HaveImageMagick())
        VISTRL_ORACLE_MISSING("ImageMagick");
    ASSERT_NE(doc, nullptr);
    QImage picture(3, 1, QImage::Format_ARGB32);
    picture.setPixel(0, 0, qRgba(0, 0, 0, 0));
    picture.setPixel(1, 0, qRgba(0, 0, 255, 128));
    picture.setPixel(2, 0, qRgba(200, 10, 30, 255));
    QGuiApplication::clipboard()->setImage(picture);
    const auto shown = AnswerFileDialog({}, true);
    ASSERT_TRUE(Choose({"&File"}, "&Open...\tCtrl+O"));
    EXPECT_TRUE(*shown);
    ASSERT_EQ(Documents().size(), 2u);
    auto* opened = dynamic_cast<HVImageMFCDoc*>(Documents().back());
    ASSERT_NE(opened, nullptr);
    ImageRecord* image = opened->Image();
    ASSERT_NE(image, nullptr);
    ASSERT_EQ(image->width, 3);
    EXPECT_EQ(ImagePixels(image), (std::vector<Pixel>{{255, 255, 255}, {127, 127, 255}, {200, 10, 30}}));
    std::uint8_t mask[3 * 4] = {};
    ASSERT_GE(TmmSelectPlane(image->buffers[0].storeHandle), 0);
    ASSERT_EQ(TmmReadMasked(mask, 0, 0, 1, 3, 0x87), kStatusOk);
    EXPECT_EQ((std::vector<int>{mask[0], mask[4], mask[8]}), (std::vector<int>{255, 255, 255}))
        << "nothing of the new image is left out of its mask";
    ASSERT_TRUE(ClipHeldExists());
    const ImageBuffer& held = ClipHeldBuffer()->buffer;
    ASSERT_GE(TmmSelectPlane(held.storeHandle), 0);
    ASSERT_EQ(TmmReadMasked(mask, 0, 0, 1, 3, 0x87), kStatusOk);
    EXPECT_EQ((std::vector<int>{mask[0], mask[4], mask[8]}), (std::vector<int>{0, 128, 255}))
        << "the held picture keeps its clear parts";
    QGuiApplication::clipboard()->clear();
}

// The direct tone commands of Image > Adjust, each one undo step.
TEST_F(CommandsProgramTest, NegativeLightenDarkenAndTriangleMapChangeEveryPixel)
{
    HVImageMFCDoc* doc = Open();
    if (!HaveImageMagick())
        VISTRL_ORACLE_MISSING("ImageMagick");
    ASSERT_NE(doc, nullptr);
    const std::vector<Pixel> before = ImagePixels(doc->Image());
    struct Case {
        QString item;
        std::function<int(int)> rule;
    };
    const Case cases[] = {
        {"N&egative", [](int v) { return 255 - v; }},
        {"L&ighten", [](int v) { return std::min(255, v + 16); }},
        {"&Darken", [](int v) { return std::max(0, v - 16); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.item.toStdString());
        ASSERT_TRUE(Choose({"&Image", "&Adjust"}, c.item));
        const std::vector<Pixel> after = ImagePixels(doc->Image());
        for (std::size_t i = 0; i < before.size(); ++i)
            for (int k = 0; k < 3; ++k)
                ASSERT_EQ(after[i][k], c.rule(before[i][k])) << i << "," << k;
        ASSERT_TRUE(app_->router().Dispatch(57643));
        Pump();
        ASSERT_EQ(ImagePixels(doc->Image()), before);
    }
    // The triangle map takes both ends to black and the middle to white.
    ASSERT_TRUE(Choose({"&Image", "&Adjust"}, "Triangle &Map"));
    const std::vector<Pixel> triangle = ImagePixels(doc->Image());
    EXPECT_EQ(triangle[0][0], 0) << "a 0 stays black";
    EXPECT_NEAR(triangle[0][2], 199, 3) << "100 rises to about 200";
    ASSERT_TRUE(Choose({"&Image", "&Adjust"}, "Automatic Le&vels"));
    EXPECT_NE(ImagePixels(doc->Image()), triangle);
}

// The selection kept in channel 5 comes back from it, and a floating piece is
// put down before the channel is loaded.
TEST_F(CommandsProgramTest, TheSelectionGoesIntoAChannelAndComesBack)
{
    HVImageMFCDoc* doc = Open();
    if (!HaveImageMagick())
        VISTRL_ORACLE_MISSING("ImageMagick");
    ASSERT_NE(doc, nullptr);
    ImageRecord* image = doc->Image();
    SelectRectangle(QPoint(5, 4), QPoint(14, 11));
    ASSERT_TRUE(HasSelection(image));
    Rect16 selected{};
    ASSERT_TRUE(SelectionGetBounds(image, &selected));
    ASSERT_TRUE(Choose({"&Edit", "&Selection Channels"}, "&Save to Channel 5"));
    ASSERT_TRUE(Choose({"&Edit"}, "Select &None"));
    ASSERT_FALSE(HasSelection(image));
    ASSERT_TRUE(Choose({"&Edit", "&Selection Channels"}, "&Load from Channel 5"));
    Rect16 loaded{};
    ASSERT_TRUE(SelectionGetBounds(image, &loaded));
    EXPECT_EQ(loaded, selected);
    // With a piece floating, the load puts it down first.
    ASSERT_TRUE(Choose({"&Edit"}, "&Copy\tCtrl+C"));
    ASSERT_TRUE(Choose({"&Edit"}, "&Paste\tCtrl+V"));
    ASSERT_TRUE(ImageHasFloating(image));
    ASSERT_TRUE(Choose({"&Edit", "&Selection Channels"}, "Loa&d from Channel 6"));
    EXPECT_FALSE(ImageHasFloating(image));
    EXPECT_EQ(image->currentPlane, kPlaneImage);
}

// Loading a channel replaces the selection with what the channel holds:
// two overlapping boxes kept in channels 5 and 6 come back each whole,
// whatever was selected before the load.
TEST_F(CommandsProgramTest, LoadingAChannelReplacesTheSelection)
{
    HVImageMFCDoc* doc = Open();
    if (!HaveImageMagick())
        VISTRL_ORACLE_MISSING("ImageMagick");
    ASSERT_NE(doc, nullptr);
    ImageRecord* image = doc->Image();
    const auto box = [](int left, int top, int right, int bottom) {
        return [=](int x, int y) { return x >= left && x <= right && y >= top && y <= bottom; };
    };
    const auto first = box(5, 4, 14, 11), second = box(10, 8, 25, 20);
    const auto maskIs = [&](const std::function<bool(int, int)>& inside, const char* what) {
        const ImageBuffer& b = image->buffers[0];
        std::vector<std::uint8_t> m(std::size_t{b.width} * b.height);
        EXPECT_GE(TmmSelectPlane(static_cast<TmmHandle>(b.storeHandle + 7)), 0);
        EXPECT_EQ(TmmReadRect(m.data(), 0, 0, b.height, b.width), kStatusOk);
        int bad = 0;
        for (int y = 0; y < b.height; ++y)
            for (int x = 0; x < b.width; ++x)
                if ((m[static_cast<std::size_t>(y) * b.width + x] >= 128) != inside(x, y) && bad++ == 0)
                    ADD_FAILURE() << what << ": mask at " << x << "," << y;
        return bad;
    };
    SelectRectangle(QPoint(5, 4), QPoint(14, 11));
    ASSERT_EQ(maskIs(first, "the first box"), 0);
    ASSERT_TRUE(Choose({"&Edit", "&Selection Channels"}, "&Save to Channel 5"));
    // Dragged from outside the first box (a press inside it would move it).
    SelectRectangle(QPoint(25, 20), QPoint(10, 8));
    ASSERT_EQ(maskIs(second, "the second box"), 0);
    ASSERT_TRUE(Choose({"&Edit", "&Selection Channels"}, "S&ave to Channel 6"));

    ASSERT_TRUE(Choose({"&Edit", "&Selection Channels"}, "&Load from Channel 5"));
    EXPECT_EQ(maskIs(first, "channel 5 loaded over the second box"), 0);
    Rect16 bounds{};
    ASSERT_TRUE(SelectionGetBounds(image, &bounds));
    EXPECT_EQ(bounds, (Rect16{5, 4, 15, 12}));
    ASSERT_TRUE(Choose({"&Edit", "&Selection Channels"}, "Loa&d from Channel 6"));
    EXPECT_EQ(maskIs(second, "channel 6 loaded over the first box"), 0);
    ASSERT_TRUE(SelectionGetBounds(image, &bounds));
    EXPECT_EQ(bounds, (Rect16{10, 8, 26, 21}));
    // Undo gives the selection before the load back.
    ASSERT_TRUE(app_->router().Dispatch(57643));
    Pump();
    EXPECT_EQ(maskIs(first, "after Undo"), 0);
}

// Paste Within Selection pastes centred on the selection; Float Whole Image
// lifts the whole picture; Paste Controls is there only for a piece.
TEST_F(CommandsProgramTest, PasteWithinAndFloatWholeImageMakeFloatingPieces)
{
    HVImageMFCDoc* doc = Open();
    if (!HaveImageMagick())
        VISTRL_ORACLE_MISSING("ImageMagick");
    ASSERT_NE(doc, nullptr);
    ImageRecord* image = doc->Image();
    EXPECT_FALSE(Enabled({"&Edit"}, "Paste C&ontrols...")) << "no piece floats";
    SelectRectangle(QPoint(2, 2), QPoint(9, 7));
    ASSERT_TRUE(Choose({"&Edit"}, "&Copy\tCtrl+C"));
    SelectRectangle(QPoint(20, 10), QPoint(35, 25));
    ASSERT_TRUE(Choose({"&Edit"}, "Paste Wit&hin Selection"));
    ASSERT_TRUE(ImageHasFloating(image));
    const ImageBuffer& piece = image->buffers[1];
    EXPECT_EQ(piece.x + piece.width / 2, 28) << "centred on the selection";
    EXPECT_EQ(piece.y + piece.height / 2, 18);
    EXPECT_TRUE(image->floatingFlags & kFloatFlag1);
    EXPECT_TRUE(Enabled({"&Edit"}, "Paste C&ontrols..."));
    ASSERT_TRUE(Choose({"&Edit"}, "Select &None"));
    ASSERT_FALSE(ImageHasFloating(image));
    ASSERT_TRUE(Choose({"&Edit"}, "Float &Whole Image"));
    ASSERT_TRUE(ImageHasFloating(image));
    EXPECT_EQ(image->buffers[1].width, kW);
    EXPECT_EQ(image->buffers[1].height, kH);
    EXPECT_FALSE(Enabled({"&Edit"}, "Float &Whole Image")) << "one piece at a time";
    ASSERT_TRUE(app_->router().Dispatch(57643));
    Pump();
    EXPECT_FALSE(ImageHasFloating(image));
}

// Edit > Paste from File: the file's picture becomes the floating piece;
// Cancel changes nothing.
TEST_F(CommandsProgramTest, PasteFromFilePastesTheFilesPicture)
{
    HVImageMFCDoc* doc = Open();
    if (!HaveImageMagick())
        VISTRL_ORACLE_MISSING("ImageMagick");
    ASSERT_NE(doc, nullptr);
    ImageRecord* image = doc->Image();
    const std::string other = files.path() + "/small.tif";
    ASSERT_TRUE(WritePicture(other, "TIFF", 6, 4, [](int, int) { return Rgb8{1, 2, 3}; }));
    auto shown = AnswerFileDialog({});
    ASSERT_TRUE(Choose({"&Edit"}, "Paste fro&m File..."));
    EXPECT_TRUE(*shown);
    EXPECT_FALSE(ImageHasFloating(image));
    EXPECT_FALSE(ClipHeldExists());
    shown = AnswerFileDialog(other);
    ASSERT_TRUE(Choose({"&Edit"}, "Paste fro&m File..."));
    EXPECT_TRUE(*shown);
    ASSERT_TRUE(ImageHasFloating(image));
    EXPECT_EQ(image->buffers[1].width, 6);
    EXPECT_EQ(image->buffers[1].height, 4);
    ASSERT_TRUE(Choose({"&Edit"}, "Select &None"));
    const std::vector<Pixel> px = ImagePixels(image);
    EXPECT_EQ(std::count(px.begin(), px.end(), Pixel{1, 2, 3}), 24);
}

// File > Save Selection As writes the selected rectangle; the document keeps
// its image, its name and no crop to redo.
TEST_F(CommandsProgramTest, SaveSelectionAsWritesTheSelectedRectangleOnly)
{
    HVImageMFCDoc* doc = Open();
    if (!HaveImageMagick())
        VISTRL_ORACLE_MISSING("ImageMagick");
    ASSERT_NE(doc, nullptr);
    ImageRecord* image = doc->Image();
    const std::vector<Pixel> before = ImagePixels(image);
    const std::string title = doc->title();
    EXPECT_FALSE(Enabled({"&File"}, "Save S&election As...")) << "nothing selected";
    SelectRectangle(QPoint(4, 3), QPoint(13, 8));
    const std::string out = files.path() + "/part.tif";
    scripted_save_dialog::DialogScript script;
    script.path = out;
    {
        scripted_save_dialog::ScriptScope scope(script);
        EXPECT_TRUE(
            SavingWithTiffOptions("part.tif", [&] { ASSERT_TRUE(Choose({"&File"}, "Save S&election As...")); }));
    }
    EXPECT_EQ(script.runs, 1);
    ASSERT_TRUE(fs::exists(out));
    EXPECT_EQ(image->width, kW);
    EXPECT_EQ(ImagePixels(image), before);
    EXPECT_EQ(doc->title(), title);
    EXPECT_FALSE(UndoCanRedo(image)) << "the crop is not left to redo";
    const std::string identify =
        "identify-im6.q16 -format '%w %h' '" + out + "[0]' > '" + files.path() + "/size.txt' 2>/dev/null";
    ASSERT_EQ(std::system(identify.c_str()), 0);
    std::ifstream in(files.path() + "/size.txt");
    int w = 0, h = 0;
    in >> w >> h;
    EXPECT_EQ(w, 10);
    EXPECT_EQ(h, 6);
}

// Image > Flatten All Text Objects draws the text into the pixels; the
// selected object alone goes with Flatten Selected Text Object.
TEST_F(CommandsProgramTest, FlatteningTextDrawsItIntoThePixels)
{
    HVImageMFCDoc* doc = Open([](int, int) { return Rgb8{250, 245, 240}; });
    if (!HaveImageMagick())
        VISTRL_ORACLE_MISSING("ImageMagick");
    ASSERT_NE(doc, nullptr);
    ImageRecord* image = doc->Image();
    EXPECT_FALSE(Enabled({"&Image"}, "Flatten All Text &Objects"));
    ViewContext* view = ActiveView()->Context();
    for (const Rect16 box : {Rect16{1, 1, 38, 14}, Rect16{1, 15, 38, 29}})
        ASSERT_EQ(AddText("WWWW", box), kStatusOk);
    Pump();
    const std::vector<Pixel> before = ImagePixels(image);
    EXPECT_FALSE(Enabled({"&Image"}, "Flatten Selecte&d Text Object")) << "none selected";
    TextObjectsSelect(view, 1);
    ASSERT_TRUE(Choose({"&Image"}, "Flatten Selecte&d Text Object"));
    EXPECT_EQ(TextCount(image), 1);
    const std::vector<Pixel> one = ImagePixels(image);
    EXPECT_NE(one, before);
    ASSERT_TRUE(Choose({"&Image"}, "Flatten All Text &Objects"));
    EXPECT_EQ(TextCount(image), 0);
    EXPECT_NE(ImagePixels(image), one);
}

// The colour eraser's Replace All button turns the foreground colour, within
// the tolerance of the panel's slider, into the background colour.
TEST_F(CommandsProgramTest, ReplaceAllOnTheColourEraserPanelReplacesTheForegroundColour)
{
    HVImageMFCDoc* doc = Open([](int x, int) { return x < 20 ? Rgb8{0, 0, 0} : Rgb8{200, 50, 50}; });
    if (!HaveImageMagick())
        VISTRL_ORACLE_MISSING("ImageMagick");
    ASSERT_NE(doc, nullptr);
    PDialog* panel = ChooseTool(33016);
    ASSERT_NE(panel, nullptr);
    auto* button = Control<QAbstractButton>(panel, kCmdColourReplace);
    ASSERT_NE(button, nullptr) << "the panel has its Replace All button";
    // Black is the foreground and white the background at start.
    button->click();
    Pump();
    const std::vector<Pixel> px = ImagePixels(doc->Image());
    EXPECT_EQ(px[5], (Pixel{255, 255, 255}));
    EXPECT_EQ(px[30], (Pixel{200, 50, 50}));
    EXPECT_EQ((OptionsGet()->toolOptionWord >> 11) & 0xFF, RangeControl(panel->hwnd(), 1142).GetPos());
}

// File > Print Options > Separation... and Ink Set... change the print options.
TEST_F(CommandsProgramTest, SeparationAndInkSetDialogsChangeThePrintOptions)
{
    if (!HaveImageMagick())
        VISTRL_ORACLE_MISSING("ImageMagick");
    ASSERT_NE(Open(), nullptr);
    ASSERT_TRUE(ChooseAnswering({"&File", "Print Op&tions"}, "&Separation...", "Separation", [](PDialog* d) {
        Type(d, 12372, "77");
        Click(d, IDOK);
    }));
    EXPECT_EQ(PrintOptionsGet()->black_strength, 77);
    ASSERT_TRUE(ChooseAnswering({"&File", "Print Op&tions"}, "&Ink Set...", "Ink Set", [](PDialog* d) {
        Type(d, 565, "-12");
        Click(d, IDOK);
    }));
    EXPECT_EQ(PrintOptionsGet()->tone_percent, -12);
}

// Options > Memory...: letters where a memory figure belongs are called no
// number, with the range the figure belongs in; the dialog stays open and
// the figures kept are unchanged.
TEST_F(CommandsProgramTest, TheMemoryDialogCallsLettersNoNumber)
{
    if (!HaveImageMagick())
        VISTRL_ORACLE_MISSING("ImageMagick");
    ASSERT_NE(Open(), nullptr);
    const std::uint32_t minBefore = OptionsGet()->minSysMemory;
    std::string said;
    bool open = false;
    ASSERT_TRUE(ChooseAnswering({"&Options"}, "&Memory...", "Memory and Spill Files", [&](PDialog* d) {
        messages.shown.clear();
        Type(d, kMemoryMinSys, "abc");
        Click(d, IDOK);
        said = messages.shown.empty() ? std::string() : messages.shown.back().text;
        open = d->isVisible();
        Click(d, IDCANCEL);
    }));
    EXPECT_EQ(said, "abc is not a number: enter a value from 1024 to " +
                        std::to_string(PhysicalMemoryFigureKb(PhysicalMemoryKb())) + ".");
    EXPECT_TRUE(open);
    EXPECT_EQ(OptionsGet()->minSysMemory, minBefore);
}

// Options > Memory...: a click in a folder list chooses a folder, a double
// click opens it, one level down.
TEST_F(CommandsProgramTest, TheMemoryDialogsFolderListOpensAFolderOnADoubleClick)
{
    if (!HaveImageMagick())
        VISTRL_ORACLE_MISSING("ImageMagick");
    ASSERT_NE(Open(), nullptr);
    const std::string top = files.path() + "/spill";
    std::filesystem::create_directories(top + "/first/second/third");
    std::snprintf(OptionsGet()->spillFolder1, sizeof OptionsGet()->spillFolder1, "%s", top.c_str());
    std::vector<std::string> shown;
    ASSERT_TRUE(ChooseAnswering({"&Options"}, "&Memory...", "Memory and Spill Files", [&](PDialog* d) {
        auto* list = Control<QListWidget>(d, kMemoryList1);
        ASSERT_NE(list, nullptr);
        const auto at = [list](const char* entry) {
            const auto found = list->findItems(entry, Qt::MatchExactly);
            return found.isEmpty() ? QPoint(-1, -1) : list->visualItemRect(found.front()).center();
        };
        shown.push_back(GetDlgItemText(d->hwnd(), kMemoryFolder1));
        QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, at("[first]"));
        shown.push_back(GetDlgItemText(d->hwnd(), kMemoryFolder1));
        // A double click as the desktop delivers it: press, release, the
        // second press as a double click, and its release.
        const QPoint first = at("[first]");
        QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, first);
        QTest::mouseDClick(list->viewport(), Qt::LeftButton, {}, first);
        QTest::mouseRelease(list->viewport(), Qt::LeftButton, {}, first);
        shown.push_back(GetDlgItemText(d->hwnd(), kMemoryFolder1));
        Click(d, IDCANCEL);
    }));
    EXPECT_EQ(shown, (std::vector<std::string>{top, top, top + "/first"}));
    EXPECT_EQ(std::string(OptionsGet()->spillFolder1), top) << "Cancel keeps the folder";
}

// File > Information... names its two resolution rows, across and down,
// beside their values.
TEST_F(CommandsProgramTest, TheInformationDialogNamesItsHorizontalAndVerticalResolutions)
{
    if (!HaveImageMagick())
        VISTRL_ORACLE_MISSING("ImageMagick");
    ASSERT_NE(Open(), nullptr);
    struct Row {
        std::string label, value;
        int labelRight = -1, valueLeft = -1, labelMiddle = -2, valueMiddle = -1;
    };
    std::vector<Row> rows;
    ASSERT_TRUE(ChooseAnswering({"&File"}, "Infor&mation...", "Image Information", [&](PDialog* d) {
        for (const auto& [label, id] : {std::pair{"Horizontal resolution:", 417}, std::pair{"Vertical resolution:", 418}}) {
            Row row;
            row.value = GetDlgItemText(d->hwnd(), id);
            QWidget* value = d->FindControl(id) ? d->FindControl(id)->widget.data() : nullptr;
            for (QLabel* l : d->findChildren<QLabel*>())
                if (l->text() == label) {
                    row.label = label;
                    row.labelRight = l->geometry().right();
                    row.labelMiddle = l->geometry().center().y();
                }
            if (value) {
                row.valueLeft = value->geometry().left();
                row.valueMiddle = value->geometry().center().y();
            }
            rows.push_back(row);
        }
        Click(d, IDOK);
    }));
    ASSERT_EQ(rows.size(), 2u);
    for (const Row& r : rows) {
        SCOPED_TRACE(r.label);
        EXPECT_FALSE(r.label.empty()) << "the row is named";
        EXPECT_FALSE(r.value.empty());
        EXPECT_LT(r.labelRight, r.valueLeft) << "the name stands before its value";
        EXPECT_EQ(r.labelMiddle, r.valueMiddle) << "on the same row";
    }
}

// A dialog that only shows something (OK and no Cancel) closes on Esc and
// on its close box as on OK.
TEST_F(CommandsProgramTest, TheInformationDialogClosesOnEscAndOnItsCloseBox)
{
    if (!HaveImageMagick())
        VISTRL_ORACLE_MISSING("ImageMagick");
    ASSERT_NE(Open(), nullptr);
    for (const bool escape : {true, false}) {
        SCOPED_TRACE(escape ? "Esc" : "close box");
        auto neededOk = std::make_shared<bool>(false);
        ASSERT_TRUE(ChooseAnswering({"&File"}, "Infor&mation...", "Image Information", [&](PDialog* d) {
            // Should neither close it, OK does, so that the test goes on.
            QTimer::singleShot(3000, TestScope(), [dialog = QPointer<PDialog>(d), neededOk] {
                if (dialog && dialog->isVisible()) {
                    *neededOk = true;
                    Click(dialog, IDOK);
                }
            });
            if (escape)
                QTest::keyClick(d, Qt::Key_Escape);
            else
                d->close();
        }));
        EXPECT_FALSE(*neededOk);
        messages.shown.clear();
    }
}

// Choosing the custom entry of Ink Set... opens Ink Impurities, whose OK
// keeps the six impurities in the print options.
TEST_F(CommandsProgramTest, TheCustomInkSetOpensInkImpurities)
{
    if (!HaveImageMagick())
        VISTRL_ORACLE_MISSING("ImageMagick");
    ASSERT_NE(Open(), nullptr);
    bool impurities = false;
    ASSERT_TRUE(ChooseAnswering({"&File", "Print Op&tions"}, "&Ink Set...", "Ink Set", [&](PDialog* d) {
        auto* sets = Control<QComboBox>(d, kInkSetCombo);
        ASSERT_NE(sets, nullptr);
        impurities = RunAnswering("Ink Impurities", [](PDialog* inks) {
            for (int id = kInkImpurityFirst; id < kInkImpurityFirst + 6; ++id)
                Type(inks, id, std::to_string(id - kInkImpurityFirst + 3));
            Click(inks, IDOK);
        }, [&] {
            sets->setFocus();
            for (int turn = 0; turn < 8 && sets->currentIndex() != kInkSetCustom; ++turn)
                QTest::keyClick(sets, Qt::Key_Down);
        });
    }));
    EXPECT_TRUE(impurities) << "the custom entry opens the impurities";
    EXPECT_EQ(PrintOptionsGet()->impurities, (std::array<std::int16_t, 6>{3, 4, 5, 6, 7, 8}));
    PrintOptionsReset();
}

// The text tool's Font button: the font dialog's colour button opens the
// colour dialog, and the colour taken there becomes the selected text's.
TEST_F(CommandsProgramTest, TheFontDialogsColourButtonColoursTheText)
{
    HVImageMFCDoc* doc = Open([](int, int) { return Rgb8{250, 245, 240}; });
    if (!HaveImageMagick())
        VISTRL_ORACLE_MISSING("ImageMagick");
    ASSERT_NE(doc, nullptr);
    ViewContext* view = ActiveView()->Context();
    ASSERT_EQ(AddText("Hue", Rect16{1, 1, 38, 20}), kStatusOk);
    // The text tool drops the objects' selection as it becomes current.
    PDialog* panel = ChooseTool(33004);
    ASSERT_NE(panel, nullptr);
    TextObjectsSelect(view, 0);
    Pump();
    auto* font = Control<QAbstractButton>(panel, static_cast<int>(kCtlChooseFont));
    ASSERT_NE(font, nullptr) << "the text panel has its Font button";
    const std::vector<int> paint = {OptionsGetForeColor()[0], OptionsGetForeColor()[1], OptionsGetForeColor()[2],
                                    OptionsGetForeGray()};
    bool picked = false;
    ASSERT_TRUE(RunAnswering("Font", [&](PDialog* d) {
        picked = RunAnswering("Colour", [](PDialog* colour) {
            // Each field counts once it loses the focus.
            for (const auto& [id, value] : {std::pair{kColorPickerRed, "10"}, std::pair{kColorPickerGreen, "160"},
                                            std::pair{kColorPickerBlue, "30"}}) {
                Type(colour, id, value);
                SendMsg(colour->hwnd(), MakeCommand(static_cast<std::uint32_t>(id), EN_KILLFOCUS));
            }
            Click(colour, IDOK);
        }, [&] { Click(d, kFontDialogColorButton); });
        Click(d, IDOK);
    }, [&] {
        font->click();
        Pump();
    }));
    EXPECT_TRUE(picked) << "the colour button opens the colour dialog";
    const CTextObject* coloured = TextObjectsGetAt(doc->Image(), 0);
    ASSERT_NE(coloured, nullptr);
    EXPECT_EQ(coloured->Colour(), Rgb(10, 160, 30));
    EXPECT_EQ((std::vector<int>{OptionsGetForeColor()[0], OptionsGetForeColor()[1], OptionsGetForeColor()[2],
                                OptionsGetForeGray()}),
              paint)
        << "the text's colour is not the paint colour";
}

// View > Zoom..., Fit to Width and Smooth Reductions act on the view.
TEST_F(CommandsProgramTest, ZoomDialogFitToWidthAndSmoothReductions)
{
    HVImageMFCDoc* doc = Open(Ramp, 400, 60);
    if (!HaveImageMagick())
        VISTRL_ORACLE_MISSING("ImageMagick");
    ASSERT_NE(doc, nullptr);
    ViewContext* c = ActiveView()->Context();
    // Cancel keeps the ratio; Enlarge by 3 zooms to 3:1.
    const int num = c->zoomNumerator, den = c->zoomDenominator;
    ASSERT_TRUE(ChooseAnswering({"&View"}, "&Zoom...", "Zoom", [](PDialog* d) {
        Type(d, 1541, "5");
        Click(d, IDCANCEL);
    }));
    EXPECT_EQ(c->zoomNumerator * den, num * c->zoomDenominator);
    ASSERT_TRUE(ChooseAnswering({"&View"}, "&Zoom...", "Zoom", [](PDialog* d) {
        Click(d, 1539);
        Type(d, 1541, "3");
        Click(d, IDOK);
    }));
    EXPECT_EQ(c->zoomNumerator, 3 * c->zoomDenominator);
    ASSERT_TRUE(Choose({"&View"}, "Fit to &Width"));
    const int width = c->frame.right - c->frame.left;
    EXPECT_EQ(c->clientWidth, width) << "the image fills the window's width";
    EXPECT_TRUE(ItemOf(MenuAt({"&View"}), "Fit to &Width")->isChecked());
    const bool smooth = (c->displayMode & kModeBoxFilter) != 0;
    ASSERT_TRUE(Choose({"&View"}, "S&mooth Reductions"));
    EXPECT_NE((c->displayMode & kModeBoxFilter) != 0, smooth);
    ASSERT_TRUE(Choose({"&View"}, "Fit to &Width"));
    EXPECT_EQ(c->zoomNumerator, c->zoomDenominator) << "fitting off goes back to 1:1";
}

// Fitted to its width, a view keeps the ratio of the window's width to the
// image's (800 : 2400, say): the zoom commands, their rules and the Zoom
// dialog take the ratio the view shows (1 : 3 there), not the raw numbers.
TEST_F(CommandsProgramTest, FitToWidthLeavesZoomInAndTheZoomDialogTheRatioShown)
{
    // A picture as wide as its window: the fit keeps it whole, as w : w.
    HVImageMFCDoc* doc = Open(Ramp, 300, 60);
    if (!HaveImageMagick())
        VISTRL_ORACLE_MISSING("ImageMagick");
    ASSERT_NE(doc, nullptr);
    ViewContext* c = ActiveView()->Context();
    ASSERT_TRUE(Choose({"&View"}, "Fit to &Width"));
    ASSERT_TRUE(ItemOf(MenuAt({"&View"}), "Fit to &Width")->isChecked());
    ASSERT_EQ(c->zoomNumerator, c->zoomDenominator);
    EXPECT_TRUE(Enabled({"&View"}, "Zoom I&n\tCtrl++")) << c->zoomNumerator << ":" << c->zoomDenominator;
    QTest::keyClick(PWindow::FromHwnd(ActiveView()->hwnd()), Qt::Key_Plus, Qt::ControlModifier);
    Pump();
    EXPECT_EQ(c->zoomNumerator, 2) << "Ctrl++ zooms in from the fit";
    EXPECT_EQ(c->zoomDenominator, 1);
    EXPECT_FALSE(ItemOf(MenuAt({"&View"}), "Fit to &Width")->isChecked()) << "a zoom ends the fit";
    EXPECT_EQ(doc->title(), "picture.tif  200%");
}

TEST_F(CommandsProgramTest, FitToWidthOfAWidePictureZoomsFromTheReductionShown)
{
    HVImageMFCDoc* doc = Open(Ramp, 2400, 80);
    if (!HaveImageMagick())
        VISTRL_ORACLE_MISSING("ImageMagick");
    ASSERT_NE(doc, nullptr);
    ViewContext* c = ActiveView()->Context();
    // Fitted, the view shows 1 : (2400 / its width); the steps and the
    // dialog go from the nearest whole reduction.
    const auto fit = [&] {
        if (!ItemOf(MenuAt({"&View"}), "Fit to &Width")->isChecked()) {
            EXPECT_TRUE(Choose({"&View"}, "Fit to &Width"));
        }
        EXPECT_EQ(c->zoomNumerator, c->frame.right - c->frame.left) << "the window's width";
        EXPECT_EQ(c->zoomDenominator, 2400) << "to the image's";
        return std::pair{int{c->zoomNumerator}, int{c->zoomDenominator}};
    };
    auto [num, den] = fit();
    ASSERT_GT(den, 2 * num) << "the picture is reduced by more than half";
    ASSERT_TRUE(ChooseAnswering({"&View"}, "&Zoom...", "Zoom", [&](PDialog* d) {
        EXPECT_TRUE(Checked(d, kZoomItemReduce));
        EXPECT_EQ(Text(d, kZoomItemValue), std::to_string((den + num / 2) / num));
        Click(d, IDCANCEL);
    }));
    EXPECT_EQ(c->zoomNumerator, num) << "cancelled";
    EXPECT_EQ(c->zoomDenominator, den);
    // OK with the proposed value leaves the fit as it was (not 1 : 16).
    const std::string shown = doc->title();
    ASSERT_TRUE(ChooseAnswering({"&View"}, "&Zoom...", "Zoom", [&](PDialog* d) { Click(d, IDOK); }));
    EXPECT_EQ(doc->title(), shown);
    EXPECT_EQ(c->zoomNumerator, num);
    EXPECT_EQ(c->zoomDenominator, den);
    // Zoom In and Out take one step from the reduction shown.
    std::tie(num, den) = fit();
    ASSERT_TRUE(Choose({"&View"}, "Zoom I&n\tCtrl++"));
    EXPECT_EQ(c->zoomNumerator, 1);
    EXPECT_EQ(c->zoomDenominator, den / num - 1);
    std::tie(num, den) = fit();
    ASSERT_TRUE(Choose({"&View"}, "Zoom &Out\tCtrl+-"));
    EXPECT_EQ(c->zoomNumerator, 1);
    EXPECT_EQ(c->zoomDenominator, den / num + 1);
}

// The second navigation buttons scroll every view of the document.
TEST_F(CommandsProgramTest, TheSecondNavigationButtonsScrollEveryView)
{
    HVImageMFCDoc* doc = Open(Ramp, 300, 300);
    if (!HaveImageMagick())
        VISTRL_ORACLE_MISSING("ImageMagick");
    ASSERT_NE(doc, nullptr);
    ASSERT_TRUE(Choose({"&Window"}, "&New Window"));
    ASSERT_EQ(doc->views().size(), 2u);
    for (View* v : doc->views()) {
        auto* view = dynamic_cast<VistrlImageMFCView*>(v);
        ASSERT_NE(view, nullptr);
        ViewContext* c = view->Context();
        ASSERT_TRUE(ZoomPreset(c, 9));  // 3:1
        view->OnImageChanged();
    }
    Pump();
    EXPECT_TRUE(app_->router().Dispatch(kCmdScrollSecond[3]));  // bottom-right
    Pump();
    for (View* v : doc->views()) {
        const ViewContext* c = dynamic_cast<VistrlImageMFCView*>(v)->Context();
        EXPECT_GT(c->visible.left, 0);
        EXPECT_GT(c->visible.top, 0);
    }
}

// A text being typed is taken into its object before a filter runs on the image.
TEST_F(CommandsProgramTest, ADocumentCommandFinishesTheTextBeingTyped)
{
    HVImageMFCDoc* doc = Open([](int, int) { return Rgb8{250, 245, 240}; });
    if (!HaveImageMagick())
        VISTRL_ORACLE_MISSING("ImageMagick");
    ASSERT_NE(doc, nullptr);
    ASSERT_NE(ChooseTool(33004), nullptr);
    QWidget* w = PWindow::FromHwnd(ActiveView()->hwnd());
    QTest::mousePress(w, Qt::LeftButton, Qt::NoModifier, QPoint(2, 2));
    QTest::mouseMove(w, QPoint(20, 12));
    QTest::mouseMove(w, QPoint(38, 24));
    QTest::mouseRelease(w, Qt::LeftButton, Qt::NoModifier, QPoint(38, 24));
    Pump();
    ASSERT_NE(TextEditBoxGet(), 0) << "an edit box is open";
    auto* edit = w->findChild<PMultiEdit*>();
    ASSERT_NE(edit, nullptr);
    QTest::keyClicks(edit, "Typed");
    Pump();
    ASSERT_TRUE(Choose({"Effe&cts"}, "&Soften"));
    EXPECT_EQ(TextEditBoxGet(), 0) << "the typing is over";
    EXPECT_EQ(TextCount(doc->Image()), 1) << "the text became an object";
}

// The update rules: Save only for a changed image, Histogram also for a
// 1-bit image, Delete not while text is typed.
TEST_F(CommandsProgramTest, SaveIsEnabledOnlyForAChangedImageAndHistogramForBitmaps)
{
    HVImageMFCDoc* doc = Open();
    if (!HaveImageMagick())
        VISTRL_ORACLE_MISSING("ImageMagick");
    ASSERT_NE(doc, nullptr);
    EXPECT_FALSE(Enabled({"&File"}, "&Save\tCtrl+S"));
    EXPECT_FALSE(Enabled({"&File"}, "Save A&ll"));
    ASSERT_TRUE(Choose({"&Image"}, "Flip &Horizontally"));
    EXPECT_TRUE(Enabled({"&File"}, "&Save\tCtrl+S"));
    EXPECT_TRUE(Enabled({"&File"}, "Save A&ll"));
    ASSERT_TRUE(Choose({"&Image", "&Mode", "&Black and White"}, "&Diffusion Dither"));
    ASSERT_EQ(doc->Image()->imageType, kImageTypeBitmap);
    EXPECT_TRUE(Enabled({"&Image", "&Adjust"}, "&Histogram..."));
    EXPECT_TRUE(ChooseAnswering({"&Image", "&Adjust"}, "&Histogram...", "Histogram",
                                [](PDialog* d) { Click(d, IDCANCEL); }))
        << "the histogram of a 1-bit image opens";
    // Save All saves the changed image under its own name.
    EXPECT_TRUE(SavingWithTiffOptions("picture.tif", [&] { ASSERT_TRUE(Choose({"&File"}, "Save A&ll")); }));
    EXPECT_FALSE(doc->ImageModified());
}

// Edit > Delete deletes a selected text object, but not while text is
// typed: the Delete key then edits the text.
TEST_F(CommandsProgramTest, DeleteWaitsWhileTextIsTyped)
{
    HVImageMFCDoc* doc = Open([](int, int) { return Rgb8{250, 245, 240}; });
    if (!HaveImageMagick())
        VISTRL_ORACLE_MISSING("ImageMagick");
    ASSERT_NE(doc, nullptr);
    ViewContext* view = ActiveView()->Context();
    ASSERT_EQ(AddText("Gone", Rect16{1, 1, 38, 20}), kStatusOk);
    EXPECT_FALSE(Enabled({"&Edit"}, "&Delete\tDel")) << "nothing selected";
    TextObjectsSelect(view, 0);
    Pump();
    EXPECT_TRUE(Enabled({"&Edit"}, "&Delete\tDel"));
    ASSERT_NE(TextEditBoxOpen(view, Rect16{50, 40, 120, 70}, Rect16{20, 16, 38, 28}, nullptr), 0);
    Pump();
    EXPECT_FALSE(Enabled({"&Edit"}, "&Delete\tDel")) << "text is being typed";
    TextEditBoxCancel(view);
    Pump();
    ASSERT_TRUE(Choose({"&Edit"}, "&Delete\tDel"));
    EXPECT_EQ(TextCount(doc->Image()), 0);
}

// The image menu offers the application's commands too: the Options menu,
// Open Folder, Close All; File > Close closes a contact sheet.
TEST_F(CommandsProgramTest, TheImageMenuOffersOptionsAndCloseAllAndCloseClosesASheet)
{
    HVImageMFCDoc* doc = Open();
    if (!HaveImageMagick())
        VISTRL_ORACLE_MISSING("ImageMagick");
    ASSERT_NE(doc, nullptr);
    ASSERT_NE(MenuAt({"&Options"}), nullptr);
    ASSERT_TRUE(Choose({"&Options", "&Units"}, "Pi&xels"));
    EXPECT_EQ(HVAppServices::GetDefaultUnits(), 7);
    EXPECT_NE(ItemOf(MenuAt({"&File"}), "Open &Folder or Photo CD..."), nullptr);
    const std::string folder = files.path() + "/sheet/";
    fs::create_directories(folder);
    ASSERT_TRUE(WritePicture(folder + "a.tif", "TIFF", 8, 8));
    ASSERT_TRUE(app_->OpenDocumentByType(folder, 6));
    Pump();
    DocTemplate* sheets = ContactSheetTemplate();
    ASSERT_NE(sheets, nullptr);
    ASSERT_EQ(sheets->documents().size(), 1u);
    ASSERT_TRUE(Choose({"&File"}, "&Close"));
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(sheets->documents().empty());
    ASSERT_EQ(Documents().size(), 1u);
    ASSERT_TRUE(Choose({"&File"}, "Close All &Windows"));
    EXPECT_TRUE(Documents().empty());
}

// When another image window becomes active, the versions behind and ahead
// of the one shown go on the store's discardable list (the current one not).
TEST_F(CommandsProgramTest, AnotherActiveWindowMakesTheUndoVersionsDiscardable)
{
    HVImageMFCDoc* doc = Open();
    if (!HaveImageMagick())
        VISTRL_ORACLE_MISSING("ImageMagick");
    ASSERT_NE(doc, nullptr);
    const std::string other = files.path() + "/other.tif";
    ASSERT_TRUE(WritePicture(other, "TIFF", 12, 9));
    ASSERT_TRUE(app_->OpenDocumentByType(other, 1));
    Pump();
    ASSERT_EQ(Documents().size(), 2u);
    MainFrame* frame = Frame()->frame();
    frame->MdiActivate(ViewOf(doc)->frame());
    Pump();
    ASSERT_TRUE(Choose({"&Image"}, "Flip &Horizontally"));
    ASSERT_TRUE(Choose({"&Image"}, "Flip Vert&ically"));
    ASSERT_TRUE(Choose({"&Edit"}, "&Undo\tCtrl+Z"));
    ImageRecord* image = doc->Image();
    const TmmHandle current = image->buffers[0].storeHandle;
    const TmmHandle older = TmmPrevVersion(current), newer = TmmNextVersion(current);
    ASSERT_GT(older, 0);
    ASSERT_GT(newer, 0);
    (void)TmmUnmarkDiscardable(older);
    (void)TmmUnmarkDiscardable(newer);
    frame->MdiActivate(ViewOf(Documents()[1])->frame());
    Pump();
    // Marking again answers -6 exactly for what is on the list already.
    EXPECT_EQ(TmmMarkDiscardable(older), -6);
    EXPECT_EQ(TmmMarkDiscardable(newer), -6);
    EXPECT_EQ(TmmMarkDiscardable(current), 0) << "the version shown stays off the list";
    (void)TmmUnmarkDiscardable(current);
}

// Once the last document is closed, the status bar says nothing of it.
TEST_F(CommandsProgramTest, TheStatusBarForgetsTheLastDocument)
{
    HVImageMFCDoc* doc = Open();
    if (!HaveImageMagick())
        VISTRL_ORACLE_MISSING("ImageMagick");
    ASSERT_NE(doc, nullptr);
    MainFrame* frame = Frame()->frame();
    FrameSetStatusText(frame, 0, "stale", true);
    FrameSetStatusText(frame, 1, "x 12 y 4", true);
    ASSERT_TRUE(Choose({"&File"}, "&Close"));
    EXPECT_TRUE(Documents().empty());
    EXPECT_EQ(FrameStatusText(frame, 0).find("stale"), std::string::npos);
    EXPECT_EQ(FrameStatusText(frame, 1), "");
}

// The status bar shows the pointer's place in an image window; once that
// window is closed, with another still open, the place goes with it.
TEST_F(CommandsProgramTest, ClosingAnImageWindowTakesThePointersPlaceOffTheStatusBar)
{
    HVImageMFCDoc* doc = Open();
    if (!HaveImageMagick())
        VISTRL_ORACLE_MISSING("ImageMagick");
    ASSERT_NE(doc, nullptr);
    ASSERT_TRUE(Choose({"&Window"}, "&New Window"));
    ASSERT_EQ(doc->views().size(), 2u);
    auto* second = dynamic_cast<VistrlImageMFCView*>(doc->views()[1]);
    ASSERT_NE(second, nullptr);
    MainFrame* frame = Frame()->frame();
    const auto blank = [&] { return FrameStatusText(frame, 1).find_first_not_of(' ') == std::string::npos; };
    Mouse(second->hwnd(), MsgKind::MouseMove, Point16{7, 5}, 0);
    Pump();
    ASSERT_FALSE(blank()) << "the pointer's place shows";
    ChildFrame* window = second->frame();
    ASSERT_NE(window, nullptr);
    window->close();
    for (int turn = 0; turn < 50 && doc->views().size() > 1; ++turn)
        Pump();
    ASSERT_EQ(doc->views().size(), 1u);
    EXPECT_TRUE(blank()) << FrameStatusText(frame, 1);

    // The same when File > Close closes another picture's window.
    const std::string other = files.path() + "/other.tif";
    ASSERT_TRUE(WritePicture(other, "TIFF", 20, 10));
    ASSERT_TRUE(app_->OpenDocumentFile(other));
    Pump();
    ASSERT_EQ(Documents().size(), 2u);
    Mouse(ActiveView()->hwnd(), MsgKind::MouseMove, Point16{3, 4}, 0);
    Pump();
    ASSERT_FALSE(blank());
    ASSERT_TRUE(Choose({"&File"}, "&Close"));
    ASSERT_EQ(Documents().size(), 1u);
    EXPECT_TRUE(blank()) << FrameStatusText(frame, 1);
}

// View > Arrange Floating Windows puts the palette and pixel information
// windows back inside the main window.
TEST_F(CommandsProgramTest, ArrangeFloatingWindowsPutsThemBackInsideTheMainWindow)
{
    if (!HaveImageMagick())
        VISTRL_ORACLE_MISSING("ImageMagick");
    ASSERT_NE(Open(), nullptr);
    ASSERT_TRUE(Choose({"&View"}, "&Pixel Information"));
    ASSERT_NE(PixelInfoDialog(), 0u);
    const Hwnd pixel = DlgGetHwnd(PixelInfoDialog());
    const Rect16 main = GetWindowRect(GetMainWindow());
    const auto inside = [&] {
        const Rect16 r = GetWindowRect(pixel);
        return r.left >= main.left && r.right <= main.right && r.top >= main.top && r.bottom <= main.bottom;
    };
    // A window manager moves windows in its own time: each step is waited for.
    const auto waitFor = [](const std::function<bool()>& condition) { (void)QTest::qWaitFor(condition, kPatienceMs); };
    // Off the screen, at its own size (it is as wide as its caption needs).
    const Rect16 own = GetWindowRect(pixel);
    (void)DlgMoveWindow(PixelInfoDialog(), 3000, 3000, own.Width(), own.Height(), true);
    Pump();
    waitFor([&] { return !inside(); });
    ASSERT_TRUE(Choose({"&View"}, "A&rrange Floating Windows"));
    waitFor(inside);
    const Rect16 placed = GetWindowRect(pixel);
    EXPECT_GE(placed.left, main.left);
    EXPECT_LE(placed.right, main.right);
    EXPECT_GE(placed.top, main.top);
    EXPECT_LE(placed.bottom, main.bottom);
}

// Choosing a plug-in folder says the change takes effect at the next start,
// in words that fit it.
TEST_F(CommandsProgramTest, ThePlugInFolderMessageSpeaksOfSettings)
{
    if (!HaveImageMagick())
        VISTRL_ORACLE_MISSING("ImageMagick");
    ASSERT_NE(Open(), nullptr);
    AppCommands().pluginFolderDialog = [this](std::string& answer) {
        answer = files.path() + "/";
        return 1;
    };
    ASSERT_TRUE(Choose({"&Options"}, "Plug-&in Folder..."));
    AppCommands().pluginFolderDialog = {};
    EXPECT_EQ(Settings().getString("Plugins", "PlugInPath", ""), files.path() + "/");
    ASSERT_FALSE(messages.shown.empty());
    EXPECT_EQ(messages.shown.back().text.find("memory"), std::string::npos) << messages.shown.back().text;
    EXPECT_NE(messages.shown.back().text.find("next time"), std::string::npos) << messages.shown.back().text;
}


// Hiding the status bar is kept with the bars' layout and comes back with it.
TEST_F(CommandsProgramTest, AHiddenStatusBarStaysHiddenAfterARestart)
{
    if (!HaveImageMagick())
        VISTRL_ORACLE_MISSING("ImageMagick");
    ASSERT_NE(Open(), nullptr);
    MainFrame* frame = Frame()->frame();
    ASSERT_TRUE(FrameIsBarVisible(frame, AFX_IDW_STATUS_BAR));
    ASSERT_TRUE(Choose({"&View"}, "&Status Bar"));
    ASSERT_FALSE(FrameIsBarVisible(frame, AFX_IDW_STATUS_BAR));
    // What the frame writes as it closes, and reads as the next run starts.
    FrameSaveBarState(frame, Settings());
    EXPECT_EQ(Settings().getString(kSettingsSection, kStatusBarKey, ""), "0");
    FrameShowBar(frame, AFX_IDW_STATUS_BAR, true);
    (void)FrameLoadBarState(frame, Settings());
    EXPECT_FALSE(FrameIsBarVisible(frame, AFX_IDW_STATUS_BAR));
    ASSERT_TRUE(Choose({"&View"}, "&Status Bar"));
    EXPECT_TRUE(FrameIsBarVisible(frame, AFX_IDW_STATUS_BAR)) << "the menu's toggle follows the restored bar";
}

// A long command runs its progress pump; what the user does meanwhile starts
// nothing inside it, and waits for its end: then each thing is handled once,
// in the order it came. A command chosen in a menu just before runs first;
// Ctrl+Z typed during the flip then undoes it; the main window's close box
// asks its question after the work (Cancel: the program stays); the file
// dropped on the window opens. The user's events come from inside the flip's
// first look for Esc, which a run makes at its first step whatever ran before
// and however short it is: no picture size or machine speed is relied on.
TEST_F(CommandsProgramTest, WhatTheUserDoesWhileAFlipRunsWaitsForItsEnd)
{
    constexpr int kWide = 60, kHigh = 40;
    HVImageMFCDoc* doc = Open(Ramp, kWide, kHigh);
    if (!HaveImageMagick())
        VISTRL_ORACLE_MISSING("ImageMagick");
    ASSERT_NE(doc, nullptr);
    const std::string other = files.path() + "/other.tif";
    ASSERT_TRUE(WritePicture(other, "TIFF", 8, 8));
    QWidget* view = PWindow::FromHwnd(ActiveView()->hwnd());
    QWidget* main = view ? view->window() : nullptr;
    ASSERT_NE(main, nullptr);
    const std::vector<Pixel> before = ImagePixels(doc->Image());
    auto moved = [&](bool upsideDown, bool mirrored) {
        std::vector<Pixel> out(before.size());
        for (int y = 0; y < kHigh; ++y)
            for (int x = 0; x < kWide; ++x)
                out[static_cast<std::size_t>(y) * kWide + x] =
                    before[static_cast<std::size_t>(upsideDown ? kHigh - 1 - y : y) * kWide +
                           (mirrored ? kWide - 1 - x : x)];
        return out;
    };

    // Chosen in the menu just before the flip started: its command is queued.
    QAction* mirror = ItemOf(MenuAt({"&Image"}), "Flip &Horizontally");
    ASSERT_NE(mirror, nullptr);
    mirror->trigger();
    // What the window system hands the program while the flip pumps.
    bool duringTheFlip = false;
    QMimeData dropped;
    dropped.setUrls({QUrl::fromLocalFile(QString::fromStdString(other))});
    QTimer::singleShot(0, TestScope(), [&] {
        duringTheFlip = PumpScopeOpen();
        QTest::keyClick(view, Qt::Key_Z, Qt::ControlModifier);
        QCloseEvent close;
        QSpontaneKeyEvent::setSpontaneous(&close);
        qApp->notify(main, &close);
        QDragEnterEvent drag(QPoint(20, 20), Qt::CopyAction, &dropped, Qt::LeftButton, Qt::NoModifier);
        QSpontaneKeyEvent::setSpontaneous(&drag);
        qApp->notify(main, &drag);
        QDropEvent drop(QPointF(20, 20), Qt::CopyAction, &dropped, Qt::NoButton, Qt::NoModifier);
        QSpontaneKeyEvent::setSpontaneous(&drop);
        qApp->notify(main, &drop);
    });
    // The close asks whether to keep the flipped picture: Cancel.
    messages.queueAnswer(kAnswerCancel);
    // Flip Vertically, as its accelerator starts it: at once, inside this call.
    ASSERT_TRUE(app_->router().Dispatch(kCmdFlipVertically));
    ASSERT_TRUE(duringTheFlip) << "the window system's events came inside the flip's pump";
    EXPECT_EQ(ImagePixels(doc->Image()), moved(true, false)) << "only the running command changed the picture";
    EXPECT_TRUE(messages.shown.empty()) << "no question inside the work";
    EXPECT_EQ(Documents().size(), 1u) << "no file opened inside the work";

    ASSERT_TRUE(PumpUntil([&] { return Documents().size() == 2 && HeldInputCount() == 0; }))
        << "the dropped file opened after the work";
    Pump();
    EXPECT_EQ(ImagePixels(doc->Image()), moved(true, false))
        << "the menu's command ran after the flip, and the Ctrl+Z typed after it undid it";
    ASSERT_EQ(messages.shown.size(), 1u) << "the close box asked its question once, after the work";
    EXPECT_EQ(messages.shown[0].buttons, MessageButtons::kYesNoCancel);
    EXPECT_TRUE(main->isVisible()) << "the answer Cancel kept the program";
    EXPECT_NE(app_->mainFrame(), nullptr);
    EXPECT_EQ(Documents()[0], doc);
    EXPECT_EQ(Documents().size(), 2u);
}

// Shortcuts typed while a long flip, rotation or conversion runs start no
// command inside it: those typed at the picture wait with the other keys,
// and those typed into the progress box a staged operation opens reach the
// box (Esc there cancels) and their commands wait. Ctrl+Z typed then acts
// once the command has ended: the picture comes out exactly as the command
// alone makes it, and is then brought back to where it was.
TEST_F(CommandsProgramTest, ShortcutsTypedDuringALongOperationStartNoSecondCommand)
{
    constexpr int kWide = 600, kHigh = 400;
    constexpr std::uint32_t kCmdRotateClockwise = 32890, kCmdRotateByAngle = 32839, kCmdToCmyk = 32912;
    constexpr std::uint32_t kCmdUndo = 57643, kCmdRedo = 57644;
    HVImageMFCDoc* doc = Open(Ramp, kWide, kHigh);
    if (!HaveImageMagick())
        VISTRL_ORACLE_MISSING("ImageMagick");
    ASSERT_NE(doc, nullptr);
    QWidget* view = PWindow::FromHwnd(ActiveView()->hwnd());
    ASSERT_NE(view, nullptr);
    struct Restore {
        ~Restore()
        {
            SetClockSource({});
            SizeDialogsResetForTests();
        }
    } restore;
    // Time runs fast, so a staged operation opens its box early.
    std::uint32_t now = 0;
    SetClockSource([&now] { return now += 100; });
    // Every channel of every pixel, and the size: the cases turn the picture
    // and change its channels.
    struct Picture {
        int width = 0, height = 0;
        std::vector<std::uint8_t> bytes;
        bool operator==(const Picture&) const = default;
    };
    auto picture = [&] {
        const ImageBuffer& b = doc->Image()->buffers[0];
        const int channels = b.depth == 32 ? 4 : b.depth == 24 ? 3 : 1;
        Picture p{b.width, b.height, std::vector<std::uint8_t>(std::size_t{b.width} * b.height * channels)};
        EXPECT_GE(TmmSelectPlane(b.storeHandle), 0);
        EXPECT_EQ(TmmReadMasked(p.bytes.data(), 0, 0, b.height, b.width, (1 << channels) - 1), kStatusOk);
        return p;
    };
    auto run = [&](std::uint32_t command) {
        if (command != kCmdRotateByAngle) {
            EXPECT_TRUE(app_->router().Dispatch(command));
            return;
        }
        EXPECT_TRUE(RunAnswering(
            "Rotate",
            [](PDialog* d) {
                Type(d, kRotateAngle, "30");
                Click(d, static_cast<int>(IDOK));
            },
            [&] { EXPECT_TRUE(app_->router().Dispatch(command)); }));
    };
    struct Case {
        const char* name;
        std::uint32_t command;
        bool box;  // staged: its progress box opens
    };
    const Case cases[] = {
        {"Flip Vertically", kCmdFlipVertically, false},
        {"Rotate 90 Degrees Clockwise", kCmdRotateClockwise, false},
        {"Rotate By Angle", kCmdRotateByAngle, false},
        {"Mode CMYK", kCmdToCmyk, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Picture before = picture();
        // The command alone, and back.
        run(c.command);
        Pump();
        const Picture alone = picture();
        ASSERT_FALSE(alone == before);
        ASSERT_TRUE(app_->router().Dispatch(kCmdUndo));
        Pump();
        ASSERT_TRUE(picture() == before);

        // Again, with the user typing Ctrl+Z while it pumps.
        bool typed = false, intoBox = false;
        QTimer typist;
        typist.setInterval(0);
        QObject::connect(&typist, &QTimer::timeout, [&] {
            PDialog* box = ShownDialog("Working");
            if (typed || !PumpScopeOpen() || (c.box && !box))
                return;
            typed = true;
            intoBox = box != nullptr;
            QWidget* at = box ? static_cast<QWidget*>(box) : view;
            QTest::keyClick(at, Qt::Key_Z, Qt::ControlModifier);
        });
        typist.start();
        run(c.command);
        typist.stop();
        EXPECT_TRUE(typed) << "the keys came while the command pumped";
        EXPECT_EQ(intoBox, c.box);
        EXPECT_TRUE(picture() == alone) << "no second command changed the picture inside it";
        ASSERT_TRUE(PumpUntil([&] { return picture() == before; }))
            << "the Ctrl+Z typed during the command undid it once it had ended";
        Pump();
        EXPECT_TRUE(picture() == before) << "the command was the one step undone";
        ASSERT_EQ(Documents().size(), 1u);
        // The next case starts from the picture as the command left it.
        ASSERT_TRUE(app_->router().Dispatch(kCmdRedo));
        Pump();
        ASSERT_TRUE(picture() == alone);
    }
}

// The views answer the effect layer for the plane an effect works on and its
// colours.
TEST(ViewPlaneServices, ThePlaneModeAndColourFollowTheViewAndThePiece)
{
    ImageRecord image{};
    image.imageType = kImageTypeRgb;
    image.bitsPerPixel = 24;
    image.currentPlane = kPlaneImage;
    EXPECT_EQ(ViewSelectionPlaneMode(&image, 135), 135);
    EXPECT_EQ(ViewSelectionPlaneMode(&image, 640), 128) << "the mask stays the mask";
    image.currentPlane = kPlaneFloating;
    image.buffers[1].depth = 8;
    image.buffers[1].storeHandle = 1;
    EXPECT_EQ(ViewSelectionPlaneMode(&image, 135), 129) << "a grey piece on a colour image";
    image.currentPlane = kPlaneImage;
    const std::uint8_t* fore = OptionsGetForeColor();
    EXPECT_EQ(ViewSelectionPlaneColor(&image, 135, 1),
              std::uint32_t{fore[0]} | std::uint32_t{fore[1]} << 8 | std::uint32_t{fore[2]} << 16);
    const std::uint8_t* ink = OptionsGetBackHsb();
    EXPECT_EQ(ViewSelectionPlaneColor(&image, 143, 0), std::uint32_t{ink[0]} | std::uint32_t{ink[1]} << 8 |
                                                           std::uint32_t{ink[2]} << 16 | std::uint32_t{ink[3]} << 24);
    EXPECT_EQ(ViewSelectionPlaneColor(&image, 129, 0), std::uint32_t{OptionsGetBackGray()} * 0x010101u);
}

}  // namespace
}  // namespace image_view_program
}  // namespace commands_test
