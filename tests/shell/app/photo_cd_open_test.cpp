// Photo CD image packs in the running program: opened through File > Open at
// each size its resolution box offers, and written through Save As from a
// contact sheet, both straight from the file without asking where it went.
#include "tests/shell/app/image_view_fixture.h"

#include <QApplication>
#include <QComboBox>
#include <QFileDialog>
#include <QTimer>

#include "formats/format_codes.h"
#include "platform/qt/common_dialogs.h"
#include "shell/contact_sheet_window.h"
#include "shell/doc_templates.h"
#include "tests/shell/app/scripted_save_dialog.h"
#include "tests/support/test_scope.h"

namespace photo_cd_open_test {
using namespace ::image_view_program;

namespace image_view_program {
namespace {

class PhotoCdProgramTest : public ProgramFixture {
protected:
    // An image pack ImageMagick writes from a 768 x 512 picture (its three
    // smaller resolutions, which the program reads); empty when it cannot.
    std::string Pack(const std::string& name)
    {
        const std::string path = files.path() + "/" + name;
        const std::string make =
            "convert-im6.q16 -size 768x512 gradient:red-blue PCD:'" + path + "' 2>/dev/null";
        return std::system(make.c_str()) == 0 ? path : std::string();
    }
};

TEST_F(PhotoCdProgramTest, APhotoCdFileOpensThroughFileOpenAtEachSizeOffered)
{
    if (!HaveImageMagick())
        GTEST_SKIP() << "ImageMagick is not installed";
    const std::string pack = Pack("img0001.pcd");
    ASSERT_FALSE(pack.empty());
    CVstlApp& app = Start({});
    ASSERT_TRUE(app.InitInstance());
    Pump();
    // The box's items: 32, 64, 128, 256 and 512; the pack holds the three
    // smallest, and a larger size reads the largest of them.
    const struct {
        int item;
        int width;
        int height;
    } cases[] = {{0, 192, 128}, {1, 384, 256}, {2, 768, 512}, {3, 768, 512}, {4, 768, 512}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.item);
        AppSetLastFolder(pack);
        int boxItems = -1;
        QTimer::singleShot(0, TestScope(), [&] {
            auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
            ASSERT_NE(dialog, nullptr);
            dialog->selectFile(QString::fromStdString(pack));
            auto* box = dialog->findChild<QComboBox*>(QString::fromLatin1(kFileDialogChoiceName));
            ASSERT_NE(box, nullptr);
            boxItems = box->count();
            box->setCurrentIndex(c.item);
            static_cast<QDialog*>(dialog)->accept();
        });
        messages.shown.clear();
        ASSERT_TRUE(app.router().Dispatch(ID_FILE_OPEN));
        Pump();
        EXPECT_EQ(boxItems, 5);
        for (const MessageRequest& m : messages.shown)
            ADD_FAILURE() << "told: " << m.text;
        ASSERT_EQ(Documents().size(), 1u);
        auto* doc = dynamic_cast<HVImageMFCDoc*>(Documents()[0]);
        ASSERT_NE(doc, nullptr);
        ASSERT_NE(doc->Image(), nullptr);
        EXPECT_EQ(doc->Image()->width, c.width);
        EXPECT_EQ(doc->Image()->height, c.height);
        EXPECT_EQ(doc->Image()->formatCode, kFormatPhotoCd);
        doc->OnCloseDocument();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
}

// Save As of a Photo CD image selected on a contact sheet writes it in the
// format chosen, without asking where the pack went.
TEST_F(PhotoCdProgramTest, SaveAsOfAPhotoCdEntryOnASheetWritesItStraightAway)
{
    if (!HaveImageMagick())
        GTEST_SKIP() << "ImageMagick is not installed";
    const std::string sheet = files.path() + "/sheet";
    std::filesystem::create_directories(sheet);
    ASSERT_EQ(std::system(("convert-im6.q16 -size 768x512 gradient:red-blue PCD:'" + sheet +
                           "/img0002.pcd' 2>/dev/null")
                              .c_str()),
              0);
    CVstlApp& app = Start({});
    ASSERT_TRUE(app.InitInstance());
    Pump();
    AppCommands().openChooser = [sheet](CFileSpec& spec) {
        spec = CFileSpec((sheet + "/*.*").c_str());
        return 1;
    };
    ASSERT_TRUE(app.router().Dispatch(kCmdOpenChooser));
    Pump();
    DocTemplate* sheets = ContactSheetTemplate();
    ASSERT_NE(sheets, nullptr);
    ASSERT_EQ(sheets->documents().size(), 1u);
    auto* view = dynamic_cast<HVContactSheetMFCView*>(sheets->documents()[0]->views()[0]);
    ASSERT_NE(view, nullptr);
    ASSERT_EQ(view->Grid().EntryCount(), 1);
    view->Grid().SelectAll();
    Pump();

    scripted_save_dialog::DialogScript script;
    script.code = kFormatBmp;
    script.path = files.path() + "/out";
    scripted_save_dialog::ScriptScope scripted(script);
    messages.shown.clear();
    ASSERT_TRUE(app.router().Dispatch(ID_FILE_SAVE_AS));
    Pump();
    EXPECT_EQ(script.runs, 1);
    for (const MessageRequest& m : messages.shown)
        ADD_FAILURE() << "told: " << m.text;
    std::ifstream written(files.path() + "/out.bmp", std::ios::binary);
    char head[2] = {};
    written.read(head, 2);
    EXPECT_EQ(std::string(head, 2), "BM");
    AppCommands().openChooser = {};
}

}  // namespace
}  // namespace image_view_program

}  // namespace photo_cd_open_test
