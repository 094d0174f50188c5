#include "operations/ui/floating_options_dialog.h"

#include <algorithm>
#include <array>
#include <utility>

#include "dialogs/dialog.h"
#include "document/edit_commands.h"
#include "document/floating_piece.h"
#include "document/image_record.h"
#include "document/selection_mask.h"
#include "operations/ports.h"
#include "platform/strings.h"
#include "platform/window_ops.h"

namespace {

constexpr int kRangeEdits = 12;
constexpr int kRanges = kRangeEdits / 2;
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
// Range r (= k / 2) is on slider r.
constexpr std::array<int, kRanges> kSliders{kPastePieceGreySlider, kPastePieceGreenSlider, kPastePieceBlueSlider,
                                            kPasteImageGreySlider, kPasteImageGreenSlider, kPasteImageBlueSlider};

struct Remembered {
    bool taken = false;
    Rect16 rect;
};

struct State {
    ViewContext* view = nullptr;
    DialogHandle dialog = 0;
    FloatingOptions before{};
    bool tookPlain = false;  // the piece was shown whole until the dialog opened
    bool colour = false;
    bool guard = true;
    bool open = false;  // the ranges are shown
    int width = 0;
    int collapsed = 0;
    int expanded = 0;
    // Kept while the program runs.
    Remembered place;
};

State state;

// The image whose piece the dialog sets: the piece keeps what is set as its
// own, so that the history gives it back as it showed.
ImageRecord* DialogImage() { return state.view ? state.view->image : nullptr; }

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

// A grey piece has the grey ranges alone.
bool RangeInUse(int r) { return state.colour || r % 3 == 0; }

// The slider kind of a range: the grey-or-red ranges are grey for a grey
// piece, and each colour draws its line in its colour.
int SliderKind(int r)
{
    switch (r % 3) {
    case 0: return state.colour ? kDlgSliderRedRange : kDlgSliderGreyRange;
    case 1: return kDlgSliderGreenRange;
    default: return kDlgSliderBlueRange;
    }
}

void Redraw()
{
    if (state.view && state.view->image && OperationsLayer().effect.repaintImage)
        OperationsLayer().effect.repaintImage(state.view->image);
}

// Shows range r of the options in its two edits and on its slider's thumbs
// (the thumbs in order, whatever was typed).
void ShowRange(const FloatingOptions& o, int r)
{
    FloatingOptions copy = o;
    const int low = RangeValue(copy, 2 * r);
    const int high = RangeValue(copy, 2 * r + 1);
    state.guard = false;
    DlgSetInt(state.dialog, kEdits[static_cast<std::size_t>(2 * r)], low);
    DlgSetInt(state.dialog, kEdits[static_cast<std::size_t>(2 * r + 1)], high);
    state.guard = true;
    const int slider = kSliders[static_cast<std::size_t>(r)];
    (void)DlgSetSliderPos(state.dialog, slider, kDlgThumbFirst, std::min(low, high));
    (void)DlgSetSliderPos(state.dialog, slider, kDlgThumbSecond, std::max(low, high));
}

// With the link box set on a colour piece, the other two colour ranges of
// range r's group take its pair.
void FollowLink(FloatingOptions& o, int r)
{
    if (!state.colour || DlgGetInt(state.dialog, kPasteLink) == 0)
        return;
    const int first = r - r % 3;
    for (int other = first; other < first + 3; ++other) {
        if (other == r)
            continue;
        RangeValue(o, 2 * other) = RangeValue(o, 2 * r);
        RangeValue(o, 2 * other + 1) = RangeValue(o, 2 * r + 1);
        ShowRange(o, other);
    }
}

void RangeTyped(int k, int code)
{
    if (code != kDlgEditChanged || !state.guard)
        return;
    const std::int32_t v = DlgGetInt(state.dialog, kEdits[static_cast<std::size_t>(k)]);
    if (v < 0 || v > kRangeMaximum)
        return;
    FloatingOptions o = FloatingOptionsOf(DialogImage());
    RangeValue(o, k) = static_cast<std::uint16_t>(v);
    const int r = k / 2;
    const int slider = kSliders[static_cast<std::size_t>(r)];
    const int low = RangeValue(o, 2 * r), high = RangeValue(o, 2 * r + 1);
    (void)DlgSetSliderPos(state.dialog, slider, kDlgThumbFirst, std::min(low, high));
    (void)DlgSetSliderPos(state.dialog, slider, kDlgThumbSecond, std::max(low, high));
    FollowLink(o, r);
    FloatingSetOptionsOf(DialogImage(), o);
    Redraw();
}

// A thumb of range r's slider moved: the pair goes to the options and the
// edits, and the piece is drawn with it at once.
void RangeDragged(int r)
{
    const int slider = kSliders[static_cast<std::size_t>(r)];
    const int low = DlgGetSliderPos(state.dialog, slider, kDlgThumbFirst);
    const int high = std::max(low, DlgGetSliderPos(state.dialog, slider, kDlgThumbSecond));
    FloatingOptions o = FloatingOptionsOf(DialogImage());
    RangeValue(o, 2 * r) = static_cast<std::uint16_t>(low);
    RangeValue(o, 2 * r + 1) = static_cast<std::uint16_t>(high);
    state.guard = false;
    DlgSetInt(state.dialog, kEdits[static_cast<std::size_t>(2 * r)], low);
    DlgSetInt(state.dialog, kEdits[static_cast<std::size_t>(2 * r + 1)], high);
    state.guard = true;
    FollowLink(o, r);
    FloatingSetOptionsOf(DialogImage(), o);
    Redraw();
}

template <int K> void RangeTypedAt(int code) { RangeTyped(K, code); }
template <std::size_t... K> constexpr std::array<DlgCodeCallback, kRangeEdits> RangeCallbacks(std::index_sequence<K...>)
{
    return {&RangeTypedAt<static_cast<int>(K)>...};
}
constexpr std::array<DlgCodeCallback, kRangeEdits> kRangeCallbacks =
    RangeCallbacks(std::make_index_sequence<kRangeEdits>{});

template <int R> void RangeDraggedAt() { RangeDragged(R); }
template <std::size_t... R> constexpr std::array<DlgCallback, kRanges> DragCallbacks(std::index_sequence<R...>)
{
    return {&RangeDraggedAt<static_cast<int>(R)>...};
}
constexpr std::array<DlgCallback, kRanges> kDragCallbacks = DragCallbacks(std::make_index_sequence<kRanges>{});

void OpacityMoved()
{
    const int v = DlgGetSliderPos(state.dialog, kPasteOpacitySlider, 0);
    if (v < 0 || v > kOpacityMaximum)
        return;
    FloatingOptions o = FloatingOptionsOf(DialogImage());
    o.opacity = static_cast<std::uint16_t>(v);
    FloatingSetOptionsOf(DialogImage(), o);
    DlgSetInt(state.dialog, kPasteOpacityShown, v);
}

void ModeChanged()
{
    const int mode = DlgGetInt(state.dialog, kPasteMode);
    if (mode < kFloatBlendNormal || mode > kFloatBlendDarker)
        return;
    FloatingOptions o = FloatingOptionsOf(DialogImage());
    o.mode = static_cast<std::int16_t>(mode);
    FloatingSetOptionsOf(DialogImage(), o);
    Redraw();
}

// The controls of the ranges take input only while they show.
void EnableRanges(bool on)
{
    const DialogHandle h = state.dialog;
    for (int r = 0; r < kRanges; ++r) {
        const bool used = on && RangeInUse(r);
        (void)DlgEnableItem(h, kSliders[static_cast<std::size_t>(r)], used);
        (void)DlgEnableItem(h, kEdits[static_cast<std::size_t>(2 * r)], used);
        (void)DlgEnableItem(h, kEdits[static_cast<std::size_t>(2 * r + 1)], used);
    }
    (void)DlgEnableItem(h, kPasteLink, on && state.colour);
    // "Piece" and "Image", then the piece's channels and the image's.
    for (int id = kPasteLabelsFirst; id <= kPasteLabelsLast; ++id) {
        const int channel = id < kPasteLabelsFirst + 2 ? 0 : (id - kPasteLabelsFirst - 2) % 3;
        (void)DlgEnableItem(h, id, on && (state.colour || channel == 0));
    }
}

// The button opens the ranges below and closes them again.
void ToggleRanges()
{
    const DialogHandle h = state.dialog;
    state.open = !state.open;
    (void)DlgSetClientSize(h, state.width, state.open ? state.expanded : state.collapsed);
    (void)DlgSetItemWindowText(h, kPasteExpand,
                               LoadResString(state.open ? kStringPasteRangesClose : kStringPasteRangesOpen));
    EnableRanges(state.open);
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
    (void)JournalRecordFloatOptions(image, code, FloatingOptionsOf(DialogImage()));
    Close();
}

void Cancel()
{
    FloatingSetOptionsOf(DialogImage(), state.before);
    if (ImageRecord* image = state.view ? state.view->image : nullptr; state.tookPlain && ImageHasFloating(image))
        image->floatingFlags |= kFloatFlagPlain;
    state.tookPlain = false;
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
    state.open = false;
    FloatingDefaults();
    ImageRecord* image = state.view->image;
    // What the dialog sets is what the piece under it shows, also a piece that
    // a flip or a turn made, which shows whole otherwise.
    state.tookPlain = ImageHasFloating(image) && (image->floatingFlags & kFloatFlagPlain);
    if (state.tookPlain) {
        FloatingFollowControls(image);
        Redraw();
    }
    state.colour = image->CurrentBuffer().depth >= kColourDepth;
    FloatingOptions o = FloatingOptionsOf(DialogImage());
    o.colourFlag = state.colour ? 1 : 0;
    FloatingSetOptionsOf(DialogImage(), o);
    state.before = o;
    if (DialogRecord* record = DlgGetRecord(h))
        record->moved = &RememberPlace;

    DlgAddPushButton(h, static_cast<int>(IDOK), &Ok);
    DlgAddPushButton(h, static_cast<int>(IDCANCEL), &Cancel);
    DlgAddPushButton(h, kPasteExpand, &ToggleRanges);
    DlgAddStaticText(h, kPasteLabel, nullptr, kDlgTextHeading, nullptr);
    DlgAddHotSpot(h, kPastePicture, static_cast<int>(kPastePictureBitmap), nullptr, nullptr);
    DlgAddStaticInteger(h, kPasteOpacityShown, o.opacity, 1, 0, kUnitNone, kUnitNone, nullptr);
    DlgAddSlider(h, kPasteOpacitySlider, 0, kOpacityMaximum, o.opacity, 0, 0, &Redraw, &OpacityMoved);
    DlgAddComboStringRange(h, kPasteMode, rid::str::kPasteModes, rid::str::kPasteModes, rid::str::kPasteModesLast,
                           o.mode, &ModeChanged);
    DlgAddCheckBox(h, kPasteLink, 0, nullptr);
    for (int k = 0; k < kRangeEdits; ++k)
        DlgAddEditInteger(h, kEdits[static_cast<std::size_t>(k)], 0, kRangeMaximum, RangeValue(o, k), 1, 0, kUnitNone,
                          kUnitNone, kRangeCallbacks[static_cast<std::size_t>(k)], 0);
    for (int r = 0; r < kRanges; ++r)
        DlgAddSlider(h, kSliders[static_cast<std::size_t>(r)], 0, kRangeMaximum,
                     std::min(RangeValue(o, 2 * r), RangeValue(o, 2 * r + 1)),
                     std::max(RangeValue(o, 2 * r), RangeValue(o, 2 * r + 1)), SliderKind(r), &Redraw,
                     kDragCallbacks[static_cast<std::size_t>(r)]);

    Rect16 button{};
    (void)DlgGetItemRect(h, kPasteExpand, button);
    state.width = button.right + kWidthMargin;
    state.collapsed = button.bottom + kHeightMargin;
    state.expanded = Bottom(state.colour ? kPasteImageBlueSlider : kPasteImageGreySlider) + kHeightMargin;
    EnableRanges(false);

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
