#pragma once
// The file formats the program reads and writes, registered with the reader
// and writer dispatchers, and what their readers reach elsewhere: the
// PackBits decoder of TIFF strips, the previews stored in TIFF files and the
// resource library's pictures that stand in for a missing preview.

#include <cstdint>

#include "platform/memory_block.h"

// The resource library's picture of a number as 4-byte pixels; handed in by
// the caller, since the pictures are loaded by the dialog layer.
using ResourcePictureLoader = BlockHandle (*)(std::uint32_t id, int& width, int& height);

void InstallFileFormats(ResourcePictureLoader loadBitmapPixels);
