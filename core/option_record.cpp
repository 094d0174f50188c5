/*
 * Owns the program's one OptionRecord and gives access to it, by pointer for callers that edit
 * fields in place and by small setters where one change touches two fields. At start-up the
 * defaults go in first; the print block then seeds the print record, which writes its separation
 * values and ink impurities back here.
 */
#include "core/option_record.h"

#include "core/print_options.h"

#include <algorithm>

namespace {

struct State {
    OptionRecord record;
} state;

void CopyColour(OptionColor& to, std::span<const std::uint8_t, 4> from)
{
    std::copy(from.begin(), from.end(), to.begin());
}

}  // namespace

// Assigns in place, so pointers handed out earlier stay valid and see the defaults.
void OptionsInitDefaults() { state.record = OptionRecord{}; }

OptionRecord* OptionsGet() { return &state.record; }

bool OptionsInitPrintDefaults()
{
    OptionRecord& o = state.record;
    PrintStoredSettings stored;
    stored.transfer_curves = o.transferTables;
    stored.print_flags = o.printFlags;
    stored.dot_shape = o.printValue;
    stored.screen_angles = o.screenAngles;
    stored.screen_frequencies = o.screenFrequencies;
    stored.separation_values = o.separationValues;
    stored.separation_mode = o.separationMode;
    std::copy(o.printSwitches.begin(), o.printSwitches.end(), stored.print_values.begin());
    // The four switches fill places 0 to 3 of the six print values, and these two follow at 4 and
    // 5.
    std::copy(o.printSwitches2.begin(), o.printSwitches2.end(),
              stored.print_values.begin() + o.printSwitches.size());
    stored.print_measures = o.printMeasures;
    // The mirror points into the live record, so separationDialogValues is replaced by the ink
    // set's preset. On a repeat call nothing is written.
    return InitPrintDefaults(stored, {&o.separationValues, &o.separationDialogValues});
}

std::uint8_t* OptionsGetForeColor() { return state.record.foreColor.data(); }
std::uint8_t* OptionsGetBackColor() { return state.record.backColor.data(); }
std::uint8_t* OptionsGetForeHsb() { return state.record.foreHsb.data(); }
std::uint8_t* OptionsGetBackHsb() { return state.record.backHsb.data(); }
std::uint8_t OptionsGetForeGray() { return state.record.foreGray; }
std::uint8_t OptionsGetBackGray() { return state.record.backGray; }

void OptionsSetForeColor(std::span<const std::uint8_t, 4> colour)
{
    CopyColour(state.record.foreColor, colour);
    // Pure red, 255, 0, 0, gives 77 * 255 >> 8 = 76.
    state.record.foreGray = OptionsGreyOf(colour[0], colour[1], colour[2]);
}
void OptionsSetBackColor(std::span<const std::uint8_t, 4> colour)
{
    CopyColour(state.record.backColor, colour);
    state.record.backGray = OptionsGreyOf(colour[0], colour[1], colour[2]);
}
void OptionsSetForeHsb(std::span<const std::uint8_t, 4> colour) { CopyColour(state.record.foreHsb, colour); }
void OptionsSetBackHsb(std::span<const std::uint8_t, 4> colour) { CopyColour(state.record.backHsb, colour); }
// Lasts until the next OptionsSetForeColor, which computes the grey again.
void OptionsSetForeGray(std::uint8_t grey) { state.record.foreGray = grey; }
void OptionsSetBackGray(std::uint8_t grey) { state.record.backGray = grey; }

int OptionsGetViewFlags()
{
    int flags = static_cast<int>(state.record.marqueeFlagWord & 1u);
    if (state.record.marqueeFlag != 0)
        flags |= kViewFlagMarquee;
    return flags;
}

void OptionsSetViewFlags(int flags)
{
    // A flag word of 6 set with flags 3 becomes 7, and marqueeFlag becomes 1.
    state.record.marqueeFlagWord = (state.record.marqueeFlagWord & ~1u) | static_cast<std::uint32_t>(flags & 1);
    state.record.marqueeFlag = (flags & kViewFlagMarquee) ? 1 : 0;
}

int AppGetVariant() { return 0; }
int OptionsIsVariant2() { return 0; }
int OptionsVariantBit3() { return 0; }
