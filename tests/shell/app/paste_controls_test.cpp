// The floating piece's paste controls in the running program: Edit > Paste
// Controls on an image with a lifted piece shows the options (opacity 100,
// mode 0, every range 0..255 the first time), changes them live, links the
// colour channels, records them in the journal on OK and puts them back on
// Cancel.
#include "tests/shell/app/image_view_fixture.h"

#include <QTimer>

#include <cstring>

#include "dialogs/dialog.h"
#include "document/floating_piece.h"
#include "document/journal.h"
#include "operations/filter_context.h"
#include "operations/ui/floating_options_dialog.h"
#include "platform/dialog_box.h"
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

}  // namespace
}  // namespace image_view_program

}  // namespace paste_controls_test
