#include "shell/contact_sheet_window.h"

#include "platform/commands.h"

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <map>
#include <memory>

#include "catalog/caption_options.h"
#include "document/image_record.h"
#include "devices/mail.h"
#include "devices/plugin_list.h"
#include "document/image_project.h"
#include "core/progress.h"
#include "dialogs/dialog.h"
#include "platform/clipboard.h"
#include "platform/dc.h"
#include "platform/folder_watch.h"
#include "platform/qt/menus.h"
#include "platform/resource_menus.h"
#include "platform/profile.h"
#include "platform/strings.h"
#include "platform/qt/main_frame.h"
#include "platform/qt/mdi_arrange.h"
#include "platform/system_metrics.h"
#include "platform/window.h"
#include "platform/window_ops.h"
#include "services/app_services.h"
#include "services/preferences.h"
#include "shell/application.h"
#include "shell/doc_templates.h"
#include "shell/image_frame.h"

namespace {

// Menu, keys and document strings: the contact sheets share the image
// template's.
constexpr std::uint32_t kSheetTemplateResource = rid::str::kImageDocumentStrings;
// The smallest frame content without a view.
constexpr int kSheetMinContent = 138;
// The frame's background and the sheet's.
constexpr std::uint8_t kSheetGrey = 192;

std::int16_t Clamp16(int value) { return static_cast<std::int16_t>(std::clamp(value, -32768, 32767)); }

// Shift or Ctrl held: a click adds to the selection or takes a cell out of
// it, as file lists on the desktop do.
std::uint16_t ToggleFlags(const Msg& msg)
{
    return (msg.keyFlags & (MK_SHIFT | MK_CONTROL)) ? kGridToggle : 0;
}

struct SheetFrame {
    MainFrame* mainFrame = nullptr;
    ChildFrame* frame = nullptr;
    Document* document = nullptr;
    bool fitting = false;
};

struct ModuleState {
    MainFrame* mainFrame = nullptr;
    std::unique_ptr<DocTemplate> sheets;
    std::map<const ChildFrame*, std::weak_ptr<SheetFrame>> frames;
};

ModuleState& M()
{
    static ModuleState state;
    return state;
}

HVContactSheetMFCView* ViewOf(const SheetFrame& s)
{
    if (!s.frame || !s.document)
        return nullptr;
    for (View* v : s.document->views())
        if (v->frame() == s.frame)
            return dynamic_cast<HVContactSheetMFCView*>(v);
    return nullptr;
}

bool FrameShownWhole(const SheetFrame& s)
{
    bool maximized = false;
    (void)s.mainFrame->MdiGetActive(&maximized);
    return !maximized && !IsIconic(s.frame->clientHwnd()) && !IsZoomed(s.frame->clientHwnd());
}

// The frame is made just large enough for whole cells: the client less the
// scroll bar goes through the grid's fit, and the bar is added back.
void FitFrameToCells(SheetFrame& s)
{
    HVContactSheetMFCView* view = ViewOf(s);
    if (!view || s.fitting || !FrameShownWhole(s))
        return;
    s.fitting = true;
    const Rect16 client = GetClientRect(s.frame->clientHwnd());
    const int bar = GetSystemMetrics(SM_CXVSCROLL);
    int width = client.right - client.left - bar, height = client.bottom - client.top;
    if (width > 0 && height > 0) {
        (void)view->Grid().FitSize(&width, &height);
        width += bar;
        const Rect16 insets = s.frame->DecorationInsets();
        const Rect16 at = s.frame->FrameRect();
        const int outerWidth = width + insets.left + insets.right;
        const int outerHeight = height + insets.top + insets.bottom;
        if (at.right - at.left != outerWidth || at.bottom - at.top != outerHeight)
            (void)s.frame->MoveFrame(Rect16{at.left, at.top, Clamp16(at.left + outerWidth),
                                            Clamp16(at.top + outerHeight)});
    }
    s.fitting = false;
}

// A new sheet's frame shows this many cells across and down, as far as the
// MDI client has room.
constexpr int kInitialColumns = 5;
constexpr int kInitialRows = 3;

void SizeNewFrame(SheetFrame& s)
{
    HVContactSheetMFCView* view = ViewOf(s);
    if (!view || !FrameShownWhole(s))
        return;
    const CThumbnailGrid& g = view->Grid();
    const Rect16 insets = s.frame->DecorationInsets();
    const Rect16 mdi = s.mainFrame->MdiClientRect();
    const int width = std::min(kInitialColumns * (g.CellWidth() + g.ColumnGap()) + g.ColumnGap() +
                                   GetSystemMetrics(SM_CXVSCROLL) + insets.left + insets.right,
                               mdi.right - mdi.left);
    const int height = std::min(kInitialRows * (g.CellHeight() + g.RowGap()) + g.RowGap() + insets.top + insets.bottom,
                                mdi.bottom - mdi.top);
    // The sheet goes where it hides no caption of the windows placed before
    // it, at a place with room for it whole rather than shrunk to its title.
    if (width > 0 && height > 0)
        (void)MdiPlaceNewFrame(*s.mainFrame, s.frame, [width, height](Point16 room) {
            return Point16{Clamp16(std::min<int>(width, room.x)), Clamp16(std::min<int>(height, room.y))};
        }, Point16{Clamp16(width), Clamp16(height)});
}

void LayoutView(SheetFrame& s)
{
    HVContactSheetMFCView* view = ViewOf(s);
    if (view && IsWindow(view->hwnd()))
        MoveWindow(view->hwnd(), GetClientRect(s.frame->clientHwnd()));
}

// The sheet in front takes the keys (Enter opens its selection, the arrows
// move it): given back to its view whenever the frame comes back from
// maximised or minimised while it is the active one, which changes the
// frame's size but not which window is active.
void KeyboardToView(SheetFrame& s)
{
    HVContactSheetMFCView* view = ViewOf(s);
    if (!view || !IsWindow(view->hwnd()) || !s.mainFrame || s.mainFrame->MdiGetActive() != s.frame ||
        IsIconic(s.frame->clientHwnd()) || GetFocus() == view->hwnd())
        return;
    (void)SetFocus(view->hwnd());
}

ChildFrame* CreateContactSheetFrame(MainFrame& mainFrame, Document& document)
{
    auto state = std::make_shared<SheetFrame>();
    state->mainFrame = &mainFrame;
    state->document = &document;
    ChildFrame* frame = mainFrame.CreateChildFrame([state](const Msg& m) -> std::intptr_t {
        switch (m.kind) {
        case MsgKind::Size:
            LayoutView(*state);
            FitFrameToCells(*state);
            KeyboardToView(*state);
            break;
        case MsgKind::GetMinMaxInfo:
            if (m.minMax && state->frame) {
                const Rect16 d = state->frame->DecorationInsets();
                HVContactSheetMFCView* view = ViewOf(*state);
                int w = kSheetMinContent, h = kSheetMinContent;
                if (view) {
                    CThumbnailGrid& g = view->Grid();
                    w = 2 * g.ColumnGap() + g.CellWidth() + GetSystemMetrics(SM_CXVSCROLL);
                    h = 2 * g.RowGap() + g.CellHeight();
                }
                m.minMax->minTrackSize = Point16{Clamp16(w + d.left + d.right), Clamp16(h + d.top + d.bottom)};
            }
            break;
        default:
            break;
        }
        return DefWindowProc(m);
    });
    if (!frame)
        return nullptr;
    state->frame = frame;
    frame->SetActivationHandler([weak = std::weak_ptr<SheetFrame>(state)](bool active) {
        auto s = weak.lock();
        if (!s)
            return;
        if (HVContactSheetMFCView* view = ViewOf(*s))
            view->OnActivateView(active);
        if (s->mainFrame)
            ShowDocumentMenu(*s->mainFrame, active || s->mainFrame->MdiGetActive() != nullptr);
    });
    frame->ApplyMinMaxInfo();
    M().frames[frame] = state;
    return frame;
}

// A frame that became the active one while it was made, before it could be
// told, takes its view's activation and the sheet's menu now.
void ActivateIfActive(SheetFrame& s)
{
    HVContactSheetMFCView* view = ViewOf(s);
    if (!view || !s.mainFrame || s.mainFrame->MdiGetActive() != s.frame)
        return;
    view->OnActivateView(true);
    ShowDocumentMenu(*s.mainFrame, true);
}

SheetFrame* FrameStateOf(const ChildFrame* frame)
{
    auto it = M().frames.find(frame);
    if (it == M().frames.end())
        return nullptr;
    std::shared_ptr<SheetFrame> s = it->second.lock();
    return s.get();
}

}  // namespace

// ---- document ----

// A closed sheet's frame goes only at a later turn of the event loop, and
// the window that takes its place tells it first that it is no longer the
// active one: by then its document must be known to be gone.
HVContactSheetMFCDoc::~HVContactSheetMFCDoc()
{
    for (auto& entry : M().frames)
        if (auto s = entry.second.lock(); s && s->document == this)
            s->document = nullptr;
}

bool HVContactSheetMFCDoc::OnNewDocument()
{
    HVAppServices* services = AppServices();
    SearchCriteria* criteria = services ? services->GetSearchCriteria() : nullptr;
    if (!criteria || NewDocument(criteria) == 0)
        return false;
    SetTitle(Title());
    return true;
}

bool HVContactSheetMFCDoc::OnOpenDocument(const std::string& path) { return OpenDocument(path) != 0; }

void HVContactSheetMFCDoc::SetPathName(std::string path)
{
    Document::SetPathName(std::move(path));
    // A folder pattern's file name is its wildcard: the title names the sheet.
    SetTitle(Title());
}

int HVContactSheetMFCDoc::AddFile(const std::string& path)
{
    if (!TakesFiles())
        return 0;
    for (int e = 0; e < GetEntryCount(); ++e)
        if (GetEntryPath(e) == path)
            return 1;
    std::unique_ptr<CImageFileBase> entry = CreateEntryFromFile(path);
    return entry ? AppendEntry(std::move(entry)) : 0;
}

// ---- grid ----

void CContactSheetGrid::LayoutChanged()
{
    view_.UpdateScrollBar();
    Invalidate(nullptr);
}

void CContactSheetGrid::UpdateNow()
{
    if (IsWindow(view_.hwnd()))
        (void)UpdateWindow(view_.hwnd());
}

void CContactSheetGrid::SendSelectedEntries(const std::vector<CImageFileBase*>& entries)
{
    std::vector<std::string> paths;
    for (CImageFileBase* entry : entries)
        if (entry && entry->GetPathText())
            paths.emplace_back(entry->GetPathText());
    (void)MailSelectedFiles(paths);
}

void CContactSheetGrid::ScrollRangeChanged() { view_.UpdateScrollBar(); }

void CContactSheetGrid::FirstRowChanged() { view_.UpdateScrollBar(); }

// ---- drag and drop between sheets ----

namespace {

HVImageApp* RunningApp() { return dynamic_cast<HVImageApp*>(AppServices()); }

const void* GridIdentity(const CThumbnailGrid& grid) { return &grid; }

}  // namespace

bool CContactSheetGrid::IsOverSelf(Point16 screenPoint) const
{
    return view_.hwnd() != kNoWindow && WindowFromPoint(screenPoint) == view_.hwnd();
}

// Other programs get the file itself. The application holds the drag's
// record meanwhile, so that a sheet of this program the drag comes back to
// can take it.
int CContactSheetGrid::DragOutEntry(int entry)
{
    CCatalogCollection* collection = Collection();
    HVImageApp* app = RunningApp();
    if (!collection || !app || collection->GetEntryKind(entry) != kImageFileKindImage)
        return 0;
    if (GetCapture() == view_.hwnd())
        (void)ReleaseCapture();
    DropRecord record;
    record.source = const_cast<void*>(GridIdentity(*this));
    record.target = &view_;
    app->SetDragRecord(record);
    (void)DragOutFiles(view_.hwnd(), {collection->GetEntryPath(entry)});
    app->ClearDragRecord();
    DragFinished(app->GetDragRecord());
    return 1;
}

bool CContactSheetGrid::IsOwnDropTarget(const ContactSheetDropTarget* target) const
{
    return target == static_cast<const ContactSheetDropTarget*>(&view_);
}

int CContactSheetGrid::HandOverEntry(int entry, DropRecord& record)
{
    auto* target = dynamic_cast<HVContactSheetMFCView*>(record.target);
    if (!target || target == &view_ || !Collection())
        return 0;
    return target->TakeDroppedFile(Collection()->GetEntryPath(entry));
}

void CContactSheetGrid::HandOverEnded(DropRecord& record, const std::vector<std::int16_t>& taken)
{
    auto* target = dynamic_cast<HVContactSheetMFCView*>(record.target);
    if (!target || target == &view_ || !Collection())
        return;
    std::vector<std::string> paths;
    for (std::int16_t e : taken)
        paths.push_back(Collection()->GetEntryPath(e));
    target->ShowDroppedFiles(paths);
}

int HVContactSheetMFCView::TakeDroppedFile(const std::string& path)
{
    HVContactSheetMFCDoc* sheet = SheetDocument();
    return sheet && !path.empty() ? sheet->AddFile(path) : 0;
}

void HVContactSheetMFCView::ShowDroppedFiles(const std::vector<std::string>& paths)
{
    HVContactSheetMFCDoc* sheet = SheetDocument();
    if (!sheet)
        return;
    grid_.ListChanged(true);
    // A search's sheet now holds files of folders it may not follow yet.
    if (sheet->IsSearchResult())
        FollowFiles();
    for (int e = 0; e < sheet->GetEntryCount(); ++e)
        if (std::find(paths.begin(), paths.end(), sheet->GetEntryPath(e)) != paths.end())
            grid_.AddToSelection(e);
}

DropAnswer HVContactSheetMFCView::DragAnswer() const
{
    const HVImageApp* app = RunningApp();
    if (!app || !app->HasDragRecord())
        return DropAnswer::kPass;
    const HVContactSheetMFCDoc* sheet = SheetDocument();
    if (!sheet || !sheet->TakesFiles())
        return DropAnswer::kRefuse;
    return app->GetDragRecord().source == GridIdentity(grid_) ? DropAnswer::kRefuse : DropAnswer::kTake;
}

bool HVContactSheetMFCView::TakeDrag(Point16 client)
{
    HVImageApp* app = RunningApp();
    if (!app || DragAnswer() != DropAnswer::kTake)
        return false;
    DropRecord& record = app->GetDragRecord();
    record.clientX = client.x;
    record.clientY = client.y;
    record.kind = kDropKindContactSheet;
    record.target = this;
    return true;
}

// ---- view ----

HVContactSheetMFCView::HVContactSheetMFCView() : grid_(*this)
{
    grid_.SetSortOrder(ProfileCurrent().getInt(kProfileContactSheet, kProfileSortOrder, kSortByName));
    AddCommands();
}

HVContactSheetMFCView::~HVContactSheetMFCView()
{
    if (IsWindow(hwnd())) {
        RevokeDropTarget(hwnd());
        UnwatchFolder(hwnd());
    }
}

HVContactSheetMFCDoc* HVContactSheetMFCView::SheetDocument() const
{
    return dynamic_cast<HVContactSheetMFCDoc*>(document());
}

void HVContactSheetMFCView::OnInitialUpdate()
{
    grid_.SetWindow(hwnd());
    grid_.SetCollection(SheetDocument());
    (void)RegisterDropTarget(hwnd(), DropTargetHandlers{[this](Point16) { return DragAnswer(); },
                                                        [this](Point16 client) { return TakeDrag(client); }});
    FollowFiles();
    const Rect16 client = GetClientRect(hwnd());
    grid_.OnSize(client.right, client.bottom);
    ContactSheetCaptionLoad(ProfileCurrent());
    grid_.RebuildLayout();
    (void)SetFocus(hwnd());
    if (SheetFrame* s = FrameStateOf(frame())) {
        SizeNewFrame(*s);
        LayoutView(*s);
        FitFrameToCells(*s);
        ActivateIfActive(*s);
    }
}

void HVContactSheetMFCView::FollowFiles()
{
    // Files that come, change or go on disk show without a click; a search's
    // files, wherever they are, show as they are written anew.
    if (const HVContactSheetMFCDoc* sheet = SheetDocument())
        if (const std::vector<std::string> folders = sheet->WatchedFolders(); !folders.empty())
            (void)WatchFolders(hwnd(), folders, [this] { grid_.FolderChanged(); });
}

void HVContactSheetMFCView::OnActivateView(bool activate)
{
    grid_.SetActive(activate);
    // Brought to the front any way (a click on its frame, the Window menu,
    // the window in front closed), the sheet has the keyboard.
    if (activate && IsWindow(hwnd()))
        (void)SetFocus(hwnd());
    if (HVAppServices* services = AppServices()) {
        if (activate) {
            services->NotifyViewKind(kDocumentKindContactSheet);
            // The pointer's place read in an image window says nothing of a
            // sheet, which has no place of its own to show.
            services->ClearStatusModeString();
        } else if (active_)
            services->NotifyViewKind(0);
    }
    active_ = activate;
}

void HVContactSheetMFCView::UpdateScrollBar()
{
    if (!IsWindow(hwnd()))
        return;
    const bool all = grid_.VisibleRows() >= grid_.TotalRows();
    (void)ShowScrollBar(hwnd(), SB_VERT, true);
    // Positions are rows: an arrow moves one, the thumb is as long as the
    // rows in sight, and its last place shows the last row at the bottom.
    ScrollInfo info;
    info.min = 0;
    info.max = all ? 0 : grid_.TotalRows() - 1;
    info.page = all ? 1 : grid_.VisibleRows();
    info.pos = all ? 0 : grid_.FirstRow();
    info.line = 1;
    (void)SetScrollInfo(hwnd(), SB_VERT, info);
}

void HVContactSheetMFCView::OnVScroll(int code, int position)
{
    const int r = grid_.FirstRow();
    int row = r;
    switch (code) {
    case SB_BOTTOM: row = grid_.TotalRows() - 1; break;
    case SB_TOP: row = 0; break;
    case SB_LINEUP: row = r - 1; break;
    case SB_LINEDOWN: row = r + 1; break;
    case SB_PAGEUP: row = r - grid_.VisibleRows(); break;
    case SB_PAGEDOWN: row = r + grid_.VisibleRows(); break;
    // The bar itself (its arrows, its trough, a dragged thumb and the wheel
    // over the sheet) tells the row it now stands at.
    case SB_THUMBTRACK:
    case SB_THUMBPOSITION: row = position; break;
    default: break;
    }
    row = std::clamp(row, 0, std::max(0, grid_.TotalRows() - 1));
    if (row != r)
        grid_.SetFirstRow(row);
}

void HVContactSheetMFCView::OnKeyDown(std::uint32_t key, bool shift)
{
    if (grid_.EntryCount() == 0)
        return;
    switch (key) {
    case VK_RETURN: grid_.OpenSelected(); break;
    case VK_PRIOR: OnVScroll(SB_PAGEUP, 0); break;
    case VK_NEXT: OnVScroll(SB_PAGEDOWN, 0); break;
    case VK_HOME: OnVScroll(SB_TOP, 0); break;
    case VK_END: OnVScroll(SB_BOTTOM, 0); break;
    case VK_LEFT:
    case VK_RIGHT:
    case VK_UP:
    case VK_DOWN: grid_.OnArrowKey(key, shift); break;
    default: break;
    }
}

std::intptr_t HVContactSheetMFCView::WindowProc(const Msg& msg)
{
    // A view whose document has closed only waits for its frame to go: the
    // grid's collection went with the document, so a paint or a click still
    // queued for the window must not reach the grid.
    if (!document()) {
        if (msg.kind == MsgKind::Paint)
            return 0;
        if (msg.kind == MsgKind::EraseBkgnd)
            return 1;
        return View::WindowProc(msg);
    }
    GridEvent event;
    event.point = msg.pt;
    switch (msg.kind) {
    case MsgKind::EraseBkgnd:
        if (msg.dc)
            msg.dc->FillRect(GetClientRect(hwnd()), SolidBrush(Rgb(kSheetGrey, kSheetGrey, kSheetGrey)));
        return 1;
    case MsgKind::Paint: {
        Rect16 update = msg.rect;
        if (update.right <= update.left || update.bottom <= update.top)
            update = GetClientRect(hwnd());
        grid_.PaintRect(update);
        return 0;
    }
    case MsgKind::Size:
        grid_.OnSize(msg.pt.x, msg.pt.y);
        return 0;
    case MsgKind::LButtonDown:
        event.message = kGridLeftDown;
        event.flags = ToggleFlags(msg);
        (void)SetFocus(hwnd());
        if (grid_.OnMouseDown(event) == 1)
            (void)SetCapture(hwnd());
        return 0;
    case MsgKind::RButtonDown:
        event.message = kGridRightDown;
        (void)grid_.OnMouseDown(event);
        return 0;
    case MsgKind::LButtonUp:
    case MsgKind::RButtonUp:
        event.message = kGridLeftUp;
        event.flags = ToggleFlags(msg);
        if (GetCapture() == hwnd())
            (void)ReleaseCapture();
        grid_.OnMouseUp(event);
        if (msg.kind == MsgKind::RButtonUp)
            ShowContextMenu(ClientToScreen(hwnd(), msg.pt));
        return 0;
    case MsgKind::LButtonDblClk:
        event.flags = ToggleFlags(msg);
        grid_.OnDoubleClick(event);
        return 0;
    case MsgKind::MouseMove:
        grid_.OnMouseMove(event);
        return 0;
    case MsgKind::VScroll:
        OnVScroll(msg.code, msg.value);
        return 0;
    case MsgKind::KeyDown:
        OnKeyDown(msg.id, (msg.keyFlags & MK_SHIFT) != 0);
        return 0;
    case MsgKind::ContextMenu:
        ShowContextMenu(ClientToScreen(hwnd(), KeyboardMenuPoint(hwnd())));
        return 0;
    default:
        return View::WindowProc(msg);
    }
}

void HVContactSheetMFCView::ShowContextMenu(Point16 screenPoint)
{
    const ResourceLibrary* library = DlgGetLibrary();
    std::vector<MenuItem> items;
    if (!library || LoadMenuItems(*library, kSheetContextMenu, items) != kStatusOk || items.empty() ||
        items.front().kind != MenuItem::Kind::Popup)
        return;
    // The items are enabled by this view's rules; the chosen one then goes
    // to the main window like any menu command.
    CommandRouter local;
    local.SetChain([this] { return std::vector<CommandTarget*>{this}; });
    const std::uint32_t id = TrackPopupMenu(items.front(), QPoint(screenPoint.x, screenPoint.y), &local, false);
    const Hwnd main = GetMainWindow();
    if (id != 0 && main != kNoWindow)
        SendMsg(main, MakeCommand(id));
}

// A document dragged here from an image window: its file joins the sheet.
int HVContactSheetMFCView::OnDrop(DropRecord& record)
{
    HVContactSheetMFCDoc* sheet = SheetDocument();
    if (!sheet || record.kind != kDropKindContactSheet || !record.image)
        return 0;
    const std::string path(record.image->path, ::strnlen(record.image->path, kImagePathChars));
    if (!TakeDroppedFile(path))
        return 0;
    ShowDroppedFiles({path});
    return 1;
}

void HVContactSheetMFCView::AddCommands()
{
    CommandMap& map = commands();
    auto some = [this](CmdUI& ui) { ui.Enable(!grid_.Selection().empty()); };
    // File > Close closes the sheet (a sheet has nothing to save).
    map.On(ID_FILE_CLOSE, [this](std::uint32_t) {
        if (Document* doc = document(); doc && doc->SaveModified())
            doc->OnCloseDocument();
    });
    map.On(kCmdSheetOpen, [this](std::uint32_t) { grid_.OpenSelected(); });
    map.OnUpdate(kCmdSheetOpen, some);
    map.On(kCmdSheetSelectAll, [this](std::uint32_t) { grid_.SelectAll(); });
    map.OnUpdate(kCmdSheetSelectAll, [this](CmdUI& ui) { ui.Enable(grid_.CanSelectAll()); });
    map.On(kCmdSheetSelectNone, [this](std::uint32_t) { grid_.SelectNone(); });
    map.OnUpdate(kCmdSheetSelectNone, some);
    map.On(kCmdSheetDelete, [this](std::uint32_t) { grid_.DeleteSelected(); });
    map.On(ID_FILE_PRINT, [this](std::uint32_t) { grid_.PrintSelected(); });
    map.OnUpdate(ID_FILE_PRINT, [this](CmdUI& ui) { ui.Enable(grid_.CanPrintSelected()); });
    map.OnUpdate(kCmdSheetDelete, some);
    map.On(kCmdSheetRefresh, [this](std::uint32_t) { grid_.RefreshThumbnails(); });
    map.OnUpdate(kCmdSheetRefresh, [this](CmdUI& ui) { ui.Enable(grid_.CanRefresh()); });
    map.On(kCmdSheetPrintSheet, [this](std::uint32_t) { grid_.PrintSheet(); });
    map.OnUpdate(kCmdSheetPrintSheet, [this](CmdUI& ui) { ui.Enable(grid_.CanPrintSheet()); });
    map.On(kCmdSheetRename, [this](std::uint32_t) { grid_.Rename(); });
    map.OnUpdate(kCmdSheetRename, [this](CmdUI& ui) { ui.Enable(grid_.CanRename()); });
    map.On(kCmdSheetMove, [this](std::uint32_t) { grid_.MoveSelectedFiles(); });
    map.OnUpdate(kCmdSheetMove, some);
    map.On(kCmdSheetCopy, [this](std::uint32_t) { grid_.CopySelectedFiles(); });
    map.OnUpdate(kCmdSheetCopy, some);
    map.On(kCmdSheetSend, [this](std::uint32_t) { grid_.SendSelected(); });
    map.OnUpdate(kCmdSheetSend, some);
    struct SortCommand {
        std::uint32_t id;
        int order;
    };
    static constexpr SortCommand kSorts[] = {{kCommandSortByName, kSortByName},
                                             {kCommandSortByExtension, kSortByExtension},
                                             {kCommandSortByTime, kSortByTime},
                                             {kCommandSortBySize, kSortBySize}};
    for (const SortCommand& sort : kSorts) {
        map.On(sort.id, [this, order = sort.order](std::uint32_t) {
            grid_.SetSortCommand(order);
            (void)ProfileCurrent().writeInt(kProfileContactSheet, kProfileSortOrder, grid_.SortOrder());
        });
        map.OnUpdate(sort.id, [this, order = sort.order](CmdUI& ui) {
            ui.Enable(true);
            ui.SetCheck(grid_.SortOrder() == order ? 1 : 0);
        });
    }
    map.OnUpdate(kCmdNewWindowDisabled, [](CmdUI& ui) { ui.Enable(false); });
    AddInfoAndSaveCommands();
}

void HVContactSheetMFCView::AddInfoAndSaveCommands()
{
    CommandMap& map = commands();
    map.On(kCmdSheetInfo, [this](std::uint32_t) { grid_.ShowInfo(); });
    map.OnUpdate(kCmdSheetInfo, [this](CmdUI& ui) { ui.Enable(grid_.CanShowInfo()); });
    for (std::uint32_t id : {ID_FILE_SAVE, ID_FILE_SAVE_AS}) {
        map.On(id, [this](std::uint32_t) { grid_.SaveSelected(); });
        map.OnUpdate(id, [this](CmdUI& ui) { ui.Enable(grid_.CanSaveSelected()); });
    }
}

// ---- plug-in commands ----

namespace {

// What a contact sheet hands the plug-ins: only acquire and export entries
// are enabled for it.
constexpr std::int16_t kPluginStateContactSheet = 1;

}  // namespace

bool HVContactSheetMFCView::OnCmdMsg(const CmdRequest& request)
{
    if ((request.kind == CmdRequest::Kind::Command || request.kind == CmdRequest::Kind::Update) &&
        RoutePluginCommand(request))
        return true;
    return View::OnCmdMsg(request);
}

bool HVContactSheetMFCView::RoutePluginCommand(const CmdRequest& request)
{
    std::int32_t kind = 0;
    if (!PluginCommandKind(request.id, &kind))
        return false;
    PluginCommandContext state;
    state.flags = kPluginStateContactSheet;
    if (request.kind == CmdRequest::Kind::Update)
        return PluginUpdateCommand(request.id, request.ui, grid_.Selection().empty() ? nullptr : &state);
    if (!PluginRunCommand(request.id, &state))
        return false;
    // An acquire plug-in brings in images of its own: the selected files
    // are nothing to it, so it runs once.
    if (kind != kPluginKindAcquire)
        RunPluginOnSelected(request.id);
    return true;
}

void HVContactSheetMFCView::RunPluginOnSelected(std::uint32_t id)
{
    const std::vector<std::int16_t> chosen = grid_.Selection();
    (void)ProgressUpdate(kProgressBegin, 0);
    for (std::int16_t e : chosen) {
        if (ProgressUpdate(kProgressStepTest, 100) == kProgressCancelled)
            break;
        std::unique_ptr<ImageProject> project = grid_.OpenEntryProject(e);
        if (!project)
            break;
        PluginCommandContext state;
        state.flags = kPluginStateContactSheet;
        state.image = project->GetImage();
        state.project = project.get();
        const bool ran = PluginRunCommand(id, &state);
        project.reset();
        if (!ran || ProgressUpdate(kProgressStepTest, 100) == kProgressCancelled)
            break;
    }
    (void)ProgressUpdate(kProgressEnd, 0);
}

// ---- template ----

bool CreateContactSheetTemplate(MainFrame* mainFrame)
{
    ModuleState& m = M();
    m.mainFrame = mainFrame;
    // A menu's or a tool button's prompt, a progress run and the dialogs that
    // end one leave the status bar empty over the sheet's text.
    if (mainFrame)
        mainFrame->SetStatusIdleHandler([] { ContactSheetsStatusOverwritten(); });
    m.sheets = std::make_unique<DocTemplate>(
        kSheetTemplateResource, LoadResString(kSheetTemplateResource), mainFrame,
        [] { return std::unique_ptr<Document>(new HVContactSheetMFCDoc); },
        [] { return std::unique_ptr<View>(new HVContactSheetMFCView); }, &CreateContactSheetFrame);
    return m.sheets != nullptr;
}

DocTemplate* ContactSheetTemplate() { return M().sheets.get(); }

void DestroyContactSheetTemplate()
{
    ModuleState& m = M();
    if (m.sheets)
        m.sheets->CloseAllDocuments();
    m.sheets.reset();
    m.frames.clear();
    m.mainFrame = nullptr;
}

bool ContactSheetsIdle()
{
    DocTemplate* sheets = ContactSheetTemplate();
    if (!sheets)
        return false;
    bool more = false;
    const std::vector<Document*> documents = sheets->documents();
    for (Document* d : documents)
        for (View* v : d->views())
            if (auto* view = dynamic_cast<HVContactSheetMFCView*>(v))
                more = view->Grid().IdleTurn() || more;
    std::erase_if(M().frames, [](const auto& entry) { return entry.second.expired(); });
    return more;
}

void ContactSheetsStatusOverwritten()
{
    DocTemplate* sheets = ContactSheetTemplate();
    if (!sheets)
        return;
    for (Document* d : sheets->documents())
        for (View* v : d->views())
            if (auto* view = dynamic_cast<HVContactSheetMFCView*>(v))
                view->Grid().StatusOverwritten();
}

void RelayoutContactSheets()
{
    DocTemplate* sheets = ContactSheetTemplate();
    if (!sheets)
        return;
    for (Document* d : sheets->documents())
        for (View* v : d->views())
            if (auto* view = dynamic_cast<HVContactSheetMFCView*>(v)) {
                // Each sheet keeps its selection: only the cells change.
                view->Grid().CaptionOptionsChanged();
                view->Grid().Invalidate(nullptr);
            }
}

HVContactSheetMFCView* ContactSheetDropTargetOfWindow(Hwnd window)
{
    HVContactSheetMFCView* view = ContactSheetViewOfWindow(window);
    const HVContactSheetMFCDoc* sheet = view ? view->SheetDocument() : nullptr;
    return sheet && sheet->TakesFiles() ? view : nullptr;
}

HVContactSheetMFCView* ContactSheetViewOfWindow(Hwnd window)
{
    DocTemplate* sheets = ContactSheetTemplate();
    if (!sheets || window == kNoWindow)
        return nullptr;
    for (Document* d : sheets->documents())
        for (View* v : d->views())
            if (v->hwnd() == window)
                return dynamic_cast<HVContactSheetMFCView*>(v);
    return nullptr;
}
