// The floating piece's paste controls in the running program: Edit > Paste
// Controls on an image with a lifted piece shows the options (opacity 100,
// mode 0, every range 0..255 the first time), changes them live, links the
// colour channels, records them in the journal on OK and puts them back on
// Cancel.
#include "tests/shell/app/image_view_fixture.h"

#include <QTest>
#include <QTimer>

#include <cstring>

#include "dialogs/dialog.h"
#include "document/floating_piece.h"
#include "document/journal.h"
#include "operations/filter_context.h"
#include "operations/ui/floating_options_dialog.h"
#include "platform/dialog_box.h"
#include "platform/qt/pdialog.h"
#include "platform/strings.h"
#include "store/plane_access.h"
#include "tests/support/test_scope.h"
#include "tests/support/oracle.h"

namespace paste_controls_test {
using namespace ::image_view_program;

namespace image_view_program {
namespace {

class PasteControlsTest : public ProgramFixture {
protected:
    bool OpenWithPiece()
    {
        const std::string path = files.path() + "/piece.tif";
        if (!WritePicture(path, "TIFF", 30, 20))
            return false;
        doc_ = StartOnFile(path);
        app_ = App();
        image_ = doc_ ? doc_->Image() : nullptr;
        if (!RecordJournal(image_))
            return false;
        // Every run of the program starts from the defaults.
        FloatingSetDefaults(FloatingOptions{});
        if (!app_->router().Dispatch(32788))
            return false;
        return ImageMakeFloating(image_, kChannelCodeRgb, kFloatLiftCopy, 0) == kStatusOk && ImageHasFloating(image_);
    }

    // Runs the command with the dialog driven by work, then OK or Cancel.
    bool Run(const std::function<void(Hwnd)>& work, bool ok)
    {
        bool opened = false;
        QTimer::singleShot(0, TestScope(), [&] {
            const DialogHandle h = ToneRangeDialogHandle();
            opened = h != 0;
            if (!h)
                return;
            const Hwnd w = DlgGetHwnd(h);
            work(w);
            SendMsg(w, MakeCommand(ok ? IDOK : IDCANCEL, BN_CLICKED));
        });
        EXPECT_TRUE(app_->router().Dispatch(32787));
        Pump();
        return opened;
    }

    CVstlApp* app_ = nullptr;
    HVImageMFCDoc* doc_ = nullptr;
    ImageRecord* image_ = nullptr;
};

TEST_F(PasteControlsTest, OptionsChangeLiveLinkTheColoursAndAreJournalled)
{
    if (!HaveImageMagick())
        VISTRL_ORACLE_MISSING("ImageMagick");
    ASSERT_TRUE(OpenWithPiece());
    // Lifting the piece is in the journal already.
    const int lifted = image_->journal->Count();

    // The first opening: the defaults; the ranges are closed until asked for.
    std::string opacity;
    int mode = -1;
    bool rangesEnabled = true, rangesAfterExpand = false;
    std::vector<int> ranges;
    ASSERT_TRUE(Run(
        [&](Hwnd w) {
            opacity = GetDlgItemText(w, kPasteOpacityShown);
            mode = ComboBoxControl(w, kPasteMode).GetCurSel();
            rangesEnabled = IsDlgItemEnabled(w, kPastePieceGreenLow);
            SendMsg(w, MakeCommand(static_cast<std::uint32_t>(kPasteExpand), BN_CLICKED));
            rangesAfterExpand = IsDlgItemEnabled(w, kPastePieceGreenLow) && IsDlgItemEnabled(w, kPasteLink);
            for (int id : {kPastePieceGreyLow, kPastePieceGreyHigh, kPasteImageBlueLow, kPasteImageBlueHigh})
                ranges.push_back(GetDlgItemInt(w, id));
        },
        false));
    EXPECT_EQ(opacity, "100");
    EXPECT_EQ(mode, 0);
    EXPECT_FALSE(rangesEnabled);
    EXPECT_TRUE(rangesAfterExpand);
    EXPECT_EQ(ranges, (std::vector<int>{0, 255, 0, 255}));

    // Cancel after changes puts every field back.
    const FloatingOptions before = FloatingGetOptions();
    ASSERT_TRUE(Run(
        [](Hwnd w) {
            SendMsg(w, MakeCommand(static_cast<std::uint32_t>(kPasteExpand), BN_CLICKED));
            SetDlgItemText(w, kPastePieceGreenLow, "40");
            ComboBoxControl(w, kPasteMode).SetCurSel(2);
            SendMsg(w, MakeCommand(static_cast<std::uint32_t>(kPasteMode), CBN_SELCHANGE));
        },
        false));
    EXPECT_EQ(std::memcmp(&FloatingGetOptions(), &before, sizeof before), 0);
    EXPECT_EQ(image_->journal->Count(), lifted);

    // With the link set, the green piece range 20..200 goes to red and blue
    // too; the image's ranges stay; OK records the 44 bytes.
    FloatingOptions seenLive{};
    ASSERT_TRUE(Run(
        [&seenLive](Hwnd w) {
            SendMsg(w, MakeCommand(static_cast<std::uint32_t>(kPasteExpand), BN_CLICKED));
            CheckDlgButton(w, kPasteLink, BST_CHECKED);
            SendMsg(w, MakeCommand(static_cast<std::uint32_t>(kPasteLink), BN_CLICKED));
            SetDlgItemText(w, kPastePieceGreenLow, "20");
            SetDlgItemText(w, kPastePieceGreenHigh, "200");
            SetDlgItemText(w, kPasteImageGreyHigh, "90");  // the red of the image, linked too
            ComboBoxControl(w, kPasteMode).SetCurSel(1);
            SendMsg(w, MakeCommand(static_cast<std::uint32_t>(kPasteMode), CBN_SELCHANGE));
            seenLive = FloatingGetOptions();
        },
        true));
    const FloatingOptions& o = FloatingGetOptions();
    EXPECT_EQ(std::memcmp(&seenLive, &o, sizeof o), 0) << "the options change while the dialog is open";
    EXPECT_EQ(o.mode, 1);
    EXPECT_EQ(o.opacity, 100);
    EXPECT_EQ(o.colourFlag, 1);
    for (int k = 1; k <= 3; ++k) {
        EXPECT_EQ(o.pieceRanges[k][0], 20) << k;
        EXPECT_EQ(o.pieceRanges[k][1], 200) << k;
        EXPECT_EQ(o.imageRanges[k][0], 0) << k;
        EXPECT_EQ(o.imageRanges[k][1], 90) << k;
    }
    EXPECT_EQ(o.pieceRanges[0][0], 0) << "the grey pair is not a colour's";
    EXPECT_EQ(o.pieceRanges[0][1], 255);

    ASSERT_EQ(image_->journal->Count(), lifted + 1);
    const JournalEntry* e = image_->journal->Last();
    ASSERT_NE(e, nullptr);
    ASSERT_EQ(e->length, 44);
    const auto* p = reinterpret_cast<const std::uint8_t*>(e->Payload());
    auto word = [p](int at) { return p[at] | (p[at + 1] << 8); };
    EXPECT_EQ(word(4), 100);
    EXPECT_EQ(word(8), 1);
    EXPECT_EQ(word(10), 1);
    for (int k = 1; k <= 3; ++k) {
        EXPECT_EQ(word(12 + 4 * k), 20);
        EXPECT_EQ(word(14 + 4 * k), 200);
        EXPECT_EQ(word(28 + 4 * k), 0);
        EXPECT_EQ(word(30 + 4 * k), 90);
    }
}

// The ranges by hand: the piece's red range dragged on its slider and typed
// into its edit, each moving the other, and the view showing the piece only
// where its red lies in the range (the image elsewhere); the button that
// opened the ranges closes them again. Cancel puts the range back.
TEST_F(PasteControlsTest, RangesWorkByThumbAndByEditAndChangeTheBlend)
{
    if (!HaveImageMagick())
        VISTRL_ORACLE_MISSING("ImageMagick");
    ASSERT_TRUE(OpenWithPiece());
    // The piece: red rising across it, no green, full blue; the image keeps
    // its pattern under it.
    const ImageBuffer& piece = image_->buffers[kPlaneFloating - 1];
    const int w = piece.width, h = piece.height;
    auto pieceRed = [](int x) { return static_cast<std::uint8_t>(std::min(255, x * 9)); };
    std::vector<std::uint8_t> rgb(static_cast<std::size_t>(w) * h * 3);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            std::uint8_t* p = &rgb[(static_cast<std::size_t>(y) * w + x) * 3];
            p[0] = pieceRed(x);
            p[1] = 0;
            p[2] = 255;
        }
    ASSERT_GE(TmmSelectPlane(piece.storeHandle), 0);
    ASSERT_EQ(TmmWriteMasked(rgb.data(), 0, 0, static_cast<std::uint16_t>(h), static_cast<std::uint16_t>(w), 7),
              kStatusOk);
    const Hwnd view = ViewOf(doc_)->hwnd();
    // Inside the piece's outline: the piece where its red is in [low, high].
    auto shownWrong = [&](int low, int high) {
        Pump();
        int wrong = 0;
        for (int y = 2; y < h - 2; ++y)
            for (int x = 2; x < w - 2; ++x) {
                const bool in = pieceRed(x) >= low && pieceRed(x) <= high;
                const Rgb8 image = PatternPixel(x, y);
                const Rgb8 want = in ? Rgb8{ScreenGamma(pieceRed(x)), 0, 255}
                                     : Rgb8{ScreenGamma(image.r), ScreenGamma(image.g), ScreenGamma(image.b)};
                wrong += !(Shown(view, x, y) == want);
            }
        return wrong;
    };

    int draggedLow = -1, wrongAfterDrag = -1, typedThumb = -1, wrongAfterTyping = -1;
    std::string lowShown, expandText, collapsedText;
    bool rangesOffAfterClosing = false;
    ASSERT_TRUE(Run(
        [&](Hwnd dlg) {
            const DialogHandle handle = ToneRangeDialogHandle();
            QWidget* dialog = PDialog::FromHwnd(dlg);
            ASSERT_TRUE(QTest::qWaitForWindowExposed(dialog, kPatienceMs));
            SendMsg(dlg, MakeCommand(static_cast<std::uint32_t>(kPasteExpand), BN_CLICKED));
            expandText = GetDlgItemText(dlg, kPasteExpand);
            Pump();
            BitmapSliderState* red = DlgSliderState(handle, kPastePieceGreySlider);
            ASSERT_NE(red, nullptr);
            ASSERT_NE(DlgSliderState(handle, kPasteImageBlueSlider), nullptr);
            const int length = red->trackRight - red->trackLeft;
            const int y = red->top + 10;
            const int to = red->trackLeft + (length * 100 + 128) / 256;
            QTest::mousePress(dialog, Qt::LeftButton, {}, QPoint(red->trackLeft, y));
            for (int i = 1; i <= 5; ++i)
                QTest::mouseMove(dialog, QPoint(red->trackLeft + (to - red->trackLeft) * i / 5, y));
            QTest::mouseRelease(dialog, Qt::LeftButton, {}, QPoint(to, y));
            draggedLow = FloatingGetOptions().pieceRanges[1][0];
            lowShown = GetDlgItemText(dlg, kPastePieceGreyLow);
            wrongAfterDrag = shownWrong(draggedLow, 255);

            SetDlgItemText(dlg, kPastePieceGreyHigh, "180");
            typedThumb = DlgGetSliderPos(handle, kPastePieceGreySlider, kDlgThumbSecond);
            wrongAfterTyping = shownWrong(draggedLow, 180);

            SendMsg(dlg, MakeCommand(static_cast<std::uint32_t>(kPasteExpand), BN_CLICKED));
            collapsedText = GetDlgItemText(dlg, kPasteExpand);
            rangesOffAfterClosing = !IsDlgItemEnabled(dlg, kPastePieceGreyLow);
        },
        false));
    EXPECT_NEAR(draggedLow, 100, 1);
    EXPECT_EQ(lowShown, std::to_string(draggedLow));
    EXPECT_EQ(wrongAfterDrag, 0);
    EXPECT_EQ(typedThumb, 180);
    EXPECT_EQ(wrongAfterTyping, 0);
    EXPECT_EQ(expandText, LoadResString(kStringPasteRangesClose));
    EXPECT_EQ(collapsedText, LoadResString(kStringPasteRangesOpen));
    EXPECT_TRUE(rangesOffAfterClosing);
    // Cancelled: the range is whole again.
    EXPECT_EQ(FloatingGetOptions().pieceRanges[1][0], 0);
    EXPECT_EQ(FloatingGetOptions().pieceRanges[1][1], 255);
}

}  // namespace
}  // namespace image_view_program

}  // namespace paste_controls_test
