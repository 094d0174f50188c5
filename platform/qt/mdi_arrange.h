#pragma once
// The MDI window commands on a main frame's child frames: cascade, tile and
// arrange the minimised ones (the geometry is platform/mdi_layout.h's). A
// maximised frame is restored first; hidden and minimised frames are left out
// of cascade and tile, and the row of minimised frames along the bottom is
// kept clear of them. A new frame is placed where it hides no caption of the
// frames already placed, nor of the minimised ones where they come back.

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "platform/mdi_layout.h"

class ChildFrame;
class MainFrame;

// The class library's Window menu commands.
constexpr std::uint32_t kCmdWindowArrange = 57649;
constexpr std::uint32_t kCmdWindowCascade = 57650;
constexpr std::uint32_t kCmdWindowTileHorz = 57651;
constexpr std::uint32_t kCmdWindowTileVert = 57652;

// Each answers how many frames it placed.
int MdiCascade(MainFrame& frame);
int MdiTile(MainFrame& frame, unsigned how = MDITILE_VERTICAL);
int MdiIconArrange(MainFrame& frame);

// The part of the MDI client the frames that are not minimised go in: the
// client less the rows of the minimised frames along its bottom.
Rect16 MdiPlacementArea(MainFrame& frame);

// Gives a new frame its place among the frames shown that have theirs
// (MdiNewFramePlace) in the placement area, sized by `size` for the room
// there, and answers its rectangle. The frames in front of it in the area's
// stacking order are kept off its caption; a new frame lies in front of all.
// A place needs room for the frame's minimum size, and for `least` when
// that is larger. `cutToRoom` tells when the frame keeps its size alone but
// is cut to the room at its place (the foot of a cascade, a crowded area).
Rect16 MdiPlaceNewFrame(MainFrame& frame, ChildFrame* child, const MdiFrameSizer& size, Point16 least = {},
                        bool* cutToRoom = nullptr);

// Runs one of the four Window menu commands; false for any other id.
bool MdiWindowCommand(MainFrame& frame, std::uint32_t id);
// The commands are enabled while there is a child frame.
bool MdiWindowCommandEnabled(const MainFrame& frame);

// The Window menu's window list: kCmdFirstMdiChild + n activates the n-th
// window listed, kCmdMoreWindows offers every window in a list to choose
// from. False for any other id.
bool MdiWindowListCommand(MainFrame& frame, std::uint32_t id);
// The list of every window (More Windows...): its chooser, replaceable by
// tests; it answers the index chosen, or -1.
using MdiWindowChooser = std::function<int(const std::vector<std::string>& titles, int active)>;
void MdiSetWindowChooser(MdiWindowChooser chooser);
