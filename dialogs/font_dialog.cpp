/*
 * Lets the user choose a font, its style, size, effects and text colour in a modal box with a live
 * sample. FontDialogRun copies the caller's record into one static State, which the argument-free
 * callbacks share. Init fills the controls from it, and a change of family, style, size or effect
 * repaints the sample through ChosenFont, which reads the controls afresh. The caller's record and
 * flags are written only after an accepted run.
 */
#include "dialogs/font_dialog.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <string>
#include <vector>

#include "dialogs/dialog.h"
#include "dialogs/dialog_drawing.h"
#include "platform/dialog_box.h"
#include "platform/font_table.h"
#include "platform/region.h"
#include "platform/strings.h"
#include "platform/window.h"
#include "platform/window_dc.h"
#include "core/progress.h"
#include "core/ui_state.h"

namespace {

constexpr std::array<int, 16> kSizes = {8, 9, 10, 11, 12, 14, 16, 18, 20, 22, 24, 26, 28, 36, 48, 72};
constexpr int kScreenDpi = 96;
constexpr int kBoldWeight = 700;
// Weights above this count as bold.
constexpr int kBoldThreshold = 500;

// The working copies of one run. The order of families must match the family list, because the
// chosen index is used to look up the face here.
struct State {
    DialogHandle dialog = 0;
    FontDialogRecord work;
    ColorRef color = 0;
    int flagA = 0;
    int flagB = 0;
    bool accepted = false;
    std::vector<std::string> families;
    FontDialogColorPicker picker;
};

State& S()
{
    static State s;
    return s;
}

void PaintSwatch(const Rect16& rect) { DlgPaintSolid(S().dialog, rect, S().color); }
void RepaintSample();

void RepaintSwatch()
{
    Rect16 rect;
    if (DlgGetItemRect(S().dialog, kFontDialogSwatch, rect) == kStatusOk)
        PaintSwatch(rect);
}

void PickColor()
{
    State& s = S();
    if (!s.picker)
        return;
    const Hwnd window = DlgGetHwnd(s.dialog);
    // The dialog's window takes no input while the picker is up. The answer tells whether it was
    // disabled before, so that the same state can be put back.
    const bool wasDisabled = EnableWindow(window, false);
    // The picker works on a copy, so s.color stays as it was unless the picker answers true.
    ColorRef chosen = s.color;
    const bool ok = s.picker(chosen, window);
    EnableWindow(window, !wasDisabled);
    if (ok)
        s.color = chosen;
    RepaintSwatch();
    RepaintSample();
}

// The font the controls show now, with its point size in tenths.
LogFont ChosenFont(int* pointSizeTenths)
{
    State& s = S();
    const DialogHandle h = s.dialog;
    // Starting from the record's font carries through the fields that have no control here, such
    // as pitchAndFamily.
    LogFont font = s.work.font;
    const int family = DlgGetInt(h, kFontDialogFamily);
    // An index outside the list keeps the record's face.
    if (family >= 0 && family < static_cast<int>(s.families.size()))
        font.face = s.families[static_cast<std::size_t>(family)];
    // The index is two bits, 1 for italic and 2 for bold, so 3 is both. Init builds it the same
    // way, which means a weight of 600 starts as bold and comes back as 700.
    const int style = std::clamp(DlgGetInt(h, kFontDialogStyle), 0, 3);
    font.italic = (style & 1) != 0;
    font.weight = (style & 2) ? kBoldWeight : FW_NORMAL;
    const int size = std::clamp(DlgGetInt(h, kFontDialogSize), 0, static_cast<int>(kSizes.size()) - 1);
    const int points = kSizes[static_cast<std::size_t>(size)];
    if (pointSizeTenths)
        *pointSizeTenths = points * 10;
    // Pixels at 96 dpi, rounded to the nearest by adding half the divisor: 11 points give (1056 +
    // 36) / 72 = 15. The negative sign asks for character height rather than cell height.
    font.height = -((points * kScreenDpi + kPointsPerInch / 2) / kPointsPerInch);
    font.strikeOut = DlgGetInt(h, kFontDialogStrikeOut) != 0;
    font.underline = DlgGetInt(h, kFontDialogUnderline) != 0;
    return font;
}

// The sample text in the font, style, size and effects chosen, in the
// text colour, clipped to its box.
void PaintSample(const Rect16&)
{
    State& s = S();
    const DialogHandle h = s.dialog;
    Rect16 box;
    if (DlgGetItemRect(h, kFontDialogSample, box) != kStatusOk)
        return;
    // Begin puts the context into the dialog's record, where DlgGetDC finds it, so the drawing has
    // to stay between Begin and End.
    DlgBeginDraw(h);
    DlgFillFace(h, box.left, box.top, box.right, box.bottom);
    DlgDraw3dFrame(h, box, true);
    if (Dc* dc = DlgGetDC(h)) {
        // Remembered apart from the region, so that the restore can pass null and lift the clip
        // when there was none.
        const bool clipped = dc->HasClip();
        const Region clip = dc->GetClipRgn();
        // Two pixels in on each side keep the text off the frame just drawn.
        Rect16 inside = box;
        inside.Inflate(-2, -2);
        dc->IntersectClipRect(inside);
        const LogFont font = dc->SelectFont(ChosenFont(nullptr));
        const int mode = dc->SetBkMode(TRANSPARENT);
        const ColorRef colour = dc->SetTextColor(s.color);
        (void)dc->DrawText(kFontDialogSampleText, inside, DT_CENTER | DT_VCENTER | DT_SINGLELINE | DT_NOPREFIX);
        dc->SetTextColor(colour);
        dc->SetBkMode(mode);
        dc->SelectFont(font);
        dc->SelectClipRgn(clipped ? &clip : nullptr);
    }
    DlgEndDraw(h);
}

void RepaintSample()
{
    Rect16 box;
    if (DlgGetItemRect(S().dialog, kFontDialogSample, box) == kStatusOk)
        PaintSample(box);
}

void Accept()
{
    State& s = S();
    const DialogHandle h = s.dialog;
    // Read before DlgClose. The height and the tenths of a point come from the same size index, so
    // they agree.
    s.work.font = ChosenFont(&s.work.pointSizeTenths);
    s.flagA = DlgGetInt(h, kFontDialogFlagA);
    s.flagB = DlgGetInt(h, kFontDialogFlagB);
    s.accepted = true;
    DlgClose(h);
}

// Answers an index into kSizes, not a size. The strict comparison keeps the smaller size on a tie:
// 130 is 10 away from both 12 and 14 points and gives 12. Values beyond either end land on 8 or
// 72.
int NearestSize(int tenths)
{
    int best = 0;
    for (std::size_t i = 0; i < kSizes.size(); ++i)
        if (std::abs(kSizes[i] * 10 - tenths) < std::abs(kSizes[static_cast<std::size_t>(best)] * 10 - tenths))
            best = static_cast<int>(i);
    return best;
}

void Init()
{
    State& s = S();
    const DialogHandle h = s.dialog;
    s.families = InstalledFontFamilies();
    std::string face = s.work.font.face;
    // A face that is not installed gives way to the family FontFamilyFor names; if that is not
    // listed either, the first entry is selected.
    if (std::find(s.families.begin(), s.families.end(), face) == s.families.end())
        face = std::string(FontFamilyFor(face, s.work.font.pitchAndFamily));
    const auto found = std::find(s.families.begin(), s.families.end(), face);
    const int family = found == s.families.end() ? 0 : static_cast<int>(found - s.families.begin());
    std::vector<const char*> names;
    for (const std::string& f : s.families)
        names.push_back(f.c_str());
    DlgAddComboTexts(h, kFontDialogFamily, names, family, RepaintSample);

    std::array<std::int16_t, 4> styles{};
    // The four style names need consecutive string ids, in the order of the style index.
    for (std::size_t i = 0; i < styles.size(); ++i)
        styles[i] = static_cast<std::int16_t>(kFontDialogStyleNames + i);
    const int style = (s.work.font.italic ? 1 : 0) + (s.work.font.weight > kBoldThreshold ? 2 : 0);
    DlgAddComboStringIds(h, kFontDialogStyle, styles, style, RepaintSample);

    std::vector<std::string> sizeTexts;
    for (int size : kSizes)
        sizeTexts.push_back(std::to_string(size));
    // The pointers are taken only once sizeTexts is complete, since a push_back that moves its
    // strings could leave earlier pointers dangling.
    std::vector<const char*> sizeNames;
    for (const std::string& t : sizeTexts)
        sizeNames.push_back(t.c_str());
    DlgAddComboTexts(h, kFontDialogSize, sizeNames, NearestSize(s.work.pointSizeTenths), RepaintSample);

    DlgAddCheckBox(h, kFontDialogStrikeOut, s.work.font.strikeOut ? 1 : 0, RepaintSample);
    DlgAddCheckBox(h, kFontDialogUnderline, s.work.font.underline ? 1 : 0, RepaintSample);
    DlgAddCheckBox(h, kFontDialogFlagA, s.flagA ? 1 : 0, nullptr);
    DlgAddCheckBox(h, kFontDialogFlagB, s.flagB ? 1 : 0, nullptr);
    DlgAddPushButton(h, kFontDialogColorButton, PickColor);
    DlgAddUserItem(h, kFontDialogSwatch, nullptr, PaintSwatch, nullptr, nullptr, nullptr, nullptr);
    DlgAddUserItem(h, kFontDialogSample, nullptr, PaintSample, nullptr, nullptr, nullptr, nullptr);
    DlgAddPushButton(h, static_cast<int>(IDOK), Accept);
    DlgAddPushButton(h, static_cast<int>(IDCANCEL), [] { DlgClose(S().dialog); });
    DlgAddPushButton(h, kFontDialogHelp, [] { DlgShowHelp(kFontDialogTemplate); });
    if (DialogRecord* rec = DlgGetRecord(h))
        rec->paint = [] {
            RepaintSwatch();
            RepaintSample();
        };
}

}  // namespace

int FontDialogRun(FontDialogRecord& record, int* flagA, int* flagB, FontDialogColorPicker picker)
{
    State& s = S();
    s.picker = std::move(picker);
    s.work = record;
    s.color = record.color;
    // A null flag pointer starts its box unticked and is skipped when the results are written.
    s.flagA = flagA ? *flagA : 0;
    s.flagB = flagB ? *flagB : 0;
    s.accepted = false;
    s.dialog = DlgCreate(0, kFontDialogTemplate, Init);
    // The low half of the handle is the record's index; one outside the table means there is no
    // dialog to run.
    if ((s.dialog & 0xFFFF) >= static_cast<DialogHandle>(kDlgMaxDialogs)) {
        s.picker = {};
        return 0;
    }
    // Both calls are undone after the run, in reverse order and before accepted is tested, so a
    // cancelled run restores the windows too.
    UiDisableWindows();
    UiModalBegin();
    DlgRunModal(s.dialog, kFontDialogTemplate, 0, 1);
    // A run that failed leaves its record behind.
    if (DlgGetRecord(s.dialog))
        DlgClose(s.dialog);
    UiModalEnd();
    ProgressUpdate(kProgressEnd, 0);
    UiEnableWindows();
    // Emptied so that the static State does not hold on to what the picker captured.
    s.picker = {};
    if (!s.accepted)
        return 0;
    s.work.color = s.color;
    record = s.work;
    if (flagA)
        *flagA = s.flagA;
    if (flagB)
        *flagB = s.flagB;
    return 1;
}
