#include "platform/qt/message_box.h"

#include <QAbstractButton>
#include <QApplication>
#include <QPushButton>
#include <QWindow>

#include <vector>

#include "platform/qt/pwindow.h"

namespace {

struct ButtonDef {
    QMessageBox::StandardButton qt;
    int id;
};

std::vector<ButtonDef> ButtonsOf(MessageBoxRequest::Buttons b)
{
    using B = MessageBoxRequest::Buttons;
    switch (b) {
    case B::Ok: return {{QMessageBox::Ok, IDOK}};
    case B::OkCancel: return {{QMessageBox::Ok, IDOK}, {QMessageBox::Cancel, IDCANCEL}};
    case B::YesNo: return {{QMessageBox::Yes, IDYES}, {QMessageBox::No, IDNO}};
    case B::YesNoCancel:
        return {{QMessageBox::Yes, IDYES}, {QMessageBox::No, IDNO}, {QMessageBox::Cancel, IDCANCEL}};
    case B::RetryCancel: return {{QMessageBox::Retry, IDRETRY}, {QMessageBox::Cancel, IDCANCEL}};
    case B::AbortRetryIgnore:
        return {{QMessageBox::Abort, IDABORT}, {QMessageBox::Retry, IDRETRY}, {QMessageBox::Ignore, IDIGNORE}};
    }
    return {{QMessageBox::Ok, IDOK}};
}

QMessageBox::Icon IconOf(MessageBoxRequest::Icon i)
{
    using I = MessageBoxRequest::Icon;
    switch (i) {
    case I::None: return QMessageBox::NoIcon;
    case I::Stop: return QMessageBox::Critical;
    case I::Question: return QMessageBox::Question;
    case I::Exclamation: return QMessageBox::Warning;
    case I::Information: return QMessageBox::Information;
    }
    return QMessageBox::NoIcon;
}

const char* kIdProperty = "buttonId";

}  // namespace

std::unique_ptr<QMessageBox> QtMessageBox::Build(const MessageBoxRequest& request)
{
    QWidget* owner = PWindow::FromHwnd(request.owner);
    // A box shown while a modal dialog runs (a figure out of range) stacks over
    // that dialog: parented to the main window under it, a window manager may
    // put it behind the dialog, where it cannot be reached.
    QWidget* parent = QApplication::activeModalWidget();
    if (!parent && owner)
        parent = owner->window();
    auto box = std::make_unique<QMessageBox>(parent);
    box->setWindowTitle(QString::fromStdString(request.caption));
    box->setText(QString::fromStdString(request.text));
    box->setTextFormat(Qt::PlainText);
    box->setIcon(IconOf(request.icon));
    box->setWindowModality(parent ? Qt::WindowModal : Qt::ApplicationModal);
    auto defs = ButtonsOf(request.buttons);
    QAbstractButton* escape = nullptr;
    for (std::size_t i = 0; i < defs.size(); ++i) {
        QPushButton* b = box->addButton(defs[i].qt);
        b->setProperty(kIdProperty, defs[i].id);
        if (static_cast<int>(i) == request.defaultButton)
            box->setDefaultButton(b);
        if (defs[i].id == IDCANCEL)
            escape = b;
    }
    // Without a Cancel button Esc answers the single OK, or No, as the classic box did
    // (a Yes/No box ignored Esc there; answering No is the safe reading).
    if (!escape)
        escape = box->buttons().size() == 1 ? box->buttons().front() : box->button(QMessageBox::No);
    box->setEscapeButton(escape);
    if (request.defaultButton < 0 || request.defaultButton >= static_cast<int>(defs.size()))
        box->setDefaultButton(qobject_cast<QPushButton*>(box->buttons().front()));
    return box;
}

int QtMessageBox::AnswerOf(const QMessageBox&, QAbstractButton* clicked)
{
    if (!clicked)
        return IDCANCEL;
    bool ok = false;
    int id = clicked->property(kIdProperty).toInt(&ok);
    return ok ? id : IDCANCEL;
}

int QtMessageBox::Show(const MessageBoxRequest& request)
{
    auto box = Build(request);
    // A click on a window behind the box goes to the window manager first,
    // which gives that window the keyboard: the toolkit keeps the window's
    // input from it but not the keyboard, and Esc and Return would go to a
    // window that takes neither. While the box is the modal window in front,
    // it takes the keyboard back from a window it blocks (any, for a box of
    // the whole program; the windows it stands over, for a box of a window).
    QMessageBox* shown = box.get();
    const auto blocks = [shown](const QWindow* now) {
        if (shown->windowModality() == Qt::ApplicationModal)
            return true;
        for (const QWidget* p = shown->parentWidget(); p; p = p->window()->parentWidget())
            if (p->window()->windowHandle() == now)
                return true;
        return false;
    };
    QObject::connect(qApp, &QGuiApplication::focusWindowChanged, shown, [shown, blocks](QWindow* now) {
        if (!now || !shown->isVisible() || QApplication::activeModalWidget() != shown)
            return;
        for (const QWindow* w = now; w; w = w->transientParent())
            if (w == shown->windowHandle())
                return;
        if (!blocks(now))
            return;
        shown->raise();
        shown->activateWindow();
    });
    box->exec();
    return AnswerOf(*box, box->clickedButton());
}
