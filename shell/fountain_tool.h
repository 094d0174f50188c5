#pragma once
// The fountain tool: a drag from the start to the end of the blend, followed
// by an inverted line, whose release fills the selection (or the image) with
// the blend from the foreground to the background colour as the fill options
// say, as one undoable change recorded in the journal.
//
// The image view hands the tool's mouse events to FountainToolMouse, which
// keeps the one tracker of a drag from its press to its release.

#include <cstdint>

#include "tools/ui/fill_options_dialog.h"  // kFountainToolKind

struct ViewContext;

constexpr int kFountainCursor = 20;

// The view's mouse events while the tool is current (512 move, 513 press,
// 514 release; the other button's are ignored), the point in window pixels.
// Answers 1.
int FountainToolMouse(ViewContext* view, int message, std::int16_t x, std::int16_t y);
// Drops a drag in progress, taking its line off the view; 0 when there was none.
int FountainToolCancel();
bool FountainToolActive();
// Around a repaint of the view: the drag's line is taken off and put back.
void FountainToolRedraw(ViewContext* view);
