#include "operations/ui/option_dialogs.h"

#include <algorithm>

#include "dialogs/dialog.h"
#include "dialogs/dialog_drawing.h"
#include "document/image_record.h"
#include "operations/effect_layer.h"
#include "paint/line_stepper.h"
#include "core/option_record.h"
#include "core/print_options.h"
#include "core/progress.h"
#include "core/ui_state.h"
#include "store/separation.h"
#include "view/display_blit.h"
#include "view/display_rows.h"

namespace {

constexpr std::int16_t kToneMin = -40;
constexpr std::int16_t kToneMax = 40;
constexpr std::int16_t kImpurityMax = 100;
constexpr std::int16_t kCoefficientLimit = 127;
constexpr std::int16_t kDivisorMin = 1;
constexpr std::int16_t kDivisorMax = 511;
constexpr std::int16_t kOffsetLimit = 255;
constexpr std::int16_t kAmountMax = 100;
constexpr std::int16_t kNoiseLevelLow = 16;
constexpr std::int16_t kNoiseLevelMedium = 32;
constexpr std::int16_t kNoiseLevelHigh = 64;
constexpr Status kStatusCancelButton = 1;

struct EmbossLimits {
    std::int16_t minimum;
    std::int16_t maximum;
};
constexpr EmbossLimits kEmbossLimits[4] = {{3, 7}, {1, 100}, {0, 100}, {-180, 180}};

MatrixParams StartMatrix()
{
    MatrixParams m;
    m.coefficients[12] = 12;
    for (int i : {7, 11, 13, 17})
        m.coefficients[static_cast<std::size_t>(i)] = -1;
    return m;
}

struct State {
    OptionDialogHooks hooks;
    DialogHandle separation = 0;
    DialogHandle inkSet = 0;
    DialogHandle impurities = 0;

    int kind = 0;
    OptionApplyCallback apply = nullptr;
    DialogHandle dialog = 0;
    std::int16_t templateId = 0;
    Status status = 0;
    int labelId = 0;
    std::int16_t shownValue = 0;
    OptionDialogKept kept = [] {
        OptionDialogKept k;
        k.matrix = StartMatrix();
        return k;
    }();
};

State& S()
{
    static State s;
    return s;
}

SeparationMirror Mirror()
{
    OptionRecord* o = OptionsGet();
    return SeparationMirror{&o->separationValues, &o->separationDialogValues};
}

void AddInteger(DialogHandle h, int id, int minimum, int maximum, int value)
{
    DlgAddEditInteger(h, id, minimum, maximum, value, 1, 0, kUnitNone, kUnitNone, nullptr, 0);
}

std::int16_t Get16(DialogHandle h, int id) { return static_cast<std::int16_t>(DlgGetInt(h, id)); }

// Runs a separation dialog on its own handle variable; nothing when it cannot be made.
void RunModal(DialogHandle State::*handle, std::int16_t templateId, DlgCallback init)
{
    State& s = S();
    s.*handle = DlgCreate(0, templateId, init);
    if ((s.*handle >> 16) != kDlgKindRecorded) {
        s.*handle = 0;
        return;
    }
    DlgRunModal(s.*handle, templateId, 0, 1);
    // A run that failed leaves its record behind.
    if (s.*handle != 0 && DlgGetRecord(s.*handle))
        DlgClose(s.*handle);
    s.*handle = 0;
}

void CloseOwn(DialogHandle State::*handle)
{
    DlgClose(S().*handle);
    S().*handle = 0;
}

// ---- black generation (270) ----

void SeparationOk()
{
    const DialogHandle h = S().separation;
    PrintOptionRecord& record = *PrintOptionsGet();
    PrintSetSeparationValues(record, Get16(h, kSeparationBlackGeneration), Get16(h, kSeparationBlackStrength),
        Get16(h, kSeparationThirdValue), Mirror());
    if (const Status built = BuildSeparationTables(record); built < 0)
        ShowStatusError(built);
    CloseOwn(&State::separation);
}

void SeparationInit()
{
    const DialogHandle h = S().separation;
    const PrintOptionRecord& r = *PrintOptionsGet();
    DlgAddComboStringRange(h, kSeparationBlackGeneration, kBlackGenerationStrings, kBlackGenerationStrings,
        kBlackGenerationStrings + 4, r.black_generation, nullptr);
    AddInteger(h, kSeparationBlackStrength, kBlackStrengthMin, kBlackStrengthMax, r.black_strength);
    AddInteger(h, kSeparationThirdValue, kThirdValueMin, kThirdValueMax, r.third_separation_value);
    DlgAddPushButton(h, static_cast<int>(IDOK), SeparationOk);
    DlgAddPushButton(h, static_cast<int>(IDCANCEL), [] { CloseOwn(&State::separation); });
}

// ---- ink set (274) ----

void InkSetChanged()
{
    if (DlgGetInt(S().inkSet, kInkSetCombo) != kInkSetCustom)
        return;
    InkImpuritiesDialogRun();
    // The impurities entered replace the preset: the ink set dialog goes
    // without storing its own values.
    CloseOwn(&State::inkSet);
}

void InkSetOk()
{
    const DialogHandle h = S().inkSet;
    PrintOptionRecord& record = *PrintOptionsGet();
    PrintSetSeparationMode(record, Get16(h, kInkSetCombo), Get16(h, kInkSetTonePercent), Mirror());
    if (const Status built = BuildSeparationTables(record); built < 0)
        ShowStatusError(built);
    CloseOwn(&State::inkSet);
}

void InkSetInit()
{
    const DialogHandle h = S().inkSet;
    const PrintOptionRecord& r = *PrintOptionsGet();
    DlgAddComboStringRange(h, kInkSetCombo, kInkSetStrings, kInkSetStrings, kInkSetStrings + 4,
        r.ink_set < 0 ? 1 : r.ink_set, InkSetChanged);
    AddInteger(h, kInkSetTonePercent, kToneMin, kToneMax, r.tone_percent);
    DlgAddPushButton(h, static_cast<int>(IDOK), InkSetOk);
    DlgAddPushButton(h, static_cast<int>(IDCANCEL), [] { CloseOwn(&State::inkSet); });
}

// ---- ink impurities (403) ----

void ImpuritiesOk()
{
    const DialogHandle h = S().impurities;
    PrintOptionRecord& record = *PrintOptionsGet();
    OptionRecord* options = OptionsGet();
    for (int i = 0; i < kImpurityCount; ++i) {
        const std::int16_t v = Get16(h, kInkImpurityFirst + i);
        record.impurities[static_cast<std::size_t>(i)] = v;
        options->separationDialogValues[static_cast<std::size_t>(i)] = v;
    }
    if (const Status built = BuildSeparationTables(record); built < 0)
        ShowStatusError(built);
    CloseOwn(&State::impurities);
}

void ImpuritiesInit()
{
    const DialogHandle h = S().impurities;
    const PrintOptionRecord& r = *PrintOptionsGet();
    for (int i = 0; i < kImpurityCount; ++i)
        AddInteger(h, kInkImpurityFirst + i, 0, kImpurityMax, r.impurities[static_cast<std::size_t>(i)]);
    DlgAddPushButton(h, static_cast<int>(IDOK), ImpuritiesOk);
    DlgAddPushButton(h, static_cast<int>(IDCANCEL), [] { CloseOwn(&State::impurities); });
}

// ---- parameter dialogs ----

void ParamCancel()
{
    State& s = S();
    s.status = kStatusCancelButton;
    DlgClose(s.dialog);
}

template <typename T>
void CallBack(std::int16_t id, const T& block)
{
    State& s = S();
    s.status = s.apply ? s.apply(id, std::as_bytes(std::span<const T, 1>(&block, 1))) : kStatusOk;
}

void AddLabel(int id) { DlgAddStaticText(S().dialog, id, nullptr, kDlgTextHeading, nullptr); }

void AddButtons(DlgCallback ok)
{
    DlgAddPushButton(S().dialog, static_cast<int>(IDOK), ok);
    DlgAddPushButton(S().dialog, static_cast<int>(IDCANCEL), ParamCancel);
}

void MatrixOk()
{
    State& s = S();
    const DialogHandle h = s.dialog;
    MatrixParams& m = s.kept.matrix;
    for (std::size_t i = 0; i < m.coefficients.size(); ++i)
        m.coefficients[i] = Get16(h, kParamFirst + static_cast<int>(i));
    m.divisor = Get16(h, kMatrixDivisor);
    m.offset = Get16(h, kMatrixOffset);
    DlgClose(h);
    CallBack(kEffectMatrix, m);
}

void MatrixInit()
{
    const State& s = S();
    const MatrixParams& m = s.kept.matrix;
    AddLabel(kMatrixLabel);
    for (std::size_t i = 0; i < m.coefficients.size(); ++i)
        AddInteger(
            s.dialog, kParamFirst + static_cast<int>(i), -kCoefficientLimit, kCoefficientLimit, m.coefficients[i]);
    AddInteger(s.dialog, kMatrixDivisor, kDivisorMin, kDivisorMax, m.divisor);
    AddInteger(s.dialog, kMatrixOffset, -kOffsetLimit, kOffsetLimit, m.offset);
    AddButtons(MatrixOk);
}

// The emboss taps of a light from the angle, as the painting engine snaps a
// line across the kernel's grid.
void SnapEmbossTaps(EmbossParams& block, std::int16_t size, std::int16_t gain, std::int16_t bias, std::int16_t angle)
{
    SnappedLine line;
    SnapAngleToSteps(&line, size, gain, bias, angle);
    block = {line.n, line.strength, line.amount, line.startRow, line.startColumn, line.endRow, line.endColumn};
}

void EmbossOk()
{
    State& s = S();
    const DialogHandle h = s.dialog;
    auto& v = s.kept.emboss;
    for (std::size_t i = 0; i < v.size(); ++i)
        v[i] = Get16(h, kParamFirst + static_cast<int>(i));
    DlgClose(h);
    s.kept.embossBlock = EmbossParams{};
    (s.hooks.snapAngleToSteps ? s.hooks.snapAngleToSteps : &SnapEmbossTaps)(s.kept.embossBlock, v[0], v[1], v[2],
                                                                            v[3]);
    CallBack(kEffectEmboss, s.kept.embossBlock);
}

void EmbossInit()
{
    const State& s = S();
    AddLabel(kEmbossLabel);
    for (std::size_t i = 0; i < s.kept.emboss.size(); ++i)
        AddInteger(s.dialog, kParamFirst + static_cast<int>(i), kEmbossLimits[i].minimum, kEmbossLimits[i].maximum,
            s.kept.emboss[i]);
    AddButtons(EmbossOk);
}

struct AmountKind {
    int kind;
    std::int16_t OptionDialogKept::*value;
    std::int16_t effect;
};
constexpr AmountKind kAmountKinds[] = {
    {kDialogMosaic, &OptionDialogKept::mosaic, kEffectMosaic},
    {kDialogZigZag, &OptionDialogKept::zigzag, kEffectZigZag},
    {kDialogQuake, &OptionDialogKept::quake, kEffectQuake},
};

const AmountKind* AmountOf(int kind)
{
    for (const AmountKind& a : kAmountKinds)
        if (a.kind == kind)
            return &a;
    return nullptr;
}

void AmountOk()
{
    State& s = S();
    const std::int32_t value = DlgGetInt(s.dialog, kAmountValue);
    if (value <= 0) {
        ParamCancel();
        return;
    }
    DlgClose(s.dialog);
    const AmountKind* a = AmountOf(s.kind);
    std::int16_t& kept = s.kept.*(a->value);
    kept = static_cast<std::int16_t>(std::min<std::int32_t>(value, kAmountMax));
    CallBack(a->effect, kept);
}

void AmountInit()
{
    const State& s = S();
    AddLabel(s.labelId);
    AddInteger(s.dialog, kAmountValue, 0, kAmountMax, s.shownValue);
    AddButtons(AmountOk);
}

void NoiseOk()
{
    State& s = S();
    s.kept.noiseButton = static_cast<std::int16_t>(DlgGetInt(s.dialog, kNoiseLow));
    s.kept.noiseLevel = s.kept.noiseButton == kNoiseLow ? kNoiseLevelLow
        : s.kept.noiseButton == kNoiseMedium            ? kNoiseLevelMedium
                                                        : kNoiseLevelHigh;
    DlgClose(s.dialog);
    CallBack(kEffectAddNoise, s.kept.noiseLevel);
}

void NoiseInit()
{
    const State& s = S();
    AddLabel(kNoiseLabel);
    DlgAddRadioGroup(s.dialog, kNoiseLow, kNoiseLow, kNoiseHigh, s.kept.noiseButton, nullptr);
    AddButtons(NoiseOk);
}

}  // namespace

void OptionDialogsSetHooks(const OptionDialogHooks& hooks) { S().hooks = hooks; }

void SeparationDialogRun() { RunModal(&State::separation, kSeparationTemplate, SeparationInit); }
void InkSetDialogRun() { RunModal(&State::inkSet, kInkSetTemplate, InkSetInit); }
void InkImpuritiesDialogRun() { RunModal(&State::impurities, kInkImpuritiesTemplate, ImpuritiesInit); }

Status OptionDialogs243Run(int kind, OptionApplyCallback apply)
{
    State& s = S();
    s.kind = kind;
    s.apply = apply;
    s.status = 0;
    DlgCallback init = nullptr;
    switch (kind) {
    case kDialogMatrix:
        s.templateId = kMatrixTemplate;
        init = MatrixInit;
        break;
    case kDialogEmboss:
        s.templateId = kEmbossTemplate;
        init = EmbossInit;
        break;
    case kDialogMosaic:
    case kDialogZigZag:
    case kDialogQuake:
        s.templateId = kind == kDialogMosaic ? kMosaicTemplate
            : kind == kDialogZigZag          ? kZigZagTemplate
                                             : kQuakeTemplate;
        init = AmountInit;
        s.labelId = kAmountLabel;
        s.shownValue = s.kept.*(AmountOf(kind)->value);
        break;
    case kDialogAddNoise:
        s.templateId = kAddNoiseTemplate;
        init = NoiseInit;
        break;
    default:
        return 0;
    }
    s.dialog = DlgCreate(0, s.templateId, init);
    if ((s.dialog >> 16) != kDlgKindRecorded) {
        s.status = -1;
        return -1;
    }
    DlgRunModal(s.dialog, s.templateId, 0, 1);
    if (DlgGetRecord(s.dialog))
        DlgClose(s.dialog);
    s.dialog = 0;
    return s.status;
}

const OptionDialogKept& OptionDialogsKept() { return S().kept; }

PreviewBox* PreviewBoxInit(PreviewBox* box, DialogHandle dialog, int itemId, const ImageBuffer* buffer)
{
    box->itemRect = Rect16{};
    box->drawRect = Rect16{};
    box->dialog = dialog;
    box->itemId = static_cast<std::int16_t>(itemId);
    box->buffer = buffer;
    box->pixels = 0;
    Rect16 item;
    if (DlgGetItemRect(dialog, itemId, item) == kStatusOk)
        box->itemRect = Rect16{static_cast<std::int16_t>(item.left + 1), static_cast<std::int16_t>(item.top + 1),
            static_cast<std::int16_t>(item.right - 1), static_cast<std::int16_t>(item.bottom - 1)};
    box->bounds = buffer ? buffer->bounds : Rect16{};
    PreviewBoxRender(box);
    return box;
}

void PreviewBoxRender(PreviewBox* box)
{
    // The picture is placed from the buffer's bounds: right where the item
    // sits at the dialog's client origin, as in the full-screen view.
    box->drawRect = box->bounds;
    PreviewBoxFree(box);
    if (!box->buffer)
        return;
    const int width = box->buffer->width;
    const int height = box->buffer->height;
    const int itemWidth = box->itemRect.right - box->itemRect.left;
    const int itemHeight = box->itemRect.bottom - box->itemRect.top;
    Rect16& d = box->drawRect;
    if (itemWidth > box->bounds.right - box->bounds.left) {
        d.left = static_cast<std::int16_t>(box->bounds.left + (itemWidth - width) / 2);
        d.right = static_cast<std::int16_t>(d.left + width);
    }
    if (itemHeight > box->bounds.bottom - box->bounds.top) {
        d.top = static_cast<std::int16_t>(box->bounds.top + (itemHeight - height) / 2);
        d.bottom = static_cast<std::int16_t>(d.top + height);
    }
    const Rect16 source{0, 0, static_cast<std::int16_t>(width), static_cast<std::int16_t>(height)};
    const Rect16 destination{
        0, 0, static_cast<std::int16_t>(d.right - d.left), static_cast<std::int16_t>(d.bottom - d.top)};
    ProgressUpdate(1, 0);
    box->pixels = S().hooks.renderRegion32 ? S().hooks.renderRegion32(*box->buffer, source, destination, 1)
                                           : RenderRegion32(*box->buffer, source, 1);
    ProgressUpdate(0, 0);
}

void PreviewBoxPaint(PreviewBox* box)
{
    if (!box->pixels || !box->buffer)
        return;
    ViewContext view{};
    view.window = reinterpret_cast<void*>(static_cast<std::uintptr_t>(DlgGetHwnd(box->dialog)));
    view.image = GetCurrentImage();
    view.frame = Rect16{0, 0, 640, 480};
    DlgBeginDraw(box->dialog);
    DlgFillFace(box->dialog, box->itemRect.left, box->itemRect.top, box->itemRect.right, box->itemRect.bottom);
    DlgEndDraw(box->dialog);

    const BlockLockGuard lock(box->pixels);
    if (!lock.get())
        return;
    const bool grey = box->buffer->depth < 24;
    RowBlock rows;
    rows.width = static_cast<std::uint16_t>(box->drawRect.right - box->drawRect.left);
    rows.rows = static_cast<std::uint16_t>(box->drawRect.bottom - box->drawRect.top);
    rows.depth = grey ? 8 : 24;
    rows.rowBytes = static_cast<std::uint16_t>(rows.width * (grey ? 1 : 3));
    rows.data = lock.as<const std::uint8_t>();
    if (DisplayImageRows(&view, rows, false) != kStatusOk)
        return;
    DisplayImageRowsNext(&view, rows, box->drawRect.left, box->drawRect.top);
    DisplayImageRowsEnd(&view);
}

void PreviewBoxFree(PreviewBox* box)
{
    if (box->pixels)
        BlockFree(box->pixels);
    box->pixels = 0;
}

void OptionDialogsResetForTests() { S() = State{}; }
