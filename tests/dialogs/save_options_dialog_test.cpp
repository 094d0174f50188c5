// The TIFF save options, driven as a user would: the starting button, the
// buttons the image's depth allows, and the flags OK writes.
#include "dialogs/save_options_dialog.h"

#include "tests/dialogs/support/shell_dialogs.h"

#include "document/image_record.h"
#include "formats/format_codes.h"

namespace {

class SaveOptionsDialogTest : public ShellDialogTest {
protected:
    static ImageRecord Record(int depth, std::uint32_t flags)
    {
        ImageRecord r{};
        r.buffers[0].depth = static_cast<std::int16_t>(depth);
        r.bitsPerPixel = static_cast<std::int16_t>(depth);
        r.formatFlags = flags;
        return r;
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
        EXPECT_FALSE(jpegEnabled);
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

}  // namespace
