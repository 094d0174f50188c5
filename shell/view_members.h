#pragma once
// The engine half of an image view: the members object that owns the view's
// ViewContext and carries the paint road (band drawing of an update
// rectangle, resumed at idle when input interrupted it), activation, binding
// to an image, the idle tick with the marquee, and the mouse entries that
// lead to the image window core. The window half (the shell's view class)
// derives from it and supplies what needs a window: invalidating, scrolling,
// the frame's relayout and the title.

#include <cstdint>

#include "platform/geometry.h"

class CImageDocumentData;
struct ViewContext;

// Core commands the members send on activation, deactivation and release.
constexpr int kViewCodeActivate = 8448;
constexpr int kViewCodeDeactivate = 8449;
constexpr int kViewCodeRelease = 8450;

// Natural display modes by depth, and the overlay bit.
constexpr std::uint16_t kModeNatural = 129;
constexpr std::uint16_t kModeNatural24 = 135;
constexpr std::uint16_t kModeNatural32 = 143;
constexpr std::uint16_t kModeOverlayBit = 0x200;
// The marquee advances at most this often.
constexpr std::uint32_t kMarqueeTickMs = 250;

// The natural display mode of an image of this many bits per pixel.
std::uint16_t NaturalDisplayMode(int bitsPerPixel);

class CViewMembers {
public:
    virtual ~CViewMembers() = default;
    virtual void Tick(int /*count*/) {}
    virtual void Activate() { active_ = 1; }
    virtual void Deactivate() { active_ = 0; }
    virtual void NotifyChanged(int /*a*/, int /*b*/) {}
    virtual int QueryState() { return 0; }
    // A window rectangle of the view (null: the whole client area) is to be
    // repainted, with the background erased.
    virtual void Invalidate(const Rect16* /*rect*/) {}

protected:
    std::int32_t active_ = 0;
};

class CImageViewMembers : public CViewMembers {
public:
    CImageViewMembers();
    ~CImageViewMembers() override;
    CImageViewMembers(const CImageViewMembers&) = delete;
    CImageViewMembers& operator=(const CImageViewMembers&) = delete;

    // Null when all view contexts were in use: such a view shows nothing.
    ViewContext* GetContext() const { return context_; }
    CImageDocumentData* GetDocumentData() const { return documentData_; }

    void Tick(int count) override;
    void Activate() override;
    void Deactivate() override;
    void NotifyChanged(int a, int b) override;

    // Binds the view to the document's image: natural display mode, zoom 1:1,
    // extent the image size, the display palette.
    void SetImage(CImageDocumentData* documentData, int flag);
    void SetDocumentData(CImageDocumentData* documentData) { documentData_ = documentData; }

    // What the window half does.
    virtual void OnImageChanged() {}
    virtual void OnExtentChanged(int /*width*/, int /*height*/, int /*flag*/) { OnImageChanged(); }
    virtual void RecalcLayout() {}
    virtual void UpdateTitle() {}
    virtual void ScrollBy(int /*dx*/, int /*dy*/) {}
    virtual void ShowContextMenu(Point16 /*screenPoint*/, int /*menuId*/) {}
    // The room a fitted picture may take (left and top 0) in the view's
    // window, whatever size the window has now: shown whole, or scrolled up
    // and down (the vertical scroll bar then takes its width). By default
    // the context's client (ClientRoom).
    virtual Rect16 FitRoom(bool scrolled) const;
    // The context's client as the room, less the vertical bar's width when
    // scrolled.
    static Rect16 ClientRoom(const ViewContext& context, bool scrolled);

    void EnableDrawing() { drawingEnabled_ = 1; }
    void DisableDrawing() { drawingEnabled_ = 0; }
    bool IsDrawingEnabled() const { return drawingEnabled_ != 0; }

    // The view shows the document's current image in the display mode it was
    // laid out for.
    bool IsInStep() const;
    // The paint road: draws the window rectangle (united with what an earlier
    // interrupted paint left), completely when `complete`, otherwise
    // interruptibly, leaving the rest for the idle tick.
    void Draw(Rect16 rect, bool complete);
    // Notes the image geometry the view is laid out for.
    void NoteLayout();

    // Mouse entries (window point, event code, flags): a press answers
    // nonzero when the tool took it (the view then captures the mouse).
    int OnButtonDown(Point16 point, int code, int flags);
    int OnButtonUp(Point16 point, int code, int flags);
    int OnMouseMove(Point16 point, int flags);
    int OnTimerTick(Point16 point, int flags);
    int OnDoubleClick(Point16 point, int code, int flags);

    // The members object of the view the user works in.
    static void SetCurrent(CImageViewMembers* members);
    static CImageViewMembers* GetCurrent();

    std::uint16_t LastImageWidth() const { return lastImageWidth_; }
    std::uint16_t LastImageHeight() const { return lastImageHeight_; }
    std::uint16_t LastImageType() const { return lastImageType_; }

protected:
    std::uint16_t lastImageWidth_ = 0;
    std::uint16_t lastImageHeight_ = 0;
    std::uint16_t lastImageType_ = 0;

private:
    // The lines of a polygon being clicked out, drawn again where the band
    // drawing painted over them.
    void PutLinesBack();

    std::int32_t drawingEnabled_ = 1;
    std::uint32_t lastMarqueeTick_ = 0;
    // What the band drawing painted since a polygon's lines were last put
    // back (window coordinates); they go back once the drawing is done.
    Rect16 paintedOverLines_;
    CImageDocumentData* documentData_ = nullptr;
    ViewContext* context_ = nullptr;
};

// Tells every view of the context's image that the image changed size, type
// or display mode (the owning document notifies its views).
void ViewImageChanged(ViewContext* context, int code);
