#pragma once
// The image view: the window of an image document that shows its pixels. It
// is a scrolling view (its window has scroll bars whose range is the zoomed
// image) and the members object of the engine at once: paint messages go
// through band drawing, the mouse reaches the current tool through the image
// window core, and the view's own commands (zoom, display modes and options,
// scrolling to corners) are answered here.

#include <cstdint>
#include <optional>
#include <vector>

#include "platform/resource_table.h"
#include "shell/image_document.h"
#include "shell/view_members.h"
#include "store/tile_store.h"

// The light grey outside the image.
constexpr std::uint8_t kOutsideGrey = 192;
// Scroll-bar line step.
constexpr int kScrollLine = 8;
// A new window on a document is refused from this many open views on.
constexpr int kMaxNewWindowViews = 50;
// The view's commands.
constexpr std::uint32_t kCmdZoomIn = 32824;
// The context menus without and with a selection.
constexpr int kContextMenuImage = rid::menu::kImageContext;
constexpr int kContextMenuSelection = rid::menu::kSelectionContext;
constexpr std::uint32_t kCmdZoomOut = 32826;
constexpr std::uint32_t kCmdZoomFit = 32822;
constexpr std::uint32_t kCmdZoomActual = 32901;
constexpr std::uint32_t kCmdNewWindow = 57648;
constexpr std::uint32_t kCmdScrollTopLeft = 1107;
constexpr std::uint32_t kCmdScrollCentre = 1111;
constexpr std::uint32_t kCmdAnimateMarquee = 32918;
constexpr std::uint32_t kCmdMaskOverlay = 32919;
constexpr std::uint32_t kCmdTintFirst = 32920;  // red, green, blue, cyan, magenta, yellow
constexpr std::uint32_t kCmdTintLast = 32925;
// The second navigation tool's buttons: the same five places, for every view
// of the document.
constexpr std::uint32_t kCmdScrollSecond[] = {1114, 1116, 1118, 1120, 1123};
// View > Zoom...: the zoom dialog.
constexpr std::uint32_t kCmdZoomDialog = 32934;
// View > Fit to Width: the zoom follows the window's width.
constexpr std::uint32_t kCmdZoomFitWidth = 33331;
// The zoom tools as commands: the next clicks in a view zoom in (out) at
// the point, until the command is chosen again or another tool ends them.
constexpr std::uint32_t kCmdZoomInTool = 33207;
constexpr std::uint32_t kCmdZoomOutTool = 33315;
// View > Smooth Reductions: reduced views average the pixels they leave out.
constexpr std::uint32_t kCmdBoxFilter = 33332;
// The 1:1 preset level, checked at every ratio of equal terms.
constexpr int kZoomPresetActual = 7;
// Context menus without and with a selection.
constexpr std::uint32_t kMenuViewContext = rid::menu::kImageContext;
constexpr std::uint32_t kMenuViewContextSelection = rid::menu::kSelectionContext;

class VistrlImageMFCView : public HVImageMFCView, public CImageViewMembers {
public:
    VistrlImageMFCView();
    ~VistrlImageMFCView() override;

    CImageViewMembers* Members() const override { return const_cast<VistrlImageMFCView*>(this); }
    ViewContext* Context() const override { return GetContext(); }

    void OnInitialUpdate() override;
    void OnUpdate(View* sender, std::intptr_t hint) override;
    std::intptr_t WindowProc(const Msg& msg) override;
    bool OnIdleTurn(int count) override;
    // The frame became the active document window, or another one did.
    void OnActivateView(bool activate);

    // ---- what the members object asks of the window ----
    void Invalidate(const Rect16* rect) override;
    void OnImageChanged() override;
    void RecalcLayout() override;
    void UpdateTitle() override;
    void ScrollBy(int dx, int dy) override;
    void ShowContextMenu(Point16 screenPoint, int menuId) override;
    // The room the image frame gives the view.
    Rect16 FitRoom(bool scrolled) const override;
    void Tick(int count) override;

    // Scroll position (zoomed pixels) to a point, kept inside the scroll range.
    void ScrollToPosition(int x, int y);
    // Total scroll range and page from the extent and the client size; shows
    // or hides the scroll bars.
    void UpdateScrollSizes();

    // The document this view shows.
    HVImageMFCDoc* ImageDocument() const;

private:
    void AddViewCommands();
    void AddDisplayCommands();
    void ScrollToCorner(std::uint32_t which);
    void OnDraw(const Rect16& update);
    void EraseOutside(Dc* dc, const Rect16& update);
    void OnSize(int width, int height);
    void OnScroll(int bar, int position);
    void OnLeftDown(const Msg& msg);
    void OnLeftUp(const Msg& msg);
    void OnLeftDouble(const Msg& msg);
    void OnMove(const Msg& msg);
    void OnRightDown(const Msg& msg);
    void OnContextMenuKey();
    // The image's or the selection's context menu, as the document stands.
    void ShowStateMenu(Point16 clientPoint);
    // Ctrl and the wheel: a zoom at the pointer; true when taken.
    bool OnWheelZoom(const Msg& msg);
    void OnTimer();
    void OnKey(const Msg& msg, bool down);
    // A typed character; true when the current tool took it.
    bool OnChar(const Msg& msg);
    bool SelectionToolCurrent() const;
    // The flags a move carries with these keys down (MK_ flags).
    int MoveFlags(std::uint16_t keyFlags) const;
    // Scrolls every other view of the document so that the image point is
    // in its middle.
    void CentreOtherViews(Point16 imagePoint);

    // Where the view stood on one version of its picture: the picture's size
    // and the zoom then, and the scroll position (zoomed pixels).
    struct Place {
        TmmHandle version = 0;
        int width = 0, height = 0;
        int num = 0, den = 0;
        int left = 0, top = 0;
    };
    // The place to come back to when the view steps from a version by Undo
    // (undo) or by Redo.
    struct KeptPlace {
        TmmHandle from = 0;
        bool undo = false;
        Place place;
    };
    // The picture changed size (a crop, a new canvas, an Undo or a Redo of
    // one): the place left is kept for the step back, and the place kept for
    // this step, if any, is taken again. Before the scroll position is cut to
    // the new size.
    void FollowVersion();
    // The place on the version shown, after any move of the view.
    void NoteShownPlace();

    Place shown_;
    std::vector<KeptPlace> keptPlaces_;  // oldest first
    bool activated_ = false;
    bool inScrollSizes_ = false;
    bool altPress_ = false;
    bool titleModified_ = false;
    // A press being handled lets events through while it works (a fill's
    // progress): a release that comes then waits for the press to end.
    bool inPress_ = false;
    std::optional<Msg> releaseDuringPress_;
    // A modal window opened while the press was at work (its message box):
    // it took the press's release.
    bool pressCancelled_ = false;
    // A press begins one action of the user on the picture (a stroke, a
    // drag, a click of a tool) that its release, or the loss of the mouse,
    // ends.
    bool strokeAction_ = false;
    void BeginStrokeAction();
    void EndStrokeAction();
};

// The marquee the selection draws with on the image views.
class MarqueeView;
MarqueeView* ImageViewsMarquee();
