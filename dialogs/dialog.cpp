/*
 * Runs dialogs made from resource templates and keeps a record for each, with a list of items that
 * mirror its controls. DlgCreate reserves a slot and answers a handle; DlgRunModal or
 * DlgRunModeless then makes the window, and the init callback adds the items, since the adders
 * need that window. Messages enter through DlgProc, which makes the window's slot current and
 * passes them to a handler that updates the item before calling its callback. A callback may close
 * the dialog, so closed records live until the outermost DlgProc returns. All of this shares one
 * State object.
 */
#include "dialogs/dialog.h"

#include <algorithm>
#include <array>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <memory>

#include "dialogs/dialog_drawing.h"
#include "dialogs/masked_bitmap.h"
#include "platform/dc.h"
#include "platform/dib.h"
#include "platform/font_table.h"
#include "platform/dialog_box.h"
#include "platform/dialog_units.h"
#include "platform/qt/message_loop.h"
#include "platform/resource_library.h"
#include "platform/resource_table.h"
#include "platform/sinks.h"
#include "platform/strings.h"
#include "platform/system_metrics.h"
#include "platform/window.h"
#include "platform/window_ops.h"
#include "core/ui_state.h"
#include "core/window_utils.h"

namespace {

// The framework's own control and template numbers.
constexpr int kTemplateFocusByInit = 381;
constexpr int kTemplateDefaultStaticColours = 229;
constexpr int kTemplateShowHook = 231;
// DlgPaintsBackground answers false for these templates, and DlgProc then neither fills their
// background nor answers for their static colours.
constexpr std::array<int, 13> kTemplatesUnpainted = {212, 213, 232, 234, 249, 259, 260,
                                                     261, 262, 263, 275, 280, 283};
constexpr std::array<int, 7> kTemplatesSmallCaption = {217, 232, 259, 260, 261, 262, 283};
// When DlgAddUserItem scales the items of these templates it keeps their top left corner; in other
// templates an item is scaled about its centre.
constexpr std::array<int, 4> kTemplatesUserItemTopLeft = {259, 260, 261, 262};
// User items were laid out for this dialog base unit.
constexpr int kUserItemBaseUnit = 8;

// Units of the two units combos, in list order, with their names.
constexpr std::array<UnitCode, 5> kLengthUnits = {kUnitPixels, kUnitInches, kUnitCentimetres, kUnitPoints,
                                                  kUnitPicas};
// Must keep the order of kLengthUnits: the combo's selected index is what DlgGetLengthUnit looks
// up in that table. The resolution tables below are tied together in the same way.
constexpr std::array<std::int16_t, 5> kLengthUnitStrings = {
    rid::str::kUnitPixels, rid::str::kUnitInches, rid::str::kUnitCm, rid::str::kUnitPoints, rid::str::kUnitPicas};
constexpr std::array<UnitCode, 2> kResolutionUnits = {kUnitPixelsPerInch, kUnitPixelsPerCentimetre};
constexpr std::array<std::int16_t, 2> kResolutionUnitStrings = {rid::str::kUnitInches, rid::str::kUnitCm};

// Slider kinds drawn as the program's bitmap slider with two thumbs, and the
// colour of the line their thumbs run along.
constexpr std::array<int, 6> kTwoThumbKinds = {kDlgSliderTwoThumbs, kDlgSliderOutput,   kDlgSliderGreyRange,
                                               kDlgSliderRedRange,  kDlgSliderGreenRange, kDlgSliderBlueRange};
constexpr ColorRef kTrackRed = Rgb(255, 0, 0);
constexpr ColorRef kTrackGreen = Rgb(0, 160, 0);
constexpr ColorRef kTrackBlue = Rgb(0, 0, 255);
constexpr ColorRef kThumbTransparent = Rgb(192, 192, 192);
// A hidden or shown bitmap slider repaints this much around its rectangle:
// its thumbs reach past the groove's ends.
constexpr int kSliderRepaintSides = 10;
constexpr int kSliderRepaintTop = 2;

// Control texts read back into items: the lengths the controls were read with.
constexpr std::size_t kStaticOwnTextChars = 79;
constexpr std::size_t kEditTextReadChars = 78;
constexpr std::size_t kEditIntegerReadChars = 79;
constexpr std::size_t kEditIntegerInitialChars = 39;
constexpr std::size_t kEditIntegerRefusedChars = 38;

// The thumb picture every bitmap slider draws, and its disabled look; loaded
// once, kept alive by the sliders that point into it.
struct SliderPictures {
    Surface thumb;
    Surface disabled;
};

struct State {
    std::array<std::unique_ptr<DialogRecord>, kDlgMaxDialogs> slots;
    // Records closed while a message of theirs is still being handled: freed
    // when the outermost DlgProc call returns.
    std::vector<std::unique_ptr<DialogRecord>> closed;
    // Counts the DlgProc calls in progress, which nest when a callback opens another dialog or
    // sets a text that sends a notification.
    int procDepth = 0;
    int openCount = 0;
    // The slot whose dialog the handlers work on. DlgProc sets it from the window, and the run
    // functions set it before the window exists.
    int current = 0;

    const ResourceLibrary* library = nullptr;
    std::string title;
    // Modal runs in progress. The application's windows are disabled when it leaves 0 and enabled
    // when it returns there.
    int modalNesting = 0;
    // Filled by DlgRunModeless and cleared by DlgClose. The list after it is separate and belongs
    // to DlgRegisterModeless and DlgUnregisterModeless.
    std::array<Hwnd, kDlgMaxModeless> frameworkModeless{};
    std::array<Hwnd, kDlgMaxModeless> modelessList{};
    DlgHelpHandler help = nullptr;
    DlgShowHook showHook = nullptr;
    DlgModelessTest modelessTest = nullptr;
    std::shared_ptr<SliderPictures> sliderPictures;
    // While this is not 0, DlgProc leaves the dialog background and the static colours to the
    // window system.
    int backgroundMode = 1;
    // True from a button press until the capture is released, so that whichever message ends the
    // press releases it once.
    bool captureFlag = false;
};

State& S()
{
    static State s;
    return s;
}

// A handle holds its kind in the high half and its slot in the low half: 0x10003 is kind 1, slot
// 3.
std::uint32_t KindOf(DialogHandle h) { return h >> 16; }

// The open record of a recorded handle. status: 0, the kind for other kinds,
// kStatusDlgClosed for a slot without a dialog.
DialogRecord* Resolve(DialogHandle h, std::int32_t& status)
{
    const std::uint32_t kind = KindOf(h);
    if (kind != kDlgKindRecorded && kind != kDlgKindRecordedAlias) {
        status = static_cast<std::int32_t>(kind);
        return nullptr;
    }
    const std::uint32_t slot = h & 0xFFFF;
    if (slot >= kDlgMaxDialogs || !S().slots[slot]) {
        status = kStatusDlgClosed;
        return nullptr;
    }
    status = 0;
    return S().slots[slot].get();
}

// The first match wins, so of two items with one id the earlier added is used. A radio group is
// one item standing for a run of button ids, and any id from first to last finds it.
DialogItem* FindIn(DialogRecord& rec, int id)
{
    for (DialogItem& item : rec.items) {
        if (item.id == id)
            return &item;
        if (item.type == kDlgRadioButton && id >= item.first && id <= item.last)
            return &item;
    }
    return nullptr;
}

DialogItem* FindItem(DialogHandle h, int id)
{
    std::int32_t status = 0;
    DialogRecord* rec = Resolve(h, status);
    return rec ? FindIn(*rec, id) : nullptr;
}

// Cuts the text to the limit and to the room in dest, and ends it with a zero. dest must hold at
// least one character, as its size less one is taken.
void CopyText(std::span<char> dest, std::string_view text, std::size_t limit)
{
    const std::size_t n = std::min({text.size(), limit, dest.size() - 1});
    std::memcpy(dest.data(), text.data(), n);
    dest[n] = '\0';
}

std::string_view TextOf(const DialogItem& item) { return std::string_view(item.text.data()); }

// The value written with the item's fixed decimals. The formatter counts
// digits in all and rounds where the unrounded whole part leaves it, so the
// value is rounded to the decimals first (in the shown unit) and the count
// taken from that: 99.999 shows as 100.00, not 99.999 or 100.0.
std::string FormatFixedDecimals(const DialogItem& item, std::int32_t value)
{
    const std::int64_t scale = item.scale;
    const std::uint32_t resolution = static_cast<std::uint32_t>(item.resolution);
    std::int64_t shown = UnitsConvert(value, item.storedUnit, item.shownUnit, resolution, item.scale);
    // Ten to the power of the decimals, held back by the scale: with a scale of 1000 and two
    // decimals it is 100, which makes the rounding step below 10.
    std::int64_t unit = 1;
    for (int i = 0; i < item.fixedDecimals && unit < scale; ++i)
        unit *= 10;
    if (const std::int64_t step = scale / unit; step > 1) {
        // Half a step is added to the magnitude, so negative figures round the same way as
        // positive ones. With a step of 10, 99999 becomes 100000.
        const std::int64_t magnitude = (std::abs(shown) + step / 2) / step * step;
        shown = std::clamp<std::int64_t>(shown < 0 ? -magnitude : magnitude, std::numeric_limits<std::int32_t>::min(),
                                         std::numeric_limits<std::int32_t>::max());
    }
    // Counted on the rounded figure: 100000 at a scale of 1000 has the whole part 100, so three
    // digits and two decimals ask the formatter for five.
    int digits = 1;
    for (std::int64_t whole = std::abs(shown) / scale; whole >= 10; whole /= 10)
        ++digits;
    std::string out;
    UnitsFormatValue(out, static_cast<std::int32_t>(shown), item.scale, digits + item.fixedDecimals, item.shownUnit,
                     item.shownUnit, resolution);
    return out;
}

// The text an item shows for a value. RereadEditInteger compares the control's text with this
// result, so a change of format here also changes which texts count as untouched.
std::string FormatItem(const DialogItem& item, std::int32_t value)
{
    // Pixels are whole numbers whatever the item asks.
    if (item.fixedDecimals > 0 && item.scale > 0 && item.shownUnit != kUnitPixels)
        return FormatFixedDecimals(item, value);
    std::string out;
    UnitsFormatValue(out, value, item.scale, item.digits, item.storedUnit, item.shownUnit,
                     static_cast<std::uint32_t>(item.resolution));
    return out;
}

void ShowInteger(Hwnd window, const DialogItem& item)
{
    SetDlgItemText(window, item.id, FormatItem(item, item.value32));
}

std::int32_t ParseItem(const DialogItem& item, std::string_view text)
{
    return UnitsParseValue(text, item.scale, item.storedUnit, item.shownUnit,
                           static_cast<std::uint32_t>(item.resolution));
}

// The Edit Integer's value read again from its control, stored in range or not.
std::int32_t RereadEditInteger(Hwnd window, DialogItem& item)
{
    std::string text = GetDlgItemText(window, item.id);
    if (text.size() > kEditIntegerReadChars)
        text.resize(kEditIntegerReadChars);
    // The text the value itself shows is rounded to the shown unit's digits:
    // reading it back would replace the exact value by a near one, and a
    // figure would drift each time its unit changes there and back.
    if (text == FormatItem(item, item.value32))
        return item.value32;
    // So is an end written as the item writes it: a range end kept finer
    // than shown (35.71875 centimetres written 35.719) would otherwise read
    // back a hair outside, and the field would refuse a figure it shows.
    for (const std::int32_t end : {item.minimum, item.maximum})
        if (text == FormatItem(item, end))
            return item.value32 = end;
    // Any other text is the user's own figure. It replaces the value even when it lies outside the
    // range, so callers must compare the answer with the item's limits.
    item.value32 = ParseItem(item, text);
    return item.value32;
}

// Stores a copy, so an item has to be complete before it is handed over; later changes to the
// caller's item do not reach the record. On failure the status is returned and recOut is left
// alone.
std::int32_t Append(DialogHandle h, DialogItem item, DialogRecord** recOut = nullptr)
{
    std::int32_t status = 0;
    DialogRecord* rec = Resolve(h, status);
    if (!rec)
        return status;
    rec->items.push_back(item);
    if (recOut)
        *recOut = rec;
    return 0;
}

DialogItem NewItem(DialogHandle h, std::int16_t type, int id)
{
    DialogItem item;
    item.type = type;
    item.id = static_cast<std::int16_t>(id);
    // An item whose control or window does not exist keeps its default rectangle. A bad handle is
    // passed over here too, because Append reports it.
    if (DialogRecord* rec = DlgGetRecord(h); rec && rec->window != kNoWindow && HasDlgItem(rec->window, id))
        item.rect = GetDlgItemRect(rec->window, id);
    return item;
}

std::int32_t AddCombo(DialogHandle h, int id, std::span<const std::string> texts, int base, int first, int last,
                      int selection, DlgCallback callback)
{
    DialogItem item = NewItem(h, kDlgComboBox, id);
    item.base = static_cast<std::int16_t>(base);
    item.first = static_cast<std::int16_t>(first);
    item.last = static_cast<std::int16_t>(last);
    item.value16 = static_cast<std::int16_t>(selection);
    item.callback = callback;
    DialogRecord* rec = nullptr;
    // The item is recorded before the control is filled, so a bad handle is reported with nothing
    // touched, and the record needed for the window comes from the same call.
    if (std::int32_t st = Append(h, item, &rec); st != 0)
        return st;
    ComboBoxControl combo(rec->window, id);
    combo.ResetContent();
    for (const std::string& t : texts)
        combo.AddString(t.substr(0, kDlgComboStringChars - 1));
    combo.SetCurSel(selection);
    return 0;
}

std::vector<std::string> StringsOf(std::span<const std::int16_t> ids)
{
    std::vector<std::string> texts;
    texts.reserve(ids.size());
    // The id passes through 16 unsigned bits so that one above 32767, negative in the table, is
    // not sign extended: -1 becomes 65535.
    for (std::int16_t id : ids)
        texts.push_back(LoadResString(static_cast<std::uint32_t>(static_cast<std::uint16_t>(id))));
    return texts;
}

// A unit that is not in the list selects its first entry, which is pixels for lengths and pixels
// per inch for resolutions.
template <std::size_t N> int PositionOf(const std::array<UnitCode, N>& list, UnitCode unit)
{
    for (std::size_t i = 0; i < N; ++i)
        if (list[i] == unit)
            return static_cast<int>(i);
    return 0;
}


// Whether the text is written as a number (a sign, digits and at most one
// decimal separator), however large: one that is not is called no number
// rather than out of range.
bool WrittenAsNumber(std::string_view text)
{
    if (!text.empty() && text.front() == '-')
        text.remove_prefix(1);
    bool digits = false, separator = false;
    for (const char c : text) {
        if (c >= '0' && c <= '9') {
            digits = true;
        } else if (c == UnitsDecimalChar() && !separator) {
            separator = true;
        } else {
            return false;
        }
    }
    // At least one digit is required. With a point as the separator, ".5" and "5." are numbers,
    // while "-", "." and an empty text are not.
    return digits;
}

// Decimals written in a formatted figure.
int DecimalsOf(std::string_view text)
{
    // Counts what follows the separator: two for "12.50", none for "12".
    const std::size_t point = text.find(UnitsDecimalChar());
    return point == std::string_view::npos ? 0 : static_cast<int>(text.size() - point - 1);
}

// v moved to a multiple of step, down (toward minus infinity) or up.
std::int64_t FloorTo(std::int64_t v, std::int64_t step)
{
    // Division cuts toward zero, so a negative value is rounded up in magnitude first: -7 by steps
    // of 5 gives -10, and CeilTo gives -5. The step must be above 0.
    return v >= 0 ? v / step * step : -((-v + step - 1) / step * step);
}
std::int64_t CeilTo(std::int64_t v, std::int64_t step) { return -FloorTo(-v, step); }

// The two ends of an item's range as its range message names them, each a
// figure the item takes when typed. Written alone, each end takes the
// item's count of digits, so that a small minimum gets more decimals than a
// large maximum ("0.3940 to 944.88"); both are written with the fewer
// decimals instead, each rounded toward the inside of the range. An end
// whose plain figure falls outside the range (a length kept finer than it
// is shown: 3.5719 centimetres written 3.572) is moved inside too, so that
// every figure the message names is one the item takes.
std::array<std::string, 2> RangeEnds(const DialogItem& item)
{
    std::array<std::string, 2> ends{FormatItem(item, item.minimum), FormatItem(item, item.maximum)};
    if (ends[0].empty() || ends[1].empty() || item.scale <= 0)
        return ends;
    const int lowDecimals = DecimalsOf(ends[0]), highDecimals = DecimalsOf(ends[1]);
    const int decimals = std::min(lowDecimals, highDecimals);
    // Tests a figure as if the user had typed it: parsed back into the stored unit, it must be a
    // number and lie within the limits.
    const auto takes = [&item](const std::string& text) {
        const std::int32_t back = ParseItem(item, text);
        return !text.empty() && back != kUnitsNotANumber && back >= item.minimum && back <= item.maximum;
    };
    // Pixels have no fraction, so their figures are counted in whole units whatever scale the item
    // has.
    const bool pixels = item.shownUnit == kUnitPixels;
    const std::int64_t scale = pixels ? 1 : item.scale;
    std::int64_t unit = 1;
    for (int i = 0; i < decimals && unit < scale; ++i)
        unit *= 10;
    const std::int64_t step = std::max<std::int64_t>(1, scale / unit);
    const auto resolution = static_cast<std::uint32_t>(item.resolution);
    for (std::size_t which = 0; which < 2; ++which) {
        // An end keeps its plain text when both ends already have the same number of decimals and
        // this one reads back inside the range.
        if (lowDecimals == highDecimals && takes(ends[which]))
            continue;
        const bool low = which == 0;
        const std::int32_t limit = low ? item.minimum : item.maximum;
        const std::int64_t shown = UnitsConvert(limit, item.storedUnit, item.shownUnit, resolution, item.scale);
        // With a scale of 1000 and two decimals the step is 10: a minimum of 394 goes up to 400,
        // written 0.40, and a maximum of 944882 goes down to 944880, written 944.88.
        std::int64_t inside = low ? CeilTo(shown, step) : FloorTo(shown, step);
        // The conversion to the shown unit rounds: a step further in when
        // the figure read back still falls outside.
        for (int tries = 0; tries < 3; ++tries, inside += low ? step : -step) {
            // The formatter takes 32 bits, so an end pushed beyond them ends the search before the
            // cast.
            if (inside < std::numeric_limits<std::int32_t>::min() || inside > std::numeric_limits<std::int32_t>::max())
                break;
            int digits = 1;
            for (std::int64_t whole = std::abs(inside) / scale; whole >= 10; whole /= 10)
                ++digits;
            std::string text;
            UnitsFormatValue(text, static_cast<std::int32_t>(inside), item.scale, pixels ? 0 : digits + decimals,
                             item.shownUnit, item.shownUnit, resolution);
            // The first figure that reads back inside the range is used. When none of the tries
            // does, the end keeps the text it was given at the start.
            if (takes(text)) {
                ends[which] = text;
                break;
            }
        }
    }
    return ends;
}

// A field left empty (or holding only blanks): its message names the field,
// as there is no figure of the user's to name.
bool IsBlank(std::string_view text) { return text.find_first_not_of(' ') == std::string_view::npos; }

// The name a field's label gives it in the template: the text of the label
// just before it, without its access letter's mark and its colon ("&Width:"
// names "Width"); empty when no label comes before it.
std::string FieldName(const DialogRecord& rec, int id)
{
    const ResourceLibrary* library = S().library;
    DialogTemplate t;
    if (!library || library->dialogTemplate(static_cast<std::uint32_t>(rec.templateId), t) != kStatusOk)
        return {};
    // Starts at the second control, because the label is looked for in the one just before the
    // field and the first control has none.
    for (std::size_t i = 1; i < t.controls.size(); ++i) {
        if (t.controls[i].id != id)
            continue;
        const DialogControl& label = t.controls[i - 1];
        const std::uint32_t kind = label.style & SS_TYPEMASK;
        // A field that follows another kind of control, such as a button or an icon, has no name,
        // and ShowRangeMessage then uses the message without one.
        if (label.className != "Static" || (kind != SS_LEFT && kind != SS_CENTER && kind != SS_RIGHT))
            return {};
        std::string name;
        for (std::size_t k = 0; k < label.text.size(); ++k) {
            // "&&" shows one ampersand; a single one marks the letter.
            if (label.text[k] == '&' && !(label.style & SS_NOPREFIX)) {
                if (k + 1 < label.text.size() && label.text[k + 1] == '&')
                    name += label.text[++k];
                continue;
            }
            name += label.text[k];
        }
        while (!name.empty() && (name.back() == ':' || name.back() == ' '))
            name.pop_back();
        return name;
    }
    return {};
}

// What was typed is out of the item's range, or no number at all, or the
// field is empty: the message says which.
void ShowRangeMessage(const DialogRecord& rec, const DialogItem& item)
{
    const std::array<std::string, 2> ends = RangeEnds(item);
    // The typed text is taken from the item, not from the control, so CheckEditRanges must copy it
    // there before calling.
    const std::string_view typed = TextOf(item);
    const bool number = WrittenAsNumber(typed);
    MessageRequest request;
    request.caption = UiGetAppTitle();
    if (IsBlank(typed)) {
        const std::string name = FieldName(rec, item.id);
        if (name.empty()) {
            const std::string texts[2] = {ends[0], ends[1]};
            request.text = DlgFormatTexts(LoadResString(kDlgStringEmptyUnnamed), texts);
        } else {
            // The texts fill the message's places in order: the name, then the lower end, then the
            // upper end.
            const std::string texts[3] = {name, ends[0], ends[1]};
            request.text = DlgFormatTexts(LoadResString(kDlgStringEmpty), texts);
        }
    } else {
        const std::string texts[3] = {std::string(typed), ends[0], ends[1]};
        request.text = DlgFormatTexts(LoadResString(number ? kDlgStringRange : kDlgStringNotANumber), texts);
    }
    request.buttons = MessageButtons::kOk;
    request.icon = MessageIcon::kWarning;
    MessageShow(request);
}

// The right and bottom edges lie outside, so a point on the border of two touching items belongs
// to one of them.
bool Contains(const Rect16& r, Point16 p) { return p.x >= r.left && p.x < r.right && p.y >= r.top && p.y < r.bottom; }

// Rectangles that merely share an edge do not meet: one ending at x 50 and one starting there give
// false.
bool Meets(const Rect16& a, const Rect16& b)
{
    return a.left < b.right && b.left < a.right && a.top < b.bottom && b.top < a.bottom;
}

void CenterOnMain(Hwnd window)
{
    // Without a usable main window the dialog stays where it was created.
    const Hwnd main = static_cast<Hwnd>(UiGetMainWindow());
    if (main == kNoWindow || !IsWindow(main))
        return;
    const Rect16 placed = CenterRectOn(GetWindowRect(window), GetWindowRect(main), GetSystemMetrics(SM_CXSCREEN),
                                       GetSystemMetrics(SM_CYSCREEN));
    MoveWindow(window, placed);
}

int FindSlotByWindow(Hwnd window)
{
    for (int i = 0; i < kDlgMaxDialogs; ++i)
        if (S().slots[static_cast<std::size_t>(i)] && S().slots[static_cast<std::size_t>(i)]->window == window)
            return i;
    return -1;
}

// Null once the current slot has been emptied. Handlers call it again after a callback to learn
// whether the dialog is still open.
DialogRecord* Current() { return S().slots[static_cast<std::size_t>(S().current)].get(); }

// ---- bitmap sliders ------------------------------------------------------------

bool IsBitmapSlider(const DialogItem& item) { return item.type == kDlgSliderItem && !item.trackbar; }

std::shared_ptr<SliderPictures> LoadSliderPictures()
{
    State& s = S();
    // The pictures are loaded on first use and then shared. Before a library is set this answers
    // null, and a failed load is not remembered, so the next slider tries again.
    if (s.sliderPictures || !s.library)
        return s.sliderPictures;
    std::span<const std::byte> packed;
    DibView dib;
    auto pictures = std::make_shared<SliderPictures>();
    if (s.library->bitmapDib(kDlgSliderThumbBitmap, packed) != kStatusOk || DibParse(packed, dib) != kStatusOk ||
        pictures->thumb.CreateFromDib(dib) != kStatusOk)
        return nullptr;
    // The disabled look is drawn from a clone, which leaves the thumb as it was loaded. If this
    // part fails the disabled surface stays null, and AddBitmapSlider then passes no disabled
    // picture.
    CMaskedBitmap shape;
    if (shape.Attach(pictures->thumb.Clone()) == kStatusOk) {
        pictures->disabled = Surface(pictures->thumb.Width(), pictures->thumb.Height());
        if (!pictures->disabled.IsNull()) {
            Dc dc(&pictures->disabled);
            shape.DrawDisabled(dc, 0, 0, kThumbTransparent);
        }
    }
    s.sliderPictures = pictures;
    return pictures;
}

ColorRef TrackColourOf(int kind)
{
    switch (kind) {
    case kDlgSliderRedRange: return kTrackRed;
    case kDlgSliderGreenRange: return kTrackGreen;
    case kDlgSliderBlueRange: return kTrackBlue;
    default: return Rgb(0, 0, 0);
    }
}

void InvalidateSlider(Hwnd window, const DialogItem& item)
{
    Rect16 r = item.rect;
    // A slider at 20,30 to 120,50 repaints 10,28 to 130,60. The background is erased as well, so a
    // hidden slider leaves the dialog's face behind.
    r.left = static_cast<std::int16_t>(r.left - kSliderRepaintSides);
    r.right = static_cast<std::int16_t>(r.right + kSliderRepaintSides);
    r.bottom = static_cast<std::int16_t>(r.bottom + kSliderRepaintSides);
    r.top = static_cast<std::int16_t>(r.top - kSliderRepaintTop);
    InvalidateRect(window, &r, true);
}

// The slider as the window draws it: visible items with their thumbs.
void PaintSlider(const DialogItem& item)
{
    if (item.visible)
        BitmapSliderPaint(item.slider);
}

// ---- messages ------------------------------------------------------------------

void OnInitDialog(const Msg& m)
{
    DialogRecord* rec = Current();
    if (!rec)
        return;
    if (DlgWantsSmallCaption(rec->templateId))
        SetToolWindow(m.hwnd, true);
    // Stored before the init callback runs, because the adders that it calls reach their controls
    // through this window.
    rec->window = m.hwnd;
    rec->windowRect = GetWindowRect(m.hwnd);
    rec->endResult = 0;
    // Kept in a local, since a dialog opened by the init callback changes the current slot.
    const int slot = S().current;
    if (rec->init)
        rec->init();
    // The init callback may have closed the dialog.
    if (!S().slots[static_cast<std::size_t>(slot)])
        return;
    const DialogHandle self = 0x10000u + static_cast<DialogHandle>(slot);
    // Added after the init callback, so a Help item of the dialog's own comes earlier in the list
    // and is the one FindIn answers. This one has no callback, and OnCommand then calls the help
    // handler.
    DlgAddPushButton(self, kDlgHelpButton, nullptr);
    // Heading labels run up the dialog's side, in its own font.
    if (DialogRecord* r = DlgGetRecord(self))
        for (const DialogItem& item : r->items)
            if (item.type == kDlgStaticText && item.orientation == kDlgTextHeading)
                SetDlgItemVertical(m.hwnd, item.id, true);
    // Centred after the init callback, which may have changed the window's size, and the stored
    // rectangle is then read again to match.
    CenterOnMain(m.hwnd);
    if (DialogRecord* r = DlgGetRecord(self))
        r->windowRect = GetWindowRect(m.hwnd);
}

// The first integer edit whose text lies outside its range gets the focus,
// its text selected and kept, and the range message; false then. A field
// holding a figure comes before one left empty, and a field the user typed
// in before one the program wrote: a field that follows another (a linked
// size) may be emptied, or given a figure out of its range, by what was
// typed in its partner, and the message then goes to the figure typed, not
// to the field the user never touched.
bool CheckEditRanges(DialogRecord& rec)
{
    const Hwnd window = rec.window;
    struct Pass {
        bool empty, typed;
    };
    // The passes decide which wrong field is named first. With an empty first field and a figure
    // of 900, too large, typed in the third, the message goes to the third.
    for (const Pass pass : {Pass{false, true}, Pass{false, false}, Pass{true, true}, Pass{true, false}}) {
        for (DialogItem& edit : rec.items) {
            // A disabled field is left out, as the user could not correct it.
            if (edit.type != kDlgEditInteger || !IsDlgItemEnabled(window, edit.id))
                continue;
            const std::string text = GetDlgItemText(window, edit.id);
            if (IsBlank(text) != pass.empty || IsDlgItemTextTyped(window, edit.id) != pass.typed)
                continue;
            const std::int32_t v = RereadEditInteger(window, edit);
            if (v < edit.minimum || v > edit.maximum) {
                SetDlgItemFocus(window, edit.id);
                SelectDlgItemText(window, edit.id, 0, -1);
                // ShowRangeMessage quotes this text, so it has to be stored before the call.
                CopyText(edit.text, text, kEditIntegerRefusedChars);
                ShowRangeMessage(rec, edit);
                return false;
            }
        }
    }
    return true;
}

void OnCommand(const Msg& m)
{
    DialogRecord* rec = Current();
    if (!rec)
        return;
    const int id = static_cast<int>(m.id);
    DialogItem* item = FindIn(*rec, id);
    // Esc and the close box ask for Cancel. A dialog without a Cancel button
    // that has a close handler closes as its close box does; a modal one that
    // offers OK and no Cancel (one that only shows something) ends as a
    // dialog ends on Cancel, its OK not run: else nothing would close it but
    // its button.
    if (!item && id == static_cast<int>(IDCANCEL)) {
        // The close handler comes before the fallback for modal dialogs and has to close the
        // dialog itself.
        if (rec->close) {
            rec->close();
        } else if (m.code == BN_CLICKED && rec->modal) {
            if (const DialogItem* ok = FindIn(*rec, static_cast<int>(IDOK)); ok && ok->type == kDlgPushButton) {
                rec->endResult = 0;
                (void)DlgClose(0x10000u + static_cast<DialogHandle>(S().current));
            }
        }
        return;
    }
    if (!item)
        return;
    const Hwnd window = rec->window;
    switch (item->type) {
    case kDlgPushButton: {
        if (m.code != BN_CLICKED)
            return;
        // A refused OK stops here, before the result is set and the callback runs, so the dialog
        // stays open with the focus in the wrong field.
        if (id == static_cast<int>(IDOK) && !CheckEditRanges(*rec))
            return;
        // Return presses a button while the focus stays in a field, so
        // the field is never left: what was typed there would be lost to
        // a dialog that takes its fields as they are left (as the mouse
        // on the button does). Cancel and Help take nothing.
        if (id != static_cast<int>(IDCANCEL) && id != kDlgHelpButton) {
            const int focused = GetDlgFocusId(window);
            if (const DialogItem* edit = FindIn(*rec, focused);
                edit && focused != id && (edit->type == kDlgEditInteger || edit->type == kDlgEditText)) {
                // Handled as if the field had lost the focus: its figure is read again and its
                // code callback runs before the button's own callback.
                OnCommand(MakeCommand(static_cast<std::uint32_t>(focused), EN_KILLFOCUS));
                // The field's callback may have closed the dialog or changed its items, so both
                // the record and the button are looked up again.
                rec = Current();
                item = rec ? FindIn(*rec, id) : nullptr;
                if (!item)
                    return;
            }
        }
        if (id == static_cast<int>(IDOK)) {
            rec->endResult = 1;
        } else if (id == kDlgHelpButton && !item->callback) {
            // A Help button without a callback of its own goes to the common handler and returns,
            // leaving the dialog's result as it was.
            if (DlgHelpHandler help = S().help)
                help(rec->helpId);
            return;
        } else {
            // The result becomes the button's id. Nothing is closed here: the callback is expected
            // to call DlgClose, which passes this result to EndDialog for a modal dialog.
            rec->endResult = static_cast<std::int16_t>(id);
        }
        if (DlgCallback cb = item->callback)
            cb();
        return;
    }
    case kDlgCheckBox:
        if (m.code != BN_CLICKED)
            return;
        // The item holds the state: it is turned over here and then shown in the control, before
        // the callback can ask for it.
        item->value32 = item->value32 ? 0 : 1;
        CheckDlgButton(window, id, item->value32 ? BST_CHECKED : BST_UNCHECKED);
        if (DlgCallback cb = item->callback)
            cb();
        return;
    case kDlgRadioButton:
        if (m.code != BN_CLICKED)
            return;
        // A group's value is the id of the chosen button, not its index within the group.
        CheckRadioButton(window, item->first, item->last, id);
        item->value16 = static_cast<std::int16_t>(id);
        if (DlgCallback cb = item->callback)
            cb();
        return;
    case kDlgEditText: {
        // Unlike an Edit Integer, this passes any other notification on as kDlgEditOther. The
        // item's text is not refreshed here; DlgGetValue reads it from the control.
        int code = kDlgEditOther;
        if (m.code == EN_KILLFOCUS)
            code = kDlgEditFocusLost;
        else if (m.code == EN_SETFOCUS)
            code = kDlgEditFocusGained;
        else if (m.code == EN_CHANGE || m.code == EN_UPDATE)
            code = kDlgEditChanged;
        if (DlgCodeCallback cb = item->codeCallback)
            cb(code);
        return;
    }
    case kDlgEditInteger: {
        const int code = m.code == EN_KILLFOCUS ? kDlgEditFocusLost : m.code == EN_CHANGE ? kDlgEditChanged : 0;
        if (code == 0)
            return;
        // The figure is stored before it is judged. One outside the range does not reach the
        // callback unless every change was asked for, and even then not when the focus is lost.
        const std::int32_t v = RereadEditInteger(window, *item);
        if ((v >= item->minimum && v <= item->maximum) || (item->everyChange && code == kDlgEditChanged))
            if (DlgCodeCallback cb = item->codeCallback)
                cb(code);
        return;
    }
    case kDlgComboBox:
        if (m.code == CBN_SELCHANGE) {
            // Stored before the callback, so that DlgGetLengthUnit and DlgGetValue already answer
            // the new choice there.
            item->value16 = static_cast<std::int16_t>(ComboBoxControl(window, id).GetCurSel());
            if (DlgCallback cb = item->callback)
                cb();
        } else if (m.code == CBN_CLOSEUP) {
            // Paints at once what the open list had covered.
            UpdateWindow(window);
        }
        return;
    default:
        return;
    }
}

void OnScroll(const Msg& m)
{
    DialogRecord* rec = Current();
    if (!rec)
        return;
    DialogItem* item = FindIn(*rec, static_cast<int>(m.id));
    if (!item)
        return;
    if (item->type == kDlgSliderItem) {
        // These notifications come from trackbars: the end of a movement calls the final callback
        // and the other codes the change callback. Bitmap sliders get theirs from OnMouse.
        DlgCallback cb = m.code == TB_ENDTRACK ? item->callback : item->changeCallback;
        if (cb)
            cb();
        return;
    }
    if (item->type != kDlgScrollBar)
        return;
    int pos = item->value16;
    switch (m.code) {
    case SB_LINEUP: pos -= item->lineStep; break;
    case SB_LINEDOWN: pos += item->lineStep; break;
    case SB_PAGEUP: pos -= item->pageStep; break;
    case SB_PAGEDOWN: pos += item->pageStep; break;
    case SB_THUMBTRACK:
    case SB_THUMBPOSITION: pos = m.value; break;
    case SB_TOP: pos = item->minimum; break;
    case SB_BOTTOM: pos = item->maximum; break;
    default: break;
    }
    // Steps may run past an end: from 95, a page of 10 in a bar that ends at 100 gives 105, kept
    // as 100.
    pos = std::clamp(pos, static_cast<int>(item->minimum), static_cast<int>(item->maximum));
    item->value16 = static_cast<std::int16_t>(pos);
    RangeControl(rec->window, item->id).SetPos(pos);
    // Tells the callback that the movement is over. SB_ENDSCROLL matches no case above, so it
    // reports the position as it already was.
    const int final = (m.code == SB_THUMBPOSITION || m.code == SB_ENDSCROLL) ? 1 : 0;
    if (DlgScrollCallback cb = item->scrollCallback)
        cb(0, final);
}

// A left click with Control held is passed on as a right click, by adding MK_RBUTTON to the flags.
std::uint16_t ButtonFlags(const Msg& m, bool right)
{
    std::uint16_t flags = m.keyFlags;
    if (right || (flags & MK_CONTROL))
        flags |= MK_RBUTTON;
    return flags;
}

DialogItem* UserItemAt(DialogRecord& rec, Point16 p, std::int16_t type = kDlgUserItem)
{
    for (DialogItem& item : rec.items)
        if (item.type == type && Contains(item.rect, p))
            return &item;
    return nullptr;
}

void OnMouse(const Msg& m)
{
    DialogRecord* rec = Current();
    if (!rec)
        return;
    State& s = S();
    const bool right = m.kind == MsgKind::RButtonDown || m.kind == MsgKind::RButtonUp ||
                       m.kind == MsgKind::RButtonDblClk;
    switch (m.kind) {
    case MsgKind::LButtonDown:
    case MsgKind::RButtonDown: {
        DialogItem* item = UserItemAt(*rec, m.pt);
        // Remembers which item took the press, with 0 for none, so that moves and the release go
        // to it even when the pointer has left it.
        rec->capturedItem = item ? item->id : 0;
        s.captureFlag = true;
        SetCapture(m.hwnd);
        // A press on a user item goes to that item alone. Elsewhere a left press is offered to the
        // visible, enabled bitmap sliders, which test their own thumbs.
        if (item && item->buttonDown)
            item->buttonDown(ButtonFlags(m, right), m.pt);
        else if (!item && !right)
            for (DialogItem& slider : rec->items)
                if (IsBitmapSlider(slider) && slider.visible && slider.enabled)
                    (void)BitmapSliderMouse(slider.slider, m);
        return;
    }
    case MsgKind::LButtonUp:
    case MsgKind::RButtonUp: {
        // The release belongs to the item that took the press, not to the one now under the
        // pointer.
        DialogItem* item = rec->capturedItem ? FindIn(*rec, rec->capturedItem) : nullptr;
        rec->capturedItem = 0;
        DlgMouseCallback cb = item && item->type == kDlgUserItem ? item->buttonUp : nullptr;
        DlgCallback released = nullptr;
        if (!item && !right)
            for (DialogItem& slider : rec->items)
                if (IsBitmapSlider(slider) && BitmapSliderIsDragging(slider.slider)) {
                    (void)BitmapSliderMouse(slider.slider, m);
                    // Only noted here. The callback runs at the end, once the capture is released,
                    // because it may open a dialog that needs the mouse.
                    released = slider.callback;
                    break;
                }
        if (s.captureFlag) {
            s.captureFlag = false;
            ReleaseCapture();
        }
        if (cb)
            cb(ButtonFlags(m, right), m.pt);
        if (released)
            released();
        return;
    }
    case MsgKind::LButtonDblClk:
    case MsgKind::RButtonDblClk: {
        DlgMouseCallback cb = nullptr;
        std::uint16_t flags = m.keyFlags;
        if (DialogItem* item = UserItemAt(*rec, m.pt)) {
            // Remembered so that the release that follows a double click still finds its item.
            rec->capturedItem = item->id;
            cb = item->doubleClick;
            flags = ButtonFlags(m, right);
        } else if (DialogItem* spot = UserItemAt(*rec, m.pt, kDlgHotSpot)) {
            rec->capturedItem = spot->id;
            cb = spot->doubleClick;
        } else {
            rec->capturedItem = 0;
        }
        if (s.captureFlag) {
            s.captureFlag = false;
            ReleaseCapture();
        }
        if (cb)
            cb(flags, m.pt);
        return;
    }
    case MsgKind::MouseMove: {
        // A thumb being dragged keeps the mouse, whatever it passes over.
        const bool sliding = std::any_of(rec->items.begin(), rec->items.end(), [](const DialogItem& item) {
            return IsBitmapSlider(item) && BitmapSliderIsDragging(item.slider);
        });
        DialogItem* target = nullptr;
        // While an item holds the press it gets the moves wherever the pointer is. Without one,
        // the item under the pointer gets them unless a thumb is being dragged.
        if (s.captureFlag && rec->capturedItem)
            target = FindIn(*rec, rec->capturedItem);
        else if (!sliding)
            target = UserItemAt(*rec, m.pt);
        DlgMouseCallback itemCb = target ? target->mouseMove : nullptr;
        DlgMouseCallback dialogCb = rec->mouseMove;
        if (target) {
            if (itemCb)
                itemCb(m.keyFlags, m.pt);
            else
                SetToolCursor(kCursorArrow);
        } else {
            // The dragged thumb takes its value from where it now stands.
            const int slot = S().current;
            // Indexed, with the record fetched again after a callback, as the callback may change
            // the record that is being walked.
            for (std::size_t i = 0; i < rec->items.size(); ++i) {
                DialogItem& slider = rec->items[i];
                if (!IsBitmapSlider(slider))
                    continue;
                const int thumb = BitmapSliderMouse(slider.slider, m);
                if (thumb < 0)
                    continue;
                const auto value = static_cast<std::int16_t>(BitmapSliderValue(slider.slider, thumb));
                std::int16_t& kept = slider.thumbValues[static_cast<std::size_t>(thumb)];
                // A thumb can move some pixels without changing its value: with 0 to 10 on 220
                // pixels, a value covers about 20. The change callback is called for a new value
                // alone.
                if (value == kept)
                    continue;
                kept = value;
                if (DlgCallback change = slider.changeCallback) {
                    change();
                    // The callback may have closed the dialog.
                    if (!S().slots[static_cast<std::size_t>(slot)])
                        return;
                    rec = S().slots[static_cast<std::size_t>(slot)].get();
                    // Read again, because the change callback may have set another handler for the
                    // dialog's mouse moves.
                    dialogCb = rec->mouseMove;
                }
            }
        }
        if (dialogCb)
            dialogCb(m.keyFlags, m.pt);
        else
            SetToolCursor(kCursorArrow);
        return;
    }
    default:
        return;
    }
}

void OnPaint(const Msg& m)
{
    DialogRecord* rec = Current();
    if (!rec)
        return;
    const Rect16 update = m.rect;
    const DialogHandle self = 0x10000u + static_cast<DialogHandle>(S().current);
    for (std::size_t i = 0; i < rec->items.size(); ++i) {
        // A copy, so that the rectangle and the callback stay valid whatever the paint callback
        // does to the item.
        const DialogItem item = rec->items[i];
        if (!Meets(item.rect, update))
            continue;
        if (item.type == kDlgUserItem && item.paint) {
            item.paint(item.rect);
        } else if (IsBitmapSlider(item)) {
            PaintSlider(item);
        } else if (item.type == kDlgHotSpot && m.dc) {
            // The picture goes through the drawing calls, into this paint's context.
            void* held = rec->drawingContext;
            // The drawing calls find their target through the record. The context held before is
            // put back afterwards, so that a drawing in progress can go on with it.
            rec->drawingContext = m.dc;
            DlgPaintUserItem(self, item.bitmapId, item.rect);
            rec->drawingContext = held;
        }
        // A paint callback may have closed the dialog.
        rec = Current();
        if (!rec)
            return;
    }
    // The dialog's own paint runs last and so draws over its items.
    if (DlgCallback cb = rec->paint)
        cb();
}

}  // namespace

std::string_view DlgItemTypeName(int type)
{
    switch (type) {
    case 1: return "Push Button";
    case 2: return "Check Box";
    case 3: return "Radio Button";
    case 4: return "Scroll Bar";
    case 5: return "Static Text";
    case 6: return "Static Integer";
    case 7: return "Edit Text";
    case 8: return "Edit Integer";
    case 9: return "Icon Item";
    case 10: return "Combo Box";
    case 11: return "User Item";
    case 12: return "Slider Item";
    case 13: return "Slider Integer";
    default: return {};
    }
}

DialogHandle DlgCreate(std::int16_t ownerSlot, std::int16_t templateId, DlgCallback init)
{
    // This reserves a record and makes no window. The lowest free slot is taken and the handle
    // holds nothing but that slot, so a handle must not be kept after DlgClose: it would name the
    // next dialog put there.
    State& s = S();
    int slot = -1;
    for (int i = 0; i < kDlgMaxDialogs; ++i)
        if (!s.slots[static_cast<std::size_t>(i)]) {
            slot = i;
            break;
        }
    if (slot < 0 || s.openCount >= kDlgMaxDialogs)
        return static_cast<DialogHandle>(-1);
    auto rec = std::make_unique<DialogRecord>();
    rec->templateId = templateId;
    rec->ownerSlot = ownerSlot;
    // Help starts out under the template's number until DlgSetHelpId changes it.
    rec->helpId = templateId;
    rec->init = init;
    s.slots[static_cast<std::size_t>(slot)] = std::move(rec);
    ++s.openCount;
    return 0x10000u + static_cast<DialogHandle>(slot);
}

std::int32_t DlgClose(DialogHandle handle)
{
    const std::uint32_t kind = KindOf(handle);
    if (kind != kDlgKindRecorded && kind != kDlgKindRecordedAlias)
        return static_cast<std::int32_t>(handle);
    std::int32_t status = 0;
    DialogRecord* rec = Resolve(handle, status);
    if (!rec)
        return status;
    State& s = S();
    const Hwnd window = rec->window;
    bool inFrameworkList = false;
    for (Hwnd& w : s.frameworkModeless)
        if (w == window && window != kNoWindow) {
            w = kNoWindow;
            inFrameworkList = true;
        }
    // A thumb dragged while the dialog goes lets the pointer go.
    for (DialogItem& item : rec->items)
        if (IsBitmapSlider(item) && BitmapSliderIsDragging(item.slider)) {
            item.slider.dragging = 0;
            ClipCursor(nullptr);
        }
    // A framework modeless window may outlive its record when the hook says so. The hook is given
    // the low 16 bits of the window.
    const bool leaveWindow = inFrameworkList && s.modelessTest &&
                             s.modelessTest(static_cast<std::uint16_t>(static_cast<std::uintptr_t>(window) & 0xFFFF));
    // The slot is still filled while the window goes, so a message that arrives during this can
    // find its record. For a modal dialog the result given here is what DlgRunModal returns.
    if (!leaveWindow && window != kNoWindow && IsWindow(window)) {
        if (rec->modal)
            EndDialog(window, rec->endResult);
        else
            DestroyWindow(window);
    }
    const std::size_t slot = handle & 0xFFFF;
    // Freed later when one of its messages is still being handled.
    if (s.procDepth > 0)
        s.closed.push_back(std::move(s.slots[slot]));
    // Frees the record at once when no message is being handled; otherwise it has already moved to
    // the closed list and the slot is empty.
    s.slots[slot].reset();
    --s.openCount;
    return 0;
}

DialogRecord* DlgGetRecord(DialogHandle handle)
{
    // Unlike Resolve, this also takes a plain slot number and gives no reason when it finds
    // nothing.
    const std::uint32_t kind = KindOf(handle);
    std::uint32_t slot = 0;
    if (kind == kDlgKindRecorded || kind == kDlgKindRecordedAlias)
        slot = handle & 0xFFFF;
    else if (kind == kDlgKindPlain && handle < kDlgMaxDialogs)
        slot = handle;
    else
        return nullptr;
    return slot < kDlgMaxDialogs ? S().slots[slot].get() : nullptr;
}

Hwnd DlgGetHwnd(DialogHandle handle)
{
    // The kind is not checked, so a plain slot number works too. The answer is kNoWindow until the
    // dialog has been run.
    const std::uint32_t slot = handle & 0xFFFF;
    if (slot >= kDlgMaxDialogs || !S().slots[slot])
        return kNoWindow;
    return S().slots[slot]->window;
}

Status DlgSetHelpId(DialogHandle handle, std::int32_t helpId)
{
    std::int32_t status = 0;
    DialogRecord* rec = Resolve(handle, status);
    if (!rec)
        return static_cast<Status>(status);
    rec->helpId = helpId;
    return kStatusOk;
}

DialogItem* DlgFindItem(int slot, int id)
{
    if (slot < 0 || slot >= kDlgMaxDialogs || !S().slots[static_cast<std::size_t>(slot)])
        return nullptr;
    return FindIn(*S().slots[static_cast<std::size_t>(slot)], id);
}

int DlgOpenCount() { return S().openCount; }

void DlgSetCurrent(int slot)
{
    if (slot >= 0 && slot < kDlgMaxDialogs)
        S().current = slot;
}

int DlgCurrentSlot() { return S().current; }

// ---- adders ----------------------------------------------------------------------

std::int32_t DlgAddPushButton(DialogHandle h, int id, DlgCallback click)
{
    DialogItem item = NewItem(h, kDlgPushButton, id);
    item.callback = click;
    return Append(h, item);
}

std::int32_t DlgAddCheckBox(DialogHandle h, int id, std::int32_t state, DlgCallback callback)
{
    DialogItem item = NewItem(h, kDlgCheckBox, id);
    item.value32 = state;
    item.callback = callback;
    DialogRecord* rec = nullptr;
    if (std::int32_t st = Append(h, item, &rec); st != 0)
        return st;
    CheckDlgButton(rec->window, id, state ? BST_CHECKED : BST_UNCHECKED);
    return 0;
}

std::int32_t DlgAddRadioGroup(DialogHandle h, int /*id*/, int first, int last, int selected, DlgCallback callback)
{
    DialogItem item;
    item.type = kDlgRadioButton;
    // The group has no control of its own; FindIn reaches it through the range from first to last.
    item.id = -1;
    item.first = static_cast<std::int16_t>(first);
    item.last = static_cast<std::int16_t>(last);
    item.value16 = static_cast<std::int16_t>(selected);
    item.callback = callback;
    DialogRecord* rec = nullptr;
    if (std::int32_t st = Append(h, item, &rec); st != 0)
        return st;
    CheckRadioButton(rec->window, first, last, selected);
    return 0;
}

std::int32_t DlgAddScrollBar(DialogHandle h, int id, int minimum, int maximum, int position, int lineStep,
                             int pageStep, DlgScrollCallback callback)
{
    DialogItem item = NewItem(h, kDlgScrollBar, id);
    // The limits and the position are kept in 16 bits, so callers have to stay within that range.
    // OnScroll clamps to these stored limits, not to the control's.
    item.minimum = static_cast<std::int16_t>(minimum);
    item.maximum = static_cast<std::int16_t>(maximum);
    item.value16 = static_cast<std::int16_t>(position);
    item.lineStep = static_cast<std::int16_t>(lineStep);
    item.pageStep = static_cast<std::int16_t>(pageStep);
    item.scrollCallback = callback;
    DialogRecord* rec = nullptr;
    if (std::int32_t st = Append(h, item, &rec); st != 0)
        return st;
    RangeControl bar(rec->window, id);
    bar.SetRange(minimum, maximum);
    bar.SetPos(position);
    bar.SetLineSize(lineStep);
    bar.SetPageSize(pageStep);
    return 0;
}

std::int32_t DlgAddStaticText(DialogHandle h, int id, const char* text, int orientation, DlgCallback callback)
{
    DialogItem item = NewItem(h, kDlgStaticText, id);
    item.orientation = static_cast<std::int16_t>(orientation);
    item.callback = callback;
    // Without a text the template's own is copied into the item and the control is left as it is.
    // The record is needed for the window, and a missing one is reported by Append below.
    const DialogRecord* rec = DlgGetRecord(h);
    if (text)
        CopyText(item.text, text, kDlgTextChars - 1);
    else if (rec)
        CopyText(item.text, GetDlgItemText(rec->window, id), kStaticOwnTextChars);
    DialogRecord* added = nullptr;
    if (std::int32_t st = Append(h, item, &added); st != 0)
        return st;
    if (text && *text)
        SetDlgItemText(added->window, id, TextOf(item));
    return 0;
}

std::int32_t DlgAddStaticInteger(DialogHandle h, int id, std::int32_t value, int scale, int digits, UnitCode stored,
                                 UnitCode shown, DlgCallback callback)
{
    DialogItem item = NewItem(h, kDlgStaticInteger, id);
    item.value32 = value;
    item.scale = static_cast<std::int16_t>(scale);
    item.digits = static_cast<std::int16_t>(digits);
    item.storedUnit = stored;
    item.shownUnit = shown;
    item.callback = callback;
    DialogRecord* rec = nullptr;
    if (std::int32_t st = Append(h, item, &rec); st != 0)
        return st;
    ShowInteger(rec->window, item);
    return 0;
}

std::int32_t DlgAddEditText(DialogHandle h, int id, std::string_view text, DlgCodeCallback callback)
{
    DialogItem item = NewItem(h, kDlgEditText, id);
    CopyText(item.text, text, kDlgTextChars - 1);
    item.codeCallback = callback;
    DialogRecord* rec = nullptr;
    if (std::int32_t st = Append(h, item, &rec); st != 0)
        return st;
    // Shown after the item is in the list, so that the change notification it sends can already
    // find the item.
    SetDlgItemText(rec->window, id, TextOf(item));
    return 0;
}

std::int32_t DlgAddEditInteger(DialogHandle h, int id, std::int32_t minimum, std::int32_t maximum,
                               std::int32_t value, int scale, int digits, UnitCode stored, UnitCode shown,
                               DlgCodeCallback callback, int buddyId)
{
    DialogItem item = NewItem(h, kDlgEditInteger, id);
    item.minimum = minimum;
    item.maximum = maximum;
    item.value32 = value;
    item.scale = static_cast<std::int16_t>(scale);
    item.digits = static_cast<std::int16_t>(digits);
    item.storedUnit = stored;
    item.shownUnit = shown;
    item.codeCallback = callback;
    item.buddyId = static_cast<std::int16_t>(buddyId);
    // The item's text starts as what the template put in the control, before the value is shown
    // there.
    if (const DialogRecord* rec = DlgGetRecord(h))
        CopyText(item.text, GetDlgItemText(rec->window, id), kEditIntegerInitialChars);
    DialogRecord* rec = nullptr;
    if (std::int32_t st = Append(h, item, &rec); st != 0)
        return st;
    const Hwnd window = rec->window;
    // The notification reads back the text the value itself formats to, so RereadEditInteger keeps
    // the exact value and not the rounded figure.
    SetDlgItemText(window, id, FormatItem(item, value));
    // Setting the limits once more, now that the item is recorded, passes the range on to the
    // up-down control beside the field.
    if (buddyId > 0) {
        if (Status st = DlgSetMinimum(h, id, minimum); st != 0)
            return st;
        if (Status st = DlgSetMaximum(h, id, maximum); st != 0)
            return st;
    }
    return 0;
}

std::int32_t DlgAddComboStringRange(DialogHandle h, int id, int baseId, int firstId, int lastId, int selection,
                                    DlgCallback callback)
{
    std::vector<std::string> texts;
    // A last id below the first gives an empty list. The count stops at 32768 strings, so that the
    // highest index, 32767, still fits the 16 bits in which the selection is kept.
    for (int sid = firstId; sid <= lastId && sid - firstId < 0x8000; ++sid)
        texts.push_back(LoadResString(static_cast<std::uint32_t>(sid)));
    return AddCombo(h, id, texts, baseId, firstId, lastId, selection, callback);
}

std::int32_t DlgAddComboTexts(DialogHandle h, int id, std::span<const char* const> texts, int selection,
                              DlgCallback callback)
{
    std::vector<std::string> owned;
    // A null text becomes an empty line, so that the list's indexes stay those of the caller's
    // array.
    for (const char* t : texts)
        owned.emplace_back(t ? t : "");
    return AddCombo(h, id, owned, 0, 0, static_cast<int>(texts.size()) - 1, selection, callback);
}

std::int32_t DlgAddComboStringIds(DialogHandle h, int id, std::span<const std::int16_t> ids, int selection,
                                  DlgCallback callback)
{
    return AddCombo(h, id, StringsOf(ids), 0, 0, static_cast<int>(ids.size()) - 1, selection, callback);
}

std::int32_t DlgAddLengthUnitCombo(DialogHandle h, int id, UnitCode unit, DlgCallback callback)
{
    return DlgAddComboStringIds(h, id, kLengthUnitStrings, PositionOf(kLengthUnits, unit), callback);
}

std::int32_t DlgAddResolutionUnitCombo(DialogHandle h, int id, UnitCode unit, DlgCallback callback)
{
    return DlgAddComboStringIds(h, id, kResolutionUnitStrings, PositionOf(kResolutionUnits, unit), callback);
}

std::int32_t DlgAddUserItem(DialogHandle h, int id, DlgCallback setup, DlgPaintCallback paint,
                            DlgMouseCallback buttonUp, DlgMouseCallback buttonDown, DlgMouseCallback doubleClick,
                            DlgMouseCallback mouseMove)
{
    DialogItem item = NewItem(h, kDlgUserItem, id);
    // The low word is the horizontal base unit. With a base of 10, an item 100 wide at left 50
    // becomes 80 wide from 60 to 140, or from 50 to 130 in a template that keeps the top left
    // corner.
    const int b = GetDialogBaseUnits() & 0xFFFF;
    if (b > 0 && b != kUserItemBaseUnit && !item.rect.IsEmpty()) {
        const int w = item.rect.right - item.rect.left;
        const int ht = item.rect.bottom - item.rect.top;
        const int w2 = w * kUserItemBaseUnit / b;
        const int h2 = ht * kUserItemBaseUnit / b;
        const DialogRecord* rec = DlgGetRecord(h);
        const bool topLeft = rec && std::find(kTemplatesUserItemTopLeft.begin(), kTemplatesUserItemTopLeft.end(),
                                              rec->templateId) != kTemplatesUserItemTopLeft.end();
        if (!topLeft) {
            item.rect.left = static_cast<std::int16_t>(item.rect.left + (w - w2) / 2);
            item.rect.top = static_cast<std::int16_t>(item.rect.top + (ht - h2) / 2);
        }
        item.rect.right = static_cast<std::int16_t>(item.rect.left + w2);
        item.rect.bottom = static_cast<std::int16_t>(item.rect.top + h2);
    }
    item.callback = setup;
    item.paint = paint;
    item.buttonUp = buttonUp;
    item.buttonDown = buttonDown;
    item.doubleClick = doubleClick;
    item.mouseMove = mouseMove;
    if (std::int32_t st = Append(h, item); st != 0)
        return st;
    // Run once, after the item is recorded, so that the setup can look it up by its id.
    if (setup)
        setup();
    return 0;
}

std::int32_t DlgAddHotSpot(DialogHandle h, int id, int bitmapId, DlgCallback callback, DlgMouseCallback doubleClick)
{
    DialogItem item = NewItem(h, kDlgHotSpot, id);
    item.bitmapId = static_cast<std::int16_t>(bitmapId);
    item.callback = callback;
    item.doubleClick = doubleClick;
    return Append(h, item);
}

namespace {

DialogItem NewSlider(DialogHandle h, int id, int minimum, int maximum, int kind, DlgCallback endOfChange,
                     DlgCallback change, bool trackbar)
{
    DialogItem item = NewItem(h, kDlgSliderItem, id);
    // The final callback shares the field that other items use for their one callback, and the
    // callback for each change has a field of its own. OnScroll and OnMouse rely on this split.
    item.callback = endOfChange;
    item.changeCallback = change;
    item.sliderKind = static_cast<std::int16_t>(kind);
    item.trackbar = trackbar ? 1 : 0;
    item.minimum = minimum;
    item.maximum = maximum;
    return item;
}

std::int32_t AddTrackbar(DialogHandle h, int id, int minimum, int maximum, int position, int kind,
                         DlgCallback endOfChange, DlgCallback change)
{
    const DialogItem item = NewSlider(h, id, minimum, maximum, kind, endOfChange, change, true);
    if (std::int32_t st = Append(h, item); st != 0)
        return st;
    // Works because the item was appended just above: the range is set through a lookup by id, and
    // the limits and position then go to the control.
    return DlgSetSliderRange(h, id, minimum, maximum, position);
}

// The bitmap slider over the control's place, with a thumb at each position;
// without its picture or its control the slider is a trackbar at the first.
std::int32_t AddBitmapSlider(DialogHandle h, int id, int minimum, int maximum, std::span<const int> positions,
                             int kind, DlgCallback endOfChange, DlgCallback change)
{
    std::int32_t status = 0;
    DialogRecord* rec = Resolve(h, status);
    if (!rec)
        return status;
    const std::shared_ptr<SliderPictures> pictures = LoadSliderPictures();
    DialogItem item = NewSlider(h, id, minimum, maximum, kind, endOfChange, change, false);
    // Without pictures, or with an empty place, the trackbar takes over. The first position is
    // used for it, so the list must not be empty.
    if (!pictures || item.rect.IsEmpty())
        return AddTrackbar(h, id, minimum, maximum, positions[0], kind, endOfChange, change);
    // The item shares ownership of the pictures. The slider state holds plain pointers into them,
    // which stay valid when the item is copied into the record and after DlgShutdown drops the
    // common share.
    item.sliderPictures = pictures;
    const Surface* disabled = pictures->disabled.IsNull() ? nullptr : &pictures->disabled;
    const Point16 topLeft{item.rect.left, static_cast<std::int16_t>(item.rect.top + 1)};
    const Point16 bottomRight{item.rect.right, static_cast<std::int16_t>(item.rect.bottom - 1)};
    if (!BitmapSliderInit(item.slider, rec->window, minimum, maximum, topLeft, bottomRight,
                          static_cast<int>(positions.size()), &pictures->thumb, &pictures->thumb, disabled, h, kind,
                          item.rect))
        return AddTrackbar(h, id, minimum, maximum, positions[0], kind, endOfChange, change);
    item.slider.track = TrackColourOf(kind);
    // Drawn by the dialog from now on; the template's control only gave the place.
    ShowDlgItem(rec->window, id, false);
    if (std::int32_t st = Append(h, item, &rec); st != 0)
        return st;
    // Replaces the even spread made by BitmapSliderInit. The selectors -1, -2 and so on name the
    // thumbs 0, 1 and so on directly, whatever the slider's kind.
    for (std::size_t k = 0; k < positions.size(); ++k)
        (void)DlgSetSliderPos(h, id, -1 - static_cast<int>(k), positions[k]);
    return 0;
}

}  // namespace

std::int32_t DlgAddSlider(DialogHandle h, int id, int minimum, int maximum, int position, int secondPosition,
                          int kind, DlgCallback endOfChange, DlgCallback change)
{
    // The other kinds are turned away with the kind itself as the status, even the alias that
    // Resolve would take.
    if (KindOf(h) != kDlgKindRecorded)
        return static_cast<std::int32_t>(KindOf(h));
    // The second position counts for these kinds alone; the other kinds become a trackbar at the
    // first position.
    if (std::find(kTwoThumbKinds.begin(), kTwoThumbKinds.end(), kind) != kTwoThumbKinds.end()) {
        const int positions[2] = {position, secondPosition};
        return AddBitmapSlider(h, id, minimum, maximum, positions, kind, endOfChange, change);
    }
    return AddTrackbar(h, id, minimum, maximum, position, kind, endOfChange, change);
}

std::int32_t DlgAddSliderLabelled(DialogHandle h, int id, int minimum, int maximum, std::span<const int> positions,
                                  DlgCallback endOfChange, DlgCallback change)
{
    if (KindOf(h) != kDlgKindRecorded)
        return static_cast<std::int32_t>(KindOf(h));
    if (positions.empty() || positions.size() > static_cast<std::size_t>(kSliderMaxThumbs))
        return kStatusDlgBadSlider;
    // One thumb needs no picture slider, so a single position gives a trackbar.
    if (positions.size() == 1)
        return AddTrackbar(h, id, minimum, maximum, positions[0], kDlgSliderLabelled, endOfChange, change);
    return AddBitmapSlider(h, id, minimum, maximum, positions, kDlgSliderLabelled, endOfChange, change);
}

Status DlgRefillCombo(DialogHandle h, int id, std::span<const std::int16_t> ids, int selection, DlgCallback callback)
{
    std::int32_t status = 0;
    DialogRecord* rec = Resolve(h, status);
    if (!rec)
        return static_cast<Status>(status);
    DialogItem* item = FindIn(*rec, id);
    // An id that names no combo is not an error: nothing changes and the status is good.
    if (!item || item->type != kDlgComboBox)
        return kStatusOk;
    // The item keeps its id and place while its callback, index range and selection are replaced.
    // They are stored before the control is refilled.
    item->callback = callback;
    item->first = 0;
    item->last = static_cast<std::int16_t>(ids.size()) - 1;
    item->value16 = static_cast<std::int16_t>(selection);
    ComboBoxControl combo(rec->window, id);
    combo.ResetContent();
    for (const std::string& t : StringsOf(ids))
        combo.AddString(t.substr(0, kDlgComboStringChars - 1));
    combo.SetCurSel(selection);
    return kStatusOk;
}

UnitCode DlgGetLengthUnit(DialogHandle h, int id)
{
    const DialogItem* item = FindItem(h, id);
    // An empty selection, stored as -1, gives inches, as does an id without an item.
    if (!item || item->value16 < 0 || item->value16 >= static_cast<int>(kLengthUnits.size()))
        return kUnitInches;
    return kLengthUnits[static_cast<std::size_t>(item->value16)];
}

UnitCode DlgGetResolutionUnit(DialogHandle h, int id)
{
    const DialogItem* item = FindItem(h, id);
    if (!item || item->value16 < 0 || item->value16 >= static_cast<int>(kResolutionUnits.size()))
        return kUnitPixelsPerInch;
    return kResolutionUnits[static_cast<std::size_t>(item->value16)];
}

void DlgSetItemUnits(DialogHandle h, int id, UnitCode unit)
{
    DialogItem* item = FindItem(h, id);
    if (!item || (item->type != kDlgStaticInteger && item->type != kDlgEditInteger))
        return;
    // The value stays in its stored unit. The shown unit has to change before the text is set, so
    // that the text read back by the notification is compared in the new unit.
    item->shownUnit = unit;
    ShowInteger(DlgGetHwnd(h), *item);
}

void DlgTellEveryChange(DialogHandle h, int id)
{
    if (DialogItem* item = FindItem(h, id); item && item->type == kDlgEditInteger)
        item->everyChange = true;
}

void DlgSetItemResolution(DialogHandle h, int id, std::int32_t resolution)
{
    DialogItem* item = FindItem(h, id);
    if (!item)
        return;
    if (item->type == kDlgStaticInteger) {
        item->resolution = resolution;
        ShowInteger(DlgGetHwnd(h), *item);
    } else if (item->type == kDlgEditInteger) {
        // How the value shows changes, not the value: one outside the range
        // (a picture's print length at a resolution the dialog cannot set)
        // still shows as it is, for OK to refuse, not as the nearest end.
        item->resolution = resolution;
        // Showing the text sends a change notification that reads it back.
        const DialogItem copy = *item;
        SetDlgItemText(DlgGetHwnd(h), copy.id, FormatItem(copy, copy.value32));
    }
}

void* DlgGetValue(DialogHandle h, int id)
{
    // The answer points into the item and its type follows the item's: 32 bits for check boxes and
    // integers, 16 for radio groups, scroll bars and combos, characters for an Edit Text. It must
    // not be used after the record is gone.
    DialogItem* item = FindItem(h, id);
    if (!item)
        return nullptr;
    const Hwnd window = DlgGetHwnd(h);
    switch (item->type) {
    case kDlgCheckBox:
    case kDlgStaticInteger: return &item->value32;
    case kDlgRadioButton:
    case kDlgScrollBar:
    case kDlgComboBox: return &item->value16;
    case kDlgEditText:
        CopyText(item->text, GetDlgItemText(window, item->id), kEditTextReadChars);
        return item->text.data();
    // Reads what is in the field now, so the figure may lie outside the range.
    case kDlgEditInteger: RereadEditInteger(window, *item); return &item->value32;
    default: return nullptr;
    }
}

void DlgSetValue(DialogHandle h, int id, const void* value)
{
    DialogItem* item = FindItem(h, id);
    if (!item || !value)
        return;
    const Hwnd window = DlgGetHwnd(h);
    // The value is copied by the size its item type uses. The caller must point to 32 bits for
    // check boxes and integers, 16 for radio groups, scroll bars and combos, and a text ending in
    // zero for text items.
    std::int32_t v32 = 0;
    std::int16_t v16 = 0;
    if (item->type == kDlgCheckBox || item->type == kDlgStaticInteger || item->type == kDlgEditInteger)
        std::memcpy(&v32, value, sizeof v32);
    if (item->type == kDlgRadioButton || item->type == kDlgScrollBar || item->type == kDlgComboBox)
        std::memcpy(&v16, value, sizeof v16);
    switch (item->type) {
    case kDlgCheckBox:
        item->value32 = v32;
        CheckDlgButton(window, item->id, v32 ? BST_CHECKED : BST_UNCHECKED);
        return;
    case kDlgRadioButton:
        item->value16 = v16;
        CheckRadioButton(window, item->first, item->last, v16);
        return;
    case kDlgScrollBar:
        item->value16 = v16;
        RangeControl(window, item->id).SetPos(v16);
        return;
    case kDlgStaticText: {
        const std::string_view text(static_cast<const char*>(value));
        // Some labels are hidden while their text changes and shown again afterwards.
        const bool hide = item->orientation == kDlgTextHideWhileChanging;
        if (hide)
            ShowDlgItem(window, item->id, false);
        SetDlgItemText(window, item->id, text.substr(0, kDlgTextChars - 1));
        if (hide)
            ShowDlgItem(window, item->id, true);
        return;
    }
    case kDlgStaticInteger:
        item->value32 = v32;
        ShowInteger(window, *item);
        return;
    case kDlgEditText:
        SetDlgItemText(window, item->id,
                       std::string_view(static_cast<const char*>(value)).substr(0, kDlgTextChars - 1));
        return;
    case kDlgEditInteger: {
        // Brought into the range, with a maximum below the minimum counted as the minimum.
        // DlgShowInt is the way to show a figure outside it.
        item->value32 = std::clamp(v32, item->minimum, std::max(item->minimum, item->maximum));
        // Showing the text sends a change notification that reads it back.
        const DialogItem copy = *item;
        // Formatted from the copy, since the notification sent while the text is being set may run
        // a callback that changes the item.
        SetDlgItemText(window, copy.id, FormatItem(copy, copy.value32));
        return;
    }
    case kDlgComboBox:
        item->value16 = v16;
        ComboBoxControl(window, item->id).SetCurSel(v16);
        return;
    default: return;
    }
}

std::int32_t DlgGetInt(DialogHandle h, int id)
{
    const DialogItem* item = FindItem(h, id);
    void* v = DlgGetValue(h, id);
    if (!item || !v)
        return 0;
    // The cast has to match the type behind the pointer from DlgGetValue, which has 16 bits for
    // these three.
    if (item->type == kDlgRadioButton || item->type == kDlgScrollBar || item->type == kDlgComboBox)
        return *static_cast<std::int16_t*>(v);
    if (item->type == kDlgEditText)
        return 0;
    return *static_cast<std::int32_t*>(v);
}

std::string DlgGetText(DialogHandle h, int id)
{
    const DialogItem* item = FindItem(h, id);
    if (!item)
        return {};
    // An Edit Text is read through its item, which cuts it to 78 characters; texts of other items
    // come straight from the control.
    if (item->type == kDlgEditText)
        return static_cast<const char*>(DlgGetValue(h, id));
    return GetDlgItemText(DlgGetHwnd(h), id);
}

void DlgShowInt(DialogHandle h, int id, std::int32_t value)
{
    DialogItem* item = FindItem(h, id);
    if (!item || item->type != kDlgEditInteger)
        return DlgSetInt(h, id, value);
    // Stored without a clamp, unlike DlgSetInt, so a figure outside the range can be shown and is
    // left for OK to refuse.
    item->value32 = value;
    // Showing the text sends a change notification that reads it back.
    const DialogItem copy = *item;
    SetDlgItemText(DlgGetHwnd(h), copy.id, FormatItem(copy, copy.value32));
}

void DlgSetInt(DialogHandle h, int id, std::int32_t value)
{
    const DialogItem* item = FindItem(h, id);
    if (!item)
        return;
    if (item->type == kDlgRadioButton || item->type == kDlgScrollBar || item->type == kDlgComboBox) {
        // Narrowed first, because DlgSetValue copies exactly 16 bits from the address it gets for
        // these types.
        const std::int16_t v = static_cast<std::int16_t>(value);
        DlgSetValue(h, id, &v);
    } else {
        DlgSetValue(h, id, &value);
    }
}

Status DlgGetItemRect(DialogHandle h, int id, Rect16& out)
{
    std::int32_t status = 0;
    DialogRecord* rec = Resolve(h, status);
    if (!rec)
        return static_cast<Status>(status);
    const DialogItem* item = FindIn(*rec, id);
    if (!item)
        return kStatusResourceMissing;
    out = item->rect;
    return kStatusOk;
}

Status DlgGetWindowRect(DialogHandle h, Rect16& out)
{
    std::int32_t status = 0;
    DialogRecord* rec = Resolve(h, status);
    if (!rec)
        return static_cast<Status>(status);
    out = rec->windowRect;
    return kStatusOk;
}

void DlgRegisterModeless(Hwnd window)
{
    // Takes the first free place; with the list full the window is not recorded.
    for (Hwnd& w : S().modelessList)
        if (w == kNoWindow) {
            w = window;
            return;
        }
}

void DlgUnregisterModeless(Hwnd window)
{
    for (Hwnd& w : S().modelessList)
        if (w == window)
            w = kNoWindow;
}

Hwnd DlgNextModeless(Hwnd window)
{
    const auto& list = S().modelessList;
    std::size_t i = 0;
    if (window != kNoWindow) {
        while (i < list.size() && list[i] != window)
            ++i;
        // Steps past the window found. For a list holding A, an empty place and B, kNoWindow gives
        // A, A gives B and B gives kNoWindow, as does a window that is not in the list.
        ++i;
    }
    for (; i < list.size(); ++i)
        if (list[i] != kNoWindow)
            return list[i];
    return kNoWindow;
}

// ---- windows -------------------------------------------------------------------

void DlgInit(const ResourceLibrary* library, std::string_view appTitle)
{
    State& s = S();
    // The pointer is kept as it is, so the library has to outlive the dialogs.
    s.library = library;
    s.title = std::string(appTitle);
    s.frameworkModeless.fill(kNoWindow);
}

void DlgShutdown() { S().sliderPictures.reset(); }

void DlgSetHooks(DlgShowHook show, DlgModelessTest modeless)
{
    S().showHook = show;
    S().modelessTest = modeless;
}

void DlgSetHelpHandler(DlgHelpHandler handler) { S().help = handler; }

void DlgShowHelp(std::int32_t helpId)
{
    if (S().help)
        S().help(helpId);
}

const ResourceLibrary* DlgGetLibrary() { return S().library; }

void DlgCenterOnMain(Hwnd window) { CenterOnMain(window); }

std::int16_t DlgRunModal(DialogHandle h, std::int16_t templateId, std::uint32_t owner, int /*flag*/)
{
    std::int32_t status = 0;
    DialogRecord* rec = Resolve(h, status);
    if (!rec)
        return static_cast<std::int16_t>(status);
    State& s = S();
    // A press on an item of the dialog that opens this one (a colour swatch)
    // holds the mouse for that dialog's window: the new box takes the mouse,
    // as the window system gives it to the window it makes active, or every
    // click meant for the box would go to the dialog behind it.
    if (s.captureFlag) {
        s.captureFlag = false;
        ReleaseCapture();
    }
    // Set before the window is made: the first message comes from a window that no record holds
    // yet, and OnInitDialog takes the current slot's record.
    s.current = static_cast<int>(h & 0xFFFF);
    UiModalBegin();
    // The outermost run alone disables the windows, so that closing an inner dialog does not
    // enable them under an outer one.
    if (s.modalNesting == 0)
        UiDisableWindows();
    ++s.modalNesting;
    rec->modal = 1;
    Hwnd ownerWindow = kNoWindow;
    // An owner of 0 means the main window, a recorded handle means that dialog's window, and
    // another value is taken as a window itself. One that no longer exists counts as no owner.
    if (owner == 0)
        ownerWindow = static_cast<Hwnd>(UiGetMainWindow());
    else if (KindOf(owner) == kDlgKindRecorded)
        ownerWindow = DlgGetHwnd(owner);
    else
        ownerWindow = static_cast<Hwnd>(owner);
    if (!IsWindow(ownerWindow))
        ownerWindow = kNoWindow;

    // Returns when DlgClose ends the dialog. The record may be freed by then, so rec is not used
    // after this call.
    const int result = s.library ? DialogBoxFromLibrary(*s.library, static_cast<std::uint32_t>(templateId),
                                                        ownerWindow, [](const Msg& m) { return DlgProc(m); })
                                 : kDialogFailed;
    --s.modalNesting;
    if (s.modalNesting == 0) {
        // Enabled before the focus goes back to the owner, as a disabled window cannot take the
        // focus.
        UiEnableWindows();
        if (owner != 0 && ownerWindow != kNoWindow)
            SetFocus(ownerWindow);
    }
    if (result < 0) {
        ShowStatusError(kStatusDlgCannotCreate, kStatusDlgCannotCreate);
        if (s.modalNesting == 0)
            UiModalEnd();
        return 0;
    }
    if (s.modalNesting == 0)
        UiModalEnd();
    return static_cast<std::int16_t>(result);
}

Status DlgRunModeless(DialogHandle h, std::int16_t templateId, Hwnd* window, int show)
{
    std::int32_t status = 0;
    DialogRecord* rec = Resolve(h, status);
    if (!rec)
        return static_cast<Status>(status);
    State& s = S();
    // As in DlgRunModal, the slot has to be current before the window sends its first message.
    s.current = static_cast<int>(h & 0xFFFF);
    rec->modal = 0;
    if (!s.library)
        return kStatusResourceMissing;
    Hwnd dialog = kNoWindow;
    const Status st = CreateDialogFromLibrary(*s.library, static_cast<std::uint32_t>(templateId),
                                              static_cast<Hwnd>(UiGetMainWindow()),
                                              [](const Msg& m) { return DlgProc(m); }, dialog);
    // Written on failure too, so the caller gets whatever the creation left there.
    if (window)
        *window = dialog;
    if (st != kStatusOk || dialog == kNoWindow)
        return st != kStatusOk ? st : kStatusResourceMissing;
    ShowWindow(dialog, show ? SW_SHOWNORMAL : SW_HIDE);
    // This template's hook runs before the window is shown for good, whatever show asked for.
    if (templateId == kTemplateShowHook) {
        if (s.showHook)
            s.showHook();
        ShowWindow(dialog, SW_SHOWNORMAL);
    }
    // Recorded so that DlgClose recognises the window as one made here and asks the modeless test
    // about it.
    for (Hwnd& w : s.frameworkModeless)
        if (w == kNoWindow) {
            w = dialog;
            break;
        }
    return kStatusOk;
}

Status DlgEnableItem(DialogHandle h, int id, bool enable)
{
    std::int32_t status = 0;
    DialogRecord* rec = Resolve(h, status);
    if (!rec)
        return static_cast<Status>(status);
    if (DialogItem* item = FindIn(*rec, id); item && item->type == kDlgSliderItem) {
        item->enabled = enable ? 1 : 0;
        // A bitmap slider is drawn by the dialog over a hidden control, so its state is switched
        // and redrawn and the control is left alone. A trackbar goes on to the control below.
        if (!item->trackbar) {
            BitmapSliderEnable(item->slider, enable);
            return kStatusOk;
        }
    }
    EnableDlgItem(rec->window, id, enable);
    return kStatusOk;
}

Status DlgShowItem(DialogHandle h, int id, bool show)
{
    std::int32_t status = 0;
    DialogRecord* rec = Resolve(h, status);
    if (!rec)
        return static_cast<Status>(status);
    if (DialogItem* item = FindIn(*rec, id); item && item->type == kDlgSliderItem) {
        item->visible = show ? 1 : 0;
        if (!item->trackbar) {
            // Painted by the dialog: the next paint shows it or the face alone.
            item->slider.visible = item->visible;
            InvalidateSlider(rec->window, *item);
            return kStatusOk;
        }
    }
    ShowDlgItem(rec->window, id, show);
    return kStatusOk;
}

Status DlgSetItemRect(DialogHandle h, int id, const Rect16& rect)
{
    std::int32_t status = 0;
    DialogRecord* rec = Resolve(h, status);
    if (!rec)
        return static_cast<Status>(status);
    // A control that has no item is moved all the same.
    if (DialogItem* item = FindIn(*rec, id))
        item->rect = rect;
    MoveDlgItem(rec->window, id, rect);
    return kStatusOk;
}

namespace {

Status SetLimit(DialogHandle h, int id, std::int32_t value, bool maximum)
{
    if (KindOf(h) != kDlgKindRecorded)
        return static_cast<Status>(KindOf(h));
    std::int32_t status = 0;
    DialogRecord* rec = Resolve(h, status);
    if (!rec)
        return static_cast<Status>(status);
    DialogItem* item = FindIn(*rec, id);
    // An id without an item is no error.
    if (!item)
        return kStatusOk;
    // The present value is not moved into the new range. A scroll bar is clamped at its next
    // scroll message, and an edit field is refused at OK if it is then outside.
    if (item->type == kDlgScrollBar) {
        (maximum ? item->maximum : item->minimum) = static_cast<std::int16_t>(value);
        RangeControl(rec->window, id).SetRange(item->minimum, item->maximum);
    } else if (item->type == kDlgEditInteger) {
        (maximum ? item->maximum : item->minimum) = value;
        if (item->buddyId > 0)
            UpDownControl(rec->window, item->buddyId).SetRange(item->minimum, item->maximum);
    }
    return kStatusOk;
}

// Finds a slider of either sort; recOut is written on success alone, so callers test the item
// first.
DialogItem* SliderItem(DialogHandle h, int id, DialogRecord** recOut)
{
    if (KindOf(h) != kDlgKindRecorded)
        return nullptr;
    std::int32_t status = 0;
    DialogRecord* rec = Resolve(h, status);
    if (!rec)
        return nullptr;
    DialogItem* item = FindIn(*rec, id);
    if (!item || item->type != kDlgSliderItem)
        return nullptr;
    *recOut = rec;
    return item;
}

}  // namespace

std::string DlgFormatTexts(std::string_view format, std::span<const std::string> args)
{
    std::string out;
    std::size_t next = 0;
    for (std::size_t i = 0; i < format.size(); ++i) {
        // Inserted texts are not scanned again, so a percent sign typed by the user stays as it
        // is. "%s%% of %s" with the one text "50" gives "50% of %s": a place without a text is
        // left standing.
        if (format[i] == '%' && i + 1 < format.size()) {
            if (format[i + 1] == 's' && next < args.size()) {
                out += args[next++];
                ++i;
                continue;
            }
            if (format[i + 1] == '%') {
                out += '%';
                ++i;
                continue;
            }
        }
        out += format[i];
    }
    return out;
}

Status DlgSetMinimum(DialogHandle h, int id, std::int32_t minimum) { return SetLimit(h, id, minimum, false); }

Status DlgSetFixedDecimals(DialogHandle h, int id, int decimals)
{
    if (KindOf(h) != kDlgKindRecorded)
        return static_cast<Status>(KindOf(h));
    std::int32_t status = 0;
    DialogRecord* rec = Resolve(h, status);
    if (!rec)
        return static_cast<Status>(status);
    DialogItem* item = FindIn(*rec, id);
    if (!item || (item->type != kDlgEditInteger && item->type != kDlgStaticInteger))
        return kStatusOk;
    // A negative count becomes 0, which turns fixed decimals off, and FormatItem goes back to the
    // item's count of digits.
    item->fixedDecimals = static_cast<std::int16_t>(std::max(0, decimals));
    // Showing the text of an Edit Integer sends a change notification that
    // reads it back into the item.
    const DialogItem copy = *item;
    SetDlgItemText(rec->window, copy.id, FormatItem(copy, copy.value32));
    return kStatusOk;
}
Status DlgSetMaximum(DialogHandle h, int id, std::int32_t maximum) { return SetLimit(h, id, maximum, true); }

Status DlgSetSliderRange(DialogHandle h, int id, int minimum, int maximum, int position)
{
    DialogRecord* rec = nullptr;
    DialogItem* item = SliderItem(h, id, &rec);
    if (!item)
        return kStatusDlgClosed;
    item->minimum = minimum;
    item->maximum = maximum;
    if (!item->trackbar) {
        BitmapSliderState& state = item->slider;
        // Changed before the thumbs are read again, since BitmapSliderValue works from the limits
        // in the state. A thumb in the middle of a 200 pixel track goes from 51 in 0 to 100 to 101
        // in 0 to 200.
        state.minimum = static_cast<std::int16_t>(minimum);
        state.maximum = static_cast<std::int16_t>(maximum);
        // The other thumbs keep their places, which now mean other values.
        for (int k = 1; k < state.thumbCount; ++k)
            item->thumbValues[static_cast<std::size_t>(k)] = static_cast<std::int16_t>(BitmapSliderValue(state, k));
        return DlgSetSliderPos(h, id, kDlgThumbFirst, position);
    }
    RangeControl bar(rec->window, id);
    bar.SetRange(minimum, maximum);
    bar.SetPos(position);
    return kStatusOk;
}

Status DlgSetSliderSteps(DialogHandle h, int id, int lineStep, int pageStep)
{
    DialogRecord* rec = nullptr;
    const DialogItem* item = SliderItem(h, id, &rec);
    if (!item)
        return kStatusDlgClosed;
    // A bitmap slider is moved by the mouse and has no steps, so the call is accepted without
    // effect.
    if (!item->trackbar)
        return kStatusOk;
    RangeControl bar(rec->window, id);
    bar.SetLineSize(lineStep);
    bar.SetPageSize(pageStep);
    return kStatusOk;
}

Status DlgSetSliderTicks(DialogHandle h, int id, int step)
{
    DialogRecord* rec = nullptr;
    DialogItem* item = SliderItem(h, id, &rec);
    if (!item)
        return kStatusDlgClosed;
    if (!item->trackbar)
        return kStatusOk;
    RangeControl bar(rec->window, id);
    // The old ticks go first, and the new ones stand strictly between the ends: 0 to 100 by 25
    // sets 25, 50 and 75.
    bar.ClearTicks();
    // A step of 0 or less would never reach the maximum.
    if (step > 0)
        for (int t = item->minimum + step; t < item->maximum; t += step)
            bar.SetTick(t);
    return kStatusOk;
}

int DlgSliderThumbIndex(int kind, int which, int count)
{
    // Negative selectors are the framework's own: -1 - index.
    int index = 0;
    // -2 gives index 1 for any kind. On a labelled slider the second selector names the last of
    // three thumbs and the third selector the middle one; with two thumbs both end at index 1.
    if (which < 0)
        index = -1 - which;
    else if (kind == kDlgSliderLabelled)
        index = which == kDlgThumbSecond ? 2 : which == kDlgThumbThird ? 1 : 0;
    else
        index = which == kDlgThumbFirst ? 0 : 1;
    // A labelled slider of two thumbs has no third: 131 is its last one.
    return std::clamp(index, 0, std::max(count - 1, 0));
}

Status DlgSetSliderPos(DialogHandle h, int id, int which, int position)
{
    DialogRecord* rec = nullptr;
    DialogItem* item = SliderItem(h, id, &rec);
    if (!item)
        return kStatusDlgClosed;
    if (!item->trackbar) {
        BitmapSliderState& state = item->slider;
        const int thumb = DlgSliderThumbIndex(item->sliderKind, which, state.thumbCount);
        const int value = std::clamp(position, static_cast<int>(state.minimum),
                                     std::max<int>(state.minimum, state.maximum));
        // The value is kept beside the pixel place, as several values can share a pixel: 0 to 255
        // on 100 pixels could not be read back exactly. DlgGetSliderPos answers this figure.
        item->thumbValues[static_cast<std::size_t>(thumb)] = static_cast<std::int16_t>(value);
        // The place is drawn at once only while the slider shows.
        if (item->visible)
            (void)BitmapSliderSetValue(state, thumb, value);
        else {
            // BitmapSliderSetValue redraws whenever the state is visible, so the flag is cleared
            // for the call and then put back.
            const std::int16_t shown = state.visible;
            state.visible = 0;
            (void)BitmapSliderSetValue(state, thumb, value);
            state.visible = shown;
        }
        return kStatusOk;
    }
    RangeControl(rec->window, id).SetPos(position);
    return kStatusOk;
}

int DlgGetSliderPos(DialogHandle h, int id, int which)
{
    DialogRecord* rec = nullptr;
    const DialogItem* item = SliderItem(h, id, &rec);
    if (!item)
        return 0;
    if (!item->trackbar)
        return item->thumbValues[static_cast<std::size_t>(
            DlgSliderThumbIndex(item->sliderKind, which, item->slider.thumbCount))];
    // A trackbar has one position, so the selector is ignored and the control is asked.
    return RangeControl(rec->window, id).GetPos();
}

BitmapSliderState* DlgSliderState(DialogHandle h, int id)
{
    DialogRecord* rec = nullptr;
    DialogItem* item = SliderItem(h, id, &rec);
    return item && !item->trackbar ? &item->slider : nullptr;
}

Status DlgSetItemWindowText(DialogHandle h, int id, std::string_view text)
{
    // Works on the control directly, so it also serves controls that have no item; an item's
    // stored text does not change.
    const Hwnd window = DlgGetHwnd(h);
    if (window == kNoWindow)
        return kStatusDlgClosed;
    SetDlgItemText(window, id, text);
    return kStatusOk;
}

Status DlgFocusItem(DialogHandle h, int id)
{
    const Hwnd window = DlgGetHwnd(h);
    if (window == kNoWindow)
        return kStatusDlgClosed;
    SetDlgItemFocus(window, id);
    return kStatusOk;
}

Status DlgSetDefaultButton(DialogHandle h, int id)
{
    const Hwnd window = DlgGetHwnd(h);
    if (window == kNoWindow)
        return kStatusDlgClosed;
    SetDefaultButton(window, id);
    return kStatusOk;
}

Status DlgSetItemFixedFont(DialogHandle h, int id)
{
    const Hwnd window = DlgGetHwnd(h);
    if (window == kNoWindow)
        return kStatusDlgClosed;
    SetDlgItemFont(window, id, "Courier New", 14, FW_NORMAL);
    return kStatusOk;
}

bool DlgCheckEditRanges(DialogHandle h)
{
    DialogRecord* rec = DlgGetRecord(h);
    // A handle without a record has nothing to refuse and counts as in range. Otherwise this is
    // the check OK makes, with the same message and focus change.
    return !rec || CheckEditRanges(*rec);
}

Status DlgDrainMessages(DialogHandle h)
{
    constexpr std::uint32_t kDrainMs = 2000;
    const Hwnd window = DlgGetHwnd(h);
    if (window == kNoWindow)
        return kStatusDlgClosed;
    DrainMessages(window, kDrainMs);
    return kStatusOk;
}

bool DlgPaintsBackground(int templateId)
{
    return std::find(kTemplatesUnpainted.begin(), kTemplatesUnpainted.end(), templateId) == kTemplatesUnpainted.end();
}

bool DlgWantsSmallCaption(int templateId)
{
    return std::find(kTemplatesSmallCaption.begin(), kTemplatesSmallCaption.end(), templateId) !=
           kTemplatesSmallCaption.end();
}

void DlgSetBackgroundMode(int mode) { S().backgroundMode = mode; }

Status DlgMoveWindow(DialogHandle h, int x, int y, int width, int height, bool /*repaint*/)
{
    std::int32_t status = 0;
    DialogRecord* rec = Resolve(h, status);
    if (!rec)
        return static_cast<Status>(status);
    const Rect16 r{static_cast<std::int16_t>(x), static_cast<std::int16_t>(y), static_cast<std::int16_t>(x + width),
                   static_cast<std::int16_t>(y + height)};
    MoveWindow(rec->window, r);
    rec->windowRect = r;
    return kStatusOk;
}

Status DlgSetClientSize(DialogHandle h, int width, int height)
{
    DialogRecord* rec = DlgGetRecord(h);
    if (!rec || rec->window == kNoWindow)
        return kStatusDlgClosed;
    // The frame around the client area stays what it is.
    const Rect16 outer = GetWindowRect(rec->window);
    const Rect16 client = GetClientRect(rec->window);
    // What the window has beyond its client area: 306 by 228 around 300 by 200 leaves 6 by 28, so
    // a client of 400 by 250 needs a window of 406 by 278.
    const int frameW = (outer.right - outer.left) - (client.right - client.left);
    const int frameH = (outer.bottom - outer.top) - (client.bottom - client.top);
    Rect16 r = outer;
    r.right = static_cast<std::int16_t>(r.left + width + frameW);
    r.bottom = static_cast<std::int16_t>(r.top + height + frameH);
    MoveWindow(rec->window, r);
    rec->windowRect.right = static_cast<std::int16_t>(rec->windowRect.left + width);
    rec->windowRect.bottom = static_cast<std::int16_t>(rec->windowRect.top + height);
    return kStatusOk;
}

bool DlgIsToolWindow(Hwnd window) { return window != kNoWindow && IsToolWindow(window); }

void InterfaceStartup(const ResourceLibrary* library, std::string_view appTitle, std::string_view appFolder,
                      bool monochrome)
{
    DrawSetLibrary(library);
    UiInit(reinterpret_cast<std::uintptr_t>(library), appTitle, appFolder);
    DlgInit(library, appTitle);
    // Nothing is shown with the colour table, and no modeless window outlives DlgClose.
    DlgSetHooks([] {}, [](std::uint16_t) { return false; });
    // In colour the mode is 0 and DlgProc fills dialogs with the button face colour; in monochrome
    // it is 1 and the filling is left to the window system.
    DlgSetBackgroundMode(monochrome ? 1 : 0);
}

std::intptr_t DlgProc(const Msg& m)
{
    State& s = S();
    const int entry = s.current;
    // An init message comes before the window is recorded, so it keeps the slot chosen by the run
    // function. For other messages the window decides, because several dialogs may be open at
    // once.
    if (m.kind != MsgKind::InitDialog) {
        const DialogRecord* rec = Current();
        if (!rec || rec->window != m.hwnd)
            if (int found = FindSlotByWindow(m.hwnd); found >= 0)
                s.current = found;
    }
    ++s.procDepth;
    bool handled = true;
    std::intptr_t answer = 0;
    // Stays readable for the rest of the call even if a callback closes the dialog, as the depth
    // raised above makes DlgClose put the record aside.
    DialogRecord* rec = Current();
    const int templateId = rec ? rec->templateId : 0;
    switch (m.kind) {
    case MsgKind::InitDialog:
        OnInitDialog(m);
        // By the window system's rule, 0 says that the focus was set during init and 1 asks for
        // the default focus.
        answer = templateId == kTemplateFocusByInit ? 0 : 1;
        break;
    case MsgKind::Command: OnCommand(m); break;
    case MsgKind::SysCommand: {
        DlgCallback cb = nullptr;
        if (rec && m.id == SC_CLOSE)
            cb = rec->close;
        else if (rec && (m.id == SC_MINIMIZE || m.id == SC_MAXIMIZE))
            cb = rec->minimizeMaximize;
        if (cb)
            cb();
        // Answers 1 when a callback took the command and 0 otherwise.
        answer = cb ? 1 : 0;
        break;
    }
    case MsgKind::Timer:
        if (rec && rec->timer)
            rec->timer();
        break;
    case MsgKind::HScroll:
    case MsgKind::VScroll: OnScroll(m); break;
    case MsgKind::CtlColorStatic:
        if (DlgPaintsBackground(templateId) && templateId != kTemplateDefaultStaticColours && !s.backgroundMode)
            answer = CtlColorAnswer(GetSysColor(COLOR_BTNFACE));
        break;
    case MsgKind::EraseBkgnd:
        // 0 says nothing was erased here. An empty rectangle has nothing to fill and still counts
        // as erased.
        if (!DlgPaintsBackground(templateId) || s.backgroundMode || !m.dc) {
            answer = 0;
        } else if (m.rect.IsEmpty()) {
            answer = 1;
        } else {
            m.dc->FillRect(m.rect, SolidBrush(GetSysColor(COLOR_BTNFACE)));
            answer = 1;
        }
        break;
    case MsgKind::Paint: OnPaint(m); break;
    case MsgKind::Move:
        if (rec) {
            // Updated before the callback, so that DlgGetWindowRect gives the new place there.
            rec->windowRect = GetWindowRect(m.hwnd);
            if (DlgCallback cb = rec->moved)
                cb();
        }
        break;
    case MsgKind::Close:
        if (rec && rec->close)
            rec->close();
        break;
    case MsgKind::KeyDown: {
        int direction = 0;
        switch (m.id) {
        case VK_UP: direction = kDlgKeyUp; break;
        case VK_DOWN: direction = kDlgKeyDown; break;
        case VK_LEFT: direction = kDlgKeyLeft; break;
        case VK_RIGHT: direction = kDlgKeyRight; break;
        case VK_HOME: direction = kDlgKeyHome; break;
        case VK_END: direction = kDlgKeyEnd; break;
        default: break;
        }
        // The key handler gets one number: the direction joined with flags for Shift and Control.
        if (direction && rec && rec->key)
            rec->key(direction | ((m.keyFlags & MK_SHIFT) ? kDlgKeyShift : 0) |
                     ((m.keyFlags & MK_CONTROL) ? kDlgKeyControl : 0));
        // F1 asks for the dialog's help, as its Help button does.
        if (m.id == VK_F1 && rec && S().help)
            S().help(rec->helpId);
        break;
    }
    case MsgKind::MouseMove:
    case MsgKind::LButtonDown:
    case MsgKind::LButtonUp:
    case MsgKind::LButtonDblClk:
    case MsgKind::RButtonDown:
    case MsgKind::RButtonUp:
    case MsgKind::RButtonDblClk: OnMouse(m); break;
    // These need no work but count as handled, so the current slot stays on this dialog.
    case MsgKind::QueryNewPalette:
    case MsgKind::PaletteChanged:
    case MsgKind::Destroy: break;
    default: handled = false; break;
    }
    // A message of an unknown kind leaves the current slot as it found it; after a handled one
    // this dialog stays current.
    if (!handled)
        s.current = entry;
    // Only the outermost call frees the closed records, since the calls it nests in may still be
    // using them.
    if (--s.procDepth == 0)
        s.closed.clear();
    return answer;
}

void DlgReset()
{
    State& s = S();
    // Drops the records, hooks and lists at once without closing any windows.
    s = State{};
}
