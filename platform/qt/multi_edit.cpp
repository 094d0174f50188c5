/*
 * Holds the text in Qt's document with one "\n" a line break, and converts to the two-character
 * count wherever lengths and positions cross the public methods. Typed and pasted text goes
 * through InsertLimited, the one place that applies the limit. Text changes reach the program
 * through a textChanged handler that compares against lastText_, which SetText fills beforehand to
 * stay silent. Reading wrapped lines depends on the layout being complete, so Text and LineCount
 * force it first.
 */
#include "platform/qt/multi_edit.h"

#include <QAbstractTextDocumentLayout>
#include <QKeyEvent>
#include <QMimeData>
#include <QTextBlock>
#include <QTextLayout>
#include <QTextOption>

#include <algorithm>

#include "platform/dialog_box.h"
#include "platform/messages.h"
#include "platform/system_info.h"

namespace {

// Qt's paragraph and line separators are line breaks to the program.
QString Normalised(QString t)
{
    // Leaves "\n" as the only break: "a\r\nb\rc" becomes "a\nbc".
    t.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    t.remove(QChar('\r'));
    t.replace(QChar::ParagraphSeparator, QChar('\n'));
    t.replace(QChar::LineSeparator, QChar('\n'));
    return t;
}

// Takes text that has "\n" breaks, and adds one for each: "a\nb" is 3 + 1 = 4.
int ClassicLength(const QString& t) { return static_cast<int>(t.size() + t.count(QChar('\n'))); }

}  // namespace

PMultiEdit::PMultiEdit(std::uint32_t style, QWidget* parent) : QPlainTextEdit(parent)
{
    // Only kept for wantReturn() to report; the key handling below does not consult it.
    wantReturn_ = style & ES_WANTRETURN;
    setReadOnly(style & ES_READONLY);
    setLineWrapMode((style & ES_AUTOHSCROLL) ? QPlainTextEdit::NoWrap : QPlainTextEdit::WidgetWidth);
    setVerticalScrollBarPolicy((style & WS_VSCROLL) ? Qt::ScrollBarAlwaysOn : Qt::ScrollBarAlwaysOff);
    setHorizontalScrollBarPolicy((style & WS_HSCROLL) ? Qt::ScrollBarAlwaysOn : Qt::ScrollBarAlwaysOff);
    setFrameShape((style & WS_BORDER) ? QFrame::StyledPanel : QFrame::NoFrame);
    // Tab moves between the dialog's controls, as in any dialog.
    setTabChangesFocus(true);
    // The option is a copy, so it has to be set back to take effect. ES_RIGHT wins when ES_CENTER
    // is set too.
    QTextOption option = document()->defaultTextOption();
    option.setAlignment((style & ES_RIGHT) ? Qt::AlignRight : (style & ES_CENTER) ? Qt::AlignHCenter : Qt::AlignLeft);
    document()->setDefaultTextOption(option);
    document()->setDocumentMargin(1);
    // Format-only changes of the document are no text changes.
    connect(this, &QPlainTextEdit::textChanged, this, [this] {
        QString now = toPlainText();
        if (now == lastText_)
            return;
        // Stored before notifying, so a handler that changes the text again is compared with the
        // current text.
        lastText_ = now;
        if (notify) {
            notify(EN_UPDATE);
            notify(EN_CHANGE);
        }
    });
}

std::string PMultiEdit::Text() const
{
    if (!softBreaks_)
        return toPlainText().replace(QChar('\n'), QStringLiteral("\r\n")).toStdString();
    // Wraps are known only after layout; a block not yet laid out would come back without its soft
    // breaks.
    LayOut();
    QString out;
    for (QTextBlock b = document()->begin(); b.isValid(); b = b.next()) {
        if (b != document()->begin())
            out += QStringLiteral("\r\n");
        const QString text = b.text();
        const QTextLayout* layout = b.layout();
        int from = 0;
        // Starts at the second line, since each later line's start is a wrap. "hello world"
        // wrapping at 6 gives "hello ", "\r\r\n", "world"; the last piece is added after the loop.
        for (int i = 1; layout && i < layout->lineCount(); ++i) {
            const int start = layout->lineAt(i).textStart();
            out += text.mid(from, start - from);
            out += QStringLiteral("\r\r\n");
            from = start;
        }
        out += text.mid(from);
    }
    return out.toStdString();
}

void PMultiEdit::SetText(std::string_view text)
{
    const QString t = Normalised(QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())));
    // Must come before setPlainText, which emits textChanged at once: the handler finds the same
    // text and does not notify.
    lastText_ = t;
    setPlainText(t);
}

int PMultiEdit::Length() const { return ClassicLength(toPlainText()); }

// Adds one for each break before the position: in "ab\ncd", 3 (before "c") becomes 4.
int PMultiEdit::ToClassic(int position) const
{
    const QString t = toPlainText();
    position = std::clamp(position, 0, static_cast<int>(t.size()));
    return position + static_cast<int>(t.left(position).count(QChar('\n')));
}

// The reverse walk: in "ab\ncd", 4 gives 3, and 3, which falls inside the break, gives 2. A
// position past the end gives the text's size.
int PMultiEdit::FromClassic(int position) const
{
    const QString t = toPlainText();
    int classic = 0;
    int i = 0;
    for (; i < t.size(); ++i) {
        const int next = classic + (t[i] == QChar('\n') ? 2 : 1);
        // A position inside a line break stands before it.
        if (next > position)
            break;
        classic = next;
    }
    return i;
}

void PMultiEdit::Select(int start, int end)
{
    const int length = Length();
    start = std::clamp(start, 0, length);
    // An end below the start is raised to it, so Select(7, 3) in a text of 10 selects nothing and
    // puts the caret at 7.
    end = end < 0 ? length : std::clamp(end, start, length);
    QTextCursor c = textCursor();
    c.setPosition(FromClassic(start));
    c.setPosition(FromClassic(end), QTextCursor::KeepAnchor);
    setTextCursor(c);
}

// The start is the smaller position whichever way the selection was made. Either pointer may be
// null.
void PMultiEdit::Selection(int* start, int* end) const
{
    const QTextCursor c = textCursor();
    if (start)
        *start = ToClassic(c.selectionStart());
    if (end)
        *end = ToClassic(c.selectionEnd());
}

int PMultiEdit::SelectedLength() const
{
    int s = 0, e = 0;
    Selection(&s, &e);
    return e - s;
}

// Lowering the limit does not cut text already present; it only affects later insertions.
void PMultiEdit::SetLimit(int characters) { limit_ = characters > 0 ? characters : kDefaultLimit; }

void PMultiEdit::LayOut() const
{
    // The plain-text layout works lazily; asking a block's rectangle lays it out.
    QAbstractTextDocumentLayout* layout = document()->documentLayout();
    for (QTextBlock b = document()->begin(); b.isValid(); b = b.next())
        layout->blockBoundingRect(b);
}

int PMultiEdit::LineCount() const
{
    LayOut();
    int lines = 0;
    // An empty paragraph still counts as a line: "a\n\nb" is 3.
    for (QTextBlock b = document()->begin(); b.isValid(); b = b.next())
        lines += std::max(1, b.layout() ? b.layout()->lineCount() : 1);
    return std::max(1, lines);
}

void PMultiEdit::InsertLimited(QString text)
{
    text = Normalised(std::move(text));
    // The selection is about to be replaced, so its length counts as free: limit 10, length 9 and
    // 3 selected leave room for 4. "ab\nc" then costs 5 and loses its "c". Text set by the program
    // may exceed the limit, hence the floor of 0.
    const int room = std::max(0, limit_ - (Length() - SelectedLength()));
    QString fits;
    int used = 0;
    for (QChar ch : text) {
        const int cost = ch == QChar('\n') ? 2 : 1;
        if (used + cost > room)
            break;
        fits += ch;
        used += cost;
    }
    if (fits.size() < text.size())
        MessageBeep();
    // When nothing fits, the selection is left as it was.
    if (!fits.isEmpty()) {
        insertPlainText(fits);
        // Typing goes around the editor's own key handling, which is what
        // keeps the caret in sight: the box follows it past its last line.
        ensureCursorVisible();
    }
}

void PMultiEdit::keyPressEvent(QKeyEvent* event)
{
    // The base class still handles moving and copying here.
    if (isReadOnly()) {
        QPlainTextEdit::keyPressEvent(event);
        return;
    }
    // Every Enter is a plain line break (never Qt's line separator), and
    // typing stops at the limit.
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
        InsertLimited(QStringLiteral("\n"));
        event->accept();
        return;
    }
    const QString text = event->text();
    // Control characters such as Backspace, and Ctrl or Meta shortcuts, are not typing and go to
    // the base class. A paste started there comes back through insertFromMimeData, and so still
    // meets the limit.
    const bool typing = !text.isEmpty() && text.at(0).isPrint() &&
                        !(event->modifiers() & (Qt::ControlModifier | Qt::MetaModifier));
    if (typing) {
        InsertLimited(text);
        event->accept();
        return;
    }
    QPlainTextEdit::keyPressEvent(event);
}

// Takes the plain text only, so formatting and pictures are dropped.
void PMultiEdit::insertFromMimeData(const QMimeData* source)
{
    if (source && source->hasText() && !isReadOnly())
        InsertLimited(source->text());
}

void PMultiEdit::focusInEvent(QFocusEvent* event)
{
    // The base class goes first, so the editor has dealt with the focus before the program hears
    // of it.
    QPlainTextEdit::focusInEvent(event);
    if (notify)
        notify(EN_SETFOCUS);
}

void PMultiEdit::focusOutEvent(QFocusEvent* event)
{
    QPlainTextEdit::focusOutEvent(event);
    if (notify)
        notify(EN_KILLFOCUS);
}
