#include "operations/ui/floating_options_dialog.h"

#include <array>
#include <utility>

#include "dialogs/dialog.h"
#include "document/edit_commands.h"
#include "document/floating_piece.h"
#include "document/image_record.h"
#include "operations/ports.h"
#include "platform/window_ops.h"

namespace {

constexpr int kRangeEdits = 12;
constexpr int kRangeMaximum = 255;
constexpr int kOpacityMaximum = 100;
constexpr int kColourDepth = 24;
constexpr std::uint16_t kChannelByte = 0xFF;
// The dialog's margins around the button that opens the ranges and the last range.
constexpr int kWidthMargin = 14;
constexpr int kHeightMargin = 10;

// Edit k: group k / 6 (0 the piece's ranges, 1 the image's), channel
// (k / 2) % 3 (0 grey or red, 1 green, 2 blue), k % 2 low or high.
constexpr std::array<int, kRangeEdits> kEdits{
    kPastePieceGreyLow,  kPastePieceGreyHigh,  kPastePieceGreenLow,  kPastePieceGreenHigh,
    kPastePieceBlueLow,  kPastePieceBlueHigh,  kPasteImageGreyLow,   kPasteImageGreyHigh,
    kPasteImageGreenLow, kPasteImageGreenHigh, kPasteImageBlueLow,   kPasteImageBlueHigh};

struct Remembered {
    bool taken = false;
    Rect16 rect;
};

struct State {
    ViewContext* view = nullptr;
    DialogHandle dialog = 0;
    FloatingOptions before{};
    bool colour = false;
    bool guard = true;
    int width = 0;
    int collapsed = 0;
    int expanded = 0;
    // Kept while the program runs.
    Remembered place;
};

State state;

// The options entry of a channel: grey when the piece is grey, else red,
// green, blue.
int Entry(int channel) { return channel == 0 ? (state.colour ? 1 : 0) : channel + 1; }

std::uint16_t& RangeValue(FloatingOptions& o, int k)
{
    const int group = k / 6;
    const int channel = (k / 2) % 3;
    auto& ranges = group == 0 ? o.pieceRanges : o.imageRanges;
    return ranges[static_cast<std::size_t>(Entry(channel))][static_cast<std::size_t>(k % 2)];
}

void Redraw()
{
    if (state.view && state.view->image && OperationsLayer().effect.repaintImage)
        OperationsLayer().effect.repaintImage(state.view->image);
}

void ShowRange(int k, int value)
{
    state.guard = false;
    DlgSetInt(state.dialog, kEdits[static_cast<std::size_t>(k)], value);
    state.guard = true;
}

void RangeChanged(int k, int code)
{
    if (code != kDlgEditChanged || !state.guard)
        return;
    const std::int32_t v = DlgGetInt(state.dialog, kEdits[static_cast<std::size_t>(k)]);
    if (v < 0 || v > kRangeMaximum)
        return;
    FloatingOptions o = FloatingGetOptions();
    RangeValue(o, k) = static_cast<std::uint16_t>(v);
    const int channel = (k / 2) % 3;
    const bool linked = DlgGetInt(state.dialog, kPasteLink) != 0 && state.colour;
    if (linked) {
        // The other two colour channels of the group take the same pair.
        const int pair = k - k % 2;
        const int first = pair - 2 * channel;
        for (int c = 0; c < 3; ++c) {
            if (c == channel)
                continue;
            for (int which = 0; which < 2; ++which) {
                const int other = first + 2 * c + which;
                RangeValue(o, other) = RangeValue(o, pair + which);
                ShowRange(other, RangeValue(o, other));
            }
        }
    }
    FloatingSetDefaults(o);
    Redraw();
}

template <int K> void RangeChangedAt(int code) { RangeChanged(K, code); }
template <std::size_t... K> constexpr std::array<DlgCodeCallback, kRangeEdits> RangeCallbacks(std::index_sequence<K...>)
{
    return {&RangeChangedAt<static_cast<int>(K)>...};
}
constexpr std::array<DlgCodeCallback, kRangeEdits> kRangeCallbacks =
    RangeCallbacks(std::make_index_sequence<kRangeEdits>{});

void OpacityMoved()
{
    const int v = DlgGetSliderPos(state.dialog, kPasteOpacitySlider, 0);
    if (v < 0 || v > kOpacityMaximum)
        return;
    FloatingOptions o = FloatingGetOptions();
    o.opacity = static_cast<std::uint16_t>(v);
    FloatingSetDefaults(o);
    DlgSetInt(state.dialog, kPasteOpacityShown, v);
}

void ModeChanged()
{
    const int mode = DlgGetInt(state.dialog, kPasteMode);
    if (mode < kFloatBlendNormal || mode > kFloatBlendDarker)
        return;
    FloatingOptions o = FloatingGetOptions();
    o.mode = static_cast<std::int16_t>(mode);
    FloatingSetDefaults(o);
    Redraw();
}

void Expand()
{
    const DialogHandle h = state.dialog;
    (void)DlgSetClientSize(h, state.width, state.expanded);
    (void)DlgShowItem(h, kPasteExpand, false);
    for (int k = 0; k < kRangeEdits; ++k) {
        // A grey piece has the grey ranges alone.
        const bool on = state.colour || (k / 2) % 3 == 0;
        (void)DlgEnableItem(h, kEdits[static_cast<std::size_t>(k)], on);
    }
    (void)DlgEnableItem(h, kPasteLink, state.colour);
    for (int id = kPasteLabelsFirst; id <= kPasteLabelsLast; ++id)
        (void)DlgEnableItem(h, id, state.colour || id <= kPasteLabelsFirst + 2);
}

bool WindowPlace(Rect16* out)
{
    const Hwnd window = DlgGetHwnd(state.dialog);
    if (window == kNoWindow)
        return false;
    *out = GetWindowRect(window);
    return out->Width() > 0 && out->Height() > 0;
}

void RememberPlace()
{
    Rect16 r{};
    if (state.dialog && WindowPlace(&r))
        state.place = Remembered{true, r};
}

void Close()
{
    RememberPlace();
    const DialogHandle h = state.dialog;
    state.dialog = 0;
    DlgClose(h);
}

void Ok()
{
    ImageRecord* image = state.view ? state.view->image : nullptr;
    const auto code = static_cast<std::int16_t>(state.view ? state.view->displayMode & kChannelByte : 0);
    // The options stay as set even when the journal could not take them;
    // the journal reports its own failure.
    (void)JournalRecordFloatOptions(image, code, FloatingGetOptions());
    Close();
}

void Cancel()
{
    FloatingSetDefaults(state.before);
    Close();
    Redraw();
}

int Bottom(int id)
{
    Rect16 r{};
    return DlgGetItemRect(state.dialog, id, r) == kStatusOk ? r.bottom : 0;
}

void Init()
{
    const DialogHandle h = state.dialog;
    state.guard = true;
    FloatingDefaults();
    ImageRecord* image = state.view->image;
    state.colour = image->CurrentBuffer().depth >= kColourDepth;
    FloatingOptions o = FloatingGetOptions();
    o.colourFlag = state.colour ? 1 : 0;
    FloatingSetDefaults(o);
    state.before = o;
    if (DialogRecord* record = DlgGetRecord(h))
        record->moved = &RememberPlace;

    DlgAddPushButton(h, static_cast<int>(IDOK), &Ok);
    DlgAddPushButton(h, static_cast<int>(IDCANCEL), &Cancel);
    DlgAddPushButton(h, kPasteExpand, &Expand);
    DlgAddStaticText(h, kPasteLabel, nullptr, kDlgTextPlain, nullptr);
    DlgAddStaticInteger(h, kPasteOpacityShown, o.opacity, 1, 0, kUnitNone, kUnitNone, nullptr);
    DlgAddSlider(h, kPasteOpacitySlider, 0, kOpacityMaximum, o.opacity, 0, 0, &Redraw, &OpacityMoved);
    DlgAddComboStringRange(h, kPasteMode, rid::str::kPasteModes, rid::str::kPasteModes, rid::str::kPasteModesLast,
                           o.mode, &ModeChanged);
    DlgAddCheckBox(h, kPasteLink, 0, nullptr);
    for (int k = 0; k < kRangeEdits; ++k)
        DlgAddEditInteger(h, kEdits[static_cast<std::size_t>(k)], 0, kRangeMaximum, RangeValue(o, k), 1, 0, kUnitNone,
                          kUnitNone, kRangeCallbacks[static_cast<std::size_t>(k)], 0);

    Rect16 button{};
    (void)DlgGetItemRect(h, kPasteExpand, button);
    state.width = button.right + kWidthMargin;
    state.collapsed = button.bottom + kHeightMargin;
    state.expanded = Bottom(state.colour ? kPasteImageBlueHigh : kPasteImageGreyHigh) + kHeightMargin;
    (void)DlgEnableItem(h, kPasteLink, false);
    for (int id : kEdits)
        (void)DlgEnableItem(h, id, false);
    for (int id = kPasteLabelsFirst; id <= kPasteLabelsLast; ++id)
        (void)DlgEnableItem(h, id, false);

    Rect16 r{};
    if (!state.place.taken && WindowPlace(&r))
        state.place = Remembered{true, r};
    if (state.place.taken)
        (void)DlgMoveWindow(h, state.place.rect.left, state.place.rect.top, state.width, state.collapsed, true);
    (void)DlgSetClientSize(h, state.width, state.collapsed);
}

}  // namespace

Status ToneRangeDialog(ViewContext* view)
{
    if (!view || !view->image)
        return kStatusOk;
    state.view = view;
    state.dialog = DlgCreate(0, kPasteControlsTemplate, &Init);
    if (static_cast<std::int32_t>(state.dialog) < 0) {
        const Status failed{static_cast<std::int16_t>(static_cast<std::int32_t>(state.dialog))};
        state.dialog = 0;
        return failed;
    }
    const Status result = DlgRunModal(state.dialog, kPasteControlsTemplate, 0, 1);
    // Closed some other way (Escape, the close box): as Cancel.
    if (state.dialog) {
        if (DlgGetRecord(state.dialog))
            Cancel();
        else
            state.dialog = 0;
    }
    state.view = nullptr;
    return result;
}

std::uint32_t ToneRangeDialogHandle() { return state.dialog; }
