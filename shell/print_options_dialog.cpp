/*
 * Runs two modal dialogs, one for halftone screens and one for transfer curves, on state kept at
 * file level. Each entry function at the end hands Run a template and an init function, which
 * reads the stored values, fills the controls and attaches the callbacks. The callbacks take no
 * dialog argument and reach the controls through g_dialog, so one dialog can be up at a time. OK
 * reads the controls back and stores them before closing; Cancel closes without storing.
 */
#include "shell/print_options_dialog.h"

#include <algorithm>

#include "core/option_record.h"
#include "devices/halftone_screens.h"
#include "devices/transfer_curves.h"
#include "dialogs/dialog.h"
#include "platform/window.h"

namespace {

constexpr int kScaleOne = 1;
// Plate frequencies and angles are whole numbers in hundredths: 4743 is shown as 47.43. The
// largest frequency, 250.00, is 25000 and still fits the 16-bit fields of HalftoneScreens.
constexpr int kScaleHundredths = 100;
constexpr int kNoDecimals = 0;
constexpr int kHundredthsDecimals = 2;
// Digits in all of the largest frequency (250.00) and angle (90.00).
constexpr int kFrequencyDigits = 5;
constexpr int kAngleDigits = 4;

// Zero while no dialog runs. The init functions and callbacks read it, so it has to hold the new
// handle before the dialog starts.
DialogHandle g_dialog = 0;
// Index into kScreenResolutions, kept within 0 to kScreenResolutionCount - 1 by the clamp in
// OnResolution.
int g_resolutionIndex = 0;
// The ruling the plate fields were last filled for: a ruling typed since
// and confirmed with Enter still fills them before OK stores them.
int g_rulingShown = 0;
// The working copy of the curves; InitTransfer starts it afresh, so edits dropped by Cancel do not
// come back at the next opening.
TransferEdit g_transfer;

// Runs the dialog of the template; the item callbacks store on OK.
void Run(std::int16_t templateId, DlgCallback init)
{
    g_dialog = DlgCreate(0, templateId, init);
    // The upper 16 bits of a handle give its kind. A handle of another kind is not run, and
    // g_dialog returns to zero.
    if ((g_dialog >> 16) != kDlgKindRecorded) {
        g_dialog = 0;
        return;
    }
    (void)DlgRunModal(g_dialog, templateId, static_cast<std::uint32_t>(GetMainWindow()), 1);
    g_dialog = 0;
}

void OnCancel() { (void)DlgClose(g_dialog); }

// ---- Halftone screens ----

ScreenChoice Choice()
{
    // A radio group's value is the id of the chosen button, so subtracting the first id gives the
    // choice: 12328 - 12326 = 2. The clamp keeps any other value inside the four choices.
    return static_cast<ScreenChoice>(std::clamp(DlgGetInt(g_dialog, kScreenCustom) - kScreenCustom, 0, 3));
}

void ShowScreens(const HalftoneScreens& screens)
{
    for (int p = 0; p < kPlateCount; ++p) {
        DlgSetInt(g_dialog, kScreenFrequencyFirst + p, screens.frequencies[static_cast<std::size_t>(p)]);
        DlgSetInt(g_dialog, kScreenAngleFirst + p, screens.angles[static_cast<std::size_t>(p)]);
    }
    // The remembered ruling and the field change together, so OnScreensOk can tell a typed ruling
    // from one that was filled in.
    g_rulingShown = ScreenRulingOf(screens);
    DlgSetInt(g_dialog, kScreenRulingEdit, g_rulingShown);
}

HalftoneScreens ScreensShown()
{
    HalftoneScreens s;
    for (int p = 0; p < kPlateCount; ++p) {
        s.frequencies[static_cast<std::size_t>(p)] =
            static_cast<std::int16_t>(DlgGetInt(g_dialog, kScreenFrequencyFirst + p));
        s.angles[static_cast<std::size_t>(p)] = static_cast<std::int16_t>(DlgGetInt(g_dialog, kScreenAngleFirst + p));
    }
    return s;
}

void EnablePlates(bool on)
{
    for (int p = 0; p < kPlateCount; ++p) {
        (void)DlgEnableItem(g_dialog, kScreenFrequencyFirst + p, on);
        (void)DlgEnableItem(g_dialog, kScreenAngleFirst + p, on);
    }
}

// The fields each choice takes; refill also fills the plate fields from the
// table or the conventional screens (a choice just made), where opening the
// dialog shows the screens as they were stored.
void EnableForChoice(bool refill)
{
    const ScreenChoice choice = Choice();
    const bool table = choice == ScreenChoice::kFromTable;
    const bool ruling = table || choice == ScreenChoice::kConventional;
    (void)DlgEnableItem(g_dialog, kScreenResolutionLabel, table);
    (void)DlgEnableItem(g_dialog, kScreenResolutionCombo, table);
    (void)DlgEnableItem(g_dialog, kScreenRulingLabel, ruling);
    (void)DlgEnableItem(g_dialog, kScreenRulingEdit, ruling);
    const int lines = DlgGetInt(g_dialog, kScreenRulingEdit);
    // The custom and printer choices take neither branch, so the plate fields keep their figures:
    // going from the table to custom starts from the table's screens.
    if (refill && table)
        ShowScreens(ScreensFromTable(g_resolutionIndex, lines));
    else if (refill && choice == ScreenChoice::kConventional)
        ShowScreens(ConventionalScreens(lines));
    EnablePlates(choice == ScreenChoice::kCustom);
}

void ApplyChoice() { EnableForChoice(true); }

void OnResolution()
{
    g_resolutionIndex = std::clamp(static_cast<int>(DlgGetInt(g_dialog, kScreenResolutionCombo)), 0,
                                   kScreenResolutionCount - 1);
    // A new resolution starts from the default ruling; one typed for the former resolution is
    // dropped.
    ShowScreens(ScreensFromTable(g_resolutionIndex, kScreenRulingDefault));
}

void OnRuling(int code)
{
    if (code != kDlgEditFocusLost)
        return;
    const int lines = DlgGetInt(g_dialog, kScreenRulingEdit);
    // A ruling out of range leaves the plate fields and g_rulingShown as they were.
    if (lines < kScreenRulingMinimum || lines > kScreenRulingMaximum)
        return;
    if (Choice() == ScreenChoice::kConventional)
        ShowScreens(ConventionalScreens(lines));
    else if (Choice() == ScreenChoice::kFromTable)
        ShowScreens(ScreensFromTable(g_resolutionIndex, lines));
}

void OnScreensOk()
{
    // Enter takes a ruling typed and not yet left, as leaving the field would.
    if (DlgGetInt(g_dialog, kScreenRulingEdit) != g_rulingShown)
        OnRuling(kDlgEditFocusLost);
    // The plate figures are stored for each choice, not just custom, together with the choice that
    // InitScreens selects again.
    HalftoneScreensStore(ScreensShown(), DlgGetInt(g_dialog, kScreenDotShape), Choice());
    // Stored as the resolution itself, not as its row; InitScreens finds the row again with
    // ScreenResolutionIndex.
    HalftoneResolutionStore(kScreenResolutions[static_cast<std::size_t>(g_resolutionIndex)]);
    (void)DlgClose(g_dialog);
}

void InitScreens()
{
    const DialogHandle h = g_dialog;
    const PrintOptionRecord& r = *PrintOptionsGet();
    const HalftoneScreens stored = HalftoneScreensStored();
    g_resolutionIndex = ScreenResolutionIndex(r.output_resolution);
    DlgAddRadioGroup(h, kScreenCustom, kScreenCustom, kScreenPrinter,
                     kScreenCustom + static_cast<int>(ScreenChoiceStored()), ApplyChoice);
    const int first = rid::str::kScreenResolutions.first;
    // String ids run in step with the rows, so row i shows string first + i and the combo's value
    // can serve as g_resolutionIndex.
    DlgAddComboStringRange(h, kScreenResolutionCombo, first, first, first + kScreenResolutionCount - 1,
                           g_resolutionIndex, OnResolution);
    DlgAddStaticText(h, kScreenResolutionLabel, nullptr, 0, nullptr);
    DlgAddEditInteger(h, kScreenRulingEdit, kScreenRulingMinimum, kScreenRulingMaximum, ScreenRulingOf(stored),
                      kScaleOne, kNoDecimals, kUnitNone, kUnitNone, OnRuling, 0);
    DlgAddStaticText(h, kScreenRulingLabel, nullptr, 0, nullptr);
    for (int p = 0; p < kPlateCount; ++p) {
        const std::int16_t frequency = stored.frequencies[static_cast<std::size_t>(p)];
        const std::int16_t angle = stored.angles[static_cast<std::size_t>(p)];
        DlgAddEditInteger(h, kScreenFrequencyFirst + p, kScreenFrequencyMinimum, kScreenFrequencyMaximum, frequency,
                          kScaleHundredths, kFrequencyDigits, kUnitNone, kUnitNone, nullptr, 0);
        DlgAddEditInteger(h, kScreenAngleFirst + p, kScreenAngleMinimum, kScreenAngleMaximum, angle,
                          kScaleHundredths, kAngleDigits, kUnitNone, kUnitNone, nullptr, 0);
        // Every figure shows its hundredths, 47.43 as 133.87, and so do the
        // limits that a figure out of range is told.
        (void)DlgSetFixedDecimals(h, kScreenFrequencyFirst + p, kHundredthsDecimals);
        (void)DlgSetFixedDecimals(h, kScreenAngleFirst + p, kHundredthsDecimals);
    }
    EnablePlates(false);
    const int shapes = rid::str::kDotShapes.first;
    DlgAddComboStringRange(h, kScreenDotShape, shapes, shapes, shapes + kDotShapeCount - 1,
                           std::clamp<int>(r.dot_shape, 0, kDotShapeCount - 1), nullptr);
    DlgAddPushButton(h, static_cast<int>(IDOK), OnScreensOk);
    DlgAddPushButton(h, static_cast<int>(IDCANCEL), OnCancel);
    // Set to what the field shows, so that pressing OK without touching the ruling does not
    // recompute the plates.
    g_rulingShown = ScreenRulingOf(stored);
    EnableForChoice(false);
}

// ---- Transfer curves ----

void ShowCurve()
{
    const TransferCurve& curve = g_transfer.curves[static_cast<std::size_t>(g_transfer.plate)];
    for (int i = 0; i < kTransferPoints; ++i)
        DlgSetInt(g_dialog, kTransferPointFirst + i, curve[static_cast<std::size_t>(i)]);
}

void EnablePlateButtons()
{
    // With linked plates the buttons are disabled, so the plate shown cannot be changed until the
    // link is taken off.
    for (int p = 0; p < kPlateCount; ++p)
        (void)DlgEnableItem(g_dialog, kTransferPlateFirst + p, !g_transfer.linked);
}

void OnPlate()
{
    g_transfer.plate = std::clamp(DlgGetInt(g_dialog, kTransferPlateFirst) - kTransferPlateFirst, 0, kPlateCount - 1);
    ShowCurve();
}

void OnPoint(int code)
{
    if (code != kDlgEditFocusLost)
        return;
    // Leaving one field reads all the points again and replaces the whole curve; each value is
    // clamped to 0 to 100 before it is narrowed to a byte.
    TransferCurve curve{};
    for (int i = 0; i < kTransferPoints; ++i)
        curve[static_cast<std::size_t>(i)] =
            static_cast<std::uint8_t>(std::clamp(DlgGetInt(g_dialog, kTransferPointFirst + i), 0, 100));
    g_transfer.SetCurve(curve);
}

void OnLink()
{
    g_transfer.SetLinked(DlgGetInt(g_dialog, kTransferLink) != 0);
    EnablePlateButtons();
}

void OnLinear()
{
    g_transfer.MakeLinear();
    ShowCurve();
}

void OnTransferOk()
{
    // A field typed into and not left yet still counts.
    OnPoint(kDlgEditFocusLost);
    TransferCurvesStore(g_transfer.curves, DlgGetInt(g_dialog, kTransferApply) != 0);
    // The function returns a reference, and this assignment keeps the link for the next opening of
    // the dialog.
    TransferLinkedFlag() = g_transfer.linked;
    (void)DlgClose(g_dialog);
}

void InitTransfer()
{
    const DialogHandle h = g_dialog;
    g_transfer = TransferEdit{};
    g_transfer.curves = TransferCurvesStored();
    // The plate, the radio button chosen below and the points filled from black must agree, or the
    // first edit would go to another plate than the one shown.
    g_transfer.plate = kPlateBlack;
    g_transfer.linked = TransferLinkedFlag();
    DlgAddCheckBox(h, kTransferLink, g_transfer.linked ? 1 : 0, OnLink);
    DlgAddRadioGroup(h, kTransferPlateFirst, kTransferPlateFirst, kTransferPlateFirst + kPlateCount - 1,
                     kTransferPlateFirst + kPlateBlack, OnPlate);
    EnablePlateButtons();
    const TransferCurve& black = g_transfer.curves[kPlateBlack];
    for (int i = 0; i < kTransferPoints; ++i)
        DlgAddEditInteger(h, kTransferPointFirst + i, 0, kTransferPercentMaximum, black[static_cast<std::size_t>(i)],
                          kScaleOne, kNoDecimals, kUnitNone, kUnitNone, OnPoint, 0);
    DlgAddCheckBox(h, kTransferApply, TransferApplyStored() ? 1 : 0, nullptr);
    DlgAddPushButton(h, kTransferLinear, OnLinear);
    DlgAddPushButton(h, static_cast<int>(IDOK), OnTransferOk);
    DlgAddPushButton(h, static_cast<int>(IDCANCEL), OnCancel);
}

}  // namespace

void HalftoneScreenDialog() { Run(kHalftoneTemplate, InitScreens); }

void TransferCurvesDialog() { Run(kTransferTemplate, InitTransfer); }
