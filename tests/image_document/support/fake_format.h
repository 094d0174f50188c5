#pragma once
// A small grey image format for the document tests, read through the reader
// dispatcher: "FAKE", width and height (16-bit, little-endian), then one byte
// a pixel, row after row. Kept in a file of its own because the reader
// dispatcher's format codes and the project layer both name the Photo CD code.

#include <cstdint>
#include <string>
#include <vector>

#include "platform/status.h"

struct ImageRecord;

namespace fake_format {

// The format code the fake reader is registered under (BMP's slot).
constexpr std::int16_t kCode = 7;
constexpr std::uint16_t kResolution = 150;

void Register();
void Reset();

// The pixel at (x, y) of a file written with this seed.
std::uint8_t Pixel(int seed, int x, int y);
std::vector<std::uint8_t> Pixels(int seed, int width, int height);
// Writes a whole file; false when it cannot be written.
bool Write(const std::string& path, int width, int height, int seed);
// Writes bytes that are no image of this format.
bool WriteGarbage(const std::string& path);
// A file of the format in a form it does not support: Open answers kStatusUnsupported.
bool WriteUnsupported(const std::string& path);

// Reads the file into the record through the dispatcher's two steps; the
// record's format code and file are set for the read and the file closed after.
Status Read(ImageRecord* image, const std::string& path);

// The Rows callback answers a cancel at this call (-1: never).
void CancelAtRowsCall(int call);

}  // namespace fake_format
