// The Open dialog over a scripted file dialog: what it asks the toolkit's
// dialog to show, and what the user's choice becomes.

#include "formats/open_dialog.h"
#include "formats/ports.h"

#include <gtest/gtest.h>

#include <map>
#include <optional>
#include <string>

#include "formats/format_codes.h"
#include "formats/open_image.h"
#include "formats/photo_cd_format.h"
#include "formats/photo_cd_pack.h"
#include "formats/reader_dispatch.h"
#include "tests/support/current_folder.h"
#include "tests/support/fake_sinks.h"
#include "platform/strings.h"
#include "core/progress.h"
#include "services/app_services.h"
#include "services/preferences.h"
#include "tests/formats/support/format_fixture.h"
#include "tests/formats/support/tool_oracle.h"

namespace open_dialog_test {

namespace {

// What the scripted dialog saw and will answer.
OpenDialogRequest g_seen;
OpenDialogAnswer g_answer;
int g_runs = 0;
FakeProgressSink* g_progress = nullptr;
bool g_progressEndedBeforeRun = false;

void ScriptedRun(const OpenDialogRequest& request, OpenDialogAnswer* answer)
{
    ++g_runs;
    g_progressEndedBeforeRun = g_progress && !g_progress->events.empty() &&
                               g_progress->events.back().kind == FakeProgressSink::Kind::kEnd;
    g_seen = request;
    *answer = g_answer;
}

ImportFilterEntry* g_filters = nullptr;

class OpenDialogTest : public FormatTest {
protected:
    void SetUp() override
    {
        FormatTest::SetUp();
        OpenDialogResetForTests();
        Formats() = {};
        OpenImageResetForTests();
        PreferencesResetForTests();
        SetStringSource([](std::uint32_t id) -> std::optional<std::string> {
            static const std::map<std::uint32_t, std::string> strings = {
                {1583, "Bitmaps"},          {1580, "TIFF files"}, {1591, "JPEG files"},
                {kStringAllFilesType, "All"}, {kStringAllImageTypes, "Images"},
                {kStringOpenTitle, "Open"}, {kStringFindAgainTitle, "Find %s"},
                {kMsgCannotOpenImage, "Cannot open it"},
            };
            auto it = strings.find(id);
            return it == strings.end() ? std::nullopt : std::optional<std::string>(it->second);
        });
        g_seen = {};
        g_answer = {};
        g_runs = 0;
        g_filters = nullptr;
        Formats() = {};
        Formats().runOpenDialog = &ScriptedRun;
        Formats().importFilters = [] { return static_cast<const ImportFilterEntry*>(g_filters); };
        dir_ = folder_ + "/open";
        ASSERT_EQ(std::system(("mkdir -p '" + dir_ + "'").c_str()), 0);
    }
    void TearDown() override
    {
        // Opening a file made its folder the current one.
        folderKeeper_.Restore();
        std::system(("rm -rf '" + dir_ + "'").c_str());
        OpenDialogResetForTests();
        OpenImageResetForTests();
        PreferencesResetForTests();
        SetStringSource({});
        FormatTest::TearDown();
    }

    // A small 24-bit BMP that the reader opens.
    std::string BitmapFile(const std::string& name)
    {
        ImageRecord* r = MakeImageWith(24, kImageTypeRgb, 3, 2, Bytes(18, 90));
        Status status = 0;
        const Bytes bytes = WriteImage(r, kFormatBmp, 0, &status);
        EXPECT_EQ(status, kStatusOk);
        SaveFile(dir_ + "/" + name, bytes);
        return dir_ + "/" + name;
    }

    static std::size_t RowOf(const OpenDialogRequest& request, std::int16_t code)
    {
        for (std::size_t i = 0; i < request.types.size(); ++i)
            if (request.types[i].code == code)
                return i;
        return request.types.size();
    }

    std::string dir_;
    CurrentFolderKeeper folderKeeper_;
};

TEST_F(OpenDialogTest, FullListEndsWithAllFilesAndAllSupportedAndStartsThere)
{
    ImportFilterEntry filter;
    filter.extension = CTextString("WMFX");
    filter.fileSpec = CTextString("Metafiles");
    g_filters = &filter;
    EXPECT_EQ(OpenImageDialog(0), nullptr);
    ASSERT_EQ(g_runs, 1);
    const std::vector<OpenTypeRow>& rows = g_seen.types;
    ASSERT_EQ(rows.size(), 12u);
    const std::int16_t codes[] = {7, 3, 6, 11, 20, 4, 2, 26, 0, 203, -1, -3};
    for (std::size_t i = 0; i < rows.size(); ++i)
        EXPECT_EQ(rows[i].code, codes[i]) << i;
    EXPECT_EQ(rows[0].description, "Bitmaps");
    EXPECT_EQ(rows[9].name, "WMF");
    EXPECT_EQ(rows[9].pattern, "*.WMFX");
    EXPECT_EQ(rows[9].description, "Metafiles");
    EXPECT_EQ(rows[10].pattern, "*.*");
    const std::string joined =
        "*.bmp;*.dib;*.eps;*.gif;*.jpg;*.jpeg;*.jpe;*.jfif;*.pcd;*.pct;*.pict;*.pcx;*.pcc;*.dcx;*.tga;*.tif;*.tiff;"
        "*.WMFX";
    EXPECT_EQ(rows[11].pattern, joined);
    EXPECT_EQ(rows[11].description, "Images");
    // The first dialog starts on the all-supported row with its patterns.
    EXPECT_EQ(g_seen.typeRow, 11u);
    EXPECT_EQ(g_seen.fileName, joined);
    EXPECT_EQ(g_seen.title, "Open");
    EXPECT_FALSE(g_seen.pasteAllowed);
}

TEST_F(OpenDialogTest, MaskedListKeepsTableOrderWithoutClosingRows)
{
    EXPECT_EQ(OpenImageDialog(0x21), nullptr);
    ASSERT_EQ(g_seen.types.size(), 2u);
    EXPECT_EQ(g_seen.types[0].code, kFormatJpeg);
    EXPECT_EQ(g_seen.types[1].code, kFormatTiff);
    // The remembered all-supported type is not listed: the first row.
    EXPECT_EQ(g_seen.typeRow, 0u);
    EXPECT_EQ(g_seen.fileName, "*.jpg;*.jpeg;*.jpe;*.jfif");
}

// A row's label leaves out the patterns its description ends in, since the
// dialog shows the row's own patterns after it: each pattern is shown once.
TEST(OpenTypeLabelTest, DescriptionLosesItsTrailingPatterns)
{
    const struct {
        const char* description;
        const char* name;
        const char* label;
    } cases[] = {
        {"Windows bitmap (*.bmp)", "BMP", "Windows bitmap"},
        {"TIFF (*.tif)", "TIF", "TIFF"},
        {"All image files", "*", "All image files"},
        {"Metafiles", "WMF", "Metafiles"},
        {"Photo CD (Kodak) (*.pcd)", "PCD", "Photo CD (Kodak)"},
        {"Notes (read me)", "TXT", "Notes (read me)"},
        {"", "TGA", "TGA"},
        {"(*.pcx)", "PCX", "PCX"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(OpenTypeLabel(OpenTypeRow{0, c.name, "*.x", c.description}), c.label) << c.description;
}

// A chosen file opens as its object; its type is remembered for the next
// dialog and its folder becomes the last folder.
TEST_F(OpenDialogTest, ChosenFileIsOpenedAndItsTypeRemembered)
{
    const std::string path = BitmapFile("one.bmp");
    OpenImageDialog(0);
    g_answer.accepted = true;
    g_answer.path = path;
    g_answer.typeRow = RowOf(g_seen, kFormatBmp);
    std::unique_ptr<CImageFileBase> file = OpenImageDialog(0);
    ASSERT_NE(file, nullptr);
    EXPECT_STREQ(file->GetPathText(), path.c_str());
    EXPECT_EQ(file->kind, kImageFileKindImage);
    EXPECT_EQ(OpenDialogRememberedType(), kFormatBmp);
    EXPECT_EQ(AppGetLastFolder(), dir_);

    g_answer = {};
    OpenImageDialog(0);
    EXPECT_EQ(g_seen.typeRow, 0u);
    EXPECT_EQ(g_seen.fileName, "*.bmp;*.dib");
    EXPECT_EQ(g_seen.folder, dir_);
}

TEST_F(OpenDialogTest, UnreadableChoiceSaysSoAndCountsAsCancelled)
{
    FakeMessageSink messages;
    SaveFile(dir_ + "/notes.txt", Bytes{1, 2, 3});
    g_answer.accepted = true;
    g_answer.path = dir_ + "/notes.txt";
    EXPECT_EQ(OpenImageDialog(0), nullptr);
    ASSERT_EQ(messages.shown.size(), 1u);
    // The message names the file: any file can be picked under all files.
    EXPECT_EQ(messages.shown[0].text, "Cannot open it\n" + dir_ + "/notes.txt");
    EXPECT_EQ(messages.shown[0].icon, MessageIcon::kWarning);
    EXPECT_EQ(OpenDialogRememberedType(), kOpenTypeAllSupported);
}

// A file picked under all files opens by what it holds, not by its name:
// a bitmap named .dat is a bitmap, and its folder becomes the last one.
TEST_F(OpenDialogTest, ChosenFileOpensByItsContents)
{
    const std::string bmp = BitmapFile("one.bmp");
    const std::string path = dir_ + "/one.dat";
    ASSERT_EQ(std::rename(bmp.c_str(), path.c_str()), 0);
    OpenImageDialog(0);
    g_answer.accepted = true;
    g_answer.path = path;
    g_answer.typeRow = RowOf(g_seen, kOpenTypeAllFiles);
    std::unique_ptr<CImageFileBase> file = OpenImageDialog(0);
    ASSERT_NE(file, nullptr);
    auto* format = dynamic_cast<CImageFormatFile*>(file.get());
    ASSERT_NE(format, nullptr);
    EXPECT_EQ(format->formatCode, kFormatBmp);
    EXPECT_EQ(OpenDialogRememberedType(), kOpenTypeAllFiles);
}

// Only a dialog of the File Open command offers the paste button; cancelling
// after it answers a plain object marked as the clipboard's picture.
TEST_F(OpenDialogTest, PasteButtonOnlyForTheOpenCommand)
{
    g_answer.pasted = true;
    EXPECT_EQ(OpenImageDialog(0), nullptr) << "no paste without the command";
    OpenDialogMarkCommand();
    std::unique_ptr<CImageFileBase> pasted = OpenImageDialog(0);
    EXPECT_TRUE(g_seen.pasteAllowed);
    ASSERT_NE(pasted, nullptr);
    EXPECT_EQ(pasted->clipboardMark, 1);
    EXPECT_EQ(pasted->kind, kImageFileKindNone);
    // The mark lasts for one dialog.
    OpenImageDialog(0);
    EXPECT_FALSE(g_seen.pasteAllowed);
}

TEST_F(OpenDialogTest, FindAgainStartsAtTheFileAndTheObjectTakesTheChoice)
{
    const std::string moved = BitmapFile("moved.bmp");
    CImageFormatFile file;
    file.SetPathText("/gone/away/A-very-long-name-of-a-picture-file.tif");
    file.formatCode = kFormatTiff;
    file.kind = kImageFileKindNone;
    EXPECT_FALSE(OpenImageDialogFor(&file));
    EXPECT_EQ(g_seen.folder, "/gone/away");
    EXPECT_EQ(g_seen.fileName, "A-very-long-name-of-a-picture-file.tif");
    EXPECT_EQ(g_seen.title, "Find A-very-long-name-of-a-picture-f");
    EXPECT_STREQ(file.GetPathText(), "/gone/away/A-very-long-name-of-a-picture-file.tif");

    g_answer.accepted = true;
    g_answer.path = moved;
    EXPECT_TRUE(OpenImageDialogFor(&file));
    EXPECT_STREQ(file.GetPathText(), moved.c_str());
    EXPECT_EQ(file.kind, kImageFileKindImage);
    EXPECT_EQ(file.formatCode, kFormatBmp);
}

// An object that names only a folder (the pattern command's tile folder)
// opens the dialog there, under the Open title with the type's pattern.
TEST_F(OpenDialogTest, AnObjectOfAFolderStartsThereUnderTheOpenTitle)
{
    const std::string chosen = BitmapFile("tile.bmp");
    CImageFormatFile file;
    file.SetPathText((dir_ + "/").c_str());
    EXPECT_FALSE(OpenImageDialogFor(&file));
    EXPECT_EQ(g_seen.folder, dir_);
    EXPECT_EQ(g_seen.title, "Open");
    EXPECT_EQ(g_seen.fileName, g_seen.types[g_seen.typeRow].pattern);

    g_answer.accepted = true;
    g_answer.path = chosen;
    EXPECT_TRUE(OpenImageDialogFor(&file));
    EXPECT_STREQ(file.GetPathText(), chosen.c_str());
    EXPECT_EQ(file.formatCode, kFormatBmp);
}

TEST_F(OpenDialogTest, RunningProgressIsEndedBeforeTheDialogShows)
{
    FakeProgressSink progress;
    g_progress = &progress;
    ProgressUpdate(kProgressBegin, 0);
    OpenImageDialog(0);
    g_progress = nullptr;
    EXPECT_TRUE(g_progressEndedBeforeRun);
}

TEST(FileNamePartTest, PartAfterTheLastSeparator)
{
    EXPECT_EQ(FileNamePart("/a/b/c.tif"), "c.tif");
    EXPECT_EQ(FileNamePart("C:\\PICS\\PHOTO.TIF"), "PHOTO.TIF");
    EXPECT_EQ(FileNamePart("C:PHOTO.TIF"), "PHOTO.TIF");
    EXPECT_EQ(FileNamePart("plain"), "plain");
    EXPECT_EQ(FileNamePart("/a/"), "");
}

}  // namespace

namespace {

// A Photo CD image pack holding the three smallest resolutions.
Bytes SmallestPhotoCdPack()
{
    Bytes b(96 * kPcdSectorBytes + 768 * 512 * 3 / 2, 128);
    const std::string signature = "PCD_IPI";
    std::copy(signature.begin(), signature.end(), b.begin() + kPcdSectorBytes);
    b[0xE02] = 0;
    return b;
}

TEST_F(OpenDialogTest, APhotoCdImageIsReadAtTheSizeItsResolutionBoxChose)
{
    PcdRegister();
    const std::string pack = dir_ + "/img0001.pcd";
    SaveFile(pack, SmallestPhotoCdPack());
    const std::string bitmap = BitmapFile("photo.bmp");
    struct Case {
        std::string path;
        std::size_t item;
        std::int16_t choice;
        int width;
    };
    const Case cases[] = {
        {pack, 0, kPcdChoice32, 192},  {pack, 1, kPcdChoice64, 384}, {pack, 2, kPcdChoice128, 768},
        {pack, 4, kPcdChoice512, 768}, {bitmap, 0, 0, 3},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.path + " item " + std::to_string(k.item));
        g_answer.accepted = true;
        g_answer.path = k.path;
        g_answer.pcdResolutionItem = k.item;
        std::unique_ptr<CImageFileBase> file = OpenImageDialog(0);
        ASSERT_NE(file, nullptr);
        // The box offers the five sizes every time.
        ASSERT_EQ(g_seen.pcdResolutions.size(), kOpenPcdResolutionItems);
        auto* format = dynamic_cast<CImageFormatFile*>(file.get());
        ASSERT_NE(format, nullptr);
        EXPECT_EQ(format->pcdSizeChoice, k.choice);
        ImageRecord* r = Track(CreateImageRecord());
        ASSERT_EQ(file->ReadImage(r, 0, 1, nullptr), kStatusOk);
        EXPECT_EQ(r->width, k.width);
    }
    // Opened by path, a pack is read at the "PCD Full Resolution"
    // preference (its largest, 256, falls back to the pack's 128).
    std::unique_ptr<CImageFileBase> byPath = OpenImagePath(pack);
    ASSERT_NE(byPath, nullptr);
    AppPrefs().pcdResolution = kPcdCommand16;
    ImageRecord* r = Track(CreateImageRecord());
    ASSERT_EQ(byPath->ReadImage(r, 0, 1, nullptr), kStatusOk);
    EXPECT_EQ(r->width, 768);
    EXPECT_EQ(r->resolutionX, 128);
}

TEST_F(OpenDialogTest, TheResolutionBoxStartsAtTheItemThePreferencesGive)
{
    struct Case {
        int imageResolution;
        std::int16_t pcd;
        std::size_t item;
    };
    const Case cases[] = {
        {0, kPcdCommand1, 1}, {0, kPcdCommand16, 1}, {1, kPcdCommand1, 2}, {1, kPcdCommand4, 3}, {1, kPcdCommand16, 4},
    };
    for (const Case& k : cases) {
        AppPrefs().imageResolution = k.imageResolution;
        AppPrefs().pcdResolution = k.pcd;
        EXPECT_EQ(OpenImageDialog(0), nullptr);
        EXPECT_EQ(g_seen.pcdResolutionItem, k.item) << k.imageResolution << " " << k.pcd;
    }
    EXPECT_TRUE(OpenDialogIsPhotoCd("/media/cdrom/PHOTO_CD/IMAGES/IMG0001.PCD"));
    EXPECT_FALSE(OpenDialogIsPhotoCd("/media/cdrom/photo.tif"));
}

}  // namespace

}  // namespace open_dialog_test
