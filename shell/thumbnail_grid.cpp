#include "shell/thumbnail_grid.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <memory>
#include <utility>

#include "catalog/catalog_collection.h"
#include "catalog/catalog_entry.h"
#include "core/progress.h"
#include "core/ui_state.h"
#include "devices/print_job.h"
#include "document/image_project.h"
#include "image_document/ports.h"
#include "shell/print_dialog.h"
#include "dialogs/dialog_drawing.h"
#include "formats/format_codes.h"
#include "formats/thumbnail_file.h"
#include "platform/dib.h"
#include "image_document/image_document_data.h"
#include "platform/dc.h"
#include "platform/file_transfer.h"
#include "platform/font_table.h"
#include "platform/qt/message_loop.h"
#include "platform/recent_files.h"
#include "platform/rop.h"
#include "platform/sinks.h"
#include "platform/strings.h"
#include "platform/system_metrics.h"
#include "platform/window.h"
#include "platform/window_dc.h"
#include "platform/window_ops.h"
#include "shell/catalog_dialogs.h"
#include "shell/folder_dialog.h"
#include "shell/save_many.h"
#include "store/drive_list.h"
#include "store/file_spec.h"

namespace {

// Paths this long or longer are shortened in the status bar.
constexpr std::size_t kStatusPathShortenAt = 55;
// The caption font: 8 points on a 96-dpi device.
constexpr int kCaptionFontHeight = -11;
constexpr std::uint8_t kCaptionPitchAndFamily = 0x22;
// Entry kinds the status bar names (a file of neither is an "other file").
constexpr std::int32_t kEntryKindJournal = 12;
constexpr std::int32_t kEntryKindScript = 13;

std::int16_t Clamp16(int value) { return static_cast<std::int16_t>(std::clamp(value, -32768, 32767)); }

Rect16 MakeRect(int left, int top, int right, int bottom)
{
    return Rect16{Clamp16(left), Clamp16(top), Clamp16(right), Clamp16(bottom)};
}

bool Meets(const Rect16& a, const Rect16& b)
{
    return a.left < b.right && b.left < a.right && a.top < b.bottom && b.top < a.bottom;
}

// Replaces the printf conversions of a resource text one by one.
std::string FormatText(std::uint32_t id, const std::vector<std::string>& values)
{
    std::string text = LoadResString(id);
    std::string out;
    std::size_t next = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '%' || i + 1 >= text.size()) {
            out += text[i];
            continue;
        }
        if (text[i + 1] == '%') {
            out += '%';
            ++i;
            continue;
        }
        std::size_t end = i + 1;
        while (end < text.size() && !std::isalpha(static_cast<unsigned char>(text[end])))
            ++end;
        out += next < values.size() ? values[next++] : std::string();
        i = end;
    }
    return out;
}

std::uint32_t FormatNameId(std::int16_t code)
{
    switch (code) {
    case 0: return rid::str::kFormatTiff;
    case 7: return rid::str::kFormatBmp;
    case 2: return rid::str::kFormatPcx;
    case 6: return rid::str::kFormatGif;
    case 11: return rid::str::kFormatJpeg;
    case 10: return rid::str::kFormatScitex;
    case 8: return rid::str::kFormatXwd;
    case 3: return rid::str::kFormatEps;
    case 4:
    case 14: return rid::str::kFormatPict;
    case 24: return rid::str::kFormatPsd;
    case 25: return rid::str::kFormatWallpaper;
    case 26: return rid::str::kFormatTarga;
    case 20: return rid::str::kFormatPhotoCd;
    case kFormatImport: return rid::str::kFormatImported;
    default: return rid::str::kFormatUnknown;
    }
}

std::string StatusPath(const std::string& path)
{
    return path.size() >= kStatusPathShortenAt ? AbbreviatePath(path, kStatusPathShortenAt - 1) : path;
}

// The name a print of the sheet gives its document. A folder's sheet is
// titled by its pattern ("/photos/holiday/*.*"), which names no file: a PDF
// file offered under it would be called "*.pdf", so the folder's name
// stands for it.
std::string PrintedName(const CCatalogCollection& collection)
{
    if (collection.IsSearchResult() || collection.IsPhotoCd() || collection.IsCatalog())
        return collection.Name();
    return CFileSpec(CFileSpec(collection.Path().c_str()).GetFolder(false).c_str()).GetFileName();
}

}  // namespace

std::string GridSizeText(std::uint64_t bytes)
{
    char text[48];
    if (bytes < 1024)
        std::snprintf(text, sizeof text, "%d bytes", static_cast<int>(bytes));
    else if (bytes < 1048576)
        std::snprintf(text, sizeof text, "%6.2f KB", static_cast<double>(bytes) / 1024.0);
    else
        std::snprintf(text, sizeof text, "%6.2f MB", static_cast<double>(bytes) / 1048576.0);
    return text;
}

CThumbnailGrid::CThumbnailGrid()
{
    context_.image = &shown_;
    context_.displayMode = kGridDisplayMode;
    context_.zoomNumerator = 1;
    context_.zoomDenominator = 1;
    ApplyCaptionOptions();
}

CThumbnailGrid::~CThumbnailGrid() = default;

void CThumbnailGrid::SetWindow(Hwnd window)
{
    window_ = window;
    context_.window = reinterpret_cast<void*>(static_cast<std::uintptr_t>(window));
    context_.displayMode = kGridDisplayMode;
}

int CThumbnailGrid::EntryCount() const { return collection_ ? collection_->GetEntryCount() : 0; }

// ---- geometry ----

void CThumbnailGrid::ApplyCaptionOptions()
{
    captions_ = CaptionOptionsGet();
    columnGap_ = kCellColumnGap;
    if (captions_.smallCells) {
        cellWidth_ = cellHeight_ = kSmallCellSide;
        thumbnailSide_ = kSmallThumbnailSide;
        rowGap_ = 28;
        if (!captions_.showNumber)
            rowGap_ = 18;
        if (!captions_.showFileName)
            rowGap_ -= 10;
    } else {
        cellWidth_ = cellHeight_ = kLargeCellSide;
        thumbnailSide_ = kLargeThumbnailSide;
        rowGap_ = captions_.showFileName ? 20 : 8;
    }
}

bool CThumbnailGrid::FitSize(int* width, int* height)
{
    columns_ = std::max(1, (*width - columnGap_) / (cellWidth_ + columnGap_));
    visibleRows_ = std::max(1, (*height - rowGap_) / (cellHeight_ + rowGap_));
    const int count = EntryCount();
    if (count > columns_) {
        totalRows_ = (count + columns_ - 1) / columns_;
        visibleRows_ = std::min(visibleRows_, totalRows_);
    } else {
        totalRows_ = 1;
        visibleRows_ = 1;
    }
    *width = columns_ * (cellWidth_ + columnGap_) + columnGap_;
    *height = visibleRows_ * (cellHeight_ + rowGap_) + rowGap_;
    return visibleRows_ >= totalRows_;
}

void CThumbnailGrid::OnSize(int width, int height)
{
    client_ = MakeRect(0, 0, width, height);
    int w = width, h = height;
    (void)FitSize(&w, &h);
    // The frame may be larger than whole cells: every row that fits shows.
    visibleRows_ = std::min(totalRows_, std::max(1, (height - rowGap_) / (cellHeight_ + rowGap_)));
    RecomputeVisibleRange();
    LayoutChanged();
}

void CThumbnailGrid::RecomputeVisibleRange()
{
    if (visibleRows_ >= totalRows_)
        firstRow_ = 0;
    firstRow_ = std::clamp(firstRow_, 0, std::max(0, totalRows_ - visibleRows_));
    endRow_ = firstRow_ + visibleRows_;
}

void CThumbnailGrid::SetFirstRow(int row)
{
    const int before = firstRow_;
    firstRow_ = row;
    RecomputeVisibleRange();
    if (firstRow_ != before) {
        FirstRowChanged();
        Invalidate(nullptr);
    }
}

int CThumbnailGrid::LastVisiblePosition() const
{
    return std::min(endRow_ * columns_ - 1, EntryCount() - 1);
}

bool CThumbnailGrid::ItemRect(int position, Rect16* cell) const
{
    const int first = firstRow_ * columns_;
    if (EntryCount() == 0 || position < first || position > LastVisiblePosition())
        return false;
    const int c = (position - first) % columns_, r = (position - first) / columns_;
    const int left = c * (cellWidth_ + columnGap_) + columnGap_, top = r * (cellHeight_ + rowGap_) + rowGap_;
    *cell = MakeRect(left, top, left + cellWidth_, top + cellHeight_);
    return true;
}

bool CThumbnailGrid::ItemsInRect(const Rect16& rect, int* first, int* last) const
{
    const Rect16 clipped = MakeRect(std::max(rect.left, client_.left), std::max(rect.top, client_.top),
                                    std::min(rect.right, client_.right), std::min(rect.bottom, client_.bottom));
    *first = *last = -1;
    for (int p = firstRow_ * columns_; p <= LastVisiblePosition(); ++p) {
        Rect16 cell;
        if (ItemRect(p, &cell) && Meets(cell, clipped)) {
            if (*first < 0)
                *first = p;
            *last = p;
        }
    }
    return *first >= 0;
}

int CThumbnailGrid::PositionAt(Point16 point) const
{
    for (int p = firstRow_ * columns_; p <= LastVisiblePosition(); ++p) {
        Rect16 cell;
        if (ItemRect(p, &cell) && point.x >= cell.left && point.x < cell.right && point.y >= cell.top &&
            point.y < cell.bottom)
            return p;
    }
    return -1;
}

void CThumbnailGrid::RebuildArrays()
{
    const std::size_t n = static_cast<std::size_t>(std::max(1, EntryCount()));
    selection_.clear();
    selection_.reserve(n);
    anchor_ = -1;
    order_.assign(n, 0);
    for (std::size_t i = 0; i < n; ++i)
        order_[i] = static_cast<std::int32_t>(i);
    pending_.assign(n, 0);
    loadTried_.assign(n, 0);
    anyPending_ = false;
    thumbnails_.assign(n, Rect16{});
    shownPaths_.clear();
    for (int e = 0; e < EntryCount(); ++e)
        shownPaths_.push_back(collection_->GetEntryPath(e));
    selectionChanged_ = true;
    Sort();
    int w = client_.right, h = client_.bottom;
    if (w > 0 && h > 0)
        OnSize(w, h);
    else
        LayoutChanged();
    ScrollRangeChanged();
}

void CThumbnailGrid::RebuildLayout()
{
    ApplyCaptionOptions();
    RebuildArrays();
    context_.displayMode = kGridDisplayMode;
}

void CThumbnailGrid::CaptionOptionsChanged()
{
    ApplyCaptionOptions();
    // Where each thumbnail stands in its cell depends on the cell's size:
    // found again as each cell is drawn.
    std::fill(thumbnails_.begin(), thumbnails_.end(), Rect16{});
    const int w = client_.right, h = client_.bottom;
    if (w > 0 && h > 0)
        OnSize(w, h);
    else
        LayoutChanged();
    ScrollRangeChanged();
    context_.displayMode = kGridDisplayMode;
}

// ---- order ----

void CThumbnailGrid::Sort()
{
    if (collection_ && EntryCount() > 0)
        (void)SortDisplayOrder(sortOrder_, collection_, order_);
}

int CThumbnailGrid::DisplayToEntry(int position) const
{
    if (sortOrder_ == kSortNone)
        return position;
    return ::DisplayToEntry(order_, position);
}

int CThumbnailGrid::EntryToDisplay(int entry) const
{
    if (sortOrder_ == kSortNone)
        return entry;
    return ::EntryToDisplay(order_, entry);
}

void CThumbnailGrid::SetSortCommand(int order)
{
    sortOrder_ = order;
    ListChanged(false);
}

void CThumbnailGrid::ListChanged(bool entriesChanged)
{
    // New entries need new arrays (and lose the selection, whose indexes
    // no longer hold); a new order only moves the cells.
    if (entriesChanged) {
        RebuildArrays();
    } else {
        Sort();
        std::fill(pending_.begin(), pending_.end(), std::uint8_t{0});
        anyPending_ = false;
    }
    // Every cell may show another entry now: the whole window is painted,
    // and its paint hands the cells to the idle turns.
    Invalidate(nullptr);
}

void CThumbnailGrid::FolderChanged()
{
    folderChanged_ = true;
    IdleScheduler::Instance().Wake();
}

void CThumbnailGrid::RescanOnce()
{
    if (collection_->Rescan() != 1)
        return;
    if (const int e = collection_->ReplacedEntry(); e >= 0)
        EntriesReplaced({e});
    else
        ReloadKeepingSelection();
}

void CThumbnailGrid::ReloadKeepingSelection()
{
    // A click that selected a file just before the list changed must not be
    // lost: the command that follows it is meant for that file.
    // The indexes are the old list's: the collection may hold another one
    // already (loaded again), so their files are the ones the sheet showed.
    auto shown = [this](int e) {
        return e >= 0 && e < static_cast<int>(shownPaths_.size()) ? shownPaths_[static_cast<std::size_t>(e)]
                                                                   : std::string();
    };
    std::vector<std::string> chosen;
    for (std::int16_t e : selection_)
        chosen.push_back(shown(e));
    const std::string anchor = shown(anchor_);
    ListChanged(true);
    for (const std::string& path : chosen)
        for (int e = 0; e < EntryCount(); ++e)
            if (collection_->GetEntryPath(e) == path) {
                AddToSelection(e);
                if (path == anchor)
                    anchor_ = e;
                break;
            }
}

void CThumbnailGrid::EntriesReplaced(const std::vector<int>& entries)
{
    for (int e : entries)
        if (e >= 0 && e < static_cast<int>(loadTried_.size()))
            loadTried_[static_cast<std::size_t>(e)] = 0;
    selectionChanged_ = true;
    // A new time or size may move the entry in these orders.
    if (sortOrder_ == kSortByTime || sortOrder_ == kSortBySize) {
        ListChanged(false);
        return;
    }
    for (int e : entries) {
        Rect16 cell;
        if (ItemRect(EntryToDisplay(e), &cell))
            Invalidate(&cell);
    }
}

// ---- selection ----

bool CThumbnailGrid::IsSelected(int entry) const
{
    return std::find(selection_.begin(), selection_.end(), entry) != selection_.end();
}

void CThumbnailGrid::ClearSelection()
{
    const std::vector<std::int16_t> was = std::move(selection_);
    selection_.clear();
    anchor_ = -1;
    for (std::int16_t e : was)
        RepaintMark(e);
    MarkChanged();
}

void CThumbnailGrid::AddToSelection(int entry)
{
    if (entry < 0 || entry >= EntryCount() || IsSelected(entry))
        return;
    selection_.push_back(static_cast<std::int16_t>(entry));
    RepaintMark(entry);
    MarkChanged();
}

void CThumbnailGrid::RemoveFromSelection(int entry)
{
    const auto at = std::find(selection_.begin(), selection_.end(), entry);
    if (at == selection_.end())
        return;
    selection_.erase(at);
    RepaintMark(entry);
    MarkChanged();
}

void CThumbnailGrid::SelectOnly(int entry)
{
    if (selection_.size() == 1 && selection_[0] == entry)
        return;
    ClearSelection();
    AddToSelection(entry);
}

void CThumbnailGrid::SelectAll()
{
    ClearSelection();
    for (int p = 0; p < EntryCount(); ++p)
        AddToSelection(DisplayToEntry(p));
}

bool CThumbnailGrid::CanSelectAll() const
{
    return EntryCount() > 0 && static_cast<int>(selection_.size()) < EntryCount();
}

bool CThumbnailGrid::CanRefresh() const
{
    return collection_ && std::any_of(selection_.begin(), selection_.end(),
                                      [this](std::int16_t e) { return collection_->IsImageEntry(e); });
}

// ---- painting ----

void CThumbnailGrid::Invalidate(const Rect16* rect)
{
    if (window_ != kNoWindow)
        (void)InvalidateRect(window_, rect, true);
}

void CThumbnailGrid::PaintRect(const Rect16& rect)
{
    if (!collection_)
        return;
    if (collection_->IsChanged())
        RescanOnce();
    RecomputeVisibleRange();
    int first = -1, last = -1;
    if (ItemsInRect(rect, &first, &last))
        for (int p = first; p <= last; ++p) {
            Rect16 cell;
            const int e = DisplayToEntry(p);
            if (ItemRect(p, &cell) && Meets(cell, rect) && e >= 0 && e < static_cast<int>(pending_.size())) {
                pending_[static_cast<std::size_t>(e)] = 1;
                anyPending_ = true;
            }
        }
    // A paint is no input: the loop would rest with the cells waiting until
    // the user moved the mouse, so the idle turns are asked for.
    if (anyPending_)
        IdleScheduler::Instance().Wake();
    if (bandActive_)
        DrawBand();
}

std::string CThumbnailGrid::SelectionStatusText() const
{
    if (!collection_)
        return {};
    if (selection_.size() == 1) {
        const int e = selection_[0];
        const std::string path = StatusPath(collection_->GetEntryPath(e));
        auto* entry = dynamic_cast<CCatalogFileEntry*>(collection_->Entry(e));
        // A catalog's entry of a file taken away has no picture to describe.
        if (collection_->EntryMissing(e))
            return FormatText(kStatusOneMissing, {path});
        // A damaged picture has no size to give: the bar says what it is.
        if (entry && collection_->EntryDamaged(e))
            return FormatText(kStatusOneDamaged, {path, LoadResString(FormatNameId(entry->formatCode))});
        // A sound picture in a form no reader here takes is not damaged.
        if (entry && collection_->EntryUnsupported(e))
            return FormatText(kStatusOneUnsupported, {path, LoadResString(FormatNameId(entry->formatCode))});
        if (collection_->GetEntryKind(e) == kImageFileKindProject && collection_->EntryDamaged(e))
            return FormatText(kStatusOneDamaged, {path, LoadResString(rid::str::kSheetKindJournal)});
        if (entry && collection_->GetEntryKind(e) == kImageFileKindImage) {
            // The size it opens at (a Photo CD image's is the option's).
            int width = entry->width, height = entry->height;
            if (!entry->SizeAsOpened(&width, &height)) {
                width = entry->width;
                height = entry->height;
            }
            return FormatText(kStatusOneImage, {path, std::to_string(width), std::to_string(height),
                                                LoadResString(FormatNameId(entry->formatCode))});
        }
        const std::int32_t kind = collection_->GetEntryKind(e);
        const std::uint32_t kindName = kind == kEntryKindJournal  ? rid::str::kSheetKindJournal
                                       : kind == kEntryKindScript ? rid::str::kSheetKindScript
                                                                  : rid::str::kSheetKindOther;
        return FormatText(kStatusOneOther, {path, LoadResString(kindName)});
    }
    // What the files take on disk: a file that is gone takes nothing,
    // whatever size a catalog remembers of it.
    auto size = [this](int e) {
        return collection_->EntryMissing(e) ? 0u : static_cast<std::uint32_t>(collection_->GetEntrySize(e));
    };
    std::uint64_t total = 0;
    if (selection_.empty()) {
        for (int e = 0; e < EntryCount(); ++e)
            total += size(e);
        return FormatText(kStatusNoneSelected, {GridSizeText(total), std::to_string(EntryCount())});
    }
    for (std::int16_t e : selection_)
        total += size(e);
    return FormatText(kStatusSeveralSelected, {GridSizeText(total), std::to_string(selection_.size())});
}

void CThumbnailGrid::SetActive(bool active)
{
    active_ = active;
    if (active)
        selectionChanged_ = true;
    else
        StatusClear();
}

bool CThumbnailGrid::IdleTurn()
{
    if (!collection_)
        return false;
    if (selectionChanged_ && active_) {
        StatusShowText(SelectionStatusText());
        selectionChanged_ = false;
    }
    if (folderChanged_) {
        folderChanged_ = false;
        std::vector<int> replaced;
        const int found = collection_->RescanAll(&replaced);
        if (found == kRescanListChanged)
            ReloadKeepingSelection();
        else if (found == kRescanReplaced)
            EntriesReplaced(replaced);
        return anyPending_;
    }
    if (!anyPending_ || collection_->IsChanged()) {
        RescanOnce();
        return anyPending_;
    }
    for (int p = 0; p < EntryCount(); ++p) {
        const int e = DisplayToEntry(p);
        if (e < 0 || e >= static_cast<int>(pending_.size()) || !pending_[static_cast<std::size_t>(e)])
            continue;
        pending_[static_cast<std::size_t>(e)] = 0;
        Rect16 cell;
        if (ItemRect(p, &cell) && window_ != kNoWindow) {
            const bool band = bandActive_;
            if (band)
                DrawBand();
            if (Dc* dc = GetDC(window_)) {
                DrawCell(*dc, e, cell);
                ReleaseDC(window_, dc);
            }
            if (band)
                DrawBand();
        }
        return true;
    }
    anyPending_ = false;
    return false;
}

void CThumbnailGrid::DrawPending()
{
    int guard = EntryCount() + 1;
    while (anyPending_ && guard-- > 0)
        (void)IdleTurn();
}

Rect16 CThumbnailGrid::ThumbnailRect(int entry) const
{
    if (entry < 0 || entry >= static_cast<int>(thumbnails_.size()))
        return {};
    return thumbnails_[static_cast<std::size_t>(entry)];
}

void CThumbnailGrid::DrawCell(Dc& dc, int entry, const Rect16& cell)
{
    DrawCellFrame(dc, entry, cell);
    DrawSelectionMark(dc, entry, cell);
    DrawThumbnail(dc, entry, cell);
}

void CThumbnailGrid::DrawCellFrame(Dc& dc, int entry, const Rect16& cell)
{
    const ColorRef light = Rgb(255, 255, 255), dark = Rgb(128, 128, 128);
    dc.FillRect(MakeRect(cell.left, cell.top, cell.right, cell.bottom), SolidBrush(Rgb(192, 192, 192)));
    const Pen lightPen = MakePen(PS_SOLID, 1, light), darkPen = MakePen(PS_SOLID, 1, dark);
    const Pen before = dc.SelectPen(lightPen);
    dc.MoveTo(cell.left, cell.bottom - 1);
    dc.LineTo(cell.left, cell.top);
    dc.LineTo(cell.right - 1, cell.top);
    (void)dc.SelectPen(darkPen);
    dc.MoveTo(cell.right - 1, cell.top);
    dc.LineTo(cell.right - 1, cell.bottom - 1);
    dc.LineTo(cell.left - 1, cell.bottom - 1);
    (void)dc.SelectPen(before);

    Rect16 numberBox, nameBox;
    CaptionBoxes(cell, &numberBox, &nameBox);
    if (captions_.showNumber) {
        char number[16];
        std::snprintf(number, sizeof number, "%d", entry + 1);
        DrawCaption(dc, number, numberBox, 1);
    }
    if (captions_.showFileName && collection_) {
        // The caption band is cleared first: a shorter name must not leave
        // the end of a longer one behind.
        dc.FillRect(nameBox, SolidBrush(Rgb(192, 192, 192)));
        DrawCaption(dc, collection_->GetEntryFileName(entry), nameBox, 1);
    }
}

void CThumbnailGrid::CaptionBoxes(const Rect16& cell, Rect16* numberBox, Rect16* nameBox) const
{
    // The captions stand in the row gap below the cell (large cells) or at
    // the cell's foot (small cells).
    const int left = cell.left + 3, right = cell.right - 3;
    if (captions_.smallCells)
        *numberBox = MakeRect(left, cell.bottom + 3, right, cell.bottom + 15);
    else
        *numberBox = MakeRect(left, cell.bottom - 14, right, cell.bottom - 2);
    if (!captions_.smallCells)
        *nameBox = MakeRect(left, cell.bottom + 3, right, cell.bottom + 18);
    else if (captions_.showNumber)
        *nameBox = MakeRect(left, numberBox->top + 11, right, numberBox->bottom + 11);
    else
        *nameBox = *numberBox;
    // Below small cells the name's box reaches down to the next row, so that
    // the descenders and underscores of the caption font are not cut off.
    if (captions_.smallCells)
        nameBox->bottom = Clamp16(cell.bottom + rowGap_);
}

void CThumbnailGrid::DrawSelectionMark(Dc& dc, int entry, const Rect16& cell)
{
    const ColorRef colour = IsSelected(entry)
                                ? Rgb(captions_.highlight[0], captions_.highlight[1], captions_.highlight[2])
                                : Rgb(kUnselectedMarkGrey, kUnselectedMarkGrey, kUnselectedMarkGrey);
    dc.FrameRect(MakeRect(cell.left + 3, cell.top + 3, cell.right - 3, cell.bottom - 3), SolidBrush(colour));
}

void CThumbnailGrid::DrawThumbnail(Dc& dc, int entry, const Rect16& cell)
{
    const int left = cell.left + (cellWidth_ - thumbnailSide_) / 2, top = cell.top + (cellHeight_ - thumbnailSide_) / 2;
    Rect16 area = MakeRect(left, top, left + thumbnailSide_, top + thumbnailSide_);
    if (!collection_)
        return;
    dc.FillRect(area, SolidBrush(Rgb(192, 192, 192)));
    CImageFileBase* file = collection_->Entry(entry);
    if (!file)
        return;
    // An entry without a thumbnail gets one once: the stored one, else one
    // made from the image.
    if (!file->HasPreview() && entry < static_cast<int>(loadTried_.size()) &&
        !loadTried_[static_cast<std::size_t>(entry)]) {
        loadTried_[static_cast<std::size_t>(entry)] = 1;
        (void)collection_->LoadThumbnail(entry);
        // Making it may have shown its progress in the status bar, which
        // ends empty: the selection's text is shown again.
        MarkChanged();
    }
    if (!file->HasPreview() && DrawNoPreview(dc, area)) {
        // nothing more: the picture says there is none
    } else if (!collection_->DrawEntry(&context_, window_, entry, area)) {
        return;
    }
    if (entry >= 0 && entry < static_cast<int>(thumbnails_.size()))
        thumbnails_[static_cast<std::size_t>(entry)] =
            MakeRect(area.left - cell.left, area.top - cell.top, area.right - cell.left, area.bottom - cell.top);
    // A sunken frame one pixel outside the picture.
    const Pen before = dc.SelectPen(MakePen(PS_SOLID, 1, Rgb(128, 128, 128)));
    dc.MoveTo(area.left - 1, area.bottom);
    dc.LineTo(area.left - 1, area.top - 1);
    dc.LineTo(area.right + 1, area.top - 1);
    (void)dc.SelectPen(MakePen(PS_SOLID, 1, Rgb(255, 255, 255)));
    dc.MoveTo(area.right, area.top);
    dc.LineTo(area.right, area.bottom);
    dc.LineTo(area.left - 1, area.bottom);
    (void)dc.SelectPen(before);
}

bool CThumbnailGrid::DrawNoPreview(Dc& dc, Rect16& area)
{
    DibView picture;
    if (ResourceFindBitmap(kBitmapNoPreview, picture) != kStatusOk)
        return false;
    const int width = std::min(kNoPreviewSide, area.right - area.left);
    const int height = std::min(kNoPreviewSide, area.bottom - area.top);
    const int left = area.left + (area.right - area.left - width) / 2;
    const int top = area.top + (area.bottom - area.top - height) / 2;
    DrawBitmapResource(dc, picture, left, top, width, height, 0, 0);
    area = MakeRect(left, top, left + width, top + height);
    return true;
}

void CThumbnailGrid::DrawCaption(Dc& dc, const std::string& text, const Rect16& rect, int alignment)
{
    LogFont font;
    font.height = kCaptionFontHeight;
    font.face = "MS Sans Serif";
    font.pitchAndFamily = kCaptionPitchAndFamily;
    const LogFont before = dc.SelectFont(font);
    // A text wider than its box loses characters from its end, behind "...".
    std::string shown = text;
    const int width = rect.right - rect.left;
    std::string base = text;
    while (dc.GetTextExtent(shown).cx > width && !base.empty()) {
        base.pop_back();
        shown = base + "...";
    }
    const unsigned align = alignment == 1 ? DT_CENTER : alignment == 2 ? DT_RIGHT : DT_LEFT;
    const int mode = dc.SetBkMode(TRANSPARENT);
    const ColorRef colour = dc.SetTextColor(Rgb(0, 0, 0));
    Rect16 box = rect;
    (void)dc.DrawText(shown, box, align | DT_SINGLELINE | DT_NOPREFIX);
    (void)dc.SetTextColor(colour);
    (void)dc.SetBkMode(mode);
    (void)dc.SelectFont(before);
}

void CThumbnailGrid::RepaintMark(int entry)
{
    Rect16 cell;
    if (window_ == kNoWindow || !ItemRect(EntryToDisplay(entry), &cell))
        return;
    if (Dc* dc = GetDC(window_)) {
        DrawSelectionMark(*dc, entry, cell);
        ReleaseDC(window_, dc);
    }
}

// ---- input ----

void CThumbnailGrid::DrawBand()
{
    if (window_ == kNoWindow)
        return;
    const Rect16 band = MakeRect(std::min(bandStart_.x, bandCorner_.x), std::min(bandStart_.y, bandCorner_.y),
                                 std::max(bandStart_.x, bandCorner_.x), std::max(bandStart_.y, bandCorner_.y));
    if (Dc* dc = GetDC(window_)) {
        const int rop = dc->SetROP2(R2_NOT);
        const Brush brush = dc->SelectBrush(NullBrush());
        const Pen pen = dc->SelectPen(MakePen(PS_SOLID, 1, Rgb(0, 0, 0)));
        dc->Rectangle(band.left, band.top, band.right + 1, band.bottom + 1);
        (void)dc->SelectPen(pen);
        (void)dc->SelectBrush(brush);
        (void)dc->SetROP2(rop);
        ReleaseDC(window_, dc);
    }
}

int CThumbnailGrid::OnMouseDown(const GridEvent& event)
{
    const int p = PositionAt(event.point);
    if (p < 0) {
        bandStart_ = bandCorner_ = event.point;
        bandActive_ = true;
        buttonDown_ = true;
        DrawBand();
        return 1;
    }
    const int e = DisplayToEntry(p);
    buttonDown_ = true;
    dropActive_ = false;
    releaseSelects_ = -1;
    if (event.flags & kGridToggle) {
        if (IsSelected(e)) {
            RemoveFromSelection(e);
            anchor_ = e;
            return 0;
        }
        AddToSelection(e);
    } else if (!IsSelected(e)) {
        SelectOnly(e);
    } else if (event.message == kGridLeftDown && selection_.size() > 1) {
        // The selection stays while the button is down, so that all of it
        // can be dragged; a click that drags nothing chooses this one.
        releaseSelects_ = e;
        pressPoint_ = event.point;
    }
    anchor_ = e;
    if (event.message == kGridLeftDown)
        StartDrag();
    return 1;
}

void CThumbnailGrid::OnMouseMove(const GridEvent& event)
{
    if (releaseSelects_ >= 0 && (std::abs(event.point.x - pressPoint_.x) > GetSystemMetrics(SM_CXDRAG) ||
                                 std::abs(event.point.y - pressPoint_.y) > GetSystemMetrics(SM_CYDRAG)))
        releaseSelects_ = -1;
    if (buttonDown_ && dragging_ && !bandActive_ && window_ != kNoWindow)
        DragOver(ClientToScreen(window_, event.point));
    if (!buttonDown_ || !bandActive_)
        return;
    DrawBand();
    bandCorner_.x = std::clamp(event.point.x, client_.left, static_cast<std::int16_t>(client_.right - 1));
    bandCorner_.y = std::clamp(event.point.y, client_.top, static_cast<std::int16_t>(client_.bottom - 1));
    const int rowHeight = cellHeight_ + rowGap_;
    if (event.point.y < client_.top && firstRow_ > 0) {
        SetFirstRow(firstRow_ - 1);
        bandStart_.y = Clamp16(bandStart_.y + rowHeight);
        UpdateNow();
    } else if (event.point.y >= client_.bottom && endRow_ < totalRows_) {
        SetFirstRow(firstRow_ + 1);
        bandStart_.y = Clamp16(bandStart_.y - rowHeight);
        UpdateNow();
    }
    DrawBand();
}

void CThumbnailGrid::FinishBand(const GridEvent& event)
{
    DrawBand();
    bandActive_ = false;
    // The band in the coordinates of the whole grid, so that rows scrolled
    // away while it was drawn count as well.
    const int rowHeight = cellHeight_ + rowGap_, offset = firstRow_ * rowHeight;
    const int left = std::min(bandStart_.x, bandCorner_.x), right = std::max(bandStart_.x, bandCorner_.x);
    const int top = std::min<int>(bandStart_.y, bandCorner_.y) + offset;
    const int bottom = std::max<int>(bandStart_.y, bandCorner_.y) + offset;
    const bool toggle = (event.flags & kGridToggle) != 0;
    if (!toggle)
        ClearSelection();
    for (int p = 0; p < EntryCount(); ++p) {
        const int c = p % columns_, r = p / columns_;
        const int cl = c * (cellWidth_ + columnGap_) + columnGap_, ct = r * rowHeight + rowGap_;
        if (cl > right || cl + cellWidth_ <= left || ct > bottom || ct + cellHeight_ <= top)
            continue;
        const int e = DisplayToEntry(p);
        if (toggle && IsSelected(e))
            RemoveFromSelection(e);
        else
            AddToSelection(e);
        anchor_ = e;
    }
}

void CThumbnailGrid::OnMouseUp(const GridEvent& event)
{
    if (!buttonDown_)
        return;
    buttonDown_ = false;
    const int chosen = std::exchange(releaseSelects_, -1);
    if (bandActive_) {
        FinishBand(event);
    } else if (dropActive_) {
        ContactSheetBatch();
    } else if (chosen >= 0 && chosen < EntryCount()) {
        SelectOnly(chosen);
        anchor_ = chosen;
    }
    EndDrag();
}

void CThumbnailGrid::OnDoubleClick(const GridEvent&) { OpenSelected(); }

void CThumbnailGrid::OnArrowKey(std::uint32_t key, bool shift)
{
    const int count = EntryCount();
    if (count == 0)
        return;
    if (anchor_ < 0) {
        const int e = DisplayToEntry(0);
        SelectOnly(e);
        anchor_ = e;
        SetFirstRow(0);
        return;
    }
    const int d = EntryToDisplay(anchor_);
    int target = d;
    switch (key) {
    case VK_LEFT: target = d - 1; break;
    case VK_RIGHT: target = d + 1; break;
    case VK_UP: target = d - columns_; break;
    case VK_DOWN: target = d + columns_; break;
    default: return;
    }
    if (target < 0 || target >= count)
        return;
    if (shift) {
        const int step = target > d ? 1 : -1;
        for (int p = d + step;; p += step) {
            const int e = DisplayToEntry(p);
            if (p == d + step && IsSelected(e))
                RemoveFromSelection(anchor_);
            if (IsSelected(e))
                RemoveFromSelection(e);
            else
                AddToSelection(e);
            if (p == target)
                break;
        }
        anchor_ = DisplayToEntry(target);
    } else {
        SelectOnly(DisplayToEntry(target));
        anchor_ = DisplayToEntry(target);
    }
    const int row = target / columns_;
    if (row < firstRow_ || row > endRow_)
        SetFirstRow(row);
    else if (row == endRow_)
        SetFirstRow(firstRow_ + 1);
}

// ---- commands ----

void CThumbnailGrid::OpenSelected()
{
    if (!collection_ || selection_.empty())
        return;
    for (std::int16_t e : selection_)
        if (CImageFileBase* entry = collection_->Entry(e); entry && entry->PageCount() > 1) {
            (void)MessageShowText({}, LoadResString(kMsgSeveralPages));
            return;
        }
    const std::vector<std::int16_t> chosen = selection_;
    const bool several = chosen.size() > 1;
    if (several) {
        ProgressSetText(kTextOpeningFiles);
        (void)ProgressUpdate(kProgressBegin, 0);
    }
    for (std::int16_t e : chosen) {
        SetPendingLoadMode(kLoadModeWhole, kOpenResolution);
        if (!collection_->OpenEntryAsDocument(e))
            break;
        if (several && ProgressUpdate(kProgressStepTest, 100) == kProgressCancelled)
            break;
    }
    if (several)
        (void)ProgressUpdate(kProgressEnd, 0);
}

std::unique_ptr<ImageProject> CThumbnailGrid::OpenEntryProject(int entry, Status* status)
{
    CImageFileBase* file = collection_ ? collection_->Entry(entry) : nullptr;
    std::unique_ptr<ImageProject> project(new (std::nothrow) ImageProject);
    std::unique_ptr<ProjectSourceFile> source =
        file && ImageDocumentLayer().sourceOf ? ImageDocumentLayer().sourceOf(file) : nullptr;
    Status st = (project && source) ? project->OpenSource(*source) : kStatusNoMemory;
    if (st == kStatusOk)
        st = project->OpenAndReplay(0, kLoadModeWhole, nullptr);
    if (st == kStatusOk && !project->GetImage())
        st = kStatusNoMemory;
    if (status)
        *status = st;
    if (st == kStatusOk)
        return project;
    if (st != kStatusCancelled)
        (void)MessageShowText({}, LoadResString(rid::str::kImageLoadFailed));
    return nullptr;
}

bool CThumbnailGrid::CanPrintSelected() const
{
    if (!collection_ || selection_.empty())
        return false;
    return std::all_of(selection_.begin(), selection_.end(),
                       [this](std::int16_t e) { return collection_->IsImageEntry(e); });
}

void CThumbnailGrid::PrintSelected(int mode)
{
    if (!CanPrintSelected())
        return;
    const std::vector<std::int16_t> chosen = selection_;
    const bool one = chosen.size() == 1;
    const std::string title = one ? collection_->GetEntryFileName(chosen.front()) : collection_->Name();
    PrintJobRecord job;
    MiniRecordScope scope(job);
    job.caption = CTextString(title.c_str());
    PrintSetDocumentName(one ? title : PrintedName(*collection_));
    if (!PrintJobBegin(job, kPrintLayoutImages, nullptr))
        return;
    // Every page of every file: a file of several pages has each read and
    // printed in turn.
    std::vector<int> pages;
    int total = 0;
    for (std::int16_t e : chosen) {
        CImageFileBase* file = collection_->Entry(e);
        pages.push_back(file ? std::max<int>(1, file->PageCount()) : 1);
        total += pages.back();
    }
    ProgressSetText(mode == kPrintSelectedAlternate ? kTextPrintingFiles : kPrintProgressText);
    // Two parts a page: its read, then its printing.
    const int stage = ProgressPushStage(2 * total);
    bool readFailed = false;
    bool stopped = false;
    // The first page goes on the sheet the job started; each later one
    // starts a sheet of its own.
    int sheet = 1;
    int part = 0;
    for (std::size_t i = 0; i < chosen.size() && !stopped; ++i) {
        CImageFileBase* file = collection_->Entry(chosen[i]);
        for (int page = 1; page <= pages[i] && !stopped; ++page) {
            ProgressSetStagePart(stage, part++);
            if (file && pages[i] > 1)
                file->SelectPage(static_cast<std::int16_t>(page));
            Status status = kStatusOk;
            std::unique_ptr<ImageProject> project = OpenEntryProject(chosen[i], &status);
            // A read that failed before its end must not leave the page
            // chosen for the next file read.
            if (file && pages[i] > 1)
                file->SelectPage(0);
            ImageRecord* image = project ? project->GetImage() : nullptr;
            if (!image) {
                readFailed = status != kStatusCancelled;
                stopped = true;
                break;
            }
            ProgressSetStagePart(stage, part++);
            const int printed = PrintImagePage(image, sheet++);
            project.reset();
            stopped = printed == 0 || !PrintProgressStep(100);
        }
    }
    ProgressSetDepth(stage);
    PrintJobEnd(readFailed || PrintJobAborted() ? 1 : 0);
}

void CThumbnailGrid::DeleteSelected()
{
    if (!collection_ || selection_.empty())
        return;
    MessageRequest ask;
    ask.buttons = MessageButtons::kYesNo;
    ask.icon = MessageIcon::kQuestion;
    ask.defaultButton = 1;
    // A catalog keeps entries of files taken away: for those only the entry
    // goes, and the question says so rather than offer to delete a file.
    std::size_t gone = 0;
    if (collection_->IsCatalog())
        for (std::int16_t e : selection_)
            gone += collection_->EntryMissing(e) ? 1 : 0;
    const std::string count = std::to_string(selection_.size());
    // One file is named, so that the user sees which one goes.
    if (selection_.size() == 1)
        ask.text = FormatText(gone ? kMsgUnlistOne : kMsgDeleteOne, {collection_->GetEntryPath(selection_[0])});
    else
        ask.text = FormatText(gone == selection_.size() ? kMsgUnlistSeveral
                              : gone                    ? kMsgDeleteSomeGone
                                                        : kMsgDeleteSeveral,
                              {count});
    if (MessageShow(ask) != kAnswerYes)
        return;
    std::vector<std::int16_t> left = selection_;
    std::string failed;
    (void)ProgressUpdate(kProgressBegin, 0);
    while (!left.empty()) {
        const std::int16_t e = left.front();
        left.erase(left.begin());
        if (!collection_->DeleteEntryFile(e)) {
            failed = collection_->GetEntryPath(e);
            break;
        }
        // The entries after the deleted one moved down by one.
        for (std::int16_t& other : left)
            if (other > e)
                --other;
        if (ProgressUpdate(kProgressStepTest, 100) == kProgressCancelled)
            break;
    }
    (void)ProgressUpdate(kProgressEnd, 0);
    // A file that is there and stays is told, not left for the user to find
    // still on the sheet.
    if (!failed.empty()) {
        MessageRequest told;
        told.text = FormatText(kMsgDeleteFailed, {failed});
        told.icon = MessageIcon::kError;
        (void)MessageShow(told);
    }
    // A catalog's sheet: its file no longer names what was deleted.
    (void)collection_->SaveCatalogChanges();
    ListChanged(true);
    UpdateNow();
}

void CThumbnailGrid::RefreshThumbnails()
{
    if (!collection_)
        return;
    const std::vector<std::int16_t> chosen = selection_;
    ProgressSetText(kTextRefreshing);
    (void)ProgressUpdate(kProgressBegin, 0);
    for (std::int16_t e : chosen) {
        if (collection_->IsImageEntry(e) && collection_->RefreshThumbnail(e)) {
            Rect16 cell;
            if (ItemRect(EntryToDisplay(e), &cell)) {
                pending_[static_cast<std::size_t>(e)] = 1;
                anyPending_ = true;
                Invalidate(&cell);
            }
        }
        if (ProgressUpdate(kProgressStepTest, 100) == kProgressCancelled)
            break;
    }
    (void)ProgressUpdate(kProgressEnd, 0);
    // A catalog keeps the new thumbnails (also those made before a Cancel).
    (void)collection_->SaveCatalogChanges();
    MarkChanged();
}

// ---- information and save ----

void CThumbnailGrid::ShowInfo()
{
    if (!collection_)
        return;
    if (selection_.empty()) {
        collection_->ShowDiscInfo();
        return;
    }
    if (selection_.size() != 1)
        return;
    collection_->ShowEntryInfo(selection_.front());
    Invalidate(nullptr);
}

bool CThumbnailGrid::CanShowInfo() const
{
    return collection_ && (selection_.size() == 1 || (selection_.empty() && collection_->IsPhotoCd()));
}

namespace {

// The kinds of file the Save dialog of a sheet takes.
bool SavableKind(std::int32_t kind)
{
    return kind == kImageFileKindImage || kind == kImageFileKindProject || kind == kEntryKindSlideData;
}

}  // namespace

void CThumbnailGrid::SaveSelected()
{
    if (!collection_)
        return;
    std::vector<CImageFileBase*> files;
    for (std::int16_t e : selection_)
        if (SavableKind(collection_->GetEntryKind(e)))
            files.push_back(collection_->Entry(e));
    if (!files.empty())
        (void)RunSaveManyDialog(files);
}

bool CThumbnailGrid::CanSaveSelected() const
{
    return collection_ && selection_.size() == 1 && SavableKind(collection_->GetEntryKind(selection_.front()));
}

// ---- file commands ----

namespace {

// The help topic of the question before a copy replaces a file.
constexpr std::uint32_t kHelpCopyReplace = 61699;
// The captions of a printed sheet, in points.
constexpr int kPrintCaptionHeight = 10;

std::string NameOfPath(const std::string& path)
{
    const std::size_t cut = path.find_last_of('/');
    return cut == std::string::npos ? path : path.substr(cut + 1);
}

MessageAnswer AskYesNo(const std::string& text, std::uint32_t helpId)
{
    MessageRequest ask;
    ask.buttons = MessageButtons::kYesNo;
    ask.icon = MessageIcon::kQuestion;
    ask.defaultButton = 1;
    ask.helpId = helpId;
    ask.text = text;
    return MessageShow(ask);
}

bool SameFile(const std::string& a, const std::string& b)
{
    FileIdentity first, second;
    return FileIdentityOf(a, &first) == 0 && FileIdentityOf(b, &second) == 0 && first == second;
}

}  // namespace

void CThumbnailGrid::TellEntryMissing(int e) const
{
    MessageRequest told;
    told.text = FormatText(kMsgTransferMissing, {collection_->GetEntryPath(e)});
    told.icon = MessageIcon::kWarning;
    (void)MessageShow(told);
}

void CThumbnailGrid::Rename()
{
    if (!collection_ || selection_.size() != 1)
        return;
    const int e = selection_[0];
    // A file gone from where its entry names it (a catalog keeps entries of
    // files taken away) has no name to change: that is said, before a new
    // name is asked for, and not taken for a name in use.
    if (collection_->EntryMissing(e)) {
        TellEntryMissing(e);
        return;
    }
    const std::string path = collection_->GetEntryPath(e);
    const std::size_t cut = path.find_last_of('/');
    const std::string folder = cut == std::string::npos ? std::string() : path.substr(0, cut + 1);
    (void)RenameFileDialog(NameOfPath(path), [this, e, &folder](const std::string& name) {
        // A plain name in the same folder: never a path, never "." or "..".
        if (name == "." || name == ".." || !ValidateShortName(name.c_str(), false)) {
            (void)MessageShowText({}, LoadResString(kMsgBadName));
            return false;
        }
        // Taken away while the name was typed: the dialog has nothing left to rename.
        if (collection_->EntryMissing(e)) {
            TellEntryMissing(e);
            return true;
        }
        if (!collection_->RenameEntryFile(e, folder + name)) {
            (void)MessageShowText({}, LoadResString(kMsgRenameFailed));
            return false;
        }
        collection_->CacheEntryInfo(e);
        (void)collection_->SaveCatalogChanges();
        if (e < static_cast<int>(shownPaths_.size()))
            shownPaths_[static_cast<std::size_t>(e)] = collection_->GetEntryPath(e);
        ListChanged(false);
        return true;
    });
}

void CThumbnailGrid::MoveSelectedFiles() { TransferSelectedFiles(true); }

void CThumbnailGrid::CopySelectedFiles() { TransferSelectedFiles(false); }

void CThumbnailGrid::TransferSelectedFiles(bool move)
{
    if (!collection_ || selection_.empty())
        return;
    // A file gone from where its entry names it (a catalog keeps entries of
    // files taken away) has nothing to move or copy: that is said first, and
    // the folder is asked for only when a file is left to go there.
    std::vector<std::int16_t> chosen;
    for (std::int16_t e : selection_) {
        if (collection_->EntryMissing(e))
            TellEntryMissing(e);
        else
            chosen.push_back(e);
    }
    if (chosen.empty())
        return;
    std::string folder = collection_->GetEntryFolder(chosen[0]);
    if (folder.size() > 1 && folder.back() == '/')
        folder.pop_back();
    if (!FileDialogRun(folder, move ? kFolderMoveTo : kFolderCopyTo))
        return;
    // The answer is the folder followed by a pattern.
    const std::size_t cut = folder.find_last_of('/');
    folder = cut == std::string::npos ? std::string() : folder.substr(0, cut);
    std::vector<std::int16_t> moved;
    if (move)
        UiModalBegin();
    for (std::int16_t e : chosen) {
        const std::string source = collection_->GetEntryPath(e);
        const std::string target = folder + "/" + NameOfPath(source);
        // A file is never copied or moved onto itself (another name of it).
        if (SameFile(source, target))
            continue;
        // Taken away while the folder was chosen: a file of its name at the
        // target is neither asked about nor touched.
        if (collection_->EntryMissing(e)) {
            TellEntryMissing(e);
            continue;
        }
        bool replace = false;
        if (FileExists(target)) {
            if (AskYesNo(FormatText(kMsgTargetExists, {target}), move ? 0 : kHelpCopyReplace) != kAnswerYes)
                continue;
            // The old file gives way only to a complete new one.
            replace = true;
        }
        const FileError error = move ? FileMoveTo(source, target, replace) : FileCopyTo(source, target, replace);
        // The thumbnail file beside the picture goes (or is copied) with it,
        // and one the replaced file left there goes.
        if (error == 0)
            (void)ThumbnailFileFollow(source, target, !move);
        if (error == 0 && move)
            moved.push_back(e);
        if (error != 0 &&
            AskYesNo(FormatText(move ? kMsgMoveFailed : kMsgCopyFailed, {target}), 0) == kAnswerYes)
            break;
    }
    if (move) {
        UiModalEnd();
        // A moved file is no longer in the sheet's folder: its entry goes
        // at once (the highest index first, so the others keep theirs). A
        // catalog's entry stays and names the file where it went.
        std::sort(moved.begin(), moved.end(), std::greater<>());
        for (std::int16_t e : moved) {
            const std::string source = collection_->GetEntryPath(e);
            (void)collection_->EntryFileMoved(e, folder + "/" + NameOfPath(source));
        }
        (void)collection_->SaveCatalogChanges();
        ListChanged(true);
    }
}

void CThumbnailGrid::PrintSheet()
{
    if (!collection_ || EntryCount() == 0)
        return;
    const std::string title = collection_->Name();
    PrintJobRecord job;
    MiniRecordScope scope(job);
    job.caption = CTextString(title.c_str());
    PrintSetDocumentName(PrintedName(*collection_));
    if (!PrintJobBegin(job, kPrintLayoutContactSheet, nullptr))
        return;
    const int savedFirst = firstRow_, savedEnd = endRow_, savedColumns = columns_;
    const int savedVisible = visibleRows_, savedTotal = totalRows_;
    const Rect16 savedClient = client_;

    // The cells are laid out on the page in points, as on a 72-dpi screen.
    const int resolutionX = std::max<int>(1, job.resolutionX), resolutionY = std::max<int>(1, job.resolutionY);
    const Rect16 page = job.printableArea;
    int width = (page.right - page.left) * kPointsPerInch / resolutionX;
    int height = (page.bottom - page.top) * kPointsPerInch / resolutionY;
    client_ = MakeRect(0, 0, width, height);
    (void)FitSize(&width, &height);
    const int perPage = std::max(1, columns_ * visibleRows_);
    const int pages = (EntryCount() + perPage - 1) / perPage;
    int done = 0;
    bool stopped = false;
    for (int p = 0; p < pages && !stopped; ++p) {
        firstRow_ = p * visibleRows_;
        endRow_ = firstRow_ + visibleRows_;
        int answer = 0;
        while (!stopped && (answer = PrintQueryPageArea(job)) == 1) {
            const Point16 origin{Clamp16(job.printableArea.left * kPointsPerInch / resolutionX),
                                 Clamp16(job.printableArea.top * kPointsPerInch / resolutionY)};
            stopped = !PrintSheetPage(origin, &done);
        }
        if (answer < 0)
            stopped = true;
        PrintEndPage();
    }
    PrintJobEnd(stopped ? 1 : 0);

    firstRow_ = savedFirst;
    endRow_ = savedEnd;
    columns_ = savedColumns;
    visibleRows_ = savedVisible;
    totalRows_ = savedTotal;
    client_ = savedClient;
    Invalidate(nullptr);
}

bool CThumbnailGrid::PrintSheetPage(Point16 origin, int* done)
{
    const int count = EntryCount();
    for (int p = firstRow_ * columns_; p <= LastVisiblePosition(); ++p) {
        Rect16 cell;
        if (!ItemRect(p, &cell))
            continue;
        cell = MakeRect(cell.left + origin.x, cell.top + origin.y, cell.right + origin.x, cell.bottom + origin.y);
        const int e = DisplayToEntry(p);
        PrintDrawFrame(cell);
        const int left = cell.left + (cellWidth_ - thumbnailSide_) / 2;
        const int top = cell.top + (cellHeight_ - thumbnailSide_) / 2;
        Rect16 area = MakeRect(left, top, left + thumbnailSide_, top + thumbnailSide_);
        if (CImageFileBase* file = collection_->Entry(e)) {
            if (!file->HasPreview() && e < static_cast<int>(loadTried_.size()) &&
                !loadTried_[static_cast<std::size_t>(e)]) {
                loadTried_[static_cast<std::size_t>(e)] = 1;
                (void)collection_->LoadThumbnail(e);
            }
            // The page shows what the screen shows: an entry without a
            // thumbnail has the picture that says so.
            if (file->HasPreview())
                file->PrintPreview(area);
            else
                PrintNoPreview(area);
        }
        Rect16 numberBox, nameBox;
        CaptionBoxes(cell, &numberBox, &nameBox);
        if (captions_.showNumber)
            PrintDrawCaption(std::to_string(e + 1), numberBox, kPrintCaptionHeight);
        if (captions_.showFileName)
            PrintDrawCaption(collection_->GetEntryFileName(e), nameBox, kPrintCaptionHeight);
        ++*done;
        if (!PrintProgressStep(*done * 100 / std::max(1, count)))
            return false;
    }
    return true;
}

void CThumbnailGrid::PrintNoPreview(const Rect16& area)
{
    DibView picture;
    if (ResourceFindBitmap(kBitmapNoPreview, picture) != kStatusOk)
        return;
    const int width = std::min({kNoPreviewSide, picture.width, area.right - area.left});
    const int height = std::min({kNoPreviewSide, picture.height, area.bottom - area.top});
    if (width <= 0 || height <= 0)
        return;
    std::vector<std::uint8_t> rgb(static_cast<std::size_t>(width) * height * 3);
    std::vector<std::uint32_t> row(static_cast<std::size_t>(width));
    for (int y = 0; y < height; ++y) {
        DibDecodeRow(picture, y, 0, width, row.data());
        std::uint8_t* out = rgb.data() + static_cast<std::size_t>(y) * width * 3;
        for (int x = 0; x < width; ++x) {
            out[3 * x] = static_cast<std::uint8_t>(row[static_cast<std::size_t>(x)] >> 16);
            out[3 * x + 1] = static_cast<std::uint8_t>(row[static_cast<std::size_t>(x)] >> 8);
            out[3 * x + 2] = static_cast<std::uint8_t>(row[static_cast<std::size_t>(x)]);
        }
    }
    PrintDrawPreview(PrintPreview{rgb.data(), width, height, width * 3, 24},
                     area.left + (area.right - area.left - width) / 2, area.top + (area.bottom - area.top - height) / 2);
}

void CThumbnailGrid::SendSelected()
{
    if (!collection_ || selection_.empty())
        return;
    std::vector<CImageFileBase*> entries;
    for (std::int16_t e : selection_)
        if (CImageFileBase* entry = collection_->Entry(e))
            entries.push_back(entry);
    SendSelectedEntries(entries);
}

// ---- drag and drop between sheets ----

namespace {

// The listed files whose information shows them at a fixed 432 x 288.
constexpr std::int32_t kEntryKindFixedSize = 5;
// The kinds of entry a drag can hand to another sheet.
constexpr std::int32_t kDraggableKinds[] = {kImageFileKindImage, kEntryKindFixedSize, kImageFileKindProject,
                                            kEntryKindJournal, kEntryKindScript};

bool Draggable(std::int32_t kind)
{
    return std::find(std::begin(kDraggableKinds), std::end(kDraggableKinds), kind) != std::end(kDraggableKinds);
}

}  // namespace

void CThumbnailGrid::StartDrag()
{
    dragging_ = true;
    promptShown_ = false;
    record_ = DropRecord{};
    if (HVAppServices* services = AppServices())
        (void)services->SetDropCursor(1);
}

void CThumbnailGrid::EndDrag()
{
    if (!dragging_)
        return;
    dragging_ = false;
    dropActive_ = false;
    (void)SetToolCursor(kCursorArrow);
    // The drag's prompt goes (an idle turn may have shown the selection's
    // text while the button was down, so this is not left to the flag).
    RestoreIdleStatus();
}

void CThumbnailGrid::StatusOverwritten()
{
    MarkChanged();
    IdleScheduler::Instance().Wake();
}

void CThumbnailGrid::RestoreIdleStatus()
{
    promptShown_ = false;
    if (HVAppServices* services = AppServices())
        services->ClearStatus();
    MarkChanged();
    IdleScheduler::Instance().Wake();
}

void CThumbnailGrid::DragOver(Point16 screenPoint)
{
    HVAppServices* services = AppServices();
    if (IsOverSelf(screenPoint)) {
        dropActive_ = false;
        (void)SetToolCursor(kDropCursorNone);
        // Back over its own sheet, a release drops nothing: the prompt of
        // the window the drag left ("Release to add...") no longer holds.
        if (promptShown_)
            RestoreIdleStatus();
        return;
    }
    // Only the system's drag leaves the program: one image file goes on as
    // one, and what it became is known when it returns.
    if (selection_.size() == 1 && WindowFromPoint(screenPoint) == kNoWindow && DragOutEntry(selection_[0]) == 1)
        return;
    if (!collection_ || selection_.empty() || !services || !Draggable(collection_->GetEntryKind(selection_[0]))) {
        dropActive_ = false;
        (void)SetToolCursor(kDropCursorNone);
        return;
    }
    record_ = DropRecord{};
    record_.source = static_cast<CThumbnailGrid*>(this);
    dropActive_ = services->FindDropTarget(&screenPoint, &record_) != 0;
    promptShown_ = true;
}

void CThumbnailGrid::ContactSheetBatch()
{
    dropActive_ = false;
    if (!collection_ || selection_.empty())
        return;
    const std::vector<std::int16_t> chosen = selection_;
    std::vector<std::int16_t> taken;
    ProgressSetText(kTextHandingOver);
    (void)ProgressUpdate(kProgressBegin, 0);
    record_.handOverLeft = static_cast<std::int16_t>(chosen.size());
    for (std::int16_t e : chosen) {
        record_.handOverEntry = e;
        if (record_.kind == kDropKindContactSheet && record_.target && !IsOwnDropTarget(record_.target)) {
            if (HandOverEntry(e, record_) != 1)
                break;
            taken.push_back(e);
        }
        --record_.handOverLeft;
        if (ProgressUpdate(kProgressStepTest, 100) == kProgressCancelled)
            break;
    }
    (void)ProgressUpdate(kProgressEnd, 0);
    record_.handOverEntry = -1;
    if (!taken.empty())
        HandOverEnded(record_, taken);
}

void CThumbnailGrid::DragFinished(const DropRecord& record)
{
    buttonDown_ = false;
    releaseSelects_ = -1;
    record_ = record;
    dropActive_ = record.kind == kDropKindContactSheet && record.target && !IsOwnDropTarget(record.target);
    if (dropActive_)
        ContactSheetBatch();
    EndDrag();
}

bool CThumbnailGrid::IsOverSelf(Point16) const { return true; }

int CThumbnailGrid::DragOutEntry(int) { return 0; }

bool CThumbnailGrid::IsOwnDropTarget(const ContactSheetDropTarget*) const { return false; }

int CThumbnailGrid::HandOverEntry(int, DropRecord&) { return 0; }

void CThumbnailGrid::HandOverEnded(DropRecord&, const std::vector<std::int16_t>&) {}
