#pragma once
// The multi-line edit control (ES_MULTILINE) over QPlainTextEdit, speaking the
// classic control's text conventions: lines are separated by "\r\n" in and
// out, character positions and the text limit count each line break as two
// characters, and with soft breaks on (EM_FMTLINES) the text read back has
// "\r\r\n" where a line wraps.

#include <QPlainTextEdit>

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

class PMultiEdit : public QPlainTextEdit {
    Q_OBJECT
public:
    // The limit until the program sets one, as the single-line edit's.
    static constexpr int kDefaultLimit = 32767;

    // `style` takes ES_ alignment, ES_AUTOHSCROLL (no word wrap), ES_READONLY,
    // ES_WANTRETURN and the WS_VSCROLL/WS_HSCROLL/WS_BORDER bits.
    PMultiEdit(std::uint32_t style, QWidget* parent);

    // Focus changes (EN_SETFOCUS, EN_KILLFOCUS) and text changes (EN_CHANGE)
    // go here; a change the program makes is notified by the caller.
    std::function<void(std::uint16_t)> notify;

    // The text with "\r\n" line breaks ("\r\r\n" at wraps with soft breaks on).
    std::string Text() const;
    // Sets the text without notifying. "\r\n" and "\n" break lines; a stray
    // "\r" is dropped (a soft break set back becomes a hard one). The limit
    // does not apply, as it never did to text the program sets.
    void SetText(std::string_view text);
    // Length in the classic count (line breaks as two characters).
    int Length() const;

    // Selects [start, end) in the classic count; end -1 is the end of the text.
    void Select(int start, int end);
    void Selection(int* start, int* end) const;

    // Typing and pasting stop at this many characters (classic count); 0 or
    // less restores the default.
    void SetLimit(int characters);
    int Limit() const { return limit_; }

    void SetSoftBreaks(bool on) { softBreaks_ = on; }
    bool SoftBreaks() const { return softBreaks_; }
    // Lines as shown, wrapped ones counted (at least 1).
    int LineCount() const;

    bool wantReturn() const { return wantReturn_; }

    // Inserts the text at the cursor as typing does: over the selection,
    // within the limit (beeping when some of it is left out).
    void Type(const QString& text) { InsertLimited(text); }

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void insertFromMimeData(const QMimeData* source) override;
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;

private:
    int ToClassic(int position) const;
    int FromClassic(int position) const;
    int SelectedLength() const;
    // Inserts at the cursor what room under the limit allows; beeps when
    // something had to be left out.
    void InsertLimited(QString text);
    void LayOut() const;

    int limit_ = kDefaultLimit;
    bool softBreaks_ = false;
    bool wantReturn_ = false;
    QString lastText_;
};
