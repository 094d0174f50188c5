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
#include "formats/preview_loader.h"
#include "platform/qt/common_dialogs.h"
#include "shell/doc_templates.h"
#include "shell/project_thumbnail.h"
#include "store/plane_access.h"
#include "tests/shell/image_windows_fixture.h"

namespace image_windows {
namespace {

// Runs one project from pixels to dialog: a grey image is drawn in the store, saved through the
// document's own journal code, read back as a bare thumbnail, then looked up by the Open dialog.
// ShownFileDialog finds the visible dialog among the application's top-level widgets, or gives
// null while there is none. The project hooks must be in place before the save, and the polling
// timer must run before the dialog opens.
QFileDialog* ShownFileDialog()
{
    for (QWidget* w : QApplication::topLevelWidgets())
        if (auto* d = qobject_cast<QFileDialog*>(w); d && d->isVisible())
            return d;
    return nullptr;
}

class ProjectSaveTest : public ImageWindowsTest {
protected:
    // The hooks are function pointers in shared engine state, so they are cleared here before the
    // base fixture goes; otherwise later tests would inherit them.
    void TearDown() override
    {
        OpenDialogResetForTests();
        DocumentEngine().project = {};
        ImageWindowsTest::TearDown();
    }
};

TEST_F(ProjectSaveTest, ASavedProjectHasItsThumbnailAndTheOpenDialogShowsIt)
{
    // The program's own hooks for projects and the Open dialog.
    FillImageOpeningPorts();
    ProjectPorts& project = DocumentEngine().project;
    project.renderThumbnail = &RenderProjectThumbnail;
    project.textObjectsFlatten = &FlattenTextForThumbnail;
    project.undoStepBackAndDrop = &StepBackAfterThumbnail;

    // A new 120 x 60 grey image, black on the left, white on the right.
    Document* d = NewDocument(120, 60);
    ASSERT_NE(d, nullptr);
    ImageRecord* image = Image(d)->Image();
    std::vector<std::uint8_t> pixels(120 * 60);
    // Rows are 120 bytes long, so i % 120 is the column: 59 is still black, 60 is white.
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
    // The longer side, 120, becomes 96, so 60 becomes 48, at one byte a pixel.
    ASSERT_EQ(thumbnail.size(), 96u * 48u);
    EXPECT_EQ(thumbnail[0], 0);
    EXPECT_EQ(thumbnail[95], 255);

    // The Open dialog, the project selected: its thumbnail beside the list.
    QImage shown;
    bool seen = false;
    QTimer poll;
    poll.setInterval(10);
    // OpenImageDialog returns only once the dialog closes, so this callback works from within its
    // event loop. The first tick that finds the dialog selects the file, later ones wait for a
    // pixmap.
    QObject::connect(&poll, &QTimer::timeout, [&] {
        QFileDialog* dialog = ShownFileDialog();
        if (!dialog)
            return;
        auto* area = dialog->findChild<QLabel*>(kFileDialogPreviewName);
        // Without a preview label the dialog is closed with seen still false, so the test fails
        // below.
        if (!area) {
            dialog->reject();
            return;
        }
        if (!seen) {
            seen = true;
            emit dialog->currentChanged(QString::fromStdString(path));
            return;
        }
        if (area->pixmap().isNull())
            return;
        shown = area->pixmap().toImage();
        dialog->reject();
    });
    poll.start();
    EXPECT_EQ(OpenImageDialog(0), nullptr);  // cancelled
    poll.stop();
    ASSERT_TRUE(seen) << "the Open dialog was not shown";
    ASSERT_FALSE(shown.isNull()) << "no preview was shown";
    EXPECT_EQ(shown.width(), kFileDialogPreviewSide - 4);
    EXPECT_EQ(shown.height(), (kFileDialogPreviewSide - 4) / 2);
    // Samples lie two pixels in from each side, with some tolerance for scaling.
    EXPECT_LT(qGray(shown.pixel(2, shown.height() / 2)), 20);
    EXPECT_GT(qGray(shown.pixel(shown.width() - 3, shown.height() / 2)), 235);
}

}  // namespace
}  // namespace image_windows
