#pragma once
// Units of measure: sizes and resolutions are stored as integers and shown in
// the unit the user chose. A stored value is the quantity in its unit times a
// scale (inches x 100 with scale 100); conversions to and from pixels need a
// resolution in thousandths of pixels per inch (72000 = 72 ppi).

#include <cstdint>

#include <string>
#include <string_view>

#include "platform/resource_table.h"

using UnitCode = std::int16_t;

constexpr UnitCode kUnitNone = 0;  // values pass unchanged
constexpr UnitCode kUnitPoints = 1;  // 1/72 inch
constexpr UnitCode kUnitInches = 2;
constexpr UnitCode kUnitCentimetres = 3;
constexpr UnitCode kUnitPicas = 4;  // 1/6 inch
constexpr UnitCode kUnitPixelsPerInch = 5;
constexpr UnitCode kUnitPixelsPerCentimetre = 6;
constexpr UnitCode kUnitPixels = 7;

// What UnitsParseValue answers for a text that is not a number.
constexpr std::int32_t kUnitsNotANumber = -32768;

// Texts longer than this are not numbers (the parser's working copy).
constexpr std::size_t kUnitsMaxParseChars = 63;

// Numbers of the unit names among the program's texts.
constexpr std::uint32_t kUnitNameStringPixels = rid::str::kUnitPixels;
constexpr std::uint32_t kUnitNameStringInches = rid::str::kUnitInches;
constexpr std::uint32_t kUnitNameStringCentimetres = rid::str::kUnitCm;
constexpr std::uint32_t kUnitNameStringPoints = rid::str::kUnitPoints;
constexpr std::uint32_t kUnitNameStringPicas = rid::str::kUnitPicas;
constexpr std::uint32_t kUnitNameStringPixelsPerInch = rid::str::kUnitPixelsPerInch;
constexpr std::uint32_t kUnitNameStringPixelsPerCentimetre = rid::str::kUnitPixelsPerCm;

// Converts value from one unit to another, rounding to the nearest whole
// value (halves away from zero). Pairs without a conversion (the same unit,
// unit 0, a resolution to a length...) answer the value unchanged. A
// conversion that would divide by a zero resolution or scale answers 0;
// results beyond 32 bits are clamped.
std::int32_t UnitsConvert(std::int32_t value, UnitCode from, UnitCode to, std::uint32_t resolution,
                          std::int32_t scale);

// Writes the value, stored in storedUnit with scale, as text in shownUnit with
// digitCount digits in all (0: the integer part only). Answers 1 when a
// decimal separator was written, else 0. The text is empty when the scale is
// 0 or the integer part has more digits than digitCount.
int UnitsFormatValue(std::string& out, std::int32_t value, std::int32_t scale, int digitCount,
                     UnitCode storedUnit, UnitCode shownUnit, std::uint32_t resolution);

// Reads a text typed in shownUnit and answers the value in storedUnit with
// scale (storedUnit 0: no conversion), or kUnitsNotANumber. The text is an
// optional minus sign, at most five integer digits and at most one decimal
// separator (the locale's) with fraction digits; nothing else, not even
// blanks. The empty text is 0.
std::int32_t UnitsParseValue(std::string_view text, std::int32_t scale, UnitCode storedUnit,
                             UnitCode shownUnit, std::uint32_t resolution);

// The unit's name from the program's texts; other codes give text 0.
std::string UnitsLoadName(UnitCode unit);

// kUnitInches when the user's locale measures in the U.S. system or cannot be
// read, kUnitCentimetres when it measures metrically.
UnitCode UnitsLocaleDefault();

// The resolution unit that goes with a length unit: pixels per inch for
// inches, per centimetre for centimetres, otherwise the one of the locale's
// default unit.
UnitCode UnitsResolutionDefault(UnitCode lengthUnit);

// The decimal separator: the first character of the user locale's, read at
// every call; "." when the locale cannot be read or its separator is not one
// ASCII character.
char UnitsDecimalChar();

