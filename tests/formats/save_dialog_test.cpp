// The Save As dialog's engine: extensions by format, the type list and the
// run through the toolkit's dialog.

#include "formats/ports.h"
#include "formats/save_dialog.h"

#include <gtest/gtest.h>

#include "formats/bmp_format.h"
#include "formats/format_codes.h"
#include "formats/tiff_writer.h"
#include "formats/writer_dispatch.h"
#include "services/preferences.h"

namespace {

TEST(SaveDialogTest, PathsTakeTheirFormatsExtension)
{
    struct Case {
        const char* path;
        std::int16_t code;
        const char* expected;
    };
    const Case cases[] = {
        {"/a/photo.jpg", kFormatTiff, "/a/photo.tif"},      // another format's extension is replaced
        {"/a/photo.TIF", kFormatTiff, "/a/photo.TIF"},      // the user's spelling is kept
        {"/a/photo.Tif", kFormatTiff, "/a/photo.Tif"},
        {"/a/PHOTO.BMP", kFormatTiff, "/a/PHOTO.tif"},
        {"/a/photo.final", kFormatTiff, "/a/photo.final.tif"},  // an unknown one is kept
        {"/a/photo.", kFormatTiff, "/a/photo.tif"},
        {"/a.b/photo", kFormatTiff, "/a.b/photo.tif"},      // a dot in the folder is no extension
        {"photo", kFormatBmp, "photo.bmp"},
        {"photo.bmp", kFormatWallpaper, "photo.bmp"},
        {"/a/photo.tif", kFormatPcx, "/a/photo.pcx"},
        {"/a/photo", kFormatDcs, "/a/photo."},               // no extension for the code
    };
    for (const Case& c : cases) {
        std::string path = c.path;
        SetExtensionForFormat(path, c.code);
        EXPECT_EQ(path, c.expected) << c.path << " as " << c.code;
    }
}

class SaveDialogRunTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        FormatWriterResetForTests();
        Formats().runSaveDialog = nullptr;
        BmpRegister();
        TiffWriterRegister();
    }
    void TearDown() override
    {
        FormatWriterResetForTests();
        Formats().runSaveDialog = nullptr;
        PreferencesResetForTests();
    }
};

SaveDialogRequest g_seen;
SaveDialogAnswer g_answer;
void Scripted(const SaveDialogRequest& request, SaveDialogAnswer* answer)
{
    g_seen = request;
    *answer = g_answer;
}

TEST_F(SaveDialogRunTest, TheListHoldsTheWrittenFormatsAndTheChoiceDecidesTheFormat)
{
    const std::vector<SaveTypeRow> rows = SaveDialogBuildTypes();
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(rows[0].code, kFormatBmp);
    EXPECT_EQ(rows[0].pattern, "*.bmp");
    EXPECT_EQ(rows[1].code, kFormatTiff);

    std::string path = "/tmp/shot.tif";
    std::int16_t code = kFormatTiff;
    EXPECT_FALSE(RunSaveFileDialog(&path, &code)) << "no dialog, no save";

    Formats().runSaveDialog = &Scripted;
    g_answer = SaveDialogAnswer{true, "/tmp/other.TIF", 0};
    ASSERT_TRUE(RunSaveFileDialog(&path, &code));
    EXPECT_EQ(g_seen.folder, "/tmp");
    EXPECT_EQ(g_seen.fileName, "shot.tif");
    EXPECT_EQ(g_seen.typeRow, 1u);
    EXPECT_EQ(code, kFormatBmp);
    EXPECT_EQ(path, "/tmp/other.bmp");
    EXPECT_EQ(AppGetLastFolder(), "/tmp");

    // A Photo CD image is offered as TIFF; a cancel changes nothing.
    path = "/tmp/pcd.pcd";
    code = kFormatPhotoCd;
    g_answer = SaveDialogAnswer{};
    EXPECT_FALSE(RunSaveFileDialog(&path, &code));
    EXPECT_EQ(g_seen.fileName, "pcd.pcd.tif");
    EXPECT_EQ(g_seen.typeRow, 1u);
}

}  // namespace
