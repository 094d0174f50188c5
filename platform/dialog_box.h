#pragma once
// Dialogs built at run time from the templates of the resource library, and
// the calls on their controls by control id.
//
// A dialog is a layer window with one procedure. It receives InitDialog once
// its controls exist, then Command messages with the classic notification
// codes (BN_CLICKED, EN_SETFOCUS/EN_KILLFOCUS/EN_UPDATE/EN_CHANGE,
// CBN_SELCHANGE/CBN_CLOSEUP, LBN_SELCHANGE) and HScroll/VScroll from scroll
// bars and trackbars, besides the ordinary window messages. A procedure answers
// 0 for what it leaves to the default handling:
// - InitDialog answered non-zero gives the first tab stop the focus;
// - SysCommand(SC_CLOSE) (the close box) becomes Close, and Close becomes
//   Command(IDCANCEL) (a beep instead when a Cancel control exists but is
//   disabled);
// - EraseBkgnd fills the update area with the button face.
// The dialog never closes by itself: EndDialog ends a modal run, DestroyWindow
// ends a modeless dialog.
//
// Modal dialogs handle the dialog keys: Enter sends Command(id, BN_CLICKED) of
// the focused push button, else of the default push button, else IDOK (a beep
// and nothing else when that button is disabled); Esc sends Command(IDCANCEL)
// even without such a control; F1 reaches the procedure as KeyDown(VK_F1)
// wherever the focus is in the dialog; Tab and Shift+Tab walk the tab stops; arrow
// keys move among the radio buttons of a group. Modeless dialogs do this only
// when created with dialog keys; otherwise Enter and Esc reach the procedure
// as KeyDown and Tab does nothing.
//
// Text changes made by the program send EN_UPDATE and EN_CHANGE as typing
// does; selections made by the program in combo and list boxes send nothing.
//
// An owner-drawn button (BS_OWNERDRAW) paints by sending DrawItem to the
// procedure with a context on the button's own picture and its state
// (ODS_SELECTED while pressed, ODS_FOCUS, ODS_DISABLED); it notifies BN_CLICKED.
//
// An owner-drawn combo box (CBS_OWNERDRAWFIXED) asks MeasureItem once for the
// height of its entries, and DrawItem for each entry of its list and for its
// closed face (ODS_COMBOBOXEDIT, the selected entry or -1).
//
// Before a static text paints, the procedure gets CtlColorStatic with the
// control's id: answering CtlColorAnswer(colour) fills the static's background
// with that colour, 0 leaves the default (the button face).
//
// Declared without the toolkit; platform/qt implements it.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/messages.h"
#include "platform/status.h"

struct DialogTemplate;
class ResourceLibrary;

// Window and dialog styles (template style bits).
constexpr std::uint32_t WS_POPUP = 0x80000000;
constexpr std::uint32_t WS_CHILD = 0x40000000;
constexpr std::uint32_t WS_VISIBLE = 0x10000000;
constexpr std::uint32_t WS_DISABLED = 0x08000000;
constexpr std::uint32_t WS_CAPTION = 0x00C00000;
constexpr std::uint32_t WS_BORDER = 0x00800000;
constexpr std::uint32_t WS_VSCROLL = 0x00200000;
constexpr std::uint32_t WS_HSCROLL = 0x00100000;
constexpr std::uint32_t WS_SYSMENU = 0x00080000;
constexpr std::uint32_t WS_GROUP = 0x00020000;
constexpr std::uint32_t WS_TABSTOP = 0x00010000;
constexpr std::uint32_t WS_EX_TOOLWINDOW = 0x00000080;
constexpr std::uint32_t DS_MODALFRAME = 0x80;
constexpr std::uint32_t DS_CENTER = 0x800;

// Button styles (low four bits: the kind).
constexpr std::uint32_t BS_TYPEMASK = 0x0F;
constexpr std::uint32_t BS_PUSHBUTTON = 0x0;
constexpr std::uint32_t BS_DEFPUSHBUTTON = 0x1;
constexpr std::uint32_t BS_CHECKBOX = 0x2;
constexpr std::uint32_t BS_AUTOCHECKBOX = 0x3;
constexpr std::uint32_t BS_RADIOBUTTON = 0x4;
constexpr std::uint32_t BS_3STATE = 0x5;
constexpr std::uint32_t BS_AUTO3STATE = 0x6;
constexpr std::uint32_t BS_GROUPBOX = 0x7;
constexpr std::uint32_t BS_AUTORADIOBUTTON = 0x9;
constexpr std::uint32_t BS_OWNERDRAW = 0xB;
constexpr std::uint32_t BS_PUSHLIKE = 0x1000;

// Edit styles.
constexpr std::uint32_t ES_CENTER = 0x1;
constexpr std::uint32_t ES_RIGHT = 0x2;
constexpr std::uint32_t ES_MULTILINE = 0x4;
constexpr std::uint32_t ES_PASSWORD = 0x20;
constexpr std::uint32_t ES_AUTOVSCROLL = 0x40;
constexpr std::uint32_t ES_AUTOHSCROLL = 0x80;
constexpr std::uint32_t ES_READONLY = 0x800;
constexpr std::uint32_t ES_WANTRETURN = 0x1000;
constexpr std::uint32_t ES_NUMBER = 0x2000;

// Static styles (low five bits: the kind).
constexpr std::uint32_t SS_TYPEMASK = 0x1F;
constexpr std::uint32_t SS_LEFT = 0x0;
constexpr std::uint32_t SS_CENTER = 0x1;
constexpr std::uint32_t SS_RIGHT = 0x2;
constexpr std::uint32_t SS_ICON = 0x3;
constexpr std::uint32_t SS_BLACKRECT = 0x4;
constexpr std::uint32_t SS_WHITEFRAME = 0x9;
constexpr std::uint32_t SS_ETCHEDHORZ = 0x10;
constexpr std::uint32_t SS_ETCHEDFRAME = 0x12;
constexpr std::uint32_t SS_NOPREFIX = 0x80;
// Our own: the text runs up the control from its bottom-left corner, drawn
// twice in the control's font, grey and then black a pixel right and down,
// as the dialogs' side labels are (the bit is unused by the classic statics).
constexpr std::uint32_t SS_VERTICAL = 0x20;

// Our own user-item style: a grid of choices that the arrows, Home and End
// move in (they go to the dialog's key callback) and that Space leaves
// alone, where Space presses any other user item the template makes a Tab
// stop.
constexpr std::uint32_t UIS_GRID = 0x1;

// Combo, list, scroll bar, trackbar and up-down styles.
constexpr std::uint32_t CBS_DROPDOWN = 0x2;
constexpr std::uint32_t CBS_DROPDOWNLIST = 0x3;
constexpr std::uint32_t CBS_OWNERDRAWFIXED = 0x10;
constexpr std::uint32_t LBS_NOTIFY = 0x1;
constexpr std::uint32_t SBS_VERT = 0x1;
constexpr std::uint32_t TBS_AUTOTICKS = 0x1;
constexpr std::uint32_t TBS_VERT = 0x2;
constexpr std::uint32_t TBS_TOP = 0x4;
constexpr std::uint32_t TBS_BOTH = 0x8;
constexpr std::uint32_t TBS_NOTICKS = 0x10;
constexpr std::uint32_t UDS_WRAP = 0x1;
constexpr std::uint32_t UDS_SETBUDDYINT = 0x2;
constexpr std::uint32_t UDS_ALIGNRIGHT = 0x4;
constexpr std::uint32_t UDS_ALIGNLEFT = 0x8;
constexpr std::uint32_t UDS_AUTOBUDDY = 0x10;
constexpr std::uint32_t UDS_ARROWKEYS = 0x20;
constexpr std::uint32_t UDS_HORZ = 0x40;

// Trackbar scroll codes besides the SB_ ones of platform/messages.h.
constexpr std::uint16_t TB_LINEUP = 0;
constexpr std::uint16_t TB_LINEDOWN = 1;
constexpr std::uint16_t TB_PAGEUP = 2;
constexpr std::uint16_t TB_PAGEDOWN = 3;
constexpr std::uint16_t TB_THUMBPOSITION = 4;
constexpr std::uint16_t TB_THUMBTRACK = 5;
constexpr std::uint16_t TB_TOP = 6;
constexpr std::uint16_t TB_BOTTOM = 7;

// Check states.
constexpr int BST_UNCHECKED = 0;
constexpr int BST_CHECKED = 1;
constexpr int BST_INDETERMINATE = 2;

// The CtlColorStatic answer that asks for a background colour (never 0).
constexpr std::intptr_t CtlColorAnswer(std::uint32_t colorRef) { return static_cast<std::intptr_t>(colorRef & 0xFFFFFF) + 1; }

// What the modal runs answer when the dialog could not be made.
constexpr int kDialogFailed = -1;

// Creates a modeless dialog owned by `owner` (kNoWindow: no owner), sends
// InitDialog and shows it when the template has WS_VISIBLE. kNoWindow on failure.
Hwnd CreateDialogIndirect(const DialogTemplate& dialog, Hwnd owner, WindowProc proc, bool dialogKeys = false);
// The same from the library's template `id`: kStatusResourceMissing or
// kStatusResourceDamaged when it cannot be read.
Status CreateDialogFromLibrary(const ResourceLibrary& library, std::uint32_t id, Hwnd owner, WindowProc proc,
                               Hwnd& dialog, bool dialogKeys = false);
// Runs a modal dialog in a nested loop until EndDialog and answers its result;
// kDialogFailed when it cannot be made (a template the library lacks).
// While it runs the owner is disabled (and enabled again after, if it was).
int DialogBoxIndirect(const DialogTemplate& dialog, Hwnd owner, WindowProc proc);
int DialogBoxFromLibrary(const ResourceLibrary& library, std::uint32_t id, Hwnd owner, WindowProc proc);
// Ends a modal dialog with `result` once its procedure returns to the loop (the
// dialog is destroyed then); a modeless one is hidden. False for other windows.
bool EndDialog(Hwnd dialog, int result);
bool IsDialogWindow(Hwnd hwnd);

// Controls by id. Calls on a missing dialog or control do nothing and answer
// false, 0, an empty text or an empty rectangle.
bool HasDlgItem(Hwnd dialog, int id);
// The control's rectangle in the dialog's client coordinates.
Rect16 GetDlgItemRect(Hwnd dialog, int id);
// Moves and sizes the control without activating it or changing its stacking.
bool MoveDlgItem(Hwnd dialog, int id, const Rect16& rect);
bool SetDlgItemText(Hwnd dialog, int id, std::string_view text);
std::string GetDlgItemText(Hwnd dialog, int id);
bool SetDlgItemInt(Hwnd dialog, int id, int value);
// The control's text read as a decimal integer (spaces around it allowed);
// 0 with *ok false when it is not one.
int GetDlgItemInt(Hwnd dialog, int id, bool* ok = nullptr);
// Check boxes and radio buttons: BST_ states.
bool CheckDlgButton(Hwnd dialog, int id, int state);
int IsDlgButtonChecked(Hwnd dialog, int id);
// Checks `check` and clears every other radio button with an id in first..last.
bool CheckRadioButton(Hwnd dialog, int first, int last, int check);
bool EnableDlgItem(Hwnd dialog, int id, bool enable);
bool IsDlgItemEnabled(Hwnd dialog, int id);
// Shows (without activating) or hides the control.
bool ShowDlgItem(Hwnd dialog, int id, bool show);
bool IsDlgItemVisible(Hwnd dialog, int id);
bool SetDlgItemFocus(Hwnd dialog, int id);
// The id of the control that has the keyboard focus in the dialog; 0 when none.
int GetDlgFocusId(Hwnd dialog);
// Whether the user changed the text of an edit control since the program last
// set it (a figure typed, not one the program wrote); false for other controls.
bool IsDlgItemTextTyped(Hwnd dialog, int id);
// Selects characters [start, end) of an edit control; end -1 selects to the end.
bool SelectDlgItemText(Hwnd dialog, int id, int start = 0, int end = -1);
// The selection of an edit control as [start, end); false for other controls.
bool GetDlgItemSelection(Hwnd dialog, int id, int* start, int* end);
// The most characters the user can type or paste; 0 restores the default.
bool LimitDlgItemText(Hwnd dialog, int id, int characters);
// Multi-line edits (ES_MULTILINE) keep the classic conventions: their text
// has "\r\n" between lines, both ways, and positions and the limit count a
// line break as two characters. Enter inserts a line break only with
// ES_WANTRETURN (otherwise it presses the dialog's default button, as in a
// single-line edit); Tab moves to the next control. Without ES_AUTOHSCROLL
// long lines wrap at the control's width.
// Lines as shown, wrapped lines included; 0 for a control that is not a
// multi-line edit.
int GetDlgItemLineCount(Hwnd dialog, int id);
// Soft line breaks: while on, the text read back has "\r\r\n" where a line
// wraps (the text typed is unchanged).
bool SetDlgItemSoftBreaks(Hwnd dialog, int id, bool on);
// Makes a single-line edit take digits only: any other character typed
// beeps and is dropped (backspace and the editing keys work as ever).
bool SetDlgItemDigitsOnly(Hwnd dialog, int id);
// Makes a static text control a side label (SS_VERTICAL) or a plain one again.
bool SetDlgItemVertical(Hwnd dialog, int id, bool vertical);
bool IsDlgItemVertical(Hwnd dialog, int id);
// Gives the control a font by face name (through the face-name table), height
// in pixels and weight.
bool SetDlgItemFont(Hwnd dialog, int id, std::string_view face, int pixelHeight, int weight);
// The default push button's id (DEFPUSHBUTTON of the template, or the one
// made default since); 0 when none.
int GetDefaultButtonId(Hwnd dialog);
// Makes a push button the default one, which Return presses while the focus
// is on no other push button; the one that was default becomes a plain push
// button. False when the dialog has no push button of that id.
bool SetDefaultButton(Hwnd dialog, int id);
// The control ids in tab order (template order) that are tab stops, visible and enabled.
std::vector<int> DlgTabStops(Hwnd dialog);

// Combo box (drop-down list or drop-down) and list box contents.
class ComboBoxControl {
public:
    ComboBoxControl(Hwnd dialog, int id) : dialog_(dialog), id_(id) {}
    bool Exists() const;
    // Answers the new entry's index; -1 when the control is missing.
    int AddString(std::string_view text, std::intptr_t data = 0);
    void ResetContent();
    int Count() const;
    int GetCurSel() const;        // -1 when nothing is selected
    bool SetCurSel(int index);    // -1 clears the selection
    std::string GetText(int index) const;
    std::intptr_t GetItemData(int index) const;
    bool SetItemData(int index, std::intptr_t data);

private:
    Hwnd dialog_;
    int id_;
};

class ListBoxControl {
public:
    ListBoxControl(Hwnd dialog, int id) : dialog_(dialog), id_(id) {}
    bool Exists() const;
    int AddString(std::string_view text, std::intptr_t data = 0);
    void ResetContent();
    int Count() const;
    int GetCurSel() const;
    bool SetCurSel(int index);
    std::string GetText(int index) const;
    std::intptr_t GetItemData(int index) const;

private:
    Hwnd dialog_;
    int id_;
};

// Scroll bars and trackbars: range, position, steps; trackbars also ticks.
class RangeControl {
public:
    RangeControl(Hwnd dialog, int id) : dialog_(dialog), id_(id) {}
    bool Exists() const;
    void SetRange(int minimum, int maximum);
    int Minimum() const;
    int Maximum() const;
    void SetPos(int position);  // kept inside the range
    int GetPos() const;
    void SetLineSize(int step);
    void SetPageSize(int step);
    int LineSize() const;
    int PageSize() const;
    // Trackbar ticks besides the ends.
    void ClearTicks();
    void SetTick(int position);
    std::vector<int> Ticks() const;

private:
    Hwnd dialog_;
    int id_;
};

// An up-down control bound to its buddy edit. With UDS_ARROWKEYS the Up and
// Down keys in the buddy press its arrows.
class UpDownControl {
public:
    UpDownControl(Hwnd dialog, int id) : dialog_(dialog), id_(id) {}
    bool Exists() const;
    // The up arrow moves toward maximum, which may be below minimum.
    void SetRange(int minimum, int maximum);
    int Minimum() const;
    int Maximum() const;
    void SetPos(int position);
    int GetPos() const;
    // The buddy's control id; 0 when none.
    int BuddyId() const;

private:
    Hwnd dialog_;
    int id_;
};

// A progress bar.
class ProgressControl {
public:
    ProgressControl(Hwnd dialog, int id) : dialog_(dialog), id_(id) {}
    bool Exists() const;
    void SetRange(int minimum, int maximum);
    void SetPos(int position);
    int GetPos() const;

private:
    Hwnd dialog_;
    int id_;
};
