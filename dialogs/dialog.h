#pragma once
// The run-time dialog framework: every dialog of the program is a template of
// the resource library whose controls are bound, by control id, to typed items
// that keep a value and call a plain callback. A caller creates a record
// (DlgCreate), runs it (DlgRunModal or DlgRunModeless), binds its items from
// the init callback and reads the values back by control id.
//
// Callbacks take no context: a dialog module keeps its DialogHandle in a
// variable of its own.
//
// A handle's high word is its kind: 1 (and 6) a recorded dialog whose low
// word is its slot, 5 the static view window of the drawing calls, 0 a plain
// value. Calls on other kinds do nothing and answer the kind. A handle of
// kind 1 whose dialog is closed is refused: calls with a result answer
// kStatusDlgClosed, the others do nothing.

#include <array>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "dialogs/bitmap_slider.h"
#include "platform/messages.h"
#include "platform/resource_table.h"
#include "platform/status.h"
#include "core/units.h"
#include "platform/geometry.h"

class ResourceLibrary;

using DialogHandle = std::uint32_t;

constexpr std::uint32_t kDlgKindPlain = 0;
constexpr std::uint32_t kDlgKindRecorded = 1;
constexpr std::uint32_t kDlgKindStaticView = 5;
constexpr std::uint32_t kDlgKindRecordedAlias = 6;

constexpr int kDlgMaxDialogs = 40;
constexpr int kDlgMaxModeless = 20;

// A call on a recorded handle whose dialog is not open.
constexpr Status kStatusDlgClosed = -268;
// What DlgRunModal reports when the template cannot be run.
constexpr Status kStatusDlgCannotCreate = -265;

// Texts, controls and pictures the framework uses by number.
constexpr std::uint32_t kDlgStringRange = rid::str::kDlgStringRange;
constexpr std::uint32_t kDlgStringNotANumber = rid::str::kDlgStringNotANumber;
constexpr std::uint32_t kDlgStringEmpty = rid::str::kDlgStringEmpty;
constexpr std::uint32_t kDlgStringEmptyUnnamed = rid::str::kDlgStringEmptyUnnamed;
constexpr int kDlgHelpButton = 9;
constexpr std::uint32_t kDlgSliderThumbBitmap = rid::bmp::kSliderThumb;

// Slider kinds: these draw the program's bitmap slider with two thumbs (the
// colour of the line they run along tells the range: 5 red, 6 green, 7
// blue); kind 11 is the labelled slider of 1 to 16 thumbs; every other kind
// is a standard trackbar.
constexpr int kDlgSliderTwoThumbs = 1;
constexpr int kDlgSliderOutput = 3;
constexpr int kDlgSliderGreyRange = 4;
constexpr int kDlgSliderRedRange = 5;
constexpr int kDlgSliderGreenRange = 6;
constexpr int kDlgSliderBlueRange = 7;
constexpr int kDlgSliderLabelled = 11;
// Thumb selectors of DlgSetSliderPos and DlgGetSliderPos: the first thumb,
// then the further ones. A labelled slider takes 131 for its last thumb and
// 132 for its middle one; the others take anything but 130 for the second.
constexpr int kDlgThumbFirst = 130;
constexpr int kDlgThumbSecond = 131;
constexpr int kDlgThumbThird = 132;

// Text capacities of the items, terminator included.
constexpr std::size_t kDlgTextChars = 128;
constexpr std::size_t kDlgEditIntegerTextChars = 40;
constexpr std::size_t kDlgComboStringChars = 80;
constexpr std::int32_t kDlgDefaultResolution = 72000;

enum DlgItemType : std::int16_t {
    kDlgPushButton = 1,
    kDlgCheckBox = 2,
    kDlgRadioButton = 3,
    kDlgScrollBar = 4,
    kDlgStaticText = 5,
    kDlgStaticInteger = 6,
    kDlgEditText = 7,
    kDlgEditInteger = 8,
    kDlgComboBox = 10,
    kDlgUserItem = 11,
    kDlgSliderItem = 12,
    kDlgHotSpot = 14,
};
// The names of the item types by code ("Push Button"... "Slider Integer");
// an empty view for codes that have none. 9 ("Icon Item") and 13
// ("Slider Integer") are reserved: nothing creates such items.
std::string_view DlgItemTypeName(int type);

// Static Text orientations. A heading is the label up a dialog's side: its
// text runs up the control in the dialog's font, grey with black over it a
// pixel right and down (platform/dialog_box.h, SS_VERTICAL).
constexpr std::int16_t kDlgTextPlain = 0;
constexpr std::int16_t kDlgTextHeading = 1;
constexpr std::int16_t kDlgTextHideWhileChanging = 2;

// Edit notification codes handed to edit callbacks.
constexpr int kDlgEditOther = 0;
constexpr int kDlgEditFocusLost = 1;
constexpr int kDlgEditFocusGained = 2;
constexpr int kDlgEditChanged = 3;

// The keys the key callback hears: an arrow, Home or End, in the low byte
// (kDlgKeyMask), with Shift and Control as they were held added as flags.
constexpr int kDlgKeyUp = 1;
constexpr int kDlgKeyDown = 2;
constexpr int kDlgKeyLeft = 3;
constexpr int kDlgKeyRight = 4;
constexpr int kDlgKeyHome = 5;
constexpr int kDlgKeyEnd = 6;
constexpr int kDlgKeyMask = 0xFF;
constexpr int kDlgKeyShift = 0x100;
constexpr int kDlgKeyControl = 0x200;

using DlgCallback = void (*)();
using DlgCodeCallback = void (*)(int code);
using DlgScrollCallback = void (*)(int zero, int final);
using DlgMouseCallback = void (*)(std::uint16_t flags, Point16 point);
using DlgPaintCallback = void (*)(const Rect16& rect);

struct DialogItem {
    std::int16_t type = 0;
    std::int16_t id = 0;  // -1 for radio groups
    Rect16 rect;          // in the dialog's client coordinates
    DlgCallback callback = nullptr;
    DlgCodeCallback codeCallback = nullptr;      // Edit Text, Edit Integer
    DlgScrollCallback scrollCallback = nullptr;  // Scroll Bar

    // Check Box state; Static and Edit Integer value.
    std::int32_t value32 = 0;
    // Radio selected id, Scroll Bar position, Combo Box selection.
    std::int16_t value16 = 0;
    std::int32_t minimum = 0;
    std::int32_t maximum = 0;
    std::int16_t lineStep = 0;
    std::int16_t pageStep = 0;
    std::int16_t first = 0;  // radio and combo ranges
    std::int16_t last = 0;
    std::int16_t base = 0;
    std::int16_t orientation = 0;
    std::array<char, kDlgTextChars> text{};

    std::int16_t scale = 1;
    std::int16_t digits = 0;
    // Above 0: every figure the item shows (its value and, in the range
    // message, its limits) has this many decimals whatever its whole part,
    // the digit count following each figure.
    std::int16_t fixedDecimals = 0;
    UnitCode storedUnit = 0;
    UnitCode shownUnit = 0;
    std::int16_t buddyId = 0;
    std::int32_t resolution = kDlgDefaultResolution;
    // Edit Integer: the callback hears every change of the text, its value
    // in range or not (DlgTellEveryChange).
    bool everyChange = false;

    DlgPaintCallback paint = nullptr;  // user items
    DlgMouseCallback buttonDown = nullptr;
    DlgMouseCallback buttonUp = nullptr;
    DlgMouseCallback doubleClick = nullptr;
    DlgMouseCallback mouseMove = nullptr;
    std::int16_t bitmapId = 0;  // hot spots

    DlgCallback changeCallback = nullptr;  // sliders; callback is the end-of-change one
    std::int16_t sliderKind = 0;
    std::int16_t visible = 1;
    std::int16_t enabled = 1;
    std::int32_t trackbar = 0;
    // A bitmap slider (trackbar 0): its state, the values of its thumbs as
    // last set or dragged (exact, where the thumbs' pixels would round), and
    // the pictures its state draws.
    BitmapSliderState slider{};
    std::array<std::int16_t, kSliderMaxThumbs> thumbValues{};
    std::shared_ptr<const void> sliderPictures;
};

struct DialogRecord {
    Hwnd window = kNoWindow;
    std::int16_t templateId = 0;
    std::int32_t modal = 0;
    std::int16_t ownerSlot = 0;
    std::int32_t helpId = 0;
    void* drawingContext = nullptr;  // Dc* between DlgBeginDraw and DlgEndDraw
    Rect16 windowRect;
    std::int16_t capturedItem = 0;
    std::vector<DialogItem> items;
    std::int16_t endResult = 0;
    DlgCallback init = nullptr;
    DlgCallback paint = nullptr;
    DlgCallback moved = nullptr;
    DlgMouseCallback mouseMove = nullptr;
    DlgCodeCallback key = nullptr;
    DlgCallback minimizeMaximize = nullptr;
    DlgCallback close = nullptr;
    DlgCallback timer = nullptr;
};

// ---- records and slots ------------------------------------------------------

// 0x10000 plus the lowest free slot, or -1 (as a handle: 0xFFFFFFFF) when 40
// dialogs are open or memory is short.
DialogHandle DlgCreate(std::int16_t ownerSlot, std::int16_t templateId, DlgCallback init);
// Ends (modal) or destroys (modeless) the window and frees the record.
// Answers 0, the handle itself for other kinds, kStatusDlgClosed for a
// recorded handle whose dialog is not open.
std::int32_t DlgClose(DialogHandle handle);
// The record of the handle's slot (kinds 1 and 6, or a bare slot 0..39);
// null otherwise and for a free slot.
DialogRecord* DlgGetRecord(DialogHandle handle);
// The dialog's window; kNoWindow when the handle names no open dialog.
Hwnd DlgGetHwnd(DialogHandle handle);
Status DlgSetHelpId(DialogHandle handle, std::int32_t helpId);
DialogItem* DlgFindItem(int slot, int id);
int DlgOpenCount();
void DlgSetCurrent(int slot);
int DlgCurrentSlot();

// ---- item adders (called from the init callback) -----------------------------
// Each answers 0, the kind for other kinds, kStatusDlgClosed for a closed dialog.
std::int32_t DlgAddPushButton(DialogHandle h, int id, DlgCallback click);
std::int32_t DlgAddCheckBox(DialogHandle h, int id, std::int32_t state, DlgCallback callback);
std::int32_t DlgAddRadioGroup(DialogHandle h, int id, int first, int last, int selected, DlgCallback callback);
std::int32_t DlgAddScrollBar(DialogHandle h, int id, int minimum, int maximum, int position, int lineStep,
                             int pageStep, DlgScrollCallback callback);
// text null: the control's own text is read into the item.
std::int32_t DlgAddStaticText(DialogHandle h, int id, const char* text, int orientation, DlgCallback callback);
std::int32_t DlgAddStaticInteger(DialogHandle h, int id, std::int32_t value, int scale, int digits, UnitCode stored,
                                 UnitCode shown, DlgCallback callback);
std::int32_t DlgAddEditText(DialogHandle h, int id, std::string_view text, DlgCodeCallback callback);
std::int32_t DlgAddEditInteger(DialogHandle h, int id, std::int32_t minimum, std::int32_t maximum,
                               std::int32_t value, int scale, int digits, UnitCode stored, UnitCode shown,
                               DlgCodeCallback callback, int buddyId);
std::int32_t DlgAddComboStringRange(DialogHandle h, int id, int baseId, int firstId, int lastId, int selection,
                                    DlgCallback callback);
std::int32_t DlgAddComboTexts(DialogHandle h, int id, std::span<const char* const> texts, int selection,
                              DlgCallback callback);
std::int32_t DlgAddComboStringIds(DialogHandle h, int id, std::span<const std::int16_t> ids, int selection,
                                  DlgCallback callback);
std::int32_t DlgAddLengthUnitCombo(DialogHandle h, int id, UnitCode unit, DlgCallback callback);
std::int32_t DlgAddResolutionUnitCombo(DialogHandle h, int id, UnitCode unit, DlgCallback callback);
std::int32_t DlgAddUserItem(DialogHandle h, int id, DlgCallback setup, DlgPaintCallback paint,
                            DlgMouseCallback buttonUp, DlgMouseCallback buttonDown, DlgMouseCallback doubleClick,
                            DlgMouseCallback mouseMove);
std::int32_t DlgAddHotSpot(DialogHandle h, int id, int bitmapId, DlgCallback callback,
                           DlgMouseCallback doubleClick);
// A slider on the template's control: for kinds 1 and 3 to 7 the program's
// bitmap slider with two thumbs at position and secondPosition, drawn by the
// dialog over the control's place (the control itself is hidden); for the
// other kinds the control as a standard trackbar at position. change runs
// while a thumb moves, endOfChange when it is let go.
std::int32_t DlgAddSlider(DialogHandle h, int id, int minimum, int maximum, int position, int secondPosition,
                          int kind, DlgCallback endOfChange, DlgCallback change);
// Kind 11: one position makes a trackbar; 2 to 16 a bitmap slider with a
// thumb at each position. Another count adds nothing and answers
// kStatusDlgBadSlider.
std::int32_t DlgAddSliderLabelled(DialogHandle h, int id, int minimum, int maximum,
                                  std::span<const int> positions, DlgCallback endOfChange, DlgCallback change);
constexpr Status kStatusDlgBadSlider = -266;

Status DlgRefillCombo(DialogHandle h, int id, std::span<const std::int16_t> ids, int selection,
                      DlgCallback callback);
UnitCode DlgGetLengthUnit(DialogHandle h, int id);
UnitCode DlgGetResolutionUnit(DialogHandle h, int id);
void DlgSetItemUnits(DialogHandle h, int id, UnitCode unit);
// An Edit Integer whose callback hears each change of its text, also while
// the value lies outside its range (a linked partner follows what is typed;
// OK still refuses the value).
void DlgTellEveryChange(DialogHandle h, int id);
void DlgSetItemResolution(DialogHandle h, int id, std::int32_t resolution);

// The value inside the item: int32 for Check Box, Static and Edit Integer;
// int16 for Radio (selected id), Scroll Bar (position) and Combo (selection);
// the text (char array) for Edit Text. Null when there is no such item or
// the type has no value. Edit items are read again from their control first.
void* DlgGetValue(DialogHandle h, int id);
void DlgSetValue(DialogHandle h, int id, const void* value);
// Typed conveniences over the two.
std::int32_t DlgGetInt(DialogHandle h, int id);
std::string DlgGetText(DialogHandle h, int id);
void DlgSetInt(DialogHandle h, int id, std::int32_t value);
// Shows a value in an Edit Integer as it is, in the item's range or not (a
// figure that follows another shows what it is, and OK then refuses it);
// DlgSetInt keeps an Edit Integer's value within its range.
void DlgShowInt(DialogHandle h, int id, std::int32_t value);

Status DlgGetItemRect(DialogHandle h, int id, Rect16& out);
Status DlgGetWindowRect(DialogHandle h, Rect16& out);

// The modeless-window list that the main frame walks.
void DlgRegisterModeless(Hwnd window);
void DlgUnregisterModeless(Hwnd window);
Hwnd DlgNextModeless(Hwnd window);

// ---- windows -------------------------------------------------------------------

// Start-up: the library every template comes from and the application title.
void DlgInit(const ResourceLibrary* library, std::string_view appTitle);
void DlgShutdown();
// The show hook runs when template 231 is run modeless; the modeless test
// answers, for the low 16 bits of a dialog's window, whether DlgClose must
// leave that window alone (it is then only dropped from the framework's
// modeless list). Null hooks do nothing and answer no.
using DlgShowHook = void (*)();
using DlgModelessTest = bool (*)(std::uint16_t window);
void DlgSetHooks(DlgShowHook show, DlgModelessTest modeless);
// What the Help push button (control 9) opens: the application's help for a
// help id. Without one, Help does nothing.
using DlgHelpHandler = void (*)(std::int32_t helpId);
void DlgSetHelpHandler(DlgHelpHandler handler);
// Opens the help for a help id through that handler (dialogs with a procedure
// of their own use it for their Help button).
void DlgShowHelp(std::int32_t helpId);
// The library the templates come from (null before start-up), for dialogs
// that run a template with a procedure of their own.
const ResourceLibrary* DlgGetLibrary();
// Centres a window on the main window, kept on the screen.
void DlgCenterOnMain(Hwnd window);

// The end result of the dialog, or 0 after the failure message (-265).
// Owner 0: the main window; a recorded handle: that dialog's window.
std::int16_t DlgRunModal(DialogHandle h, std::int16_t templateId, std::uint32_t owner, int flag);
// Creates the window owned by the main window and shows it (show non-zero).
Status DlgRunModeless(DialogHandle h, std::int16_t templateId, Hwnd* window, int show);

Status DlgEnableItem(DialogHandle h, int id, bool enable);
Status DlgShowItem(DialogHandle h, int id, bool show);
Status DlgSetItemRect(DialogHandle h, int id, const Rect16& rect);
Status DlgSetMinimum(DialogHandle h, int id, std::int32_t minimum);
Status DlgSetMaximum(DialogHandle h, int id, std::int32_t maximum);
// A Static or Edit Integer shows its figures with a fixed number of
// decimals (0: its digit count again) and shows its value so.
Status DlgSetFixedDecimals(DialogHandle h, int id, int decimals);
// Replaces the "%s" of a format in order by the arguments ("%%" is one %);
// anything else stands as written, so a text cannot make the formatter read
// what is not there. The range messages are made so.
std::string DlgFormatTexts(std::string_view format, std::span<const std::string> args);
Status DlgSetSliderRange(DialogHandle h, int id, int minimum, int maximum, int position);
Status DlgSetSliderSteps(DialogHandle h, int id, int lineStep, int pageStep);
Status DlgSetSliderTicks(DialogHandle h, int id, int step);
// which selects the thumb of a bitmap slider (kDlgThumbFirst...); a
// trackbar has one. A value outside the range is limited to it.
Status DlgSetSliderPos(DialogHandle h, int id, int which, int position);
int DlgGetSliderPos(DialogHandle h, int id, int which);
// The bitmap slider's state; null for a trackbar or no such slider.
BitmapSliderState* DlgSliderState(DialogHandle h, int id);
// The thumb index a selector names on a slider of the kind with count thumbs.
int DlgSliderThumbIndex(int kind, int which, int count);

// Dialog-item helpers of the window utilities.
Status DlgSetItemWindowText(DialogHandle h, int id, std::string_view text);
Status DlgFocusItem(DialogHandle h, int id);
// Makes the push button the dialog's default button (what Return presses).
Status DlgSetDefaultButton(DialogHandle h, int id);
Status DlgSetItemFixedFont(DialogHandle h, int id);
Status DlgDrainMessages(DialogHandle h);
// The check OK makes: the first integer edit whose text lies outside its
// range gets the focus, its text kept and selected, and the range message;
// false then, true when every edit's text is in range.
bool DlgCheckEditRanges(DialogHandle h);

// Templates whose background the framework paints, and those that get the
// window system's small (tool-window) caption.
bool DlgPaintsBackground(int templateId);
bool DlgWantsSmallCaption(int templateId);
void DlgSetBackgroundMode(int mode);

// Window geometry of dialogs.
Status DlgMoveWindow(DialogHandle h, int x, int y, int width, int height, bool repaint);
// Keeps the top-left corner and gives the window this client size.
Status DlgSetClientSize(DialogHandle h, int width, int height);
bool DlgIsToolWindow(Hwnd window);

// Start-up of the interface layer, once the resource library is loaded: the
// pictures, the interface state and the framework get the library and the
// title, and the framework its hooks (an empty show hook, a modeless test that
// always answers no). monochrome: the "MonochromeUI" setting, which turns the
// painted backgrounds off.
void InterfaceStartup(const ResourceLibrary* library, std::string_view appTitle, std::string_view appFolder,
                      bool monochrome);

// The one procedure of every framework dialog.
std::intptr_t DlgProc(const Msg& msg);

// Back to the state before start-up, closing nothing (tests).
void DlgReset();
