// An image file's stored preview drawn into a window in the running program:
// the file object scales and centres it, and the program's display draws its
// rows through the converters, with the screen's gamma, and nothing around it.
#include "tests/shell/app/image_view_fixture.h"

#include <QApplication>
#include <QFileDialog>
#include <QLabel>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include <fstream>
#include <map>

#include "platform/commands.h"
#include "platform/strings.h"
#include "platform/qt/common_dialogs.h"
#include "services/preferences.h"
#include "tests/formats/support/photo_cd_builder.h"
#include "tests/support/oracle.h"
#include "tests/support/test_scope.h"

#include "platform/surface.h"
#include "platform/window.h"
#include "tests/support/display_window.h"
#include "tests/support/memory_stream.h"
#include "document/image_buffer_storage.h"
#include "formats/format_codes.h"
#include "formats/reader_dispatch.h"

namespace file_preview_test {
using namespace ::image_view_program;

namespace image_view_program {
namespace {

constexpr int kWindowWidth = 120;
constexpr int kWindowHeight = 100;
constexpr ColorRef kBackground = Rgb(1, 2, 3);

std::uint8_t GreySample(int x, int y) { return static_cast<std::uint8_t>((x * 13 + y * 7) & 0xFF); }

class FilePreviewProgramTest : public ProgramFixture {
protected:
    void SetUp() override
    {
        ProgramFixture::SetUp();
        CVstlApp& app = Start({});
        ASSERT_TRUE(app.InitInstance());
        Pump();
        window_ = CreateDisplayWindow(kWindowWidth, kWindowHeight);
        ASSERT_NE(window_, kNoWindow);
    }
    void TearDown() override
    {
        if (window_ != kNoWindow)
            (void)DestroyWindow(window_);
        ProgramFixture::TearDown();
    }

    Hwnd window_ = kNoWindow;
};

TEST_F(FilePreviewProgramTest, TheStoredPreviewIsDrawnCentredWithTheScreensColours)
{
    struct Case {
        const char* name;
        int bitsPerPixel;
        int width, height;
        // What the screen shows for preview pixel (x, y).
        std::function<Rgb8(int x, int y)> shown;
    };
    const Case cases[] = {
        {"24-bit", 24, 40, 30,
         [](int x, int y) {
             const Rgb8 p = PatternPixel(x, y);
             return Rgb8{ScreenGamma(p.r), ScreenGamma(p.g), ScreenGamma(p.b)};
         }},
        // Grey previews are kept on the display's 7-bit grey scale (the
        // sample halved), which the screen shows at twice the kept value.
        {"8-bit grey", 8, 36, 50,
         [](int x, int y) {
             const std::uint8_t v = ScreenGamma(static_cast<std::uint8_t>(2 * (GreySample(x, y) >> 1)));
             return Rgb8{v, v, v};
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const int bytes = c.bitsPerPixel / 8;
        std::vector<std::uint8_t> bits(static_cast<std::size_t>(c.width) * c.height * bytes);
        for (int y = 0; y < c.height; ++y)
            for (int x = 0; x < c.width; ++x) {
                std::uint8_t* p = bits.data() + (static_cast<std::size_t>(y) * c.width + x) * bytes;
                if (bytes == 3) {
                    const Rgb8 v = PatternPixel(x, y);
                    p[0] = v.r;
                    p[1] = v.g;
                    p[2] = v.b;
                } else {
                    *p = GreySample(x, y);
                }
            }
        CImageFormatFile file;
        ASSERT_EQ(file.SetPreview(bits, static_cast<std::uint16_t>(c.width), static_cast<std::uint16_t>(c.width * bytes),
                                  static_cast<std::uint16_t>(c.height), static_cast<std::uint16_t>(c.bitsPerPixel)),
                  0);
        WindowSurface(window_)->Fill(kBackground);

        ImageRecord shownImage{};
        ViewContext context{};
        context.window = reinterpret_cast<void*>(static_cast<std::uintptr_t>(window_));
        context.image = &shownImage;
        context.displayMode = 135;
        Rect16 rect{10, 10, 110, 90};
        ASSERT_EQ(file.DrawPreview(&context, rect, false), 1);
        // Smaller than the rectangle: unscaled, centred in it.
        const int left = 10 + (100 - c.width) / 2, top = 10 + (80 - c.height) / 2;
        EXPECT_EQ(rect, (Rect16{static_cast<std::int16_t>(left), static_cast<std::int16_t>(top),
                                static_cast<std::int16_t>(left + c.width), static_cast<std::int16_t>(top + c.height)}));
        EXPECT_EQ(context.image, &shownImage);
        EXPECT_EQ(context.deviceContext, nullptr) << "the context obtained for the rows is given back";

        const Rgb8 background{1, 2, 3};
        EXPECT_EQ(Mismatches(window_,
                             [&](int x, int y) {
                                 const bool inside = x >= left && x < left + c.width && y >= top && y < top + c.height;
                                 return inside ? c.shown(x - left, y - top) : background;
                             },
                             c.name),
                  0);
    }
}

// A file that should carry a preview but has none opens as the picture the
// resource library ships for it: 96 x 96, true colour, 72 dots per inch.
TEST_F(FilePreviewProgramTest, AFileWithoutAStoredPreviewOpensAsTheShippedStandIn)
{
    MemoryFileStream file(std::vector<std::uint8_t>(64, 0x5A));
    ImageRecord* r = CreateImageRecord();
    ASSERT_NE(r, nullptr);
    r->formatCode = kFormatPreview;
    r->formatFlags = 0x40;
    RecordSetFile(r, &file);
    Status status = ImgBufCreateForImage(r);
    if (status == kStatusOk)
        status = ImgBufFinishImage(r);
    EXPECT_EQ(status, kStatusOk);
    if (status == kStatusOk) {
        EXPECT_EQ(r->imageType, kImageTypeRgb);
        EXPECT_EQ(r->buffers[0].width, 96);
        EXPECT_EQ(r->buffers[0].height, 96);
        EXPECT_EQ(r->resolutionX, 72);
        const std::vector<Pixel> pixels = ImagePixels(r);
        const auto at = [&](int x, int y) { return pixels[static_cast<std::size_t>(y) * 96 + static_cast<std::size_t>(x)]; };
        // The background, the paper, and the sun of the small landscape.
        EXPECT_EQ(at(0, 0), (Pixel{200, 200, 200}));
        EXPECT_EQ(at(30, 90 - 10), (Pixel{255, 255, 255}));
        EXPECT_EQ(at(60, 38), (Pixel{250, 200, 60}));
    }
    ImgBufFree(&r->buffers[0], false, r->imageId);
    ImgBufFree(&r->buffers[1], true, r->imageId);
    FreeImageRecord(r);
}

// File > Open shows a Photo CD pack's thumbnail beside the file list once
// the pack is chosen: its smallest picture, left half dark and right half
// light as the pack holds it.
TEST_F(FilePreviewProgramTest, APhotoCdPackShowsItsThumbnailInTheOpenDialog)
{
    const std::string pack = files.path() + "/photo.pcd";
    const photo_cd_builder::PackBytes bytes = photo_cd_builder::Base16Pack(
        [](int x, int) { return static_cast<std::uint8_t>(x < 96 ? 40 : 220); }, 156, 137, 0);
    {
        std::ofstream out(pack, std::ios::binary);
        out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    }
    AppSetLastFolder(pack);
    QImage shown;
    bool asked = false;
    QTimer::singleShot(0, TestScope(), [&] {
        auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
        ASSERT_NE(dialog, nullptr);
        auto* area = dialog->findChild<QLabel*>(kFileDialogPreviewName);
        ASSERT_NE(area, nullptr);
        asked = true;
        emit dialog->currentChanged(QString::fromStdString(pack));
        if (QTest::qWaitFor([&] { return !area->pixmap().isNull(); }, kPatienceMs))
            shown = area->pixmap().toImage();
        dialog->reject();
    });
    EXPECT_TRUE(App()->router().Dispatch(ID_FILE_OPEN));
    ASSERT_TRUE(asked) << "the Open dialog showed";
    ASSERT_FALSE(shown.isNull()) << "the pack's thumbnail is shown";
    // 96 x 64, fitted into the preview's square: three wide by two high.
    EXPECT_EQ(shown.width(), kFileDialogPreviewSide - 4);
    EXPECT_EQ(shown.height(), (kFileDialogPreviewSide - 4) * 2 / 3);
    const QColor left = shown.pixelColor(shown.width() / 4, shown.height() / 2);
    const QColor right = shown.pixelColor(shown.width() * 3 / 4, shown.height() / 2);
    EXPECT_NEAR(left.red(), 40, 3);
    EXPECT_NEAR(right.red(), 220, 3);
    EXPECT_EQ(left.red(), left.blue()) << "grey, as the pack's neutral colour says";
    EXPECT_TRUE(Documents().empty()) << "nothing was opened";
}

// A file that keeps no preview of its own (a JPEG without a thumbnail, a
// BMP, GIF, PCX, or a TIFF without a reduced image) shows "No preview" and
// an enabled Preview button; a click on it reads the file and shows its
// picture. A file the program does not read leaves the button greyed.
TEST_F(FilePreviewProgramTest, ThePreviewButtonShowsAFileThatKeepsNoPreview)
{
    if (!HaveImageMagick())
        VISTRL_ORACLE_MISSING("ImageMagick");
    ASSERT_FALSE(AppServices()->GetSaveThumbnails()) << "no thumbnail is made unasked";
    const struct {
        const char* name;
        const char* format;  // ImageMagick's
    } cases[] = {{"photo.jpg", "JPEG"}, {"plain.bmp", "BMP3"}, {"indexed.gif", "GIF"},
                 {"paint.pcx", "PCX"},  {"plain.tif", "TIFF"}};
    for (const auto& c : cases) {
        const std::string path = files.path() + "/" + c.name;
        const std::string make = std::string("convert-im6.q16 -size 30x40 xc:red -size 30x40 xc:blue +append -depth 8 -strip ") +
                                 c.format + ":'" + path + "' 2>/dev/null";
        ASSERT_EQ(std::system(make.c_str()), 0) << c.name;
    }
    {
        std::ofstream(files.path() + "/notes.txt") << "not a picture";
    }
    AppSetLastFolder(files.path() + "/photo.jpg");
    struct Seen {
        std::string said;
        bool enabled = false;
        QImage shown;
    };
    std::map<std::string, Seen> seen;
    bool asked = false;
    QTimer::singleShot(0, TestScope(), [&] {
        auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
        ASSERT_NE(dialog, nullptr);
        auto* area = dialog->findChild<QLabel*>(kFileDialogPreviewName);
        auto* button = dialog->findChild<QPushButton*>(kFileDialogPreviewButtonName);
        ASSERT_NE(area, nullptr);
        ASSERT_NE(button, nullptr);
        asked = true;
        std::vector<std::string> names;
        for (const auto& c : cases)
            names.push_back(c.name);
        names.push_back("notes.txt");
        for (const std::string& name : names) {
            Seen& s = seen[name];
            dialog->selectFile(QString::fromStdString(files.path() + "/" + name));
            emit dialog->currentChanged(QString::fromStdString(files.path() + "/" + name));
            if (!QTest::qWaitFor([&] { return !area->text().isEmpty(); }, kPatienceMs))
                continue;
            s.said = area->text().toStdString();
            s.enabled = button->isEnabled();
            if (!s.enabled)
                continue;
            QTest::mouseClick(button, Qt::LeftButton, {}, button->rect().center());
            if (QTest::qWaitFor([&] { return !area->pixmap().isNull(); }, kPatienceMs))
                s.shown = area->pixmap().toImage();
            EXPECT_FALSE(button->isEnabled()) << name << ": the picture is there";
        }
        dialog->reject();
    });
    EXPECT_TRUE(App()->router().Dispatch(ID_FILE_OPEN));
    ASSERT_TRUE(asked) << "the Open dialog showed";
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const Seen& s = seen[c.name];
        EXPECT_EQ(s.said, LoadResString(kPlaceholderTextId));
        EXPECT_TRUE(s.enabled);
        ASSERT_FALSE(s.shown.isNull());
        // 60 x 40 fitted into the square: red on the left, blue on the right.
        EXPECT_EQ(s.shown.width(), kFileDialogPreviewSide - 4);
        const QColor left = s.shown.pixelColor(s.shown.width() / 4, s.shown.height() / 2);
        const QColor right = s.shown.pixelColor(s.shown.width() * 3 / 4, s.shown.height() / 2);
        EXPECT_GT(left.red(), 200);
        EXPECT_LT(left.blue(), 60);
        EXPECT_GT(right.blue(), 200);
        EXPECT_LT(right.red(), 60);
    }
    EXPECT_EQ(seen["notes.txt"].said, LoadResString(kPlaceholderTextId));
    EXPECT_FALSE(seen["notes.txt"].enabled) << "a file the program does not read";
    EXPECT_TRUE(Documents().empty()) << "nothing was opened";
}

}  // namespace
}  // namespace image_view_program

}  // namespace file_preview_test
