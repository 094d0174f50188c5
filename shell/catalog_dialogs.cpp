#include "shell/catalog_dialogs.h"

#include <memory>

#include "catalog/search_criteria.h"
#include "core/ui_state.h"
#include "dialogs/dialog.h"
#include "platform/dialog_box.h"
#include "platform/sinks.h"
#include "platform/strings.h"
#include "store/drive_list.h"

namespace {

struct SearchState {
    SearchEntry entry;
    int shownKind = -1;
    std::vector<std::string> drives;
};

void FillComparisons(Hwnd dialog, SearchState& s, int kindPlace)
{
    if (kindPlace == s.shownKind)
        return;
    s.shownKind = kindPlace;
    ComboBoxControl list(dialog, kSearchComparisonList);
    list.ResetContent();
    for (const SearchComparisonChoice& c : SearchComparisonsOf(kSearchKindByPlace[static_cast<std::size_t>(kindPlace)]))
        list.AddString(LoadResString(c.textId));
    list.SetCurSel(0);
    // A type is chosen from the list; every other kind is typed.
    const bool type = kSearchKindByPlace[static_cast<std::size_t>(kindPlace)] == kSearchByType;
    ShowDlgItem(dialog, kSearchTypeList, type);
    ShowDlgItem(dialog, kSearchTextItem, !type);
    if (!type)
        SetDlgItemText(dialog, kSearchTextItem, "");
}

int KindPlace(Hwnd dialog)
{
    const int place = ComboBoxControl(dialog, kSearchKindList).GetCurSel();
    return place < 0 || place >= static_cast<int>(kSearchKindByPlace.size()) ? 0 : place;
}

}  // namespace

int SearchCriteriaDialog(SearchCriteria* criteria)
{
    if (!criteria)
        return 0;
    auto state = std::make_shared<SearchState>();
    SearchDialogMemory& memory = SearchDialogRemembered();
    int currentDrive = 0;
    {
        const std::unique_ptr<DriveEntry> current = DriveCurrent();
        DriveIterator it;
        for (bool more = DriveFirst(&it); more; more = DriveNext(&it)) {
            if (current && it.current->mountPoint == current->mountPoint)
                currentDrive = static_cast<int>(state->drives.size());
            state->drives.push_back(it.current->mountPoint);
        }
    }
    SearchCriteria* out = criteria;
    auto procedure = [state, &memory, currentDrive, out](const Msg& m) -> std::intptr_t {
        const Hwnd dialog = m.hwnd;
        SearchState& s = *state;
        if (m.kind == MsgKind::InitDialog) {
            ComboBoxControl kinds(dialog, kSearchKindList);
            for (int i = 0; i < rid::str::kSearchKinds.count; ++i)
                kinds.AddString(LoadResString(static_cast<std::uint32_t>(rid::str::kSearchKinds.first + i)));
            kinds.SetCurSel(memory.kindPlace);
            ComboBoxControl types(dialog, kSearchTypeList);
            for (const SearchTypeChoice& t : SearchTypeChoices())
                types.AddString(LoadResString(t.textId));
            types.SetCurSel(memory.typePlace);
            SetDlgItemText(dialog, kSearchTextItem, kSearchTextPlaceholder);
            // The text stands where the type list stands: one shows at a time.
            MoveDlgItem(dialog, kSearchTextItem, GetDlgItemRect(dialog, kSearchTypeList));
            ComboBoxControl drives(dialog, kSearchDriveList);
            for (const std::string& d : s.drives)
                drives.AddString(d);
            drives.SetCurSel(memory.drivePlace >= 0 && memory.drivePlace < static_cast<int>(s.drives.size())
                                 ? memory.drivePlace
                                 : currentDrive);
            FillComparisons(dialog, s, KindPlace(dialog));
            SetDlgItemText(dialog, kSearchTextItem, memory.text);
            ComboBoxControl(dialog, kSearchComparisonList).SetCurSel(memory.comparisonPlace);
            return 1;
        }
        if (m.kind != MsgKind::Command)
            return 0;
        if (m.id == kSearchKindList && m.code == CBN_SELCHANGE) {
            FillComparisons(dialog, s, KindPlace(dialog));
            return 1;
        }
        if (m.id == IDCANCEL) {
            EndDialog(dialog, 0);
            return 1;
        }
        if (m.id != IDOK)
            return 0;
        SearchEntry entry;
        entry.kindPlace = KindPlace(dialog);
        entry.comparisonPlace = std::max(0, ComboBoxControl(dialog, kSearchComparisonList).GetCurSel());
        entry.typePlace = std::max(0, ComboBoxControl(dialog, kSearchTypeList).GetCurSel());
        entry.text = GetDlgItemText(dialog, kSearchTextItem);
        const int drive = ComboBoxControl(dialog, kSearchDriveList).GetCurSel();
        if (drive >= 0 && drive < static_cast<int>(s.drives.size()))
            entry.drive = s.drives[static_cast<std::size_t>(drive)];
        if (const std::uint32_t refused = SearchCriteriaFromEntry(entry, out)) {
            (void)MessageShowText({}, LoadResString(refused));
            return 1;
        }
        memory.kindPlace = entry.kindPlace;
        memory.comparisonPlace = entry.comparisonPlace;
        memory.typePlace = entry.typePlace;
        memory.drivePlace = drive;
        memory.text = entry.text;
        EndDialog(dialog, 1);
        return 1;
    };
    const ResourceLibrary* library = DlgGetLibrary();
    if (!library)
        return 0;
    UiModalBegin();
    const int result = DialogBoxFromLibrary(*library, kSearchDialogTemplate, static_cast<Hwnd>(UiGetMainWindow()),
                                            procedure);
    UiModalEnd();
    return result > 0 ? 1 : 0;
}

int ChooseDiscDialog(const std::vector<std::string>& serials)
{
    const ResourceLibrary* library = DlgGetLibrary();
    if (!library || serials.empty())
        return -1;
    auto chosen = std::make_shared<int>(-1);
    auto procedure = [&serials, chosen](const Msg& m) -> std::intptr_t {
        const Hwnd dialog = m.hwnd;
        if (m.kind == MsgKind::InitDialog) {
            ListBoxControl list(dialog, kDiscListItem);
            for (const std::string& serial : serials)
                list.AddString(serial);
            list.SetCurSel(0);
            return 1;
        }
        if (m.kind != MsgKind::Command)
            return 0;
        if (m.id == IDOK) {
            *chosen = ListBoxControl(dialog, kDiscListItem).GetCurSel();
            EndDialog(dialog, 1);
            return 1;
        }
        if (m.id == IDCANCEL) {
            EndDialog(dialog, 0);
            return 1;
        }
        return 0;
    };
    UiModalBegin();
    const int result =
        DialogBoxFromLibrary(*library, kDiscListTemplate, static_cast<Hwnd>(UiGetMainWindow()), procedure);
    UiModalEnd();
    return result > 0 && *chosen >= 0 && *chosen < static_cast<int>(serials.size()) ? *chosen : -1;
}
