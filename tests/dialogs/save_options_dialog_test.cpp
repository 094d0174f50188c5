// The TIFF and JPEG save options, driven as a user would: the starting
// button, the buttons the image's depth allows, the quality and the flags OK
// writes.
#include "dialogs/save_options_dialog.h"

#include "tests/dialogs/support/shell_dialogs.h"

#include <QLabel>
#include <QSlider>

#include "document/image_record.h"
#include "formats/format_codes.h"

namespace save_options_dialog_test {

namespace {

class SaveOptionsDialogTest : public ShellDialogTest {
protected:
    void SetUp() override
    {
        ShellDialogTest::SetUp();
        SaveOptionsResetForTests();
    }
    void TearDown() override
    {
        SaveOptionsResetForTests();
        ShellDialogTest::TearDown();
    }
    static ImageRecord Record(int depth, std::uint32_t flags, std::int16_t type = kImageTypeRgb)
    {
        ImageRecord r{};
        r.buffers[0].depth = static_cast<std::int16_t>(depth);
        r.bitsPerPixel = static_cast<std::int16_t>(depth);
        r.imageType = depth == 24 ? std::int16_t{kImageTypeRgb} : depth == 1 ? std::int16_t{kImageTypeBitmap} : type;
        r.formatFlags = flags;
        return r;
    }
    // Runs script on the dialog of that caption once it shows, looking again
    // every few milliseconds for a while (for a dialog that follows another).
    void WhenShown(const std::string& caption, std::function<void(PDialog*)> script, int tries = kPatienceMs / 5)
    {
        QTimer::singleShot(5, TestScope(), [this, caption, script, tries] {
            if (PDialog* d = ShownDialog(caption)) {
                script(d);
                return;
            }
            if (tries > 0)
                WhenShown(caption, script, tries - 1);
            else
                ADD_FAILURE() << caption << " is not shown";
        });
    }
    // The quality shown, then the slider moved to quality, then OK.
    static int ChooseQuality(PDialog* d, int quality)
    {
        const int shown = ControlOf<QSlider>(d, kJpegOptionQuality)->value();
        EXPECT_EQ(ControlOf<QLabel>(d, kJpegOptionQualityValue)->text().toStdString(), std::to_string(shown));
        // As the keys move it: to the start, then a step at a time.
        QSlider* slider = ControlOf<QSlider>(d, kJpegOptionQuality);
        slider->triggerAction(QAbstractSlider::SliderToMinimum);
        for (int q = kJpegQualityMinimum; q < quality; ++q)
            slider->triggerAction(QAbstractSlider::SliderSingleStepAdd);
        EXPECT_EQ(ControlOf<QLabel>(d, kJpegOptionQualityValue)->text().toStdString(), std::to_string(quality));
        Press(d, IDOK);
        return shown;
    }
    static void Press(PDialog* d, int id) { QTest::mouseClick(ControlOf<QPushButton>(d, id), Qt::LeftButton); }
};

TEST(SaveOptionsFlagsTest, ButtonsAndFlagsMapBothWays)
{
    struct Case {
        int button;
        std::uint32_t flags;
    };
    for (const Case& c : {Case{kTiffOptionNone, 0x06}, Case{kTiffOptionPackBits, 0x22}, Case{kTiffOptionCcitt, 0x0A},
                          Case{kTiffOptionLzw, 0x142}, Case{kTiffOptionLzwPredictor, 0x242},
                          Case{kTiffOptionJpeg, 0x82}}) {
        EXPECT_EQ(TiffOptionsFlagsForButton(c.button), c.flags) << c.button;
        EXPECT_EQ(TiffOptionsButtonForFlags(c.flags), c.button) << c.button;
    }
    EXPECT_EQ(TiffOptionsButtonForFlags(0), kTiffOptionNone);
}

TEST_F(SaveOptionsDialogTest, TheChoiceBecomesTheFlagsAndTheDepthDecidesWhatIsOffered)
{
    struct Case {
        const char* name;
        int depth;
        std::uint32_t start;
        int command;
        int click;  // 0: OK as shown
        int shown;
        std::uint32_t flags;
    };
    const Case cases[] = {
        // Plain Save starts from the image's own compression.
        {"save keeps LZW", 24, 0x142, kSaveOptionsCommandSave, 0, kTiffOptionLzw, 0x142},
        // Save As starts from none.
        {"save as starts at none", 24, 0x142, 5005, 0, kTiffOptionNone, 0x06},
        {"predictor", 24, 0, 5005, kTiffOptionLzwPredictor, kTiffOptionNone, 0x242},
        {"ccitt for 1 bit", 1, 0, 5005, kTiffOptionCcitt, kTiffOptionNone, 0x0A},
        {"packbits", 8, 0, 5005, kTiffOptionPackBits, kTiffOptionNone, 0x22},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ImageRecord r = Record(c.depth, c.start);
        bool shownChecked = false;
        bool ccittEnabled = false;
        bool predictorEnabled = false;
        bool jpegEnabled = true;
        const int answer = WhileShown(
            "TIFF Options",
            [&](PDialog* d) {
                shownChecked = ControlOf<QRadioButton>(d, c.shown)->isChecked();
                ccittEnabled = ControlOf<QRadioButton>(d, kTiffOptionCcitt)->isEnabled();
                predictorEnabled = ControlOf<QRadioButton>(d, kTiffOptionLzwPredictor)->isEnabled();
                jpegEnabled = ControlOf<QRadioButton>(d, kTiffOptionJpeg)->isEnabled();
                if (c.click)
                    Click(ControlOf<QRadioButton>(d, c.click));
                Press(d, IDOK);
            },
            [&] { return SaveOptionsDialog(&r, kFormatTiff, c.command); });
        EXPECT_EQ(answer, 1);
        EXPECT_TRUE(shownChecked);
        EXPECT_EQ(ccittEnabled, c.depth == 1);
        EXPECT_EQ(predictorEnabled, c.depth != 1);
        EXPECT_EQ(jpegEnabled, c.depth != 1);
        EXPECT_EQ(r.formatFlags, c.flags);
    }
}

TEST_F(SaveOptionsDialogTest, CancelLeavesTheFlagsAndOtherFormatsAskNothing)
{
    ImageRecord r = Record(24, 0x242);
    const int answer = WhileShown(
        "TIFF Options", [&](PDialog* d) { Press(d, IDCANCEL); },
        [&] { return SaveOptionsDialog(&r, kFormatTiff, 5005); });
    EXPECT_EQ(answer, 0);
    EXPECT_EQ(r.formatFlags, 0x242u);

    // BMP has no options: Save keeps the flags, Save As starts from none.
    EXPECT_EQ(SaveOptionsDialog(&r, kFormatBmp, kSaveOptionsCommandSave), 1);
    EXPECT_EQ(r.formatFlags, 0x242u);
    EXPECT_EQ(SaveOptionsDialog(&r, kFormatBmp, 5005), 1);
    EXPECT_EQ(r.formatFlags, 0u);
}

TEST_F(SaveOptionsDialogTest, JpegAsksTheQualityAndKeepsItForTheNextTime)
{
    // Save As JPEG: the first dialog opens at 90, 60 chosen.
    ImageRecord r = Record(24, 0x00FF0000);
    int shown = 0;
    WhenShown("JPEG Options", [&](PDialog* d) { shown = ChooseQuality(d, 60); });
    EXPECT_EQ(SaveOptionsDialog(&r, kFormatJpeg, 5005), 1);
    EXPECT_EQ(shown, 90);
    EXPECT_EQ(r.formatFlags, 60u << 16);
    EXPECT_EQ(JpegOptionsKeptQuality(), 60);

    // TIFF with JPEG compression asks next, from the kept 60; 75 chosen.
    ImageRecord t = Record(24, 0);
    WhenShown("TIFF Options", [&](PDialog* d) {
        Click(ControlOf<QRadioButton>(d, kTiffOptionJpeg));
        Press(d, IDOK);
    });
    WhenShown("JPEG Options", [&](PDialog* d) { shown = ChooseQuality(d, 75); });
    EXPECT_EQ(SaveOptionsDialog(&t, kFormatTiff, 5005), 1);
    EXPECT_EQ(shown, 60);
    EXPECT_EQ(t.formatFlags, 0x004B0082u);

    // Cancelling the quality cancels the TIFF choice too.
    ImageRecord u = Record(8, 0x142, kImageTypeGrey);
    WhenShown("TIFF Options", [&](PDialog* d) {
        Click(ControlOf<QRadioButton>(d, kTiffOptionJpeg));
        Press(d, IDOK);
    });
    WhenShown("JPEG Options", [&](PDialog* d) { Press(d, IDCANCEL); });
    EXPECT_EQ(SaveOptionsDialog(&u, kFormatTiff, 5005), 0);
    EXPECT_EQ(u.formatFlags, 0x142u);
}

// Several saves in a row (Save All) each ask their options: every dialog
// of the step, the quality after TIFF's JPEG compression too, names the
// file it asks about after its own name; without a file it is as it was.
TEST_F(SaveOptionsDialogTest, EachOptionsDialogNamesTheFileItIsFor)
{
    struct Case {
        const char* name;
        std::int16_t code;
        std::vector<std::string> titles;  // in the order they show
        int tiffChoice = 0;
    };
    const Case cases[] = {
        {"tiff", kFormatTiff, {"TIFF Options - Beach.tif"}},
        {"tiff with jpeg", kFormatTiff, {"TIFF Options - Beach.tif", "JPEG Options - Beach.tif"}, kTiffOptionJpeg},
        {"jpeg", kFormatJpeg, {"JPEG Options - Beach.tif"}},
        {"eps", kFormatEps, {"EPS Options - Beach.tif"}},
        {"wallpaper", kFormatWallpaper, {"Wallpaper Options - Beach.tif"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ImageRecord r = Record(24, 0);
        r.width = 17;  // no screen's size: the wallpaper asks too
        r.height = 5;
        std::vector<std::string> seen;
        for (std::size_t i = 0; i < c.titles.size(); ++i)
            WhenShown(c.titles[i], [&seen, &c, i](PDialog* d) {
                seen.push_back(d->windowTitle().toStdString());
                if (i == 0 && c.tiffChoice)
                    Click(ControlOf<QRadioButton>(d, c.tiffChoice));
                Press(d, IDOK);
            });
        EXPECT_EQ(SaveOptionsDialog(&r, c.code, 5005, "Beach.tif"), 1);
        EXPECT_EQ(seen, c.titles);
    }
    ImageRecord r = Record(24, 0);
    bool plain = false;
    WhenShown("JPEG Options", [&](PDialog* d) {
        plain = true;
        Press(d, IDOK);
    });
    EXPECT_EQ(SaveOptionsDialog(&r, kFormatJpeg, 5005), 1);
    EXPECT_TRUE(plain);
}

TEST_F(SaveOptionsDialogTest, JpegCompressionIsOfferedForGreyAndColourOnly)
{
    struct Case {
        const char* name;
        int depth;
        std::int16_t type;
        bool offered;
    };
    for (const Case& c : {Case{"rgb", 24, kImageTypeRgb, true}, Case{"grey", 8, kImageTypeGrey, true},
                          Case{"indexed", 8, kImageTypeIndexed, false}, Case{"bitmap", 1, kImageTypeBitmap, false},
                          Case{"cmyk", 32, kImageTypeCmyk, false}}) {
        SCOPED_TRACE(c.name);
        // Plain Save of a file saved with JPEG compression.
        ImageRecord r = Record(c.depth, 0x004B0082u, c.type);
        bool enabled = !c.offered;
        bool jpegChecked = !c.offered;
        WhenShown("TIFF Options", [&](PDialog* d) {
            enabled = ControlOf<QRadioButton>(d, kTiffOptionJpeg)->isEnabled();
            jpegChecked = ControlOf<QRadioButton>(d, kTiffOptionJpeg)->isChecked();
            Press(d, IDOK);
        });
        if (c.offered)
            WhenShown("JPEG Options", [&](PDialog* d) { Press(d, IDOK); });
        EXPECT_EQ(SaveOptionsDialog(&r, kFormatTiff, kSaveOptionsCommandSave), 1);
        EXPECT_EQ(enabled, c.offered);
        EXPECT_EQ(jpegChecked, c.offered);
        // An image that cannot take it falls back to no compression.
        EXPECT_EQ(r.formatFlags, c.offered ? 0x005A0082u : 0x06u);
    }
}

}  // namespace

}  // namespace save_options_dialog_test
