// The New-image dialog driven as a user would, the record it fills and the
// storage it reserves; the open chooser and the about box.
#include "shell/new_image_dialog.h"

#include "tests/dialogs/support/shell_dialogs.h"
#include "tests/document/storage_fixture.h"

#include <QDialogButtonBox>

#include "dialogs/about_box.h"
#include "shell/folder_dialog.h"
#include "shell/open_chooser.h"
#include "platform/dc.h"
#include "platform/profile.h"
#include "platform/qt/common_dialogs.h"
#include "services/app_services.h"
#include "services/preferences.h"
#include "services/ports.h"
#include "store/file_spec.h"
#include "tests/support/test_scope.h"

namespace new_image_dialog_test {

namespace {

constexpr const char* kCaption = "New Image";

class NewImageTest : public ShellDialogTest {
protected:
    void SetUp() override
    {
        ShellDialogTest::SetUp();
        // Pixels go with pixels per inch where the locale measures in inches.
        previousLocale_ = GetLocaleInfo();
        LocaleInfo us = previousLocale_;
        us.measurement = kMeasureUs;
        us.decimal = ".";
        SetLocaleInfo(us);
        NewImageResetForTests();
        HVAppServices::SetDefaultUnits(kUnitInches);
        folder_ = MakeStorageTempFolder();
        ASSERT_FALSE(folder_.empty());
        ImageRegistryResetForTests();
        // Room for an ordinary picture, not for the largest.
        TmmSetSpillDrives(std::vector<std::string>{folder_});
        std::array<std::uint64_t, kTmmMaxSpillFiles> minimum{}, reserve{};
        minimum[0] = 8192;
        reserve[0] = std::uint64_t{1} << 40;  // the spill file may not grow past its minimum
        TmmSetMemoryLimits(1024, 8 * 48, minimum, reserve);
        ASSERT_EQ(ImgBufStartup(), kStatusOk);
        record_ = CreateImageRecord();
        ASSERT_NE(record_, nullptr);
    }
    void TearDown() override
    {
        if (record_) {
            if (record_->buffers[0].storeHandle > 0)
                ImgBufFree(&record_->buffers[0], false, record_->imageId);
            FreeImageRecord(record_);
        }
        ImgBufShutdown();
        ImgBufResetForTests();
        UndoResetForTests();
        TmmMemoryLimitsReset();
        ImageRegistryResetForTests();
        RemoveStorageFolder(folder_);
        AppSubsystems().newImageDialog = nullptr;
        NewImageResetForTests();
        SetLocaleInfo(previousLocale_);
        ShellDialogTest::TearDown();
    }

    int Run(std::function<void(PDialog*)> script, ImageRecord* record)
    {
        return WhileShown(kCaption, std::move(script), [record] { return NewImageDialog(record); });
    }

    static std::string Text(PDialog* d, int id) { return GetDlgItemText(d->hwnd(), id); }
    static void Type(PDialog* d, int id, const std::string& text) { Retype(ControlOf<QLineEdit>(d, id), text); }
    static void Press(PDialog* d, int id) { QTest::mouseClick(ControlOf<QPushButton>(d, id), Qt::LeftButton); }

    std::string folder_;
    ImageRecord* record_ = nullptr;
    LocaleInfo previousLocale_;
};

TEST_F(NewImageTest, TheFirstOpeningShowsTheDefaultsAndOkFillsTheRecordAndReservesItsStorage)
{
    const int result = Run(
        [](PDialog* d) {
            EXPECT_EQ(Text(d, kNewImageWidth), "8.889");  // 640 pixels at 72 per inch
            EXPECT_EQ(Text(d, kNewImageHeight), "6.667");
            EXPECT_EQ(Text(d, kNewImageResolutionX), "72.000");
            EXPECT_EQ(Text(d, kNewImageResolutionY), "72.000");
            EXPECT_EQ(ControlOf<QComboBox>(d, kNewImageUnits)->currentText().toStdString(), UnitsLoadName(kUnitInches));
            EXPECT_EQ(Text(d, kNewImageWidthUnitName), UnitsLoadName(kUnitInches));
            EXPECT_EQ(Text(d, kNewImageHeightUnitName), UnitsLoadName(kUnitInches));
            EXPECT_EQ(Text(d, kNewImageResolutionUnitName), UnitsLoadName(kUnitPixelsPerInch));
            EXPECT_TRUE(ControlOf<QRadioButton>(d, kNewImageRgb)->isChecked());
            EXPECT_FALSE(ControlOf<QRadioButton>(d, kNewImageGrey)->isChecked());
            Press(d, IDOK);
        },
        record_);
    EXPECT_EQ(result, 1);
    const ImageBuffer& b = record_->buffers[0];
    EXPECT_EQ(record_->width, 640);
    EXPECT_EQ(record_->height, 480);
    EXPECT_EQ(record_->imageType, kImageTypeRgb);
    EXPECT_EQ(record_->bitsPerPixel, 24);
    EXPECT_EQ(record_->resolutionX, 72);
    EXPECT_EQ(record_->resolutionY, 72);
    EXPECT_EQ(record_->physicalWidth, 12800);  // twips: 640 / 72 inches
    EXPECT_EQ(record_->physicalHeight, 9600);
    EXPECT_EQ(record_->documentNumber, 1);
    EXPECT_EQ(record_->currentPlane, 1);
    EXPECT_EQ(record_->modified, 0);
    EXPECT_EQ(b.imageType, kImageTypeRgb);
    EXPECT_EQ(b.depth, 24);
    EXPECT_EQ(b.width, 640);
    EXPECT_EQ(b.height, 480);
    EXPECT_EQ(b.bytesPerRow, 1920);
    EXPECT_EQ(b.resolutionX, 72);
    EXPECT_EQ(b.reserved1[0], 12800);
    EXPECT_EQ(b.reserved1[1], 9600);
    EXPECT_EQ(b.x, 0);
    EXPECT_EQ(b.y, 0);
    // The storage is there: a white image of that size.
    ASSERT_GT(b.storeHandle, 0);
    EXPECT_EQ(b.bounds, (Rect16{0, 0, 640, 480}));
    EXPECT_TRUE(messages_.shown.empty());
}

TEST_F(NewImageTest, SizesOutsideTenTo4095PixelsAreRefused)
{
    HVAppServices::SetDefaultUnits(kUnitPixels);
    struct Case {
        const char* width;
        bool accepted;
    };
    for (const Case& c : {Case{"5", false}, Case{"9", false}, Case{"10", true}, Case{"4095", true},
                          Case{"4096", false}, Case{"abc", false}, Case{"1x0", false}}) {
        SCOPED_TRACE(c.width);
        messages_.shown.clear();
        bool stillOpen = false;
        const int result = Run(
            [&](PDialog* d) {
                Type(d, kNewImageWidth, c.width);
                Type(d, kNewImageHeight, "10");
                Press(d, IDOK);
                stillOpen = !c.accepted && ShownDialog(kCaption) != nullptr;
                if (!c.accepted)
                    Press(d, IDCANCEL);
            },
            nullptr);
        EXPECT_EQ(result, c.accepted ? 1 : 0);
        if (c.accepted) {
            EXPECT_EQ(NewImageGetSettings().width, std::atoi(c.width));
            EXPECT_TRUE(messages_.shown.empty());
        } else {
            EXPECT_TRUE(stillOpen);
            ASSERT_EQ(messages_.shown.size(), 1u);
            // Letters are no number; a number is out of range.
            const bool number = std::string(c.width).find_first_not_of("0123456789") == std::string::npos;
            EXPECT_EQ(messages_.shown[0].text, std::string(c.width) +
                                                   (number ? " is out of range" : " is not a number") +
                                                   ": enter a value from 10 to 4095.");
        }
    }
}

TEST_F(NewImageTest, TypeAndResolutionsGiveTheDepthAndThePhysicalSize)
{
    HVAppServices::SetDefaultUnits(kUnitPixels);
    struct Case {
        int radio;
        std::int16_t type;
        std::int16_t depth;
        std::uint16_t bytesPerRow;  // of 600 pixels
    };
    for (const Case& c : {Case{kNewImageGrey, kImageTypeGrey, 8, 600}, Case{kNewImageBitmap, kImageTypeBitmap, 1, 75},
                          Case{kNewImageRgb, kImageTypeRgb, 24, 1800}}) {
        SCOPED_TRACE(c.radio);
        if (record_->buffers[0].storeHandle > 0)
            ImgBufFree(&record_->buffers[0], false, record_->imageId);
        const int result = Run(
            [&](PDialog* d) {
                Type(d, kNewImageWidth, "600");
                Type(d, kNewImageHeight, "300");
                Type(d, kNewImageResolutionX, "300");
                Type(d, kNewImageResolutionY, "150");
                Click(ControlOf<QRadioButton>(d, c.radio));
                Press(d, IDOK);
            },
            record_);
        ASSERT_EQ(result, 1);
        EXPECT_EQ(record_->imageType, c.type);
        EXPECT_EQ(record_->bitsPerPixel, c.depth);
        EXPECT_EQ(record_->buffers[0].depth, c.depth);
        EXPECT_EQ(record_->buffers[0].bytesPerRow, c.bytesPerRow);
        EXPECT_EQ(record_->resolutionX, 300);
        EXPECT_EQ(record_->resolutionY, 150);
        EXPECT_EQ(record_->physicalWidth, 2880);
        EXPECT_EQ(record_->physicalHeight, 2880);
        EXPECT_GT(record_->buffers[0].storeHandle, 0);
    }
}

TEST_F(NewImageTest, PhysicalSizesBeyondSixteenBitsSaturate)
{
    EXPECT_EQ(NewImageTwips(600, 300), 2880);
    EXPECT_EQ(NewImageTwips(2400, 72), 32767);  // 48000 twips do not fit
    EXPECT_EQ(NewImageTwips(4095, 1), 32767);
    EXPECT_EQ(NewImageTwips(1637, 72), 32740);
    NewImageSettings big;
    big.width = 4095;
    big.height = 100;
    big.resolutionX = 1;
    big.resolutionY = 72;
    NewImageFillRecord(record_, big);
    EXPECT_EQ(record_->physicalWidth, 32767);
    EXPECT_EQ(record_->physicalHeight, 2000);
    EXPECT_EQ(record_->buffers[0].reserved1[0], 32767);
}

TEST_F(NewImageTest, ANewResolutionChangesTheShownSizeButNotThePixels)
{
    const int result = Run(
        [](PDialog* d) {
            EXPECT_EQ(Text(d, kNewImageWidth), "8.889");
            Type(d, kNewImageResolutionX, "160");
            EXPECT_EQ(Text(d, kNewImageWidth), "4.000");
            EXPECT_EQ(Text(d, kNewImageHeight), "6.667");  // the vertical resolution is unchanged
            // Centimetres: both units follow the combo.
            auto* units = ControlOf<QComboBox>(d, kNewImageUnits);
            units->setFocus();
            QTest::keyClick(units, Qt::Key_Down);
            EXPECT_EQ(units->currentText().toStdString(), UnitsLoadName(kUnitCentimetres));
            EXPECT_EQ(Text(d, kNewImageWidthUnitName), UnitsLoadName(kUnitCentimetres));
            EXPECT_EQ(Text(d, kNewImageResolutionUnitName), UnitsLoadName(kUnitPixelsPerCentimetre));
            EXPECT_EQ(Text(d, kNewImageWidth), "10.16");
            EXPECT_EQ(Text(d, kNewImageResolutionX), "62.992");
            Press(d, IDOK);
        },
        record_);
    ASSERT_EQ(result, 1);
    EXPECT_EQ(record_->width, 640);
    EXPECT_EQ(record_->height, 480);
    EXPECT_EQ(record_->resolutionX, 160);
    EXPECT_EQ(NewImageGetSettings().lengthUnit, kUnitCentimetres);
}

// Changing the unit and back shows the same figures: the rounded text a unit
// shows is never read back over the exact value.
TEST_F(NewImageTest, UnitsChangedThereAndBackGiveTheFiguresBack)
{
    HVAppServices::SetDefaultUnits(kUnitInches);
    const int result = Run(
        [](PDialog* d) {
            const std::string resolution = Text(d, kNewImageResolutionX);
            const std::string width = Text(d, kNewImageWidth);
            EXPECT_EQ(resolution, "72.000");
            auto* units = ControlOf<QComboBox>(d, kNewImageUnits);
            units->setFocus();
            for (int round = 0; round < 3; ++round) {
                QTest::keyClick(units, Qt::Key_Down);
                ASSERT_EQ(units->currentText().toStdString(), UnitsLoadName(kUnitCentimetres));
                EXPECT_EQ(Text(d, kNewImageResolutionX), "28.346") << round;
                QTest::keyClick(units, Qt::Key_Up);
                ASSERT_EQ(units->currentText().toStdString(), UnitsLoadName(kUnitInches));
                EXPECT_EQ(Text(d, kNewImageResolutionX), resolution) << round;
                EXPECT_EQ(Text(d, kNewImageWidth), width) << round;
            }
            Press(d, IDOK);
        },
        record_);
    ASSERT_EQ(result, 1);
    EXPECT_EQ(record_->resolutionX, 72);
}

TEST_F(NewImageTest, TheNextOpeningShowsWhatOkKeptButNotWhatCancelDid)
{
    HVAppServices::SetDefaultUnits(kUnitPixels);
    Run(
        [](PDialog* d) {
            Type(d, kNewImageWidth, "800");
            Click(ControlOf<QRadioButton>(d, kNewImageGrey));
            Press(d, IDOK);
        },
        nullptr);
    Run(
        [](PDialog* d) {
            Type(d, kNewImageWidth, "1000");
            Press(d, IDCANCEL);
        },
        nullptr);
    std::string width;
    bool grey = false;
    Run(
        [&](PDialog* d) {
            width = Text(d, kNewImageWidth);
            grey = ControlOf<QRadioButton>(d, kNewImageGrey)->isChecked();
            Press(d, IDCANCEL);
        },
        nullptr);
    EXPECT_EQ(width, "800");
    EXPECT_TRUE(grey);
}

TEST_F(NewImageTest, StorageThatCannotBeHadShowsTheMemoryMessageAndAnswersZero)
{
    HVAppServices::SetDefaultUnits(kUnitPixels);
    const int result = Run(
        [](PDialog* d) {
            Type(d, kNewImageWidth, "4095");
            Type(d, kNewImageHeight, "4095");
            Press(d, IDOK);
        },
        record_);
    EXPECT_EQ(result, 0);
    ASSERT_FALSE(messages_.shown.empty());
    EXPECT_EQ(messages_.shown.back().text.rfind(LoadResString(7001), 0), 0u);
    EXPECT_LE(record_->buffers[0].storeHandle, 0);
}

TEST_F(NewImageTest, WithoutAFreeDialogSlotNothingShowsAndTheAnswerIsZero)
{
    std::vector<DialogHandle> held;
    for (int i = 0; i < kDlgMaxDialogs; ++i)
        held.push_back(DlgCreate(0, kNewImageTemplate, nullptr));
    ASSERT_EQ(DlgOpenCount(), kDlgMaxDialogs);
    EXPECT_EQ(NewImageDialog(record_), 0);
    CFileSpec spec;
    EXPECT_EQ(OpenChooserDialog(spec), 0);
    EXPECT_EQ(record_->width, 0);
    EXPECT_TRUE(messages_.shown.empty());
    for (DialogHandle h : held)
        DlgClose(h);
}

TEST_F(NewImageTest, TheApplicationsNewCommandReachesTheDialogThroughItsPort)
{
    // As the program's wiring fills it.
    AppSubsystems().newImageDialog = [](ImageRecord* record) { return NewImageDialog(record) == 1; };
    HVAppServices::SetDefaultUnits(kUnitPixels);
    bool accepted = false;
    WhileShown(
        kCaption,
        [](PDialog* d) {
            Type(d, kNewImageWidth, "320");
            Press(d, IDOK);
        },
        [&] { return accepted = AppSubsystems().newImageDialog(record_); });
    EXPECT_TRUE(accepted);
    EXPECT_EQ(record_->width, 320);
    EXPECT_GT(record_->buffers[0].storeHandle, 0);
    bool refused = true;
    WhileShown(kCaption, [](PDialog* d) { Press(d, IDCANCEL); },
               [&] { return refused = AppSubsystems().newImageDialog(nullptr); });
    EXPECT_FALSE(refused);
}

// ---- the open chooser ---------------------------------------------------------------

class OpenChooserTest : public ShellDialogTest {
protected:
    void SetUp() override
    {
        ShellDialogTest::SetUp();
        OpenChooserResetForTests();
        cwd_ = CurrentFolder();
    }
    void TearDown() override
    {
        OpenChooserSetPhotoCdChooser({});
        OpenChooserResetForTests();
        SetCurrentFolder(cwd_);
        PreferencesResetForTests();
        ShellDialogTest::TearDown();
    }
    int Run(CFileSpec& spec, std::function<void(PDialog*)> script)
    {
        return WhileShown("Open Contact Sheet", std::move(script), [&spec] { return OpenChooserDialog(spec); });
    }
    std::filesystem::path cwd_;
};

TEST_F(OpenChooserTest, ThePhotoCdChoiceRunsTheDiscChooserAndIsRemembered)
{
    int discRuns = 0;
    OpenChooserSetPhotoCdChooser([&discRuns](CFileSpec& spec) {
        ++discRuns;
        spec = CFileSpec("/media/cdrom/PHOTO_CD");
        return 1;
    });
    CFileSpec spec;
    bool photoCdFirst = false;
    EXPECT_EQ(Run(spec,
                  [&](PDialog* d) {
                      photoCdFirst = ControlOf<QRadioButton>(d, kOpenChooserPhotoCd)->isChecked();
                      QTest::mouseClick(ControlOf<QPushButton>(d, IDOK), Qt::LeftButton);
                  }),
              1);
    EXPECT_TRUE(photoCdFirst);
    EXPECT_EQ(discRuns, 1);
    EXPECT_STREQ(spec.GetPath(), "/media/cdrom/PHOTO_CD");

    // "Nothing" answers 0 and is what the next opening shows.
    EXPECT_EQ(Run(spec,
                  [](PDialog* d) {
                      Click(ControlOf<QRadioButton>(d, kOpenChooserNothing));
                      QTest::mouseClick(ControlOf<QPushButton>(d, IDOK), Qt::LeftButton);
                  }),
              0);
    EXPECT_EQ(OpenChooserLastChoice(), kOpenChooserNothing);
    bool nothingChecked = false;
    EXPECT_EQ(Run(spec,
                  [&](PDialog* d) {
                      nothingChecked = ControlOf<QRadioButton>(d, kOpenChooserNothing)->isChecked();
                      Click(ControlOf<QRadioButton>(d, kOpenChooserPhotoCd));
                      QTest::mouseClick(ControlOf<QPushButton>(d, IDCANCEL), Qt::LeftButton);
                  }),
              0);
    EXPECT_TRUE(nothingChecked);
    EXPECT_EQ(OpenChooserLastChoice(), kOpenChooserNothing);  // Cancel keeps the last choice
    EXPECT_EQ(discRuns, 1);
}

// The choice outlives the program: the settings keep it, and the next run's
// first opening shows it.
TEST_F(OpenChooserTest, TheLastChoiceIsKeptForTheNextRun)
{
    MemoryProfile settings;
    Profile* before = ProfileSetCurrent(&settings);
    CFileSpec spec;
    bool photoCdFirst = false;
    EXPECT_EQ(Run(spec,
                  [&](PDialog* d) {
                      photoCdFirst = ControlOf<QRadioButton>(d, kOpenChooserPhotoCd)->isChecked();
                      Click(ControlOf<QRadioButton>(d, kOpenChooserNothing));
                      QTest::mouseClick(ControlOf<QPushButton>(d, IDOK), Qt::LeftButton);
                  }),
              0);
    EXPECT_TRUE(photoCdFirst) << "a first run starts on the Photo CD";
    EXPECT_EQ(settings.getInt(kProfileContactSheet, "Open From", 0), kOpenChooserNothing);

    OpenChooserResetForTests();  // the program started again
    bool nothingChecked = false;
    EXPECT_EQ(Run(spec,
                  [&](PDialog* d) {
                      nothingChecked = ControlOf<QRadioButton>(d, kOpenChooserNothing)->isChecked();
                      QTest::mouseClick(ControlOf<QPushButton>(d, IDCANCEL), Qt::LeftButton);
                  }),
              0);
    EXPECT_TRUE(nothingChecked);
    ProfileSetCurrent(before);
}

TEST_F(OpenChooserTest, TheFolderChoiceAnswersTheChosenFolderWithItsPattern)
{
    const std::string folder = std::filesystem::temp_directory_path().string();
    AppPaths().lastFolder = folder;
    CFileSpec spec;
    QTimer::singleShot(0, TestScope(), [] {
        PDialog* d = ShownDialog("Open Contact Sheet");
        ASSERT_NE(d, nullptr);
        Click(ControlOf<QRadioButton>(d, kOpenChooserFolder));
        // The folder chooser follows once the chooser has closed.
        auto accept = std::make_shared<std::function<void(int)>>();
        *accept = [accept](int tries) {
            for (QWidget* w : QApplication::topLevelWidgets())
                if (auto* c = qobject_cast<FolderChooser*>(w); c && c->isVisible()) {
                    c->findChild<QDialogButtonBox*>()->button(QDialogButtonBox::Ok)->click();
                    *accept = nullptr;
                    return;
                }
            if (tries > 0)
                QTimer::singleShot(10, TestScope(), [accept, tries] { (*accept)(tries - 1); });
        };
        QTimer::singleShot(0, TestScope(), [accept] { (*accept)(kPatienceTurns); });
        QTest::mouseClick(ControlOf<QPushButton>(d, IDOK), Qt::LeftButton);
    });
    EXPECT_EQ(OpenChooserDialog(spec), 1);
    EXPECT_EQ(std::string(spec.GetPath()), folder + "/*.*");
    EXPECT_EQ(OpenChooserLastChoice(), kOpenChooserFolder);
}

// ---- the about box ------------------------------------------------------------------

TEST_F(ShellDialogTest, TheAboutBoxShowsTheProgramsPictureAndClosesWithOk)
{
    int width = 0;
    int height = 0;
    const BlockHandle pixels = LoadBitmapResourcePixels(kAboutBitmap, width, height);
    ASSERT_NE(pixels, 0u);
    const auto* px = static_cast<const std::uint8_t*>(BlockLock(pixels));
    auto pictureAt = [&](int x, int y) {
        const std::size_t at = (static_cast<std::size_t>(y) * width + x) * 4;
        return Rgb(px[at + 1], px[at + 2], px[at + 3]);
    };

    struct Case {
        bool product;
        const char* caption;
    };
    for (const Case& c : {Case{true, "About Vistrl"}, Case{false, "About"}}) {
        SCOPED_TRACE(c.caption);
        ColorRef seen = 0;
        ColorRef expected = 1;
        std::string text;
        const int result = WhileShown(
            c.caption,
            [&](PDialog* d) {
                text = GetDlgItemText(d->hwnd(), kAboutText);
                UpdateWindow(d->hwnd());
                // The picture is centred in its area (and cut to it).
                const Rect16 r = GetDlgItemRect(d->hwnd(), kAboutPicture);
                const int shownWidth = std::min(width, r.right - r.left);
                const int shownHeight = std::min(height, r.bottom - r.top);
                const int left = r.left + (r.right - r.left - shownWidth) / 2;
                const int top = r.top + (r.bottom - r.top - shownHeight) / 2;
                const int sourceX = (width - shownWidth) / 2;
                const int sourceY = (height - shownHeight) / 2;
                Dc* dc = GetDC(d->hwnd());
                ASSERT_NE(dc, nullptr);
                for (const auto& [x, y] : {std::pair{0, 0}, std::pair{shownWidth / 2, shownHeight / 2},
                                          std::pair{shownWidth - 1, shownHeight - 1}}) {
                    seen = dc->GetPixel(left + x, top + y);
                    expected = pictureAt(sourceX + x, sourceY + y);
                    EXPECT_EQ(seen, expected) << x << "," << y;
                }
                ReleaseDC(d->hwnd(), dc);
                QTest::mouseClick(ControlOf<QPushButton>(d, IDOK), Qt::LeftButton);
            },
            [&] { return OnAppAbout(c.product); });
        EXPECT_EQ(result, static_cast<int>(IDOK));
        EXPECT_FALSE(text.empty());
        EXPECT_EQ(seen, expected);
    }
    BlockUnlock(pixels);
    BlockFree(pixels);
}

}  // namespace

}  // namespace new_image_dialog_test
