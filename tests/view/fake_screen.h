/*
 * Stands in for a display device by answering from plain public fields that a test can read and
 * change at any time. Calls that set or animate the palette write into entries and leave their
 * count or range behind. Read-back goes through placement, and ScreenColor searches placement
 * backwards to reach entries. A new object is a 24-bit screen with each entry placed on its own
 * index.
 */
#pragma once
// A screen for the display tests: reports what the test sets and, when it is
// a palette device, keeps the palette object's entries and places logical
// entry i on the screen index the test chooses.

#include <array>
#include <cstdint>
#include <vector>

#include "view/display_device.h"

class FakeScreen : public DisplayDevice {
public:
    FakeScreen() { Place([](int i) { return i; }); }

    static DisplayDeviceCaps TrueColour(int bits)
    {
        DisplayDeviceCaps c;
        c.width = 1280;
        c.height = 1024;
        c.bitsPixel = static_cast<std::int16_t>(bits);
        c.planes = 1;
        c.numColors = -1;
        c.rasterCaps = 0x0281;
        return c;
    }
    // Starts from the 8-bit true-colour caps and overrides what differs; the raster caps gain bit
    // 0x0100.
    static DisplayDeviceCaps Palette256()
    {
        DisplayDeviceCaps c = TrueColour(8);
        c.numColors = 20;
        c.sizePalette = 256;
        c.rasterCaps = 0x0381;
        return c;
    }

    // Results of f are cut to 8 bits, so i + 10 wraps to 0 at i = 246. Two entries may land on the
    // same index.
    template <typename F>
    void Place(F f)
    {
        for (int i = 0; i < 256; ++i)
            placement[i] = static_cast<std::uint8_t>(f(i));
    }

    DisplayDeviceCaps Query() override { return caps; }
    // first + e.size() must stay within the 256 entries.
    void SetPaletteEntries(int first, std::span<const PalEntry> e) override
    {
        ++setCalls;
        lastSetCount = static_cast<int>(e.size());
        for (std::size_t i = 0; i < e.size(); ++i)
            entries[first + i] = e[i];
    }
    void AnimatePalette(int first, std::span<const PalEntry> e) override
    {
        animatedFirst = first;
        animatedCount = static_cast<int>(e.size());
        for (std::size_t i = 0; i < e.size(); ++i)
            entries[first + i] = e[i];
    }
    int RealizePalette(Dc*, bool background) override
    {
        ++realizeCalls;
        lastBackground = background;
        return realizeChanges;
    }
    bool ReadBackIndices(Dc*, std::span<std::uint8_t> out) override
    {
        if (!readable)
            return false;
        for (std::size_t i = 0; i < out.size(); ++i)
            out[i] = placement[i];
        return true;
    }
    // Looks for the entry placed on index, the lowest one if several share it. After Place with i
    // + 10, index 12 gives the colour of entry 2. An index no entry is placed on gives the marker
    // colour 1, 2, 3.
    ColorRef ScreenColor(int index) override
    {
        for (int i = 0; i < kDisplayPaletteObjectEntries; ++i)
            if (placement[i] == index)
                return Rgb(entries[i].red, entries[i].green, entries[i].blue);
        return Rgb(1, 2, 3);
    }
    void QueryNewPalette(UiWindow main) override { queried.push_back(main); }

    DisplayDeviceCaps caps = TrueColour(24);
    std::array<std::uint8_t, 256> placement{};
    std::array<PalEntry, 256> entries{};
    int setCalls = 0;
    int lastSetCount = 0;
    int animatedFirst = -1;
    int animatedCount = 0;
    int realizeCalls = 0;
    bool lastBackground = false;
    int realizeChanges = 1;
    bool readable = true;
    std::vector<UiWindow> queried;
};
