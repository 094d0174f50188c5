/*
 * Carries tool settings between the option bar's controls and the state that outlives them.
 * Activate fills the controls after the base class has run, and Deactivate reads them back before
 * the base class runs. In between, UpdateCommandUI refreshes them from the application services or
 * the current view. Where the bar or a control is absent, that exchange is skipped.
 */
#include "paint/view_panels.h"

#include <algorithm>

#include "document/image_record.h"
#include "paint/brush_panel.h"
#include "paint/ports.h"
#include "paint/selection_tool_settings.h"
#include "platform/dialog_box.h"
#include "platform/strings.h"
#include "services/app_services.h"

namespace {

constexpr int kToleranceMax = 255;
// The dropper's sample sizes in pixels, with the texts that name them.
constexpr std::uint32_t kSampleSizeTexts = 20015;
constexpr int kSampleSizes[] = {1, 3, 5};
// The zoom levels 1..14, with the texts that name them.
constexpr std::uint32_t kZoomLevelTexts = 20001;
constexpr int kZoomLevels = 14;

// An inactive panel gets kNoWindow even when the host has a bar, so it neither reads nor changes
// the controls there.
Hwnd BarOf(const CToolPanel& panel, ToolPanelHost* host)
{
    return panel.IsActive() && host ? host->OptionBarPanel() : kNoWindow;
}

}  // namespace

// ---- selection ----

CSelectToolPanel::CSelectToolPanel(std::int16_t kind, ToolPanelTemplates templates, std::uint32_t commandId,
                                   std::int16_t bitmap, const char* profileKey, const char* defaultText,
                                   std::uint32_t helpId, ToolPanelHost* host)
    : CToolPanel(ToolPanelClass::Select, kind, 0, templates, kNoBrushRecord, commandId, bitmap, profileKey,
                 defaultText, helpId, host)
{
}

void CSelectToolPanel::ShowSelectionState(Hwnd bar) const
{
    const HVAppServices* services = AppServices();
    if (bar == kNoWindow || !services)
        return;
    const int mode = services->LatchedClickMode();
    CheckDlgButton(bar, kCtlSelectionFlag, services->LatchedOption() ? BST_CHECKED : BST_UNCHECKED);
    // A mode other than 1 or 2 leaves both mode buttons unchecked.
    CheckDlgButton(bar, kCtlSelectionModeOne, mode == 1 ? BST_CHECKED : BST_UNCHECKED);
    CheckDlgButton(bar, kCtlSelectionModeTwo, mode == 2 ? BST_CHECKED : BST_UNCHECKED);
}

void CSelectToolPanel::Activate()
{
    CToolPanel::Activate();
    const Hwnd bar = BarOf(*this, host());
    if (bar == kNoWindow)
        return;
    if (RangeControl slider(bar, kCtlPanelTolerance); slider.Exists()) {
        slider.SetRange(0, kToleranceMax);
        slider.SetPos(Tolerance());
    }
    ShowSelectionState(bar);
}

void CSelectToolPanel::Deactivate()
{
    // The slider is read while the panel still counts as active, since BarOf answers kNoWindow
    // otherwise. Without a slider the stored tolerance stays as it was.
    if (const Hwnd bar = BarOf(*this, host()); bar != kNoWindow)
        if (RangeControl slider(bar, kCtlPanelTolerance); slider.Exists())
            SetSettingsNumbers(0, {std::clamp(slider.GetPos(), 0, kToleranceMax)});
    CToolPanel::Deactivate();
}

void CSelectToolPanel::ApplySettings()
{
    const HVAppServices* services = AppServices();
    const int flag = services && services->LatchedOption() ? 1 : 0;
    // appliedFlag_ starts at -1, which equals neither 0 nor 1, so the first call passes the flag
    // on whatever it is.
    if (flag != appliedFlag_) {
        SelToolSetModeFlag(GetToolKind(), flag);
        appliedFlag_ = flag;
    }
    if (GetToolKind() != kSelKindWand)
        return;
    // Storing the slider's position first lets Tolerance() below return what the bar shows now;
    // with no slider it returns the stored number.
    if (const Hwnd bar = BarOf(*this, host()); bar != kNoWindow)
        if (RangeControl slider(bar, kCtlPanelTolerance); slider.Exists())
            SetSettingsNumbers(0, {std::clamp(slider.GetPos(), 0, kToleranceMax)});
    // The stored number need not have come from the slider, so it is clamped here too: 400 becomes
    // 255.
    const int tolerance = std::clamp(Tolerance(), 0, kToleranceMax);
    if (tolerance != appliedTolerance_) {
        SelWandSetTolerance(kSelKindWand, tolerance);
        appliedTolerance_ = tolerance;
    }
}

void CSelectToolPanel::UpdateCommandUI(std::uint32_t id, CmdUI*)
{
    if (id == kSelectionUpdateId)
        ShowSelectionState(BarOf(*this, host()));
}

// ---- dropper ----

CDropperToolPanel::CDropperToolPanel(std::int16_t kind, ToolPanelTemplates templates, std::uint32_t commandId,
                                     std::int16_t bitmap, const char* profileKey, const char* defaultText,
                                     std::uint32_t helpId, ToolPanelHost* host)
    : CToolPanel(ToolPanelClass::Dropper, kind, 0, templates, kNoBrushRecord, commandId, bitmap, profileKey,
                 defaultText, helpId, host)
{
}

void CDropperToolPanel::Activate()
{
    CToolPanel::Activate();
    ComboBoxControl list(BarOf(*this, host()), kCtlDropperSizeList);
    if (!list.Exists())
        return;
    list.ResetContent();
    // The index ties text to size: i = 2 loads text 20017 and attaches 5 as item data. The setting
    // keeps the index, not the size.
    for (std::size_t i = 0; i < std::size(kSampleSizes); ++i)
        list.AddString(LoadResString(kSampleSizeTexts + static_cast<std::uint32_t>(i)), kSampleSizes[i]);
    const int entry = SampleEntry();
    // A stored entry outside 0..2, such as 3, falls back to the first one, a sample size of 1.
    list.SetCurSel(entry >= 0 && entry < static_cast<int>(std::size(kSampleSizes)) ? entry : 0);
}

void CDropperToolPanel::Deactivate()
{
    ComboBoxControl list(BarOf(*this, host()), kCtlDropperSizeList);
    // A missing list and an empty selection both give -1, which leaves the stored entry untouched.
    if (const int selected = list.Exists() ? list.GetCurSel() : -1; selected >= 0)
        SetSettingsNumbers(0, {selected});
    CToolPanel::Deactivate();
}

// ---- zoom ----

CZoomToolPanel::CZoomToolPanel(std::int16_t kind, ToolPanelTemplates templates, std::uint32_t commandId,
                               std::int16_t bitmap, std::uint32_t helpId, ToolPanelHost* host)
    : CToolPanel(ToolPanelClass::Kind18, kind, 0, templates, kNoBrushRecord, commandId, bitmap, nullptr, nullptr,
                 helpId, host)
{
}

void CZoomToolPanel::Activate()
{
    CToolPanel::Activate();
    // Forgetting the last ratio makes the next update search again. Otherwise a view whose zoom
    // had not changed would return early and leave the refilled list without its selection.
    lastNum_ = lastDen_ = 0;
    ComboBoxControl list(BarOf(*this, host()), kCtlZoomLevelList);
    if (!list.Exists())
        return;
    list.ResetContent();
    for (int level = 1; level <= kZoomLevels; ++level)
        list.AddString(LoadResString(kZoomLevelTexts + static_cast<std::uint32_t>(level - 1)), level);
}

void CZoomToolPanel::Deactivate()
{
    ComboBoxControl list(BarOf(*this, host()), kCtlZoomLevelList);
    // This keeps the position in the list, not the zoom level attached to the item.
    if (list.Exists())
        entry_ = list.GetCurSel();
    CToolPanel::Deactivate();
}

void CZoomToolPanel::UpdateCommandUI(std::uint32_t id, CmdUI*)
{
    if (id != static_cast<std::uint32_t>(kCtlZoomLevelList))
        return;
    ComboBoxControl list(BarOf(*this, host()), kCtlZoomLevelList);
    const ViewContext* view = GetCurrentViewContext();
    if (!view) {
        if (list.Exists() && list.GetCurSel() >= 0) {
            list.SetCurSel(-1);
            // Clearing the ratio lets a later view with the same zoom as the previous one be
            // selected again.
            lastNum_ = lastDen_ = 0;
        }
        return;
    }
    // The same ratio as last time needs no search.
    if (view->zoomNumerator == lastNum_ && view->zoomDenominator == lastDen_)
        return;
    lastNum_ = view->zoomNumerator;
    lastDen_ = view->zoomDenominator;
    if (!list.Exists())
        return;
    const int level = Paint().zoomLevelOfRatio(lastNum_, lastDen_);
    // Items are matched by their attached level, not by position. If none matches, found stays -1
    // and the selection is cleared.
    int found = -1;
    for (int i = 0; i < list.Count() && found < 0; ++i)
        if (list.GetItemData(i) == level)
            found = i;
    list.SetCurSel(found);
}
