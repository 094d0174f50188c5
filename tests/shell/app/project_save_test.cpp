// A project saved by the program carries the thumbnail of its image, and the
// Open dialog shows that thumbnail when the project file is selected.

#include <gtest/gtest.h>

#include <QApplication>
#include <QFileDialog>
#include <QLabel>
#include <QPixmap>
#include <QTest>
#include <QTimer>

#include "document/ports.h"
#include "document/image_project.h"
#include "formats/journal_file.h"
#include "formats/open_dialog.h"
#include "formats/ports.h"
#include "formats/preview_loader.h"
#include "formats/save_driver.h"
#include "formats/thumbnail_file.h"
#include "formats/tiff_reader.h"
#include "formats/tiff_writer.h"
#include "operations/mode_convert.h"
#include "services/app_services.h"
#include "platform/qt/common_dialogs.h"
#include "shell/doc_templates.h"
#include "shell/project_thumbnail.h"
#include "store/plane_access.h"
#include "tests/shell/app/image_windows_fixture.h"

namespace project_save_test {
using namespace ::image_windows;

namespace image_windows {
namespace {

QFileDialog* ShownFileDialog()
{
    for (QWidget* w : QApplication::topLevelWidgets())
        if (auto* d = qobject_cast<QFileDialog*>(w); d && d->isVisible())
            return d;
    return nullptr;
}

// The picture the Open dialog shows beside its list once path is selected
// (null when none); *seen tells whether the dialog was shown at all.
QImage PreviewShownFor(const std::string& path, bool* seen)
{
    QImage shown;
    *seen = false;
    int waits = 0;
    QTimer poll;
    poll.setInterval(10);
    QObject::connect(&poll, &QTimer::timeout, [&] {
        QFileDialog* dialog = ShownFileDialog();
        if (!dialog)
            return;
        auto* area = dialog->findChild<QLabel*>(kFileDialogPreviewName);
        if (!area) {
            dialog->reject();
            return;
        }
        if (!*seen) {
            *seen = true;
            emit dialog->currentChanged(QString::fromStdString(path));
            return;
        }
        // A file without a preview shows none: given up after a second.
        if (area->pixmap().isNull() && ++waits < 100)
            return;
        shown = area->pixmap().toImage();
        dialog->reject();
    });
    poll.start();
    EXPECT_EQ(OpenImageDialog(0), nullptr);  // cancelled
    poll.stop();
    return shown;
}

class ProjectSaveTest : public ImageWindowsTest {
protected:
    void TearDown() override
    {
        OpenDialogResetForTests();
        DocumentEngine().project = {};
        ImageWindowsTest::TearDown();
    }
};

TEST_F(ProjectSaveTest, ASavedProjectHasItsThumbnailAndTheOpenDialogShowsIt)
{
    // The program's own ports for projects and the Open dialog.
    UseProgramFileFormats();

    // A new 120 x 60 grey image, black on the left, white on the right.
    Document* d = NewDocument(120, 60);
    ASSERT_NE(d, nullptr);
    ImageRecord* image = Image(d)->Image();
    std::vector<std::uint8_t> pixels(120 * 60);
    for (std::size_t i = 0; i < pixels.size(); ++i)
        pixels[i] = i % 120 < 60 ? 0 : 255;
    ASSERT_GE(TmmSelectPlane(image->buffers[0].storeHandle), 0);
    ASSERT_EQ(TmmWriteRect(pixels.data(), 0, 0, 60, 120), kStatusOk);

    const std::string path = files_ + "/made.jnl";
    CJournalFile file;
    file.SetPathText(path.c_str());
    ASSERT_EQ(Image(d)->SaveJournal(&file), 1);

    ThumbnailGeometry g;
    std::vector<std::uint8_t> thumbnail;
    ASSERT_EQ(ProjectLoadPreview(path, &g, &thumbnail), kStatusOk);
    EXPECT_EQ(g, ThumbnailGeometryFor(120, 60, 8));
    ASSERT_EQ(thumbnail.size(), 96u * 48u);
    EXPECT_EQ(thumbnail[0], 0);
    EXPECT_EQ(thumbnail[95], 255);

    // The Open dialog, the project selected: its thumbnail beside the list.
    bool seen = false;
    const QImage shown = PreviewShownFor(path, &seen);
    ASSERT_TRUE(seen) << "the Open dialog was not shown";
    ASSERT_FALSE(shown.isNull()) << "no preview was shown";
    EXPECT_EQ(shown.width(), kFileDialogPreviewSide - 4);
    EXPECT_EQ(shown.height(), (kFileDialogPreviewSide - 4) / 2);
    EXPECT_LT(qGray(shown.pixel(2, shown.height() / 2)), 20);
    EXPECT_GT(qGray(shown.pixel(shown.width() - 3, shown.height() / 2)), 235);

    // A contact sheet's entry for the project file shows the same thumbnail.
    CJournalFile entry;
    entry.SetPathText(path.c_str());
    ASSERT_EQ(entry.CanOpen(), 1);
    std::uint16_t w = 0, bytesPerRow = 0, h = 0, bits = 0;
    const BlockHandle block = entry.LoadPreview(&w, &bytesPerRow, &h, &bits);
    ASSERT_NE(block, 0u);
    EXPECT_EQ(w, 96);
    EXPECT_EQ(h, 48);
    EXPECT_EQ(bits, 8);
    {
        BlockLockGuard lock(block);
        ASSERT_TRUE(lock);
        const std::uint8_t* rows = lock.as<std::uint8_t>();
        EXPECT_EQ(std::vector<std::uint8_t>(rows, rows + std::size_t{bytesPerRow} * h), thumbnail);
    }
    BlockFree(block);
}

// With thumbnails kept, selecting in the Open dialog a file that carries no
// preview reads its image once, writes the thumbnail file beside it through
// the ports the program fills, and shows it; the next time the thumbnail
// file alone is shown. Without the preference nothing is written.
TEST_F(ProjectSaveTest, KeptThumbnailsAreWrittenBesideTheFileAndShownFromThere)
{
    UseProgramFileFormats();
    TiffReaderResetForTests();
    TiffWriterResetForTests();
    TiffRegister();
    TiffWriterRegister();
    // The thumbnail is made and kept through the ports the wiring filled.
    struct Restore {
        ~Restore()
        {
            TiffReaderResetForTests();
            TiffWriterResetForTests();
        }
    } restore;
    HVAppServices services;

    // A grey 120 x 60 TIFF, black on the left, white on the right: no
    // preview of its own, and not 24 bits (so it is converted first).
    ImageRecord* image = MakeImage(8, 1, 120, 60);
    ASSERT_NE(image, nullptr);
    std::vector<std::uint8_t> pixels(120 * 60);
    for (std::size_t i = 0; i < pixels.size(); ++i)
        pixels[i] = i % 120 < 60 ? 0 : 255;
    ASSERT_GE(TmmSelectPlane(image->buffers[0].storeHandle), 0);
    ASSERT_EQ(TmmWriteRect(pixels.data(), 0, 0, 60, 120), kStatusOk);
    const std::string path = files_ + "/plain.tif";
    ASSERT_EQ(SaveImageAs(image, kFormatTiff, path), 1);
    ImgBufFree(&image->buffers[0], false, image->imageId);
    FreeImageRecord(image);
    const std::string sibling = ThumbnailFilePath(path);

    services.SetSaveThumbnails(0);
    bool seen = false;
    EXPECT_TRUE(PreviewShownFor(path, &seen).isNull());
    EXPECT_TRUE(seen);
    EXPECT_FALSE(std::filesystem::exists(sibling));

    services.SetSaveThumbnails(1);
    QImage shown = PreviewShownFor(path, &seen);
    ASSERT_FALSE(shown.isNull()) << "no preview was shown";
    ASSERT_TRUE(std::filesystem::exists(sibling));
    PreviewPicture kept;
    ASSERT_TRUE(ReadThumbnailFile(path, &kept));
    EXPECT_EQ(kept.width, 96);
    EXPECT_EQ(kept.height, 48);
    EXPECT_EQ(kept.rgb[0], 0);
    EXPECT_EQ(kept.rgb[95 * 3], 255);
    EXPECT_LT(qGray(shown.pixel(2, shown.height() / 2)), 20);
    EXPECT_GT(qGray(shown.pixel(shown.width() - 3, shown.height() / 2)), 235);

    // Shown again from the thumbnail file alone: the ports that read the
    // image are gone, and a changed thumbnail file is what appears.
    Formats().convertTo24 = nullptr;
    Formats().makeThumbnail = nullptr;
    std::vector<std::uint8_t> white(96 * 48 * 3, 255);
    ASSERT_EQ(WriteThumbnailFile(path, white, 96, 96 * 3, 48, 24), 1);
    shown = PreviewShownFor(path, &seen);
    ASSERT_FALSE(shown.isNull());
    EXPECT_GT(qGray(shown.pixel(2, shown.height() / 2)), 235);
}

}  // namespace
}  // namespace image_windows

}  // namespace project_save_test
