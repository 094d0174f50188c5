/*
 * Converts stored integer measures between units and turns them into decimal text and back.
 * Formatting and parsing both go through UnitsConvert, in opposite directions: UnitsFormatValue
 * converts first and then splits the result into digits, while UnitsParseValue adds up the digits
 * first and then converts. Both take the separator from UnitsDecimalChar, so a text is read back
 * with the character it was written with as long as the locale stays the same. Nothing is kept
 * here between calls.
 */
#include "core/units.h"

#include "platform/system_info.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <utility>


#include "platform/strings.h"

namespace {

// The conversion factors, kept as the exact double constants the stored
// values were made with so that old values convert back to the same numbers.
constexpr double kReciprocal72 = 0.013888888888888888;
constexpr double kReciprocal12 = 0.08333333333333333;
constexpr double kReciprocal6 = 0.16666666666666666;
constexpr double kCentimetresPerInch = 2.54;
constexpr double kInchesPerCentimetre = 0.39370078740157477;
// Equals 1/2540: it turns a per-inch resolution into a per-centimetre one and removes the
// resolution's thousandths in a single factor, mirroring the 2540 in the pixels-to-centimetres
// case.
constexpr double kInchesPerMillicentimetre = 0.0003937007874015748;
constexpr double kThousandth = 0.001;

constexpr int kMaxIntegerDigits = 5;

// Rounds to the nearest whole value, halves away from zero, and keeps the
// result inside 32 bits.
std::int32_t RoundToInt32(double x)
{
    // A NaN fails both range tests below and would reach the integer cast, whose result is
    // undefined for it.
    if (std::isnan(x))
        return 0;
    const double rounded = x >= 0 ? std::trunc(x + 0.5) : -std::trunc(-x + 0.5);
    // The limits are tested on the double, before the cast, because casting a double beyond 32
    // bits is undefined.
    if (rounded >= static_cast<double>(std::numeric_limits<std::int32_t>::max()))
        return std::numeric_limits<std::int32_t>::max();
    if (rounded <= static_cast<double>(std::numeric_limits<std::int32_t>::min()))
        return std::numeric_limits<std::int32_t>::min();
    return static_cast<std::int32_t>(rounded);
}

// Takes 64 bits so that a caller can negate or add up first: negating -2147483648 arrives here
// intact and becomes 2147483647.
std::int32_t ClampToInt32(std::int64_t v)
{
    return static_cast<std::int32_t>(std::clamp<std::int64_t>(v, std::numeric_limits<std::int32_t>::min(),
                                                              std::numeric_limits<std::int32_t>::max()));
}

// The locale's decimal separator as one typable character: a separator of
// more than one byte (outside ASCII) cannot be typed as one character into the
// number fields, so the point stands in for it.
char DecimalCharOf(const std::string& decimal)
{
    if (decimal.size() != 1)
        return '.';
    const char c = decimal[0];
    // The parser compares with the separator before it looks for digits, so a digit used as
    // separator would never count as a digit.
    if (static_cast<unsigned char>(c) >= 0x80 || (c >= '0' && c <= '9') || c == '-')
        return '.';
    return c;
}

}  // namespace

std::int32_t UnitsConvert(std::int32_t value, UnitCode from, UnitCode to, std::uint32_t resolution,
                          std::int32_t scale)
{
    const double v = value;
    const double r = resolution;
    const double s = scale;
    const bool toPixels = to == kUnitPixels && from >= kUnitPoints && from <= kUnitPicas;
    const bool fromPixels = from == kUnitPixels && to >= kUnitPoints && to <= kUnitPicas;
    // Only the divisor of the chosen direction matters: going to pixels divides by the scale,
    // coming from pixels by the resolution. Other pairs use neither and convert even when both are
    // 0.
    if ((toPixels && scale == 0) || (fromPixels && resolution == 0))
        return 0;

    double x = v;
    // Each pair of codes from 0 to 15 gets its own case number. Inches to pixels is 2 * 16 + 7:
    // 850 with scale 100 at 72000 gives 850 * 72000 / 100 * 0.001 = 612.
    switch (from * 16 + to) {
    case 1 * 16 + 2: x = v * kReciprocal72; break;
    case 1 * 16 + 3: x = v * kReciprocal72 * kCentimetresPerInch; break;
    case 1 * 16 + 4: x = v * kReciprocal12; break;
    case 1 * 16 + 7: x = v * kReciprocal72 * r / s * kThousandth; break;
    case 2 * 16 + 1: x = v * 72; break;
    case 2 * 16 + 3: x = v * kCentimetresPerInch; break;
    case 2 * 16 + 4: x = v * 6; break;
    case 2 * 16 + 6: x = v * kInchesPerCentimetre; break;
    case 2 * 16 + 7: x = v * r / s * kThousandth; break;
    case 3 * 16 + 1: x = v * kInchesPerCentimetre * 72; break;
    case 3 * 16 + 2: x = v * kInchesPerCentimetre; break;
    case 3 * 16 + 4: x = v * kInchesPerCentimetre * 6; break;
    case 3 * 16 + 5: x = v * kCentimetresPerInch; break;
    case 3 * 16 + 7: x = v * r / s * kInchesPerMillicentimetre; break;
    case 4 * 16 + 1: x = v * 12; break;
    case 4 * 16 + 2: x = v * kReciprocal6; break;
    case 4 * 16 + 3: x = v * kReciprocal6 * kCentimetresPerInch; break;
    case 4 * 16 + 7: x = v * kReciprocal6 * r / s * kThousandth; break;
    // Next to a resolution code, centimetres and inches count as "per centimetre" and "per inch",
    // so the factors are the reverse of those for lengths: 254 per inch becomes 100 per
    // centimetre.
    case 5 * 16 + 3:
    case 5 * 16 + 6: x = v * kInchesPerCentimetre; break;
    case 6 * 16 + 2:
    case 6 * 16 + 5: x = v * kCentimetresPerInch; break;
    // Multiplying by the scale makes the result a stored value again: 612 pixels to inches with
    // scale 100 at 72000 gives 100 * 612 * 1000 / 72000 = 850.
    case 7 * 16 + 1: x = s * v * 1000 / r * 72; break;
    case 7 * 16 + 2: x = s * v * 1000 / r; break;
    case 7 * 16 + 3: x = s * v * 2540 / r; break;
    case 7 * 16 + 4: x = s * v * 1000 / r * 6; break;
    default: return value;
    }
    return RoundToInt32(x);
}

int UnitsFormatValue(std::string& out, std::int32_t value, std::int32_t scale, int digitCount,
                     UnitCode storedUnit, UnitCode shownUnit, std::uint32_t resolution)
{
    out.clear();
    const std::int32_t converted = UnitsConvert(value, storedUnit, shownUnit, resolution, scale);
    // The conversion above has already divided by the scale, so the pixel count must not be
    // divided by it again.
    if (shownUnit == kUnitPixels) {
        scale = 1;
        digitCount = 0;
    }
    // A negative scale has no meaning; it would make the digit arithmetic
    // below produce signs and non-digits, so it shows nothing, as 0 does.
    if (scale <= 0)
        return 0;

    const bool negative = converted < 0;
    // Widened before negating, since -2147483648 has no positive counterpart in 32 bits.
    std::int64_t m = negative ? -static_cast<std::int64_t>(converted) : converted;
    const std::int64_t s = scale;

    const std::int64_t whole = m / s;
    const int integerDigits = whole >= 10000 ? 5 : whole >= 1000 ? 4 : whole >= 100 ? 3 : whole >= 10 ? 2
                              : whole >= 1   ? 1
                                             : 0;
    const int fractionWanted = digitCount - integerDigits;
    if (fractionWanted >= 0) {
        float p = 1.0f;
        // A very large digitCount drives p to infinity. The loop then stops, q is not finite, the
        // comparison below fails and the value stays unrounded.
        for (int i = 0; i < fractionWanted && std::isfinite(p); ++i)
            p *= 10.0f;
        const float q = static_cast<float>(m) * p / static_cast<float>(s);
        // The digits below are cut off, not rounded, so rounding up adds one unit of the last
        // digit beforehand. For 1256 with scale 100 and three digits, p is 10 and q is 125.6; m
        // becomes 1266 and the text "12.6".
        if (q - std::trunc(q) >= 0.5f)
            m = static_cast<std::int64_t>(static_cast<double>(m) + static_cast<double>(s) / p);
    }

    // Taken after rounding because a carry can lengthen the integer part: 996 with scale 100 and
    // two digits becomes 1006, so the text is "10" without a separator.
    const std::string integerText = std::to_string(m / s);
    const int written = static_cast<int>(integerText.size());
    if (digitCount != 0 && digitCount < written)
        return 0;
    // The sign is not counted in digitCount, and it is added only after the length test so that a
    // refused value leaves the text empty.
    if (negative)
        out += '-';
    out += integerText;
    if (digitCount == 0 || digitCount == written)
        return 0;

    out += UnitsDecimalChar();
    std::int64_t remainder = m % s;
    // c is the weight of the next fraction digit, for scale 100 first 10 and then 1. After many
    // digits it can shrink to 0, where the loop writes zeros instead of dividing.
    float c = static_cast<float>(s) * 0.1f;
    for (int i = written; i < digitCount; ++i) {
        int digit = 0;
        if (c > 0.0f)
            digit = static_cast<int>(std::clamp(std::trunc(static_cast<float>(remainder) / c), 0.0f, 9.0f));
        out += static_cast<char>('0' + digit);
        remainder -= static_cast<std::int64_t>(std::trunc(c * static_cast<float>(digit)));
        c *= 0.1f;
    }
    return 1;
}

std::int32_t UnitsParseValue(std::string_view text, std::int32_t scale, UnitCode storedUnit,
                             UnitCode shownUnit, std::uint32_t resolution)
{
    // Pixels are whole numbers: their digits weigh with scale 1, while the
    // conversion to the stored unit below keeps the caller's scale, which
    // belongs to the stored unit.
    const std::int32_t digitScale = shownUnit == kUnitPixels ? 1 : scale;
    // Measured before the sign and leading zeros are removed, so these count towards the limit.
    if (text.size() > kUnitsMaxParseChars)
        return kUnitsNotANumber;
    const char separator = UnitsDecimalChar();

    bool negative = false;
    if (!text.empty() && text.front() == '-') {
        negative = true;
        text.remove_prefix(1);
    }
    // Leading zeros use up none of the five integer digits, and "0.5" becomes ".5", which the
    // weight below expects. A text with no digits left, such as "-", adds up to 0.
    while (!text.empty() && text.front() == '0')
        text.remove_prefix(1);

    int digitsBefore = 0;
    bool seenSeparator = false;
    // This pass checks the characters and counts the integer digits, because the weight of the
    // first digit must be known before the second pass can add anything up.
    for (char c : text) {
        if (c == separator) {
            if (seenSeparator)
                return kUnitsNotANumber;
            seenSeparator = true;
        } else if (c >= '0' && c <= '9') {
            if (!seenSeparator)
                ++digitsBefore;
        } else {
            return kUnitsNotANumber;
        }
    }
    if (digitsBefore > kMaxIntegerDigits)
        return kUnitsNotANumber;

    // The weight of the first remaining digit in scaled units. With scale 100, "8.5" starts at 100
    // and adds 800 + 50 = 850; ".5" starts at 10 and gives 50.
    float weight = static_cast<float>(digitScale);
    if (digitsBefore == 0) {
        weight *= 0.1f;
    } else {
        for (int i = 1; i < digitsBefore; ++i)
            weight *= 10.0f;
    }
    // sum collects the whole part of every digit's share and exact the full share, so their
    // difference is what truncation lost. "1.26" with scale 10 gives sum 12 and exact 12.6, which
    // rounds to 13.
    std::int64_t sum = 0;
    float exact = 0.0f;
    for (char c : text) {
        if (c == separator)
            continue;
        const float part = static_cast<float>(c - '0') * weight;
        sum += static_cast<std::int64_t>(std::trunc(part));
        exact += part;
        weight *= 0.1f;
    }
    if (exact - static_cast<float>(sum) >= 0.5f)
        ++sum;

    std::int32_t result = ClampToInt32(sum);
    if (storedUnit != kUnitNone)
        result = UnitsConvert(result, shownUnit, storedUnit, resolution, scale);
    // The sign comes back last, so the digit rounding above works on the magnitude and treats both
    // signs alike.
    return negative ? ClampToInt32(-static_cast<std::int64_t>(result)) : result;
}

std::string UnitsLoadName(UnitCode unit)
{
    std::uint32_t id = 0;
    switch (unit) {
    case kUnitPoints: id = kUnitNameStringPoints; break;
    case kUnitInches: id = kUnitNameStringInches; break;
    case kUnitCentimetres: id = kUnitNameStringCentimetres; break;
    case kUnitPicas: id = kUnitNameStringPicas; break;
    case kUnitPixelsPerInch: id = kUnitNameStringPixelsPerInch; break;
    case kUnitPixelsPerCentimetre: id = kUnitNameStringPixelsPerCentimetre; break;
    case kUnitPixels: id = kUnitNameStringPixels; break;
    default: break;
    }
    return LoadResString(id);
}

UnitCode UnitsLocaleDefault()
{
    return GetLocaleInfo().measurement == kMeasureMetric ? kUnitCentimetres : kUnitInches;
}

UnitCode UnitsResolutionDefault(UnitCode lengthUnit)
{
    if (lengthUnit == kUnitInches)
        return kUnitPixelsPerInch;
    if (lengthUnit == kUnitCentimetres)
        return kUnitPixelsPerCentimetre;
    // Points, picas and other codes have no resolution unit of their own, so the locale decides.
    return UnitsLocaleDefault() == kUnitInches ? kUnitPixelsPerInch : kUnitPixelsPerCentimetre;
}

char UnitsDecimalChar() { return DecimalCharOf(GetLocaleInfo().decimal); }
