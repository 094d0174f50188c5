/*
 * Keeps the palette window's colours and picks, and supplies the colours to paint with, in one
 * state shared by the whole program. PalSync derives the mode from the image and channels and
 * refills the window. The paint and matching functions take no image and work from what the last
 * PalSync stored, so it has to run again after the image, its palette or the channels change. Any
 * function may be the first call, since S() builds the state on demand.
 */
#include "tools/palette_colours.h"

#include <algorithm>
#include <cstring>

#include "core/option_record.h"
#include "document/image_record.h"
#include "document/palette_record.h"
#include "paint/colour_convert.h"

namespace {

// The levels of the cube and of the four ten-entry ramps after it.
constexpr std::uint8_t kCubeLevels[6] = {0, 51, 102, 153, 204, 255};
// The multiples of 17 that the cube levels leave out, so no ramp entry repeats a cube entry.
constexpr std::uint8_t kRampLevels[10] = {17, 34, 68, 85, 119, 136, 170, 187, 221, 238};
// Six levels for each of three channels; with four ramps of ten entries this makes 256.
constexpr int kCubeEntries = 216;
constexpr int kRampEntries = 10;
// Above any real squared distance of two colours (3 x 255 x 255 < 196608).
constexpr int kNearestBound = 196608;
constexpr int kDeepImageBits = 24;

struct PaletteState {
    std::uint8_t current[kPalWindowColours][kPalColourBytes]{};
    // Holds the standard colours, edits included, while another mode fills the current ones.
    std::uint8_t standard[kPalWindowColours][kPalColourBytes]{};
    std::int16_t mode = kPalModeStandard;
    int forePick = kPalFirstForePick;
    int backPick = kPalFirstBackPick;
    // The indexed image's colours, for nearest-colour matching.
    int listCount = 0;
    // Separate from the current colours: setting or restoring window entries does not touch it, so
    // matching stays with the image's table.
    std::uint8_t list[kPalWindowColours][3]{};
    // The grey image's kind, for the level it keeps of a paint grey.
    std::int16_t imageType = kImageTypeRgb;
    int bitsPerPixel = 24;
    bool built = false;
};

PaletteState& S()
{
    static PaletteState s;
    // PalWindowReset clears this flag along with the rest, so the next access builds the standard
    // colours again.
    if (!s.built) {
        PalBuildStandard(s.standard);
        std::memcpy(s.current, s.standard, sizeof s.current);
        s.built = true;
    }
    return s;
}

// How many grey levels the picture holds: two for a bitmap, sixteen for the
// 16-level grey kind, else all.
int GreyLevelsOf(const ImageRecord& image)
{
    if (image.bitsPerPixel == 1)
        return 2;
    if (image.imageType == kImageTypeGrey16)
        return 16;
    return kPalWindowColours;
}

void SetRgb(std::uint8_t* entry, std::uint8_t r, std::uint8_t g, std::uint8_t b)
{
    entry[0] = r;
    entry[1] = g;
    entry[2] = b;
    entry[3] = 0;
}

}  // namespace

void PalBuildStandard(std::uint8_t out[kPalWindowColours][kPalColourBytes])
{
    int i = 0;
    // Blue runs fastest and red slowest, so an entry's index is 36r + 6g + b in level numbers:
    // (51, 0, 102) is 36 + 0 + 2 = 38.
    for (std::uint8_t r : kCubeLevels)
        for (std::uint8_t g : kCubeLevels)
            for (std::uint8_t b : kCubeLevels)
                SetRgb(out[i++], r, g, b);
    for (int k = 0; k < kRampEntries; ++k) {
        const std::uint8_t v = kRampLevels[k];
        // The ramps follow one another as grey, blue, green and red, starting at 216, 226, 236 and
        // 246.
        SetRgb(out[kCubeEntries + k], v, v, v);
        SetRgb(out[kCubeEntries + kRampEntries + k], 0, 0, v);
        SetRgb(out[kCubeEntries + 2 * kRampEntries + k], 0, v, 0);
        SetRgb(out[kCubeEntries + 3 * kRampEntries + k], v, 0, 0);
    }
}

std::int16_t PalModeFor(const ImageRecord* image, std::uint16_t channelCode)
{
    // With no picture open the window shows what it shows at start.
    if (!image)
        return kPalModeStandard;
    // A deep image counts as standard only with all its colour channels chosen; with fewer it
    // falls through to grey.
    if (image->bitsPerPixel >= kDeepImageBits && (channelCode & kPalAllColourChannels) == kPalAllColourChannels)
        return kPalModeStandard;
    if (image->imageType == kImageTypeIndexed)
        return kPalModeIndexed;
    return kPalModeGrey;
}

std::int16_t PalSync(const ImageRecord* image, std::uint16_t channelCode)
{
    PaletteState& s = S();
    const std::int16_t mode = PalModeFor(image, channelCode);
    // Saved on leaving the standard mode, before the code below overwrites the current colours;
    // returning to it copies them back.
    if (s.mode == kPalModeStandard && mode != kPalModeStandard)
        std::memcpy(s.standard, s.current, sizeof s.current);
    // Outside the indexed mode the list stays empty, and nearest-colour matching then finds
    // nothing.
    s.listCount = 0;
    if (mode == kPalModeStandard) {
        std::memcpy(s.current, s.standard, sizeof s.current);
    } else if (mode == kPalModeIndexed) {
        // The count also sizes the copy into the list, so it must not exceed the entries there.
        const int count = std::clamp<int>(image->colourCount, 0, kPalWindowColours);
        for (int i = 0; i < kPalWindowColours; ++i) {
            if (i < count)
                SetRgb(s.current[i], image->palette[i][0], image->palette[i][1], image->palette[i][2]);
            else
                SetRgb(s.current[i], 255, 255, 255);
        }
        s.listCount = count;
        std::memcpy(s.list, image->palette, static_cast<std::size_t>(count) * 3);
    } else {
        // A picture of fewer levels offers only its own, darkest first, the
        // rest white as past an indexed table's count: a level it cannot
        // hold would not paint as picked.
        const int levels = GreyLevelsOf(*image);
        for (int i = 0; i < kPalWindowColours; ++i) {
            // The levels are spread evenly from 0 to 255: with 16, entry 1 is 17 and entry 15 is
            // 255; with 2 they are 0 and 255; with 256 each entry is its own index.
            const auto v = static_cast<std::uint8_t>(i >= levels ? 255 : i * 255 / (levels - 1));
            SetRgb(s.current[i], v, v, v);
        }
    }
    // Stored last, because the save above compares the old mode with the new one.
    s.mode = mode;
    s.imageType = image ? image->imageType : static_cast<std::int16_t>(kImageTypeRgb);
    s.bitsPerPixel = image ? image->bitsPerPixel : 24;
    return mode;
}

std::int16_t PalMode() { return S().mode; }

void PalPaintColour(bool background, std::uint8_t rgb[3])
{
    const PaletteState& s = S();
    // In grey mode one value fills all three channels, after being changed to the level the
    // picture keeps for it.
    if (s.mode == kPalModeGrey) {
        const std::uint8_t grey = background ? OptionsGetBackGray() : OptionsGetForeGray();
        std::memset(rgb, PalHeldGreyOf(s.imageType, s.bitsPerPixel, grey), 3);
        return;
    }
    std::memcpy(rgb, background ? OptionsGetBackColor() : OptionsGetForeColor(), 3);
    if (s.mode == kPalModeIndexed)
        PalWindowNearestColor(rgb);
}

void PalPaintColourForms(bool background, std::uint8_t rgb[4], std::uint8_t inks[4])
{
    PalPaintColour(background, rgb);
    rgb[3] = 0;
    // When the paint colour is still the chosen one, its stored four-byte form is used as it is. A
    // colour changed by the grey or indexed mode no longer matches that form and is converted
    // afresh.
    if (std::memcmp(rgb, background ? OptionsGetBackColor() : OptionsGetForeColor(), 3) == 0)
        std::memcpy(inks, background ? OptionsGetBackHsb() : OptionsGetForeHsb(), 4);
    else
        ColorRgbToCmyk(rgb[0], rgb[1], rgb[2], inks);
}

int PalWindowGetColors(std::uint8_t* destination, int n)
{
    if (!destination || n <= 0)
        return 0;
    const int copied = std::min(n, kPalWindowColours);
    std::memcpy(destination, S().current, static_cast<std::size_t>(copied) * kPalColourBytes);
    // Entries past the window's own become white in their three colour bytes; the fourth byte is
    // left as it was. The answer counts only real entries.
    for (int i = copied; i < n; ++i)
        std::memset(destination + static_cast<std::size_t>(i) * kPalColourBytes, 255, 3);
    return copied;
}

int PalWindowSetColors(const std::uint8_t* source, int n)
{
    if (!source || n <= 0)
        return 0;
    PaletteState& s = S();
    const int taken = std::min(n, kPalWindowColours);
    std::memcpy(s.current, source, static_cast<std::size_t>(taken) * kPalColourBytes);
    // A short source replaces the whole window: the entries it does not cover turn white.
    for (int i = taken; i < kPalWindowColours; ++i)
        SetRgb(s.current[i], 255, 255, 255);
    // Standard mode keeps both sets equal, so these colours return after a visit to another mode.
    if (s.mode == kPalModeStandard)
        std::memcpy(s.standard, s.current, sizeof s.current);
    return taken;
}

const std::uint8_t* PalColour(int index)
{
    if (index < 0 || index >= kPalWindowColours)
        return nullptr;
    // Points into the live state, so the bytes behind it change with the next sync, set or
    // restore.
    return S().current[index];
}

bool PalRestoreEntry(int index)
{
    PaletteState& s = S();
    // Grey entries are derived from the picture's levels, so there is no standard colour to put
    // back.
    if (s.mode == kPalModeGrey || index < 0 || index >= kPalWindowColours)
        return false;
    std::uint8_t fresh[kPalWindowColours][kPalColourBytes];
    PalBuildStandard(fresh);
    // Only the colour bytes are compared; true is answered just when the entry really changed.
    if (std::memcmp(s.current[index], fresh[index], 3) == 0)
        return false;
    std::memcpy(s.current[index], fresh[index], kPalColourBytes);
    if (s.mode == kPalModeStandard)
        std::memcpy(s.standard[index], fresh[index], kPalColourBytes);
    return true;
}

// Answers the stored fore pick; the palette's mode comes from PalMode.
int PalWindowGetMode() { return S().forePick; }
int PalWindowGetMode2() { return S().backPick; }

void PalSetPicks(int fore, int back)
{
    S().forePick = fore;
    S().backPick = back;
}

int PalWindowNearestEntry(const std::uint8_t rgb[3])
{
    const PaletteState& s = S();
    // The largest possible distance is 195075, so the first entry always beats this bound and -1
    // means an empty list. The strict comparison lets the lowest index win a tie.
    int best = kNearestBound;
    int found = -1;
    for (int i = 0; i < s.listCount; ++i) {
        const int dr = rgb[0] - s.list[i][0], dg = rgb[1] - s.list[i][1], db = rgb[2] - s.list[i][2];
        const int d = dr * dr + dg * dg + db * db;
        if (d < best) {
            best = d;
            found = i;
            if (d == 0)
                break;
        }
    }
    return found;
}

void PalWindowNearestColor(std::uint8_t rgb[3])
{
    // With an empty list the colour passes through unchanged.
    if (const int found = PalWindowNearestEntry(rgb); found >= 0)
        std::memcpy(rgb, S().list[found], 3);
}

void PalWindowReset() { S() = PaletteState{}; }
