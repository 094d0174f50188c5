#pragma once
// The shared list of small icons that the image operations' dialogs draw on
// their buttons: 24-pixel-wide pictures cut from one strip of the resource
// library, light grey transparent, built the first time it is asked for and
// kept while the program runs.

#include <cstdint>

#include "dialogs/dialog.h"
#include "platform/resource_table.h"
#include "platform/status.h"

class Dc;
class ImageList;
class ResourceLibrary;

constexpr std::uint32_t kSharedImageListBitmap = rid::bmp::kSharedImageList;
constexpr int kSharedImageWidth = 24;

// Builds the list the first time; later calls keep it.
Status ImageListLoadShared(const ResourceLibrary& library);
// Null until loaded.
const ImageList* SharedImageList();
// Draws an icon on the button face; false before loading or for a bad index.
bool ImageListDraw(Dc& dc, int index, int x, int y);
// The same into the context the framework holds for the dialog between
// DlgBeginDraw and DlgEndDraw; false outside them.
bool ImageListDrawInDialog(DialogHandle h, int index, int x, int y);

// Forgets the list (tests).
void ResetSharedImageListForTests();
