#pragma once
// The row preview: rows of 1-bit, 8-bit grey or 24-bit pixels drawn straight
// into any window, eight at a time, through a private view and the display
// converters (previews of effects and patterns). One preview at a time.

#include <cstdint>

#include "platform/status.h"
#include "platform/window.h"

struct PreviewDescription;
struct ViewContext;

// Row types: 1-bit, 8-bit grey, 24-bit RGB.
constexpr int kRowPreviewBits = 0;
constexpr int kRowPreviewGrey = 1;
constexpr int kRowPreviewRgb = 3;
// Rows drawn in one group.
constexpr int kRowPreviewGroup = 8;

// Starts a preview of rows `width` pixels wide, `rowsPerCall` rows a call,
// into the window. 1, or 0 for another row type, a width of 0, or when the
// buffer cannot be had.
int RowPreviewBegin(Hwnd window, int width, int rowsPerCall, int type);
// Draws rowsPerCall rows (top first, packed one after another) with the
// first at window point (x, y).
void RowPreviewAddRows(const std::uint8_t* rows, int x, int y);
// Frees the buffer and ends the display run.
void RowPreviewEnd();

// An image file's scaled preview (24-bit RGB rows, or 8-bit grey rows already
// on the display's 7-bit grey scale) drawn into the view context's window
// with its top-left pixel at (left, top), through the display converters.
// A description whose rows cannot hold its width draws nothing.
void RowPreviewDrawFile(ViewContext* context, const PreviewDescription& preview, int left, int top);
