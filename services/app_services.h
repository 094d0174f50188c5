#pragma once
// The application services: the one interface through which the engine,
// documents, views, formats, printing and contact sheets reach the
// application (opening documents, drag and drop between windows, status-bar
// texts, the splash, the clipboard owner, remembered file specifications,
// scanner transfer settings, the graphics import filter list).
//
// The base class answers every operation with a fixed stub answer that callers
// rely on (a null format object keeps the built-in readers, 1 from ConfirmSave
// lets a save go ahead...). The application object derives from it and
// replaces the operations that need real windows. Exactly one instance exists
// at a time; its constructor installs it as AppServices().
//
// The 63 virtual operations stand in their historical slot order, which is
// kept on purpose: AppServicesSlot names the slots, and tests check that the
// declaration order below matches it. Add nothing between them.

#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/ui_state.h"
#include "platform/resource_table.h"
#include "store/file_spec.h"
#include "platform/geometry.h"
#include "store/text_string.h"

class CmdUI;
class ClipboardOwner;
class CFileFormat;
class ContactSheetDropTarget;
class ImageProject;
struct ImageRecord;
struct PrintRequest;
struct SearchCriteria;
struct ViewContext;

// Document kinds the services pass around.
constexpr int kDocumentKindImage = 1;
constexpr int kDropKindContactSheet = 6;

// Tool cursors of a drag: nothing to drop on, and a target under the pointer.
constexpr int kDropCursorNone = 40;
constexpr int kDropCursorTarget = 41;

// Status prompts of a drag.
constexpr std::uint32_t kStringDropNoTarget = rid::str::kDropNoTarget;
constexpr std::uint32_t kStringDropTarget = rid::str::kDropTarget;
constexpr std::uint32_t kStringDropRefused = rid::str::kDropRefused;

// The settings section listing the graphics import filters, one subsection
// each with the values "Extension", "File Spec" and "Filter".
constexpr const char* kImportFiltersSection = "Graphics Filters";
// The extension of the program's own metafile filter and its description.
constexpr const char* kBuiltinImportExtension = "WMF";
constexpr std::uint32_t kStringMetafileType = rid::str::kTypeMetafile;

// Use marks of an import filter: unused, chosen to be measured only (the
// filter gives a blank stand-in picture without running), chosen to read.
constexpr std::int16_t kImportFilterUnused = 0;
constexpr std::int16_t kImportFilterQuick = 1;
constexpr std::int16_t kImportFilterFull = 2;

// One graphics import filter: the extension it reads (upper case, no dot), its
// description and the file name of its module (empty for the program's own
// metafile filter).
struct ImportFilterEntry {
    CTextString extension;
    CTextString fileSpec;
    CTextString library;
    std::int16_t useMark = kImportFilterUnused;
    ImportFilterEntry* next = nullptr;
};

// Filled by a drag source and by FindDropTarget, handed to Drop.
struct DropRecord {
    void* source = nullptr;  // the dragging view's members object
    ContactSheetDropTarget* target = nullptr;
    std::int16_t kind = 0;
    std::int16_t clientX = 0;  // in the target view's client coordinates
    std::int16_t clientY = 0;
    ImageRecord* image = nullptr;
    ImageProject* project = nullptr;
    std::int16_t dragMode = 0;
    std::int16_t delivered1 = 0;  // set to 1 when the drop is delivered
    std::int16_t delivered2 = 0;
    // While a contact sheet hands its selected entries to the target: the
    // entry being handed over and how many are still to go.
    std::int16_t handOverEntry = -1;
    std::int16_t handOverLeft = 0;
};
// The record the application holds while one of the program's windows drags
// to another (HVImageApp::SetDragRecord): the same fields, filled by the
// source before the drag and written by the window that takes the drop.
using DragExchangeRecord = DropRecord;

// Slot numbers of the virtual operations, in declaration order.
enum class AppServicesSlot : int {
    kStartup = 0,
    kShutdown,
    kReleaseExtras,
    kOpenFileSpec,
    kReserved4,
    kReserved5,
    kReserved6,
    kNewImage,
    kSetAuxWord,
    kGetAuxWord,
    kNotifyViewKind,  // 10
    kEndDrag,
    kFindDropTarget,
    kDragOver,
    kDrop,
    kCancelDrop,
    kSetDropCursor,
    kResetDropFeedback,
    kNextJournalName,
    kOpenImageRecord,
    kShowStatusId,  // 20
    kShowStatusText,
    kShowPointStatus,
    kShowPointColorStatus,
    kShowRectStatus,
    kShowLineStatus,
    kClearStatus,
    kReserved27,
    kReserved28,
    kSetStatusIndicator,
    kSetStatusMode,  // 30
    kSetStatusImageIndex,
    kSetStatusModeString,
    kClearStatusModeString,
    kShowSplash,
    kCloseSplash,
    kReserved36,
    kSetClipboardOwner,
    kGetClipboardOwner,
    kGetSearchCriteria,
    kReserved40,  // 40
    kSetRememberedFileA,
    kGetRememberedFileA,
    kSetRememberedFileB,
    kGetRememberedFileB,
    kSetTwainFileFormat,
    kGetTwainFileFormat,
    kSetTwainFileTransfer,
    kGetTwainFileTransfer,
    kSetOptionFlag,
    kGetOptionFlag,  // 50
    kForgetRememberedFileC,
    kGetRememberedFileC,
    kChooseTwainFileFormat,
    kCreateFormatObject,
    kProbeFileFormat,
    kConfirmSave,
    kHasOwnPrintDialog,
    kRunOwnPrintDialog,
    kMapProjectSource,
    kMapThumbnailSource,  // 60
    kAddImportFilter,
    kLoadImportFilters,
    kCount
};
constexpr int kAppServicesSlotCount = static_cast<int>(AppServicesSlot::kCount);
static_assert(kAppServicesSlotCount == 63);

class HVAppServices {
public:
    // Clears every field but the option flag (1) and installs this object as
    // AppServices().
    HVAppServices();
    HVAppServices(const HVAppServices&) = delete;
    HVAppServices& operator=(const HVAppServices&) = delete;

    // ---- the 63 operations, in slot order ----------------------------------

    // 0: clears the filter list fields (without freeing: nothing is loaded
    // yet at start-up); answers 1.
    virtual int Startup();
    // 1: ReleaseExtras, then frees the filter list and runs the registered
    // release hooks (paper texture, selection and brush buffers); answers 1.
    virtual int Shutdown();
    virtual void ReleaseExtras();
    // 3: opens the file as a document of the kind; the base answers 0.
    virtual int OpenFileSpec(const CFileSpec& spec, int documentKind);
    virtual int Reserved4(int argument);
    virtual int Reserved5();
    virtual void Reserved6();
    // 7: the New-image dialog; sets *documentKind when a document is due.
    virtual int NewImage(int* documentKind);
    virtual void SetAuxWord(std::int16_t word);
    virtual std::int16_t GetAuxWord();
    // 10: called with 0 when the last image view closes and with 6 after a
    // contact sheet is printed.
    virtual void NotifyViewKind(int kind);
    virtual int EndDrag(const Point16* screenPoint);
    // 12: fills the record's target, kind and client point when a drop
    // target lies under the screen point; answers 1 then.
    virtual int FindDropTarget(const Point16* screenPoint, DropRecord* record);
    virtual int DragOver(const Point16* screenPoint);
    virtual int Drop(DropRecord* record);
    virtual void CancelDrop(DropRecord* record);
    // 16: tool cursor 41 when possible is set, else 40; answers 0.
    virtual int SetDropCursor(int possible);
    virtual void ResetDropFeedback();
    virtual int NextJournalName();
    // 19: makes a new image document from the record; 1 when one was made.
    virtual int OpenImageRecord(ImageRecord* record, int ignored);
    virtual void ShowStatusId(std::uint32_t stringId);
    virtual void ShowStatusText(const CTextString& text);
    virtual void ShowPointStatus(const ViewContext* view, const Point16* point);
    virtual void ShowPointColorStatus(const ViewContext* view, const Point16* point);
    virtual void ShowRectStatus(const ViewContext* view, const Point16* pointA,
                                const Point16* pointB, const Point16* size);
    virtual void ShowLineStatus(const ViewContext* view, const Point16* pointA,
                                const Point16* pointB, double length, double angleDegrees);
    virtual void ClearStatus();
    virtual void Reserved27();
    virtual void Reserved28();
    virtual void SetStatusIndicator(int flags);
    virtual void SetStatusMode(int mode);
    virtual void SetStatusImageIndex(int index);
    virtual void SetStatusModeString(const std::string& text);
    virtual void ClearStatusModeString();
    virtual void ShowSplash();
    virtual void CloseSplash(int force);
    virtual int Reserved36(int argument);
    // 37: the application releases the previous owner and stores the new one.
    virtual void SetClipboardOwner(ClipboardOwner* owner);
    virtual ClipboardOwner* GetClipboardOwner();
    virtual SearchCriteria* GetSearchCriteria();
    virtual void Reserved40();
    // 41-44: remembered files A and B are kept as copies; the getters answer
    // a new copy owned by the caller, or null.
    virtual void SetRememberedFileA(const CFileSpec& spec);
    virtual std::unique_ptr<CFileSpec> GetRememberedFileA();
    virtual void SetRememberedFileB(const CFileSpec& spec);
    virtual std::unique_ptr<CFileSpec> GetRememberedFileB();
    virtual void SetTwainFileFormat(std::int16_t format);
    virtual std::int16_t GetTwainFileFormat();
    virtual void SetTwainFileTransfer(int flag);
    // 48: scanning uses memory transfer while this answers 0.
    virtual int GetTwainFileTransfer();
    virtual void SetOptionFlag(int flag);
    virtual int GetOptionFlag();
    // 51: forgets remembered file C and answers 1 (the plug-in acquisition
    // goes on).
    virtual int ForgetRememberedFileC(int ignored);
    virtual std::unique_ptr<CFileSpec> GetRememberedFileC();
    // 53: the format chooser of a scan to file, offered the format codes the
    // source writes: the position (from 1) of the one chosen, 0 when none was.
    virtual int ChooseTwainFileFormat(std::span<const std::int16_t> formats);
    // 54: null keeps the built-in readers.
    virtual CFileFormat* CreateFormatObject(const char* path);
    // 55: 0 keeps the built-in probe.
    virtual int ProbeFileFormat(const CFileSpec& spec);
    // 56: 1 lets a save in place go ahead, 0 stops it.
    virtual int ConfirmSave(int first, int second);
    // 57: 0 means the standard print dialog.
    virtual int HasOwnPrintDialog(int printKind);
    virtual int RunOwnPrintDialog(int printKind, PrintRequest* request, int extra);
    // 59, 60: nonzero would mean the source path was replaced.
    virtual int MapProjectSource(CTextString* path);
    virtual int MapThumbnailSource(CFileSpec* spec, int kind);
    // 61: copies the three texts into a new entry at the end of the list;
    // answers 1, or 0 when a copy fails (the list is unchanged).
    virtual int AddImportFilter(const CTextString& extension, const CTextString& fileSpec,
                                const CTextString& library);
    // 62: fills the filter list; the base has none to offer.
    virtual void LoadImportFilters();

    // ---- end of the slot-ordered operations ---------------------------------

    virtual ~HVAppServices();

    // The acquire output-file query: where a scan to a file of the format
    // code goes. 1 with the file's path in *path, or with *path empty when
    // there is no file to give (the base's answer); 3 when the user cancelled.
    virtual int QueryAcquireFile(std::int16_t formatCode, std::string* path);

    int GetSaveThumbnails() const { return saveThumbnails_; }
    void SetSaveThumbnails(std::int16_t flag) { saveThumbnails_ = flag; }

    // The default length unit: the low three bits of the option record's
    // interface flags. Setting replaces exactly those bits.
    static std::int16_t GetDefaultUnits();
    static void SetDefaultUnits(std::int16_t unit);

    // The filter list; the first call loads it (LoadImportFilters).
    ImportFilterEntry* GetImportFilters();
    // Selects the first filter whose extension equals the file name's
    // (upper-cased, without its dot), marked to be read in full or only
    // measured; none matching clears the selection; a ".TMP" file changes
    // nothing.
    void SelectImportFilter(std::string_view fileName, bool forReading);
    ImportFilterEntry* GetSelectedImportFilter() const { return selectedFilter_; }

    // The latched option (commands 33150, 1122) and click mode (0, 1 or 2).
    int LatchedOption() const { return latchedOption_; }
    void SetLatchedOption(int value) { latchedOption_ = value; }
    int LatchedClickMode() const { return latchedClickMode_; }
    void SetLatchedClickMode(int value) { latchedClickMode_ = value; }

    // Functions that free the buffers of other subsystems at shut-down and at
    // destruction (paper texture, selection, brush buffers), run in the order
    // they were added.
    void AddReleaseHook(std::function<void()> hook);

protected:
    // Remembered file C is filled by the application (plug-in acquisition).
    void SetRememberedFileC(const CFileSpec& spec);
    void FreeImportFilters();
    void RunReleaseHooks();

private:
    ImportFilterEntry* filters_ = nullptr;
    ImportFilterEntry* selectedFilter_ = nullptr;
    int filtersLoaded_ = 0;
    std::int16_t auxWord_ = 0;
    std::unique_ptr<CFileSpec> fileA_;
    std::unique_ptr<CFileSpec> fileB_;
    int twainFileTransfer_ = 0;
    std::int16_t twainFileFormat_ = 0;
    int optionFlag_ = 1;
    int saveThumbnails_ = 0;
    int latchedOption_ = 0;
    int latchedClickMode_ = 0;
    std::unique_ptr<CFileSpec> fileC_;
    std::vector<std::function<void()>> releaseHooks_;
};

// The installed services object (the last one constructed and not yet
// destroyed), or null.
HVAppServices* AppServices();

// Sets the check of a units command: checked when unit is the default unit.
void UpdateUiStateSetUnitsCheck(CmdUI& state, std::int16_t unit);

// ---- status texts -----------------------------------------------------------
// The texts the application shows in the mode pane while the pointer moves
// over an image. unit is the default length unit (7 pixels: integers; 1 to 4:
// points, inches, centimetres, picas; any other unit leaves the values
// unconverted); resolutions are in pixels per inch.

struct StatusResolution {
    double horizontal = 72;
    double vertical = 72;
};

std::string StatusPointText(int unit, StatusResolution res, Point16 point);
std::string StatusPointColorText(int unit, StatusResolution res, Point16 point,
                                 const std::uint8_t (&colour)[3]);
std::string StatusRectText(int unit, StatusResolution res, Point16 pointA, Point16 pointB,
                           Point16 size);
std::string StatusLineText(int unit, StatusResolution res, Point16 pointA, Point16 pointB,
                           double length, double angleDegrees);

// The image's resolutions from a view (72 by 72 when there is no image).
StatusResolution StatusResolutionOf(const ViewContext* view);

// ---- drag and drop between windows ----------------------------------------------
// The application's drop operations over what the window system and the
// contact-sheet views tell: the window under a screen point, the contact-sheet
// view (if any) that owns a window, and the view's own drop handler.

class DropWindowLookup {
public:
    virtual ~DropWindowLookup() = default;
    // The window under the screen point; 0 for none.
    virtual UiWindow WindowAt(Point16 screenPoint) = 0;
    // The drop interface of the contact-sheet view whose window this is, or
    // null when the window belongs to no contact-sheet view.
    virtual ContactSheetDropTarget* ContactSheetViewOf(UiWindow window) = 0;
    // Whether the window is a contact sheet's that takes no files (a
    // catalog's, a disc's).
    virtual bool ContactSheetRefuses(UiWindow) { return false; }
    virtual Point16 ScreenToClient(UiWindow window, Point16 screenPoint) = 0;
    // Hands the record to the contact-sheet view's drop handler; its answer.
    virtual int DeliverDrop(ContactSheetDropTarget* target, DropRecord& record) = 0;
};

// Finds the contact-sheet view under the point: fills the record's target,
// kind (6) and client point, shows cursor 41 and prompt 9205 and answers 1.
// Without one: feedback reset, cursor 40, prompt 9202, answer 0; over a
// contact sheet that takes no files the prompt says so instead.
int AppFindDropTarget(HVAppServices& services, DropWindowLookup& lookup, Point16 screenPoint,
                      DropRecord& record);
// Resets the feedback; a contact-sheet record with a target goes to the view
// and its answer is returned; every other kind answers 1.
int AppDrop(HVAppServices& services, DropWindowLookup& lookup, DropRecord& record);
// No target under a dragging pointer (DragOver): feedback reset, cursor
// 40, prompt 9202; answers 0.
int AppDragNoTarget(HVAppServices& services);
// The end of a drag without a drop (EndDrag): feedback reset, cursor 40,
// and the status bar back to its idle text; answers 0.
int AppEndDrag(HVAppServices& services);
