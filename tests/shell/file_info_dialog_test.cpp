// The file-information dialogs run on their templates: the texts of every
// kind's items, the physical lengths, the format and depth names, and the
// fields that come from the Photo CD reader and from project files.
#include "shell/file_info_dialog.h"

#include "tests/dialogs/support/shell_dialogs.h"
#include "tests/support/temp_folder.h"

#include <QPlainTextEdit>
#include <QTextEdit>

#include <ctime>
#include <fcntl.h>
#include <sys/stat.h>
#include <filesystem>
#include <fstream>

#include "document/image_project.h"
#include "document/image_record.h"
#include "document/journal.h"
#include "document/ports.h"
#include "formats/format_codes.h"
#include "formats/image_file.h"
#include "formats/journal_file.h"
#include "platform/system_info.h"
#include "services/app_services.h"

namespace file_info_dialog_test {

namespace {

// The two fakes put a word before the raw seconds, so an expected text depends on neither time
// zone nor locale, and the word tells which of the two formatters filled an item.
std::string FakeDate(std::int64_t t) { return "date " + std::to_string(t); }
std::string FakeTime(std::int64_t t) { return "time " + std::to_string(t); }

// What the faked description hook reports next. SetUp refills it before each fixture test, and a
// test changes it before its dialog is shown.
FileInfoImage g_description;
bool g_describes = true;
bool FakeDescribe(CImageFileBase&, FileInfoImage* out)
{
    // On a refusal the caller's structure stays untouched, so the dialog must show whatever it had
    // there before asking.
    if (g_describes)
        *out = g_description;
    return g_describes;
}

// SetUp resets the counter below but not the record and the details, so a test that goes through
// this reader fills them itself.
PhotoCdImageRecord g_pcdRecord;
PhotoCdImageDetails g_pcdDetails;
int g_pcdReads = 0;
bool FakePhotoCdReader(CImageFileBase&, PhotoCdImageRecord* record, PhotoCdImageDetails* details)
{
    // Counting the calls lets a test prove how often a dialog asks the reader.
    ++g_pcdReads;
    *record = g_pcdRecord;
    *details = g_pcdDetails;
    return true;
}

// A file whose format information block is there or not.
class BlockFile : public CImageFileBase {
public:
    explicit BlockFile(bool hasBlock) : hasBlock_(hasBlock) { }
    std::uint32_t GetExtraBlock(std::span<std::uint8_t, kImageFileExtraBlockBytes> block) override
    {
        // The byte is written in both cases, so the return value alone tells whether the block is
        // there.
        block[0] = 0xFF;
        return hasBlock_ ? 1 : 0;
    }

private:
    bool hasBlock_;
};

Status FakeRender(ImageRecord*, const ThumbnailGeometry&, std::span<std::uint8_t> out)
{
    // One even value is enough for a thumbnail here. The record is never looked at, so the project
    // test needs no real pixels behind it.
    std::fill(out.begin(), out.end(), std::uint8_t{0x80});
    return 0;
}

// Fixture for the tests that put a dialog on the screen. It pins the process-wide state a dialog's
// texts depend on (locale, default unit, hooks) and puts the locale and the hooks back afterwards.
class FileInfoTest : public ShellDialogTest {
protected:
    void SetUp() override
    {
        ShellDialogTest::SetUp();
        previousLocale_ = GetLocaleInfo();
        // Starting from a copy of the current locale changes just the measurement system and the
        // decimal point, and leaves the other settings as they were.
        LocaleInfo us = previousLocale_;
        us.measurement = kMeasureUs;
        us.decimal = ".";
        SetLocaleInfo(us);
        // Set again for each test, so the test that switches to centimetres does not affect the
        // ones of this fixture that run after it.
        HVAppServices::SetDefaultUnits(kUnitInches);
        // The reset drops installed hooks, so it has to come before FileInfoSetHooks below. After
        // it, it would undo the fakes.
        FileInfoResetForTests();
        FileInfoHooks hooks;
        hooks.describe = FakeDescribe;
        hooks.readPhotoCd = FakePhotoCdReader;
        hooks.formatDate = FakeDate;
        hooks.formatTime = FakeTime;
        FileInfoSetHooks(hooks);
        // Depth, kind, width and height in pixels, resolution across and down, format code. The
        // expected 640, 480, 72 and TIFF texts in the tests come from here.
        g_description = FileInfoImage{24, kImageTypeRgb, 640, 480, 72, 72, kFormatTiff};
        g_describes = true;
        g_pcdReads = 0;
        // A fatal failure in SetUp makes the framework skip the test body, so no test writes files
        // into a folder that was not made.
        ASSERT_TRUE(folder_.ok());
    }
    void TearDown() override
    {
        FileInfoResetForTests();
        SetLocaleInfo(previousLocale_);
        ShellDialogTest::TearDown();
    }

    // A file of this many bytes with known times.
    std::string MakeFile(const std::string& name, std::size_t bytes, std::int64_t modified)
    {
        const std::string path = (std::filesystem::path(folder_.path()) / name).string();
        // The unnamed stream closes at the end of this statement. The bytes are therefore on file
        // before the times are set, and no later write moves the modification time.
        std::ofstream(path, std::ios::binary) << std::string(bytes, 'x');
        // The first entry is the access time, the second the modification time. Both get whole
        // seconds, so the value read back equals the one passed in.
        const timespec times[2] = {{static_cast<time_t>(modified), 0}, {static_cast<time_t>(modified), 0}};
        EXPECT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
        return path;
    }

    // Runs the entry point; texts maps each item to its text on the screen.
    template <typename Show>
    std::map<int, std::string> Capture(
        const char* caption, const std::vector<int>& ids, Show show, Status* status = nullptr)
    {
        // Declared outside the callback, because the texts have to outlive the dialog they are
        // read from.
        std::map<int, std::string> texts;
        const Status st = WhileShown(
            caption,
            [&](PDialog* d) {
                // The items are read first and OK is clicked last, since the click ends the dialog
                // and its items with it. An id asked for twice is simply read twice.
                for (int id : ids)
                    texts[id] = GetDlgItemText(d->hwnd(), id);
                QTest::mouseClick(ControlOf<QPushButton>(d, static_cast<int>(IDOK)), Qt::LeftButton);
            },
            show);
        // Most callers leave status out; the texts they get already show that the dialog came up.
        if (status)
            *status = st;
        return texts;
    }

    TempFolder folder_;
    // Taken in SetUp before anything is changed, and given back in TearDown.
    LocaleInfo previousLocale_;
};

TEST(FileInfoTexts, SizesShowInBytesKilobytesOrMegabytes)
{
    // The number is padded to six places with two decimals. The unit is chosen from the byte count
    // before rounding: 1048575 / 1024 is 1023.999, which prints as 1024.00 but stays in Kbytes.
    // There is no step above Mbytes, so 5 << 30 gives 5120.00, and it needs the 64-bit type to be
    // formed at all.
    const std::pair<std::int64_t, const char*> cases[] = {
        {0, "0 bytes"},
        {1023, "1023 bytes"},
        {1024, "  1.00 Kbytes"},
        {1536, "  1.50 Kbytes"},
        {1048575, "1024.00 Kbytes"},
        {1048576, "  1.00 Mbytes"},
        {3 * 1048576 + 524288, "  3.50 Mbytes"},
        {std::int64_t{5} << 30, "5120.00 Mbytes"},
    };
    for (const auto& [size, text] : cases)
        EXPECT_EQ(FileInfoSizeText(size), text) << size;
}

TEST(FileInfoTexts, FormatCodesNameTheirFormats)
{
    // Code, flag, and the string resource expected. The flag matters for JPEG alone among these
    // rows: 8621 with it, 8604 without. Alias 14 counts as PICT while alias 15 does not; it lands
    // on 8613, which also answers for unknown codes such as -1.
    const std::tuple<std::int16_t, bool, std::uint32_t> cases[] = {
        {kFormatTiff, false, 8600},
        {kFormatPcx, false, 8602},
        {kFormatEps, false, 8607},
        {kFormatPict, false, 8608},
        {kFormatPictAlias14, false, 8608},
        {kFormatGif, false, 8603},
        {kFormatBmp, false, 8601},
        {kFormatXwd, false, 8606},
        {kFormatCt, false, 8605},
        {kFormatJpeg, true, 8621},
        {kFormatJpeg, false, 8604},
        {kFormatPhotoCd, false, 8619},
        {kFormatPsd, false, 8609},
        {kFormatWallpaper, false, 8610},
        {kFormatTarga, false, 8611},
        {kFormatImport, false, 8622},
        {kFormatImg, false, 8613},
        {kFormatJournal, true, 8613},
        {kFormatPictAlias15, false, 8613},
        {-1, false, 8613},
    };
    for (const auto& [code, flag, text] : cases)
        EXPECT_EQ(FileInfoFormatName(code, flag), text) << code << " flag " << flag;
}

TEST(FileInfoTexts, DepthsNameTheirKinds)
{
    // Depth alone does not settle the name: the two 8-bit rows differ by their image type, giving
    // 8703 for indexed and 8702 for grey.
    EXPECT_EQ(FileInfoDepthName(24, kImageTypeRgb), 8701u);
    EXPECT_EQ(FileInfoDepthName(8, kImageTypeIndexed), 8703u);
    EXPECT_EQ(FileInfoDepthName(8, kImageTypeGrey), 8702u);
    EXPECT_EQ(FileInfoDepthName(1, kImageTypeBitmap), 8705u) << "black and white says so";
    EXPECT_EQ(FileInfoDepthName(32, kImageTypeCmyk), 8704u);
}

// Items of the listed-file dialog: 403 format, 404 path, 405 size, 406 to 409 dates and times, 410
// depth, 411 and 412 pixels, 413 to 416 physical lengths, 417 and 418 resolutions, 419 and 420
// their units. Other dialogs reuse some numbers for other things, such as 420 for a project's
// entry count.
const std::vector<int> kListedItems = {
    403, 404, 405, 406, 407, 408, 409, 410, 411, 412, 413, 414, 415, 416, 417, 418, 419, 420};

TEST_F(FileInfoTest, AnImageFileShowsItsSizeTimesImageAndFormat)
{
    const std::int64_t modified = 1700000000;
    const std::string path = MakeFile("harbour.tif", 2048, modified);
    CImageFileBase file;
    file.SetPath(path.c_str());
    // A value the entry point is not expected to return, so the check below proves that its status
    // was really handed back.
    Status st = -99;
    auto t = Capture(
        "Image Information", kListedItems, [&] { return ShowListedFileInfo(&file, nullptr); }, &st);
    EXPECT_EQ(st, kStatusOk);
    EXPECT_EQ(t[404], CFileSpec(path.c_str()).GetShortDisplay(55));
    EXPECT_EQ(t[405], "  2.00 Kbytes");
    EXPECT_EQ(t[408], "date 1700000000");
    EXPECT_EQ(t[409], "time 1700000000");
    // utimensat sets access and modification times but no creation time, so the expected date has
    // to be asked of the file object.
    EXPECT_EQ(t[406], FakeDate(file.CreatedTime()));
    EXPECT_EQ(t[403], LoadResString(8600));
    // The literal makes sure the resource holds the real name; comparing two lookups would also
    // pass if both came back empty.
    EXPECT_EQ(t[403], "TIFF");
    EXPECT_EQ(t[410], LoadResString(8701));
    EXPECT_EQ(t[411], "640");
    EXPECT_EQ(t[412], "480");
    // 640 / 72 is 8.889 and 480 / 72 is 6.667, both shown with two decimals because they are below
    // ten.
    EXPECT_EQ(t[413], "8.89");  // inches at 72 per inch
    EXPECT_EQ(t[414], "6.67");
    // 8.889 * 2.54 is 22.58 and 6.667 * 2.54 is 16.93. From ten upwards one decimal is shown.
    EXPECT_EQ(t[415], "22.6");  // centimetres
    EXPECT_EQ(t[416], "16.9");
    EXPECT_EQ(t[417], "72");
    EXPECT_EQ(t[418], "72");
    EXPECT_EQ(t[419], UnitsLoadName(kUnitPixelsPerInch));
    EXPECT_EQ(t[420], UnitsLoadName(kUnitPixelsPerInch));
    // The dialog is gone and nothing is left open.
    EXPECT_EQ(DlgOpenCount(), 0);
}

TEST_F(FileInfoTest, LengthsFollowEachDirectionsResolutionAndTheUnitFollowsTheDefaultUnit)
{
    HVAppServices::SetDefaultUnits(kUnitCentimetres);
    // The same number of pixels both ways but half the resolution downwards: 300 / 300 is 1 inch
    // and 300 / 150 is 2 inches. Mixing up the two directions would show at once.
    g_description = FileInfoImage{8, kImageTypeIndexed, 300, 300, 300, 150, kFormatGif};
    const std::string path = MakeFile("a.gif", 10, 1600000000);
    CImageFileBase file;
    file.SetPath(path.c_str());
    auto t = Capture("Image Information", kListedItems, [&] { return ShowListedFileInfo(&file, nullptr); });
    EXPECT_EQ(t[410], LoadResString(8703));
    EXPECT_EQ(t[403], LoadResString(8603));
    // Items 413 and 414 stay in inches and 415 and 416 in centimetres, even though the default
    // unit is now centimetres. That unit affects the resolutions and their labels.
    EXPECT_EQ(t[413], "1.00");
    EXPECT_EQ(t[414], "2.00");
    EXPECT_EQ(t[415], "2.54");
    EXPECT_EQ(t[416], "5.08");
    EXPECT_EQ(t[405], "10 bytes");
    EXPECT_EQ(t[419], UnitsLoadName(kUnitPixelsPerCentimetre));
    // The resolutions are shown in the unit the labels name: 300 and 150
    // per inch are 118.1 and 59.06 per centimetre.
    EXPECT_EQ(t[417], "118.1");
    // 150 / 2.54 is 59.055, so four significant digits are kept here, against three for the
    // lengths.
    EXPECT_EQ(t[418], "59.06");
}

TEST_F(FileInfoTest, AnUnknownDepthLeavesThePhysicalSizesBlank)
{
    g_describes = false;
    const std::string path = MakeFile("odd.xyz", 5, 1600000000);
    CImageFileBase file;
    file.SetPath(path.c_str());
    auto t = Capture("Image Information", kListedItems, [&] { return ShowListedFileInfo(&file, nullptr); });
    // The blank is a single space, not an empty text.
    for (int id : {413, 414, 415, 416})
        EXPECT_EQ(t[id], " ") << id;
    // With nothing described, depth and format fall to the names their lookups give for what they
    // do not recognise.
    EXPECT_EQ(t[410], LoadResString(8704));
    EXPECT_EQ(t[403], LoadResString(8613));
}

TEST_F(FileInfoTest, AJpegFileIsNamedByWhetherItFillsItsFormatBlock)
{
    g_description.formatCode = kFormatJpeg;
    const std::string path = MakeFile("p.jpg", 5, 1600000000);
    // Path and description are the same in both rounds; the answer of GetExtraBlock is all that
    // changes.
    for (bool hasBlock : {true, false}) {
        BlockFile file(hasBlock);
        file.SetPath(path.c_str());
        auto t = Capture("Image Information", {403}, [&] { return ShowListedFileInfo(&file, nullptr); });
        EXPECT_EQ(t[403], LoadResString(hasBlock ? 8621 : 8604));
    }
    // If the two resources held the same text, the loop above would pass without telling the cases
    // apart.
    EXPECT_NE(LoadResString(8621), LoadResString(8604));
}

TEST_F(FileInfoTest, AnImageWithoutAFileShowsItsBufferUnderTheNoFileName)
{
    ImageBuffer buffer{};
    buffer.depth = 8;
    buffer.imageType = kImageTypeGrey;
    buffer.width = 144;
    buffer.height = 72;
    buffer.resolutionX = 144;
    buffer.resolutionY = 72;
    // The clock is read on both sides of the call, because a second may tick over while the dialog
    // is up. Either reading is accepted.
    const auto before = static_cast<std::int64_t>(std::time(nullptr));
    auto t = Capture("Image Information", kListedItems, [&] { return ShowListedFileInfo(nullptr, &buffer); });
    const auto after = static_cast<std::int64_t>(std::time(nullptr));
    EXPECT_EQ(t[404], LoadResString(8614));
    EXPECT_EQ(t[405], "0 bytes");
    // A buffer carries no format, so without a file the name is the one for unknown formats.
    EXPECT_EQ(t[403], LoadResString(8613));
    EXPECT_EQ(t[410], LoadResString(8702));
    EXPECT_EQ(t[411], "144");
    EXPECT_EQ(t[413], "1.00");
    EXPECT_EQ(t[414], "1.00");
    EXPECT_EQ(t[417], "144");
    // Both times are the moment of asking.
    EXPECT_TRUE(t[406] == FakeDate(before) || t[406] == FakeDate(after)) << t[406];
    // Creation and modification must show the same moment.
    EXPECT_EQ(t[406], t[408]);
}

TEST_F(FileInfoTest, TheImageBufferOverridesWhatTheFileDescribesButNotItsFormat)
{
    const std::string path = MakeFile("b.bmp", 1023, 1600000000);
    g_description.formatCode = kFormatBmp;
    CImageFileBase file;
    file.SetPath(path.c_str());
    ImageBuffer buffer{};
    // Depth, kind, width and height all differ from what the faked description reports, so a value
    // taken from the wrong source would be seen.
    buffer.depth = 1;
    buffer.imageType = kImageTypeBitmap;
    buffer.width = 720;
    buffer.height = 36;
    buffer.resolutionX = 72;
    buffer.resolutionY = 72;
    auto t = Capture("Image Information", kListedItems, [&] { return ShowListedFileInfo(&file, &buffer); });
    EXPECT_EQ(t[411], "720");
    EXPECT_EQ(t[412], "36");
    // 720 / 72 is exactly ten, the first value shown with one decimal; 36 / 72 below keeps two.
    EXPECT_EQ(t[413], "10.0");
    EXPECT_EQ(t[414], "0.50");
    EXPECT_EQ(t[410], LoadResString(8705));
    // Format and size still come from the file: the description's BMP code and the 1023 bytes
    // written above.
    EXPECT_EQ(t[403], LoadResString(8601));
    EXPECT_EQ(t[405], "1023 bytes");
}

TEST_F(FileInfoTest, ALongPathIsShortenedTo55Characters)
{
    // The folder name alone is 70 characters, so the path is over the limit wherever the temporary
    // folder lies.
    const std::string deep = (std::filesystem::path(folder_.path()) / std::string(70, 'd')).string();
    std::filesystem::create_directories(deep);
    const std::string path = deep + "/picture.tif";
    std::ofstream(path) << "x";
    CImageFileBase file;
    file.SetPath(path.c_str());
    // The 417 passed here is a plain number that the dialog repeats in item 420; it is not an item
    // id.
    auto t = Capture("File Information", {404, 420}, [&] { return ShowListedFileInfo7(&file, 417); });
    EXPECT_LE(t[404].size(), 55u);
    // Shortening has to spare the file's name and take characters from elsewhere in the path.
    EXPECT_NE(t[404].find("picture.tif"), std::string::npos);
    EXPECT_EQ(t[420], "417");
}

TEST_F(FileInfoTest, AFileWithTwoLengthsMeasuresThemAtScreenResolution)
{
    const std::string path = MakeFile("sheet.cst", 3 * 1048576, 1600000000);
    CImageFileBase file;
    file.SetPath(path.c_str());
    // The lengths are divided by 72 per inch: 432 gives 6.00 and 288 gives 4.00 inches, which are
    // 15.24 and 10.16 centimetres, shown as 15.2 and 10.2.
    auto t = Capture("Sheet File Information", {405, 413, 414, 415, 416, 419, 420},
        [&] { return ShowListedFileInfo5(&file, 432, 288); });
    EXPECT_EQ(t[405], "  3.00 Mbytes");
    EXPECT_EQ(t[413], "6.00");
    EXPECT_EQ(t[414], "4.00");
    EXPECT_EQ(t[415], "15.2");
    EXPECT_EQ(t[416], "10.2");
    EXPECT_EQ(t[419], UnitsLoadName(kUnitPixelsPerInch));
    EXPECT_EQ(t[420], UnitsLoadName(kUnitPixelsPerInch));
}

TEST_F(FileInfoTest, AProjectShowsItsEntriesSourceAndHeaderTexts)
{
    // This reference reaches the engine's shared ports. They are cleared, given the fake renderer,
    // and cleared again at the end so that no later test finds it there.
    ProjectPorts& hooks = DocumentEngine().project;
    hooks = {};
    hooks.renderThumbnail = &FakeRender;
    ImageRegistryResetForTests();
    const std::string path = (std::filesystem::path(folder_.path()) / "work.jnl").string();
    const std::string notes(200, 'n');
    {
        // The inner scope destroys the project before the file is opened, so what the dialog shows
        // must have come from the file.
        ImageProject project;
        ImageRecord* record = CreateImageRecord();
        record->width = 64;
        record->height = 32;
        record->bitsPerPixel = 24;
        ASSERT_EQ(project.FromImage(record, false), 0);
        project.SetSourcePath("/photos/harbour.tif");
        std::snprintf(project.headerText1.data(), project.headerText1.size(), "Harbour at dusk");
        // snprintf cuts the text to the array's size and ends it with a NUL. The comparison with
        // all 200 characters below therefore also needs the array to hold them.
        std::snprintf(project.headerText2.data(), project.headerText2.size(), "%s", notes.c_str());
        // Three journal entries, which item 420 must count.
        for (int i = 0; i < 3; ++i) {
            EXPECT_EQ(project.GetJournal()->Record(5, kJournalFilter, 9, {}), kStatusOk);
        }
        ASSERT_EQ(ProjectWritePath(project, path, true), 0);
    }
    {
        CJournalFile file;
        file.SetPath(path.c_str());
        ASSERT_EQ(file.CanOpen(), 1);
        auto t = Capture("Project Information", {404, 405, 420, 421, 422, 423}, [&] { return ShowJournalInfo(&file); });
        EXPECT_EQ(t[420], "3");
        EXPECT_EQ(t[421], "/photos/harbour.tif");
        EXPECT_EQ(t[422], "Harbour at dusk");
        EXPECT_EQ(t[423], notes);  // longer than an item's own text
        // The length of a written project is not known beforehand, so it is taken from the file
        // itself.
        EXPECT_EQ(t[405], FileInfoSizeText(static_cast<std::int64_t>(std::filesystem::file_size(path))));
    }
    DocumentEngine().project = {};
    ImageRegistryResetForTests();
}

TEST_F(FileInfoTest, EntryPointsWithoutTheirObjectShowNothing)
{
    // These calls run outside WhileShown, because each must return before a dialog comes up that
    // would need an answer.
    EXPECT_EQ(ShowJournalInfo(nullptr), kStatusUnsupported);
    EXPECT_EQ(ShowListedFileInfo7(nullptr, 1), kStatusUnsupported);
    EXPECT_EQ(ShowListedFileInfo5(nullptr, 1, 1), kStatusUnsupported);
    EXPECT_EQ(ShowImageFileInfo(PhotoCdImageRecord{}, PhotoCdImageDetails{}, nullptr), kStatusUnsupported);
    EXPECT_EQ(ShowPhotoCdFileInfo(nullptr), kStatusUnsupported);
    // Empty hooks take away the Photo CD reader, so the next call is refused although it does get
    // a file.
    FileInfoSetHooks({});
    CImageFileBase file;
    EXPECT_EQ(ShowPhotoCdFileInfo(&file),
        kStatusUnsupported);  // no Photo CD reader
    EXPECT_EQ(DlgOpenCount(), 0);
}

TEST_F(FileInfoTest, APhotoCdRecordShowsItsNameNumberVersionAndTimes)
{
    PhotoCdImageRecord record;
    record.imageName = "IMG0012.PCD";
    record.imageNumber = 12;
    record.version[0] = 2;
    record.version[1] = 7;
    record.numericField = 345;
    record.firstTime = 800000000;
    record.secondTime = 900000000;
    // The path is shown as it is passed in, and the two version numbers are joined by a dot. Both
    // times go through the hooks, the first to items 406 and 407, the second to 408 and 409.
    auto t = Capture("Photo CD Image Information", {404, 406, 407, 408, 409, 419, 420, 421, 422, 423},
        [&] { return ShowPhotoCdImageInfo(record, "/cdrom/photo_cd/images"); });
    EXPECT_EQ(t[404], "/cdrom/photo_cd/images");
    EXPECT_EQ(t[420], "IMG0012.PCD");
    EXPECT_EQ(t[421], "12");
    EXPECT_EQ(t[422], "2.7");
    EXPECT_EQ(t[423], "345");
    EXPECT_EQ(t[406], "date 800000000");
    EXPECT_EQ(t[407], "time 800000000");
    EXPECT_EQ(t[408], "date 900000000");
    EXPECT_EQ(t[409], "time 900000000");
    // No value of a Photo CD is a resolution: no unit stands beside them.
    EXPECT_EQ(t[419], "");
}

TEST_F(FileInfoTest, APhotoCdFileShowsItsDetailsAndTheStartOfItsRightsFile)
{
    const std::string image = MakeFile("img0001.pcd", 4096, 1600000000);
    // A rights file longer than is shown, with a NUL in the part beyond.
    std::string rights;
    // Whole lines are added until the limit is reached or passed, then the resize trims to exactly
    // the limit. The BEYOND written after it thus starts at the first byte that must not be shown.
    for (int i = 0; rights.size() < kFileInfoRightsBytes; ++i)
        rights += "Line " + std::to_string(i) + " of the rights.\n";
    rights.resize(kFileInfoRightsBytes);
    const std::string rightsPath = (std::filesystem::path(folder_.path()) / "rights.txt").string();
    std::ofstream(rightsPath, std::ios::binary) << rights << "BEYOND";

    g_pcdRecord.imageName = "IMG0001";
    g_pcdRecord.imageNumber = 1;
    const struct {
        std::uint16_t resolution;
        std::int16_t portrait;
        const char* base;
        const char* orientation;
    } cases[] = {{512, 0, "16*Base", "Landscape"}, {256, 1, "4*Base", "Portrait"}, {128, 0, "Base", "Landscape"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.base);
        // The version is packed with the major number in the high byte, so 0x0302 reads 3.2. Each
        // halving of the resolution divides the shown factor by four: 512 is 16*Base, 256 is
        // 4*Base, 128 is Base.
        g_pcdDetails = PhotoCdImageDetails{0x0302, c.portrait, c.resolution, 1, rightsPath};
        CImageFileBase file;
        file.SetPath(image.c_str());
        std::string shownRights;
        const Status st = WhileShown(
            "Photo CD File Information",
            [&](PDialog* d) {
                EXPECT_EQ(GetDlgItemText(d->hwnd(), 420), "IMG0001");
                EXPECT_EQ(GetDlgItemText(d->hwnd(), 421), "1");
                EXPECT_EQ(GetDlgItemText(d->hwnd(), 426), "3.2");
                EXPECT_EQ(GetDlgItemText(d->hwnd(), 424), c.orientation);
                EXPECT_EQ(GetDlgItemText(d->hwnd(), 417), c.base);
                EXPECT_EQ(GetDlgItemText(d->hwnd(), 419), "") << "the largest size takes no unit";
                EXPECT_EQ(GetDlgItemText(d->hwnd(), 408), "date 1600000000");
                // A multi-line edit answers its lines ended by CR LF.
                for (char ch : GetDlgItemText(d->hwnd(), 425))
                    if (ch != '\r')
                        shownRights += ch;
                QTest::mouseClick(ControlOf<QPushButton>(d, static_cast<int>(IDOK)), Qt::LeftButton);
            },
            [&] { return ShowPhotoCdFileInfo(&file); });
        EXPECT_EQ(st, kStatusOk);
        // Length and stray text are checked before the whole, so a wrong cut is reported more
        // plainly than by two long unequal texts.
        EXPECT_EQ(shownRights.size(), kFileInfoRightsBytes);
        EXPECT_EQ(shownRights.find("BEYOND"), std::string::npos);
        EXPECT_EQ(shownRights, rights);
    }
    // One read for each dialog shown.
    EXPECT_EQ(g_pcdReads, 3);
}

TEST_F(FileInfoTest, ARightsFileEndsAtItsFirstNulAndNoRightsFileShowsNothing)
{
    const std::string image = MakeFile("img0002.pcd", 10, 1600000000);
    const std::string rightsPath = (std::filesystem::path(folder_.path()) / "rights.bin").string();
    // The explicit length of 12 (4 + 1 + 7) keeps the NUL and what follows it; without it the
    // string would end after Kept.
    std::ofstream(rightsPath, std::ios::binary) << std::string("Kept\0Dropped", 12);
    // The file is there in both rounds, so the flag in the details decides whether it is shown,
    // not its presence on disk.
    for (std::int16_t has : {std::int16_t{1}, std::int16_t{0}}) {
        PhotoCdImageRecord record;
        const PhotoCdImageDetails details{0x0100, 0, 0, has, rightsPath};
        CImageFileBase file;
        file.SetPath(image.c_str());
        auto t = Capture("Photo CD File Information", {425}, [&] { return ShowImageFileInfo(record, details, &file); });
        EXPECT_EQ(t[425], has ? "Kept" : "");
    }
}

TEST_F(FileInfoTest, TheWindowsCloseBoxEndsTheDialog)
{
    const std::string path = MakeFile("c.tif", 1, 1600000000);
    CImageFileBase file;
    file.SetPath(path.c_str());
    // Closing the window gives the same status as OK, and the dialog must not stay counted as
    // open.
    const Status st = WhileShown(
        "File Information", [](PDialog* d) { d->close(); }, [&] { return ShowListedFileInfo7(&file, 3); });
    EXPECT_EQ(st, kStatusOk);
    EXPECT_EQ(DlgOpenCount(), 0);
}

TEST(FileInfoDates, WithoutHooksDatesAndTimesComeFromTheCLibrary)
{
    // This test has no fixture, so it drops any hooks itself before it calls the formatters.
    FileInfoResetForTests();
    const std::int64_t t = 1700000000;
    std::time_t tt = static_cast<std::time_t>(t);
    std::tm local{};
    localtime_r(&tt, &local);
    // tm_year counts from 1900.
    EXPECT_NE(FormatDateOf(t).find(std::to_string(local.tm_year + 1900)), std::string::npos);
    // The moment is 22:13:20 UTC. Zones offset by whole, half or three-quarter hours give minute
    // 13, 43 or 58, two digits each, so a leading zero is never in question.
    EXPECT_NE(FormatTimeOf(t).find(std::to_string(local.tm_min)), std::string::npos);
}

}  // namespace

}  // namespace file_info_dialog_test
