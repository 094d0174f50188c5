#pragma once
// Reading a picture from a file whose format the caller already knows (a
// texture, a paper grain), without an image-file object around it.

#include <cstdint>
#include <string>

#include "document/image_record.h"

// The picture of the file read through the reader of the format code into a
// new image record (release it with FreeImage), or null when the file does
// not open or its reader fails.
ImageRecord* ReadImageFileAs(const std::string& path, std::int16_t code);
