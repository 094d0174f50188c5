#pragma once
// Zoom: choosing the ratio num : den (screen pixels to image pixels) of an
// image view for the zoom commands, the zoom tool and the presets, keeping it
// within 16 : 1 and 1 : 32 and within zoomed sizes of 32767 pixels, and
// applying it with a scroll position centred on an image point. Band drawing
// renders at whatever ratio is set here.
//
// The view classes own the windows; after a change this module tells them
// through ZoomHooks so that they relayout, scroll and repaint.

#include <cstdint>

#include "platform/resource_table.h"
#include "platform/status.h"

struct ViewContext;

// Limits of the ratio.
constexpr int kZoomMaxEnlarge = 16;
constexpr int kZoomMaxReduce = 32;
constexpr int kZoomMaxZoomedSize = 32767;
// The zoom tool's doubling stops at 1 : 8 on screens wider than this.
constexpr int kZoomWideScreen = 1024;
constexpr int kZoomWideScreenReduce = 8;

// Operation codes of the zoom commands.
constexpr int kZoomCmdIn = 5430;
constexpr int kZoomCmdOut = 5431;
constexpr int kZoomCmdActual = 5432;
constexpr int kZoomCmdReset = 5433;  // 1 : 1 without moving
constexpr int kZoomCmdDialog = 5434;  // the dialog ratio

// Requests of the zoom tool (mouse event codes); any other code zooms in.
constexpr int kZoomRequestReset = 515;
constexpr int kZoomRequestOut = 516;
constexpr int kZoomRequestActual = 519;

// Fit-to-window states of the display mode word; any applied ratio ends them.
constexpr std::uint16_t kDisplayModeFitMask = 0x6000;
constexpr std::uint16_t kDisplayModeFitWindow = 0x4000;

// Zoom index kept in the view context for other modules.
constexpr std::int16_t kZoomIndexOther = 7;

// Preset levels 1 (1 : 32) .. 14 (16 : 1).
constexpr int kZoomFirstLevel = 1;
constexpr int kZoomLastLevel = 14;

// The dialog and its items.
constexpr int kZoomDialogTemplate = rid::dlg::kZoom;
constexpr int kZoomItemEnlarge = 1539;
constexpr int kZoomItemReduce = 1540;
constexpr int kZoomItemValue = 1541;
constexpr int kZoomDialogMaxValue = 16;

struct ZoomRatio {
    std::int16_t num = 1;
    std::int16_t den = 1;
    friend bool operator==(const ZoomRatio&, const ZoomRatio&) = default;
};

// 1 when num : den may not be used in the view: outside 16 : 1 .. 1 : 32, not
// positive, or a zoomed side above 32767 pixels.
int ZoomRatioInvalid(const ViewContext* view, int num, int den);

// The ratio the view shows, in lowest terms (1 : 1 before its set-up). A fit
// keeps the window's width to the image's (800 : 2400); the commands, their
// rules and the dialog step from what that shows (1 : 3).
ZoomRatio ZoomShownRatio(const ViewContext* view);

// The preset level 1..14 of a ratio, 7 for any num = den, 0 for none.
int ZoomLevelOfRatio(int num, int den);
// The ratio of a level; false for levels outside 1..14.
bool ZoomRatioOfLevel(int level, ZoomRatio* ratio);

// The zoom index of a ratio: 0 1:1, 1 2:1, 2 4:1, 3 8:1, 4 16:1, 5 1:2, 6 1:4, 7 other.
std::int16_t ZoomIndexOf(int num, int den);

// The next ratio for a command (kZoomCmdIn, kZoomCmdOut, kZoomCmdActual or
// kZoomCmdDialog) from the view's ratio: unit steps (menus, keys) or, with
// doubling, the zoom tool's steps. 1 with a new valid ratio in *num, *den,
// 0 when none applies (the outputs are then left alone).
int ZoomStep(const ViewContext* view, int code, std::int16_t* num, std::int16_t* den, bool doubling);

// Sets num : den centred on image point (x, y): zoomed size, zoom index,
// visible rectangle; ends the fit-to-window states.
void ApplyZoom(ViewContext* view, int x, int y, int num, int den);

// The zoom tool's step around window point (x, y); 1 when the ratio changed.
// Tells nobody: ZoomAtPoint does.
int ZoomStepAtPoint(ViewContext* view, int request, int x, int y);
// The zoom tool's request at window point (x, y); 1 when the ratio changed.
int ZoomAtPoint(ViewContext* view, int request, int x, int y);
// A zoom command centred on the middle of the visible rectangle; 1 when the
// ratio changed.
int ZoomCommand(ViewContext* view, int code);
// Applies a preset level; 0 for a level outside 1..14 or a ratio the view
// cannot take, 1 otherwise (also when it was the ratio in force).
int ZoomPreset(ViewContext* view, int level);

// The ratio the dialog command applies: the last one chosen in the dialog or
// by a preset.
ZoomRatio ZoomGetDialogRatio();
void ZoomSetDialogRatio(ZoomRatio ratio);

// What the dialog shows for a view: whether it starts on "enlarge" and the
// value of its field, the whole factor nearest the ratio shown (a fit's
// 480 : 2400 starts on "reduce" 5). Views fitted in their window start from
// 1 : 1.
struct ZoomDialogStart {
    bool enlarge = true;
    int value = 1;
};
ZoomDialogStart ZoomDialogStartFor(const ViewContext* view);
// The ratio the dialog's OK gives: value : 1 or 1 : value; false (and *ratio
// left alone) for a value outside 1..16.
bool ZoomDialogResult(bool enlarge, int value, ZoomRatio* ratio);

// Fixed answers other modules install as callbacks.
Status ZoomNoRange();
Status ZoomNoValue();
Status ZoomNoPreview();

void ZoomResetForTests();
