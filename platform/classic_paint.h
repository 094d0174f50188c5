#pragma once
// Three-dimensional edges and push-button faces drawn by our own painter in the
// classic look, so every picture is the same on every machine and theme.

#include "platform/color.h"
#include "platform/geometry.h"

class Dc;

// The classic scheme's fixed colours.
struct ClassicColors {
    ColorRef face = Rgb(192, 192, 192);
    ColorRef light = Rgb(192, 192, 192);
    ColorRef highlight = Rgb(255, 255, 255);
    ColorRef shadow = Rgb(128, 128, 128);
    ColorRef darkShadow = Rgb(0, 0, 0);
};

// Edge kinds: an outer and an inner one-pixel ring, each raised or sunken.
constexpr unsigned BDR_RAISEDOUTER = 0x0001;
constexpr unsigned BDR_SUNKENOUTER = 0x0002;
constexpr unsigned BDR_RAISEDINNER = 0x0004;
constexpr unsigned BDR_SUNKENINNER = 0x0008;
constexpr unsigned EDGE_RAISED = BDR_RAISEDOUTER | BDR_RAISEDINNER;
constexpr unsigned EDGE_SUNKEN = BDR_SUNKENOUTER | BDR_SUNKENINNER;
constexpr unsigned EDGE_ETCHED = BDR_SUNKENOUTER | BDR_RAISEDINNER;
constexpr unsigned EDGE_BUMP = BDR_RAISEDOUTER | BDR_SUNKENINNER;

constexpr unsigned BF_LEFT = 0x0001;
constexpr unsigned BF_TOP = 0x0002;
constexpr unsigned BF_RIGHT = 0x0004;
constexpr unsigned BF_BOTTOM = 0x0008;
constexpr unsigned BF_RECT = BF_LEFT | BF_TOP | BF_RIGHT | BF_BOTTOM;
constexpr unsigned BF_MIDDLE = 0x0800;  // fill the inside with the face colour
constexpr unsigned BF_SOFT = 0x1000;    // swap the outer and inner top-left colours
constexpr unsigned BF_ADJUST = 0x2000;  // shrink rect to the inside
constexpr unsigned BF_FLAT = 0x4000;
constexpr unsigned BF_MONO = 0x8000;

// Draws the edges inside rect (half-open). Top and left sides stop one pixel
// short of the far corners, which belong to the bottom and right sides.
bool DrawEdge(Dc& dc, Rect16& rect, unsigned edge, unsigned flags, const ClassicColors& colors = {});

constexpr unsigned DFC_BUTTON = 4;
constexpr unsigned DFCS_BUTTONPUSH = 0x0010;
constexpr unsigned DFCS_INACTIVE = 0x0100;
constexpr unsigned DFCS_PUSHED = 0x0200;
constexpr unsigned DFCS_CHECKED = 0x0400;
constexpr unsigned DFCS_FLAT = 0x4000;
constexpr unsigned DFCS_MONO = 0x8000;

// A push-button face: raised (or sunken when pushed) soft edges and the inside
// in the face colour, or in a one-pixel checkerboard of face and highlight
// when checked. Only DFC_BUTTON with DFCS_BUTTONPUSH is drawn; other kinds
// answer false and draw nothing. Rect becomes the inside.
bool DrawFrameControl(Dc& dc, Rect16& rect, unsigned type, unsigned state, const ClassicColors& colors = {});

// A bevel of width rings: top and left in topLeft, bottom and right in
// bottomRight, corners as DrawEdge.
void DrawBevel(Dc& dc, const Rect16& rect, ColorRef topLeft, ColorRef bottomRight, int width);
