#pragma once
// Finding an image file's format by its contents. The name's extension is
// only the first guess: when that format's probe does not recognise the
// file, the probes of the readers are tried in a fixed order (TIFF, BMP,
// EPS, GIF, JPEG, PICT, PCX, Targa, then the graphics import filters), so
// that a photo saved as "photo.dat" or a file without an extension opens as
// what it holds. The Open dialog, the command line, dropped files and the
// contact sheets all go through here.

#include <array>
#include <cstdint>
#include <string_view>

#include "document/image_record.h"

class CFileStream;

// The format code of a file that no probe recognised.
constexpr std::int16_t kFormatNotFound = -32768;

// The formats tried, in this order, after the first guess.
inline constexpr std::array<std::int16_t, 9> kFormatProbeOrder = {0, 7, 3, 6, 11, 4, 2, 26, 203};

// Runs one format's probe on the file (positioned at its start first): 1
// with the image's description in *out, else 0. A graphics import filter
// is asked only for a file whose extension one of them reads (path).
int FormatProbe(std::int16_t code, CFileStream* file, std::string_view path, ImageBuffer* out);

// The first format whose probe recognises the file: the guess first (when it
// is not kFormatNotFound), then the probe order. kFormatNotFound when none
// does; *out holds the description of the one found.
std::int16_t FormatDetect(CFileStream* file, std::string_view path, std::int16_t guess, ImageBuffer* out);
