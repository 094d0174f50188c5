// The Image menu's geometry commands in the running program: the right-angle
// turns with Undo and Redo giving back each step's exact pixels, the journal
// entry they leave and its replay on a picture of another size, and the
// resample, canvas, rotate and resolution dialogs.

#include <QAbstractButton>
#include <QApplication>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QPointer>
#include <QRadioButton>
#include <QTest>
#include <QTimer>
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>

#include <functional>
#include <string>
#include <vector>

#include "core/option_record.h"
#include "core/units.h"
#include "document/journal.h"
#include "document/operation_layer.h"
#include "document/undo_chain.h"
#include "operations/image_transform.h"
#include "operations/ui/size_dialogs.h"
#include "platform/qt/pdialog.h"
#include "platform/qt/pwindow.h"
#include "shell/product_frame.h"
#include "shell/tool_palette.h"
#include "shell/app_commands.h"
#include "shell/document_commands.h"
#include "shell/view_commands.h"
#include "store/plane_access.h"
#include "tests/shell/app/image_view_fixture.h"
#include "tests/support/dialog_probe.h"
#include "tests/support/test_scope.h"
#include "tests/support/oracle.h"

namespace transform_test {
using namespace ::image_view_program;

namespace image_view_program {
namespace {

constexpr std::uint32_t kCmdUndo = 57643;
constexpr std::uint32_t kCmdRedo = 57644;
constexpr std::uint32_t kCmdRotateAngle = 32839;
constexpr std::uint32_t kCmdResample = 32887;
constexpr std::uint32_t kCmdCanvas = 32959;
constexpr std::uint32_t kCmdResolution = 32960;
constexpr std::uint32_t kCmdRectangleSelect = 32999;

struct Pixels {
    int w = 0, h = 0;
    std::vector<std::uint8_t> px;  // RGB
    friend bool operator==(const Pixels&, const Pixels&) = default;
    std::uint8_t at(int x, int y, int c) const { return px[(static_cast<std::size_t>(y) * w + x) * 3 + c]; }
};

Pixels Read(const ImageRecord* image)
{
    const ImageBuffer& b = image->buffers[0];
    Pixels out{b.width, b.height, std::vector<std::uint8_t>(std::size_t{b.width} * b.height * 3)};
    EXPECT_GE(TmmSelectPlane(b.storeHandle), 0);
    EXPECT_EQ(TmmReadMasked(out.px.data(), 0, 0, b.height, b.width, 7), kStatusOk);
    return out;
}

// The picture turned a quarter clockwise, computed here as an index permutation.
Pixels TurnedClockwise(const Pixels& in)
{
    Pixels out{in.h, in.w, std::vector<std::uint8_t>(in.px.size())};
    for (int y = 0; y < in.h; ++y)
        for (int x = 0; x < in.w; ++x)
            for (int c = 0; c < 3; ++c)
                out.px[(static_cast<std::size_t>(x) * out.w + (in.h - 1 - y)) * 3 + c] = in.at(x, y, c);
    return out;
}

using namespace dialog_probe;

// The item of the main window's menu bar reached by the titles, after the
// update rules of each menu on the way ran.
QAction* MenuItem(const std::vector<QString>& titles, const QString& item)
{
    return ItemOf(MenuAt(titles), item);
}

// The text of a static item.
std::string Label(PDialog* d, int id)
{
    auto* label = Control<QLabel>(d, id);
    return label ? label->text().toStdString() : "<none>";
}

class TransformProgramTest : public ProgramFixture {
protected:
    void SetUp() override
    {
        SizeDialogsResetForTests();
        ProgramFixture::SetUp();
    }
    void TearDown() override
    {
        ProgramFixture::TearDown();
        SizeDialogsResetForTests();
    }

    // A TIFF of the size; `dpi` stores that resolution in the file.
    ImageRecord* OpenOne(int w, int h, int dpi = 0)
    {
        const std::string path = files.path() + "/picture.tif";
        if (!WritePicture(path, "TIFF", w, h))
            return nullptr;
        if (dpi > 0) {
            const std::string command = "convert-im6.q16 '" + path + "' -units PixelsPerInch -density " +
                                        std::to_string(dpi) + " -compress none TIFF:'" + path + "' 2>/dev/null";
            if (std::system(command.c_str()) != 0)
                return nullptr;
        }
        app_ = &Start({path});
        EXPECT_TRUE(app_->InitInstance());
        Pump();
        if (Documents().size() != 1)
            return nullptr;
        doc_ = dynamic_cast<HVImageMFCDoc*>(Documents()[0]);
        ImageRecord* image = doc_ ? doc_->Image() : nullptr;
        Record(image);
        return image;
    }

    // The sizes are typed in pixels (and resolutions in pixels per inch),
    // whatever unit the preferences hold; the journal records.
    static void Record(ImageRecord* image)
    {
        OptionsGet()->interfaceFlags = (OptionsGet()->interfaceFlags & ~kOptionsUnitMask) | kUnitPixels;
        if (image && image->journal) {
            image->journal->Init();
            image->journal->SetImage(image);
        }
    }

    bool Dispatch(std::uint32_t id)
    {
        const bool handled = app_->router().Dispatch(id);
        Pump();
        return handled;
    }

    // Dispatches the command while a script answers the dialog of the
    // caption. False when the dialog did not show.
    bool DispatchAnswering(std::uint32_t id, const std::string& caption, std::function<void(PDialog*)> script)
    {
        return RunAnswering(caption, std::move(script), [&] {
            EXPECT_TRUE(app_->router().Dispatch(id));
            Pump();
        });
    }

    ViewContext* View() { return ViewOf(doc_)->GetContext(); }

    CVstlApp* app_ = nullptr;
    HVImageMFCDoc* doc_ = nullptr;
};

TEST_F(TransformProgramTest, RotateNinetyFromTheMenuThenUndoAndRedoGiveTheExactPixels)
{
    if (!HaveImageMagick())
        VISTRL_ORACLE_MISSING("ImageMagick");
    ImageRecord* image = OpenOne(40, 30);
    ASSERT_NE(image, nullptr);
    const Pixels before = Read(image);
    const Pixels turned = TurnedClockwise(before);

    QAction* item = MenuItem({"&Image", "&Rotate"}, "90 Degrees &Clockwise");
    ASSERT_NE(item, nullptr);
    EXPECT_TRUE(item->isEnabled());
    item->trigger();
    Pump();
    ASSERT_EQ(image->width, 30);
    ASSERT_EQ(image->height, 40);
    EXPECT_TRUE(Read(image) == turned);
    EXPECT_EQ(View()->clientWidth, 30 * View()->zoomNumerator / View()->zoomDenominator);
    EXPECT_NE(doc_->title().find('*'), std::string::npos) << "a turned image is unsaved";

    // One journal entry, the free transform's.
    ASSERT_NE(image->journal, nullptr);
    const JournalEntry* e = image->journal->Last();
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(e->category, kJournalTransform);
    EXPECT_EQ(e->subOperation, kTransformJournalSubOperation);
    EXPECT_EQ(e->length, kTransformPayloadBytes);

    const struct {
        std::uint32_t command;
        const Pixels& want;
        const char* what;
    } steps[] = {{kCmdUndo, before, "undone"}, {kCmdRedo, turned, "redone"}, {kCmdUndo, before, "undone again"}};
    for (const auto& s : steps) {
        EXPECT_TRUE(Dispatch(s.command)) << s.what;
        EXPECT_EQ(image->width, s.want.w) << s.what;
        EXPECT_TRUE(Read(image) == s.want) << s.what;
        EXPECT_EQ(View()->clientWidth, s.want.w * View()->zoomNumerator / View()->zoomDenominator) << s.what;
    }

    // Counter-clockwise and half turns from the same menu.
    for (const auto& [text, w, h] : {std::tuple{"90 Degrees C&ounter-clockwise", 30, 40}, {"&180 Degrees", 40, 30}}) {
        QAction* other = MenuItem({"&Image", "&Rotate"}, text);
        ASSERT_NE(other, nullptr) << text;
        other->trigger();
        Pump();
        EXPECT_EQ(image->width, w) << text;
        EXPECT_EQ(image->height, h) << text;
        EXPECT_TRUE(Dispatch(kCmdUndo));
        EXPECT_TRUE(Read(image) == before) << text;
    }
}

// The entry a turn leaves replays through the program's wiring on a copy of
// the picture at half the size, as a project replays onto its source.
TEST_F(TransformProgramTest, TheJournalOfATurnAndAResampleReplaysAtTheSourcesSize)
{
    if (!HaveImageMagick())
        VISTRL_ORACLE_MISSING("ImageMagick");
    // The source, and a copy of its picture at half the size.
    const std::string path = files.path() + "/picture.tif", half = files.path() + "/half.tif";
    ASSERT_TRUE(WritePicture(path, "TIFF", 40, 30));
    ASSERT_TRUE(WritePicture(half, "TIFF", 20, 15, [](int x, int y) { return PatternPixel(x * 2, y * 2); }));
    app_ = &Start({path, half});
    ASSERT_TRUE(app_->InitInstance());
    Pump();
    ASSERT_EQ(Documents().size(), 2u);
    doc_ = dynamic_cast<HVImageMFCDoc*>(Documents()[0]);
    auto* second = dynamic_cast<HVImageMFCDoc*>(Documents()[1]);
    ASSERT_TRUE(doc_ && second);
    ImageRecord* image = doc_->Image();
    ImageRecord* small = second->Image();
    ASSERT_EQ(small->width, 20);
    Record(image);

    // Two documents are open: the commands go to the first one's view.
    ASSERT_EQ(RotateRightAngleNow(View(), 900), kStatusOk);
    Pump();
    QTimer::singleShot(0, TestScope(), [] {
        PDialog* d = ShownDialog("Resample");
        ASSERT_NE(d, nullptr);
        Type(d, kResampleWidth, "60");
        Click(d, IDOK);
    });
    (void)ImageViewCommand(View(), kSizeResample);
    Pump();
    ASSERT_EQ(image->width, 60);
    ASSERT_EQ(image->height, 80);

    const Pixels smallBefore = Read(small);

    int entries = 0;
    for (const JournalEntry* e = image->journal->First(); e; e = e->next) {
        if (e->IsUndone())
            continue;
        ++entries;
        ASSERT_EQ(ReplayOperation(small, e->parameter, e->category, e->subOperation,
                                  PayloadSpan(e->Payload(), e->length)),
                  kStatusOk);
    }
    EXPECT_EQ(entries, 2);
    EXPECT_EQ(small->width, 30);
    EXPECT_EQ(small->height, 40);

    // The turn alone replays exactly: replay only the first entry on a fresh copy.
    Rect16 changed{};
    ASSERT_EQ(UndoStepVersion(small, &changed, kUndoCommandUndo), kStatusOk);
    ASSERT_EQ(UndoStepVersion(small, &changed, kUndoCommandUndo), kStatusOk);
    ASSERT_EQ(small->width, 20);
    const JournalEntry* turn = image->journal->First();
    ASSERT_EQ(ReplayOperation(small, turn->parameter, turn->category, turn->subOperation,
                              PayloadSpan(turn->Payload(), turn->length)),
              kStatusOk);
    EXPECT_TRUE(Read(small) == TurnedClockwise(smallBefore));
}

TEST_F(TransformProgramTest, TheResampleDialogKeepsTheProportionsAndChangesTheSize)
{
    if (!HaveImageMagick())
        VISTRL_ORACLE_MISSING("ImageMagick");
    ImageRecord* image = OpenOne(40, 30);
    ASSERT_NE(image, nullptr);
    const Pixels before = Read(image);

    // Cancel changes nothing.
    EXPECT_TRUE(DispatchAnswering(kCmdResample, "Resample", [](PDialog* d) {
        Type(d, kResampleWidth, "80");
        Click(d, IDCANCEL);
    }));
    EXPECT_EQ(image->width, 40);
    EXPECT_FALSE(ImageDocumentCommandEnabled(*doc_, kCmdUndo));

    std::string linked;
    EXPECT_TRUE(DispatchAnswering(kCmdResample, "Resample", [&](PDialog* d) {
        EXPECT_EQ(Text(d, kResampleWidth), "40");
        Type(d, kResampleWidth, "81");
        linked = Text(d, kResampleHeight);
        Click(d, IDOK);
    }));
    // (81 x 30 + 20) / 40 = 61.
    EXPECT_EQ(linked, "61");
    EXPECT_EQ(image->width, 81);
    EXPECT_EQ(image->height, 61);
    EXPECT_EQ(View()->clientHeight, 61 * View()->zoomNumerator / View()->zoomDenominator);

    // Without the link each side is typed.
    EXPECT_TRUE(DispatchAnswering(kCmdResample, "Resample", [&](PDialog* d) {
        Click(d, kResampleKeepProportions);
        Type(d, kResampleWidth, "20");
        Type(d, kResampleHeight, "50");
        Click(d, IDOK);
    }));
    EXPECT_EQ(image->width, 20);
    EXPECT_EQ(image->height, 50);
    EXPECT_TRUE(Dispatch(kCmdUndo));
    EXPECT_TRUE(Dispatch(kCmdUndo));
    EXPECT_TRUE(Read(image) == before);
}

TEST_F(TransformProgramTest, TheCanvasDialogCentresThePictureOnTheBackground)
{
    if (!HaveImageMagick())
        VISTRL_ORACLE_MISSING("ImageMagick");
    ImageRecord* image = OpenOne(40, 30);
    ASSERT_NE(image, nullptr);
    const Pixels before = Read(image);
    EXPECT_TRUE(DispatchAnswering(kCmdCanvas, "Canvas Size", [](PDialog* d) {
        Type(d, kCanvasWidth, "60");
        Type(d, kCanvasHeight, "50");
        Click(d, kCanvasCentre);
        Click(d, IDOK);
    }));
    ASSERT_EQ(image->width, 60);
    ASSERT_EQ(image->height, 50);
    const Pixels after = Read(image);
    const std::uint32_t background = SelectionPlaneColor(image, View()->displayMode, kPlaneColorBackground);
    int bad = 0;
    for (int y = 0; y < 50; ++y)
        for (int x = 0; x < 60; ++x)
            for (int c = 0; c < 3; ++c) {
                const bool inside = x >= 10 && x < 50 && y >= 10 && y < 40;
                const int want = inside ? before.at(x - 10, y - 10, c) : (background >> (8 * c)) & 0xFF;
                if (after.at(x, y, c) != want && bad++ == 0)
                    ADD_FAILURE() << "(" << x << "," << y << ") channel " << c << " is " << int(after.at(x, y, c))
                                  << ", want " << want;
            }
    EXPECT_EQ(bad, 0);
}

TEST_F(TransformProgramTest, TheRotateDialogTurnsByItsAngleOntoAnEnlargedCanvas)
{
    if (!HaveImageMagick())
        VISTRL_ORACLE_MISSING("ImageMagick");
    ImageRecord* image = OpenOne(40, 30);
    ASSERT_NE(image, nullptr);
    TransformGeometry expected;
    ASSERT_EQ(TransformRotateGeometry(*image, 300, RotateFit::kEnlargeCanvas, &expected), kStatusOk);
    bool enlargeFirst = false;
    EXPECT_TRUE(DispatchAnswering(kCmdRotateAngle, "Rotate", [&](PDialog* d) {
        auto* enlarge = Control<QRadioButton>(d, kRotateEnlargeCanvas);
        enlargeFirst = enlarge && enlarge->isChecked();
        EXPECT_EQ(std::stod(Text(d, kRotateAngle)), 45.0);
        Type(d, kRotateAngle, "30");
        Click(d, IDOK);
    }));
    EXPECT_TRUE(enlargeFirst);
    EXPECT_EQ(image->width, expected.destinationRect.right);
    EXPECT_EQ(image->height, expected.destinationRect.bottom);
    EXPECT_GT(image->width, 40);

    // A quarter turn keeping the canvas keeps the size; a free angle of 0
    // makes no undo step.
    EXPECT_TRUE(Dispatch(kCmdUndo));
    EXPECT_TRUE(DispatchAnswering(kCmdRotateAngle, "Rotate", [&](PDialog* d) {
        Type(d, kRotateAngle, "0");
        Click(d, IDOK);
    }));
    EXPECT_EQ(image->width, 40);
    EXPECT_FALSE(ImageDocumentCommandEnabled(*doc_, kCmdUndo));
}

TEST_F(TransformProgramTest, TheResolutionDialogLinksItsValuesAndIsOneUndoStep)
{
    if (!HaveImageMagick())
        VISTRL_ORACLE_MISSING("ImageMagick");
    ImageRecord* image = OpenOne(40, 30);
    ASSERT_NE(image, nullptr);
    // Resolutions in pixels per inch go with lengths in inches.
    OptionsGet()->interfaceFlags = (OptionsGet()->interfaceFlags & ~kOptionsUnitMask) | kUnitInches;
    const std::int16_t old = image->resolutionX;
    std::string linked;
    EXPECT_TRUE(DispatchAnswering(kCmdResolution, "Resolution", [&](PDialog* d) {
        Type(d, kResolutionX, "144");
        linked = Text(d, kResolutionY);
        Click(d, IDOK);
    }));
    EXPECT_EQ(linked.rfind("144", 0), 0u) << linked;
    EXPECT_EQ(image->resolutionX, 144);
    EXPECT_EQ(image->resolutionY, 144);
    EXPECT_EQ(image->buffers[0].resolutionX, 144);
    EXPECT_EQ(image->physicalWidth, 40 * 1440 / 144);
    EXPECT_EQ(image->width, 40);
    EXPECT_TRUE(Dispatch(kCmdUndo));
    EXPECT_EQ(image->resolutionX, old);
}

// Image > Crop to Selection keeps the box the rectangle tool selected, as
// one undo step.
TEST_F(TransformProgramTest, CropToTheSelectionFromTheMenuKeepsTheSelectedBox)
{
    if (!HaveImageMagick())
        VISTRL_ORACLE_MISSING("ImageMagick");
    ImageRecord* image = OpenOne(48, 36);
    ASSERT_NE(image, nullptr);
    const Pixels before = Read(image);
    auto* frame = dynamic_cast<CVstlFrame*>(App()->mainFrame());
    ASSERT_NE(frame, nullptr);
    ASSERT_NE(frame->ToolByCommand(kCmdRectangleSelect), nullptr);
    EXPECT_EQ(frame->paletteBar()->SetCurrentTool(frame->ToolByCommand(kCmdRectangleSelect)), 1);
    QWidget* w = PWindow::FromHwnd(ViewOf(doc_)->hwnd());
    ASSERT_NE(w, nullptr);
    QTest::mousePress(w, Qt::LeftButton, Qt::NoModifier, QPoint(10, 8));
    QTest::mouseMove(w, QPoint(20, 16));
    QTest::mouseMove(w, QPoint(30, 24));
    QTest::mouseRelease(w, Qt::LeftButton, Qt::NoModifier, QPoint(30, 24));
    Pump();
    ASSERT_EQ(image->buffers[0].bounds, (Rect16{10, 8, 31, 25}));

    QAction* item = MenuItem({"&Image"}, "&Crop to Selection");
    ASSERT_NE(item, nullptr);
    ASSERT_TRUE(item->isEnabled());
    item->trigger();
    Pump();
    ASSERT_EQ(image->width, 21);
    ASSERT_EQ(image->height, 17);
    const Pixels cropped = Read(image);
    int bad = 0;
    for (int y = 0; y < 17; ++y)
        for (int x = 0; x < 21; ++x)
            for (int c = 0; c < 3; ++c)
                bad += cropped.at(x, y, c) != before.at(x + 10, y + 8, c);
    EXPECT_EQ(bad, 0);
    const JournalEntry* e = image->journal->Last();
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(e->category, kJournalTransform);
    EXPECT_EQ(e->subOperation, 4);
    EXPECT_TRUE(Dispatch(kCmdUndo));
    EXPECT_EQ(image->width, 48);
    EXPECT_TRUE(Read(image) == before);
}

// The size dialogs' unit lists start from the unit Options > Units holds
// each time one opens, whatever unit an earlier dialog was left showing;
// the sizes are shown in it through the picture's resolution (40 pixels at
// 80 pixels per inch are half an inch).
TEST_F(TransformProgramTest, TheSizeDialogsStartFromTheUnitOfTheOptionsEachTime)
{
    if (!HaveImageMagick())
        VISTRL_ORACLE_MISSING("ImageMagick");
    ImageRecord* image = OpenOne(40, 30);
    ASSERT_NE(image, nullptr);
    ASSERT_EQ(ImageSetResolution(image, 80, 80), kStatusOk);
    struct Case {
        int code;
        const char* caption;
        int units;
        int width;
    } const cases[] = {
        {kSizeResample, "Resample", kResampleUnits, kResampleWidth},
        {kSizeCanvas, "Canvas Size", kCanvasUnits, kCanvasWidth},
        {kSizePrint, "Print Size", kPrintUnits, kPrintWidth},
    };
    // The unit lists' order: pixels, inches, centimetres.
    constexpr int kPixelsItem = 0, kInchesItem = 1, kCentimetresItem = 2;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.caption);
        const auto open = [&](const std::function<void(PDialog*)>& script) {
            return RunAnswering(c.caption, script, [&] {
                (void)ImageViewCommand(View(), c.code);
                Pump();
            });
        };
        ASSERT_TRUE(Dispatch(kCmdUnitsInches));
        int shown = -1;
        std::string width;
        ASSERT_TRUE(open([&](PDialog* d) {
            auto* units = Control<QComboBox>(d, c.units);
            ASSERT_NE(units, nullptr);
            shown = units->currentIndex();
            width = Text(d, c.width);
            // The user picks centimetres here, then leaves.
            units->setFocus();
            QTest::keyClick(units, Qt::Key_Down);
            EXPECT_EQ(units->currentIndex(), kCentimetresItem);
            Click(d, IDCANCEL);
        }));
        EXPECT_EQ(shown, kInchesItem);
        EXPECT_NEAR(std::stod(width.empty() ? "0" : width), 0.5, 0.001) << width;

        ASSERT_TRUE(Dispatch(kCmdUnitsPixels));
        ASSERT_TRUE(open([&](PDialog* d) {
            auto* units = Control<QComboBox>(d, c.units);
            ASSERT_NE(units, nullptr);
            shown = units->currentIndex();
            width = Text(d, c.width);
            Click(d, IDCANCEL);
        }));
        EXPECT_EQ(shown, kPixelsItem);
        EXPECT_EQ(width, "40");
    }
    EXPECT_EQ(image->width, 40);
}

// With the sizes linked, the other size follows each figure typed, also
// one out of range: it never keeps the figure of an earlier keystroke. When
// there is no proportional size it can show (the figure has six digits or
// is nothing, or the proportional size is past the largest allowed), it is
// empty, never a size made up for it such as the nearest one allowed. (OK
// then refuses the size out of range.)
TEST_F(TransformProgramTest, ALinkedSizeFollowsATypedSizeOutOfRange)
{
    if (!HaveImageMagick())
        VISTRL_ORACLE_MISSING("ImageMagick");
    ImageRecord* image = OpenOne(40, 30);
    ASSERT_NE(image, nullptr);
    ASSERT_EQ(ImageSetResolution(image, 72, 72), kStatusOk);
    struct Case {
        int code;
        const char* caption;
        int typed;
        const char* text;
        int linked;
        const char* wanted;
    } const cases[] = {
        // (40000 x 30 + 20) / 40 = 30000: the width is past 32767 pixels.
        {kSizeResample, "Resample", kResampleWidth, "40000", kResampleHeight, "30000"},
        // (9 x 40 + 15) / 30 = 12: the height is under 10 pixels.
        {kSizeResample, "Resample", kResampleHeight, "9", kResampleWidth, "12"},
        // (50000 x 30 + 20) / 40 = 37500, past the largest size of 32767.
        {kSizeResample, "Resample", kResampleWidth, "50000", kResampleHeight, ""},
        {kSizeResample, "Resample", kResampleHeight, "600600", kResampleWidth, ""},
        {kSizeResample, "Resample", kResampleWidth, "", kResampleHeight, ""},
        // In pixels a print size is the pixels a length covers at the
        // resolution now, 72 per inch: 40 by 30 pixels print from 1.2 by 0.9
        // of them (at 2400 per inch) to 45 by 33.75 (at 64).
        {kSizePrint, "Print Size", kPrintWidth, "20", kPrintHeight, "15"},
        {kSizePrint, "Print Size", kPrintHeight, "9", kPrintWidth, "12"},
        {kSizePrint, "Print Size", kPrintHeight, "3", kPrintWidth, "4"},
        {kSizePrint, "Print Size", kPrintWidth, "40000", kPrintHeight, ""},
        // 34 is how the highest height, 33.75, shows, and is taken as it.
        {kSizePrint, "Print Size", kPrintHeight, "34", kPrintWidth, "45"},
        {kSizePrint, "Print Size", kPrintHeight, "35", kPrintWidth, ""},
        {kSizePrint, "Print Size", kPrintHeight, "600600", kPrintWidth, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.caption) + " " + c.text);
        std::string linked;
        ASSERT_TRUE(RunAnswering(
            c.caption,
            [&](PDialog* d) {
                Type(d, c.typed, c.text);
                linked = Text(d, c.linked);
                Click(d, IDCANCEL);
            },
            [&] {
                (void)ImageViewCommand(View(), c.code);
                Pump();
            }));
        EXPECT_EQ(linked, c.wanted);
    }
    EXPECT_EQ(image->width, 40);
    EXPECT_EQ(image->height, 30);
}

// The print size keeps the pixels and changes the resolutions in proportion:
// 40 pixels printed as 20 at 72 pixels per inch make 144.
TEST_F(TransformProgramTest, ThePrintSizeDialogScalesTheResolutions)
{
    if (!HaveImageMagick())
        VISTRL_ORACLE_MISSING("ImageMagick");
    ImageRecord* image = OpenOne(40, 30);
    ASSERT_NE(image, nullptr);
    ASSERT_EQ(ImageSetResolution(image, 72, 72), kStatusOk);
    const Pixels before = Read(image);
    std::string linked;
    QTimer::singleShot(0, TestScope(), [&linked] {
        PDialog* d = ShownDialog("Print Size");
        ASSERT_NE(d, nullptr);
        Type(d, kPrintWidth, "20");
        linked = Text(d, kPrintHeight);
        Click(d, IDOK);
    });
    (void)ImageViewCommand(View(), kSizePrint);
    Pump();
    EXPECT_EQ(linked, "15");
    EXPECT_EQ(image->resolutionX, 144);
    EXPECT_EQ(image->resolutionY, 144);
    EXPECT_EQ(image->buffers[0].resolutionX, 144);
    EXPECT_EQ(image->width, 40);
    EXPECT_TRUE(Read(image) == before);
}

// Print Size takes the lengths that a resolution of 64 to 2400 pixels per
// inch gives the picture. A length past them is refused at OK: the message
// names the lengths it can take, in the unit shown, the figure typed stays
// in its field, focused and selected, and the picture keeps its resolution
// with no undo step. (120 by 90 pixels print from 0.05 by 0.0375 inches to
// 1.875 by 1.40625; the message's figures are ones the field takes.)
TEST_F(TransformProgramTest, PrintSizeRefusesALengthNoResolutionGivesAndNamesTheLengthsItCanTake)
{
    if (!HaveImageMagick())
        VISTRL_ORACLE_MISSING("ImageMagick");
    ImageRecord* image = OpenOne(120, 90);
    ASSERT_NE(image, nullptr);
    ASSERT_EQ(ImageSetResolution(image, 72, 72), kStatusOk);
    ASSERT_TRUE(Dispatch(kCmdUnitsCentimetres));
    const TmmHandle version = image->buffers[0].storeHandle;
    struct Case {
        int field;
        const char* typed;
        int partner;
        const char* message;
    } const cases[] = {
        {kPrintWidth, "0.1", kPrintHeight, "0.1 is out of range: enter a value from 0.127 to 4.762."},
        {kPrintWidth, "5", kPrintHeight, "5 is out of range: enter a value from 0.127 to 4.762."},
        {kPrintHeight, "0.05", kPrintWidth, "0.05 is out of range: enter a value from 0.096 to 3.571."},
        {kPrintHeight, "100", kPrintWidth, "100 is out of range: enter a value from 0.096 to 3.571."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.typed);
        bool stayed = false, focused = false;
        std::string kept, selected, partner;
        messages.shown.clear();
        ASSERT_TRUE(RunAnswering(
            "Print Size",
            [&](PDialog* d) {
                Type(d, c.field, c.typed);
                partner = Text(d, c.partner);
                Click(d, IDOK);
                auto* edit = Control<QLineEdit>(d, c.field);
                ASSERT_NE(edit, nullptr);
                stayed = d->isVisible();
                focused = d->focusWidget() == edit;
                kept = edit->text().toStdString();
                selected = edit->selectedText().toStdString();
                Click(d, IDCANCEL);
            },
            [&] {
                (void)ImageViewCommand(View(), kSizePrint);
                Pump();
            }));
        EXPECT_EQ(partner, "") << "the other side has no length to follow it";
        ASSERT_EQ(messages.shown.size(), 1u);
        EXPECT_EQ(messages.shown[0].text, c.message);
        EXPECT_TRUE(stayed);
        EXPECT_TRUE(focused) << "the field typed in has the focus";
        EXPECT_EQ(kept, c.typed);
        EXPECT_EQ(selected, c.typed);
        EXPECT_EQ(image->resolutionX, 72);
        EXPECT_EQ(image->resolutionY, 72);
        EXPECT_EQ(image->buffers[0].storeHandle, version) << "an undo step";
    }
}

// A picture whose file brings a resolution outside the 64 to 2400 pixels
// per inch a picture is given (50 or 3000): the new size shows the size the
// picture prints at, it keeps its figures through a change of units and
// back (they were emptied, and the height set to 0.000), and OK without a
// change closes the dialog with the picture as it was, no undo step made
// (it was refused: "20.320 is out of range"). The lengths taken reach from
// the usual resolutions to the picture's own: a length between gives a
// resolution between (0.24 inch of 600 pixels at 3000 per inch is 2500).
// The Resolution dialog's OK with the picture's own closes the same way.
TEST_F(TransformProgramTest, PrintSizeOfAResolutionOutsideTheUsualKeepsItsFiguresAndOkUntouchedChangesNothing)
{
    if (!HaveImageMagick())
        VISTRL_ORACLE_MISSING("ImageMagick");
    // The unit lists' order: pixels, inches, centimetres.
    constexpr int kInchesItem = 1, kCentimetresItem = 2;
    struct Case {
        int dpi;
        const char* width;  // 600 by 400 pixels, in centimetres
        const char* height;
        const char* inches;
        const char* message;  // a length past the range, in inches
        const char* typed;    // a length inside it, in inches
        int resolution;       // what that length gives
    } const cases[] = {
        {50, "30.480", "20.320", "12.000", "12.5 is out of range: enter a value from 0.250 to 12.000.", "10", 60},
        {3000, "0.508", "0.339", "0.200", "0.1 is out of range: enter a value from 0.200 to 9.375.", "0.24", 2500},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.dpi);
        ImageRecord* image = nullptr;
        if (!app_) {
            image = OpenOne(600, 400, c.dpi);
        } else {
            // The next picture handed to the program running, the first closed.
            for (Document* d : Documents())
                d->OnCloseDocument();
            Pump();
            const std::string path = files.path() + "/next.tif";
            ASSERT_TRUE(WritePicture(path, "TIFF", 600, 400));
            ASSERT_EQ(std::system(("convert-im6.q16 '" + path + "' -units PixelsPerInch -density " +
                                   std::to_string(c.dpi) + " -compress none TIFF:'" + path + "'").c_str()),
                      0);
            ASSERT_TRUE(StartSecondCopy({path}));
            Pump();
            ASSERT_EQ(Documents().size(), 1u);
            doc_ = dynamic_cast<HVImageMFCDoc*>(Documents()[0]);
            image = doc_ ? doc_->Image() : nullptr;
            Record(image);
        }
        ASSERT_NE(image, nullptr);
        ASSERT_EQ(image->resolutionX, c.dpi);
        ASSERT_TRUE(Dispatch(kCmdUnitsCentimetres));
        const TmmHandle version = image->buffers[0].storeHandle;
        std::string oldWidth, width, height, inchWidth, inchOld, backWidth, backHeight;
        messages.shown.clear();
        ASSERT_TRUE(RunAnswering(
            "Print Size",
            [&](PDialog* d) {
                oldWidth = Label(d, kPrintOldWidth);
                width = Text(d, kPrintWidth);
                height = Text(d, kPrintHeight);
                auto* units = Control<QComboBox>(d, kPrintUnits);
                ASSERT_NE(units, nullptr);
                units->setFocus();
                QTest::keyClick(units, Qt::Key_Up);
                ASSERT_EQ(units->currentIndex(), kInchesItem);
                inchWidth = Text(d, kPrintWidth);
                inchOld = Label(d, kPrintOldWidth);
                QTest::keyClick(units, Qt::Key_Down);
                ASSERT_EQ(units->currentIndex(), kCentimetresItem);
                backWidth = Text(d, kPrintWidth);
                backHeight = Text(d, kPrintHeight);
                // A refusal would say why in a box.
                Click(d, IDOK);
            },
            [&] {
                (void)ImageViewCommand(View(), kSizePrint);
                Pump();
            }));
        EXPECT_EQ(oldWidth, c.width);
        EXPECT_EQ(width, c.width) << "the new size is the size now";
        EXPECT_EQ(height, c.height);
        EXPECT_EQ(inchWidth, c.inches);
        EXPECT_EQ(inchOld, c.inches);
        EXPECT_EQ(backWidth, c.width) << "the figures are kept back in the first unit";
        EXPECT_EQ(backHeight, c.height);
        for (const MessageRequest& m : messages.shown)
            ADD_FAILURE() << "told: " << m.text;
        EXPECT_EQ(image->resolutionX, c.dpi);
        EXPECT_EQ(image->resolutionY, c.dpi);
        EXPECT_EQ(image->buffers[0].storeHandle, version) << "an undo step";
        // The Resolution dialog too: OK with the picture's own closes and
        // changes nothing.
        ASSERT_TRUE(DispatchAnswering(kCmdResolution, "Resolution", [&](PDialog* d) { Click(d, IDOK); }));
        for (const MessageRequest& m : messages.shown)
            ADD_FAILURE() << "told: " << m.text;
        EXPECT_EQ(image->resolutionX, c.dpi);
        EXPECT_EQ(image->buffers[0].storeHandle, version) << "an undo step";

        // In inches: a length past the range is refused, naming the range;
        // one inside it gives its resolution.
        ASSERT_TRUE(Dispatch(kCmdUnitsInches));
        messages.shown.clear();
        const std::string past = std::string(c.message).substr(0, std::string(c.message).find(' '));
        ASSERT_TRUE(RunAnswering(
            "Print Size",
            [&](PDialog* d) {
                Type(d, kPrintWidth, past);
                Click(d, IDOK);
                if (d->isVisible()) {
                    Type(d, kPrintWidth, c.typed);
                    Click(d, IDOK);
                }
                if (d->isVisible())
                    Click(d, IDCANCEL);
            },
            [&] {
                (void)ImageViewCommand(View(), kSizePrint);
                Pump();
            }));
        ASSERT_EQ(messages.shown.size(), 1u);
        EXPECT_EQ(messages.shown[0].text, c.message);
        EXPECT_EQ(image->resolutionX, c.resolution);
        EXPECT_EQ(image->resolutionY, c.resolution);
    }
}

// A length the dialog shows is one it takes: at 64 pixels per inch (the
// lowest) 900 pixels print 35.71875 centimetres, shown 35.719 as the
// current and the new height; typed again it is the same height, not a hair
// past the highest (it was refused with "enter a value from 0.953 to
// 35.718"). OK then keeps the picture as it was.
TEST_F(TransformProgramTest, PrintSizeTakesTheLengthItShowsAtTheEndOfItsRange)
{
    if (!HaveImageMagick())
        VISTRL_ORACLE_MISSING("ImageMagick");
    ImageRecord* image = OpenOne(1200, 900);
    ASSERT_NE(image, nullptr);
    ASSERT_EQ(ImageSetResolution(image, 64, 64), kStatusOk);
    ASSERT_TRUE(Dispatch(kCmdUnitsCentimetres));
    const TmmHandle version = image->buffers[0].storeHandle;
    std::string oldHeight, height, width;
    messages.shown.clear();
    ASSERT_TRUE(RunAnswering(
        "Print Size",
        [&](PDialog* d) {
            oldHeight = Label(d, kPrintOldHeight);
            height = Text(d, kPrintHeight);
            Type(d, kPrintHeight, height);
            width = Text(d, kPrintWidth);
            Click(d, IDOK);
        },
        [&] {
            (void)ImageViewCommand(View(), kSizePrint);
            Pump();
        }));
    EXPECT_EQ(oldHeight, "35.719");
    EXPECT_EQ(height, "35.719");
    EXPECT_EQ(width, "47.625");
    EXPECT_TRUE(messages.shown.empty()) << messages.shown[0].text;
    EXPECT_EQ(image->resolutionX, 64);
    EXPECT_EQ(image->resolutionY, 64);
    EXPECT_EQ(image->buffers[0].storeHandle, version) << "an undo step";
}

// A length Print Size can give is the length the picture then prints at:
// opened again, the dialog shows the figure typed, in centimetres as in
// inches, the ends of the range included (2400 pixels per inch gives 0.127
// centimetres to 120 pixels). The picture keeps whole pixels per inch: a
// length between two of them takes the nearest (4.762 centimetres, 64.007
// per inch, gives 64). Each is one undo step, which brings back the 72 per
// inch.
TEST_F(TransformProgramTest, PrintSizeGivesTheLengthTyped)
{
    if (!HaveImageMagick())
        VISTRL_ORACLE_MISSING("ImageMagick");
    ImageRecord* image = OpenOne(120, 90);
    ASSERT_NE(image, nullptr);
    ASSERT_EQ(ImageSetResolution(image, 72, 72), kStatusOk);
    const Pixels before = Read(image);
    struct Case {
        std::uint32_t units;
        const char* typed;
        int resolution;
        const char* width;  // shown when the dialog opens again; null: not the figure typed
        const char* height;
    } const cases[] = {
        {kCmdUnitsCentimetres, "2.54", 120, "2.540", "1.905"},
        {kCmdUnitsInches, "1.5", 80, "1.500", "1.125"},
        {kCmdUnitsCentimetres, "0.127", 2400, "0.127", nullptr},
        {kCmdUnitsCentimetres, "4.762", 64, nullptr, nullptr},
        {kCmdUnitsPixels, "60", 144, nullptr, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.typed);
        ASSERT_TRUE(Dispatch(c.units));
        messages.shown.clear();
        ASSERT_TRUE(RunAnswering(
            "Print Size",
            [&](PDialog* d) {
                Type(d, kPrintWidth, c.typed);
                Click(d, IDOK);
            },
            [&] {
                (void)ImageViewCommand(View(), kSizePrint);
                Pump();
            }));
        EXPECT_TRUE(messages.shown.empty());
        EXPECT_EQ(image->resolutionX, c.resolution);
        EXPECT_EQ(image->resolutionY, c.resolution);
        EXPECT_EQ(image->buffers[0].resolutionX, c.resolution);
        EXPECT_EQ(image->buffers[0].resolutionY, c.resolution);
        std::string width, height;
        ASSERT_TRUE(RunAnswering(
            "Print Size",
            [&](PDialog* d) {
                width = Text(d, kPrintWidth);
                height = Text(d, kPrintHeight);
                Click(d, IDCANCEL);
            },
            [&] {
                (void)ImageViewCommand(View(), kSizePrint);
                Pump();
            }));
        if (c.width) {
            EXPECT_EQ(width, c.width);
        }
        if (c.height) {
            EXPECT_EQ(height, c.height);
        }
        ASSERT_TRUE(Dispatch(kCmdUndo));
        EXPECT_EQ(image->resolutionX, 72);
        EXPECT_EQ(image->resolutionY, 72);
    }
    EXPECT_EQ(image->width, 120);
    EXPECT_TRUE(Read(image) == before);
}

// With the proportions kept, a width whose height would be no size (12
// pixels of a 40 by 30 picture make 9 of height) is refused at OK as the
// figure typed: the message names that figure and the widths that can be
// typed, the focus goes to it, and the height, emptied, is not blamed. The
// same from the height. Without the proportions, an emptied field is named
// by its label, the message beginning with no blank.
TEST_F(TransformProgramTest, ResampleWithTheProportionsKeptRefusesTheFigureTypedNotTheFieldItEmptied)
{
    if (!HaveImageMagick())
        VISTRL_ORACLE_MISSING("ImageMagick");
    ImageRecord* image = OpenOne(40, 30);
    ASSERT_NE(image, nullptr);
    const TmmHandle version = image->buffers[0].storeHandle;
    struct Case {
        int field;
        const char* typed;
        int partner;
        bool unlink;  // Keep the proportions is unticked after typing
        int refused;  // the field the message is about
        const char* message;
    } const cases[] = {
        // (13 x 30 + 20) / 40 = 10; (12 x 30 + 20) / 40 = 9.
        {kResampleWidth, "12", kResampleHeight, false, kResampleWidth,
         "12 is out of range: enter a value from 13 to 32767."},
        // A height takes 10 pixels at least; (24575 x 40 + 15) / 30 = 32767
        // and (24576 x 40 + 15) / 30 = 32768.
        {kResampleHeight, "7", kResampleWidth, false, kResampleHeight,
         "7 is out of range: enter a value from 10 to 24575."},
        {kResampleHeight, "30000", kResampleWidth, false, kResampleHeight,
         "30000 is out of range: enter a value from 10 to 24575."},
        {kResampleWidth, "12", kResampleHeight, true, kResampleHeight,
         "Height is empty: enter a value from 10 to 32767."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.typed) + (c.unlink ? " unlinked" : ""));
        bool focused = false;
        std::string partner, kept;
        messages.shown.clear();
        ASSERT_TRUE(DispatchAnswering(kCmdResample, "Resample", [&](PDialog* d) {
            ASSERT_TRUE(Control<QCheckBox>(d, kResampleKeepProportions)->isChecked());
            Type(d, c.field, c.typed);
            partner = Text(d, c.partner);
            if (c.unlink)
                Click(d, kResampleKeepProportions);
            Click(d, IDOK);
            focused = d->focusWidget() == Control<QLineEdit>(d, c.refused);
            kept = Text(d, c.refused);
            if (c.unlink)
                Click(d, kResampleKeepProportions);
            Click(d, IDCANCEL);
        }));
        EXPECT_EQ(partner, "");
        ASSERT_EQ(messages.shown.size(), 1u);
        EXPECT_EQ(messages.shown[0].text, c.message);
        EXPECT_TRUE(focused);
        EXPECT_EQ(kept, c.refused == c.field ? c.typed : "");
        EXPECT_EQ(image->width, 40);
        EXPECT_EQ(image->buffers[0].storeHandle, version);
    }

    // The ends the message names are taken: 13 pixels wide make 10 high.
    EXPECT_TRUE(DispatchAnswering(kCmdResample, "Resample", [&](PDialog* d) {
        Type(d, kResampleWidth, "13");
        Click(d, IDOK);
    }));
    EXPECT_EQ(image->width, 13);
    EXPECT_EQ(image->height, 10);
}

// With the proportions kept, a height typed below the heights it takes
// fills the width with a figure below the widths: 9 pixels of height on a
// 40 by 30 picture show a width of 12. OK blames the height typed, with the
// heights it takes, and focuses it; the width the program wrote is not
// named. Before, the message said "12 is out of range" on the width. The
// same in centimetres (0.3 cm of height at 72 per inch shows 0.423 cm of
// width) and from the width (an enlargement past what the height takes).
TEST_F(TransformProgramTest, ResampleBlamesTheFigureTypedNotThePartnerItFilledOutOfRange)
{
    if (!HaveImageMagick())
        VISTRL_ORACLE_MISSING("ImageMagick");
    ImageRecord* image = OpenOne(40, 30);
    ASSERT_NE(image, nullptr);
    ASSERT_EQ(ImageSetResolution(image, 72, 72), kStatusOk);
    const TmmHandle version = image->buffers[0].storeHandle;
    struct Case {
        std::uint32_t units;
        int field;
        const char* typed;
        int partner;
        const char* filled;  // what the partner shows
        const char* message;
    } const cases[] = {
        {kCmdUnitsPixels, kResampleHeight, "9", kResampleWidth, "12",
         "9 is out of range: enter a value from 10 to 24575."},
        {kCmdUnitsCentimetres, kResampleHeight, "0.3", kResampleWidth, "0.423",
         "0.3 is out of range: enter a value from 0.353 to 866.951."},
        // 40000 pixels of width make 30000 of height; the width takes 13 to 32767.
        {kCmdUnitsPixels, kResampleWidth, "40000", kResampleHeight, "30000",
         "40000 is out of range: enter a value from 13 to 32767."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.typed);
        ASSERT_TRUE(Dispatch(c.units));
        bool focused = false;
        std::string filled, kept;
        messages.shown.clear();
        ASSERT_TRUE(DispatchAnswering(kCmdResample, "Resample", [&](PDialog* d) {
            ASSERT_TRUE(Control<QCheckBox>(d, kResampleKeepProportions)->isChecked());
            Type(d, c.field, c.typed);
            filled = Text(d, c.partner);
            Click(d, IDOK);
            focused = d->focusWidget() == Control<QLineEdit>(d, c.field);
            kept = Text(d, c.field);
            Click(d, IDCANCEL);
        }));
        EXPECT_EQ(filled, c.filled);
        ASSERT_EQ(messages.shown.size(), 1u);
        EXPECT_EQ(messages.shown[0].text, c.message);
        EXPECT_TRUE(focused) << "the field typed in has the focus";
        EXPECT_EQ(kept, c.typed);
        EXPECT_EQ(image->width, 40);
        EXPECT_EQ(image->buffers[0].storeHandle, version);
    }
}

// The picture keeps whole pixels per inch: a resolution typed between two
// takes the nearest, not the one below. 300 per inch show as 118.11 per
// centimetre, and 118.11 typed back gives 300 again (it gave 299); 150.6 per
// inch gives 151, 150.4 gives 150.
TEST_F(TransformProgramTest, TheResolutionDialogTakesTheNearestWholeResolution)
{
    if (!HaveImageMagick())
        VISTRL_ORACLE_MISSING("ImageMagick");
    ImageRecord* image = OpenOne(40, 30);
    ASSERT_NE(image, nullptr);
    struct Case {
        std::uint32_t units;
        const char* typed;
        int resolution;
    } const cases[] = {
        {kCmdUnitsCentimetres, "118.11", 300},
        {kCmdUnitsInches, "150.6", 151},
        {kCmdUnitsInches, "150.4", 150},
        {kCmdUnitsCentimetres, "25.2", 64},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.typed);
        ASSERT_EQ(ImageSetResolution(image, 72, 72), kStatusOk);
        // Each row opens the dialog in the unit of Options > Units.
        SizeDialogsResetForTests();
        ASSERT_TRUE(Dispatch(c.units));
        messages.shown.clear();
        ASSERT_TRUE(DispatchAnswering(kCmdResolution, "Resolution", [&](PDialog* d) {
            ASSERT_TRUE(Control<QCheckBox>(d, kResolutionLinked)->isChecked());
            Type(d, kResolutionX, c.typed);
            Click(d, IDOK);
        }));
        EXPECT_TRUE(messages.shown.empty());
        EXPECT_EQ(image->resolutionX, c.resolution);
        EXPECT_EQ(image->resolutionY, c.resolution);
        EXPECT_EQ(image->buffers[0].resolutionX, c.resolution);
    }
}

// Linked, the vertical resolution follows every figure typed in the
// horizontal one, one out of range too: 2401 per inch shows 2401 on both
// sides (it showed 240, the last figure in range), and OK refuses the
// figure typed, naming the resolutions it takes. An emptied horizontal
// empties the vertical.
TEST_F(TransformProgramTest, TheResolutionLinkCopiesAFigureOutOfRangeAndOkRefusesIt)
{
    if (!HaveImageMagick())
        VISTRL_ORACLE_MISSING("ImageMagick");
    ImageRecord* image = OpenOne(40, 30);
    ASSERT_NE(image, nullptr);
    ASSERT_EQ(ImageSetResolution(image, 72, 72), kStatusOk);
    ASSERT_TRUE(Dispatch(kCmdUnitsInches));
    std::string linked, emptied;
    bool focused = false;
    messages.shown.clear();
    ASSERT_TRUE(DispatchAnswering(kCmdResolution, "Resolution", [&](PDialog* d) {
        ASSERT_TRUE(Control<QCheckBox>(d, kResolutionLinked)->isChecked());
        Type(d, kResolutionX, "");
        emptied = Text(d, kResolutionY);
        Type(d, kResolutionX, "2401");
        linked = Text(d, kResolutionY);
        Click(d, IDOK);
        focused = d->focusWidget() == Control<QLineEdit>(d, kResolutionX);
        Click(d, IDCANCEL);
    }));
    EXPECT_EQ(emptied, "");
    EXPECT_EQ(linked.rfind("2401", 0), 0u) << linked;
    ASSERT_EQ(messages.shown.size(), 1u);
    EXPECT_EQ(messages.shown[0].text.rfind("2401 is out of range", 0), 0u) << messages.shown[0].text;
    EXPECT_TRUE(focused);
    EXPECT_EQ(image->resolutionX, 72);
    EXPECT_EQ(image->resolutionY, 72);
}

// OK in the resolution dialog keeps its unit and its link for the next
// time it opens, over the unit Options > Units would give it; Cancel keeps
// neither.
TEST_F(TransformProgramTest, TheResolutionDialogRemembersItsUnitAndLinkAtOk)
{
    if (!HaveImageMagick())
        VISTRL_ORACLE_MISSING("ImageMagick");
    ImageRecord* image = OpenOne(40, 30);
    ASSERT_NE(image, nullptr);
    ASSERT_EQ(ImageSetResolution(image, 72, 72), kStatusOk);
    ASSERT_TRUE(Dispatch(kCmdUnitsInches));
    // The unit list's order: per inch, per centimetre.
    constexpr int kPerInchItem = 0, kPerCentimetreItem = 1;
    struct Seen {
        int unit = -1;
        bool linked = false;
        std::string x, unitName;
    };
    const auto open = [&](const std::function<void(PDialog*)>& act) {
        Seen seen;
        EXPECT_TRUE(DispatchAnswering(kCmdResolution, "Resolution", [&](PDialog* d) {
            auto* units = Control<QComboBox>(d, kResolutionUnits);
            auto* link = Control<QCheckBox>(d, kResolutionLinked);
            ASSERT_TRUE(units && link);
            seen = {units->currentIndex(), link->isChecked(), Text(d, kResolutionX),
                    Label(d, kResolutionUnitNameFirst)};
            act(d);
        }));
        return seen;
    };
    const auto perCentimetreUnlinked = [&](PDialog* d) {
        auto* units = Control<QComboBox>(d, kResolutionUnits);
        units->setFocus();
        QTest::keyClick(units, Qt::Key_Down);
        EXPECT_EQ(units->currentIndex(), kPerCentimetreItem);
        Click(d, kResolutionLinked);
        EXPECT_FALSE(Control<QCheckBox>(d, kResolutionLinked)->isChecked());
    };
    const std::string perInch = UnitsLoadName(kUnitPixelsPerInch), perCm = UnitsLoadName(kUnitPixelsPerCentimetre);

    Seen seen = open([&](PDialog* d) {
        perCentimetreUnlinked(d);
        Click(d, IDCANCEL);
    });
    EXPECT_EQ(seen.unit, kPerInchItem);
    EXPECT_TRUE(seen.linked);
    EXPECT_EQ(seen.unitName, perInch);

    // OK with the resolutions as they were: nothing changes but the choices.
    seen = open([&](PDialog* d) {
        perCentimetreUnlinked(d);
        Click(d, IDOK);
    });
    EXPECT_EQ(seen.unit, kPerInchItem) << "Cancel kept the unit";
    EXPECT_TRUE(seen.linked) << "Cancel kept the link";
    EXPECT_EQ(seen.x, "72.000");
    EXPECT_EQ(image->resolutionX, 72);

    // Options > Units still says inches and the two resolutions are equal:
    // the unit and the link chosen win.
    seen = open([&](PDialog* d) {
        Type(d, kResolutionX, "40");
        Click(d, IDOK);
    });
    EXPECT_EQ(seen.unit, kPerCentimetreItem);
    EXPECT_FALSE(seen.linked);
    EXPECT_EQ(seen.unitName, perCm);
    EXPECT_EQ(seen.x, "28.346");  // 72 per inch
    // 40 per centimetre are 101.6 per inch, kept as the nearest whole 102;
    // the vertical one, unlinked, stays.
    EXPECT_EQ(image->resolutionX, 102);
    EXPECT_EQ(image->resolutionY, 72);

    // Linked at OK, the link stays on also for two resolutions that differ.
    (void)open([&](PDialog* d) {
        Click(d, kResolutionLinked);
        Click(d, IDOK);
    });
    EXPECT_EQ(image->resolutionY, 102);
    ASSERT_EQ(ImageSetResolution(image, 100, 50), kStatusOk);
    seen = open([&](PDialog* d) { Click(d, IDCANCEL); });
    EXPECT_EQ(seen.unit, kPerCentimetreItem);
    EXPECT_TRUE(seen.linked);
    EXPECT_EQ(seen.x, "39.370");  // 100 per inch
}

// The sizes show a length to the thousandths it is kept in, truly rounded
// (40 pixels at 72 per inch are 0.5556 inches, shown 0.556, never 0.55560),
// and OK with the figures shown, untouched or typed again, keeps the picture
// as it was: no new size, no new resolution, no undo step.
TEST_F(TransformProgramTest, TheSizeDialogsShowTrueThousandthsAndOkWithThemKeepsThePicture)
{
    if (!HaveImageMagick())
        VISTRL_ORACLE_MISSING("ImageMagick");
    ImageRecord* image = OpenOne(40, 30);
    ASSERT_NE(image, nullptr);
    ASSERT_EQ(ImageSetResolution(image, 72, 72), kStatusOk);
    ASSERT_TRUE(Dispatch(kCmdUnitsInches));
    struct Case {
        int code;
        const char* caption;
        int oldWidth, width, height;
    } const cases[] = {
        {kSizeResample, "Resample", kResampleOldWidth, kResampleWidth, kResampleHeight},
        {kSizeCanvas, "Canvas Size", kCanvasOldWidth, kCanvasWidth, kCanvasHeight},
        {kSizePrint, "Print Size", kPrintOldWidth, kPrintWidth, kPrintHeight},
    };
    const TmmHandle version = image->buffers[0].storeHandle;
    for (const Case& c : cases) {
        for (const bool typed : {false, true}) {
            SCOPED_TRACE(std::string(c.caption) + (typed ? " typed" : " untouched"));
            std::string oldWidth, width, height;
            ASSERT_TRUE(RunAnswering(
                c.caption,
                [&](PDialog* d) {
                    oldWidth = Label(d, c.oldWidth);
                    width = Text(d, c.width);
                    height = Text(d, c.height);
                    if (typed) {
                        Type(d, c.width, width);
                        Type(d, c.height, height);
                    }
                    Click(d, IDOK);
                },
                [&] {
                    (void)ImageViewCommand(View(), c.code);
                    Pump();
                }));
            EXPECT_EQ(oldWidth, "0.556");
            EXPECT_EQ(width, "0.556");
            EXPECT_EQ(height, "0.417");
            EXPECT_EQ(image->width, 40);
            EXPECT_EQ(image->height, 30);
            EXPECT_EQ(image->resolutionX, 72);
            EXPECT_EQ(image->resolutionY, 72);
            EXPECT_EQ(image->buffers[0].storeHandle, version) << "a new undo step";
        }
    }

    // The rotate dialog's angle, in tenths of a degree, shows its one decimal.
    std::string angle;
    EXPECT_TRUE(DispatchAnswering(kCmdRotateAngle, "Rotate", [&](PDialog* d) {
        angle = Text(d, kRotateAngle);
        Click(d, IDCANCEL);
    }));
    EXPECT_EQ(angle, "45.0");
}

}  // namespace
}  // namespace image_view_program

}  // namespace transform_test
