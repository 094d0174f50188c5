#include "platform/qt/scanner_dialogs.h"

#include <QComboBox>
#include <QDialog>
#include <QFocusEvent>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>

#include "platform/qt/push_button.h"
#include "platform/qt/pwindow.h"
#include "platform/resource_table.h"
#include "platform/strings.h"
#include "platform/window.h"

namespace {

QString Text(int id) { return QString::fromStdString(LoadResString(static_cast<std::uint32_t>(id))); }

QWidget* OwnerOf(Hwnd hwnd)
{
    return PWindow::FromHwnd(hwnd);
}

// A row of push buttons at the right in the order given, the first the
// default: the program's own dialogs keep their buttons in one order, where
// a button box would follow the desktop's convention of the session and put
// Cancel first under some desktops and last under others.
QHBoxLayout* ButtonRow(std::initializer_list<QPushButton*> buttons)
{
    auto* row = new QHBoxLayout;
    row->addStretch(1);
    bool first = true;
    for (QPushButton* b : buttons) {
        b->setDefault(first);
        b->setAutoDefault(first);
        first = false;
        row->addWidget(b);
    }
    return row;
}

// A dialog is worked with the keyboard: where its focus is shows from the
// moment it opens, not only after the first Tab. The style draws the focus
// of lists and buttons only in a window that the keyboard has moved in, and
// the focus the window gets back as it becomes active counts as no move of
// the keyboard: that focus is shown as one the keyboard put there.
class FocusShown : public QObject {
public:
    using QObject::QObject;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() == QEvent::FocusIn && watched->isWidgetType() &&
            static_cast<QFocusEvent*>(event)->reason() == Qt::ActiveWindowFocusReason)
            static_cast<QWidget*>(watched)->window()->setAttribute(Qt::WA_KeyboardFocusChange);
        return false;
    }
};

// Called once the dialog's controls are made.
void ShowFocusFromTheStart(QDialog& dialog)
{
    dialog.setAttribute(Qt::WA_KeyboardFocusChange);
    auto* shown = new FocusShown(&dialog);
    for (QWidget* w : dialog.findChildren<QWidget*>())
        if (w->focusPolicy() != Qt::NoFocus)
            w->installEventFilter(shown);
}

// A modal list of names to choose one from: its index, or -1 when cancelled.
int ChooseFromList(const char* objectName, int title, int label, const std::vector<std::string>& names, int current)
{
    QDialog dialog(OwnerOf(GetMainWindow()));
    dialog.setObjectName(objectName);
    dialog.setWindowTitle(Text(title));
    auto* layout = new QVBoxLayout(&dialog);
    auto* heading = new QLabel(Text(label), &dialog);
    layout->addWidget(heading);
    auto* list = new QListWidget(&dialog);
    // The label's letter leads into the list, where the dialog starts.
    heading->setBuddy(list);
    list->setFocus();
    for (const std::string& name : names)
        list->addItem(QString::fromStdString(name));
    if (current >= 0 && current < list->count())
        list->setCurrentRow(current);
    layout->addWidget(list);
    auto* ok = new PPushButton(Text(rid::str::kScannerOk), &dialog);
    ok->setObjectName("ok");
    auto* cancel = new PPushButton(Text(rid::str::kScannerCancel), &dialog);
    cancel->setObjectName("cancel");
    layout->addLayout(ButtonRow({ok, cancel}));
    QObject::connect(ok, &QPushButton::clicked, &dialog, &QDialog::accept);
    QObject::connect(cancel, &QPushButton::clicked, &dialog, &QDialog::reject);
    QObject::connect(list, &QListWidget::itemDoubleClicked, &dialog, &QDialog::accept);
    ShowFocusFromTheStart(dialog);
    if (dialog.exec() != QDialog::Accepted)
        return -1;
    return list->currentRow();
}

int ChooseSource(const std::vector<std::string>& names, int current)
{
    return ChooseFromList(kScannerChooserName, rid::str::kScannerSelectTitle, rid::str::kScannerSources, names,
                          current);
}

// The one source dialog that is up.
QPointer<QDialog>& SourceDialog()
{
    static QPointer<QDialog> dialog;
    return dialog;
}

void CloseSourceDialog()
{
    if (QDialog* d = SourceDialog()) {
        SourceDialog() = nullptr;
        // Closing is the manager's doing here: the dialog's own close must not
        // ask the source to be closed again.
        d->disconnect();
        d->hide();
        d->deleteLater();
    }
}

void ShowSourceDialog(TW_HANDLE parent, const ScannerSourceDialog& request)
{
    CloseSourceDialog();
    auto* dialog = new QDialog(OwnerOf(static_cast<Hwnd>(parent)));
    dialog->setObjectName(kScannerSourceDialogName);
    dialog->setWindowTitle(QString::fromStdString(request.title));
    dialog->setModal(false);
    auto* form = new QFormLayout(dialog);
    auto* mode = new QComboBox(dialog);
    mode->setObjectName("mode");
    for (const std::string& m : request.modes)
        mode->addItem(QString::fromStdString(m));
    mode->setCurrentIndex(request.mode);
    // Each label's letter leads into its list (the form makes the list the
    // label's partner); the dialog starts in the first one.
    form->addRow(Text(rid::str::kScannerMode), mode);
    mode->setFocus();
    auto* resolution = new QComboBox(dialog);
    resolution->setObjectName("resolution");
    const QString dpi = Text(rid::str::kScannerDpi);
    for (int r : request.resolutions)
        resolution->addItem(QString(dpi).replace("%d", QString::number(r)));
    resolution->setCurrentIndex(request.resolution);
    form->addRow(Text(rid::str::kScannerResolution), resolution);
    auto* paper = new QComboBox(dialog);
    paper->setObjectName("paperSource");
    for (const std::string& p : request.paperSources)
        paper->addItem(QString::fromStdString(p));
    paper->setCurrentIndex(request.paperSource);
    if (request.paperSources.empty())
        paper->hide();
    else
        form->addRow(Text(rid::str::kScannerPaperSource), paper);
    auto* scan = new PPushButton(Text(rid::str::kScannerScan), dialog);
    scan->setObjectName("scan");
    auto* cancel = new PPushButton(Text(rid::str::kScannerCancel), dialog);
    cancel->setObjectName("cancel");
    form->addRow(ButtonRow({scan, cancel}));
    const auto onScan = request.scan;
    const auto onCancel = request.cancel;
    QObject::connect(scan, &QPushButton::clicked, dialog, [onScan, mode, resolution, paper] {
        if (onScan)
            onScan(mode->currentIndex(), resolution->currentIndex(), paper->currentIndex());
    });
    // Cancel, Esc and the close box all ask the source to be closed; the
    // dialog goes when the program disables the source.
    QObject::connect(dialog, &QDialog::rejected, dialog, [onCancel] {
        if (onCancel)
            onCancel();
    });
    QObject::connect(cancel, &QPushButton::clicked, dialog, &QDialog::reject);
    ShowFocusFromTheStart(*dialog);
    SourceDialog() = dialog;
    dialog->show();
}

}  // namespace

ScannerInterface QtScannerInterface()
{
    ScannerInterface ui;
    ui.chooseSource = &ChooseSource;
    ui.showSourceDialog = &ShowSourceDialog;
    ui.closeSourceDialog = &CloseSourceDialog;
    return ui;
}

int ChooseScanFileFormat(const std::vector<std::string>& names)
{
    return ChooseFromList(kScanFormatChooserName, rid::str::kScannerFormatTitle, rid::str::kScannerFormatLabel, names,
                          0);
}
