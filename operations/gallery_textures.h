#pragma once
// The texture files of the effect gallery's texture kinds: the file the user
// chose for the texture-from-file kind (kept while the program runs, shared
// with the image document's command that opens the gallery on that kind),
// and the reading of a texture file. Texture files come from anywhere the
// user points, so a file that does not open, does not read, or holds a
// picture a texture cannot be gives no texture, never a crash.

#include <cstdint>
#include <string>
#include <string_view>

#include "document/image_record.h"

// The format code of a path by its extension alone (the characters after the
// last "." of the path, at most three, compared in upper case); no extension
// or an unknown one gives kTextureNoFormat.
constexpr std::int16_t kTextureNoFormat = static_cast<std::int16_t>(0x8000);
std::int16_t TextureFormatCode(std::string_view path);

// The largest texture taken, in pixels: a texture repeats over the picture,
// and one larger than this is no texture the gallery works with.
constexpr std::int64_t kTextureMaxPixels = std::int64_t{4096} * 4096;

// The picture of a texture file as a new image record (release it with
// FreeImage), or null when the file does not open or read, is larger than
// kTextureMaxPixels, or is neither 8-bit (grey, or indexed, whose colours
// become their grey levels) nor 24- or 32-bit.
ImageRecord* ReadTextureFile(const std::string& path);

// The texture file chosen for the texture-from-file kind; empty before the
// first choice.
const std::string& GalleryTextureFile();
void GallerySetTextureFile(std::string path);
// Tests: no file chosen.
void GalleryTextureResetForTests();
