#pragma once
// Font faces by the names the program's texts, templates and files use (the
// faces of the system it was first written for), mapped to families that are
// installed here. Debian's DejaVu fonts are the reference: they are always
// present in the build and test images, so text metrics stay stable.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

// A point is 1/72 inch: font sizes in points become pixels with it.
constexpr int kPointsPerInch = 72;

constexpr std::string_view kFamilySans = "DejaVu Sans";
constexpr std::string_view kFamilySerif = "DejaVu Serif";
constexpr std::string_view kFamilyMono = "DejaVu Sans Mono";

// Pitch-and-family bits of a font description.
constexpr std::uint8_t FIXED_PITCH = 0x01;
constexpr std::uint8_t FF_ROMAN = 0x10;
constexpr std::uint8_t FF_SWISS = 0x20;
constexpr std::uint8_t FF_MODERN = 0x30;

// The installed family for a face name (case does not matter), or an empty
// view when the face is not in the table (the caller may then use the name
// itself). An empty face is chosen by pitch and family: fixed pitch or modern
// → monospace, roman → serif, anything else → sans.
std::string_view FontFamilyFor(std::string_view face, std::uint8_t pitchAndFamily = 0);

// The scalable font families installed here, sorted by name (the toolkit's
// font database; platform/qt implements it).
std::vector<std::string> InstalledFontFamilies();
