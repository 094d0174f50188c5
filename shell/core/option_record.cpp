/*
 * Keeps the program's one option record in a file-level static and hands it out whole, as raw
 * pointers to its colour bytes, or through setters that copy values in. Nothing here locks or
 * announces a change, so a reader sees new values at its next read.
 */
#include "shell/core/option_record.h"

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

// Assigns in place, so pointers handed out earlier stay valid and then read the defaults.
void OptionsInitDefaults() { state.record = OptionRecord{}; }

OptionRecord* OptionsGet() { return &state.record; }

std::uint8_t* OptionsGetForeColor() { return state.record.foreColor.data(); }
std::uint8_t* OptionsGetBackColor() { return state.record.backColor.data(); }
std::uint8_t* OptionsGetForeHsb() { return state.record.foreHsb.data(); }
std::uint8_t* OptionsGetBackHsb() { return state.record.backHsb.data(); }
std::uint8_t OptionsGetForeGray() { return state.record.foreGray; }
std::uint8_t OptionsGetBackGray() { return state.record.backGray; }

// Each setter writes its own field alone: the colour, HSB and grey forms are not converted into
// one another here.
void OptionsSetForeColor(std::span<const std::uint8_t, 4> colour) { CopyColour(state.record.foreColor, colour); }
void OptionsSetBackColor(std::span<const std::uint8_t, 4> colour) { CopyColour(state.record.backColor, colour); }
void OptionsSetForeHsb(std::span<const std::uint8_t, 4> colour) { CopyColour(state.record.foreHsb, colour); }
void OptionsSetBackHsb(std::span<const std::uint8_t, 4> colour) { CopyColour(state.record.backHsb, colour); }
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
    // Replaces bit 0 and keeps the word's other bits: 6 with flags 1 becomes 7.
    state.record.marqueeFlagWord = (state.record.marqueeFlagWord & ~1u) | static_cast<std::uint32_t>(flags & 1);
    state.record.marqueeFlag = (flags & kViewFlagMarquee) ? 1 : 0;
}

int AppGetVariant() { return 0; }
int OptionsIsVariant2() { return 0; }
int OptionsVariantBit3() { return 0; }
