/*
 * Keeps the one print settings record and fills it from stored settings once per run.
 * InitPrintDefaults copies the plain fields itself and sends the separation fields through the two
 * setters, which also update the caller's copies through the mirror. A flag beside the record
 * blocks a second fill, so later edits by other code are not overwritten.
 */
#include "core/print_options.h"

namespace {

// Ink set whose inks follow the second impurity preset; every other set uses
// the first one.
constexpr std::int16_t kInkSetSecondPreset = 3;
constexpr std::array<std::int16_t, kImpurityCount> kImpuritiesStandard = {10, 0, 33, 5, 45, 10};
constexpr std::array<std::int16_t, kImpurityCount> kImpuritiesSecond = {8, 1, 40, 2, 32, 25};

struct PrintOptionsState {
    PrintOptionRecord record;
    bool defaults_done = false;
};

PrintOptionsState& State()
{
    static PrintOptionsState state;
    return state;
}

}  // namespace

PrintOptionRecord* PrintOptionsGet()
{
    return &State().record;
}

// Unknown ink sets do not fail: only 3 selects the second preset, so the option record's default
// set 2 gets 10, 0, 33, 5, 45, 10.
std::array<std::int16_t, kImpurityCount> InkSetImpurities(std::int16_t ink_set)
{
    return ink_set == kInkSetSecondPreset ? kImpuritiesSecond : kImpuritiesStandard;
}

// The values are stored as given, with no range check, so callers must keep them within bounds.
void PrintSetSeparationValues(PrintOptionRecord& record, std::int16_t black_generation,
                              std::int16_t black_strength, std::int16_t third_value,
                              SeparationMirror mirror)
{
    record.black_generation = black_generation;
    record.black_strength = black_strength;
    record.third_separation_value = third_value;
    if (mirror.separation_values)
        *mirror.separation_values = {black_generation, black_strength, third_value};
}

// Impurities edited by hand are lost here, even when the ink set stays the same.
void PrintSetSeparationMode(PrintOptionRecord& record, std::int16_t ink_set,
                            std::int16_t tone_percent, SeparationMirror mirror)
{
    record.ink_set = ink_set;
    record.tone_percent = tone_percent;
    record.impurities = InkSetImpurities(ink_set);
    if (mirror.impurities)
        *mirror.impurities = record.impurities;
}

bool InitPrintDefaults(const PrintStoredSettings& stored, SeparationMirror mirror)
{
    PrintOptionsState& state = State();
    if (state.defaults_done)
        return false;
    state.defaults_done = true;

    PrintOptionRecord& r = state.record;
    r.page_width = kPrintPageWidth;
    r.page_height = kPrintPageHeight;
    r.scale_across = kPrintScalePercent;
    r.scale_down = kPrintScalePercent;
    r.copies = kPrintCopies;

    r.screen_angles = stored.screen_angles;
    r.screen_frequencies = stored.screen_frequencies;
    r.dot_shape = stored.dot_shape;
    r.output_resolution = stored.print_measures[0];
    r.after_resolution = stored.print_measures[1];
    r.transfer_curves = stored.transfer_curves;
    // Each flag bit becomes a plain 0 or 1: a flag word of 0xA gives conventional screens 1,
    // printer screens 0 and transfer 1.
    r.conventional_screens = (stored.print_flags & kPrintFlagConventionalScreens) ? 1 : 0;
    r.printer_screens = (stored.print_flags & kPrintFlagPrinterScreens) ? 1 : 0;
    r.apply_transfer = (stored.print_flags & kPrintFlagApplyTransfer) ? 1 : 0;
    r.print_values = stored.print_values;

    PrintSetSeparationValues(r, stored.separation_values[0], stored.separation_values[1],
                             stored.separation_values[2], mirror);
    // The stored settings carry no impurities; they follow from the ink set alone.
    PrintSetSeparationMode(r, stored.separation_mode[0], stored.separation_mode[1], mirror);
    return true;
}

// Assigns over the static state, so a pointer from PrintOptionsGet stays valid.
void PrintOptionsReset()
{
    State() = PrintOptionsState{};
}
