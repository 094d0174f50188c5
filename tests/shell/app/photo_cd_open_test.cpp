// Photo CD image packs in the running program: opened through File > Open at
// each size its resolution box offers (4Base and 16Base from packs of our
// own encoder, to their encoded pixels), a pack cut short reported damaged,
// saved through Save As as a TIFF file of its name, and written through Save
// As from a contact sheet, both straight from the file without asking where
// it went.
#include "tests/shell/app/image_view_fixture.h"

#include <QApplication>
#include <QComboBox>
#include <QFileDialog>
#include <QTimer>

#include "formats/format_codes.h"
#include "formats/photo_cd_format.h"
#include "platform/qt/common_dialogs.h"
#include "platform/strings.h"
#include "shell/contact_sheet_window.h"
#include "shell/doc_templates.h"
#include "tests/formats/support/photo_cd_builder.h"
#include "tests/shell/app/scripted_save_dialog.h"
#include "tests/support/test_scope.h"
#include "tests/support/oracle.h"

namespace photo_cd_open_test {
using namespace ::image_view_program;

namespace image_view_program {
namespace {

// A luma picture with detail that doubling does not predict, with neutral
// chroma: every pixel reads as its luma.
std::uint8_t Detail(int x, int y)
{
    return static_cast<std::uint8_t>(60 + (x * 3 + y) % 80 + ((x / 3 + y / 5) % 2) * 30);
}

// Opens the file through File > Open with the resolution box at item (the
// messages told go to the sink, cleared first); the number of sizes the box
// offered.
int OpenAtSize(CVstlApp& app, FakeMessageSink& messages, const std::string& path, int item)
{
    AppSetLastFolder(path);
    int boxItems = -1;
    QTimer::singleShot(0, TestScope(), [&] {
        auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
        ASSERT_NE(dialog, nullptr);
        dialog->selectFile(QString::fromStdString(path));
        auto* box = dialog->findChild<QComboBox*>(QString::fromLatin1(kFileDialogChoiceName));
        ASSERT_NE(box, nullptr);
        boxItems = box->count();
        box->setCurrentIndex(item);
        static_cast<QDialog*>(dialog)->accept();
    });
    messages.shown.clear();
    EXPECT_TRUE(app.router().Dispatch(ID_FILE_OPEN));
    return boxItems;
}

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

    // Writes a pack of our own encoder holding every size up to 16Base of a
    // 3072 x 2048 Detail picture; returns its bytes.
    static photo_cd_builder::PackBytes WriteDetailPack(const std::string& path)
    {
        photo_cd_builder::PackBytes bytes =
            photo_cd_builder::Pack(photo_cd_builder::Flat(3072, 2048, Detail, 156, 137), 0);
        std::ofstream(path, std::ios::binary)
            .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
        return bytes;
    }

    // Starts the program and opens folder as a contact sheet through the
    // chooser; the sheet's view, or null (with the failure recorded).
    HVContactSheetMFCView* StartWithSheetOf(const std::string& folder)
    {
        CVstlApp& app = Start({});
        EXPECT_TRUE(app.InitInstance());
        Pump();
        AppCommands().openChooser = [folder](CFileSpec& spec) {
            spec = CFileSpec((folder + "/*.*").c_str());
            return 1;
        };
        EXPECT_TRUE(app.router().Dispatch(kCmdOpenChooser));
        Pump();
        AppCommands().openChooser = {};
        DocTemplate* sheets = ContactSheetTemplate();
        if (sheets == nullptr || sheets->documents().size() != 1u) {
            ADD_FAILURE() << "no single contact sheet opened";
            return nullptr;
        }
        auto* view = dynamic_cast<HVContactSheetMFCView*>(sheets->documents()[0]->views()[0]);
        EXPECT_NE(view, nullptr);
        return view;
    }
};

TEST_F(PhotoCdProgramTest, APhotoCdFileOpensThroughFileOpenAtEachSizeOffered)
{
    if (!HaveImageMagick())
        VISTRL_ORACLE_MISSING("ImageMagick");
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
        EXPECT_EQ(OpenAtSize(app, messages, pack, c.item), 5);
        Pump();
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

// Save As of an opened pack offers it as a TIFF file of the same name, not
// the pack's name with ".tif" after it; a name typed with the extension of a
// type the program reads but does not write is asked about, and Yes writes
// the chosen type under that type's extension.
TEST_F(PhotoCdProgramTest, SaveAsOfAnOpenedPackProposesItsNameAsATiffFile)
{
    if (!HaveImageMagick())
        VISTRL_ORACLE_MISSING("ImageMagick");
    const std::string pack = Pack("mid4.pcd");
    ASSERT_FALSE(pack.empty());
    CVstlApp& app = Start({});
    ASSERT_TRUE(app.InitInstance());
    Pump();
    OpenAtSize(app, messages, pack, 2);
    Pump();
    ASSERT_EQ(Documents().size(), 1u);

    scripted_save_dialog::DialogScript script;
    script.code = kFormatBmp;
    // A known extension of a type the list does not offer gives way to the
    // chosen type's (one of a listed type would choose that type).
    script.path = files.path() + "/photo.pcd";
    scripted_save_dialog::ScriptScope scripted(script);
    messages.shown.clear();
    ASSERT_TRUE(app.router().Dispatch(ID_FILE_SAVE_AS));
    Pump();
    EXPECT_EQ(script.runs, 1);
    EXPECT_EQ(script.seen.fileName, "mid4.tif");
    // The program reads packs but does not write them: it asks before it
    // writes the chosen type under that type's name (answered Yes here).
    ASSERT_EQ(messages.shown.size(), 1u);
    EXPECT_EQ(messages.shown[0].buttons, MessageButtons::kYesNo);
    EXPECT_NE(messages.shown[0].text.find("photo.pcd"), std::string::npos) << messages.shown[0].text;
    EXPECT_NE(messages.shown[0].text.find("photo.bmp"), std::string::npos) << messages.shown[0].text;
    EXPECT_FALSE(std::filesystem::exists(files.path() + "/photo.pcd.bmp"));
    std::ifstream written(files.path() + "/photo.bmp", std::ios::binary);
    char head[2] = {};
    written.read(head, 2);
    EXPECT_EQ(std::string(head, 2), "BM");
}

// A pack holding 16Base opens at 4Base (the box's 256) and at 16Base (512),
// each to the pixels encoded; a pack cut short is reported damaged and
// opens nothing.
TEST_F(PhotoCdProgramTest, FourBaseAndSixteenBaseOpenToTheirEncodedPixelsAndACutPackIsDamaged)
{
    const std::string pack = files.path() + "/img0003.pcd";
    {
        const photo_cd_builder::PackBytes bytes = WriteDetailPack(pack);
        const std::string cut = files.path() + "/cut.pcd";
        std::ofstream(cut, std::ios::binary)
            .write(reinterpret_cast<const char*>(bytes.data()),
                   static_cast<std::streamsize>(photo_cd_builder::kBaseEnd * 3 / 4));
    }
    CVstlApp& app = Start({});
    ASSERT_TRUE(app.InitInstance());
    Pump();
    const struct {
        int item;
        int width;
        int step;  // picture pixels a document pixel stands for
    } cases[] = {{3, 1536, 2}, {4, 3072, 1}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.width);
        OpenAtSize(app, messages, pack, c.item);
        Pump();
        for (const MessageRequest& m : messages.shown)
            ADD_FAILURE() << "told: " << m.text;
        ASSERT_EQ(Documents().size(), 1u);
        auto* doc = dynamic_cast<HVImageMFCDoc*>(Documents()[0]);
        ASSERT_NE(doc, nullptr);
        ASSERT_NE(doc->Image(), nullptr);
        ASSERT_EQ(doc->Image()->width, c.width);
        ASSERT_EQ(doc->Image()->height, c.width * 2 / 3);
        EXPECT_EQ(doc->Image()->resolutionX, c.width / 6);
        const std::vector<Pixel> pixels = ImagePixels(doc->Image());
        int wrong = 0;
        for (int y = 0; y < doc->Image()->height; ++y)
            for (int x = 0; x < c.width; ++x) {
                const Pixel& p = pixels[std::size_t(y) * std::size_t(c.width) + std::size_t(x)];
                if (c.step == 1) {
                    const std::uint8_t want = Detail(x, y);
                    wrong += p[0] != want || p[1] != want || p[2] != want;
                }
            }
        EXPECT_EQ(wrong, 0);
        if (c.step == 2) {
            // 4Base is the picture averaged 2 x 2.
            const Pixel& p = pixels[std::size_t(10) * 1536 + 20];
            const int mean = (Detail(40, 20) + Detail(41, 20) + Detail(40, 21) + Detail(41, 21) + 2) / 4;
            EXPECT_EQ(p[0], mean);
        }
        doc->OnCloseDocument();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }

    OpenAtSize(app, messages, files.path() + "/cut.pcd", 2);
    Pump();
    EXPECT_TRUE(Documents().empty());
    ASSERT_EQ(messages.shown.size(), 1u);
    EXPECT_NE(messages.shown[0].text.find(LoadResString(1)), std::string::npos) << messages.shown[0].text;
}

// A Photo CD image double-clicked on a contact sheet opens at the size the
// Options menu's Photo CD Resolution names, whether images open at the
// screen's resolution or at the file's.
TEST_F(PhotoCdProgramTest, ASheetsPhotoCdImageOpensAtTheSizeTheOptionNames)
{
    const std::string sheet = files.path() + "/sheet";
    std::filesystem::create_directories(sheet);
    WriteDetailPack(sheet + "/img0003.pcd");
    HVContactSheetMFCView* view = StartWithSheetOf(sheet);
    ASSERT_NE(view, nullptr);
    ASSERT_EQ(view->Grid().EntryCount(), 1);

    // The pack holds every size up to 16Base.
    const struct {
        const char* resolution;  // Options > Image Resolution
        const char* size;        // Options > Photo CD Resolution
        std::int16_t asked;
        int width;
        int height;
    } cases[] = {
        {"&Screen", "&Base (768 x 512)", kPcdChoice128, 768, 512},
        {"&File", "&Base (768 x 512)", kPcdChoice128, 768, 512},
        {"&Screen", "&4 Base (1536 x 1024)", kPcdChoice256, 1536, 1024},
        {"&File", "1&6 Base (3072 x 2048)", kPcdChoice512, 3072, 2048},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.resolution) + " " + c.size);
        QAction* resolution = ItemOf(MenuAt({"&Options", "Image &Resolution"}), c.resolution);
        QAction* size = ItemOf(MenuAt({"&Options", "P&hoto CD Resolution"}), c.size);
        ASSERT_NE(resolution, nullptr);
        ASSERT_NE(size, nullptr);
        resolution->trigger();
        size->trigger();
        Pump();
        EXPECT_TRUE(ItemOf(MenuAt({"&Options", "P&hoto CD Resolution"}), c.size)->isChecked());
        PcdSetSizeChoice(0);
        view->Grid().SelectAll();
        const Rect16 cell = [&] {
            Rect16 r{};
            EXPECT_TRUE(view->Grid().ItemRect(0, &r));
            return r;
        }();
        const Point16 at{static_cast<std::int16_t>((cell.left + cell.right) / 2),
                         static_cast<std::int16_t>((cell.top + cell.bottom) / 2)};
        Mouse(view->hwnd(), MsgKind::LButtonDblClk, at, MK_LBUTTON);
        Pump();
        for (const MessageRequest& m : messages.shown)
            ADD_FAILURE() << "told: " << m.text;
        ASSERT_EQ(Documents().size(), 1u);
        auto* doc = dynamic_cast<HVImageMFCDoc*>(Documents()[0]);
        ASSERT_NE(doc, nullptr);
        ASSERT_NE(doc->Image(), nullptr);
        EXPECT_EQ(PcdSizeChoice(), c.asked) << "the size the read asked for";
        EXPECT_EQ(doc->Image()->width, c.width);
        EXPECT_EQ(doc->Image()->height, c.height);
        doc->OnCloseDocument();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
}

// The status bar gives a sheet's Photo CD image at the size it opens at:
// the one the Options menu's Photo CD Resolution names, as that changes.
TEST_F(PhotoCdProgramTest, TheStatusBarGivesASheetsPhotoCdImageAtTheSizeItOpensAt)
{
    const std::string sheet = files.path() + "/sheet";
    std::filesystem::create_directories(sheet);
    WriteDetailPack(sheet + "/img0003.pcd");
    HVContactSheetMFCView* view = StartWithSheetOf(sheet);
    ASSERT_NE(view, nullptr);
    ASSERT_EQ(view->Grid().EntryCount(), 1);
    const struct {
        const char* size;  // Options > Photo CD Resolution
        const char* shown;
    } cases[] = {
        {"&4 Base (1536 x 1024)", "  1536 x 1024  "},
        {"1&6 Base (3072 x 2048)", "  3072 x 2048  "},
        {"&Base (768 x 512)", "  768 x 512  "},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.size);
        QAction* size = ItemOf(MenuAt({"&Options", "P&hoto CD Resolution"}), c.size);
        ASSERT_NE(size, nullptr);
        size->trigger();
        Pump();
        view->Grid().SelectNone();
        view->Grid().SelectAll();
        const std::string text = view->Grid().SelectionStatusText();
        EXPECT_TRUE(text.ends_with(std::string("img0003.pcd") + c.shown + LoadResString(rid::str::kFormatPhotoCd)))
            << text;
    }
    for (const MessageRequest& m : messages.shown)
        ADD_FAILURE() << "told: " << m.text;
}

// Save As of a Photo CD image selected on a contact sheet writes it in the
// format chosen, without asking where the pack went.
TEST_F(PhotoCdProgramTest, SaveAsOfAPhotoCdEntryOnASheetWritesItStraightAway)
{
    if (!HaveImageMagick())
        VISTRL_ORACLE_MISSING("ImageMagick");
    const std::string sheet = files.path() + "/sheet";
    std::filesystem::create_directories(sheet);
    ASSERT_EQ(std::system(("convert-im6.q16 -size 768x512 gradient:red-blue PCD:'" + sheet +
                           "/img0002.pcd' 2>/dev/null")
                              .c_str()),
              0);
    HVContactSheetMFCView* view = StartWithSheetOf(sheet);
    ASSERT_NE(view, nullptr);
    ASSERT_EQ(view->Grid().EntryCount(), 1);
    view->Grid().SelectAll();
    Pump();

    scripted_save_dialog::DialogScript script;
    script.code = kFormatBmp;
    script.path = files.path() + "/out";
    scripted_save_dialog::ScriptScope scripted(script);
    messages.shown.clear();
    ASSERT_TRUE(App()->router().Dispatch(ID_FILE_SAVE_AS));
    Pump();
    EXPECT_EQ(script.runs, 1);
    for (const MessageRequest& m : messages.shown)
        ADD_FAILURE() << "told: " << m.text;
    std::ifstream written(files.path() + "/out.bmp", std::ios::binary);
    char head[2] = {};
    written.read(head, 2);
    EXPECT_EQ(std::string(head, 2), "BM");
}

}  // namespace
}  // namespace image_view_program

}  // namespace photo_cd_open_test
