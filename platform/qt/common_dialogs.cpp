#include "platform/qt/common_dialogs.h"

#include <QComboBox>
#include <QDesktopServices>
#include <QDialogButtonBox>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QHeaderView>
#include <QFileInfo>
#include <QFileSystemModel>
#include <QApplication>
#include <QClipboard>
#include <QGridLayout>
#include <QGuiApplication>
#include <QImage>
#include <QMimeData>
#include <QPixmap>
#include <QTimer>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QPushButton>
#include <QScrollBar>
#include <QTreeView>
#include <QUrl>
#include <QVBoxLayout>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <utility>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/resource_table.h"
#include "platform/sinks.h"
#include "platform/strings.h"
#include "platform/window.h"

namespace {

// The dialog takes the mouse, as the window system gives it to the window it
// makes active: a press on an item of a dialog that opens this one (the
// gallery's Texture from File) holds the mouse for that dialog, whose release
// the modal dialog keeps from it; kept, the capture would take every click
// meant for this dialog and then the first click made after it closed.
void TakeMouseForModal() { (void)ReleaseCapture(); }

}  // namespace

// ---- help --------------------------------------------------------------------

HelpService::HelpService(std::string programFolder, Opener opener)
    : folder_(std::move(programFolder)), opener_(std::move(opener))
{
    if (!opener_)
        opener_ = [](const QUrl& url) { return QDesktopServices::openUrl(url); };
}

std::string HelpService::TopicPath(std::uint32_t contextId) const
{
    return folder_ + "/help/" + std::to_string(contextId) + ".html";
}

bool HelpService::show(std::uint32_t contextId) { return Open(TopicPath(contextId)); }

bool HelpService::showFinder() { return Open(folder_ + "/help/index.html"); }

bool HelpService::Open(const std::string& path)
{
    QFileInfo info(QString::fromStdString(path));
    if (!info.isFile() || !info.isReadable())
        return false;
    return opener_(QUrl::fromLocalFile(info.absoluteFilePath()));
}

// ---- folder chooser ----------------------------------------------------------

FolderChooser::FolderChooser(const FolderChoice& choice, QWidget* parent) : QDialog(parent), choice_(choice)
{
    setWindowTitle(QString::fromStdString(choice.title));
    auto* layout = new QVBoxLayout(this);
    model_ = new QFileSystemModel(this);
    model_->setFilter(QDir::AllDirs | QDir::NoDotAndDotDot | QDir::Drives);
    model_->setRootPath(QStringLiteral("/"));
    tree_ = new QTreeView(this);
    tree_->setModel(model_);
    for (int column = 1; column < model_->columnCount(); ++column)
        tree_->hideColumn(column);
    tree_->setHeaderHidden(true);
    layout->addWidget(tree_);
    if (!choice.types.empty()) {
        types_ = new QComboBox(this);
        for (auto& t : choice.types)
            types_->addItem(QString::fromStdString(t.name));
        types_->setCurrentIndex(std::clamp(choice.initialType, 0, types_->count() - 1));
        layout->addWidget(types_);
    }
    status_ = new QLabel(this);
    layout->addWidget(status_);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    ok_ = buttons->button(QDialogButtonBox::Ok);
    if (!choice.okText.empty())
        ok_->setText(QString::fromStdString(choice.okText));
    layout->addWidget(buttons);
    connect(buttons, &QDialogButtonBox::accepted, this, [this] {
        if (okEnabled())
            accept();
    });
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    connect(tree_->selectionModel(), &QItemSelectionModel::currentChanged, this, [this](const QModelIndex& index) {
        const QString path = model_->filePath(index);
        // The user's own choice ends the showing of the first one.
        if (QDir::cleanPath(path) != target_)
            target_.clear();
        Selected(path.toStdString());
    });
    // The model reads folders in the background and adds their rows in
    // batches, the root's long list often last: each batch moves the rows,
    // so the folder is brought into sight again until the user takes over.
    connect(model_, &QFileSystemModel::directoryLoaded, this, [this](const QString&) { ShowTarget(); });
    connect(model_, &QAbstractItemModel::rowsInserted, this, [this] { ShowTarget(); });
    connect(model_, &QAbstractItemModel::layoutChanged, this, [this] { ShowTarget(); });
    // The user opening another folder or moving the list takes over.
    connect(tree_, &QTreeView::expanded, this, [this](const QModelIndex& index) {
        const QString path = QDir::cleanPath(model_->filePath(index));
        const QString below = path == QStringLiteral("/") ? path : path + QLatin1Char('/');
        if (!target_.isEmpty() && target_ != path && !target_.startsWith(below))
            target_.clear();
    });
    connect(tree_->verticalScrollBar(), &QScrollBar::actionTriggered, this, [this](int) { target_.clear(); });
    // Wide enough for the path of a folder a few levels down.
    resize(sizeHint().expandedTo(QSize(kFolderChooserWidth, kFolderChooserHeight)));
    SelectFolder(choice.initialFolder.empty() ? QDir::currentPath().toStdString() : choice.initialFolder);
}

void FolderChooser::SelectFolder(const std::string& folder)
{
    target_ = QDir::cleanPath(QString::fromStdString(folder));
    ShowTarget();
    // The model fills in the background: the choice stands even before the
    // tree shows it.
    Selected(folder);
}

void FolderChooser::ShowTarget()
{
    if (target_.isEmpty())
        return;
    const QModelIndex index = model_->index(target_);
    if (!index.isValid())
        return;
    if (tree_->currentIndex() != index)
        tree_->setCurrentIndex(index);
    // Opens every folder above it, and the folder itself to show what is in it.
    for (QModelIndex up = index.parent(); up.isValid(); up = up.parent())
        tree_->expand(up);
    tree_->expand(index);
    tree_->scrollTo(index, QAbstractItemView::PositionAtCenter);
    if (model_->canFetchMore(index))
        model_->fetchMore(index);
}

void FolderChooser::Selected(const std::string& folder)
{
    folder_ = QDir::cleanPath(QString::fromStdString(folder)).toStdString();
    std::string status;
    bool ok = QFileInfo(QString::fromStdString(folder_)).isDir();
    if (ok && choice_.check)
        ok = choice_.check(folder_, status);
    ok_->setEnabled(ok);
    status_->setText(QString::fromStdString(status));
}

void FolderChooser::showEvent(QShowEvent* event)
{
    QDialog::showEvent(event);
    // The folders may all have been read before the tree had a size to
    // scroll in: it is brought into sight once the dialog is laid out.
    QTimer::singleShot(0, this, [this] { ShowTarget(); });
}

int FolderChooser::typeIndex() const { return types_ ? types_->currentIndex() : 0; }

bool FolderChooser::okEnabled() const { return ok_->isEnabled(); }

std::string FolderChooser::statusText() const { return status_->text().toStdString(); }

bool RunFolderChooser(const FolderChoice& choice, std::string& folder, int& typeIndex, QWidget* parent)
{
    FolderChooser dialog(choice, parent);
    TakeMouseForModal();
    if (dialog.exec() != QDialog::Accepted)
        return false;
    folder = dialog.folder();
    typeIndex = dialog.typeIndex();
    return true;
}

// ---- file dialogs ------------------------------------------------------------

QString FilterText(const FileFilter& filter)
{
    QString patterns = QString::fromStdString(filter.patterns);
    patterns.replace(QLatin1Char(';'), QLatin1Char(' '));
    patterns = patterns.simplified();
    const QString name = QString::fromStdString(filter.name);
    // Many stored filter strings already name their patterns ("Palette Files
    // (*.pal)"): they are shown once, not twice, in the toolkit's form.
    const qsizetype open = name.lastIndexOf(QLatin1Char('('));
    if (open >= 0 && name.endsWith(QLatin1Char(')'))) {
        QString named = name.mid(open + 1, name.size() - open - 2);
        named.replace(QLatin1Char(';'), QLatin1Char(' '));
        if (named.simplified().compare(patterns, Qt::CaseInsensitive) == 0)
            return name.left(open + 1) + patterns + QLatin1Char(')');
    }
    return name + QStringLiteral(" (") + patterns + QLatin1Char(')');
}

namespace {

bool HasChoices(const FileDialogChoice& choice)
{
    return std::any_of(choice.items.begin(), choice.items.end(), [](const auto& list) { return !list.empty(); });
}

// The box of choices on the last row of the dialog's grid, under the name and
// the types. Its list follows the file type; it is enabled while the type has
// items and, with appliesTo, while the selected file is one it applies to.
void AddChoiceBox(QFileDialog& dialog, const FileDialogChoice& choice, const QStringList& filters)
{
    auto* label = new QLabel(QString::fromStdString(choice.label), &dialog);
    auto* box = new QComboBox(&dialog);
    box->setObjectName(QString::fromLatin1(kFileDialogChoiceName));
    label->setBuddy(box);
    if (auto* grid = qobject_cast<QGridLayout*>(dialog.layout())) {
        const int row = grid->rowCount();
        grid->addWidget(label, row, 0);
        grid->addWidget(box, row, 1);
    }
    // The list of a file type: its own, the one list shared by every type, or none (-1).
    auto listOf = [choice](int filter) {
        if (choice.items.size() == 1)
            return 0;
        return filter >= 0 && static_cast<std::size_t>(filter) < choice.items.size() &&
                       !choice.items[static_cast<std::size_t>(filter)].empty()
                   ? filter
                   : -1;
    };
    auto update = [box, choice] {
        const int list = box->property("list").toInt();
        const std::string path = box->property("path").toString().toStdString();
        box->setEnabled(list >= 0 && !choice.items[static_cast<std::size_t>(list)].empty() &&
                        (!choice.appliesTo || choice.appliesTo(path)));
    };
    auto fill = [box, choice, listOf, update](int filter) {
        const int list = listOf(filter);
        // A list that stays keeps the item the user chose in it.
        if (list != box->property("list").toInt()) {
            box->clear();
            box->setProperty("list", list);
            if (list >= 0) {
                const auto i = static_cast<std::size_t>(list);
                for (const std::string& item : choice.items[i])
                    box->addItem(QString::fromStdString(item));
                const int first = i < choice.selected.size() ? choice.selected[i] : 0;
                box->setCurrentIndex(std::clamp(first, 0, box->count() - 1));
            }
        }
        update();
    };
    box->setProperty("list", -2);
    // A dialog that opens on a named file has it selected before the box
    // listens: the box starts out as that file makes it.
    if (const QStringList chosen = dialog.selectedFiles(); !chosen.isEmpty())
        box->setProperty("path", chosen.first());
    QObject::connect(&dialog, &QFileDialog::filterSelected, box,
                     [fill, filters](const QString& text) { fill(static_cast<int>(filters.indexOf(text))); });
    QObject::connect(&dialog, &QFileDialog::currentChanged, box, [box, update](const QString& path) {
        box->setProperty("path", path);
        update();
    });
    fill(static_cast<int>(filters.indexOf(dialog.selectedNameFilter())));
}

}  // namespace

namespace {

// The toolkit's dialog selects in its list what the name field names while
// the user types, and a full path into the folder shown names that folder on
// the way to the file: the folder's row can stay selected beside the file's,
// and Open would then enter the folder and empty the field. A full path
// typed to anything but a folder stands for itself, whatever rows the typing
// left selected.
class PathFileDialog final : public QFileDialog {
public:
    using QFileDialog::QFileDialog;

    // The message for a file the system will not open (see FileDialogRequest).
    std::string cannotOpen;

    void accept() override
    {
        const auto* field = findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
        auto* list = findChild<QListView*>(QStringLiteral("listView"));
        if (field && list && list->selectionModel() && QDir::isAbsolutePath(field->text()) &&
            !QFileInfo(field->text()).isDir())
            list->selectionModel()->clearSelection();
        if (fileMode() == QFileDialog::ExistingFile && !cannotOpen.empty())
            for (const QString& file : selectedFiles())
                if (!Openable(file))
                    return;
        QFileDialog::accept();
    }

private:
    // Whether the file named can be read; when not, the user is told the
    // system's reason (a loop of links, no permission, no such file). A
    // folder is the toolkit's to enter.
    bool Openable(const QString& file) const
    {
        const QByteArray path = QFile::encodeName(file);
        struct stat status {};
        int error = 0;
        if (::stat(path.constData(), &status) != 0) {
            error = errno;
        } else if (S_ISDIR(status.st_mode)) {
            return true;
        } else if (const int fd = ::open(path.constData(), O_RDONLY | O_CLOEXEC | O_NONBLOCK); fd < 0) {
            error = errno;
        } else {
            ::close(fd);
            return true;
        }
        std::string text = cannotOpen;
        for (const std::string& value : {file.toStdString(), std::string(std::strerror(error))})
            if (const std::size_t at = text.find("%s"); at != std::string::npos)
                text.replace(at, 2, value);
        MessageRequest tell;
        tell.text = text;
        tell.icon = MessageIcon::kWarning;
        (void)MessageShow(tell);
        return false;
    }
};

}  // namespace

QFileDialog* MakeFileDialog(const FileDialogRequest& request, QWidget* parent)
{
    auto* dialog = new PathFileDialog(parent, QString::fromStdString(request.title), QString::fromStdString(request.folder));
    // Every dialog that opens a file tells a name it cannot open alike: the
    // toolkit's own message calls a loop of links or a file the user may not
    // read one that was not found.
    dialog->cannotOpen = request.cannotOpen;
    if (!request.save && dialog->cannotOpen.empty())
        dialog->cannotOpen = LoadResString(rid::str::kOpenFileFailedWhy);
    dialog->setOption(QFileDialog::DontUseNativeDialog, true);
    // The detail columns (size, type, date) take the width their texts need
    // and the name column the rest; the toolkit's fixed widths cut them.
    if (auto* tree = dialog->findChild<QTreeView*>(QStringLiteral("treeView"))) {
        // Every column is as wide as its texts, the names first: where the
        // list is too narrow for all of them the details run off its right
        // side, never the names (a stretched name column took what the
        // details left, and beside a preview that was nothing). The last
        // column takes whatever room is left over.
        QHeaderView* header = tree->header();
        header->setStretchLastSection(true);
        for (int column = 0; column < header->count(); ++column)
            header->setSectionResizeMode(column, QHeaderView::ResizeToContents);
        tree->setMinimumWidth(kFileDialogListMinimumWidth);
    }
    // A file matches its type's patterns whatever the case of its name:
    // Q5.DCX is one of "*.dcx", as the program reads it.
    dialog->setFilter(dialog->filter() & ~QDir::CaseSensitive);
    dialog->setAcceptMode(request.save ? QFileDialog::AcceptSave : QFileDialog::AcceptOpen);
    dialog->setFileMode(request.save ? QFileDialog::AnyFile : QFileDialog::ExistingFile);
    if (request.save && !request.confirmOverwrite)
        dialog->setOption(QFileDialog::DontConfirmOverwrite, true);
    QStringList filters;
    for (auto& f : request.filters)
        filters.push_back(FilterText(f));
    if (!filters.isEmpty()) {
        dialog->setNameFilters(filters);
        int index = std::clamp(request.filterIndex, 0, static_cast<int>(filters.size()) - 1);
        dialog->selectNameFilter(filters[index]);
    }
    if (!request.fileName.empty())
        dialog->selectFile(QString::fromStdString(request.fileName));
    // The toolkit gives only the name's label a letter; Alt and one is the
    // keyboard's way into the folder and type lists too. Its other labels
    // have no field to lead to, so they would show the "&" itself: each is
    // given the list it names.
    dialog->setLabelText(QFileDialog::LookIn, QStringLiteral("Look &in:"));
    dialog->setLabelText(QFileDialog::FileType, QStringLiteral("Files of &type:"));
    for (const auto& [label, list] : {std::pair{"lookInLabel", "lookInCombo"}, std::pair{"fileTypeLabel", "fileTypeCombo"}}) {
        auto* named = dialog->findChild<QLabel*>(QString::fromLatin1(label));
        auto* field = dialog->findChild<QComboBox*>(QString::fromLatin1(list));
        if (named && field)
            named->setBuddy(field);
    }
    if (HasChoices(request.choice))
        AddChoiceBox(*dialog, request.choice, filters);
    if (request.preview || !request.pasteLabel.empty()) {
        auto* side = new QVBoxLayout;
        if (request.preview) {
            auto* area = new QLabel(dialog);
            area->setObjectName(QString::fromLatin1(kFileDialogPreviewName));
            area->setFixedSize(kFileDialogPreviewSide, kFileDialogPreviewSide);
            area->setAlignment(Qt::AlignCenter);
            area->setFrameShape(QFrame::StyledPanel);
            area->setWordWrap(true);
            side->addWidget(area);
            auto* timer = new QTimer(dialog);
            timer->setSingleShot(true);
            timer->setInterval(2 * QApplication::doubleClickInterval());
            auto preview = request.preview;
            const QString none = QString::fromStdString(request.previewNone);
            QPushButton* make = nullptr;
            if (!request.previewLabel.empty() && request.previewMake) {
                make = new QPushButton(QString::fromStdString(request.previewLabel), dialog);
                make->setObjectName(QString::fromLatin1(kFileDialogPreviewButtonName));
                // Enter in the name box opens the file, never reads a preview.
                make->setAutoDefault(false);
                make->setEnabled(false);
            }
            // The picture fitted inside the frame, its longer side to the square.
            auto show = [area](int width, int height, const std::vector<std::uint8_t>& rgb) {
                const QImage picture(rgb.data(), width, height, width * 3, QImage::Format_RGB888);
                const int room = kFileDialogPreviewSide - 4;
                area->setPixmap(QPixmap::fromImage(
                    picture.scaled(room, room, Qt::KeepAspectRatio, Qt::SmoothTransformation)));
            };
            auto fits = [](int width, int height, const std::vector<std::uint8_t>& rgb) {
                return width > 0 && height > 0 && rgb.size() >= std::size_t(width) * std::size_t(height) * 3;
            };
            QObject::connect(dialog, &QFileDialog::currentChanged, timer, [timer, area, make](const QString& path) {
                area->setProperty("path", path);
                area->clear();
                if (make)
                    make->setEnabled(false);
                timer->start();
            });
            auto canMake = request.previewCanMake;
            QObject::connect(timer, &QTimer::timeout, area, [area, preview, none, make, canMake, show, fits] {
                const std::string path = area->property("path").toString().toStdString();
                int width = 0;
                int height = 0;
                std::vector<std::uint8_t> rgb;
                if (path.empty() || !QFileInfo(QString::fromStdString(path)).isFile() ||
                    !preview(path, &width, &height, &rgb) || !fits(width, height, rgb)) {
                    area->setText(path.empty() ? QString() : none);
                    // A file without a preview of its own may still be read
                    // for one when the user asks.
                    if (make && !path.empty() && QFileInfo(QString::fromStdString(path)).isFile())
                        make->setEnabled(!canMake || canMake(path));
                    return;
                }
                show(width, height, rgb);
            });
            if (make) {
                auto makePreview = request.previewMake;
                QObject::connect(make, &QPushButton::clicked, area, [area, make, makePreview, show, fits] {
                    const std::string path = area->property("path").toString().toStdString();
                    int width = 0;
                    int height = 0;
                    std::vector<std::uint8_t> rgb;
                    make->setEnabled(false);
                    if (!path.empty() && makePreview(path, &width, &height, &rgb) && fits(width, height, rgb))
                        show(width, height, rgb);
                });
                side->addWidget(make);
            }
        }
        if (!request.pasteLabel.empty()) {
            auto* paste = new QPushButton(QString::fromStdString(request.pasteLabel), dialog);
            paste->setObjectName(QString::fromLatin1(kFileDialogPasteName));
            const QMimeData* data = QGuiApplication::clipboard()->mimeData();
            paste->setEnabled(data && data->hasImage());
            QObject::connect(paste, &QPushButton::clicked, dialog, [dialog] {
                dialog->setProperty("pasted", true);
                dialog->reject();
            });
            side->addWidget(paste);
        }
        side->addStretch(1);
        if (auto* grid = qobject_cast<QGridLayout*>(dialog->layout()))
            grid->addLayout(side, 0, grid->columnCount(), grid->rowCount(), 1);
    }
    if (request.nameForFilter) {
        auto rename = request.nameForFilter;
        QObject::connect(dialog, &QFileDialog::filterSelected, dialog, [dialog, rename, filters](const QString& text) {
            auto* name = dialog->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
            const int index = static_cast<int>(filters.indexOf(text));
            if (!name || name->text().isEmpty() || index < 0)
                return;
            name->setText(QString::fromStdString(rename(name->text().toStdString(), index)));
        });
    }
    if (request.onFilter) {
        auto hook = request.onFilter;
        QObject::connect(dialog, &QFileDialog::filterSelected, dialog, [dialog, hook, filters](const QString& text) {
            hook(*dialog, static_cast<int>(filters.indexOf(text)));
        });
        hook(*dialog, static_cast<int>(filters.indexOf(dialog->selectedNameFilter())));
    }
    return dialog;
}

FileDialogResult FileDialogAnswer(const QFileDialog& dialog, const FileDialogRequest& request, bool accepted)
{
    FileDialogResult result;
    result.accepted = accepted;
    QStringList filters;
    for (auto& f : request.filters)
        filters.push_back(FilterText(f));
    result.filterIndex = std::max(0, static_cast<int>(filters.indexOf(dialog.selectedNameFilter())));
    QStringList files = dialog.selectedFiles();
    if (accepted && !files.isEmpty())
        result.path = files.front().toStdString();
    result.accepted = accepted && !result.path.empty();
    if (const auto* box = dialog.findChild<QComboBox*>(QString::fromLatin1(kFileDialogChoiceName))) {
        result.choiceShown = box->currentIndex();
        if (box->isEnabled())
            result.choice = box->currentIndex();
    }
    result.pasted = !accepted && dialog.property("pasted").toBool();
    return result;
}

FileDialogResult RunFileDialog(const FileDialogRequest& request, QWidget* parent)
{
    std::unique_ptr<QFileDialog> dialog(MakeFileDialog(request, parent));
    TakeMouseForModal();
    bool accepted = dialog->exec() == QDialog::Accepted;
    return FileDialogAnswer(*dialog, request, accepted);
}
