// Help topics, the folder chooser and the file dialog wrapper.
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QComboBox>
#include <QFileDialog>
#include <QColor>
#include <QImage>
#include <QPixmap>
#include <QGuiApplication>
#include <QClipboard>
#include <QPushButton>
#include <QLabel>
#include <QTemporaryDir>
#include <QUrl>
#include <QComboBox>
#include <QCoreApplication>
#include <QFontMetrics>
#include <QHeaderView>
#include <QFileSystemModel>
#include <QTreeView>
#include <QTest>

#include <memory>
#include <utility>

#include "platform/qt/common_dialogs.h"
#include "tests/support/patience.h"
#include "tests/support/temp_folder.h"

namespace common_dialogs_test {

namespace {

TEST(HelpServiceTest, OpensTopicPagesThatExistAndNothingElse)
{
    QTemporaryDir dir;
    ASSERT_TRUE(QDir(dir.path()).mkpath("help"));
    for (const char* name : {"help/248.html", "help/index.html"}) {
        QFile f(dir.path() + "/" + name);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("<html></html>");
    }
    std::vector<QString> opened;
    HelpService help(dir.path().toStdString(), [&](const QUrl& url) {
        opened.push_back(url.toLocalFile());
        return true;
    });
    EXPECT_TRUE(help.show(248));
    EXPECT_FALSE(help.show(249));
    EXPECT_TRUE(help.showFinder());
    ASSERT_EQ(opened.size(), 2u);
    EXPECT_EQ(opened[0], dir.path() + "/help/248.html");
    EXPECT_EQ(opened[1], dir.path() + "/help/index.html");
}

TEST(FolderChooserTest, OkFollowsTheCheckAndTheStatusLineShowsItsText)
{
    QTemporaryDir dir;
    QDir(dir.path()).mkpath("source");
    QDir(dir.path()).mkpath("target");
    std::string source = (dir.path() + "/source").toStdString();
    FolderChoice choice;
    choice.title = "Copy to";
    choice.okText = "Copy";
    choice.initialFolder = source;
    choice.types = {{"All files", "*.*"}, {"Images", "*.jpg;*.tif"}};
    choice.initialType = 7;
    choice.check = [&](const std::string& folder, std::string& status) {
        if (folder == source) {
            status = "Choose another folder";
            return false;
        }
        return true;
    };
    FolderChooser chooser(choice);
    EXPECT_EQ(chooser.folder(), source);
    EXPECT_FALSE(chooser.okEnabled());
    EXPECT_EQ(chooser.statusText(), "Choose another folder");
    EXPECT_EQ(chooser.typeIndex(), 1) << "an index beyond the list takes the last row";
    chooser.SelectFolder((dir.path() + "/target/").toStdString());
    EXPECT_EQ(chooser.folder(), (dir.path() + "/target").toStdString());
    EXPECT_TRUE(chooser.okEnabled());
    EXPECT_EQ(chooser.statusText(), "");
    chooser.SelectFolder((dir.path() + "/missing").toStdString());
    EXPECT_FALSE(chooser.okEnabled()) << "a folder that does not exist cannot be chosen";
}

// The chooser opens on its folder: the folder chosen, the folders above it
// opened down to it and in sight, as the tree reads them in the background;
// a folder the user clicks meanwhile is not taken back.
TEST(FolderChooserTest, OpensOnItsFolderWithTheFoldersAboveItOpened)
{
    QTemporaryDir dir;
    ASSERT_TRUE(QDir(dir.path()).mkpath("photos/2024/summer"));
    ASSERT_TRUE(QDir(dir.path()).mkpath("other"));
    const QString target = QDir::cleanPath(dir.path() + "/photos/2024/summer");
    FolderChoice choice;
    // As the settings keep folders: with a separator at the end.
    choice.initialFolder = (target + "/").toStdString();
    FolderChooser chooser(choice);
    chooser.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&chooser, kPatienceMs));
    auto* tree = chooser.findChild<QTreeView*>();
    ASSERT_NE(tree, nullptr);
    auto* model = qobject_cast<QFileSystemModel*>(tree->model());
    ASSERT_NE(model, nullptr);
    const auto shown = [&] {
        const QModelIndex current = tree->currentIndex();
        if (QDir::cleanPath(model->filePath(current)) != target)
            return false;
        for (QModelIndex up = current.parent(); up.isValid(); up = up.parent())
            if (!tree->isExpanded(up))
                return false;
        const QRect row = tree->visualRect(current);
        return !row.isEmpty() && tree->viewport()->rect().contains(row.topLeft());
    };
    EXPECT_TRUE(QTest::qWaitFor(shown, kPatienceMs));
    EXPECT_EQ(chooser.folder(), target.toStdString());
    // Rows that come later above it (the root's long list is often read
    // last) do not push it out of sight.
    for (int i = 0; i < 150; ++i)
        ASSERT_TRUE(QDir(dir.path()).mkdir(QStringLiteral("a%1").arg(i, 3, 10, QLatin1Char('0'))));
    EXPECT_TRUE(QTest::qWaitFor([&] { return model->rowCount(model->index(dir.path())) >= 152; }, kPatienceMs));
    QTest::qWait(100);
    EXPECT_TRUE(shown()) << "the folder is still in sight";

    // Chosen by hand, another folder stays chosen while the tree goes on reading.
    const QModelIndex other = model->index(dir.path() + "/other");
    ASSERT_TRUE(other.isValid());
    tree->setCurrentIndex(other);
    QTest::qWait(200);
    EXPECT_EQ(chooser.folder(), QDir::cleanPath(dir.path() + "/other").toStdString());
}

// The detail columns show their texts whole: a file's size and type are not
// cut to "161...KiB" at the dialog's first size.
TEST(FileDialogTest, DetailColumnsAreWideEnoughForTheirTexts)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    {
        QFile f(dir.path() + "/holiday photograph.bmp");
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(QByteArray(165000, 'x'));
    }
    FileDialogRequest request;
    request.folder = dir.path().toStdString();
    std::unique_ptr<QFileDialog> dialog(MakeFileDialog(request));
    dialog->setViewMode(QFileDialog::Detail);
    dialog->show();
    auto* tree = dialog->findChild<QTreeView*>(QStringLiteral("treeView"));
    ASSERT_NE(tree, nullptr);
    QAbstractItemModel* model = tree->model();
    ASSERT_TRUE(QTest::qWaitFor([&] { return model->rowCount(tree->rootIndex()) == 1; }, kPatienceMs));
    QCoreApplication::processEvents();
    const QFontMetrics metrics(tree->font());
    for (int column = 1; column <= 2; ++column) {
        const QString text = model->index(0, column, tree->rootIndex()).data().toString();
        ASSERT_FALSE(text.isEmpty()) << column;
        EXPECT_GE(tree->header()->sectionSize(column), metrics.horizontalAdvance(text))
            << column << ": " << text.toStdString();
    }
}

TEST(FileDialogTest, FiltersInTheToolkitsFormAndTheFormatHook)
{
    struct Case {
        FileFilter filter;
        const char* text;
    } cases[] = {
        {{"JPEG", "*.jpg"}, "JPEG (*.jpg)"},
        {{"All images", "*.bmp;*.gif;*.jpg"}, "All images (*.bmp *.gif *.jpg)"},
        {{"PCX", "*.PC?"}, "PCX (*.PC?)"},
        // A name that already carries its patterns shows them once.
        {{"Palette Files (*.pal)", "*.pal"}, "Palette Files (*.pal)"},
        {{"Pictures (*.bmp;*.gif)", "*.bmp;*.gif"}, "Pictures (*.bmp *.gif)"},
        {{"Old files (*.old)", "*.bak"}, "Old files (*.old) (*.bak)"},
    };
    for (auto& c : cases)
        EXPECT_EQ(FilterText(c.filter).toStdString(), c.text);

    FileDialogRequest request;
    request.save = true;
    request.filters = {cases[0].filter, cases[1].filter};
    request.filterIndex = 1;
    std::vector<int> hooked;
    request.onFilter = [&](QFileDialog&, int index) { hooked.push_back(index); };
    std::unique_ptr<QFileDialog> dialog(MakeFileDialog(request));
    EXPECT_EQ(dialog->acceptMode(), QFileDialog::AcceptSave);
    EXPECT_TRUE(dialog->testOption(QFileDialog::DontUseNativeDialog));
    EXPECT_EQ(dialog->nameFilters().size(), 2);
    EXPECT_EQ(dialog->selectedNameFilter(), "All images (*.bmp *.gif *.jpg)");
    EXPECT_EQ(hooked, std::vector<int>{1});
    emit dialog->filterSelected(FilterText(cases[0].filter));
    EXPECT_EQ(hooked, (std::vector<int>{1, 0}));
    EXPECT_EQ(FileDialogAnswer(*dialog, request, false).accepted, false);
}

TEST(FileDialogTest, TheChoiceListFollowsTheFileTypeAndIsAnswered)
{
    FileDialogRequest request;
    request.save = true;
    request.filters = {{"TIFF", "*.tif"}, {"Project", "*.jnl"}, {"GIF", "*.gif"}};
    request.filterIndex = 0;
    request.choice.label = "Depth:";
    request.choice.items = {{"Colour", "Grey"}, {}, {"Palette", "Grey", "Black and white"}};
    request.choice.selected = {0, 0, 2};
    std::unique_ptr<QFileDialog> dialog(MakeFileDialog(request));
    auto* box = dialog->findChild<QComboBox*>(kFileDialogChoiceName);
    ASSERT_NE(box, nullptr);
    EXPECT_EQ(box->count(), 2);
    EXPECT_TRUE(box->isEnabled());
    box->setCurrentIndex(1);
    EXPECT_EQ(FileDialogAnswer(*dialog, request, false).choice, 1);
    // A type without items shows the list disabled, answering none.
    emit dialog->filterSelected(FilterText(request.filters[1]));
    EXPECT_FALSE(box->isEnabled());
    EXPECT_EQ(FileDialogAnswer(*dialog, request, false).choice, -1);
    emit dialog->filterSelected(FilterText(request.filters[2]));
    EXPECT_EQ(box->count(), 3);
    EXPECT_EQ(box->currentText().toStdString(), "Black and white");
    EXPECT_EQ(FileDialogAnswer(*dialog, request, false).choice, 2);
    // No list asked for, none shown.
    std::unique_ptr<QFileDialog> plain(MakeFileDialog(FileDialogRequest{}));
    EXPECT_EQ(plain->findChild<QComboBox*>(kFileDialogChoiceName), nullptr);
}

// Alt and a label's letter leads to the list the label names: a label
// without a field would show its "&" and lead nowhere.
TEST(FileDialogTest, TheFolderAndTypeLabelsLeadToTheirLists)
{
    FileDialogRequest request;
    request.filters = {{"TIFF", "*.tif"}, {"GIF", "*.gif"}};
    std::unique_ptr<QFileDialog> dialog(MakeFileDialog(request));
    for (const auto& [label, list] : {std::pair{"lookInLabel", "lookInCombo"}, std::pair{"fileTypeLabel", "fileTypeCombo"}}) {
        SCOPED_TRACE(label);
        auto* named = dialog->findChild<QLabel*>(QString::fromLatin1(label));
        ASSERT_NE(named, nullptr);
        EXPECT_TRUE(named->text().contains(QLatin1Char('&')));
        EXPECT_EQ(named->buddy(), dialog->findChild<QComboBox*>(QString::fromLatin1(list)));
        EXPECT_NE(named->buddy(), nullptr);
    }
    // As the user types it: Alt+T, then Alt+I, each moves the focus there.
    dialog->show();
    dialog->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(dialog.get(), kPatienceMs));
    QTest::keyClick(dialog.get(), Qt::Key_T, Qt::AltModifier);
    EXPECT_EQ(QApplication::focusWidget(), dialog->findChild<QComboBox*>(QStringLiteral("fileTypeCombo")));
    QTest::keyClick(dialog.get(), Qt::Key_I, Qt::AltModifier);
    EXPECT_EQ(QApplication::focusWidget(), dialog->findChild<QComboBox*>(QStringLiteral("lookInCombo")));
}

TEST(FileDialogTest, ThePreviewShowsTheRestingSelectionAndPasteEndsTheDialog)
{
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    const QString with = folder.filePath("with.tif");
    const QString without = folder.filePath("without.tif");
    for (const QString& name : {with, without}) {
        QFile f(name);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("x");
    }
    FileDialogRequest request;
    request.folder = folder.path().toStdString();
    request.filters = {{"TIFF", "*.tif"}};
    std::vector<std::string> asked;
    // A 4 x 2 picture, red on the left and blue on the right, for one file only.
    request.preview = [&](const std::string& path, int* w, int* h, std::vector<std::uint8_t>* rgb) {
        asked.push_back(path);
        if (path != with.toStdString())
            return false;
        *w = 4;
        *h = 2;
        rgb->clear();
        for (int y = 0; y < 2; ++y)
            for (int x = 0; x < 4; ++x)
                rgb->insert(rgb->end(), {std::uint8_t(x < 2 ? 255 : 0), 0, std::uint8_t(x < 2 ? 0 : 255)});
        return true;
    };
    request.previewNone = "No preview";
    request.pasteLabel = "Paste";
    QGuiApplication::clipboard()->clear();
    std::unique_ptr<QFileDialog> dialog(MakeFileDialog(request));
    auto* area = dialog->findChild<QLabel*>(kFileDialogPreviewName);
    auto* paste = dialog->findChild<QPushButton*>(kFileDialogPasteName);
    ASSERT_NE(area, nullptr);
    ASSERT_NE(paste, nullptr);
    EXPECT_FALSE(paste->isEnabled()) << "nothing on the clipboard";

    // Nothing is drawn until the selection has rested.
    emit dialog->currentChanged(with);
    EXPECT_TRUE(asked.empty());
    ASSERT_TRUE(QTest::qWaitFor([&] { return !asked.empty(); }, kPatienceMs));
    const QPixmap shown = area->pixmap();
    ASSERT_FALSE(shown.isNull());
    // Fitted into the square inside the frame, its proportions kept.
    EXPECT_EQ(shown.width(), kFileDialogPreviewSide - 4);
    EXPECT_EQ(shown.height(), (kFileDialogPreviewSide - 4) / 2);
    const QImage pixels = shown.toImage();
    EXPECT_EQ(QColor(pixels.pixel(2, 2)).red(), 255);
    EXPECT_EQ(QColor(pixels.pixel(pixels.width() - 3, 2)).blue(), 255);

    emit dialog->currentChanged(without);
    ASSERT_TRUE(QTest::qWaitFor([&] { return asked.size() == 2; }, kPatienceMs));
    EXPECT_TRUE(area->pixmap().isNull());
    EXPECT_EQ(area->text().toStdString(), "No preview");

    // With a picture on the clipboard, paste ends the dialog as pasted.
    QImage picture(2, 2, QImage::Format_RGB32);
    picture.fill(Qt::green);
    QGuiApplication::clipboard()->setImage(picture);
    std::unique_ptr<QFileDialog> second(MakeFileDialog(request));
    auto* secondPaste = second->findChild<QPushButton*>(kFileDialogPasteName);
    ASSERT_NE(secondPaste, nullptr);
    ASSERT_TRUE(secondPaste->isEnabled());
    secondPaste->click();
    const FileDialogResult result = FileDialogAnswer(*second, request, second->result() == QDialog::Accepted);
    EXPECT_FALSE(result.accepted);
    EXPECT_TRUE(result.pasted);
    EXPECT_FALSE(FileDialogAnswer(*dialog, request, false).pasted);
    QGuiApplication::clipboard()->clear();
}

TEST(FileDialogTest, TheChoiceBoxIsEnabledOnlyForFilesItAppliesToAndItsItemIsAnswered)
{
    FileDialogRequest request;
    request.filters = {{"All", "*.*"}};
    request.choice.label = "Size:";
    request.choice.items = {{"small", "medium", "large"}};
    request.choice.selected = {1};
    request.choice.appliesTo = [](const std::string& path) { return path.ends_with(".pcd"); };
    std::unique_ptr<QFileDialog> dialog(MakeFileDialog(request));
    auto* box = dialog->findChild<QComboBox*>(kFileDialogChoiceName);
    ASSERT_NE(box, nullptr);
    EXPECT_EQ(box->count(), 3);
    EXPECT_EQ(box->currentIndex(), 1);
    EXPECT_FALSE(box->isEnabled());
    emit dialog->currentChanged(QStringLiteral("/tmp/img0001.pcd"));
    EXPECT_TRUE(box->isEnabled());
    emit dialog->currentChanged(QStringLiteral("/tmp/photo.bmp"));
    EXPECT_FALSE(box->isEnabled());
    box->setCurrentIndex(2);
    // Disabled, it chooses nothing, but its item is answered to be kept.
    EXPECT_EQ(FileDialogAnswer(*dialog, request, false).choice, -1);
    EXPECT_EQ(FileDialogAnswer(*dialog, request, false).choiceShown, 2);
    emit dialog->currentChanged(QStringLiteral("/tmp/img0002.pcd"));
    EXPECT_EQ(FileDialogAnswer(*dialog, request, false).choice, 2);

    // Without items there is no box.
    request.choice.items.clear();
    std::unique_ptr<QFileDialog> plain(MakeFileDialog(request));
    EXPECT_EQ(plain->findChild<QComboBox*>(kFileDialogChoiceName), nullptr);
    EXPECT_EQ(FileDialogAnswer(*plain, request, false).choiceShown, -1);
}

// Lists by file type and a box for some files only are one box: it is enabled
// when the type has a list and the selected file is one it applies to, and a
// change of file keeps the item chosen in the type's list.
TEST(FileDialogTest, ChoicesByFileTypeAndForSomeFilesOnlyCombine)
{
    FileDialogRequest request;
    request.filters = {{"Photo CD", "*.pcd"}, {"Bitmap", "*.bmp"}};
    request.choice.items = {{"Base", "4 Base"}, {}};
    request.choice.selected = {1};
    request.choice.appliesTo = [](const std::string& path) { return path.ends_with(".pcd"); };
    std::unique_ptr<QFileDialog> dialog(MakeFileDialog(request));
    auto* box = dialog->findChild<QComboBox*>(kFileDialogChoiceName);
    ASSERT_NE(box, nullptr);
    struct Step {
        const char* name;
        int filter;        // -1: the type stays
        const char* file;  // null: the file stays
        bool enabled;
    };
    const Step steps[] = {
        {"a listed type, no file yet", -1, nullptr, false},
        {"a file it applies to", -1, "/tmp/a.pcd", true},
        {"a type without a list", 1, nullptr, false},
        {"back to the listed type", 0, nullptr, true},
        {"a file it does not apply to", -1, "/tmp/b.bmp", false},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.name);
        if (step.filter >= 0)
            emit dialog->filterSelected(FilterText(request.filters[static_cast<std::size_t>(step.filter)]));
        if (step.file)
            emit dialog->currentChanged(QString::fromLatin1(step.file));
        EXPECT_EQ(box->isEnabled(), step.enabled);
        EXPECT_EQ(FileDialogAnswer(*dialog, request, false).choice, step.enabled ? 1 : -1);
    }
    EXPECT_EQ(box->currentText().toStdString(), "4 Base");

    // A dialog that opens on a file the box applies to has the box enabled
    // before anything is clicked.
    TempFolder files;
    ASSERT_TRUE(files.ok());
    const std::string folder = files.path();
    std::ofstream(folder + "/img0001.pcd") << "pack";
    request.folder = folder;
    request.fileName = "img0001.pcd";
    std::unique_ptr<QFileDialog> named(MakeFileDialog(request));
    auto* namedBox = named->findChild<QComboBox*>(kFileDialogChoiceName);
    ASSERT_NE(namedBox, nullptr);
    EXPECT_TRUE(namedBox->isEnabled());
    EXPECT_EQ(FileDialogAnswer(*named, request, false).choice, 1);
}

}  // namespace

}  // namespace common_dialogs_test
