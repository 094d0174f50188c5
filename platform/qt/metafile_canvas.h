#pragma once
// The picture metafiles are played into, over a memory surface and a device
// context, so a played metafile follows the same pixel rules as everything
// else the program draws.

#include <memory>

#include "platform/metafile_canvas.h"

// A white picture of this size; null when the size is below 1 or the memory
// is refused.
std::unique_ptr<MetafileCanvas> MakeMetafileCanvas(int width, int height);
