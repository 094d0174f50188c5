#pragma once
// Where a key goes while the keyboard focus is in a field: an edit (one line
// or several), a combo box or a spin box, in a dialog, a bar or a palette.
//
// The program's shortcuts (the accelerator tables and the other input
// translators of pwindow.h) would otherwise see a key before the field does,
// and the picture's Clear would run on Delete typed into a bar's Size field,
// its Select All on Ctrl+A. So every key press is asked here first:
//
// - the keys a field edits with are the field's alone: what it types (with
//   or without Shift), Delete, Backspace, Insert, the arrows, Home, End, Page
//   Up and Page Down (with Shift or Ctrl or neither), and Ctrl+A, Ctrl+C,
//   Ctrl+V, Ctrl+X, Ctrl+Z and Ctrl+Y;
// - Alt with a character is an access key, never text: when no label,
//   button or menu took it, the field does not type it either (it beeps);
// - every other key (Ctrl+N, Ctrl+S, F1, Esc, Return, Tab, Alt+F4...) goes
//   on as it would without a field: the program's shortcuts and the
//   dialog's keys keep working from inside a field.
//
// A field marked as taking every key (the in-place text editor over a view,
// where the user is typing the picture's text) keeps them all.

class QKeyEvent;
class QWidget;

enum class FieldKey {
    NotAField,  // the focus is in no field: the key goes its usual way
    Edits,      // the field's own: it goes straight to the field
    PassesOn,   // the field has no use for it: the usual way
    Refused,    // Alt and a character nobody took: dropped with a beep
};

// The verdict for a key press whose receiver is `receiver` (the focus widget,
// or a part of a field such as a combo box's list).
FieldKey FieldKeyOf(const QWidget* receiver, const QKeyEvent& key);

// Marks a field as taking every key.
void SetFieldTakesEveryKey(QWidget* field);
