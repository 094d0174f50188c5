// The Save As dialog's engine: extensions by format, the type list and the
// run through the toolkit's dialog.

#include "formats/ports.h"
#include "formats/save_dialog.h"

#include <gtest/gtest.h>

#include "formats/bmp_format.h"
#include "formats/eps_format.h"
#include "formats/gif_format.h"
#include "formats/jpeg_format.h"
#include "formats/pcx_format.h"
#include "formats/pict_format.h"
#include "formats/targa_format.h"
#include "formats/format_codes.h"
#include "formats/tiff_writer.h"
#include "formats/writer_dispatch.h"
#include "services/preferences.h"
#include "tests/support/fake_sinks.h"
#include "tests/support/string_table.h"
#include "tests/support/temp_folder.h"

#include <filesystem>
#include <fstream>

namespace save_dialog_test {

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
        // Every extension of a type the program knows gives way, not only
        // the written types' own; dots of the name itself stay.
        {"/a/photo.tiff", kFormatTiff, "/a/photo.tif"},
        {"/a/photo.jpeg", kFormatJpeg, "/a/photo.jpg"},
        {"/a/photo.JPE", kFormatTiff, "/a/photo.tif"},
        {"/a/x.ps", kFormatEps, "/a/x.eps"},
        {"/a/mid4.pcd", kFormatTiff, "/a/mid4.tif"},
        {"/a/pages.dcx", kFormatPcx, "/a/pages.pcx"},
        {"/a/scan.psd", kFormatTiff, "/a/scan.tif"},
        {"/a/my.holiday.photo", kFormatTiff, "/a/my.holiday.photo.tif"},
        {"/a/my.holiday.pcx", kFormatGif, "/a/my.holiday.gif"},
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
    EXPECT_EQ(rows[0].pattern, "*.bmp;*.dib") << "every extension of the type";
    EXPECT_EQ(rows[1].code, kFormatTiff);
    EXPECT_EQ(rows[1].pattern, "*.tif;*.tiff");

    std::string path = "/tmp/shot.tif";
    std::int16_t code = kFormatTiff;
    EXPECT_FALSE(RunSaveFileDialog(&path, &code)) << "no dialog, no save";

    Formats().runSaveDialog = &Scripted;
    g_answer = SaveDialogAnswer{true, "/tmp/other", 0};
    ASSERT_TRUE(RunSaveFileDialog(&path, &code));
    EXPECT_EQ(g_seen.folder, "/tmp");
    EXPECT_EQ(g_seen.fileName, "shot.tif");
    EXPECT_EQ(g_seen.typeRow, 1u);
    EXPECT_EQ(code, kFormatBmp);
    EXPECT_EQ(path, "/tmp/other.bmp");
    EXPECT_EQ(AppGetLastFolder(), "/tmp");

    // The dialog gives the name the extension of each type chosen in its
    // list: an extension of another listed type at OK was typed, and asks
    // for that type, the name kept as typed. An extension of no listed type
    // is part of the name; a known one of a type not offered is asked about
    // (Yes: the chosen type under its own extension).
    const struct {
        const char* typed;
        std::size_t row;
        std::int16_t code;
        const char* written;
        bool asked;
    } typed[] = {
        {"/tmp/cm.tif", 0, kFormatTiff, "/tmp/cm.tif", false},
        {"/tmp/cm.TIF", 0, kFormatTiff, "/tmp/cm.TIF", false},
        {"/tmp/cm.tiff", 0, kFormatTiff, "/tmp/cm.tiff", false},
        {"/tmp/cm.bmp", 1, kFormatBmp, "/tmp/cm.bmp", false},
        {"/tmp/cm.bmp", 0, kFormatBmp, "/tmp/cm.bmp", false},
        {"/tmp/cm.pcx", 0, kFormatBmp, "/tmp/cm.bmp", true},
        {"/tmp/cm.pcd", 1, kFormatTiff, "/tmp/cm.tif", true},
        {"/tmp/cm.v2", 1, kFormatTiff, "/tmp/cm.v2.tif", false},
        {"/tmp/v1.0/cm", 0, kFormatBmp, "/tmp/v1.0/cm.bmp", false},
    };
    StringTable texts({{kStringSaveTypeNotWritten, "%s is not written. Save as %s?"}});
    for (const auto& c : typed) {
        SCOPED_TRACE(std::string(c.typed) + " with row " + std::to_string(c.row));
        FakeMessageSink messages;
        messages.queueAnswer(kAnswerYes);
        g_answer = SaveDialogAnswer{true, c.typed, c.row};
        ASSERT_TRUE(RunSaveFileDialog(&path, &code));
        EXPECT_EQ(code, c.code);
        EXPECT_EQ(path, c.written);
        if (c.asked) {
            ASSERT_EQ(messages.shown.size(), 1u);
            const std::string typedName = std::filesystem::path(c.typed).filename().string();
            const std::string writtenName = std::filesystem::path(c.written).filename().string();
            EXPECT_EQ(messages.shown[0].text, typedName + " is not written. Save as " + writtenName + "?");
            EXPECT_EQ(messages.shown[0].buttons, MessageButtons::kYesNo);
        } else {
            EXPECT_TRUE(messages.shown.empty());
        }
    }

    // A Photo CD image is offered as TIFF; a cancel changes nothing.
    path = "/tmp/pcd.pcd";
    code = kFormatPhotoCd;
    g_answer = SaveDialogAnswer{};
    EXPECT_FALSE(RunSaveFileDialog(&path, &code));
    EXPECT_EQ(g_seen.fileName, "pcd.tif");
    EXPECT_EQ(g_seen.typeRow, 1u);
}

// The desktop's wallpaper is offered only where it is asked for, after the
// file formats, as a BMP.
TEST_F(SaveDialogRunTest, TheWallpaperIsOfferedOnlyWhereAskedFor)
{
    const std::vector<SaveTypeRow> plain = SaveDialogBuildTypes();
    const std::vector<SaveTypeRow> rows = SaveDialogBuildTypes(true);
    ASSERT_EQ(rows.size(), plain.size() + 1);
    EXPECT_EQ(rows.back().code, kFormatWallpaper);
    EXPECT_EQ(rows.back().pattern, "*.bmp;*.dib");
    for (const SaveTypeRow& row : plain)
        EXPECT_NE(row.code, kFormatWallpaper);
    EXPECT_EQ(FormatDepthKinds(kFormatWallpaper), FormatDepthKinds(kFormatBmp));
}

// A row's label leaves out the patterns its description ends in: the
// dialog shows the row's own patterns after it, once.
TEST(SaveTypeLabelTest, TheDescriptionLosesItsTrailingPatterns)
{
    const struct {
        const char* description;
        const char* label;
    } cases[] = {
        {"TIFF (*.tif)", "TIFF"},
        {"PCX and DCX (*.pcx, *.dcx)", "PCX and DCX"},
        {"Desktop wallpaper (*.bmp)", "Desktop wallpaper"},
        {"Targa", "Targa"},
        {"", "tga"},  // no text in the library: the extension names the row
    };
    for (const auto& c : cases)
        EXPECT_EQ(SaveTypeLabel(SaveTypeRow{kFormatTiff, "tga", "*.tga", c.description}), c.label) << c.description;
}

// The names the dialog proposed, one a run; each run answers the name typed
// without an extension, with the TIFF type chosen.
std::vector<std::string> g_names;
void TypedNameChosenTiff(const SaveDialogRequest& request, SaveDialogAnswer* answer)
{
    g_names.push_back(request.fileName);
    *answer = SaveDialogAnswer{true, request.folder + "/pic", 1, 0};
}

// The question before a file is replaced is about the file written, its
// format's extension given; No goes back to the dialog on that name.
TEST_F(SaveDialogRunTest, TheQuestionIsAboutTheFileWrittenWithItsExtension)
{
    TempFolder folder;
    std::ofstream(folder / "pic.tif") << "an older picture";
    StringTable texts({{kStringReplaceFile, "%s exists. Replace?"}});
    FakeMessageSink messages;
    g_names.clear();
    Formats().runSaveDialog = &TypedNameChosenTiff;
    std::string path = folder / "pic.bmp";
    std::int16_t code = kFormatBmp;
    messages.queueAnswer(kAnswerNo);
    messages.queueAnswer(kAnswerYes);
    ASSERT_TRUE(RunSaveFileDialog(&path, &code));
    EXPECT_EQ(path, folder / "pic.tif");
    EXPECT_EQ(code, kFormatTiff);
    ASSERT_EQ(messages.shown.size(), 2u);
    EXPECT_EQ(messages.shown[0].text, folder / "pic.tif" + " exists. Replace?");
    EXPECT_EQ(messages.shown[0].buttons, MessageButtons::kYesNo);
    EXPECT_EQ(g_names, (std::vector<std::string>{"pic.bmp", "pic.tif"})) << "No went back to the dialog";

    // Several images go into a folder under their own names: nothing is asked.
    messages.shown.clear();
    ASSERT_TRUE(RunSaveFileDialog(&path, &code, kDepthColour, nullptr, kStringSaveSeveralTitle));
    EXPECT_TRUE(messages.shown.empty());
    // A name that is free is not asked about.
    std::filesystem::remove(folder / "pic.tif");
    ASSERT_TRUE(RunSaveFileDialog(&path, &code));
    EXPECT_TRUE(messages.shown.empty());
}

// A type typed in the name gets the depth its own list shows first, as if
// it had been chosen in the list: for a colour picture typed as GIF that is
// a palette made for the picture, not the uniform palette that stands when
// nothing is shown. Every image kind, every type typed over every other.
TEST_F(SaveDialogRunTest, ATypedTypeTakesTheDepthItsListShows)
{
    Formats().runSaveDialog = &Scripted;
    EpsRegister();
    GifRegister();
    JpegRegister();
    PictRegister();
    PcxRegister();
    TgaRegister();
    const std::vector<SaveTypeRow> rows = SaveDialogBuildTypes();
    ASSERT_EQ(rows.size(), 8u) << "every type the program writes";
    const struct {
        int depth;
        std::int16_t type;
    } kinds[] = {{24, kImageTypeRgb},  {32, kImageTypeCmyk},     {8, kImageTypeIndexed},
                 {8, kImageTypeGrey}, {8, kImageTypeGrey16}, {1, kImageTypeBitmap}};
    for (const auto& k : kinds) {
        const int imageKind = ImageDepthKind(k.depth, k.type);
        for (std::size_t typed = 0; typed < rows.size(); ++typed)
            for (std::size_t shown = 0; shown < rows.size(); ++shown) {
                if (typed == shown)
                    continue;
                SCOPED_TRACE(std::to_string(k.depth) + " bits, type " + std::to_string(k.type) + ": " +
                             rows[typed].extension + " typed over " + rows[shown].extension);
                std::string path = "/tmp/pic.tif";
                std::int16_t code = kFormatTiff;
                int depthKind = -1;
                g_answer = SaveDialogAnswer{true, std::string("/tmp/typed.") + rows[typed].extension, shown, 0};
                ASSERT_TRUE(RunSaveFileDialog(&path, &code, imageKind, &depthKind));
                EXPECT_EQ(code, rows[typed].code);
                const DepthChoice listed = ChooseDepthKinds(imageKind, rows[typed].code);
                const int asChosen = listed.kinds.empty() ? listed.defaultKind : listed.kinds[listed.selected];
                EXPECT_EQ(depthKind, asChosen);
            }
    }
}

TEST(DepthKindsTest, TheImageKindNarrowsWhatTheFormatOffers)
{
    struct Case {
        const char* name;
        int depth;
        std::int16_t type;
        std::int16_t code;
        std::vector<int> listed;
        int defaultKind;
        std::size_t selected;
    };
    const Case cases[] = {
        // Colour to GIF: its palettes, greys and black and white; the uniform
        // palette stands by default but is never listed.
        {"rgb gif", 24, kImageTypeRgb, kFormatGif, {kDepthPalette, kDepthGrey, kDepthBitmap}, kDepthUniformPalette, 0},
        {"rgb tiff", 24, kImageTypeRgb, kFormatTiff,
         {kDepthColour, kDepthPalette, kDepthGrey, kDepthBitmap}, kDepthColour, 0},
        // CMYK keeps its inks in TIFF and EPS, becomes colour elsewhere; it
        // is never offered only black and white.
        {"cmyk tiff", 32, kImageTypeCmyk, kFormatTiff,
         {kDepthCmyk, kDepthColour, kDepthPalette, kDepthGrey, kDepthBitmap}, kDepthCmyk, 0},
        {"cmyk eps", 32, kImageTypeCmyk, kFormatEps, {kDepthCmyk, kDepthColour, kDepthGrey, kDepthBitmap}, kDepthCmyk,
         0},
        {"cmyk jpeg", 32, kImageTypeCmyk, kFormatJpeg, {kDepthColour, kDepthGrey}, kDepthColour, 0},
        {"cmyk bmp", 32, kImageTypeCmyk, kFormatBmp, {kDepthColour, kDepthPalette, kDepthGrey, kDepthBitmap},
         kDepthColour, 0},
        // Grey offers nothing richer than grey.
        {"grey tiff", 8, kImageTypeGrey, kFormatTiff, {kDepthGrey, kDepthBitmap}, kDepthGrey, 0},
        // 256 colours keep their palette where the format holds one, and
        // may become 24-bit colour wherever the format writes colour: in
        // JPEG and EPS that is what stands, not their greys.
        {"indexed bmp", 8, kImageTypeIndexed, kFormatBmp, {kDepthColour, kDepthPalette, kDepthGrey, kDepthBitmap},
         kDepthPalette, 1},
        {"indexed gif", 8, kImageTypeIndexed, kFormatGif, {kDepthPalette, kDepthGrey, kDepthBitmap}, kDepthPalette, 0},
        {"indexed jpeg", 8, kImageTypeIndexed, kFormatJpeg, {kDepthColour, kDepthGrey}, kDepthColour, 0},
        {"indexed eps", 8, kImageTypeIndexed, kFormatEps, {kDepthColour, kDepthGrey, kDepthBitmap}, kDepthColour, 0},
        // Black and white to JPEG: the list holds grey.
        {"bitmap jpeg", 1, kImageTypeBitmap, kFormatJpeg, {kDepthGrey}, kDepthGrey, 0},
        {"bitmap tiff", 1, kImageTypeBitmap, kFormatTiff, {kDepthBitmap}, kDepthBitmap, 0},
        // 16 greys keep their levels: listed and chosen in TIFF; elsewhere
        // 256 greys hold them.
        {"grey16 tiff", 8, kImageTypeGrey16, kFormatTiff, {kDepthGrey, kDepthGreyLevels, kDepthBitmap},
         kDepthGreyLevels, 1},
        {"grey16 bmp", 8, kImageTypeGrey16, kFormatBmp, {kDepthGrey, kDepthBitmap}, kDepthGrey, 0},
        {"grey16 jpeg", 8, kImageTypeGrey16, kFormatJpeg, {kDepthGrey}, kDepthGrey, 0},
        // A format without a choice.
        {"rgb project", 24, kImageTypeRgb, kFormatJournal, {}, kDepthNone, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const DepthChoice choice = ChooseDepthKinds(ImageDepthKind(c.depth, c.type), c.code);
        EXPECT_EQ(choice.kinds, c.listed);
        EXPECT_EQ(choice.defaultKind, c.defaultKind);
        EXPECT_EQ(choice.selected, c.selected);
    }
    EXPECT_EQ(ImageDepthKind(32, kImageTypeCmyk), kDepthCmyk);
    EXPECT_EQ(DepthKindText(kDepthCmyk), "32-bit CMYK");
    EXPECT_EQ(DepthKindText(kDepthGreyLevels), "16 greys");
}

TEST_F(SaveDialogRunTest, TheDialogOffersTheDepthsOfEachTypeAndAnswersTheChosenOne)
{
    Formats().runSaveDialog = &Scripted;
    std::string path = "/tmp/ink.tif";
    std::int16_t code = kFormatTiff;
    int kind = 0;
    // TIFF (row 1), the second item.
    g_answer = SaveDialogAnswer{true, "/tmp/ink.tif", 1, 1};
    ASSERT_TRUE(RunSaveFileDialog(&path, &code, kDepthCmyk, &kind));
    ASSERT_EQ(g_seen.depths.size(), g_seen.types.size());
    EXPECT_EQ(g_seen.depths[1].kinds.front(), kDepthCmyk);
    EXPECT_EQ(g_seen.depths[0].kinds.front(), kDepthColour);  // BMP
    EXPECT_EQ(kind, kDepthColour);
    // No item chosen (the toolkit showed no list): the default stands.
    g_answer = SaveDialogAnswer{true, "/tmp/ink.bmp", 0, SIZE_MAX};
    ASSERT_TRUE(RunSaveFileDialog(&path, &code, kDepthCmyk, &kind));
    EXPECT_EQ(kind, kDepthColour);
    g_answer = SaveDialogAnswer{true, "/tmp/ink.tif", 1, SIZE_MAX};
    ASSERT_TRUE(RunSaveFileDialog(&path, &code, kDepthCmyk, &kind));
    EXPECT_EQ(kind, kDepthCmyk);
    // Without the depth asked for, none is offered.
    ASSERT_TRUE(RunSaveFileDialog(&path, &code));
    EXPECT_TRUE(g_seen.depths.empty());
}

}  // namespace

}  // namespace save_dialog_test
