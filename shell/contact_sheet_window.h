#pragma once
// The contact sheet's windows: its document (a collection of a folder, a
// search or a Photo CD disc), the view that hosts the thumbnail grid and
// routes the mouse, the keys, the scroll bar and the sheet's commands to it,
// and the child frame that snaps its size to whole cells. The contact-sheet
// template makes the three together.

#include <cstdint>
#include <string>
#include <vector>

#include "catalog/contact_sheet_document.h"
#include "platform/drop_target.h"
#include "platform/qt/doc_template.h"
#include "platform/resource_table.h"
#include "shell/thumbnail_grid.h"

class MainFrame;
class ChildFrame;
struct DropRecord;

// The sheet's commands.
constexpr std::uint32_t kCmdSheetOpen = 32991;
constexpr std::uint32_t kCmdSheetSelectAll = 32788;
constexpr std::uint32_t kCmdSheetSelectNone = 32789;
constexpr std::uint32_t kCmdSheetDelete = 32974;
constexpr std::uint32_t kCmdSheetRefresh = 32842;
constexpr std::uint32_t kCmdSheetPrintSheet = 32832;
constexpr std::uint32_t kCmdSheetRename = 32886;
constexpr std::uint32_t kCmdSheetMove = 32785;
constexpr std::uint32_t kCmdSheetCopy = 32784;
constexpr std::uint32_t kCmdSheetSend = 32992;
constexpr std::uint32_t kCmdSheetInfo = 32833;
constexpr std::uint32_t kCmdNewWindowDisabled = 57648;
// The menu the right button shows.
constexpr std::uint32_t kSheetContextMenu = rid::menu::kSheetContext;
// The search that makes a new contact sheet.
constexpr std::uint32_t kCmdSheetSearch = 32900;

// The settings key of the sort order of new sheets.
inline constexpr const char* kProfileSortOrder = "SortOrder";

// Whatever can take a drop from a drag between the program's windows.
class ContactSheetDropTarget {
public:
    virtual ~ContactSheetDropTarget() = default;
    // The record of a drop onto this window; 1 when it was taken.
    virtual int OnDrop(DropRecord& record) = 0;
};

class HVContactSheetMFCDoc : public Document, public CContactSheetDocument {
public:
    ~HVContactSheetMFCDoc() override;
    bool OnNewDocument() override;
    bool OnOpenDocument(const std::string& path) override;
    void SetPathName(std::string path) override;
    // Shows the file as one more entry: 1 when it was added or is shown
    // already, 0 when it is no file a sheet shows or the sheet takes none.
    int AddFile(const std::string& path);
    // Whether files can join the sheet: only a search's, whose list is of
    // files wherever they are. A drop neither copies nor moves a file, so a
    // folder's sheet, which lists what its folder holds, takes none; nor does
    // a catalog's (the entries its file keeps) or a disc's (the disc's images).
    bool TakesFiles() const { return IsSearchResult(); }
};

class HVContactSheetMFCView;

// The grid of one contact-sheet view: what the grid asks of its window goes
// to the view.
class CContactSheetGrid : public CThumbnailGrid {
public:
    explicit CContactSheetGrid(HVContactSheetMFCView& view) : view_(view) {}

protected:
    void LayoutChanged() override;
    // The files go by mail.
    void SendSelectedEntries(const std::vector<CImageFileBase*>& entries) override;
    void UpdateNow() override;
    void ScrollRangeChanged() override;
    void FirstRowChanged() override;
    // A drag of the selection: over which window it is, the system's drag
    // of one image file, and the hand-over to the sheet it was dropped on.
    bool IsOverSelf(Point16 screenPoint) const override;
    int DragOutEntry(int entry) override;
    bool IsOwnDropTarget(const ContactSheetDropTarget* target) const override;
    int HandOverEntry(int entry, DropRecord& record) override;
    void HandOverEnded(DropRecord& record, const std::vector<std::int16_t>& taken) override;

private:
    HVContactSheetMFCView& view_;
};

class HVContactSheetMFCView : public View, public ContactSheetDropTarget {
public:
    HVContactSheetMFCView();
    ~HVContactSheetMFCView() override;

    void OnInitialUpdate() override;
    std::intptr_t WindowProc(const Msg& msg) override;
    int OnDrop(DropRecord& record) override;
    // Plug-in commands go to the plug-ins first, the rest to the view's map.
    bool OnCmdMsg(const CmdRequest& request) override;

    CContactSheetGrid& Grid() { return grid_; }
    HVContactSheetMFCDoc* SheetDocument() const;
    // The frame became the active document window, or another one did.
    void OnActivateView(bool activate);
    // The scroll bar follows the grid's rows.
    void UpdateScrollBar();
    // The scroll codes of the vertical bar (SB_LINEUP ...).
    void OnVScroll(int code, int position);

    // The file joins the sheet (1), or is shown already (1), or is no file
    // a sheet shows (0); ShowDroppedFiles then selects what was dropped.
    int TakeDroppedFile(const std::string& path);
    void ShowDroppedFiles(const std::vector<std::string>& paths);
    // The system's drag: taken here when it is the program's own from
    // another window (the held drag record tells), refused when it comes
    // from this one; a drag of another program goes on to the main window.
    DropAnswer DragAnswer() const;
    bool TakeDrag(Point16 client);

private:
    void AddCommands();
    void AddInfoAndSaveCommands();
    // A plug-in's command or its update: true when the id is a plug-in's
    // and was handled.
    bool RoutePluginCommand(const CmdRequest& request);
    // Runs the plug-in again on each selected file's image, in selection
    // order, until one cannot be read, the plug-in declines or Cancel.
    void RunPluginOnSelected(std::uint32_t id);
    // The sheet's context menu at a screen point.
    void ShowContextMenu(Point16 screenPoint);
    void OnKeyDown(std::uint32_t key, bool shift);
    // Follows on disk the folders the sheet's files are in.
    void FollowFiles();

    CContactSheetGrid grid_;
    bool active_ = false;
};

// Makes the contact-sheet template over the main frame; true when it exists.
bool CreateContactSheetTemplate(MainFrame* mainFrame);
DocTemplate* ContactSheetTemplate();
void DestroyContactSheetTemplate();
// Gives every contact-sheet view its idle turn; true while one has more to do.
bool ContactSheetsIdle();
// The status bar's message pane went back to its idle text: the active
// sheet shows its selection's text there again.
void ContactSheetsStatusOverwritten();
// Every contact sheet's cells laid out again for the caption options.
void RelayoutContactSheets();
// The contact-sheet view whose window this is, or null.
HVContactSheetMFCView* ContactSheetViewOfWindow(Hwnd window);
// The contact-sheet view whose window this is when its sheet takes files
// dropped on it, or null.
HVContactSheetMFCView* ContactSheetDropTargetOfWindow(Hwnd window);
