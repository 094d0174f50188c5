/*
 * Hosts a multi-line edit control inside a plain layer window and drives it through that window's
 * handle. CreateEditWindow builds the pair: the host owns the handle, and the edit is its named
 * child, laid out to fill it. The other calls look the child up afresh from the handle, so no
 * state is kept here, and a handle without such a child gives false, zero or an empty string.
 * Notices from the edit go to the host's parent as command messages carrying the host's handle.
 */
#include "platform/edit_window.h"

#include <QFont>
#include <QPalette>
#include <QTextOption>
#include <QVBoxLayout>

#include "platform/dialog_box.h"
#include "platform/qt/field_keys.h"
#include "platform/qt/font_of.h"
#include "platform/qt/multi_edit.h"
#include "platform/qt/pwindow.h"
#include "platform/window.h"

namespace {

constexpr const char* kEditName = "EditWindowEdit";

// Only direct children are matched, so a window that merely holds an edit window further down is
// not taken for one itself.
PMultiEdit* EditOf(Hwnd hwnd)
{
    PWindow* w = PWindow::FromHwnd(hwnd);
    return w ? w->findChild<PMultiEdit*>(kEditName, Qt::FindDirectChildrenOnly) : nullptr;
}

void NotifyParent(Hwnd edit, int id, std::uint16_t code)
{
    const Hwnd parent = GetParent(edit);
    if (parent != kNoWindow)
        SendMsg(parent, MakeCommand(static_cast<std::uint32_t>(id), code, edit));
}

}  // namespace

Hwnd CreateEditWindow(Hwnd parent, int id, std::uint32_t style, const Rect16& rect)
{
    if (!PWindow::FromHwnd(parent))
        return kNoWindow;
    auto* host = new PWindow([](const Msg& m) { return DefWindowProc(m); }, parent);
    const Hwnd h = host->hwnd();
    // A host without a handle could not be found again by the calls below, so it is deleted at
    // once rather than left to its parent.
    if (h == kNoWindow) {
        delete host;
        return kNoWindow;
    }
    auto* edit = new PMultiEdit(style, host);
    edit->setObjectName(kEditName);
    // Outside a dialog nothing moves the focus on with Tab.
    edit->setTabChangesFocus(false);
    // The user is typing the picture's text here: every key is the text's,
    // none a shortcut of the frame around it.
    SetFieldTakesEveryKey(edit);
    auto* layout = new QVBoxLayout(host);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(edit);
    host->setFocusProxy(edit);
    // The handle and id are captured by value, so the callback refers to no local of this call;
    // the parent is looked up at each notice.
    edit->notify = [h, id](std::uint16_t code) { NotifyParent(h, id, code); };
    Rect16 r = rect;
    r.Normalize();
    host->setGeometry(r.left, r.top, r.Width(), r.Height());
    if (style & WS_VISIBLE)
        host->show();
    return h;
}

bool IsEditWindow(Hwnd hwnd) { return EditOf(hwnd) != nullptr; }

bool EditWindowSetText(Hwnd edit, std::string_view text)
{
    PMultiEdit* e = EditOf(edit);
    if (!e)
        return false;
    e->SetText(text);
    // Sent once the new text is in, update before change, so a parent that reads the text back in
    // its handler gets the new one.
    if (e->notify) {
        e->notify(EN_UPDATE);
        e->notify(EN_CHANGE);
    }
    return true;
}

std::string EditWindowText(Hwnd edit)
{
    PMultiEdit* e = EditOf(edit);
    return e ? e->Text() : std::string();
}

bool EditWindowSelect(Hwnd edit, int start, int end)
{
    PMultiEdit* e = EditOf(edit);
    if (!e)
        return false;
    e->Select(start, end);
    return true;
}

bool EditWindowSelection(Hwnd edit, int* start, int* end)
{
    PMultiEdit* e = EditOf(edit);
    if (!e)
        return false;
    e->Selection(start, end);
    return true;
}

bool EditWindowSetLimit(Hwnd edit, int characters)
{
    PMultiEdit* e = EditOf(edit);
    if (!e)
        return false;
    e->SetLimit(characters);
    return true;
}

bool EditWindowSetSoftBreaks(Hwnd edit, bool on)
{
    PMultiEdit* e = EditOf(edit);
    if (!e)
        return false;
    e->SetSoftBreaks(on);
    return true;
}

bool EditWindowTypeChar(Hwnd edit, char32_t character)
{
    PMultiEdit* e = EditOf(edit);
    // A read-only edit refuses typed characters here; EditWindowSetText makes no such check.
    if (!e || e->isReadOnly())
        return false;
    e->Type(QString::fromUcs4(&character, 1));
    return true;
}

bool EditWindowCaretAt(Hwnd edit, Point16 point)
{
    PMultiEdit* e = EditOf(edit);
    if (!e)
        return false;
    // The point comes in the host's coordinates, but cursorForPosition expects the viewport's.
    const QPoint inViewport = e->viewport()->mapFrom(e->parentWidget(), QPoint(point.x, point.y));
    e->setTextCursor(e->cursorForPosition(inViewport));
    return true;
}

int EditWindowLineCount(Hwnd edit)
{
    PMultiEdit* e = EditOf(edit);
    return e ? e->LineCount() : 0;
}

bool EditWindowSetFont(Hwnd edit, const LogFont& font)
{
    PMultiEdit* e = EditOf(edit);
    if (!e)
        return false;
    QFont f = FontOf(font);
    // FontOf does not look at the quality, so the wish for no smoothing is applied on top of its
    // result.
    if (font.quality == kFontQualityNoSmoothing)
        f.setStyleStrategy(QFont::NoAntialias);
    e->setFont(f);
    return true;
}

bool EditWindowSetAlignment(Hwnd edit, std::uint32_t style)
{
    PMultiEdit* e = EditOf(edit);
    if (!e)
        return false;
    QTextOption option = e->document()->defaultTextOption();
    // ES_RIGHT is tested first and wins if both bits are set; with neither, the text goes left.
    option.setAlignment((style & ES_RIGHT) ? Qt::AlignRight : (style & ES_CENTER) ? Qt::AlignHCenter : Qt::AlignLeft);
    e->document()->setDefaultTextOption(option);
    // The lines laid out already take the new alignment too.
    e->document()->markContentsDirty(0, e->document()->characterCount());
    e->viewport()->update();
    return true;
}

bool EditWindowSetTextColour(Hwnd edit, ColorRef colour)
{
    PMultiEdit* e = EditOf(edit);
    if (!e)
        return false;
    QPalette palette = e->palette();
    palette.setColor(QPalette::Text, QColor(RedOf(colour), GreenOf(colour), BlueOf(colour)));
    e->setPalette(palette);
    return true;
}
