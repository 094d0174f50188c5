// Opening documents by path and by kind through the image template.
#include "tests/shell/app/image_windows_fixture.h"

namespace doc_templates_test {
using namespace ::image_windows;

namespace image_windows {
namespace {

// ---- opening files ---------------------------------------------------------------

TEST_F(ImageWindowsTest, AFileOpensByTypeThroughTheApplicationsHookAndOnlyOnce)
{
    const std::string path = ImageFile("beach.fake", 40, 30, 7);
    ASSERT_TRUE(AppSubsystems().openDocumentFile(path));
    ASSERT_EQ(DocumentCount(), 1u);
    Document* d = ImageTemplate()->documents()[0];
    EXPECT_EQ(d->pathName(), path);
    EXPECT_EQ(d->title(), "beach.fake  100%");
    EXPECT_EQ(std::string(Image(d)->GetName().Text()), "beach.fake");
    ImageRecord* image = Image(d)->Image();
    ASSERT_NE(image, nullptr);
    EXPECT_EQ(image->documentNumber, 0);
    EXPECT_FALSE(Image(d)->ImageModified());
    EXPECT_EQ(Pixels(image->buffers[0]), fake_format::Pixels(7, 40, 30));
    EXPECT_EQ(AppGetLastFolder(), files_) << "the file's folder is the last one used";
    ASSERT_NE(FrameOf(d), nullptr);

    // The same path again brings the open document forward.
    NewDocument(8, 8);
    ASSERT_EQ(DocumentCount(), 2u);
    EXPECT_EQ(OpenDocumentByType(path, kDocumentKindImage), d);
    EXPECT_EQ(OpenNamedFile(path), d);
    EXPECT_EQ(DocumentCount(), 2u);
    EXPECT_EQ(frame->MdiGetActive(), FrameOf(d));
    EXPECT_EQ(ImageDocumentCount(), 2) << "the file object of the second open made no document";
}

// A bare name is read in the last folder, wherever the program's current
// directory is: the program never moves into the folder of a file it opens.
TEST_F(ImageWindowsTest, ABareNameIsOpenedFromTheLastFolder)
{
    ImageFile("here.fake", 12, 10, 3);
    std::filesystem::create_directory(files_ + "/elsewhere");
    ImageFile("elsewhere/here.fake", 14, 10, 4);
    const std::filesystem::path before = std::filesystem::current_path();
    AppSetLastFolder(files_ + "/other.fake");
    std::filesystem::current_path(files_ + "/elsewhere");
    Document* d = OpenNamedFile("here.fake");
    const std::filesystem::path after = std::filesystem::current_path();
    std::filesystem::current_path(before);
    ASSERT_NE(d, nullptr);
    EXPECT_EQ(d->pathName(), files_ + "/here.fake");
    EXPECT_EQ(Image(d)->Image()->width, 12);
    EXPECT_EQ(after, std::filesystem::path(files_ + "/elsewhere")) << "the open moved the current directory";
    EXPECT_EQ(AppGetLastFolder(), files_);
}

TEST_F(ImageWindowsTest, FilesThatCannotBeOpenedOpenNothingAndSayWhy)
{
    FakeMessageSink messages;
    const std::string garbage = files_ + "/notes.txt";
    std::ofstream(garbage) << "plain text";
    const std::string sheet = files_ + "/sheet.cs";
    std::ofstream(sheet) << "SHEET data";
    const std::string broken = files_ + "/broken.fake";
    std::ofstream(broken) << "FAKE";  // the header ends early
    // A loop of links, and a folder whose name says a picture.
    const std::string loop = files_ + "/loop.fake";
    std::filesystem::create_symlink(files_ + "/loop2.fake", loop);
    std::filesystem::create_symlink(loop, files_ + "/loop2.fake");
    const std::string folder = files_ + "/dir.fake";
    std::filesystem::create_directory(folder);

    struct Case {
        std::string path;
        const char* message;  // null: none
    } cases[] = {
        {"", nullptr},
        {" " + garbage, nullptr},  // a leading blank is no path
        {files_ + "/missing.fake", nullptr},
        {garbage, "Not a format we read."},
        {sheet, nullptr},  // contact sheets have no template here
        {broken, "cannot load"},
        {loop, nullptr},
        {folder, nullptr},
    };
    // The system's reason follows the file's name; a folder is called one.
    const std::string missingText = "Cannot open the file " + files_ + "/missing.fake: No such file or directory.";
    cases[2].message = missingText.c_str();
    const std::string loopText = "Cannot open the file " + loop + ": Too many levels of symbolic links.";
    cases[6].message = loopText.c_str();
    const std::string folderText = folder + " is a folder, not a file.";
    cases[7].message = folderText.c_str();
    for (const Case& c : cases) {
        messages.shown.clear();
        EXPECT_EQ(OpenNamedFile(c.path), nullptr) << c.path;
        if (c.message) {
            ASSERT_FALSE(messages.shown.empty()) << c.path;
            EXPECT_NE(messages.shown.back().text.find(c.message), std::string::npos)
                << c.path << ": " << messages.shown.back().text;
            // A failure to open is told with an icon, as the program's other
            // failures are.
            EXPECT_NE(messages.shown.back().icon, MessageIcon::kNone) << c.path;
        } else {
            EXPECT_TRUE(messages.shown.empty()) << c.path;
        }
        EXPECT_EQ(DocumentCount(), 0u) << c.path;
        EXPECT_EQ(ImageDocumentCount(), 0) << c.path;
    }
    EXPECT_TRUE(frame->ChildFrames().empty());

    // Nothing of a failed open is left for the next document.
    Document* d = NewDocument(8, 8);
    ASSERT_NE(d, nullptr);
    EXPECT_EQ(Image(d)->FileObject(), nullptr);
    EXPECT_EQ(OpenDocumentByType(broken, kDocumentKindContactSheet), nullptr);
}


}  // namespace
}  // namespace image_windows

}  // namespace doc_templates_test
