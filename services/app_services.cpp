#include "services/app_services.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <new>

#include "document/image_record.h"
#include "platform/commands.h"
#include "platform/profile.h"
#include "platform/strings.h"
#include "core/option_record.h"
#include "core/ui_state.h"
#include "core/units.h"

namespace {

// Spill and temporary files of the program itself: never handed to a filter.
constexpr std::string_view kTemporaryExtension = "TMP";

// Coordinates per inch of the length units the status texts know.
constexpr double kPointsPerInch = 72.0;
constexpr double kInchesPerInch = 1.0;
constexpr double kCentimetresPerInch = 2.54;
constexpr double kPicasPerInch = 6.0;

constexpr const char* kDegreeSign = "\xC2\xB0";  // U+00B0 in UTF-8

struct State {
    HVAppServices* services = nullptr;
};
State g;

std::unique_ptr<CFileSpec> CopyOf(const std::unique_ptr<CFileSpec>& spec)
{
    return spec ? std::make_unique<CFileSpec>(*spec) : nullptr;
}

// Factor from inches to the unit; 0 for a unit that is shown unconverted.
double UnitsPerInch(int unit)
{
    switch (unit) {
    case kUnitPoints: return kPointsPerInch;
    case kUnitInches: return kInchesPerInch;
    case kUnitCentimetres: return kCentimetresPerInch;
    case kUnitPicas: return kPicasPerInch;
    default: return 0;
    }
}

// A pixel coordinate in the unit. A zero resolution (an image record not yet
// filled) leaves the value as it is rather than showing an infinity.
double Convert(int unit, double resolution, int value)
{
    double factor = UnitsPerInch(unit);
    if (factor == 0 || resolution <= 0)
        return value;
    return value / resolution * factor;
}

template <typename... Args>
std::string Format(const char* format, Args... args)
{
    char buffer[256];
    int n = std::snprintf(buffer, sizeof buffer, format, args...);
    if (n < 0)
        return {};
    return std::string(buffer, std::min<std::size_t>(static_cast<std::size_t>(n), sizeof buffer - 1));
}

}  // namespace

// ---- the object --------------------------------------------------------------

HVAppServices::HVAppServices() { g.services = this; }

HVAppServices::~HVAppServices()
{
    FreeImportFilters();
    RunReleaseHooks();
    if (g.services == this)
        g.services = nullptr;
}

HVAppServices* AppServices() { return g.services; }

void HVAppServices::AddReleaseHook(std::function<void()> hook)
{
    if (hook)
        releaseHooks_.push_back(std::move(hook));
}

void HVAppServices::RunReleaseHooks()
{
    for (auto& hook : releaseHooks_)
        hook();
}

void HVAppServices::FreeImportFilters()
{
    ImportFilterEntry* entry = filters_;
    while (entry) {
        ImportFilterEntry* next = entry->next;
        delete entry;
        entry = next;
    }
    filters_ = nullptr;
    selectedFilter_ = nullptr;
}

// ---- the operations, in slot order ---------------------------------------------

int HVAppServices::Startup()
{
    FreeImportFilters();
    filtersLoaded_ = 0;
    return 1;
}

int HVAppServices::Shutdown()
{
    ReleaseExtras();
    FreeImportFilters();
    RunReleaseHooks();
    return 1;
}

void HVAppServices::ReleaseExtras() {}
int HVAppServices::OpenFileSpec(const CFileSpec&, int) { return 0; }
int HVAppServices::Reserved4(int) { return 0; }
int HVAppServices::Reserved5() { return 0; }
void HVAppServices::Reserved6() {}
int HVAppServices::NewImage(int*) { return 0; }
void HVAppServices::SetAuxWord(std::int16_t word) { auxWord_ = word; }
std::int16_t HVAppServices::GetAuxWord() { return auxWord_; }
void HVAppServices::NotifyViewKind(int) {}
int HVAppServices::EndDrag(const Point16*) { return 0; }
int HVAppServices::FindDropTarget(const Point16*, DropRecord*) { return 0; }
int HVAppServices::DragOver(const Point16*) { return 0; }
int HVAppServices::Drop(DropRecord*) { return 0; }
void HVAppServices::CancelDrop(DropRecord*) {}

int HVAppServices::SetDropCursor(int possible)
{
    SetToolCursor(possible ? kDropCursorTarget : kDropCursorNone);
    return 0;
}

void HVAppServices::ResetDropFeedback() {}
int HVAppServices::NextJournalName() { return 0; }
int HVAppServices::OpenImageRecord(ImageRecord*, int) { return 0; }
void HVAppServices::ShowStatusId(std::uint32_t) {}
void HVAppServices::ShowStatusText(const CTextString&) {}
void HVAppServices::ShowPointStatus(const ViewContext*, const Point16*) {}
void HVAppServices::ShowPointColorStatus(const ViewContext*, const Point16*) {}
void HVAppServices::ShowRectStatus(const ViewContext*, const Point16*, const Point16*,
                                   const Point16*)
{
}
void HVAppServices::ShowLineStatus(const ViewContext*, const Point16*, const Point16*, double,
                                   double)
{
}
void HVAppServices::ClearStatus() {}
void HVAppServices::Reserved27() {}
void HVAppServices::Reserved28() {}
void HVAppServices::SetStatusIndicator(int) {}
void HVAppServices::SetStatusMode(int) {}
void HVAppServices::SetStatusImageIndex(int) {}
void HVAppServices::SetStatusModeString(const std::string&) {}
void HVAppServices::ClearStatusModeString() {}
void HVAppServices::ShowSplash() {}
void HVAppServices::CloseSplash(int) {}
int HVAppServices::Reserved36(int) { return 0; }
void HVAppServices::SetClipboardOwner(ClipboardOwner*) {}
ClipboardOwner* HVAppServices::GetClipboardOwner() { return nullptr; }
SearchCriteria* HVAppServices::GetSearchCriteria() { return nullptr; }
void HVAppServices::Reserved40() {}

void HVAppServices::SetRememberedFileA(const CFileSpec& spec)
{
    fileA_ = std::make_unique<CFileSpec>(spec);
}
std::unique_ptr<CFileSpec> HVAppServices::GetRememberedFileA() { return CopyOf(fileA_); }

void HVAppServices::SetRememberedFileB(const CFileSpec& spec)
{
    fileB_ = std::make_unique<CFileSpec>(spec);
}
std::unique_ptr<CFileSpec> HVAppServices::GetRememberedFileB() { return CopyOf(fileB_); }

void HVAppServices::SetTwainFileFormat(std::int16_t format) { twainFileFormat_ = format; }
std::int16_t HVAppServices::GetTwainFileFormat() { return twainFileFormat_; }
void HVAppServices::SetTwainFileTransfer(int flag) { twainFileTransfer_ = flag; }
int HVAppServices::GetTwainFileTransfer() { return twainFileTransfer_; }
void HVAppServices::SetOptionFlag(int flag) { optionFlag_ = flag; }
int HVAppServices::GetOptionFlag() { return optionFlag_; }

int HVAppServices::ForgetRememberedFileC(int)
{
    fileC_.reset();
    return 1;
}
std::unique_ptr<CFileSpec> HVAppServices::GetRememberedFileC() { return CopyOf(fileC_); }

void HVAppServices::SetRememberedFileC(const CFileSpec& spec)
{
    fileC_ = std::make_unique<CFileSpec>(spec);
}

int HVAppServices::ChooseTwainFileFormat(std::span<const std::int16_t>) { return 0; }
int HVAppServices::QueryAcquireFile(std::int16_t, std::string* path)
{
    if (path)
        path->clear();
    return 1;
}
CFileFormat* HVAppServices::CreateFormatObject(const char*) { return nullptr; }
int HVAppServices::ProbeFileFormat(const CFileSpec&) { return 0; }
int HVAppServices::ConfirmSave(int, int) { return 1; }
int HVAppServices::HasOwnPrintDialog(int) { return 0; }
int HVAppServices::RunOwnPrintDialog(int, PrintRequest*, int) { return 0; }
int HVAppServices::MapProjectSource(CTextString*) { return 0; }
int HVAppServices::MapThumbnailSource(CFileSpec*, int) { return 0; }

int HVAppServices::AddImportFilter(const CTextString& extension, const CTextString& fileSpec,
                                   const CTextString& library)
{
    auto* entry = new (std::nothrow) ImportFilterEntry{extension, fileSpec, library};
    if (!entry)
        return 0;
    // A copy that lost its buffer has its error flag raised: the filter is
    // not added rather than added with an empty name.
    if (entry->extension.Error() || entry->fileSpec.Error() || entry->library.Error()) {
        delete entry;
        return 0;
    }
    ImportFilterEntry** tail = &filters_;
    while (*tail)
        tail = &(*tail)->next;
    *tail = entry;
    return 1;
}

void HVAppServices::LoadImportFilters()
{
    // Windows metafiles are read by the program's own filter, first, so a
    // module named for the same extension never replaces it.
    (void)AddImportFilter(CTextString(kBuiltinImportExtension), CTextString(LoadResString(kStringMetafileType).c_str()),
                          CTextString(""));
    const Profile& profile = ProfileCurrent();
    for (const std::string& name : profile.subsections(kImportFiltersSection)) {
        const std::string section = std::string(kImportFiltersSection) + kProfileSectionSeparator + name;
        std::string extension = profile.getString(section, "Extension", "");
        const std::string description = profile.getString(section, "File Spec", "");
        const std::string library = profile.getString(section, "Filter", "");
        // A filter with no module would be taken for the program's own.
        if (extension.empty() || library.empty())
            continue;
        for (char& c : extension)
            c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
        (void)AddImportFilter(CTextString(extension.c_str()), CTextString(description.c_str()),
                              CTextString(library.c_str()));
    }
}

// ---- non-virtual members -------------------------------------------------------

std::int16_t HVAppServices::GetDefaultUnits()
{
    return static_cast<std::int16_t>(OptionsGet()->interfaceFlags & kOptionsUnitMask);
}

void HVAppServices::SetDefaultUnits(std::int16_t unit)
{
    OptionRecord* options = OptionsGet();
    options->interfaceFlags = (options->interfaceFlags & ~kOptionsUnitMask) |
                              (static_cast<std::uint32_t>(unit) & kOptionsUnitMask);
}

ImportFilterEntry* HVAppServices::GetImportFilters()
{
    if (!filtersLoaded_) {
        LoadImportFilters();
        filtersLoaded_ = 1;
    }
    return filters_;
}

void HVAppServices::SelectImportFilter(std::string_view fileName, bool forReading)
{
    std::string extension = CFileSpec(std::string(fileName).c_str()).GetExtension();
    if (!extension.empty())
        extension.erase(0, 1);
    for (char& c : extension)
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    if (extension == kTemporaryExtension)
        return;
    selectedFilter_ = nullptr;
    // The list is read on the first request, whichever that is.
    for (ImportFilterEntry* entry = GetImportFilters(); entry; entry = entry->next) {
        if (extension == entry->extension.Text()) {
            entry->useMark = forReading ? kImportFilterFull : kImportFilterQuick;
            selectedFilter_ = entry;
            return;
        }
    }
}

void UpdateUiStateSetUnitsCheck(CmdUI& state, std::int16_t unit)
{
    state.SetCheck(unit == HVAppServices::GetDefaultUnits() ? 1 : 0);
}

// ---- status texts ------------------------------------------------------------------

StatusResolution StatusResolutionOf(const ViewContext* view)
{
    StatusResolution res;
    if (view && view->image) {
        res.horizontal = view->image->resolutionX;
        res.vertical = view->image->resolutionY;
    }
    return res;
}

std::string StatusPointText(int unit, StatusResolution res, Point16 point)
{
    if (unit == kUnitPixels)
        return Format("(%d,%d)", point.x, point.y);
    return Format("(%.3f,%.3f)", Convert(unit, res.horizontal, point.x),
                  Convert(unit, res.vertical, point.y));
}

std::string StatusPointColorText(int unit, StatusResolution res, Point16 point,
                                 const std::uint8_t (&colour)[3])
{
    if (unit == kUnitPixels)
        return Format("(%d,%d)  RGB(%d,%d,%d)", point.x, point.y, colour[0], colour[1], colour[2]);
    return Format("(%.3f,%.3f)  RGB( %d,%d,%d)", Convert(unit, res.horizontal, point.x),
                  Convert(unit, res.vertical, point.y), colour[0], colour[1], colour[2]);
}

std::string StatusRectText(int unit, StatusResolution res, Point16 pointA, Point16 pointB,
                           Point16 size)
{
    if (unit == kUnitPixels)
        return Format("(%d,%d)-(%d,%d)  (%d x %d)", pointB.x, pointB.y, pointA.x, pointA.y,
                      size.x, size.y);
    return Format("(%.3f,%.3f)-(%.3f,%.3f)  (%.3f,%.3f)", Convert(unit, res.horizontal, pointB.x),
                  Convert(unit, res.vertical, pointB.y), Convert(unit, res.horizontal, pointA.x),
                  Convert(unit, res.vertical, pointA.y), Convert(unit, res.horizontal, size.x),
                  Convert(unit, res.vertical, size.y));
}

std::string StatusLineText(int unit, StatusResolution res, Point16 pointA, Point16 pointB,
                           double length, double angleDegrees)
{
    if (angleDegrees < 0)
        angleDegrees += 360;
    else if (angleDegrees >= 360)
        angleDegrees -= 360;
    if (unit == kUnitPixels) {
        // The rounded length is shown whole: the diagonal of a large image
        // goes beyond 16 bits and must not come out negative.
        double rounded = std::trunc(std::clamp(length, -2147483647.0, 2147483647.0) + 0.5);
        return Format("(%d,%d)-(%d,%d) %ld %.2f%s", pointB.x, pointB.y, pointA.x, pointA.y,
                      static_cast<long>(rounded), angleDegrees, kDegreeSign);
    }
    double shownLength = length;
    double factor = UnitsPerInch(unit);
    if (factor != 0 && res.vertical > 0)
        shownLength = length / res.vertical * factor;
    return Format("(%.3f,%.3f)-(%.3f,%.3f) (%.2f) (%.2f%s)", Convert(unit, res.horizontal, pointB.x),
                  Convert(unit, res.vertical, pointB.y), Convert(unit, res.horizontal, pointA.x),
                  Convert(unit, res.vertical, pointA.y), shownLength, angleDegrees, kDegreeSign);
}

// ---- drag and drop ---------------------------------------------------------------

namespace {

// No drop here: the feedback reset, the no-drop pointer and the prompt.
int NoDrop(HVAppServices& services, std::uint32_t prompt)
{
    services.ResetDropFeedback();
    SetToolCursor(kDropCursorNone);
    services.ShowStatusId(prompt);
    return 0;
}

}  // namespace

int AppDragNoTarget(HVAppServices& services) { return NoDrop(services, kStringDropNoTarget); }

int AppEndDrag(HVAppServices& services)
{
    services.ResetDropFeedback();
    SetToolCursor(kDropCursorNone);
    // No drag is left to prompt for: a prompt kept here would ask for a drop
    // after the button is up (over a sheet that refused one, say).
    services.ClearStatus();
    return 0;
}

int AppFindDropTarget(HVAppServices& services, DropWindowLookup& lookup, Point16 screenPoint,
                      DropRecord& record)
{
    UiWindow window = lookup.WindowAt(screenPoint);
    ContactSheetDropTarget* target = window ? lookup.ContactSheetViewOf(window) : nullptr;
    // Over a sheet that takes nothing, asking for a drop on a sheet would
    // contradict the pointer.
    if (!target && window && lookup.ContactSheetRefuses(window))
        return NoDrop(services, kStringDropRefused);
    if (!target)
        return AppDragNoTarget(services);
    Point16 client = lookup.ScreenToClient(window, screenPoint);
    SetToolCursor(kDropCursorTarget);
    record.kind = kDropKindContactSheet;
    record.target = target;
    record.clientX = client.x;
    record.clientY = client.y;
    services.ShowStatusId(kStringDropTarget);
    return 1;
}

int AppDrop(HVAppServices& services, DropWindowLookup& lookup, DropRecord& record)
{
    services.ResetDropFeedback();
    if (record.kind == kDropKindContactSheet && record.target)
        return lookup.DeliverDrop(record.target, record);
    return 1;
}
