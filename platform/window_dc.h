#pragma once
// Device contexts on windows: every layer window keeps a retained surface of
// its client size, so the program may draw into it at any time (rubber bands,
// marching ants, gauges) as well as inside its Paint message. What a context
// draws shows on the screen once the toolkit repaints the window, which
// ReleaseDC asks for.
//
// Declared without the toolkit; platform/qt implements it.

#include "platform/messages.h"

class Dc;
class Surface;

// Hooks the surfaces into the window table and the widgets: a surface per
// window created and resized with the client area, Paint contexts clipped to the
// update rectangle, widgets that show their surface. Safe to call again.
// This is how the platform layer chooses its implementation over the toolkit
// (platform/qt, which calls it when its windows start); it is not a port and
// calls nothing above the platform layer.
void InstallWindowSurfaces();

// The window's surface; null when the handle is not a window or the surface
// could not be made.
Surface* WindowSurface(Hwnd hwnd);

// A context drawing into the window's surface, for use outside Paint; null when
// the window has no surface. Every context obtained must be released.
Dc* GetDC(Hwnd hwnd);
// Frees the context and has the area it drew shown.
void ReleaseDC(Hwnd hwnd, Dc* dc);

// Moves what the window's surface shows by (dx, dy) (positive: right and
// down), and the child windows over it with it, and invalidates, with
// erasing, the strips this uncovers, so that a scroll repaints only what it
// exposes. False when the window has no surface.
bool ScrollWindowContents(Hwnd hwnd, int dx, int dy);
