#include "operations/ui/size_dialogs.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <optional>
#include <string>
#include <utility>

#include "core/option_record.h"
#include "core/progress.h"
#include "core/units.h"
#include "dialogs/dialog.h"
#include "document/clipboard.h"
#include "document/floating_piece.h"
#include "document/image_record.h"
#include "document/selection_mask.h"
#include "document/undo_chain.h"
#include "platform/messages.h"

namespace {

constexpr int kThousandths = 1000;
constexpr int kAngleScale = 10;
constexpr int kAngleDigits = 5;
// Tenths of a degree: the angle shows its one decimal, never a figure finer.
constexpr int kAngleDecimals = 1;
constexpr int kSizeDigits = 5;
// Sizes are pixels seen in a length unit rounded to its thousandths: every
// length shows the three decimals it has, and none finer, which would always
// read 0 and make a rounded figure look exact ("5.5560" for 5.5556 inches).
constexpr int kSizeDecimals = 3;
constexpr int kResolutionDigits = 5;
constexpr int kNoBuddy = 0;
constexpr int kUnitNames = 4;

struct Remembered {
    int fit = kRotateEnlargeCanvas;
    int angleKind = kRotateFreeAngle;
    int direction = kRotateClockwise;
    std::int32_t angle = kRotateAngleInitial;
    bool keepProportions = true;
    int anchor = kCanvasTopLeft;
    // The resolution dialog's unit and link as its last OK left them; until
    // then the unit goes with Options > Units and the link is on when the
    // picture's two resolutions are equal.
    std::optional<UnitCode> resolutionUnit;
    std::optional<bool> resolutionLinked;
};

struct State {
    ViewContext* view = nullptr;
    ImageRecord* image = nullptr;
    DialogHandle dialog = 0;
    int code = 0;
    std::int32_t savedMaskField = 0;
    bool writing = false;  // a callback is setting a linked item
    bool building = false;
    // The size of what a resample changes: the floating piece, the
    // selection's bounds or the whole image.
    std::int32_t planeWidth = 0;
    std::int32_t planeHeight = 0;
    // The length unit shown: the preferences' unit when the dialog opens,
    // then what the dialog's unit list chose. Not kept for the next dialog:
    // Options > Units says where each one starts.
    UnitCode lengthUnit = kUnitPixels;
    // The resolution unit the resolution dialog opened with.
    UnitCode resolutionUnit = kUnitPixelsPerInch;
    SizeDialogResult result;
    Remembered remembered;
};

State state;

UnitCode LengthUnit() { return state.lengthUnit; }

UnitCode PreferredLengthUnit()
{
    const auto unit = static_cast<UnitCode>(OptionsGet()->interfaceFlags & kOptionsUnitMask);
    return unit == kUnitNone ? kUnitPixels : unit;
}

std::int32_t ResolutionOf(std::int32_t dpi) { return std::max<std::int32_t>(dpi, 1) * kThousandths; }

// The whole resolutions (pixels per inch) an axis of a picture that has
// `own` may be given: those a picture takes, widened to its own.
std::pair<std::int32_t, std::int32_t> ResolutionRangeOf(std::int32_t own)
{
    return {std::min(kResolutionMin / kThousandths, own), std::max(kResolutionMax / kThousandths, own)};
}

void PutMaskFieldBack()
{
    if (state.image)
        (void)SelectionSetMaskField(state.image, state.savedMaskField);
}

void Close() { DlgClose(state.dialog); }

void Cancel()
{
    Close();
    PutMaskFieldBack();
}

void SetUnitNames(int first, UnitCode unit)
{
    const std::string name = UnitsLoadName(unit);
    for (int i = 0; i < kUnitNames; ++i)
        DlgSetValue(state.dialog, first + i, name.c_str());
}

void AddUnitNames(int first, UnitCode unit)
{
    const std::string name = UnitsLoadName(unit);
    for (int i = 0; i < kUnitNames; ++i)
        DlgAddStaticText(state.dialog, first + i, name.c_str(), kDlgTextPlain, nullptr);
}

// A size in pixels shown in the length unit through a resolution.
void AddSize(int id, std::int32_t pixels, std::int32_t dpi, bool editable, DlgCodeCallback callback)
{
    if (editable)
        DlgAddEditInteger(state.dialog, id, kSizeMinPixels, kSizeMaxPixels, pixels, kThousandths, kSizeDigits,
                          kUnitPixels, LengthUnit(), callback, kNoBuddy);
    else
        DlgAddStaticInteger(state.dialog, id, pixels, kThousandths, kSizeDigits, kUnitPixels, LengthUnit(), nullptr);
    DlgSetItemResolution(state.dialog, id, ResolutionOf(dpi));
    (void)DlgSetFixedDecimals(state.dialog, id, kSizeDecimals);
    // A size linked to this one follows each figure typed, also one out of
    // range, rather than keep the figure before it (OK refuses the value).
    if (callback)
        DlgTellEveryChange(state.dialog, id);
}

void SetUnits(int comboId, std::initializer_list<int> items, int namesFirst)
{
    state.lengthUnit = DlgGetLengthUnit(state.dialog, comboId);
    for (const int id : items)
        DlgSetItemUnits(state.dialog, id, state.lengthUnit);
    SetUnitNames(namesFirst, state.lengthUnit);
}

// Sets a linked item without its own callback answering back. The value
// shows as it is, also outside the sizes the item takes while the figure
// it follows is refused.
void SetLinked(int id, std::int32_t value)
{
    if (state.writing)
        return;
    state.writing = true;
    DlgShowInt(state.dialog, id, value);
    state.writing = false;
}

std::int32_t Get(int id) { return DlgGetInt(state.dialog, id); }

// The size `to` follows the size typed in `from` in proportion to the old
// sizes. When there is no proportional size a dialog can show (the figure
// is no number, has too many digits or is nothing, or its partner lies
// outside the sizes allowed), `to` is emptied rather than show a size made
// up for it, such as the nearest one allowed; OK then refuses it.
void FollowSize(int from, int to, std::int32_t fromOld, std::int32_t toOld)
{
    const std::int32_t typed = Get(from);
    const std::int32_t linked = typed > 0 ? ResampleLinked(typed, fromOld, toOld) : 0;
    if (linked >= kSizeMinPixels && linked <= kSizeMaxPixels) {
        SetLinked(to, linked);
        return;
    }
    if (state.writing)
        return;
    state.writing = true;
    (void)DlgSetItemWindowText(state.dialog, to, "");
    state.writing = false;
}

// ---- rotate --------------------------------------------------------------

void RotateKindChanged()
{
    (void)DlgEnableItem(state.dialog, kRotateAngle, Get(kRotateFreeAngle) == kRotateFreeAngle);
}

void RotateOk()
{
    Remembered& r = state.remembered;
    r.fit = Get(kRotateKeepCanvas);
    r.angleKind = Get(kRotateFreeAngle);
    r.direction = Get(kRotateClockwise);
    r.angle = Get(kRotateAngle);
    std::int32_t angle = r.angle;
    if (r.angleKind == kRotateHalfTurn)
        angle = 1800;
    else if (r.angleKind == kRotateQuarterTurn)
        angle = r.direction == kRotateClockwise ? 900 : -900;
    else if (r.direction == kRotateCounterClockwise)
        angle = -angle;
    Close();
    const RotateFit fit = r.fit == kRotateKeepCanvas     ? RotateFit::kKeepCanvas
                          : r.fit == kRotateShrinkToFit ? RotateFit::kShrinkToFit
                                                         : RotateFit::kEnlargeCanvas;
    TransformGeometry g;
    if (angle % 3600 == 0)
        return;
    if (TransformRotateGeometry(*state.image, static_cast<std::int16_t>(angle), fit, &g) != kStatusOk)
        return;
    state.result = {true, g, rid::str::kProgressRotate};
}

void RotateInit()
{
    const Remembered& r = state.remembered;
    const DialogHandle h = state.dialog;
    DlgAddPushButton(h, static_cast<int>(IDOK), RotateOk);
    DlgAddPushButton(h, static_cast<int>(IDCANCEL), Cancel);
    DlgAddRadioGroup(h, kRotateKeepCanvas, kRotateKeepCanvas, kRotateEnlargeCanvas, r.fit, nullptr);
    DlgAddRadioGroup(h, kRotateFreeAngle, kRotateFreeAngle, kRotateHalfTurn, r.angleKind, RotateKindChanged);
    DlgAddRadioGroup(h, kRotateClockwise, kRotateClockwise, kRotateCounterClockwise, r.direction, nullptr);
    DlgAddEditInteger(h, kRotateAngle, kRotateAngleMin, kRotateAngleMax, r.angle, kAngleScale, kAngleDigits,
                      kUnitNone, kUnitNone, nullptr, kNoBuddy);
    (void)DlgSetFixedDecimals(h, kRotateAngle, kAngleDecimals);
    RotateKindChanged();
}

// ---- resample ------------------------------------------------------------

void ResampleWidthChanged(int code)
{
    if (code != kDlgEditChanged || state.writing || state.building || !Get(kResampleKeepProportions))
        return;
    FollowSize(kResampleWidth, kResampleHeight, state.planeWidth, state.planeHeight);
}

void ResampleHeightChanged(int code)
{
    if (code != kDlgEditChanged || state.writing || state.building || !Get(kResampleKeepProportions))
        return;
    FollowSize(kResampleHeight, kResampleWidth, state.planeHeight, state.planeWidth);
}

// The sizes the width and the height take. With the proportions kept, a
// size is one whose partner is a size too: OK refuses 12 pixels of width
// that would make the height 9, and the range message names the widths
// that can be typed, rather than blame the height the user never touched.
void ResampleRanges()
{
    SizeRange width{kSizeMinPixels, kSizeMaxPixels}, height{kSizeMinPixels, kSizeMaxPixels};
    if (Get(kResampleKeepProportions)) {
        const SizeRange w = ResampleProportionalRange(state.planeWidth, state.planeHeight);
        const SizeRange h = ResampleProportionalRange(state.planeHeight, state.planeWidth);
        // A picture so thin that no size of one side gives a size of the
        // other: the full ranges stay, and the emptied partner is named.
        if (w.minimum <= w.maximum && h.minimum <= h.maximum) {
            width = w;
            height = h;
        }
    }
    (void)DlgSetMinimum(state.dialog, kResampleWidth, width.minimum);
    (void)DlgSetMaximum(state.dialog, kResampleWidth, width.maximum);
    (void)DlgSetMinimum(state.dialog, kResampleHeight, height.minimum);
    (void)DlgSetMaximum(state.dialog, kResampleHeight, height.maximum);
}

void ResampleProportionsChanged()
{
    ResampleRanges();
    if (Get(kResampleKeepProportions))
        FollowSize(kResampleWidth, kResampleHeight, state.planeWidth, state.planeHeight);
}

void ResampleUnits()
{
    SetUnits(kResampleUnits, {kResampleOldWidth, kResampleOldHeight, kResampleWidth, kResampleHeight},
             kResampleUnitNameFirst);
}

void ResampleOk()
{
    state.remembered.keepProportions = Get(kResampleKeepProportions) != 0;
    const std::int32_t w = Get(kResampleWidth), h = Get(kResampleHeight);
    Close();
    const ImageRecord& image = *state.image;
    if (w == state.planeWidth && h == state.planeHeight)
        return;
    const TransformGeometry g = TransformResampleGeometry(image, w, h);
    // The scale travels in 16 bits: an enlargement past 127 times is refused.
    if (g.scaleX > kTransformScaleMax || g.scaleY > kTransformScaleMax || g.scaleX < 1 || g.scaleY < 1)
        return;
    state.result = {true, g, rid::str::kProgressResize};
}

void ResampleInit()
{
    const DialogHandle h = state.dialog;
    const ImageRecord& image = *state.image;
    const ImageBuffer& b = image.buffers[0];
    state.building = true;
    DlgAddPushButton(h, static_cast<int>(IDOK), ResampleOk);
    DlgAddPushButton(h, static_cast<int>(IDCANCEL), Cancel);
    AddSize(kResampleOldWidth, state.planeWidth, b.resolutionX, false, nullptr);
    AddSize(kResampleOldHeight, state.planeHeight, b.resolutionY, false, nullptr);
    AddSize(kResampleWidth, state.planeWidth, b.resolutionX, true, ResampleWidthChanged);
    AddSize(kResampleHeight, state.planeHeight, b.resolutionY, true, ResampleHeightChanged);
    AddUnitNames(kResampleUnitNameFirst, LengthUnit());
    DlgAddLengthUnitCombo(h, kResampleUnits, LengthUnit(), ResampleUnits);
    DlgAddCheckBox(h, kResampleKeepProportions, state.remembered.keepProportions ? 1 : 0,
                   ResampleProportionsChanged);
    ResampleRanges();
    state.building = false;
}

// ---- canvas --------------------------------------------------------------

void CanvasUnits()
{
    SetUnits(kCanvasUnits, {kCanvasOldWidth, kCanvasOldHeight, kCanvasWidth, kCanvasHeight}, kCanvasUnitNameFirst);
}

void CanvasOk()
{
    state.remembered.anchor = Get(kCanvasTopLeft);
    const std::int32_t w = Get(kCanvasWidth), h = Get(kCanvasHeight);
    Close();
    const ImageRecord& image = *state.image;
    if (w == image.width && h == image.height)
        return;
    state.result = {true, TransformCanvasGeometry(image, w, h, state.remembered.anchor == kCanvasCentre),
                    rid::str::kProgressResize};
}

void CanvasInit()
{
    const DialogHandle h = state.dialog;
    const ImageRecord& image = *state.image;
    const ImageBuffer& b = image.buffers[0];
    DlgAddPushButton(h, static_cast<int>(IDOK), CanvasOk);
    DlgAddPushButton(h, static_cast<int>(IDCANCEL), Cancel);
    AddSize(kCanvasOldWidth, image.width, b.resolutionX, false, nullptr);
    AddSize(kCanvasOldHeight, image.height, b.resolutionY, false, nullptr);
    AddSize(kCanvasWidth, image.width, b.resolutionX, true, nullptr);
    AddSize(kCanvasHeight, image.height, b.resolutionY, true, nullptr);
    AddUnitNames(kCanvasUnitNameFirst, LengthUnit());
    DlgAddLengthUnitCombo(h, kCanvasUnits, LengthUnit(), CanvasUnits);
    DlgAddRadioGroup(h, kCanvasTopLeft, kCanvasTopLeft, kCanvasCentre, state.remembered.anchor, nullptr);
}

// ---- resolution ----------------------------------------------------------

UnitCode ResolutionUnit() { return state.resolutionUnit; }

void ResolutionChanged(int from, int to, int code)
{
    if (code != kDlgEditChanged || state.writing || state.building || !Get(kResolutionLinked))
        return;
    // Every figure typed is copied, one out of range too (OK refuses both),
    // rather than leave the last figure in range on the other side; a field
    // holding no resolution empties its partner.
    if (const std::int32_t typed = Get(from); typed > 0) {
        SetLinked(to, typed);
    } else if (!state.writing) {
        state.writing = true;
        (void)DlgSetItemWindowText(state.dialog, to, "");
        state.writing = false;
    }
}

void ResolutionLinkChanged()
{
    if (Get(kResolutionLinked))
        SetLinked(kResolutionY, Get(kResolutionX));
}

void ResolutionUnits()
{
    const UnitCode unit = DlgGetResolutionUnit(state.dialog, kResolutionUnits);
    for (const int id : {kResolutionOldX, kResolutionOldY, kResolutionX, kResolutionY})
        DlgSetItemUnits(state.dialog, id, unit);
    SetUnitNames(kResolutionUnitNameFirst, unit);
}

// The picture keeps whole pixels per inch: the nearest to the figure typed
// (118.11 per centimetre, which 300 per inch show as, is 299.9994 per inch).
std::int32_t WholeResolution(std::int32_t thousandths) { return (thousandths + kThousandths / 2) / kThousandths; }

void ResolutionOk()
{
    const std::int32_t x = WholeResolution(Get(kResolutionX)), y = WholeResolution(Get(kResolutionY));
    state.remembered.resolutionUnit = DlgGetResolutionUnit(state.dialog, kResolutionUnits);
    state.remembered.resolutionLinked = Get(kResolutionLinked) != 0;
    Close();
    // Nothing the view must do: the pixels stay.
    (void)ImageSetResolution(state.image, x, y);
}

void AddResolution(int id, std::int32_t dpi, bool editable, DlgCodeCallback callback)
{
    if (editable) {
        // The picture's own resolution is always one the field takes, so
        // that OK with it changes nothing, even one a file brought from
        // outside the usual range.
        const auto [low, high] = ResolutionRangeOf(dpi);
        DlgAddEditInteger(state.dialog, id, low * kThousandths, high * kThousandths, dpi * kThousandths, kThousandths,
                          kResolutionDigits, kUnitPixelsPerInch, ResolutionUnit(), callback, kNoBuddy);
        DlgTellEveryChange(state.dialog, id);
    } else
        DlgAddStaticInteger(state.dialog, id, dpi * kThousandths, kThousandths, kResolutionDigits,
                            kUnitPixelsPerInch, ResolutionUnit(), nullptr);
}

void ResolutionInit()
{
    const DialogHandle h = state.dialog;
    const ImageBuffer& b = state.image->buffers[0];
    const Remembered& r = state.remembered;
    state.resolutionUnit = r.resolutionUnit.value_or(UnitsResolutionDefault(LengthUnit()));
    state.building = true;
    DlgAddPushButton(h, static_cast<int>(IDOK), ResolutionOk);
    DlgAddPushButton(h, static_cast<int>(IDCANCEL), Cancel);
    AddResolution(kResolutionOldX, b.resolutionX, false, nullptr);
    AddResolution(kResolutionOldY, b.resolutionY, false, nullptr);
    AddResolution(kResolutionX, b.resolutionX, true,
                  [](int code) { ResolutionChanged(kResolutionX, kResolutionY, code); });
    AddResolution(kResolutionY, b.resolutionY, true,
                  [](int code) { ResolutionChanged(kResolutionY, kResolutionX, code); });
    AddUnitNames(kResolutionUnitNameFirst, ResolutionUnit());
    DlgAddResolutionUnitCombo(h, kResolutionUnits, ResolutionUnit(), ResolutionUnits);
    DlgAddCheckBox(h, kResolutionLinked, r.resolutionLinked.value_or(b.resolutionX == b.resolutionY) ? 1 : 0,
                   ResolutionLinkChanged);
    state.building = false;
}

// ---- print size ----------------------------------------------------------

// The new print size is a length, kept in thousandths of a point whatever
// unit shows it: a size typed in centimetres is the size the resolution is
// made from, not the whole pixels it would make at the old resolution.
constexpr std::int32_t kPrintLengthScale = 1000;
constexpr double kPrintLengthPerInch = 72.0 * kPrintLengthScale;

struct PrintAxis {
    std::int32_t pixels;
    std::int32_t resolution;  // pixels per inch
};

PrintAxis PrintAcross() { return {state.image->width, state.image->buffers[0].resolutionX}; }
PrintAxis PrintDown() { return {state.image->height, state.image->buffers[0].resolutionY}; }

std::int32_t PrintLengthNow(const PrintAxis& a)
{
    return static_cast<std::int32_t>(std::lround(a.pixels * kPrintLengthPerInch / std::max(a.resolution, 1)));
}

// The factor by which both resolutions may change: each stays within the
// resolutions a picture takes, or between them and the one it has (a file
// may bring 3000 or 50 pixels per inch). Its own print size is always one
// the dialog takes, so OK with it, in any unit, changes nothing.
std::pair<double, double> PrintFactorRange()
{
    const double x = std::max<std::int32_t>(PrintAcross().resolution, 1);
    const double y = std::max<std::int32_t>(PrintDown().resolution, 1);
    const auto [lowX, highX] = ResolutionRangeOf(static_cast<std::int32_t>(x));
    const auto [lowY, highY] = ResolutionRangeOf(static_cast<std::int32_t>(y));
    return {std::max(lowX / x, lowY / y), std::min(highX / x, highY / y)};
}

// The lengths an axis can print at: the picture's pixels over the highest
// and the lowest resolution the factor allows.
SizeRange PrintLengthRange(const PrintAxis& a)
{
    const auto [low, high] = PrintFactorRange();
    const double base = a.pixels * kPrintLengthPerInch / std::max(a.resolution, 1);
    // A hair inside each end: the floating arithmetic must not push an end
    // that is exact (30 thousandths of a point a pixel at the highest
    // resolution) one step outside.
    return {static_cast<std::int32_t>(std::ceil(base / high - 1e-6)),
            static_cast<std::int32_t>(std::floor(base / low + 1e-6))};
}

// The other side follows a length typed in proportion. Outside the lengths
// it can take (the typed one is then refused too), it is emptied rather than
// show a length made up for it; at the ends, the rounding of the proportion
// keeps it inside.
void PrintFollow(int from, int to)
{
    if (state.writing)
        return;
    const bool across = from == kPrintWidth;
    const PrintAxis a = across ? PrintAcross() : PrintDown(), b = across ? PrintDown() : PrintAcross();
    const std::int32_t typed = Get(from);
    const SizeRange own = PrintLengthRange(a), other = PrintLengthRange(b);
    state.writing = true;
    if (typed >= own.minimum && typed <= own.maximum && a.pixels > 0) {
        const double linked = typed * (static_cast<double>(b.pixels) * a.resolution) /
                              (static_cast<double>(a.pixels) * std::max(b.resolution, 1));
        DlgSetInt(state.dialog, to,
                  std::clamp(static_cast<std::int32_t>(std::lround(linked)), other.minimum, other.maximum));
    } else {
        (void)DlgSetItemWindowText(state.dialog, to, "");
    }
    state.writing = false;
}

void PrintChanged(int from, int to, int code)
{
    if (code != kDlgEditChanged || state.writing || state.building)
        return;
    PrintFollow(from, to);
}

void PrintUnits()
{
    SetUnits(kPrintUnits, {kPrintOldWidth, kPrintOldHeight, kPrintWidth, kPrintHeight}, kPrintUnitNameFirst);
}

void PrintOk()
{
    const std::int32_t typed = Get(kPrintWidth);
    Close();
    const PrintAxis across = PrintAcross(), down = PrintDown();
    if (typed == PrintLengthNow(across) || typed <= 0)
        return;
    // The width's ratio serves both directions: the proportions are kept.
    // The picture keeps whole pixels per inch: the nearest to the length
    // typed, which OK has found within the lengths it can take.
    const double factor = across.pixels * kPrintLengthPerInch / typed / std::max(across.resolution, 1);
    const auto x = static_cast<std::int32_t>(std::lround(across.resolution * factor));
    const auto y = static_cast<std::int32_t>(std::lround(down.resolution * factor));
    (void)ImageSetResolution(state.image, x, y);
}

void AddPrintLength(int id, const PrintAxis& axis, DlgCodeCallback callback)
{
    const SizeRange range = PrintLengthRange(axis);
    DlgAddEditInteger(state.dialog, id, range.minimum, range.maximum, PrintLengthNow(axis), kPrintLengthScale,
                      kSizeDigits, kUnitPoints, LengthUnit(), callback, kNoBuddy);
    // In pixels a length shows the pixels it covers at the resolution now.
    DlgSetItemResolution(state.dialog, id, ResolutionOf(axis.resolution));
    (void)DlgSetFixedDecimals(state.dialog, id, kSizeDecimals);
    DlgTellEveryChange(state.dialog, id);
}

void PrintInit()
{
    const DialogHandle h = state.dialog;
    const ImageRecord& image = *state.image;
    const ImageBuffer& b = image.buffers[0];
    state.building = true;
    DlgAddPushButton(h, static_cast<int>(IDOK), PrintOk);
    DlgAddPushButton(h, static_cast<int>(IDCANCEL), Cancel);
    AddSize(kPrintOldWidth, image.width, b.resolutionX, false, nullptr);
    AddSize(kPrintOldHeight, image.height, b.resolutionY, false, nullptr);
    AddPrintLength(kPrintWidth, PrintAcross(), [](int code) { PrintChanged(kPrintWidth, kPrintHeight, code); });
    AddPrintLength(kPrintHeight, PrintDown(), [](int code) { PrintChanged(kPrintHeight, kPrintWidth, code); });
    AddUnitNames(kPrintUnitNameFirst, LengthUnit());
    DlgAddLengthUnitCombo(h, kPrintUnits, LengthUnit(), PrintUnits);
    state.building = false;
}

struct DialogRow {
    int code;
    std::int16_t templateId;
    DlgCallback init;
};
constexpr DialogRow kDialogs[] = {
    {kSizeRotate, kRotateTemplate, &RotateInit},
    {kSizeResample, kResampleTemplate, &ResampleInit},
    {kSizeCanvas, kCanvasTemplate, &CanvasInit},
    {kSizeResolution, kResolutionTemplate, &ResolutionInit},
    {kSizePrint, kPrintSizeTemplate, &PrintInit},
};

}  // namespace

std::int32_t ResampleLinked(std::int32_t size, std::int32_t oldSize, std::int32_t otherOld)
{
    if (oldSize <= 0)
        return size;
    // Not held to the sizes the dialogs take: a size out of range shows as
    // what it is, and OK refuses it.
    const std::int64_t v = (std::int64_t{size} * otherOld + oldSize / 2) / oldSize;
    return static_cast<std::int32_t>(
        std::clamp<std::int64_t>(v, std::numeric_limits<std::int32_t>::min(), std::numeric_limits<std::int32_t>::max()));
}

SizeRange ResampleProportionalRange(std::int32_t oldSize, std::int32_t otherOld)
{
    // The partner grows with the size (never falls): the ends are found by
    // halving, with the very arithmetic that links the two.
    const auto first = [&](auto holds) {
        std::int32_t low = kSizeMinPixels, high = kSizeMaxPixels + 1;
        while (low < high) {
            const std::int32_t mid = low + (high - low) / 2;
            if (holds(ResampleLinked(mid, oldSize, otherOld)))
                high = mid;
            else
                low = mid + 1;
        }
        return low;
    };
    const std::int32_t lowest = first([](std::int32_t linked) { return linked >= kSizeMinPixels; });
    const std::int32_t highest = first([](std::int32_t linked) { return linked > kSizeMaxPixels; }) - 1;
    return {lowest, highest};
}

Status ImageSetResolution(ImageRecord* image, std::int32_t x, std::int32_t y)
{
    if (!image)
        return kTransformBadGeometry;
    ImageBuffer& b = image->buffers[0];
    const auto [lowX, highX] = ResolutionRangeOf(b.resolutionX);
    const auto [lowY, highY] = ResolutionRangeOf(b.resolutionY);
    x = std::clamp<std::int32_t>(x, lowX, highX);
    y = std::clamp<std::int32_t>(y, lowY, highY);
    if (x == b.resolutionX && y == b.resolutionY && x == image->resolutionX && y == image->resolutionY)
        return kStatusOk;
    if (const Status s = UndoBeginChange(image, kSizeResolution, 0, true); s != kStatusOk)
        return s < 0 ? s : kStatusNoMemory;
    image->modified = 1;
    // The record and its buffer agree, and the physical size follows.
    image->resolutionX = static_cast<std::int16_t>(x);
    image->resolutionY = static_cast<std::int16_t>(y);
    b.resolutionX = static_cast<std::uint16_t>(x);
    b.resolutionY = static_cast<std::uint16_t>(y);
    image->physicalWidth = static_cast<std::int16_t>(
        std::min<std::int32_t>(std::int32_t{image->width} * kTwipsPerInch / x, 32767));
    image->physicalHeight = static_cast<std::int16_t>(
        std::min<std::int32_t>(std::int32_t{image->height} * kTwipsPerInch / y, 32767));
    return kStatusOk;
}

SizeDialogResult ImageSizeDialog(ViewContext* view, int code)
{
    state.result = {};
    // A new canvas is the whole picture's: it waits until a floating piece is placed.
    if (!view || !view->image || (code == kSizeCanvas && ImageHasFloating(view->image)))
        return {};
    const DialogRow* row = nullptr;
    for (const DialogRow& r : kDialogs)
        if (r.code == code)
            row = &r;
    if (!row)
        return {};
    state.view = view;
    state.image = view->image;
    state.code = code;
    const Rect16 plane = TransformPlaneRect(*view->image, nullptr);
    state.planeWidth = plane.Width();
    state.planeHeight = plane.Height();
    state.savedMaskField = SelectionSetMaskField(state.image, 0);
    state.lengthUnit = PreferredLengthUnit();
    state.dialog = DlgCreate(0, row->templateId, row->init);
    if (static_cast<std::int32_t>(state.dialog) < 0) {
        PutMaskFieldBack();
        return {};
    }
    (void)DlgRunModal(state.dialog, row->templateId, 0, 1);
    // A run that could not start leaves its record behind.
    if (DlgGetRecord(state.dialog))
        DlgClose(state.dialog);
    PutMaskFieldBack();
    ProgressUpdate(kProgressEnd, 0);
    SizeDialogResult result = state.result;
    state.view = nullptr;
    state.image = nullptr;
    state.result = {};
    return result;
}

void SizeDialogsResetForTests() { state = State{}; }
