#pragma once
// Pictures of the resource library: PNG files read with libpng and turned into
// device-independent bitmaps, or checked and kept as they are for cursors.

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace rescomp {

enum class DibDepth { Automatic, Paletted8, Rgb24 };

struct PngImage {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::vector<std::uint8_t> rgb;  // width x height x 3, rows top-down
    bool paletted = false;          // the file itself was paletted
    std::vector<std::uint8_t> palette;  // 3 bytes an entry, when paletted
    std::vector<std::uint8_t> indices;  // width x height, when paletted
};

// Reads a PNG file; false with a message on any failure. Colour is taken as
// 8-bit RGB; alpha is dropped (resource bitmaps have none).
bool ReadPng(const std::filesystem::path& file, PngImage& image, std::string& error);

// The bitmap record: info header, colour table (256 entries for 8-bit), bottom-up
// rows padded to 4 bytes. False with a message when the depth rules refuse it.
bool MakeDib(const PngImage& image, DibDepth depth, std::vector<std::uint8_t>& dib, std::string& error);

}  // namespace rescomp
