#pragma once
// The controller behind a contact-sheet window: it lays the collection's
// entries out as a grid of equal cells, draws one cell per idle turn (frame,
// thumbnail, selection mark, number and file name), keeps the selection and
// the sort order, and turns mouse and keys into selection and band
// selection. What it needs of its window (repainting, the scroll bar, the
// caption text) it asks through virtual operations that the contact-sheet
// view fills; a test can fill them with its own.
//
// Cells keep their entry's number (entry index + 1), not their position, so
// a number stays with its picture after a sort.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "catalog/caption_options.h"
#include "document/image_record.h"
#include "platform/geometry.h"
#include "platform/messages.h"
#include "platform/resource_table.h"
#include "platform/status.h"
#include "services/app_services.h"

class CCatalogCollection;
class CImageFileBase;
class Dc;
class ImageProject;

// The mouse messages the grid tells apart, and the toggle flag the view sets
// while Shift is held.
constexpr std::uint16_t kGridLeftDown = 513;
constexpr std::uint16_t kGridLeftUp = 514;
constexpr std::uint16_t kGridRightDown = 516;
constexpr std::uint16_t kGridToggle = 1024;

// The view context's display mode while the grid draws: 24-bit colour.
constexpr std::uint16_t kGridDisplayMode = 135;

// Cell geometry of the two sizes.
constexpr int kLargeCellSide = 122;
constexpr int kLargeThumbnailSide = 96;
constexpr int kSmallCellSide = 92;
constexpr int kSmallThumbnailSide = 78;
constexpr int kCellColumnGap = 8;

// The picture of an entry that has no thumbnail, and its side.
constexpr std::uint32_t kBitmapNoPreview = rid::bmp::kNoPreview;
constexpr int kNoPreviewSide = 64;
// The mark of an unselected cell.
inline constexpr std::uint8_t kUnselectedMarkGrey = 192;

// Status texts of the selection.
constexpr std::uint32_t kStatusOneImage = rid::str::kSheetStatusOneImage;
constexpr std::uint32_t kStatusNoneSelected = rid::str::kSheetStatusNoneSelected;
constexpr std::uint32_t kStatusSeveralSelected = rid::str::kSheetStatusSeveralSelected;
constexpr std::uint32_t kStatusOneOther = rid::str::kSheetStatusOneOther;
constexpr std::uint32_t kStatusOneDamaged = rid::str::kSheetStatusDamaged;
constexpr std::uint32_t kStatusOneUnsupported = rid::str::kSheetStatusUnsupported;
constexpr std::uint32_t kStatusOneMissing = rid::str::kSheetStatusMissing;
// Confirmations and messages of the sheet's commands.
constexpr std::uint32_t kMsgDeleteSeveral = rid::str::kSheetDeleteSeveral;
constexpr std::uint32_t kMsgDeleteOne = rid::str::kSheetDeleteOne;
// A catalog's entries whose files are gone: only the entries go.
constexpr std::uint32_t kMsgUnlistOne = rid::str::kSheetUnlistOne;
constexpr std::uint32_t kMsgUnlistSeveral = rid::str::kSheetUnlistSeveral;
constexpr std::uint32_t kMsgDeleteSomeGone = rid::str::kSheetDeleteSomeGone;
constexpr std::uint32_t kMsgDeleteFailed = rid::str::kSheetDeleteFailed;
constexpr std::uint32_t kMsgSeveralPages = rid::str::kSheetSeveralPages;
constexpr std::uint32_t kTextOpeningFiles = rid::str::kSheetOpening;
constexpr std::uint32_t kTextRefreshing = rid::str::kSheetRefreshing;
constexpr std::uint32_t kTextHandingOver = rid::str::kSheetHandingOver;
constexpr std::uint32_t kMsgTargetExists = rid::str::kSheetTargetExists;
constexpr std::uint32_t kMsgMoveFailed = rid::str::kSheetMoveFailed;
constexpr std::uint32_t kMsgCopyFailed = rid::str::kSheetCopyFailed;
constexpr std::uint32_t kMsgTransferMissing = rid::str::kSheetSourceMissing;
constexpr std::uint32_t kMsgRenameFailed = rid::str::kSheetRenameFailed;
constexpr std::uint32_t kMsgBadName = rid::str::kSheetBadName;
// The progress of printing the selected files in PrintSelected's other mode.
constexpr int kPrintSelectedAlternate = 2;
constexpr std::uint32_t kTextPrintingFiles = rid::str::kProgressPrintFiles;

// The event the view hands to the mouse operations.
struct GridEvent {
    Point16 point;  // client coordinates
    std::uint16_t message = kGridLeftDown;
    std::uint16_t flags = 0;
};

// A size in bytes as the status bar writes it: "%d bytes" below 1024,
// "%6.2f KB" below 1048576, else "%6.2f MB".
std::string GridSizeText(std::uint64_t bytes);

class CThumbnailGrid {
public:
    CThumbnailGrid();
    virtual ~CThumbnailGrid();
    CThumbnailGrid(const CThumbnailGrid&) = delete;
    CThumbnailGrid& operator=(const CThumbnailGrid&) = delete;

    // ---- the collection and the window ----
    CCatalogCollection* Collection() const { return collection_; }
    void SetCollection(CCatalogCollection* collection) { collection_ = collection; }
    // The window the cells are drawn on.
    void SetWindow(Hwnd window);
    Hwnd Window() const { return window_; }

    // ---- geometry ----
    // Takes the caption options' size and colour: cell sizes and gaps.
    void ApplyCaptionOptions();
    int CellWidth() const { return cellWidth_; }
    int CellHeight() const { return cellHeight_; }
    int ColumnGap() const { return columnGap_; }
    int RowGap() const { return rowGap_; }
    int ThumbnailSide() const { return thumbnailSide_; }
    // Columns and rows for a size; the size answered is the one of whole
    // cells. True when every row is visible.
    bool FitSize(int* width, int* height);
    void OnSize(int width, int height);
    // The cell of a display position while it is visible; false otherwise.
    bool ItemRect(int position, Rect16* cell) const;
    // The first and last visible display positions whose cells meet the
    // rectangle; false when none does.
    bool ItemsInRect(const Rect16& rect, int* first, int* last) const;
    // The display position under a client point, or -1.
    int PositionAt(Point16 point) const;
    int Columns() const { return columns_; }
    int VisibleRows() const { return visibleRows_; }
    int TotalRows() const { return totalRows_; }
    int FirstRow() const { return firstRow_; }
    // Shows the rows from row on (kept within the rows there are).
    void SetFirstRow(int row);
    const Rect16& ClientRect() const { return client_; }

    // New arrays for the collection's entries, sorted; layout changed.
    void RebuildArrays();
    // The one way the sheet shows a change of its list: entries added,
    // removed or loaded again (new arrays; the selection is dropped), or a
    // new order of the same entries (the selection stays). The whole window
    // is painted again and its cells drawn at the next idle turns.
    void ListChanged(bool entriesChanged);
    // The caption options, then new arrays.
    void RebuildLayout();
    // The caption options changed: the cells take their new size and the
    // window is laid out again; the entries, their order, the selection and
    // the anchor stay.
    void CaptionOptionsChanged();
    // The folder the sheet shows changed on disk: the next idle turn (woken
    // now, without waiting for input) compares it with the entries, and the
    // cells of what changed are drawn again; the selection stays with its
    // files.
    void FolderChanged();

    // ---- order ----
    int SortOrder() const { return sortOrder_; }
    void SetSortOrder(int order) { sortOrder_ = order; }
    void Sort();
    int DisplayToEntry(int position) const;
    int EntryToDisplay(int entry) const;

    // ---- selection ----
    const std::vector<std::int16_t>& Selection() const { return selection_; }
    bool IsSelected(int entry) const;
    int Anchor() const { return anchor_; }
    void ClearSelection();
    void AddToSelection(int entry);
    void RemoveFromSelection(int entry);
    void SelectOnly(int entry);
    void SelectAll();
    void SelectNone() { ClearSelection(); }

    // ---- painting ----
    // The cells meeting the rectangle are drawn at the next idle turns.
    void PaintRect(const Rect16& rect);
    // One idle turn: the status text when the selection changed, then one
    // pending cell, or the collection's check of its files. True while
    // cells are still pending.
    bool IdleTurn();
    // Something else wrote over the status bar (a menu's prompts, a box):
    // the next idle turn shows the selection's text again.
    void StatusOverwritten();
    bool AnyPending() const { return anyPending_; }
    // Draws every pending cell at once.
    void DrawPending();
    // The thumbnail's rectangle of an entry, relative to its cell (empty
    // until the cell has been drawn).
    Rect16 ThumbnailRect(int entry) const;
    // The status text of the selection (what an idle turn shows).
    std::string SelectionStatusText() const;
    void SetActive(bool active);

    // ---- input ----
    // Answers 1 when the view should capture the mouse.
    int OnMouseDown(const GridEvent& event);
    void OnMouseUp(const GridEvent& event);
    void OnMouseMove(const GridEvent& event);
    void OnDoubleClick(const GridEvent& event);
    // An arrow key (VK_LEFT..VK_DOWN) with or without Shift.
    void OnArrowKey(std::uint32_t key, bool shift);
    bool BandActive() const { return bandActive_; }

    // ---- drag and drop between sheets ----
    // The selection dragged to a screen point: another contact sheet takes
    // a drop there, this one and every other window do not. Off every
    // window of the program one image file goes on as the system's drag.
    void DragOver(Point16 screenPoint);
    // Hands the selected entries, in selection order, to the sheet the drag
    // was dropped on, until one is refused or Cancel is pressed.
    void ContactSheetBatch();
    bool DropActive() const { return dropActive_; }
    const DropRecord& DragRecord() const { return record_; }

    // ---- commands ----
    // Opens the selected entries as documents, each until one fails.
    void OpenSelected();
    // Asks, then deletes the selected entries' files.
    void DeleteSelected();
    // Prints every page of the selected image files, one per sheet, through
    // one print job; a page that cannot be read ends the job, thrown away.
    // The mode names the progress: kPrintSelectedAlternate gives it its
    // own title (the File > Print command sends 0).
    void PrintSelected(int mode = 0);
    // Something is selected and all of it is image files.
    bool CanPrintSelected() const;
    // Makes the selected image entries' thumbnails anew from their images.
    void RefreshThumbnails();
    void SetSortCommand(int order);
    // Asks for a new name of the one selected file (a plain 8.3 name) and
    // renames it; the dialog stays until a name works or Cancel.
    void Rename();
    // Moves or copies the selected files into a chosen folder, each with its
    // thumbnail file. A file of the same name there is replaced only after
    // Yes, and only once the new one is complete; a failed move leaves the
    // source where it was.
    void MoveSelectedFiles();
    void CopySelectedFiles();
    // Prints the sheet of thumbnails, with frames and captions, as many
    // pages as the cells need.
    void PrintSheet();
    // Hands the selected entries to SendSelectedEntries.
    void SendSelected();
    // The information dialog of the one selected entry; with none selected,
    // a Photo CD sheet's disc information.
    void ShowInfo();
    bool CanShowInfo() const;
    // Saves the selected image or project file in a format and depth the
    // user chooses (the Save dialog for files no document holds).
    void SaveSelected();
    bool CanSaveSelected() const;
    // The entry's file read whole into a project of its own (a project file
    // replayed); null with the failure told (a cancel tells nothing).
    std::unique_ptr<ImageProject> OpenEntryProject(int entry, Status* status = nullptr);

    // Whether the commands may run now.
    bool CanOpen() const { return !selection_.empty(); }
    bool CanSelectAll() const;
    bool CanRefresh() const;
    bool CanRename() const { return selection_.size() == 1; }
    bool CanPrintSheet() const { return EntryCount() > 0; }
    int EntryCount() const;

    // Repaints the rectangle of the window (null: all of it).
    virtual void Invalidate(const Rect16* rect);

protected:
    // ---- what the window supplies ----
    virtual void LayoutChanged() {}
    virtual void UpdateNow() {}
    virtual void ScrollRangeChanged() {}
    virtual void FirstRowChanged() {}
    // What is done with the selected entries' files (nothing here).
    virtual void SendSelectedEntries(const std::vector<CImageFileBase*>& entries) { (void)entries; }
    // What a drag needs of the window; the answers here suit a grid
    // without one. Whether the screen point lies over this grid's window.
    virtual bool IsOverSelf(Point16 screenPoint) const;
    // Runs the system's drag of one entry to its end; 1 when it ran.
    virtual int DragOutEntry(int entry);
    // Whether the drop interface is this grid's own window.
    virtual bool IsOwnDropTarget(const ContactSheetDropTarget* target) const;
    // Gives one entry to the record's target: 1 when it took it.
    virtual int HandOverEntry(int entry, DropRecord& record);
    // The entries the target took, once the batch is over.
    virtual void HandOverEnded(DropRecord& record, const std::vector<std::int16_t>& taken);
    // A drag that ran to its end in the system's drag loop: its record comes
    // back, and a drop on another sheet runs the batch.
    void DragFinished(const DropRecord& record);
    // Draws a caption (alignment 0 left, 1 centre, 2 right).
    virtual void DrawCaption(Dc& dc, const std::string& text, const Rect16& rect, int alignment);

    // The cell's parts.
    void DrawCell(Dc& dc, int entry, const Rect16& cell);
    void DrawCellFrame(Dc& dc, int entry, const Rect16& cell);
    void DrawSelectionMark(Dc& dc, int entry, const Rect16& cell);
    void DrawThumbnail(Dc& dc, int entry, const Rect16& cell);
    // Where a cell's number and file name stand.
    void CaptionBoxes(const Rect16& cell, Rect16* numberBox, Rect16* nameBox) const;
    // Redraws the mark of an entry's cell now (when visible).
    void RepaintMark(int entry);
    // The picture of an entry without a thumbnail, centred in the area (the
    // area becomes where it went); false without the picture.
    bool DrawNoPreview(Dc& dc, Rect16& area);

private:
    void RecomputeVisibleRange();
    // What an idle look at the files found: the list loaded again (new
    // arrays, the selected files selected again), or entries made anew from
    // changed files (their thumbnails made again, their cells drawn again).
    void ReloadKeepingSelection();
    void EntriesReplaced(const std::vector<int>& entries);
    // The collection's periodic check, and what it found.
    void RescanOnce();
    int LastVisiblePosition() const;
    void DrawBand();
    void FinishBand(const GridEvent& event);
    void MarkChanged() { selectionChanged_ = true; }
    // A left press on a cell begins a drag of the selection; the release
    // (or the end of the system's drag) ends it.
    void StartDrag();
    void EndDrag();
    // The status bar says again what it said before a drag's prompt: the
    // selection's text, at the next idle turn.
    void RestoreIdleStatus();
    void TransferSelectedFiles(bool move);
    // Says that the file of entry e is no longer where the entry names it.
    void TellEntryMissing(int e) const;
    // One sheet of the printed contact sheet: the cells of the visible rows,
    // offset by the printable area's corner (points). False once cancelled.
    bool PrintSheetPage(Point16 origin, int* done);
    // The picture of an entry without a thumbnail, printed centred in the
    // thumbnail's area (points).
    void PrintNoPreview(const Rect16& area);

    CCatalogCollection* collection_ = nullptr;
    Hwnd window_ = kNoWindow;
    ViewContext context_{};
    ImageRecord shown_{};
    Rect16 client_{};
    int columns_ = 1;
    int visibleRows_ = 1;
    int totalRows_ = 1;
    int firstRow_ = 0;
    int endRow_ = 1;
    int cellWidth_ = kLargeCellSide;
    int cellHeight_ = kLargeCellSide;
    int columnGap_ = kCellColumnGap;
    int rowGap_ = 20;
    int thumbnailSide_ = kLargeThumbnailSide;
    CaptionOptions captions_{};
    int sortOrder_ = 2;
    std::vector<std::int32_t> order_;
    std::vector<std::int16_t> selection_;
    int anchor_ = -1;
    bool selectionChanged_ = true;
    bool active_ = false;
    Point16 bandStart_{};
    Point16 bandCorner_{};
    bool bandActive_ = false;
    // Rows scrolled while the band was drawn (its start moved by them).
    std::vector<std::uint8_t> pending_;
    bool anyPending_ = false;
    std::vector<Rect16> thumbnails_;
    // Entries whose thumbnail the grid has tried to load.
    std::vector<std::uint8_t> loadTried_;
    // The file of each entry as the arrays were built for it.
    std::vector<std::string> shownPaths_;
    bool buttonDown_ = false;
    // A left press on a cell: moves drag the selection.
    bool dragging_ = false;
    // A left press on one of several selected entries: the release makes it
    // the only one selected, unless the pointer moved as far as a drag
    // from where it was pressed (-1 none).
    int releaseSelects_ = -1;
    Point16 pressPoint_{};
    bool dropActive_ = false;
    // The status bar shows the prompt of another window under the drag.
    bool promptShown_ = false;
    DropRecord record_{};
    bool folderChanged_ = false;
};
