#include "platform/qt/field_keys.h"

#include <QAbstractSpinBox>
#include <QComboBox>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QTextEdit>
#include <QVariant>

#include "platform/qt/pwindow.h"

namespace {

constexpr const char* kEveryKeyProperty = "vistrlFieldTakesEveryKey";

bool IsField(const QWidget* w)
{
    return qobject_cast<const QLineEdit*>(w) || qobject_cast<const QAbstractSpinBox*>(w) ||
           qobject_cast<const QComboBox*>(w) || qobject_cast<const QPlainTextEdit*>(w) ||
           qobject_cast<const QTextEdit*>(w);
}

// The field the receiver is or belongs to (a combo box's edit or open list,
// a spin box's edit). The search stops at the layer window holding it: a
// dialog or a bar is no field, whatever holds it.
const QWidget* FieldOf(const QWidget* receiver)
{
    const QWidget* found = nullptr;
    for (const QWidget* w = receiver; w && !qobject_cast<const PWindow*>(w); w = w->parentWidget())
        if (IsField(w))
            found = w;  // the outermost: a combo box rather than its edit
    return found;
}

bool IsEditingKey(const QKeyEvent& e)
{
    const Qt::KeyboardModifiers mods = e.modifiers();
    if (mods & (Qt::AltModifier | Qt::MetaModifier))
        return false;
    switch (e.key()) {
    case Qt::Key_Delete:
    case Qt::Key_Backspace:
    case Qt::Key_Insert:
    case Qt::Key_Left:
    case Qt::Key_Right:
    case Qt::Key_Up:
    case Qt::Key_Down:
    case Qt::Key_Home:
    case Qt::Key_End:
    case Qt::Key_PageUp:
    case Qt::Key_PageDown: return true;
    case Qt::Key_A:
    case Qt::Key_C:
    case Qt::Key_V:
    case Qt::Key_X:
    case Qt::Key_Z:
    case Qt::Key_Y:
        if (mods & Qt::ControlModifier)
            return true;
        break;
    default: break;
    }
    if (mods & Qt::ControlModifier)
        return false;
    const QString text = e.text();
    return !text.isEmpty() && text.at(0).isPrint();
}

// Alt with a character, without Ctrl (Ctrl+Alt is AltGr on some keyboards,
// which types characters).
bool IsAccessKey(const QKeyEvent& e)
{
    const Qt::KeyboardModifiers mods = e.modifiers();
    if (!(mods & Qt::AltModifier) || (mods & Qt::ControlModifier))
        return false;
    const QString text = e.text();
    return !text.isEmpty() && text.at(0).isPrint();
}

}  // namespace

FieldKey FieldKeyOf(const QWidget* receiver, const QKeyEvent& key)
{
    const QWidget* field = FieldOf(receiver);
    if (!field)
        return FieldKey::NotAField;
    if (field->property(kEveryKeyProperty).toBool() || IsEditingKey(key))
        return FieldKey::Edits;
    return IsAccessKey(key) ? FieldKey::Refused : FieldKey::PassesOn;
}

void SetFieldTakesEveryKey(QWidget* field) { field->setProperty(kEveryKeyProperty, true); }
