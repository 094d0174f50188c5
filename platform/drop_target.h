#pragma once
// Windows of the program that take a system drag: the program's own drags
// that went on as the system's drag once they left its windows, and come
// back over one of them. What is dragged is not read here: the handlers
// decide from what the program knows of its own drag.

#include <functional>

#include "platform/geometry.h"
#include "platform/messages.h"

// What a window says to a drag over it.
enum class DropAnswer {
    kTake,    // a drop here is taken
    kRefuse,  // no drop here, and none by the windows behind either
    kPass,    // not for this window: the windows behind it decide
};

struct DropTargetHandlers {
    // The pointer is over the window (client coordinates).
    std::function<DropAnswer(Point16 client)> over;
    // Released where `over` answers kTake: whether it was taken.
    std::function<bool(Point16 client)> drop;
};

// The window takes drags through the handlers (in place of any it had);
// false when the window is not one of ours.
bool RegisterDropTarget(Hwnd window, DropTargetHandlers handlers);
// The window takes no drag any more.
void RevokeDropTarget(Hwnd window);
