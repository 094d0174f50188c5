#pragma once
// Halftone screens of the print options: a frequency and an angle for each
// ink plate and a dot shape, chosen by hand, from the table of recommended
// screens of an output resolution, as conventional angles at one ruling, or
// left to the printer. The values are kept in the print option record and in
// the option record's print block; the print path does not apply them.

#include <array>
#include <cstdint>

#include "core/print_options.h"
#include "platform/resource_table.h"

// How the screens are chosen (the dialog's radio group, in order).
enum class ScreenChoice : int {
    kCustom = 0,        // typed per plate
    kFromTable = 1,     // from the table of the output resolution
    kConventional = 2,  // conventional angles at one ruling
    kPrinter = 3,       // the printer's own screens
};

// The output resolutions of the list, in dots per inch.
constexpr int kScreenResolutionCount = 15;
inline constexpr std::array<std::int16_t, kScreenResolutionCount> kScreenResolutions = {
    300, 600, 635, 846, 1200, 1219, 1270, 1600, 1693, 2032, 2400, 2438, 2540, 3251, 3386};

// The ruling field, in lines per inch; a ruling of kScreenRulingDefault asks
// for the resolution's own default ruling.
constexpr int kScreenRulingMinimum = 40;
constexpr int kScreenRulingMaximum = 250;
constexpr int kScreenRulingDefault = 250;
// Frequencies and angles are kept in hundredths.
constexpr int kScreenFrequencyMinimum = 4000;
constexpr int kScreenFrequencyMaximum = 25000;
constexpr int kScreenAngleMinimum = 0;
constexpr int kScreenAngleMaximum = 9000;
constexpr int kDotShapeCount = 4;

struct HalftoneScreens {
    std::array<std::int16_t, kPlateCount> frequencies{};  // 1/100 line per inch
    std::array<std::int16_t, kPlateCount> angles{};       // 1/100 degree
    friend bool operator==(const HalftoneScreens&, const HalftoneScreens&) = default;
};

// The list index of a resolution in dots per inch; one not in the list is 0.
int ScreenResolutionIndex(int dotsPerInch);

// The recommended screens of resolution index i at ruling L (lines per inch).
HalftoneScreens ScreensFromTable(int resolutionIndex, int ruling);
// All plates at L lines per inch, at the conventional angles.
HalftoneScreens ConventionalScreens(int ruling);
// What the ruling field shows for the screens: the yellow plate's ruling, rounded.
int ScreenRulingOf(const HalftoneScreens& screens);

// The choice the print option record and the option record's flags hold.
ScreenChoice ScreenChoiceStored();

// Stores the screens, the dot shape (0..3) and the choice in the print option
// record and in the option record's print block.
void HalftoneScreensStore(const HalftoneScreens& screens, int dotShape, ScreenChoice choice);

// The screens the print option record holds.
HalftoneScreens HalftoneScreensStored();

// Stores the output resolution (dots per inch) whose table the screens were
// taken from, in both records, so that the dialog opens on it again.
void HalftoneResolutionStore(int dotsPerInch);
