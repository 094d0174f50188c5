#include "shell/memory_dialog.h"

#include <algorithm>
#include <charconv>
#include <cstring>
#include <limits>
#include <optional>

#include "dialogs/dialog.h"
#include "document/store_startup.h"
#include "platform/dialog_box.h"
#include "platform/dir_list.h"
#include "platform/profile.h"
#include "platform/strings.h"
#include "platform/system_info.h"
#include "core/option_record.h"
#include "core/ui_state.h"
#include "services/preferences.h"
#include "store/drive_list.h"
#include "store/spill_file.h"

namespace {

constexpr unsigned kListKinds = DDL_DRIVES | DDL_DIRECTORY | DDL_EXCLUSIVE;
constexpr const char* kSpillPattern = "*.TMP";

struct Working {
    std::string folder1;
    std::string folder2;
    std::uint64_t minSys = 0;
    std::uint64_t maxSys = 0;
    std::uint64_t spill1Min = 0;
    std::uint64_t spill1Reserve = 0;
    std::uint64_t spill2Min = 0;
    std::uint64_t spill2Reserve = 0;
};

struct State {
    Hwnd dialog = kNoWindow;
    Working work;
    std::uint64_t physicalKB = 0;
};

State& S()
{
    static State s;
    return s;
}

std::string WithSlash(std::string folder)
{
    if (folder.empty() || folder.back() != '/')
        folder += '/';
    return folder;
}

// The folder a spill folder stands for: the user's cache folder when empty.
std::string Effective(const std::string& folder) { return folder.empty() ? SpillDefaultFolder() : folder; }

std::optional<std::uint64_t> VolumeOf(const std::string& folder) { return VolumeId(Effective(folder)); }

bool SameVolume(const std::string& a, const std::string& b)
{
    const auto va = VolumeOf(a);
    return va && va == VolumeOf(b);
}

std::uint64_t FreeKB(const std::string& folder) { return FreeSpaceKb(Effective(folder)).value_or(0); }

// A "%u" scan: leading blanks, an optional plus sign, then digits; what
// follows the digits is ignored. Values past 64 bits saturate.
std::optional<std::uint64_t> ScanUnsigned(const std::string& text)
{
    std::size_t i = 0;
    while (i < text.size() && (text[i] == ' ' || text[i] == '\t'))
        ++i;
    if (i < text.size() && text[i] == '+')
        ++i;
    std::uint64_t value = 0;
    const auto [end, error] = std::from_chars(text.data() + i, text.data() + text.size(), value);
    if (error == std::errc::result_out_of_range)
        return std::numeric_limits<std::uint64_t>::max();
    if (error != std::errc())
        return std::nullopt;
    return value;
}

// Whether something is typed that does not start as a number does (blanks,
// a sign, a digit): a negative figure, which the scan refuses, is a number
// all the same, and an empty field is out of range rather than no number.
bool TypedNoNumber(const std::string& text)
{
    std::size_t i = 0;
    while (i < text.size() && (text[i] == ' ' || text[i] == '\t'))
        ++i;
    if (i == text.size())
        return false;
    if (text[i] == '+' || text[i] == '-')
        ++i;
    return i == text.size() || text[i] < '0' || text[i] > '9';
}

std::optional<std::uint64_t> ReadFigure(int id) { return ScanUnsigned(GetDlgItemText(S().dialog, id)); }

void ShowFigure(int id, std::uint64_t value) { SetDlgItemText(S().dialog, id, std::to_string(value)); }

// Lists the folder's sub-folders, the volumes and its spill files into the
// list box and shows the folder in the static.
bool ListFolder(const std::string& folder, int listId, int staticId)
{
    std::string spec = WithSlash(folder) + kSpillPattern;
    return DlgDirList(S().dialog, spec, listId, staticId, kListKinds);
}

void EnableSecond()
{
    const bool on = IsDlgButtonChecked(S().dialog, kMemoryUseSecond) == BST_CHECKED;
    for (int id : {kMemoryList2, kMemoryFolder2, kMemorySpill2Min, kMemorySpill2Reserve})
        EnableDlgItem(S().dialog, id, on);
}

// The first mounted removable, fixed or network file system that does not
// hold the first spill folder; empty when there is none.
std::string DefaultSecondFolder(const std::string& folder1)
{
    DriveIterator it;
    for (bool more = DriveFirst(&it); more; more = DriveNext(&it)) {
        const DriveEntry& e = *it.current;
        if (e.kind != kDriveRemovable && e.kind != kDriveFixed && e.kind != kDriveNetwork)
            continue;
        const auto volume = VolumeId(e.mountPoint);
        if (volume && volume != VolumeOf(folder1))
            return e.mountPoint;
    }
    return {};
}

void Open(Hwnd dialog)
{
    State& s = S();
    s.dialog = dialog;
    Working& w = s.work;
    ShowFigure(kMemoryMinSys, w.minSys);
    ShowFigure(kMemoryMaxSys, w.maxSys);
    const std::string folder1 = Effective(w.folder1);
    if (!ListFolder(folder1, kMemoryList1, kMemoryFolder1)) {
        // A folder that cannot be read gives way to the top of its file system.
        const auto drive = DriveOfFolder(folder1);
        ListFolder(drive ? drive->mountPoint : "/", kMemoryList1, kMemoryFolder1);
    }
    ShowFigure(kMemorySpill1Min, w.spill1Min);
    ShowFigure(kMemorySpill1Reserve, w.spill1Reserve);

    if (!w.folder2.empty() && !SameVolume(w.folder2, w.folder1)) {
        CheckDlgButton(dialog, kMemoryUseSecond, BST_CHECKED);
    } else {
        w.folder2 = DefaultSecondFolder(w.folder1);
        CheckDlgButton(dialog, kMemoryUseSecond, BST_UNCHECKED);
    }
    if (w.folder2.empty() || !ListFolder(w.folder2, kMemoryList2, kMemoryFolder2)) {
        w.folder2.clear();
        SetDlgItemText(dialog, kMemoryFolder2, "");
    }
    // The figures the settings hold, whether or not a second folder is in use.
    ShowFigure(kMemorySpill2Min, w.spill2Min);
    ShowFigure(kMemorySpill2Reserve, w.spill2Reserve);
    // Without another file system there is nothing to put a second spill file on.
    EnableDlgItem(dialog, kMemoryUseSecond, !w.folder2.empty());
    EnableSecond();
    DlgCenterOnMain(dialog);
}

// A choice in one of the lists: a volume or a folder becomes the list's new
// folder, unless it lies on the other spill folder's file system (two spill
// files on one disk would only split its space) or its path is longer than
// the settings keep.
void Navigate(bool first)
{
    State& s = S();
    const int listId = first ? kMemoryList1 : kMemoryList2;
    const int staticId = first ? kMemoryFolder1 : kMemoryFolder2;
    std::string& folder = first ? s.work.folder1 : s.work.folder2;
    const std::string& other = first ? s.work.folder2 : s.work.folder1;
    const bool second = IsDlgButtonChecked(s.dialog, kMemoryUseSecond) == BST_CHECKED;
    if (!first && (folder.empty() || !second))
        return;

    std::string chosen;
    if (!DlgDirSelectEx(s.dialog, chosen, listId) || chosen.empty())
        return;
    const std::string next =
        chosen.front() == '/' ? chosen : WithSlash(GetDlgItemText(s.dialog, staticId)) + chosen;
    // The first list minds the second folder only while it is in use.
    const bool guarded = first ? second && !other.empty() : true;
    if (guarded && SameVolume(next, other)) {
        ListFolder(Effective(folder), listId, staticId);
        return;
    }
    if (!ListFolder(next, listId, staticId))
        return;
    const std::string shown = GetDlgItemText(s.dialog, staticId);
    if (shown.size() > kSpillFolderMaxChars) {
        // The settings would keep a cut path, which names another folder.
        ListFolder(Effective(folder), listId, staticId);
        return;
    }
    folder = shown;
}

void ShowMessage(std::uint32_t id, std::initializer_list<std::uint64_t> values)
{
    UiMessageBox(FormatKilobytes(LoadResString(id), values));
}

// The checks of OK in their order; false after the message of the first
// that fails.
bool Validate()
{
    State& s = S();
    Working& w = s.work;
    const auto minSys = ReadFigure(kMemoryMinSys);
    const auto maxSys = ReadFigure(kMemoryMaxSys);
    const std::uint64_t p = s.physicalKB;
    // A figure that is no number at all is called so, with the range it
    // belongs in; a number outside it is told the range alone.
    for (const int id : {kMemoryMinSys, kMemoryMaxSys})
        if (const std::string typed = GetDlgItemText(s.dialog, id); TypedNoNumber(typed)) {
            const std::string texts[3] = {typed, std::to_string(kMemoryDialogFloorKB), std::to_string(p)};
            UiMessageBox(DlgFormatTexts(LoadResString(kDlgStringNotANumber), texts));
            return false;
        }
    if (!minSys || !maxSys || *minSys < kMemoryDialogFloorKB || *minSys > p || *maxSys < kMemoryDialogFloorKB ||
        *maxSys > p || *maxSys < *minSys) {
        ShowMessage(kStringMemoryRange, {kMemoryDialogFloorKB, p});
        return false;
    }
    w.minSys = *minSys;
    w.maxSys = *maxSys;

    const std::uint64_t free1 = FreeKB(w.folder1);
    const auto min1 = ReadFigure(kMemorySpill1Min);
    if (!min1 || *min1 < kMemoryDialogSpillFloorKB) {
        ShowMessage(kStringSpill1TooSmall, {});
        return false;
    }
    const auto reserve1 = ReadFigure(kMemorySpill1Reserve);
    if (!reserve1 || *reserve1 > free1 || *min1 > free1 - *reserve1) {
        ShowMessage(kStringSpill1NoRoom, {free1, *min1, reserve1.value_or(0)});
        return false;
    }
    w.spill1Min = *min1;
    w.spill1Reserve = *reserve1;

    if (IsDlgButtonChecked(s.dialog, kMemoryUseSecond) == BST_CHECKED && !w.folder2.empty()) {
        const std::uint64_t free2 = FreeKB(w.folder2);
        const auto min2 = ReadFigure(kMemorySpill2Min);
        const auto reserve2 = ReadFigure(kMemorySpill2Reserve);
        if (!min2 || !reserve2 || *reserve2 > free2 || *min2 > free2 - *reserve2) {
            ShowMessage(kStringSpill2NoRoom, {free2, min2.value_or(0), reserve2.value_or(0)});
            return false;
        }
        w.spill2Min = *min2;
        w.spill2Reserve = *reserve2;
        return true;
    }
    w.folder2.clear();
    return true;
}

std::intptr_t Procedure(const Msg& m)
{
    switch (m.kind) {
    case MsgKind::InitDialog: Open(m.hwnd); return 1;
    case MsgKind::KeyDown:
        if (m.id != VK_F1)
            return 0;
        DlgShowHelp(kMemoryDialogHelp);
        return 1;
    case MsgKind::Command:
        switch (m.id) {
        case IDOK:
            if (Validate())
                EndDialog(m.hwnd, 1);
            return 1;
        case IDCANCEL: EndDialog(m.hwnd, 0); return 1;
        case IDHELP: DlgShowHelp(kMemoryDialogHelp); return 1;
        case kMemoryUseSecond: EnableSecond(); return 1;
        case kMemoryList1:
        case kMemoryList2:
            // A click chooses an entry and a double click opens it, as in
            // every folder list of the desktop: opening on the selection
            // would take a double click two levels down.
            if (m.code == LBN_DBLCLK)
                Navigate(m.id == kMemoryList1);
            return 1;
        default: return 0;
        }
    default: return 0;
    }
}

std::int32_t Store32(std::uint64_t value)
{
    return static_cast<std::int32_t>(std::min<std::uint64_t>(value, std::numeric_limits<std::int32_t>::max()));
}

std::uint64_t Figure(std::int32_t value) { return static_cast<std::uint64_t>(std::max(value, 0)); }

bool CopyFolder(char* field, const std::string& folder)
{
    const std::string cut = folder.substr(0, kSpillFolderMaxChars);
    if (cut == field)
        return false;
    std::memcpy(field, cut.c_str(), cut.size() + 1);
    return true;
}

bool CopyFigure(std::int32_t& field, std::uint64_t value)
{
    const std::int32_t stored = Store32(value);
    if (field == stored)
        return false;
    field = stored;
    return true;
}

// Copies what the user changed into the option record; answers whether
// anything did.
bool Apply(const Working& w)
{
    OptionRecord* o = OptionsGet();
    bool changed = false;
    changed |= CopyFolder(o->spillFolder1, w.folder1);
    changed |= CopyFolder(o->spillFolder2, w.folder2);
    changed |= CopyFigure(o->minSysMemory, w.minSys);
    changed |= CopyFigure(o->maxSysMemory, w.maxSys);
    changed |= CopyFigure(o->spillFile1Min, w.spill1Min);
    changed |= CopyFigure(o->spillFile1Reserve, w.spill1Reserve);
    if (!w.folder2.empty() && !SameVolume(w.folder2, w.folder1)) {
        changed |= CopyFigure(o->spillFile2Min, w.spill2Min);
        changed |= CopyFigure(o->spillFile2Reserve, w.spill2Reserve);
    }
    return changed;
}

}  // namespace

std::string FormatKilobytes(std::string_view format, std::initializer_list<std::uint64_t> values)
{
    std::string out;
    auto next = values.begin();
    for (std::size_t i = 0; i < format.size(); ++i) {
        if (format[i] != '%') {
            out += format[i];
            continue;
        }
        if (i + 1 < format.size() && format[i + 1] == '%') {
            out += '%';
            ++i;
            continue;
        }
        std::size_t j = i + 1;
        while (j < format.size() && format[j] == 'l')
            ++j;
        const bool integer = j < format.size() && (format[j] == 'u' || format[j] == 'd' || format[j] == 'i');
        if (!integer || next == values.end()) {
            out += format[i];
            continue;
        }
        out += std::to_string(*next++);
        i = j;
    }
    return out;
}

std::int16_t MemorySettingsDialog()
{
    State& s = S();
    const OptionRecord* o = OptionsGet();
    s.work = Working{};
    s.work.folder1 = o->spillFolder1;
    s.work.folder2 = o->spillFolder2;
    s.work.minSys = Figure(o->minSysMemory);
    s.work.maxSys = Figure(o->maxSysMemory);
    s.work.spill1Min = Figure(o->spillFile1Min);
    s.work.spill2Min = Figure(o->spillFile2Min);
    s.work.spill1Reserve = Figure(o->spillFile1Reserve);
    s.work.spill2Reserve = Figure(o->spillFile2Reserve);
    s.physicalKB = static_cast<std::uint64_t>(PhysicalMemoryFigureKb(PhysicalMemoryKb()));

    const ResourceLibrary* library = DlgGetLibrary();
    UiModalBegin();
    const int result = library ? DialogBoxFromLibrary(*library, static_cast<std::uint32_t>(kMemoryDialogTemplate),
                                                      static_cast<Hwnd>(UiGetMainWindow()), Procedure)
                               : kDialogFailed;
    UiModalEnd();
    s.dialog = kNoWindow;
    if (result < 0) {
        ShowStatusError(kStatusDlgCannotCreate, kStatusDlgCannotCreate);
        return 0;
    }
    // The settings may still name a folder the start refused: OK stores the
    // folders the dialog showed, changed or not.
    const bool replaced = SpillFoldersReplacedAtStart();
    if (result > 0 && (Apply(s.work) || replaced)) {
        UiMessageBox(LoadResString(kStringMemoryTakesEffect));
        ProfileBatch batch(ProfileCurrent());
        SaveMemorySettings(ProfileCurrent());
        SpillFoldersSettled();
    }
    return static_cast<std::int16_t>(result);
}
