#pragma once
// The system clipboard as the program's engine side sees it; pictures and drag
// data, which need the toolkit's types, are in platform/qt/clipboard.h.

#include <cstddef>
#include <string>
#include <vector>

#include "platform/messages.h"
#include "platform/status.h"

void ClipboardSetFiles(const std::vector<std::string>& paths, Hwnd owner = kNoWindow);
// Empties the clipboard; our owner, if any, hears DestroyClipboard.
void ClipboardEmpty();
// Renders what we offer, so it stays pasteable after we exit.
void ClipboardRenderAll();
bool ClipboardOwned();

bool ClipboardHasImage();
// The clipboard's picture as a packed 24-bit bitmap; kStatusFileError when
// there is none.
Status ClipboardGetDib(std::vector<std::byte>& dib);
// Local files named on the clipboard.
std::vector<std::string> ClipboardFiles();

// Drags a packed device-independent bitmap out of the program from the
// window, copy the only action: other programs get its picture. False when
// the bytes are not a sound bitmap, the window is not ours or no target
// took the picture.
bool DragOutPackedDib(Hwnd source, const std::vector<std::byte>& packed);
// Drags local files out of the program from the window, copy the only
// action: other programs get them as URLs. False when there is nothing to
// drag, the window is not ours or no target took them.
bool DragOutFiles(Hwnd source, const std::vector<std::string>& paths);

// Offers a packed device-independent bitmap (header, colour table, bottom-up
// rows) as the clipboard's picture; false when it is not a sound bitmap.
bool ClipboardSetPackedDib(std::vector<std::byte> packed, Hwnd owner = kNoWindow);
